// Light effect animation: trigger lights switched by map events, fades and
// pounding, the light types' strength over level time, the engine lights and
// the actor-light sources that follow them, and the trace and summary events.
#include "render/light_effects.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace render::light_effects {
namespace {

constexpr double PHASE_RATE = 2293760.0; // 35 turns of 65536 a second at period 1

// The phase count of a periodic light type, as a saturating 64-bit integer.
std::int64_t phase_count(float t, double period, std::uint8_t phase)
{
    // The phase byte times 256 spans one turn of 65536 units, so phase 64 starts 16384 units, a
    // quarter turn, ahead. Counts this large need double to stay exact.
    const double x = std::trunc(static_cast<double>(t) * PHASE_RATE / period + 256.0 * phase);
    return pkg_assets::saturating_cast<std::int64_t>(x);
}

// A sine around base that stays between base - swing and base + swing. With t = 0 and phase 64 the
// count is 16384, k is 4096, the sine is 1 and type 2 gives 0.6 + 0.39 = 0.99.
float pulse(float t, const MapLightFx& light, float base, float swing)
{
    const double period = light.period <= 1 ? 1.0 : light.period;
    const std::uint32_t k = (static_cast<std::uint32_t>(phase_count(t, period, light.phase)) >> 2) & 16383u;
    const float s = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(k) / 16384.0));
    return base + swing * s;
}

// Advances the shared generator one step per call, so the order of the flickering lights and the
// number of calls decide who gets which value. Draws below 0.5 become fully dark: state 1 steps to
// 2745024, r is 41, v is about 0.001 and the result is 0.
float flicker(std::uint32_t& state)
{
    state = state * 214013u + 2531011u;
    const std::uint32_t r = (state >> 16) & 0x7FFFu;
    const float v = static_cast<float>(r) * (1.0f / 32767.0f);
    return v < 0.5f ? 0.0f : v;
}

std::int64_t quarter(float t)
{
    return pkg_assets::saturating_cast<std::int64_t>(std::trunc(t * 4.0f));
}

void log_trigger(const MapLightFx& light, const world::events::MapEventFired& event, std::string_view result,
                 float old_direction, float clock)
{
    havenrun::write_event("trigger_light",
                          fmt::format("clock={:.3f} light={} event={} kind={} state={} result={} alpha={:.3f} "
                                      "direction={}->{} change_time={}",
                                      clock, havenrun::field_value(light.name), havenrun::field_value(event.name),
                                      event.trigger ? "trigger" : "untrigger",
                                      trigger_state_name(light.trigger), result, light.fade, old_direction,
                                      light.direction, light.change_time));
}

void apply_events(LightEffects& effects, core::MessageReader<world::events::MapEventFired>& events, float clock)
{
    for (const world::events::MapEventFired& event : events.read()) {
        if (event.from_host || event.sounds_only)
            continue;
        for (MapLightFx& light : effects.lights) {
            if (!light.tag || !pkg_assets::properties::eq_ignore_case(*light.tag, event.name))
                continue;
            const float old_direction = light.direction;
            const std::string_view result = apply_trigger(light, event.trigger);
            log_trigger(light, event, result, old_direction, clock);
        }
    }
}

// Lights with a tag, in entry order: the ones the network step carries.
template <class F>
void for_trigger_lights(LightEffects& effects, F&& visit)
{
    // k counts tagged lights, not positions in effects.lights. Host and client must therefore
    // build their entries in the same order, or state k would land on a different light.
    std::size_t k = 0;
    for (MapLightFx& light : effects.lights)
        if (light.tag)
            visit(light, k++);
}

// Besides logging, this is where trigger lights advance: step_fade is called from here, so without
// this call fades and pounds would stand still.
void log_fades(LightEffects& effects, float delta, float t, float clock)
{
    for (MapLightFx& light : effects.lights) {
        if (!light.tag)
            continue;
        const float old_alpha = light.alpha;
        const bool was_fading = light.fading;
        // Zero, negative and NaN steps all fail this test. A zero step must not reach step_fade:
        // with a change_time of 0 it would compute 0 / 0 and leave fade NaN.
        if (!(delta > 0.0f))
            continue;
        step_fade(light, delta);
        const bool still = light.fading;
        // Thins the log to about four lines a second while a light fades. A frame of 0.02 s ending
        // at t = 1.26 goes from quarter 4 to 5.
        const bool boundary = quarter(t) != quarter(t - delta);
        if (light.alpha != old_alpha && ((boundary && still) || (was_fading && !light.fading)))
            havenrun::write_event("trigger_light_fade",
                                  fmt::format("clock={:.3f} light={} alpha={:.3f} brightness={:.1f} of {:.1f} done={}",
                                              clock, havenrun::field_value(light.name), light.fade,
                                              light.alpha * light.brightness,
                                              light.brightness, !light.fading));
    }
}

void link_sources(LightEffects& effects, actor_light::ActorLights& sources)
{
    effects.linked = true;
    std::size_t linked = 0, darkened = 0;
    for (MapLightFx& light : effects.lights) {
        light.linked = false;
        for (std::size_t i = 0; i < sources.lights.size(); ++i) {
            const actor_light::LightRecord& source = sources.lights[i];
            if (source.dynamic && source.name == light.name) {
                light.linked = true;
                light.source = i;
                // Kept because animate_lights overwrites the source colour each frame; scaling the
                // source's own colour would compound the strength. It must be read before the loop
                // below turns colours black.
                light.base_colour = source.colour;
                ++linked;
                break;
            }
        }
    }
    for (actor_light::LightRecord& source : sources.lights)
        if (source.dynamic && std::find(effects.dark_names.begin(), effects.dark_names.end(), source.name) !=
                                  effects.dark_names.end()) {
            source.colour = glm::vec3{0.0f};
            source.brightness = 0.0f;
            ++darkened;
        }
    havenrun::write_event("light_effects_linked", fmt::format("lights={} actor_sources={} initially_off_darkened={}",
                                                              effects.lights.size(), linked, darkened));
}

template <class Light>
void drive(Light& engine, gpu::Visibility& visibility, float power, float intensity, float strength)
{
    engine.intensity = power * intensity;
    const gpu::Visibility wanted = strength > 0.0f ? gpu::Visibility::Visible : gpu::Visibility::Hidden;
    if (visibility != wanted)
        visibility = wanted;
}

} // namespace

float light_type_factor(LightEffects& effects, const MapLightFx& light, float t)
{
    switch (light.light_type) {
    case 1: return 1.0f;
    case 2: return pulse(t, light, 0.6f, 0.39f);
    case 3: return (phase_count(t, static_cast<double>(light.period) + 1.0, light.phase) & 1) == 0 ? 1.0f : 0.0f;
    case 4: return flicker(effects.random_state);
    case 5:
        // Flips once per new t, so the strobe lights of a frame agree: the first one flips the
        // shared flag and the others find strobe_time equal to t. While t stands still the strobe
        // holds.
        if (t != effects.strobe_time) {
            effects.strobe_time = t;
            effects.strobe_dark = !effects.strobe_dark;
        }
        return effects.strobe_dark ? 0.0f : 1.0f;
    case 7: return pulse(t, light, 0.9f, 0.09f);
    case 10: return 1.0f;
    default: return 0.0f;
    }
}

// Sets the direction and the fading flag, plus the pound timers; fade and alpha move later in
// step_fade. Control is the one state that answers an untrigger.
std::string_view apply_trigger(MapLightFx& light, bool trigger)
{
    const float old = light.direction;
    switch (light.trigger) {
    case TriggerState::TurnsOn:
        if (!trigger)
            return "ignored";
        light.direction = 1.0f;
        light.fading = true;
        return "turn_on";
    case TriggerState::TurnsOff:
        if (!trigger)
            return "ignored";
        light.direction = -1.0f;
        light.fading = true;
        return "turn_off";
    case TriggerState::Toggle:
        if (!trigger)
            return "ignored";
        light.direction = -light.direction;
        light.fading = true;
        return light.direction > old ? "toggle_on" : "toggle_off";
    case TriggerState::Control:
        // A trigger reverses the initial state and an untrigger restores it: a light that starts
        // on goes to -1 on a trigger and back to 1 on an untrigger.
        light.direction = (trigger == light.initially_on) ? -1.0f : 1.0f;
        light.fading = true;
        return light.direction > 0.0f ? "control_on" : "control_off";
    case TriggerState::Pound:
        if (!trigger)
            return "ignored";
        light.direction = 1.0f;
        light.pound_active = 1;
        light.pound_timer = light.change_time;
        light.pound_elapsed = light.change_time;
        light.pounding = true;
        light.fading = true;
        return "pound";
    case TriggerState::Ignore: return "ignored";
    }
    return "ignored";
}

// The pound part runs before the fade part so that the frame that flips the direction already
// fades the other way. From fade 0 with change_time 1 and steps of 0.3, the fourth step flips
// first and takes 0.9 down to 0.6; fading first would clamp at 1 and clear fading, which the flip
// does not set.
void step_fade(MapLightFx& light, float delta)
{
    bool pound_expired = light.pound_active == 1;
    if (pound_expired) {
        light.pound_timer -= delta;
        pound_expired = !(light.pound_timer > 0.0f);
    }
    if (pound_expired) {
        light.pound_active = 0;
        if (light.pounding) {
            // With change_time 1 and remain_on_time 2: at 1 s elapsed is 1, so the light turns
            // down and elapsed becomes 2; at 2 s the test holds, pounding ends and the direction
            // flips a last time; at 3 s pound_active stays 0.
            if (light.pound_elapsed >= light.remain_on_time)
                light.pounding = false;
            light.pound_elapsed += light.change_time;
            light.direction = -light.direction;
            light.pound_active = 1;
            light.pound_timer = light.change_time;
        }
    }
    if (light.fading) {
        // A full fade takes change_time seconds. A change_time of 0 gives an infinite quotient,
        // which the clamps below turn into an immediate 1 or 0.
        light.fade += delta * light.direction / light.change_time;
        if (light.fade > 1.0f) {
            light.fade = 1.0f;
            light.fading = false;
        } else if (light.fade < 0.0f) {
            light.fade = 0.0f;
            light.fading = false;
        }
    }
    // With delay_full_on the alpha is all or nothing: at fade 0.4 it is 0 on the way up and 1 on
    // the way down. The exact comparisons work because the clamps store exactly 0 and 1.
    if (!light.delay_full_on)
        light.alpha = light.fade;
    else if (light.fade == 0.0f)
        light.alpha = 0.0f;
    else if (light.direction <= 0.0f)
        light.alpha = 1.0f;
    else
        light.alpha = light.fade == 1.0f ? 1.0f : 0.0f;
}

std::vector<std::string> summary_texts(const std::vector<MapLightFx>& lights, const std::vector<std::size_t>& traced)
{
    std::vector<std::string> out;
    for (const std::size_t i : traced) {
        if (i >= lights.size())
            continue;
        const MapLightFx& light = lights[i];
        std::uint32_t total = light.dark_frames + light.lit_frames;
        if (total == 0)
            total = 1;
        const double mean = light.strength_sum / static_cast<double>(total);
        out.push_back(fmt::format("{}:{}:lit={}/{}:mean={}", havenrun::field_value(light.name),
                                  light_type_name(light.light_type), light.lit_frames, total,
                                  std::isnan(mean) ? std::string("NaN") : fmt::format("{:.3f}", mean)));
    }
    return out;
}

void sync_trigger_lights(LightEffects& effects, world::door::DoorRole role, world::events::MapEffectNet& net)
{
    if (role == world::door::DoorRole::Host) {
        // Rebuilt on each call, one bool per tagged light. It carries the direction, not the fade,
        // so each side runs its own fade.
        net.trigger_lights.clear();
        for_trigger_lights(effects, [&](MapLightFx& light, std::size_t) {
            net.trigger_lights.push_back(light.direction > 0.0f);
        });
        return;
    }
    if (role != world::door::DoorRole::Client || !net.received_trigger_lights)
        return;
    const std::vector<bool>& host = *net.received_trigger_lights;
    // Lights beyond the host's list keep their state; states beyond ours are ignored.
    for_trigger_lights(effects, [&](MapLightFx& light, std::size_t k) {
        // States that already agree are left alone; otherwise each frame would set fading again
        // and log an event.
        if (k >= host.size() || (light.direction > 0.0f) == host[k])
            return;
        light.direction = host[k] ? 1.0f : -1.0f;
        light.fading = true;
        havenrun::write_event("trigger_light_from_host", fmt::format("light={} on={}", havenrun::field_value(light.name), host[k]));
    });
}

void animate_lights(core::Res<core::Time<>> time, core::Res<core::FrameCount> frames,
                    core::Res<LevelBrightness> brightness, core::ResMut<LightEffects> effects,
                    std::optional<core::ResMut<actor_light::ActorLights>> sources,
                    core::Query<gpu::PointLight&, gpu::Visibility&, core::Without<gpu::SpotLight>> points,
                    core::Query<gpu::SpotLight&, gpu::Visibility&, core::Without<gpu::PointLight>> spots,
                    core::MessageReader<world::events::MapEventFired> events,
                    std::optional<core::Res<world::events::MapEvents>> map_events,
                    std::optional<core::Res<world::door::DoorNet>> door_net,
                    std::optional<core::ResMut<world::events::MapEffectNet>> effect_net)
{
    LightEffects& fx = *effects;
    // Summed in double and narrowed afterwards, so that small frame steps are not lost as level
    // time grows.
    fx.time += time->delta_seconds_f64();
    // dark_names alone is reason to go on, since link_sources still has to black out those
    // sources.
    if (fx.lights.empty() && fx.dark_names.empty()) {
        events.clear();
        return;
    }
    const float t = static_cast<float>(fx.time);
    const float clock = map_events ? (*map_events)->clock : 0.0f;
    // Order matters: events set directions, then a host publishes them or a client overrides its
    // own with the host's, then log_fades moves the alphas that the loop below reads.
    apply_events(fx, events, clock);
    // The host publishes its trigger lights; a client adopts the host's.
    if (door_net && effect_net)
        sync_trigger_lights(fx, (*door_net)->role, **effect_net);
    log_fades(fx, time->delta_seconds(), t, clock);
    if (sources && !fx.linked)
        link_sources(fx, **sources);
    std::size_t lit_now = 0;
    for (MapLightFx& light : fx.lights) {
        const float f = light_type_factor(fx, light, t);
        const float a = light.tag ? light.alpha : 1.0f;
        const float s = f * brightness->value * a;
        light.strength = s;
        if (s > 0.0f) {
            ++light.lit_frames;
            ++lit_now;
        } else {
            ++light.dark_frames;
        }
        light.strength_sum += s;
        // Engine intensity follows the strength to the power 2.2: 0.5 gives about 0.218. The max
        // keeps a negative strength from producing NaN. The actor sources below take the plain
        // strength instead.
        const float power = std::pow(std::max(s, 0.0f), 2.2f);
        if (light.light_entity) {
            if (auto point = points.get(*light.light_entity))
                drive(std::get<0>(*point), std::get<1>(*point), power, light.intensity, s);
            else if (auto spot = spots.get(*light.light_entity))
                drive(std::get<0>(*spot), std::get<1>(*spot), power, light.intensity, s);
        }
        // The index was stored when the lights were linked, so it is checked again in case the
        // list has shrunk.
        if (sources && light.linked && light.source < (*sources)->lights.size()) {
            actor_light::LightRecord& source = (*sources)->lights[light.source];
            source.colour = light.base_colour * s;
            if (light.tag)
                source.brightness = light.alpha * light.brightness;
        }
    }
    // Counted from 1, so a trace_frames of 0 traces nothing. Frames that returned early above are
    // not counted.
    ++fx.effect_frame;
    if (fx.effect_frame <= fx.trace_frames)
        for (const std::size_t i : fx.traced_lights)
            havenrun::write_event("light_effect", fmt::format("frame={} fx_frame={} time={:.4f} name={} type={} "
                                                              "strength={:.4f}",
                                                              frames->value, fx.effect_frame, t, havenrun::field_value(fx.lights[i].name),
                                                              light_type_name(fx.lights[i].light_type),
                                                              fx.lights[i].strength));
    if (fx.effect_frame % 300 == 0)
        havenrun::write_event("light_effects_summary",
                              fmt::format("frame={} time={:.2f} lights={} lit_now={} [{}]", fx.effect_frame, t,
                                          fx.lights.size(), lit_now,
                                          fmt::join(summary_texts(fx.lights, fx.traced_lights), " ")));
}

} // namespace render::light_effects

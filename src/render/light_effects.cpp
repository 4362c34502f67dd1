// Light effects built once a map has loaded: the entries, their engine
// lights and the set-up events; the settings and the plugin.
#include "render/light_effects.hpp"

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/flashlight.hpp"
#include "world/events_dispatch.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <glm/gtc/quaternion.hpp>

#include <charconv>
#include <cmath>
#include <map>

namespace render::light_effects {
namespace {

// Engine units per served-game unit, so 50 served units make 1. point_light_from_ue uses the same
// factor, and the two must agree.
constexpr float UNIT = 0.02f;


// Tallies for the set-up events. by_type counts each record and dynamic_by_type the dynamic ones,
// while by_class and by_effect count only lights that get an entry, so they stay empty when
// effects are disabled.
struct BuildCounts {
    std::map<std::string, std::uint64_t> by_type, dynamic_by_type, baked_not_steady, by_class;
    std::map<std::uint8_t, std::uint64_t> by_effect;
    std::uint64_t initially_off = 0, skipped = 0;
    std::vector<std::string> not_drawn;
};

// The forward unit vector of a rotator in engine axes, or zero.
glm::vec3 spot_direction(const pkg_assets::level::Rotation& rotation)
{
    // A full turn is 65536, so yaw 16384 is a quarter turn: the served vector (0, 1, 0) becomes
    // (1, 0, 0) in engine axes. Roll is not read, as it does not move the forward vector.
    const float a = 6.2831855f / 65536.0f;
    const float p = static_cast<float>(rotation.pitch) * a, y = static_cast<float>(rotation.yaw) * a;
    const glm::vec3 served{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
    const glm::vec3 v{served.y, served.z, -served.x};
    const float length = glm::length(v);
    // The negated test also catches NaN, which a plain "length <= 0" would let through.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3{0.0f};
    return v / length;
}

// Copies the map's record into an entry, converts it to engine units and sets the starting state
// of its animation. The engine light is not made here; build_entries stores its entity afterwards.
MapLightFx entry_of(const pkg_assets::level::LightActor& light)
{
    MapLightFx fx;
    fx.name = light.object_name;
    fx.class_name = light.class_name;
    fx.props = {light.brightness, light.radius, light.light_type, light.light_effect, light.hue, light.saturation};
    const auto [intensity, range] = actor_light::point_light_from_ue(fx.props);
    fx.intensity = intensity;
    fx.range = range;
    fx.spot_direction = spot_direction(light.rotation);
    // The same axis change as in spot_direction, now with the scale: served (100, 50, 200) becomes
    // (1, 4, -2).
    fx.position = glm::vec3{light.location.y, light.location.z, -light.location.x} * UNIT;
    fx.spot = light.light_effect == 8 || light.light_effect == 12;
    // The cone value gives the angle from the axis to the edge: 0 gives 0 degrees and 128 gives
    // acos(0.5), which is 60. The clamp keeps acos within its domain.
    fx.cone_angle = std::acos(std::clamp(1.0f - static_cast<float>(light.cone) / 256.0f, -1.0f, 1.0f));
    fx.brightness = light.brightness;
    fx.light_type = light.light_type;
    fx.period = light.period;
    fx.phase = light.phase;
    // Only lights with trigger data get a tag and timings; the others keep the entry's defaults.
    // An unstated initially_on counts as on, the same rule by which build_entries counts lights
    // that start off.
    if (const auto& trigger = light.trigger_light) {
        fx.tag = trigger->tag;
        fx.change_time = trigger->change_time;
        fx.remain_on_time = trigger->remain_on_time;
        fx.delay_full_on = trigger->delay_full_on;
        fx.initially_on = light.initially_on.value_or(true);
        fx.trigger = parse_trigger_state(trigger->initial_state);
    }
    const bool on = fx.initially_on;
    // The three values must agree at the start: a lit entry begins at full fade heading up, a dark
    // one at zero heading down.
    fx.fade = on ? 1.0f : 0.0f;
    fx.direction = on ? 1.0f : -1.0f;
    fx.alpha = on ? 1.0f : 0.0f;
    return fx;
}

std::string not_drawn_text(const pkg_assets::level::LightActor& light)
{
    return fmt::format("{}:dynamic={}:type={}:b={}", havenrun::field_value(light.object_name), light.dynamic_light, light.light_type,
                       pkg_assets::text::plain(light.brightness));
}

// Writes one event for the triggered lights, one with the tallies and one per traced light. It
// reads the finished lists, so build_entries calls it last.
void log_build(const LightEffects& effects, const BuildCounts& counts, std::size_t records, float level_brightness,
               bool enabled)
{
    std::vector<std::string> drawn;
    // Only tagged entries are listed. No animation has run on them yet, so alpha above zero here
    // means that the light starts on.
    for (const MapLightFx& fx : effects.lights)
        if (fx.tag)
            drawn.push_back(fmt::format("{}:tag={}:state={}:on={}:change_time={}:brightness={}",
                                        havenrun::field_value(fx.name), havenrun::field_value(*fx.tag),
                                        trigger_state_name(fx.trigger), fx.alpha > 0.0f,
                                        pkg_assets::text::plain(fx.change_time),
                                        pkg_assets::text::plain(fx.brightness)));
    havenrun::write_event("trigger_lights", fmt::format("drawn={} not_drawn={} list=[{}] not_drawn_list=[{}]",
                                                        drawn.size(), counts.not_drawn.size(), fmt::join(drawn, " "),
                                                        fmt::join(counts.not_drawn, " ")));
    havenrun::write_event(
        "light_types",
        fmt::format("lights={} by_type={} dynamic_by_type={} baked_not_steady={} animated={} initially_off={} "
                    "skipped_dark_special_or_sun={} by_class={} by_effect={} level_brightness={} enabled={}",
                    records, actor_light::count_map(counts.by_type), actor_light::count_map(counts.dynamic_by_type),
                    actor_light::count_map(counts.baked_not_steady), effects.lights.size(), counts.initially_off, counts.skipped,
                    actor_light::count_map(counts.by_class), actor_light::count_map(counts.by_effect),
                    pkg_assets::text::plain(level_brightness), enabled));
    for (const std::size_t i : effects.traced_lights) {
        const MapLightFx& fx = effects.lights[i];
        // The gu fields undo entry_of's axis change and scale to show the map's own coordinates:
        // engine (1, 4, -2) prints as (100, 50, 200).
        const glm::vec3 p = fx.position;
        havenrun::write_event(
            "light_effect_setup",
            fmt::format("name={} class={} type={} period={} phase={} pos=({:.2f},{:.2f},{:.2f}) "
                        "gu=({:.0f},{:.0f},{:.0f}) lumens={:.0f} range_m={:.2f} spot={} {}",
                        havenrun::field_value(fx.name), havenrun::field_value(fx.class_name), light_type_name(fx.light_type), fx.period, fx.phase, p.x, p.y, p.z,
                        -p.z / UNIT, p.x / UNIT, p.y / UNIT, fx.intensity, fx.range, fx.spot,
                        actor_light::light_description(fx.props)));
    }
}

// The engine light of an entry, hidden and dark until animated.
core::Entity spawn_light(core::Commands& commands, const MapLightFx& fx)
{
    const glm::vec3 normalised = actor_light::normalised_light_colour(fx.props.hue, fx.props.saturation);
    glm::vec3 colour;
    // Decodes the sRGB curve to linear light, so 0.5 becomes about 0.214. The largest component is
    // 1 and stays 1, which leaves the strength of the light to its intensity.
    for (int i = 0; i < 3; ++i)
        colour[i] = normalised[i] <= 0.04045f ? normalised[i] / 12.92f
                                              : std::pow((normalised[i] + 0.055f) / 1.055f, 2.4f);
    core::Transform transform = core::Transform::from_translation(fx.position);
    // A zero direction has no orientation to build, so such a spot keeps the transform's default
    // rotation. Other directions are already unit length, as quatLookAt requires.
    if (fx.spot && glm::length(fx.spot_direction) > 0.0f) {
        // Straight up or down the +Y hint gives no frame: -Z then takes its place.
        const bool vertical = std::abs(fx.spot_direction.y) > 0.9999f;
        transform.rotation = glm::quatLookAt(fx.spot_direction, vertical ? glm::vec3{0, 0, -1} : glm::vec3{0, 1, 0});
    }
    auto entity = commands.spawn(transform, gpu::Visibility::Hidden, world::map_change::MapScoped{},
                                 core::Name{"map_light_fx " + fx.name});
    // Both kinds start at intensity 0; the computed lumens stay in the entry's own intensity
    // field. Range and colour are set here once.
    if (fx.spot) {
        gpu::SpotLight light;
        light.color = colour;
        light.intensity = 0.0f;
        light.range = fx.range;
        light.outer_angle = fx.cone_angle;
        light.inner_angle = 0.0f;
        entity.insert(light);
    } else {
        gpu::PointLight light;
        light.color = colour;
        light.intensity = 0.0f;
        light.range = fx.range;
        entity.insert(light);
    }
    return entity.id();
}

} // namespace

std::string_view trigger_state_name(TriggerState state)
{
    switch (state) {
    case TriggerState::TurnsOn: return "TurnsOn";
    case TriggerState::TurnsOff: return "TurnsOff";
    case TriggerState::Toggle: return "Toggle";
    case TriggerState::Control: return "Control";
    case TriggerState::Pound: return "Pound";
    case TriggerState::Ignore: return "Ignore";
    }
    // Reached only by a value outside the enumerators, which then reads like Ignore.
    return "Ignore";
}

TriggerState parse_trigger_state(std::string_view text)
{
    // Lower-casing makes the match ignore case, so "TriggerToggle" and "triggertoggle" both give
    // Toggle. Text that matches no name, empty text included, gives Ignore.
    const std::string lower = pkg_assets::properties::lower_ascii(text);
    if (lower == "triggerturnson")
        return TriggerState::TurnsOn;
    if (lower == "triggerturnsoff")
        return TriggerState::TurnsOff;
    if (lower == "triggertoggle")
        return TriggerState::Toggle;
    if (lower == "triggercontrol")
        return TriggerState::Control;
    if (lower == "triggerpound")
        return TriggerState::Pound;
    return TriggerState::Ignore;
}

std::string_view light_type_name(std::uint8_t type)
{
    // The position in the table is the type byte, so the order must not change: build_entries
    // compares against 0 (None) and 1 (Steady) directly. Bytes from 11 up give "Unknown".
    static constexpr std::string_view names[] = {"None",    "Steady",        "Pulse",       "Blink",
                                                 "Flicker", "Strobe",        "BackdropLight", "SubtlePulse",
                                                 "TexturePaletteOnce", "TexturePaletteLoop", "FadeOut"};
    return type < std::size(names) ? names[type] : "Unknown";
}

std::optional<std::uint32_t> parse_trace_frames(std::string_view text)
{
    // from_chars does not accept a plus sign, so one is dropped first: "+120" reads as 120, while
    // "++5" still fails.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" stops early, "-1" is no unsigned value and
    // 4294967296 is out of range, so each gives none.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool effects_enabled()
{
    // Only the exact text "0" turns the effects off; an absent variable or a text such as "false"
    // leaves them on.
    static const bool on = pkg_assets::platform::env_var("BH_LIGHT_EFFECTS") != std::optional<std::string>{"0"};
    return on;
}

std::uint32_t trace_frame_count()
{
    static const std::uint32_t frames = [] {
        const auto text = pkg_assets::platform::env_var("BH_LIGHT_EFFECT_TRACE");
        const auto value = text ? parse_trace_frames(*text) : std::nullopt;
        // Absent and unreadable text both fall back to 120, but a readable "0" is kept as 0.
        return value.value_or(120u);
    }();
    return frames;
}

// Sorts the map's lights into baked, skipped and drawn, and makes an entry and an engine light for
// each drawn one. The spawn function is passed in, so the sorting itself does not depend on
// core::Commands.
void build_entries(LightEffects& effects, const std::vector<pkg_assets::level::LightActor>& list,
                   float level_brightness, bool enabled, const std::function<core::Entity(const MapLightFx&)>& spawn)
{
    effects.lights.clear();
    BuildCounts counts;
    for (const auto& light : list) {
        const std::string type{light_type_name(light.light_type)};
        ++counts.by_type[type];
        if (!light.dynamic_light) {
            // Baked lights get no entry here. They are counted when not steady, and listed as not
            // drawn when they carry trigger data.
            if (light.light_type != 1)
                ++counts.baked_not_steady[type];
            if (light.trigger_light)
                counts.not_drawn.push_back(not_drawn_text(light));
            continue;
        }
        ++counts.dynamic_by_type[type];
        // The negated brightness test also skips NaN. A skipped light has already been counted in
        // dynamic_by_type, but does not reach the class and effect tallies.
        if (light.light_type == 0 || !(light.brightness > 0.0f) || light.special_lit || light.light_effect == 20) {
            ++counts.skipped;
            if (light.trigger_light)
                counts.not_drawn.push_back(not_drawn_text(light));
            continue;
        }
        const bool starts_off = light.trigger_light && !light.initially_on.value_or(true);
        if (starts_off) {
            ++counts.initially_off;
            // With effects disabled no engine light is made, so the names of lights that start off
            // are kept instead.
            if (!enabled)
                effects.dark_names.push_back(light.object_name);
        }
        // Placed after the counts above, so that the log still reports types, skipped lights and
        // lights that start off when effects are disabled.
        if (!enabled)
            continue;
        ++counts.by_class[light.class_name];
        ++counts.by_effect[light.light_effect];
        MapLightFx fx = entry_of(light);
        // The entity must be stored before the entry is moved into the list on the next line.
        fx.light_entity = spawn(fx);
        effects.lights.push_back(std::move(fx));
    }
    std::map<std::uint8_t, int> taken;
    // Traces the first two entries of each light type: types 2, 2, 2, 3 give the indices 0, 1 and
    // 3. These are positions in effects.lights, so reordering that list would make them point at
    // other lights.
    for (std::size_t i = 0; i < effects.lights.size(); ++i)
        if (taken[effects.lights[i].light_type]++ < 2)
            effects.traced_lights.push_back(i);
    effects.trace_frames = trace_frame_count();
    log_build(effects, counts, list.size(), level_brightness, enabled);
}

std::vector<baked::LightSphere> light_spheres(const actor_light::DynamicLights& dynamic, const LightEffects& effects)
{
    std::vector<baked::LightSphere> out;
    for (const actor_light::LightRecord& light : dynamic.lights)
        out.push_back({light.position, light.radius});
    // The sphere uses the plain world radius, not the entry's range, which is 1.12 times larger:
    // radius 64 gives 32.5 here against a range of 36.4.
    for (const MapLightFx& fx : effects.lights)
        out.push_back({fx.position, (fx.props.radius + 1.0f) * 25.0f * UNIT});
    return out;
}

void build_light_effects(core::Commands commands, std::optional<core::Res<actor_light::MapLightList>> list,
                         core::Res<LevelBrightness> brightness, core::ResMut<LightEffects> effects)
{
    // Without a light list nothing is built or logged, and the LightEffects resource stays as it
    // is.
    if (!list)
        return;
    build_entries(*effects, (*list)->lights, brightness->value, effects_enabled(),
                  [&](const MapLightFx& fx) { return spawn_light(commands, fx); });
}

void LightEffectsPlugin::build(core::App& app) const
{
    app.init_resource<LightEffects>();
    app.init_resource<LevelBrightness>();
    // Both resources belong to one map, so they are reset when it unloads, before the next map's
    // entries are built in PostMapLoad.
    world::map_change::reset_on_map_unload<LightEffects>(app);
    world::map_change::reset_on_map_unload<LevelBrightness>(app);
    app.add_systems(world::map_change::PostMapLoad, build_light_effects);
    app.add_message<world::events::MapEventFired>();
    // After the flashlights are placed, and after the frame's map events are dispatched, so an
    // event switches its lights in the same frame.
    app.add_systems(core::Update, core::systems(animate_lights)
                                      .after(weapons::flashlight::FlashlightLights{})
                                      .after(world::events::map_triggers));
}

} // namespace render::light_effects

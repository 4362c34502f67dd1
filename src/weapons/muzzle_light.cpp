/*
 * Runs down each muzzle flash and shows it as a point light kept for its owner, plus a record in
 * the frame's dynamic lights. For each MuzzleLight, place_muzzle_lights calls place_one, which
 * lets step_muzzle_light settle the state and then applies it to the light entity. The placing
 * memory holds a second reference to that entity, because the one in the component is lost with
 * its owner; lights left over this way are despawned at the end. All this must follow the
 * flashlight's placing, which empties the same dynamic lights.
 */
#include "weapons/muzzle_light.hpp"

#include "weapons/flashlight.hpp"

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "render/srgb.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace weapons::muzzle_light {

namespace al = render::actor_light;

namespace {

render::gpu::PointLight default_point_light()
{
    return render::gpu::PointLight{};
}

glm::vec3 linear_from_srgb(glm::vec3 c)
{
    return {render::srgb_to_linear(c.r), render::srgb_to_linear(c.g), render::srgb_to_linear(c.b)};
}

std::string position_text(const std::optional<glm::vec3>& p)
{
    return p ? fmt::format("({:.2f},{:.2f},{:.2f})", p->x, p->y, p->z) : std::string("none");
}

// One MuzzleLight's frame against its point light entity.
void place_one(core::Commands& commands, MuzzleLight& light, PointLights& point_lights,
               al::DynamicLights& dynamic, float dt, double real_dt, bool enabled)
{
    const MuzzleStep step = step_muzzle_light(light, dt, real_dt, enabled);
    if (step.burst)
        havenrun::write_event("muzzle_light_burst", *step.burst);
    // The first pass only creates the light, hidden. Since logged_on is not touched here, a switch
    // that falls on this frame is logged on a later one.
    if (!light.light_entity) {
        light.light_entity = commands
                                 .spawn(core::Name{"muzzle_light"}, default_point_light(), core::Transform{},
                                        render::gpu::Visibility::Hidden)
                                 .id();
        return;
    }
    auto found = point_lights.get(*light.light_entity);
    if (!found)
        return;
    auto [point, transform, visibility] = *found;
    if (step.on != light.logged_on) {
        light.logged_on = step.on;
        // Counted before the event is written, so the logged ons and offs include this switch.
        ++(step.on ? light.ons : light.offs);
        havenrun::write_event("muzzle_light", muzzle_light_fields(light, step.on));
    }
    if (!step.shown) {
        visibility = render::gpu::Visibility::Hidden;
        return;
    }
    // The early return above guarantees that light and position both hold a value, which the
    // dereferences from here on rely on.
    const al::PointLightValues values = al::point_light_from_ue(*light.light);
    // The point light gets the colour converted to linear, while the record pushed below carries
    // muzzle_colour without that conversion.
    point.color = linear_from_srgb(muzzle_colour(*light.light));
    point.intensity = values.intensity;
    point.range = values.range;
    transform.translation = *light.position;
    visibility = render::gpu::Visibility::Visible;
    dynamic.lights.push_back(muzzle_light_record(light.weapon, *light.light, *light.position));
}

} // namespace

bool muzzle_lights_enabled_from(const std::optional<std::string>& text)
{
    return !text || *text != "0";
}

glm::vec3 muzzle_colour(const al::LightProps& props)
{
    return al::normalised_light_colour(props.hue, props.saturation);
}

MuzzleStep step_muzzle_light(MuzzleLight& light, float dt, double real_dt, bool enabled)
{
    MuzzleStep step;
    // Time is taken off before it is tested: 0.15 seconds at 0.04 per frame leaves 0.11, 0.07 and
    // 0.03, so three frames are lit and the fourth ends the burst. Raising time_left before it
    // runs out extends the same burst.
    light.time_left = std::max(light.time_left - dt, 0.0f);
    if (light.time_left > 0.0f) {
        ++light.burst_frames;
        light.burst_seconds += real_dt;
    } else if (light.was_lit) {
        const double mean = light.burst_frames ? light.burst_seconds * 1000.0 / light.burst_frames : 0.0;
        step.burst = fmt::format("weapon={} lit={} frames={} seconds={:.2f} mean_frame_ms={:.2f}",
                                 havenrun::field_value(light.weapon), enabled, light.burst_frames,
                                 light.burst_seconds, mean);
        light.burst_frames = 0;
        light.burst_seconds = 0.0;
    }
    light.was_lit = light.time_left > 0.0f;
    step.on = light.was_lit && enabled;
    // A flash without a light or a position still counts and logs as on, but nothing is shown for
    // it.
    step.shown = step.on && light.light && light.position;
    return step;
}

std::string muzzle_light_fields(const MuzzleLight& light, bool on)
{
    std::string description = "light=none";
    float lumens = 0.0f;
    float range = 0.0f;
    if (light.light) {
        description = al::light_description(*light.light);
        const al::PointLightValues values = al::point_light_from_ue(*light.light);
        lumens = values.intensity;
        range = values.range;
    }
    return fmt::format("weapon={} on={} {} lumens={:.0f} range_m={:.2f} pos={} ons={} offs={}",
                       havenrun::field_value(light.weapon), on, description, lumens, range,
                       position_text(light.position), light.ons, light.offs);
}

al::LightRecord muzzle_light_record(const std::string& weapon, const al::LightProps& props, glm::vec3 position)
{
    al::LightRecord record;
    record.name = "muzzle_light";
    record.class_name = weapon;
    record.kind = al::LightKind::Point;
    record.position = position;
    record.colour = muzzle_colour(props) * (props.brightness / 255.0f * 1.2f);
    // A radius of 9 gives (9 + 1) * 25 * 0.02 = 5 engine units, the same rule as for the
    // flashlight's glow.
    record.radius = (props.radius + 1.0f) * 25.0f * 0.02f;
    record.brightness = props.brightness;
    record.incidence = props.light_effect != 13 && props.light_effect != 21;
    record.dynamic = true;
    record.is_static = false;
    record.falloff = props.light_effect == 21 ? al::Falloff::Quadratic : al::Falloff::Smooth;
    return record;
}

std::vector<core::Entity> orphaned_lights(std::unordered_map<core::Entity, core::Entity>& lights,
                                          const std::unordered_set<core::Entity>& owners)
{
    std::vector<core::Entity> gone;
    for (auto it = lights.begin(); it != lights.end();) {
        if (owners.contains(it->first)) {
            ++it;
            continue;
        }
        gone.push_back(it->second);
        // Continues from the iterator erase returns, since the erased one can no longer be
        // advanced. Dropping the entry also means a light is handed out for despawning only once.
        it = lights.erase(it);
    }
    return gone;
}

void place_muzzle_lights(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                         core::Res<core::Time<core::Real>> real, core::Query<core::Entity, MuzzleLight&> lights,
                         PointLights point_lights, core::ResMut<al::DynamicLights> dynamic,
                         core::Local<PlacingMemory> memory)
{
    // Read on the first run and then kept, so later changes to the variable have no effect.
    // Disabling only keeps the lights hidden: flashes still run down and report their bursts.
    if (!memory->enabled) {
        memory->enabled = muzzle_lights_enabled_from(pkg_assets::platform::env_var("BH_MUZZLE_LIGHT"));
        havenrun::write_event("muzzle_light_enabled", fmt::format("on={}", *memory->enabled));
    }
    const float dt = time->delta_seconds();
    const double real_dt = real->delta_seconds_f64();
    std::unordered_set<core::Entity> owners;
    for (auto [owner, light] : lights) {
        owners.insert(owner);
        place_one(commands, light, point_lights, *dynamic, dt, real_dt, *memory->enabled);
        // Stored after place_one so that a light spawned in this very pass is tracked at once.
        if (light.light_entity)
            memory->lights[owner] = *light.light_entity;
    }
    // A pawn that leaves takes its light along, lit or not.
    for (const core::Entity gone : orphaned_lights(memory->lights, owners))
        commands.entity(gone).despawn();
}

void MuzzleLightPlugin::build(core::App& app) const
{
    app.init_resource<al::DynamicLights>().add_systems(
        core::Update, core::systems(place_muzzle_lights).after(MuzzleLightTrigger{}).after(flashlight::FlashlightLights{}));
}

} // namespace weapons::muzzle_light

/*
 * Turns each lit flashlight into a shadow-casting spot light, a glow near the beam's far end and
 * matching records in the frame's dynamic lights, and runs the battery on a clock of its own.
 * place_lights empties the dynamic lights, creates the light pair for a flashlight that lacks one,
 * hides the pair of an unlit one and hands a lit one to light_beam. There the beam is measured in
 * engine units, beam_reach turns the nearer hit into served units, and beam_shape derives angles,
 * sizes and brightness from that length alone. Other sources of dynamic lights have to add theirs
 * after the clearing.
 */
#include "weapons/flashlight.hpp"

#include "weapons/projectile.hpp"

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace weapons::flashlight {

namespace al = render::actor_light;

namespace {

constexpr float UNIT = 0.02f;        // engine units per served unit
// 36 / 0.02 is 1800 served units, the length at which beam_shape fades the glow to zero, so these
// figures have to change together.
constexpr float BEAM_RANGE = 36.0f;  // engine units
constexpr float PI = std::numbers::pi_v<float>;
// Shots and beams stop at collision layers 0, 5, 7, 9 and 10.
constexpr world::physics::LayerMask SHOT_LAYERS = 0x6A1;

// The served game's exposure term the engine lights are matched under.
float exposure_term()
{
    return std::pow(2.0f, -9.7f) / 1.2f;
}

// Lumens of a light whose stored brightness `value` (0..1) should reach a
// point `distance` engine units away within a light of range `range`.
float matched_lumens(float value, float distance, float range)
{
    // The window is 1 at the light and 0 at its range; at half the range q is 0.0625 and w is
    // 0.9375. Dividing by w squared below raises the lumens to offset that fade.
    const float q = std::pow(distance / range, 4.0f);
    const float w = std::clamp(1.0f - q, 0.0f, 1.0f);
    // The 0.05 floor keeps the divisor off zero at or past the range, which limits the boost to 20
    // times.
    return std::pow(value, 2.2f) * 4.0f * PI * PI * distance * distance / exposure_term() / std::max(w * w, 0.05f);
}

// Served (x, y, z) becomes engine (y, z, -x), so height moves from z to y: (100, 0, 50) gives (0,
// 1, -2).
glm::vec3 engine_point(glm::vec3 served)
{
    return glm::vec3{served.y, served.z, -served.x} * UNIT;
}

glm::vec3 engine_direction(glm::vec3 served)
{
    return glm::normalize(glm::vec3{served.y, served.z, -served.x});
}

// NaN or overflowing components make the length non-finite, so this one test rejects them along
// with the zero vector, which could not be normalised.
bool usable_direction(glm::vec3 d)
{
    const float length = glm::length(d);
    return std::isfinite(length) && length > 0.0f;
}

std::optional<float> level_distance(const world::physics::PhysicsWorld* physics, glm::vec3 origin, glm::vec3 direction)
{
    if (!physics)
        return std::nullopt;
    const auto hit = physics->cast_ray(origin, direction, BEAM_RANGE, {SHOT_LAYERS, {}}, world::physics::RayMode::Solid);
    return hit ? std::optional(hit->distance) : std::nullopt;
}

// Zed centres go in unscaled because they are already in engine units, while radii and half
// heights are served units and get scaled. The direction must have unit length, or t would not be
// a distance comparable with BEAM_RANGE.
std::optional<float> zed_distance(const core::Query<const zeds::zed::Zed&>& zeds, glm::vec3 origin, glm::vec3 direction)
{
    std::optional<float> best;
    const auto test = [&](glm::vec3 centre, float radius, float half_height) {
        const auto t = weapons::projectile::segment_hits_cylinder(origin, direction, centre, radius * UNIT,
                                                                  half_height * UNIT);
        if (t && *t <= BEAM_RANGE)
            best = best ? std::min(*best, *t) : *t;
    };
    for (const zeds::zed::Zed& zed : zeds) {
        test(zed.position, zed.collision_radius, zed.collision_height);
        if (zed.extended)
            test(zed.extended->centre, zed.extended->radius, zed.extended->half_height);
    }
    return best;
}

// Accepts either light of a rig: GlowLights excludes entities with a SpotLight, so an entity
// matches at most one of the two queries.
void hide(core::Entity entity, SpotLights& spots, GlowLights& glows)
{
    if (auto spot = spots.get(entity))
        std::get<2>(*spot) = render::gpu::Visibility::Hidden;
    if (auto glow = glows.get(entity))
        std::get<2>(*glow) = render::gpu::Visibility::Hidden;
}

std::string beam_fields(const Flashlight& light, const BeamReach& reach, const BeamShape& shape, glm::vec3 origin,
                        glm::vec3 direction)
{
    return fmt::format("weapon={} start=({:.0f},{:.0f},{:.0f}) dir=({:.2f},{:.2f},{:.2f}) hit={} beam_length={:.0f} "
                       "fov={:.1f} spot_gamma={:.2f} spot_lumens={:.0f} glow_brightness={:.1f} glow_radius={:.2f} "
                       "glow_world_radius={:.0f} glow_lumens={:.0f} battery={}",
                       havenrun::field_value(light.weapon.value_or("")), origin.x, origin.y, origin.z, direction.x,
                       direction.y, direction.z, reach.hit, reach.length_served, shape.fov_degrees, shape.spot_gamma,
                       shape.spot_lumens, shape.glow_brightness, shape.glow_radius, shape.glow_world_radius,
                       shape.glow_lumens, light.battery);
}

// One lit flashlight's frame: measure, shape, place, enter.
void light_beam(const Flashlight& light, const FlashlightRig& rig, const world::physics::PhysicsWorld* physics,
                const core::Query<const zeds::zed::Zed&>& zeds, SpotLights& spots, GlowLights& glows,
                al::DynamicLights& dynamic, bool logging)
{
    const glm::vec3 served_origin = light.beam->origin;
    const glm::vec3 served_direction = glm::normalize(light.beam->direction);
    const glm::vec3 origin = engine_point(served_origin);
    const glm::vec3 direction = engine_direction(served_direction);
    const BeamReach reach = beam_reach(level_distance(physics, origin, direction), zed_distance(zeds, origin, direction));
    const BeamShape shape = beam_shape(reach.length_served);
    // Pulls the glow back from the surface it lights: a 900-unit beam has a pull of 162.5, which
    // puts the glow 737.5 served or 14.75 engine units along.
    const glm::vec3 glow_at = origin + direction * ((reach.length_served - shape.glow_pull) * UNIT);
    if (auto spot = spots.get(rig.spot)) {
        auto [s, transform, visibility] = *spot;
        s.outer_angle = shape.outer_angle;
        s.inner_angle = shape.inner_angle;
        s.intensity = shape.spot_lumens;
        transform.translation = origin;
        transform.rotation = beam_rotation(direction);
        visibility = render::gpu::Visibility::Visible;
    }
    if (auto glow = glows.get(rig.glow)) {
        auto [g, transform, visibility] = *glow;
        g.range = shape.glow_range;
        g.intensity = shape.glow_lumens;
        transform.translation = glow_at;
        visibility = shape.glow_lumens > 0.0f ? render::gpu::Visibility::Visible : render::gpu::Visibility::Hidden;
    }
    for (al::LightRecord& record : beam_records(origin, direction, shape, glow_at))
        dynamic.lights.push_back(std::move(record));
    if (logging)
        havenrun::write_event("flashlight_beam", beam_fields(light, reach, shape, served_origin, served_direction));
}

} // namespace

std::int32_t battery_percent(std::int32_t battery)
{
    return battery * 100 / FULL_BATTERY;
}

void step_battery(Flashlight& light, float dt)
{
    light.drain_clock += dt;
    // Works off whole 1.5 second ticks and keeps the remainder: from a clock of 0, a dt of 3.2
    // makes two ticks and leaves 0.2. The clock also runs while the light is off, so the first
    // drain may come sooner than 1.5 seconds after switching on.
    while (light.drain_clock >= 1.5f) {
        light.drain_clock -= 1.5f;
        const std::int32_t before = light.battery;
        if (light.on && light.weapon) {
            if (light.battery > 0)
                light.battery -= 10;
        } else if (light.battery < FULL_BATTERY) {
            // From 480 up the charge goes straight to 500 instead of overshooting, so refilling
            // from 0 takes 25 ticks, or 37.5 seconds.
            light.battery = light.battery >= FULL_BATTERY - 20 ? FULL_BATTERY : light.battery + 20;
        }
        if (light.battery != before)
            havenrun::write_event("flashlight_battery", fmt::format("battery={} percent={} on={}", light.battery,
                                                                    battery_percent(light.battery), light.on));
    }
}

BeamReach beam_reach(std::optional<float> level, std::optional<float> zed)
{
    if (level && *level > BEAM_RANGE)
        level.reset();
    if (zed && *zed > BEAM_RANGE)
        zed.reset();
    // The level wins a tie. Level 10 and zed 12 give "world" at 500 served units; level 40 alone
    // was dropped above and ends as "none" at 1800.
    if (level && (!zed || *level <= *zed))
        return {"world", *level / UNIT};
    if (zed)
        return {"zed", *zed / UNIT};
    return {"none", BEAM_RANGE / UNIT};
}

BeamShape beam_shape(float l)
{
    BeamShape s;
    // The branches do not join smoothly: at 100 the near one gives brightness 100 and radius 3.75,
    // while just above it the far one gives about 94.4 and 4.
    if (l <= 100.0f) {
        s.glow_brightness = 100.0f;
        s.glow_radius = 3.75f * l / 100.0f;
    } else {
        s.glow_brightness = 100.0f * (1.0f - l / 1800.0f);
        s.glow_radius = std::min(9.0f * l / 900.0f + 3.0f, 12.0f);
    }
    // Only the spot's strength uses the clamped length; cone and glow follow the real one. The
    // lower bound keeps the distance given to matched_lumens above zero, and the upper one holds
    // spot_gamma at 0.145 from 1200 on.
    const float lc = std::clamp(l, 20.0f, 1200.0f);
    s.fov_degrees = 30.0f + 20.0f * l / 1800.0f;
    s.spot_gamma = 0.58f * std::max(1.0f - lc / 1600.0f, 0.0f);
    // The light's angles are measured from its axis, hence half the field of view: 900 units give
    // 40 degrees, so 20 outer and 9 inner.
    s.outer_angle = s.fov_degrees / 2.0f * PI / 180.0f;
    s.inner_angle = 0.45f * s.outer_angle;
    s.spot_lumens = matched_lumens(s.spot_gamma, lc * UNIT, BEAM_RANGE);
    s.glow_world_radius = (s.glow_radius + 1.0f) * 25.0f;
    // Half the glow's radius but no longer than the beam, and at least 1 so that the lumens below
    // are not computed for distance zero. At 900 the radius is 325 and the pull 162.5.
    s.glow_pull = std::max(std::min(s.glow_world_radius / 2.0f, l), 1.0f);
    s.glow_range = 1.12f * std::max(s.glow_world_radius, s.glow_pull) * UNIT;
    // Past 1800 the brightness turns negative, and pow of a negative base with exponent 2.2 would
    // be NaN.
    s.glow_lumens =
        matched_lumens(std::max(2.0f * s.glow_brightness / 255.0f, 0.0f), s.glow_pull * UNIT, s.glow_range);
    return s;
}

glm::quat beam_rotation(glm::vec3 direction)
{
    // A direction parallel to up leaves no side axis to build the rotation from, so another up is
    // used within about 8 degrees of vertical.
    const glm::vec3 up = std::abs(direction.y) > 0.99f ? glm::vec3{1, 0, 0} : glm::vec3{0, 1, 0};
    return glm::quatLookAtRH(direction, up);
}

std::vector<al::LightRecord> beam_records(glm::vec3 origin, glm::vec3 direction, const BeamShape& shape,
                                          glm::vec3 glow_position)
{
    al::LightRecord projector;
    projector.name = "flashlight_projector";
    projector.class_name = "Effect_TacLightProjector";
    projector.kind = al::LightKind::Spot;
    projector.direction = direction;
    projector.cone_outer = std::cos(shape.outer_angle);
    projector.cone_inner = std::cos(shape.inner_angle);
    projector.position = origin;
    projector.colour = glm::vec3{0.58f};
    projector.radius = 32.0f;
    projector.brightness = 255.0f;
    projector.incidence = true;
    projector.dynamic = true;
    projector.is_static = false;
    projector.falloff = al::Falloff::Linear;
    std::vector<al::LightRecord> records{projector};
    if (shape.glow_brightness > 0.0f) {
        al::LightRecord glow = projector;
        glow.name = "flashlight_glow";
        glow.class_name = "Effect_TacLightGlow";
        glow.kind = al::LightKind::Point;
        glow.position = glow_position;
        glow.colour = glm::vec3{shape.glow_brightness / 255.0f};
        glow.radius = shape.glow_world_radius * UNIT;
        glow.brightness = shape.glow_brightness;
        glow.falloff = al::Falloff::Smooth;
        records.push_back(std::move(glow));
    }
    return records;
}

render::gpu::SpotLight rig_spot()
{
    render::gpu::SpotLight spot;
    // Must equal the range beam_shape passes to matched_lumens for the spot, because light_beam
    // never updates it. The angles, by contrast, are replaced on every lit frame.
    spot.range = BEAM_RANGE;
    spot.inner_angle = 0.0f;
    spot.outer_angle = PI / 4.0f;
    spot.shadows_enabled = true;
    spot.shadow_depth_bias = 0.02f;
    spot.shadow_normal_bias = 1.8f;
    return spot;
}

render::gpu::PointLight rig_glow()
{
    return render::gpu::PointLight{};
}

void battery_timer(core::Res<core::Time<core::Virtual>> time, core::Query<Flashlight&> lights)
{
    const float dt = time->delta_seconds();
    for (Flashlight& light : lights)
        step_battery(light, dt);
}

void place_lights(core::Commands commands, core::Res<core::Time<core::Virtual>> time, core::Local<float> log_clock,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                  core::ResMut<al::DynamicLights> dynamic,
                  core::Query<core::Entity, const Flashlight&, core::Maybe<const FlashlightRig&>> lights,
                  SpotLights spots, GlowLights glows, core::Query<const zeds::zed::Zed&> zeds)
{
    dynamic->lights.clear();
    *log_clock += time->delta_seconds();
    // The clock runs even with no beam lit, and the loop shares this flag, so all flashlights lit
    // in that frame are logged together.
    const bool logging = *log_clock >= 1.0f;
    if (logging)
        *log_clock = 0.0f;
    const world::physics::PhysicsWorld* world = physics ? &**physics : nullptr;
    for (auto [entity, light, rig] : lights) {
        if (!rig) {
            const core::Entity spot = commands
                                          .spawn(core::Name{"flashlight_spot"}, rig_spot(), core::Transform{},
                                                 render::gpu::Visibility::Hidden)
                                          .id();
            const core::Entity glow = commands
                                          .spawn(core::Name{"flashlight_glow"}, rig_glow(), core::Transform{},
                                                 render::gpu::Visibility::Hidden)
                                          .id();
            // The new pair is first used when a later run finds the rig; this frame the flashlight
            // adds no light.
            commands.entity(entity).insert(FlashlightRig{spot, glow});
            continue;
        }
        const bool lit = light.beam && light.on && light.weapon && usable_direction(light.beam->direction);
        if (!lit) {
            hide(rig->spot, spots, glows);
            hide(rig->glow, spots, glows);
            continue;
        }
        light_beam(light, *rig, world, zeds, spots, glows, *dynamic, logging);
    }
}

void FlashlightPlugin::build(core::App& app) const
{
    app.init_resource<al::DynamicLights>()
        .add_systems(core::Update, core::systems(battery_timer))
        .add_systems(core::Update,
                     core::systems(place_lights).in_set(FlashlightLights{}).after(FlashlightBeamSet{}));
}

} // namespace weapons::flashlight

// The zed gun's beam: every shot is traced the frame it is fired, zaps the
// zed it strikes and, for splashing shots, the zeds around its end.
#include <fmt/format.h>

#include "base/event_log.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"
#include "zeds/zed/think.hpp"

namespace weapons::projectile {
namespace {

// Engine units per served-game unit: multiplying goes to engine units, dividing comes back.
constexpr float UNIT = world::map::unit_scale;

// The nearest zed found so far. While `zed` is null the distance means nothing, so the pointer has
// to be tested first.
struct Struck {
    zeds::zed::Zed* zed = nullptr;
    float distance = 0.0f;
};

// Finds the living zed the ray enters first, all lengths in engine units. The caller has already
// cut `reach` at the wall, so a zed behind it is never chosen. On equal distances the earlier zed
// stays.
Struck struck_zed(ZedBodies& zeds, glm::vec3 origin, glm::vec3 d, float reach)
{
    Struck best;
    for (auto [entity, zed] : zeds) {
        // Negated so that a NaN health is skipped along with the dead.
        if (!(zed.health > 0.0f))
            continue;
        for (const CylinderHit& hit : zed_segment_hits(zed, origin, d, true))
            if (hit.distance <= reach && (!best.zed || hit.distance < best.distance))
                best = {&zed, hit.distance};
    }
    return best;
}

// Zaps the living zeds around the beam's end and returns how many. The struck zed is left out by
// id, since it has already taken the full zap.
std::uint32_t splash_zeds(ZedBodies& zeds, const world::physics::PhysicsWorld* physics, const BeamZap& shot,
                          const zeds::zed::Zed* struck, glm::vec3 end)
{
    std::uint32_t splashed = 0;
    for (auto [entity, zed] : zeds) {
        if (!(zed.health > 0.0f) || (struck && zed.id == struck->id))
            continue;
        const float dist = glm::distance(zed.position, end) / UNIT;
        // Measured to the zed's side rather than its centre: with a splash radius of 100, a zed of
        // radius 20 whose centre is 115 away counts as 95 and is reached.
        if (shot.splash_radius < dist - zed.collision_radius)
            continue;
        if (physics && !line_of_sight(*physics, end, zed.position))
            continue;
        zeds::zed::think::update_zap(zed, shot.splash_zap);
        ++splashed;
    }
    return splashed;
}

} // namespace

void trace_beam(const BeamZap& shot, const world::physics::PhysicsWorld* physics, ZedBodies& zeds, BeamView& view)
{
    const glm::vec3 origin = world::map::engine_point(shot.origin);
    const glm::vec3 d = unit_or_zero(world::map::engine_direction(shot.direction));
    // Without a direction there is nothing to trace, and the view keeps what it held before this
    // shot.
    if (d == glm::vec3(0.0f))
        return;
    std::optional<world::physics::RayHit> wall;
    if (physics)
        wall = physics->cast_ray(origin, d, shot.range * UNIT, world::collision::level_trace_filter(),
                                 world::physics::RayMode::Solid);
    // The wall's distance or the full range, in engine units.
    const float reach = wall ? wall->distance : shot.range * UNIT;
    const Struck struck = struck_zed(zeds, origin, d, reach);
    if (struck.zed)
        zeds::zed::think::update_zap(*struck.zed, shot.zap);
    const float length = struck.zed ? struck.distance : reach;
    const glm::vec3 end = origin + d * length;
    if (shot.splash) {
        std::uint32_t splashed = 0;
        if ((struck.zed || wall) && shot.splash_radius > 0.0f)
            splashed = splash_zeds(zeds, physics, shot, struck.zed, end);
        const std::string hit = struck.zed ? fmt::format("zed={}", struck.zed->id) : wall ? "level" : "nothing";
        havenrun::write_event("beam_zap", fmt::format("hit={} distance_gu={:.0f} splash_radius={:.0f} splashed={}", hit,
                                                      length / UNIT, shot.splash_radius, splashed));
    }
    // Later shots in the same frame overwrite this, so the last one traced is drawn.
    view = {shot.origin, world::map::served_point(end), true};
}

void beam_zap(core::MessageReader<BeamZap> shots, core::ResMut<BeamView> view,
              std::optional<core::Res<world::physics::PhysicsWorld>> physics, ZedBodies zeds)
{
    // Cleared on every run, so a beam shows only in a frame that traced one.
    view->shown = false;
    for (const BeamZap& shot : shots.read())
        trace_beam(shot, physics ? &**physics : nullptr, zeds, *view);
}

} // namespace weapons::projectile

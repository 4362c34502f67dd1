/*
 * Holds hit geometry for shots and beams: a ray against an upright cylinder, the same test over a
 * zed's one or two cylinders, and a line-of-sight check against the level. It also registers the
 * projectile messages, resources and systems. The flashlight measures its beam with the same
 * cylinder test.
 */
#include "weapons/projectile.hpp"

#include <algorithm>
#include <cmath>

#include "core/schedule.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"

namespace weapons::projectile {

std::string_view fire_name(std::uint8_t burn)
{
    // Checked before the cast, so a number above FlameNade never reaches the name lookup.
    if (burn > static_cast<std::uint8_t>(BurnSource::FlameNade))
        return "None";
    return weapon::burn_source_name(static_cast<BurnSource>(burn));
}

// The cylinder stands along y. The result is the smallest t not behind the origin, in multiples of
// direction and without an upper limit, so callers compare it with their own reach. From inside
// the cylinder it is the way out.
std::optional<float> segment_hits_cylinder(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius,
                                           float half_height)
{
    const glm::vec3 o = origin - centre;
    std::optional<float> best;
    auto keep = [&](float t) {
        if (t >= 0.0f && (!best || t < *best))
            best = t;
    };
    const float a = direction.x * direction.x + direction.z * direction.z;
    if (a > 1e-9f) {
        const float b = 2.0f * (o.x * direction.x + o.z * direction.z);
        // From (-5, 0, 0) along +x at a cylinder of radius 1 around the origin, a is 1, b is -10
        // and disc is 4, so t is 4 or 6 and 4 is kept. Both roots are tried, as the nearer may lie
        // behind the origin or outside the height.
        const float disc = b * b - 4.0f * a * (o.x * o.x + o.z * o.z - radius * radius);
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            for (const float t : {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)})
                if (t >= 0.0f && std::abs(direction.y * t + o.y) <= half_height)
                    keep(t);
        }
    }
    if (std::abs(direction.y) > 1e-9f)
        for (const float cap : {half_height, -half_height}) {
            const float t = (cap - o.y) / direction.y;
            const float x = o.x + t * direction.x, z = o.z + t * direction.z;
            if (t >= 0.0f && std::sqrt(x * x + z * z) <= radius)
                keep(t);
        }
    return best;
}

std::vector<CylinderHit> zed_segment_hits(const zeds::zed::Zed& zed, glm::vec3 origin, glm::vec3 direction,
                                          bool first_only)
{
    constexpr float UNIT = world::map::unit_scale;
    const auto body = segment_hits_cylinder(origin, direction, zed.position, zed.collision_radius * UNIT,
                                            zed.collision_height * UNIT);
    std::optional<float> extended;
    if (zed.extended)
        extended = segment_hits_cylinder(origin, direction, zed.extended->centre, zed.extended->radius * UNIT,
                                         zed.extended->half_height * UNIT);
    std::vector<CylinderHit> out;
    // The second value tells the source: 0 is the body, 1 the extended cylinder, and 2 a merged
    // result holding the nearer hit, even if just one was struck.
    if (first_only) {
        if (body && extended)
            out.push_back({std::isnan(*extended) ? *body : std::min(*body, *extended), 2});
        else if (body || extended)
            out.push_back({body ? *body : *extended, 2});
        return out;
    }
    if (body)
        out.push_back({*body, 0});
    if (extended)
        out.push_back({*extended, 1});
    return out;
}

bool line_of_sight(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to)
{
    const glm::vec3 span = to - from;
    const float length = glm::length(span);
    // Negated so that a NaN length also returns here, before the division; coinciding points count
    // as visible.
    if (!(length > 0.0f))
        return true;
    return !physics.cast_ray(from, span / length, length, world::collision::level_trace_filter(),
                             world::physics::RayMode::Solid);
}

void ProjectilePlugin::build(core::App& app) const
{
    app.add_message<SpawnPlayerProjectile>().add_message<BeamZap>();
    app.init_resource<BeamView>();
    app.init_resource<ProjectileModels>().add_systems(core::PostStartup, load_models);
    app.add_message<BoltPickedUp>().init_resource<BoltRoom>();
    app.add_message<bullet_fx::BulletFx>()
        .add_message<world::glass::GlassDamage>()
        .add_message<world::shootable::MapShot>()
        .add_message<world::events::ProjectileSweep>()
        .add_message<audio::PlaySound>();
    app.add_message<render::decals::SpawnDecal>()
        .add_message<game::combat::PlayerDamaged>()
        .add_message<game::combat::HealTeammate>()
        .add_message<game::combat::GiveHealth>();
    app.add_message<world::door::DoorBlast>()
        .add_message<game::zed_time::DramaticEvent>()
        .add_message<world::events::MapToucher>();
    // The chain fixes the order, with sync_bodies after the move systems; beam_zap and
    // pick_up_bolts are registered outside it.
    app.add_systems(core::Update,
                    core::chain(spawn_projectiles, scream_explosives, move_projectiles, move_explosives, move_thrown,
                                move_flames, move_darts, kill_effects_after, sync_bodies));
    app.add_systems(core::Update, beam_zap).add_systems(core::Update, pick_up_bolts);
}

} // namespace weapons::projectile

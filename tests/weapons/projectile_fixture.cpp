/*
 * Runs the projectile plugin in a small app that a test drives one step at a time. A test places
 * walls and zeds in the world and sends shots built by pellet(). Each frame() then moves a manual
 * clock, updates the app and gathers what that update produced. zeds() and flying() read back the
 * state afterwards. Positions are given in served units and converted to engine space where they
 * enter the world.
 */
#include "projectile_fixture.hpp"

#include <chrono>

namespace projectile_tests {

using weapons::projectile::PlayerProjectile;

zeds::zed::Zed zed_at(std::uint64_t id, glm::vec3 served_centre, float health)
{
    zeds::zed::Zed zed;
    zed.id = id;
    // Only the position is converted. The collision sizes and the head radius stay in served
    // units.
    zed.position = world::map::engine_point(served_centre);
    zed.collision_radius = 20.0f;
    zed.collision_height = 40.0f;
    zed.health = health;
    zed.health_max = health;
    zed.base_health = health;
    zed.head_health = 25.0f;
    zed.head_health_max = 25.0f;
    zed.head_radius = 7.0f;
    return zed;
}

ProjectileWorld::ProjectileWorld()
{
    app.insert_resource(core::ManualClock{});
    app.add_schedule(world::map_change::MapUnload);
    app.insert_resource(world::map::MapRequest{});
    app.insert_resource(world::physics::PhysicsWorld{});
    app.insert_resource(game::combat::KillCount{});
    app.add_plugins(weapons::projectile::ProjectilePlugin{});
    // One update runs before the test adds anything, so first-run work is already done when its
    // first frame() comes.
    app.update();
}

core::Entity ProjectileWorld::wall_at(float x)
{
    // Served x runs along negative engine z, so a wall at x = 100 stands at z = -100 x unit_scale,
    // across the path of a pellet. It reaches 200 served units to each side of the axis.
    const float z = -x * world::map::unit_scale;
    const float h = 200.0f * world::map::unit_scale;
    test_worlds::SoupBuilder soup;
    soup.quad({-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z});
    const world::physics::ColliderId id = soup.add_to(physics(), world::collision::LEVEL_LAYER);
    const core::Entity wall = world().spawn(world::physics::Collider{id});
    // The entity holds the collider's id and the collider is told its entity. The link back can
    // only be made once the entity exists.
    physics().set_entity(id, wall);
    return wall;
}

void ProjectileWorld::frame(float seconds)
{
    // The clock must move before the update, or the systems would see no time pass.
    world().resource_mut<core::ManualClock>().advance(
        std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
    app.update();
    std::apply([&](auto&... seen) { (seen.take(world()), ...); }, seen_);
}

std::vector<const zeds::zed::Zed*> ProjectileWorld::zeds()
{
    std::vector<const zeds::zed::Zed*> out;
    for (const zeds::zed::Zed& zed : core::Query<const zeds::zed::Zed&>(world()))
        out.push_back(&zed);
    return out;
}

std::vector<PlayerProjectile> ProjectileWorld::flying()
{
    std::vector<PlayerProjectile> out;
    for (const PlayerProjectile& p : core::Query<const PlayerProjectile&>(world()))
        out.push_back(p);
    return out;
}

weapons::projectile::SpawnPlayerProjectile pellet(float damage)
{
    weapons::projectile::SpawnPlayerProjectile request;
    request.weapon = "BHMod.Shotgun";
    request.projectile.class_path = "BHMod.ShotgunBullet";
    request.projectile.speed = 3500.0f;
    request.projectile.damage = damage;
    request.projectile.max_penetrations = 4.0f;
    request.projectile.pen_damage_reduction = 0.5f;
    request.projectile.headshot_mult = 1.5f;
    request.projectile.type_headshot_mult = 1.1f;
    request.projectile.life_span = 3.0f;
    // A unit vector along served x, the axis on which wall_at() places its walls.
    request.direction = {1.0f, 0.0f, 0.0f};
    return request;
}

} // namespace projectile_tests

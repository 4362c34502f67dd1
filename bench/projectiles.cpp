// One frame of bullet-like flight: 500 pellets and bullets among 40 zeds over
// a rolling level of 20,000 triangles, each frame's segments tested against
// every zed's cylinders and ray cast against the level. The goal: one
// move_projectiles frame under 1 ms on one core. Flames follow below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/combat.hpp"
#include "grid_ground.hpp"
#include "weapons/projectile.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace {

using weapons::projectile::PlayerProjectile;

constexpr int GRID = 100; // 100 × 100 cells of two triangles
constexpr float CELL = 0.5f;
constexpr std::size_t ZEDS = 40;
constexpr std::size_t SHOTS = 500;

// The height stays within 0.4 of zero, so middle(), at 1.2, is at least 0.8 clear of the surface
// wherever the waves peak.
float ground(float x, float z)
{
    return 0.4f * std::sin(x * 0.3f) * std::cos(z * 0.25f);
}

// The middle of the field in served units, a little above the ground.
glm::vec3 middle()
{
    // Half the side of the field: 100 cells of 0.5 give 50, so m is 25.
    const float m = GRID * CELL * 0.5f;
    return world::map::served_point({m, 1.2f, m});
}

zeds::zed::Zed ring_zed(std::size_t i)
{
    // The 40 zeds stand 9 degrees apart, a full turn shared out evenly.
    const float turn = static_cast<float>(i) * 6.2831853f / static_cast<float>(ZEDS);
    // The distance cycles through 300, 340, 380, 420 and 460, so neighbours stand at different
    // depths and a shot meets them at different points of its path.
    const float reach = 300.0f + 40.0f * static_cast<float>(i % 5);
    zeds::zed::Zed zed;
    zed.id = i + 1;
    // The offset is in served units, so it is added before engine_point converts the sum. Adding
    // it afterwards would mix the two scales.
    zed.position = world::map::engine_point(middle() + glm::vec3(std::cos(turn), std::sin(turn), 0.0f) * reach);
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    // The zeds are spawned once and serve every iteration. Health this far above the 30 damage of
    // a shot keeps them standing, so later frames face the same crowd as the first.
    zed.health = 1.0e9f;
    zed.health_max = zed.health;
    zed.base_health = zed.health;
    zed.head_health = 1.0e9f;
    zed.head_health_max = zed.head_health;
    return zed;
}

PlayerProjectile shot(std::size_t i)
{
    const float turn = static_cast<float>(i) * 2.3999632f; // the golden angle spreads them
    // Seven slopes from level to -0.3, the steepest about 17 degrees down, so some shots head for
    // the ground and others stay among the zeds.
    const float dip = -0.05f * static_cast<float>(i % 7);
    PlayerProjectile p;
    p.spec.class_path = i % 2 ? "BHMod.ShotgunBullet" : "BHMod.NailGunProjectile";
    p.spec.speed = 3500.0f;
    p.spec.damage = 30.0f;
    p.spec.max_penetrations = 4.0f;
    p.spec.pen_damage_reduction = 0.5f;
    p.spec.life_span = 3.0f;
    // Every third shot gets one bounce: 0, 3, 6 and so on.
    p.spec.bounces = i % 3 == 0 ? 1 : 0;
    p.weapon = "BHMod.Shotgun";
    p.position = middle();
    // The dip makes the direction longer than one, so it is normalized first to keep each shot at
    // exactly 3500 units a second.
    p.velocity = glm::normalize(glm::vec3(std::cos(turn), std::sin(turn), dip)) * p.spec.speed;
    p.damage = p.spec.damage;
    p.bounces_left = p.spec.bounces;
    p.id = static_cast<std::uint32_t>(i + 1);
    return p;
}

void BM_MoveProjectilesFrame(benchmark::State& state)
{
    core::App app;
    // Time moves only when the loop advances this clock, so the length of a simulated frame does
    // not depend on how fast the machine is.
    app.insert_resource(core::ManualClock{});
    app.insert_resource(game::combat::KillCount{});
    app.add_message<weapons::bullet_fx::BulletFx>()
        .add_message<world::glass::GlassDamage>()
        .add_message<world::shootable::MapShot>()
        .add_message<world::events::ProjectileSweep>()
        .add_message<audio::PlaySound>();
    world::physics::PhysicsWorld physics;
    world::physics::MeshCollider level = grid_ground(GRID, CELL, ground);
    level.layers = {world::collision::LEVEL_LAYER, world::physics::ALL_LAYERS};
    physics.add_triangle_mesh(std::move(level));
    // The level has to be in the physics world before this move, since the local object is given
    // up here.
    app.insert_resource(std::move(physics));
    app.add_systems(core::Update, weapons::projectile::move_projectiles);
    for (std::size_t i = 0; i < ZEDS; ++i)
        app.world().spawn(ring_zed(i));
    // One untimed update with zeds but no shots, so first-run work stays out of the measured
    // frames.
    app.update();
    std::vector<core::Entity> flying;
    std::size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const core::Entity e : flying)
            app.world().despawn(e);
        flying.clear();
        for (std::size_t i = 0; i < SHOTS; ++i)
            flying.push_back(app.world().spawn(shot(i)));
        // At 3500 units a second, 100 ms makes a path of 350 units. That crosses the zeds at 300
        // and 340 but stops short of those at 380, whose near side is at 354.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(100));
        state.ResumeTiming();
        app.update();
        state.PauseTiming();
        // Counted with the timer stopped, from the projectiles that still exist after the update.
        for (const PlayerProjectile& p : core::Query<const PlayerProjectile&>(app.world()))
            hits += p.hits.size();
        state.ResumeTiming();
    }
    state.counters["zed_hits_per_frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MoveProjectilesFrame)->Unit(benchmark::kMicrosecond);


// One frame of flames: 300 gobs of fuel among the same 40 zeds, 30 of them
// bursting on their timer and burning the zeds around them. The goal: one
// move_flames frame under 2 ms on one core.
weapons::projectile::PlayerFlame flame(std::size_t i)
{
    const float turn = static_cast<float>(i) * 2.3999632f;
    weapons::projectile::PlayerFlame f;
    f.weapon = "BHMod.FlameThrower";
    // Flames start 100 to 299 units out, all inside the nearest zeds at 300, and fly outward. From
    // index 200 the distances repeat, but at other angles.
    f.position = middle() + glm::vec3(std::cos(turn), std::sin(turn), 0.0f) * (100.0f + static_cast<float>(i % 200));
    f.velocity = glm::vec3(std::cos(turn), std::sin(turn), 0.1f) * 2300.0f;
    f.speed = 2300.0f;
    f.damage = 12.0f;
    f.damage_radius = 150.0f;
    f.life_span = 5.0f;
    f.id = static_cast<std::uint32_t>(i + 1);
    if (i % 10 == 0) { // ripe: bursts this frame
        // Shorter than the 16 ms the clock advances, so the timer runs out within the one measured
        // update.
        f.timer = 0.01f;
        f.timer_runs = 1;
    }
    return f;
}

void BM_MoveFlamesFrame(benchmark::State& state)
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(game::combat::KillCount{});
    app.add_message<render::decals::SpawnDecal>().add_message<game::combat::PlayerDamaged>();
    world::physics::PhysicsWorld physics;
    world::physics::MeshCollider level = grid_ground(GRID, CELL, ground);
    level.layers = {world::collision::LEVEL_LAYER, world::physics::ALL_LAYERS};
    physics.add_triangle_mesh(std::move(level));
    app.insert_resource(std::move(physics));
    app.add_systems(core::Update, weapons::projectile::move_flames);
    for (std::size_t i = 0; i < ZEDS; ++i)
        app.world().spawn(ring_zed(i));
    app.update();
    std::vector<core::Entity> flames;
    for (auto _ : state) {
        state.PauseTiming();
        // A flame may already have been removed during the update, so each entity is checked
        // before it is despawned.
        for (const core::Entity e : flames)
            if (app.world().is_alive(e))
                app.world().despawn(e);
        flames.clear();
        for (std::size_t i = 0; i < 300; ++i)
            flames.push_back(app.world().spawn(flame(i)));
        // At 2300 units a second, 16 ms carries a flame about 37 units.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(16));
        state.ResumeTiming();
        app.update();
    }
}
BENCHMARK(BM_MoveFlamesFrame)->Unit(benchmark::kMicrosecond);

} // namespace

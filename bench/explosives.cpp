// One busy frame of explosions: 20 explosives bursting among 40 zeds (four
// exposure rays per zed in reach), with 50 thrown grenades and 20 husk
// fireballs in flight over a rolling level of 20,000 triangles. The goal: the
// frame's explosive, grenade and fireball movers under 5 ms on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/app.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "game/combat.hpp"
#include "grid_ground.hpp"
#include "weapons/projectile.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "zeds/fireball.hpp"
#include "zeds/zed.hpp"

namespace {

// Builds one world of zeds over a triangle level, then times single updates of it. The small
// helpers turn an index into one zed, explosive, grenade or fireball placed around a common middle
// point. The zeds are spawned once and stay for the whole run, while the projectiles are cleared
// and spawned afresh with the timer paused. The clock is then moved 16 ms by hand, so the timed
// part is one `app.update()` over the same starting layout of projectiles.
constexpr int GRID = 100; // 100 × 100 cells of two triangles
constexpr float CELL = 0.5f;
constexpr std::size_t ZEDS = 40;
constexpr std::size_t BLASTS = 20;
constexpr std::size_t GRENADES = 50;
constexpr std::size_t FIREBALLS = 20;

float ground(float x, float z)
{
    return 0.4f * std::sin(x * 0.3f) * std::cos(z * 0.25f);
}

// The grid is 100 * 0.5 = 50 units a side, so this is {25, 1.2, 25}, above the ground's highest
// possible 0.4. The result is in served coordinates, where z points up; the offsets of the other
// helpers are added in that space.
glm::vec3 middle()
{
    const float m = GRID * CELL * 0.5f;
    return world::map::served_point({m, 1.2f, m});
}

// Turns about 137.5 degrees per index, so neighbouring indices land far apart on the circle and
// small counts still spread around it. Index 0 gives {reach, 0, 0}, and z stays 0.
glm::vec3 around(std::size_t i, float reach)
{
    const float turn = static_cast<float>(i) * 2.3999632f;
    return glm::vec3(std::cos(turn), std::sin(turn), 0.0f) * reach;
}

zeds::zed::Zed ring_zed(std::size_t i)
{
    zeds::zed::Zed zed;
    zed.id = i + 1;
    // The offset is added in served coordinates before converting back. Distances run from 150 to
    // 220, and the bursts start 40 from the middle, so a zed is at most 260 away horizontally,
    // well inside the 600 damage radius.
    zed.position = world::map::engine_point(middle() + around(i, 150.0f + 10.0f * static_cast<float>(i % 8)));
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    // The zeds are not renewed between iterations, so they must outlast the run. Twenty blasts of
    // 50 damage nominally take 1,000 a frame, a millionth of this.
    zed.health = 1.0e9f;
    zed.health_max = zed.health;
    zed.base_health = zed.health;
    zed.head_health = 1.0e9f;
    zed.head_health_max = zed.head_health;
    return zed;
}

// Falls onto the ground this frame and bursts with every zed in reach.
weapons::projectile::PlayerExplosive bursting(std::size_t i)
{
    weapons::projectile::PlayerExplosive e;
    e.weapon = "BHMod.M79";
    e.spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>();
    e.spec.damage = 50.0f;
    e.spec.damage_radius = 600.0f;
    e.spec.life_span = 10.0f;
    e.position = middle() + around(i, 40.0f);
    // Over the 16 ms step this is a fall of 96 units. Speed and step belong together: lowering
    // either may leave the explosive in the air and the burst unmeasured.
    e.velocity = {0.0f, 0.0f, -6000.0f};
    e.id = static_cast<std::uint32_t>(i + 1);
    return e;
}

weapons::projectile::PlayerThrown flying(std::size_t i)
{
    weapons::projectile::PlayerThrown g;
    g.weapon = "BHMod.Frag";
    g.spec.class_path = "BHMod.Nade";
    g.spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>();
    g.spec.damage = 50.0f;
    g.spec.damage_radius = 150.0f;
    g.position = middle() + around(i, 80.0f) + glm::vec3(0.0f, 0.0f, 60.0f);
    g.velocity = around(i, 600.0f) + glm::vec3(0.0f, 0.0f, 200.0f);
    // Far longer than the one 16 ms step a grenade lives through, so the timer does not run out in
    // the measured frame.
    g.timer = 100.0f;
    g.id = static_cast<std::uint32_t>(100 + i);
    return g;
}

zeds::fireball::Fireball fireball(std::size_t i)
{
    zeds::fireball::Fireball f;
    // Matches none of the ring zeds, whose ids run from 1 to 40.
    f.zed = 1000;
    f.id = static_cast<std::uint32_t>(i + 1);
    f.pos = middle() + glm::vec3(0.0f, 0.0f, 30.0f);
    // Moves 28.8 units in the frame, short of the nearest zeds at 150.
    f.vel = around(i, 1800.0f);
    return f;
}

void BM_ExplosionsFrame(benchmark::State& state)
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(game::combat::KillCount{});
    app.insert_resource(world::map::MapRequest{});
    world::physics::PhysicsWorld physics;
    world::physics::MeshCollider level = grid_ground(GRID, CELL, ground);
    level.layers = {world::collision::LEVEL_LAYER, world::physics::ALL_LAYERS};
    physics.add_triangle_mesh(std::move(level));
    app.insert_resource(std::move(physics));
    app.add_message<render::decals::SpawnDecal>()
        .add_message<game::combat::PlayerDamaged>()
        .add_message<game::combat::HealTeammate>()
        .add_message<game::combat::GiveHealth>()
        .add_message<world::door::DoorBlast>()
        .add_message<game::zed_time::DramaticEvent>()
        .add_message<audio::PlaySound>()
        .add_message<world::events::MapToucher>();
    app.add_plugins(zeds::fireball::FireballPlugin{});
    app.add_systems(core::Update, core::chain(weapons::projectile::move_explosives, weapons::projectile::move_thrown));
    for (std::size_t i = 0; i < ZEDS; ++i)
        app.world().spawn(ring_zed(i));
    // An untimed update with no projectiles yet, which keeps first-run work out of the
    // measurement.
    app.update();
    std::vector<core::Entity> spawned;
    for (auto _ : state) {
        state.PauseTiming();
        // Explosives that burst may already be gone, while those in flight remain, hence the check
        // before despawning.
        for (const core::Entity e : spawned)
            if (app.world().is_alive(e))
                app.world().despawn(e);
        spawned.clear();
        for (std::size_t i = 0; i < BLASTS; ++i)
            spawned.push_back(app.world().spawn(bursting(i)));
        for (std::size_t i = 0; i < GRENADES; ++i)
            spawned.push_back(app.world().spawn(flying(i)));
        for (std::size_t i = 0; i < FIREBALLS; ++i)
            spawned.push_back(app.world().spawn(core::Transform{}, fireball(i)));
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(16));
        state.ResumeTiming();
        app.update();
    }
    // Every blast sees every zed: four exposure rays each, plus one flight ray per projectile.
    const double rays = static_cast<double>(BLASTS * ZEDS * 4 + BLASTS + GRENADES + FIREBALLS);
    // Computed from the constants, not counted: 20 * 40 * 4 + 20 + 50 + 20 = 3,290.
    state.counters["rays_per_frame"] = rays;
    state.counters["rays_per_second"] =
        benchmark::Counter(rays * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExplosionsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

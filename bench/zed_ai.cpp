// The zed AI's frame: 40 zeds chasing the player over the collision
// benchmark's rolling ground of 100,352 triangles (walk sweeps, floor snaps,
// jumps and falls against a real triangle soup).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "grid_ground.hpp"
#include "world/physics_plugin.hpp"
#include "zeds/zed/think_system.hpp"

namespace {

using namespace zeds::zed;

// 224 cells of 0.5 units make a square 112 units on a side with its middle at 56. Two triangles a
// cell give 2 * 224 * 224 = 100,352.
constexpr int GRID = 224;
constexpr float CELL = 0.5f;
constexpr int ZEDS = 40;

// Heights stay within 0.75 of zero (0.6 + 0.15). The same function shapes the mesh and places the
// camera and zeds, so changing it moves them together.
float ground(float x, float z)
{
    return 0.6f * std::sin(x * 0.35f) * std::cos(z * 0.27f) + 0.15f * std::sin(x * 1.7f + z * 1.3f);
}

ZedClass clot()
{
    ZedClass zed_class;
    zed_class.ground_speed = 105.0f;
    zed_class.collision_radius = 26.0f;
    zed_class.collision_height = 44.0f;
    return zed_class;
}

core::App chase_world()
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.add_plugins(world::physics::PhysicsPlugin{});
    ZedClasses classes;
    classes.list.push_back(clot());
    app.insert_resource(std::move(classes))
        .insert_resource(ZedsActive{true})
        .add_systems(core::Update, think::think_and_move);
    add_zed_messages(app);
    world::physics::MeshCollider mesh = grid_ground(GRID, CELL, ground);
    mesh.layers = {1u, 0xFFFFFFFFu};
    // Comes after add_plugins, because resource_mut needs the PhysicsWorld to exist already.
    app.world().resource_mut<world::physics::PhysicsWorld>().add_triangle_mesh(std::move(mesh));
    const float middle = GRID * CELL / 2.0f;
    core::Transform camera;
    camera.translation = {middle, ground(middle, middle) + 1.76f, middle};
    app.world().spawn(camera, engine::camera::FlyCamera{});
    for (int i = 0; i < ZEDS; ++i) {
        // The zeds stand 9 degrees apart, on rings of 20, 24, 28, 32 and 36 units: zed 7 gets 63
        // degrees and radius 28. The widest ring stays inside the 56 units from middle to edge.
        const float angle = 6.2831853f * static_cast<float>(i) / ZEDS;
        const float radius = 20.0f + static_cast<float>(i % 5) * 4.0f;
        const float x = middle + radius * std::cos(angle);
        const float z = middle + radius * std::sin(angle);
        Zed zed;
        zed.id = static_cast<std::uint64_t>(i);
        seed_zed(zed);
        zed.position = {x, ground(x, z) + 0.9f, z};
        zed.collision_radius = 26.0f;
        zed.collision_height = 44.0f;
        // Starts 0.9 above the ground and falling, so the first frames are landings, which the
        // warm-up steps absorb.
        zed.state = ZedState::Falling;
        app.world().spawn(core::Transform{zed.position}, std::move(zed));
    }
    return app;
}

void step(core::App& app)
{
    // Simulated time moves by a fixed 1/60 s however long the frame really took, so machine speed
    // doesn't change the step. The clock moves before the update that uses it.
    app.world().resource_mut<core::ManualClock>().advance(std::chrono::microseconds(16667));
    app.update();
}

void BM_ZedAiFrame(benchmark::State& state)
{
    core::App app = chase_world();
    // 30 steps are about half a simulated second, run outside the timed loop.
    for (int i = 0; i < 30; ++i) // landed and walking
        step(app);
    for (auto _ : state)
        step(app);
    // Counted once after timing, as a check that the frames measured were chases: a low number
    // means the zeds ended in other states.
    int chasing = 0;
    for (const Zed& zed : core::Query<const Zed&>(app.world()))
        chasing += zed.state == ZedState::Chase;
    state.counters["chasing"] = chasing;
    state.SetLabel("40 zeds chasing, one frame");
}
BENCHMARK(BM_ZedAiFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// Cylinder casts against a level-sized triangle soup, as the once-per-map
// link check makes them: 200,000 casts (short steps and floor probes) of a
// probe cylinder against 100,352 triangles of rolling ground; and frames of
// the walking player over the same ground.
#include <benchmark/benchmark.h>

#include <SDL2/SDL_scancode.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "grid_ground.hpp"
#include "world/physics.hpp"
#include "world/physics_plugin.hpp"

namespace {

using world::physics::PhysicsWorld;

constexpr int GRID = 224;     // cells a side: 2 · 224² triangles
constexpr float CELL = 0.5f;  // metres

float ground(float x, float z)
{
    return 0.6f * std::sin(x * 0.35f) * std::cos(z * 0.27f) + 0.15f * std::sin(x * 1.7f + z * 1.3f);
}

PhysicsWorld rolling_ground()
{
    PhysicsWorld physics;
    physics.add_triangle_mesh(grid_ground(GRID, CELL, ground));
    return physics;
}

void BM_CylinderCasts(benchmark::State& state)
{
    const PhysicsWorld physics = rolling_ground();
    const world::physics::Cylinder probe{0.5f, 0.88f};
    const world::physics::QueryFilter filter{0x115, {}};
    constexpr int CASTS = 200000;
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(seed % 100000) / 100000.0f;
    };
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (int cast = 0; cast < CASTS; cast += 2) {
            const float x = 2.0f + next() * (GRID * CELL - 4.0f);
            const float z = 2.0f + next() * (GRID * CELL - 4.0f);
            const glm::vec3 standing(x, ground(x, z) + 1.2f, z);
            const float turn = next() * 6.2831853f;
            const glm::vec3 along(std::cos(turn), 0.0f, std::sin(turn));
            hits += physics.cast_cylinder(probe, standing, along, 0.32f, filter).has_value();
            hits += physics.cast_cylinder(probe, standing + along * 0.32f, {0, -1, 0}, 0.72f, filter).has_value();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["casts_per_second"] =
        benchmark::Counter(static_cast<double>(CASTS) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit_share"] =
        static_cast<double>(hits) / (static_cast<double>(CASTS) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CylinderCasts)->Unit(benchmark::kMillisecond)->Iterations(1);

// One frame of 0.1 s (12 substeps) of the player walking forward over the
// ground, turning a little each frame so it walks in a circle.
void BM_WalkFrame(benchmark::State& state)
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(render::gpu::Keyboard{});
    app.add_plugins(world::physics::PhysicsPlugin{}, player::walk::WalkPlugin{});
    app.insert_resource(rolling_ground());
    const float middle = GRID * CELL * 0.5f;
    const glm::vec3 eye(middle, ground(middle, middle) + 2.5f, middle);
    const core::Entity camera =
        app.world().spawn(core::Transform{eye, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(1.0f)},
                          engine::camera::FlyCamera{});
    app.world().resource_mut<render::gpu::Keyboard>().held.insert(SDL_SCANCODE_W);
    const auto frame = [&] {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(100));
        app.world().get_mut<engine::camera::FlyCamera>(camera)->yaw += 0.05f;
        app.update();
    };
    for (int i = 0; i < 10; ++i) // start-up, the frames the walk waits out, the floor
        frame();
    for (auto _ : state)
        frame();
    const player::walk::Walker* walker = app.world().get<player::walk::Walker>(camera);
    state.counters["on_ground"] = walker && walker->on_ground ? 1.0 : 0.0;
    state.counters["walker_time_s"] = walker ? walker->time : 0.0;
}
BENCHMARK(BM_WalkFrame)->Unit(benchmark::kMicrosecond);

} // namespace

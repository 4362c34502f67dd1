// One frame's work of the cull distances and the physics-volume lookups.
//
// ApplyCull: the cull-distance pass over 20,000 drawn parts spread over a
// 20,000-unit square, the camera drifting a little each frame (so a few parts
// cross their distance), without the summary frames.
// VolumeLookups: 1,000 lookups of the physics volume at a point among 40 box
// volumes of mixed priorities (what projectiles, gore and zeds ask per frame).
// Aim: both together under 0.5 ms of one core a frame.
//
// Recorded on the shared 16-core machine (load about 20): ApplyCull about
// 0.17 ms, VolumeLookups about 0.05 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/app.hpp"
#include "core/time.hpp"
#include "world/cull_distance.hpp"
#include "world/map.hpp"
#include "world/physvol.hpp"

namespace {

inline constexpr core::ScheduleLabel CullFrame{"CullFrame"};

// A small deterministic generator: every run measures the same layout.
struct Lcg {
    std::uint32_t state = 12345;
    float next() // 0..1
    {
        state = state * 1103515245u + 12345u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

world::zvolume::VolumeBrush box(glm::vec3 lo, glm::vec3 hi)
{
    return {
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
    };
}

void ApplyCull(benchmark::State& state)
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(engine::camera::ViewFov{90.0f});
    app.add_schedule(CullFrame);
    app.add_systems(CullFrame, world::cull_distance::apply_cull);
    Lcg random;
    for (int i = 0; i < 20000; ++i) {
        world::cull_distance::CullDistance part;
        part.actor = static_cast<std::uint64_t>(i / 4);
        part.distance = 1000.0f + 4000.0f * random.next();
        const glm::vec3 at = world::map::engine_point({20000.0f * random.next() - 10000.0f,
                                                       20000.0f * random.next() - 10000.0f, 500.0f * random.next()});
        part.world_min = at - glm::vec3(1.0f);
        part.world_max = at + glm::vec3(1.0f);
        app.world().spawn(part, render::gpu::Visibility::Inherited);
    }
    const core::Entity camera = app.world().spawn(engine::camera::FlyCamera{}, core::GlobalTransform{});
    app.update();
    app.world().run_schedule(CullFrame); // the first summary
    float angle = 0.0f;
    for (auto _ : state) {
        angle += 0.01f;
        app.world().get_mut<core::GlobalTransform>(camera)->matrix[3] =
            glm::vec4(20.0f * std::cos(angle), 2.0f, 20.0f * std::sin(angle), 1.0f);
        app.world().run_schedule(CullFrame);
    }
}
BENCHMARK(ApplyCull)->Unit(benchmark::kMillisecond);

void VolumeLookups(benchmark::State& state)
{
    Lcg random;
    world::physvol::PhysicsVolumes volumes;
    for (int i = 0; i < 40; ++i) {
        world::physvol::PhysicsVolume volume;
        volume.name = "Volume" + std::to_string(i);
        volume.priority = i % 7;
        volume.gravity = {0.0f, 0.0f, -500.0f};
        const glm::vec3 lo(20000.0f * random.next() - 10000.0f, 20000.0f * random.next() - 10000.0f, 0.0f);
        volume.brush = box(lo, lo + glm::vec3(2000.0f, 2000.0f, 600.0f));
        volume.box = world::zvolume::brush_box(volume.brush); // as the level loader keeps it
        volumes.volumes.push_back(std::move(volume));
    }
    std::vector<glm::vec3> points;
    for (int i = 0; i < 1000; ++i)
        points.emplace_back(20000.0f * random.next() - 10000.0f, 20000.0f * random.next() - 10000.0f,
                            600.0f * random.next());
    for (auto _ : state) {
        float total = 0.0f;
        for (const glm::vec3& point : points)
            total += world::physvol::volume_at(volumes, point).gravity.z;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(VolumeLookups)->Unit(benchmark::kMillisecond);

} // namespace

// Spawn spots for a map's zombie volumes at match start: free_spots_around
// for 30 volumes over a 100,000-triangle rolling ground, the work of one
// frame (goal: under 100 ms of one core).
#include <benchmark/benchmark.h>

#include <cmath>

#include "game/waves.hpp"
#include "grid_ground.hpp"
#include "world/map.hpp"

namespace {

// A served-unit box of half size `h` around `at`.
world::zvolume::VolumeBrush box_brush(const glm::vec3& at, float h, float half_height)
{
    // Six faces of four corners each: bottom, top, then the two x sides and the two y sides. The
    // corners are ordered so that, by the right-hand rule, every face's normal points into the
    // box; a reordered face would turn its normal round.
    const float x0 = at.x - h, x1 = at.x + h, y0 = at.y - h, y1 = at.y + h;
    const float z0 = at.z - half_height, z1 = at.z + half_height;
    return {{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
            {{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}},
            {{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}},
            {{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}},
            {{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}},
            {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}};
}

// Stays within 1 of zero. The mesh and the volumes' heights both come from it, so the volumes
// follow the ground.
float ground_height(float x, float z)
{
    return 0.6f * std::sin(x * 0.21f) + 0.4f * std::cos(z * 0.17f);
}

void BM_FreeSpotsAround(benchmark::State& state)
{
    world::physics::PhysicsWorld physics;
    world::physics::MeshCollider ground = grid_ground(224, 0.5f, ground_height); // 100,352 triangles
    ground.layers.membership = 1u;
    physics.add_triangle_mesh(std::move(ground));
    std::vector<world::zvolume::ZedSpawnVolume> volumes(30);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Six columns 18 apart and five rows 20 apart: volume 13 is in column 1, row 2, at x = 26,
        // z = 48, with a half size of 180.
        const float ex = 8.0f + static_cast<float>(i % 6) * 18.0f;
        const float ez = 8.0f + static_cast<float>(i / 6) * 20.0f;
        const glm::vec3 served = world::map::served_point({ex, ground_height(ex, ez) + 1.6f, ez});
        volumes[i].location = served;
        volumes[i].brush = box_brush(served, 150.0f + 10.0f * static_cast<float>(i % 5), 128.0f);
    }
    std::size_t points = 0;
    for (auto _ : state) {
        // Starts again each iteration, so the reported counter is the total of one pass over the
        // 30 volumes, not a sum that grows with the iterations.
        points = 0;
        for (world::zvolume::ZedSpawnVolume& volume : volumes) {
            game::waves::free_spots_around(volume, physics);
            points += volume.spawn_points.size();
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_FreeSpotsAround)->Unit(benchmark::kMillisecond);

} // namespace

// Dropping items and sending the pickup list.
//
// DropArc: one drop's full 299-step flight over a soup of 100,000 triangles
// (a bumpy 224 x 224 grid far below, in a zone without a kill height, so the
// item never lands and every step probes). Aim: under 0.3 ms of one core.
// PickupStates: the host's list of 300 shown pickups, ten of them flying on
// 300-point arcs, encoded and decoded. Aim: under 0.5 ms of one core.
//
// Recorded on the shared 16-core machine while the test suite ran: DropArc
// about 0.05 ms of CPU (300 points), PickupStates about 0.22 ms (54 kB).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/pickups/take.hpp"
#include "net/protocol/codec.hpp"
#include "net/protocol/messages.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/zones.hpp"

namespace {

namespace pk = game::pickups;

world::physics::TriangleSoup bumpy_grid(std::uint32_t cells, float spacing, float depth)
{
    world::physics::TriangleSoup soup;
    for (std::uint32_t i = 0; i <= cells; ++i)
        for (std::uint32_t j = 0; j <= cells; ++j) {
            const float bump = static_cast<float>((i * 7 + j * 13) % 5) * 4.0f;
            const glm::vec3 served{(static_cast<float>(i) - cells / 2.0f) * spacing,
                                   (static_cast<float>(j) - cells / 2.0f) * spacing, depth + bump};
            soup.vertices.push_back(world::map::engine_point(served));
        }
    const auto at = [&](std::uint32_t i, std::uint32_t j) { return i * (cells + 1) + j; };
    for (std::uint32_t i = 0; i < cells; ++i)
        for (std::uint32_t j = 0; j < cells; ++j) {
            soup.triangles.emplace_back(at(i, j), at(i + 1, j), at(i, j + 1));
            soup.triangles.emplace_back(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return soup;
}

void DropArc(benchmark::State& state)
{
    world::physics::PhysicsWorld physics;
    world::physics::MeshCollider mesh;
    mesh.soup = bumpy_grid(224, 60.0f, -60000.0f); // 100,352 triangles
    physics.add_triangle_mesh(std::move(mesh));
    const world::zones::Zones zones; // no zone records: no kill height
    const pk::DropWorld world{&physics, &zones, nullptr};
    std::size_t points = 0;
    for (auto _ : state) {
        const pk::Flight flight = pk::simulate_drop(world, {0, 0, 100}, {10, 0, 100}, {250, 80, 300}, 22.0f);
        points = flight.arc.points.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(DropArc)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

pk::PickupStates big_list()
{
    pk::PickupStates states{3, {}};
    for (std::uint32_t i = 0; i < 300; ++i) {
        pk::ShownPickup p;
        p.class_path = i % 3 == 0 ? "BHMod.CashPickup" : "BHMod.SinglePickup";
        p.item = i % 3 == 0 ? pk::PickupItem{pk::item::Cash{25}}
                            : pk::PickupItem{pk::item::Weapon{"BHMod.Single", pk::WeaponDrop{12.5f, 3u, 15, 60, true}, 1.0f}};
        p.id = i < 10 ? pk::FIRST_DROPPED_ID + i : i;
        p.position = {static_cast<float>(i), 2.0f * static_cast<float>(i), 30.0f};
        p.rotation = {0, static_cast<std::int32_t>(i * 100), 0};
        if (i < 10) {
            pk::DropArc arc;
            for (int k = 0; k < 300; ++k)
                arc.points.emplace_back(static_cast<float>(k), 0.5f * static_cast<float>(k), 100.0f - static_cast<float>(k));
            arc.lands = true;
            p.arc = std::move(arc);
        }
        states.pickups.push_back(std::move(p));
    }
    return states;
}

void PickupStates(benchmark::State& state)
{
    const pk::PickupStates states = big_list();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const net::protocol::Bytes encoded = net::protocol::encode(states);
        const auto decoded = net::protocol::decode<pk::PickupStates>(encoded);
        bytes = encoded.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PickupStates)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

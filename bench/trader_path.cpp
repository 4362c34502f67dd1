// The trail to the shop: one frame of ten whisps holding 1,500 sprites
// (flight and the trail's vertices), and planning one whisp over a
// 2,000-point network on a flat floor. Each runs on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "game/trader.hpp"
#include "game/trader_path.hpp"
#include "world/physics.hpp"

namespace {

using namespace game::trader_path;

// Builds the state that a frame starts from: whisps 100 units apart along x, each already holding
// its full load of sprites, so even the first iteration works on a filled trail.
TraderPath full_path()
{
    TraderPath path;
    for (std::uint32_t id = 1; id <= 10; ++id) {
        Whisp w;
        w.id = id;
        // The unsigned product wraps modulo 2^32. The factor is odd, so ids 1 to 10 get ten
        // different, nonzero seeds.
        w.rng = id * 0x9E3779B9u;
        w.points = {{1e6f, 0, 0}};
        w.position = {static_cast<float>(id) * 100.0f, 0, 50};
        w.target = w.points[0];
        w.next = 1;
        for (std::uint32_t k = 0; k < MAX_SPRITES; ++k) {
            WhispSprite s;
            s.position = w.position;
            // Ages rise by 0.005 per index and frames repeat every 16: sprite 20 gets age 0.1 and
            // frame 4.
            s.age = 0.005f * static_cast<float>(k);
            s.size = 25.0f;
            s.frame = k % 16;
            w.sprites.push_back(s);
        }
        path.whisps.push_back(std::move(w));
    }
    return path;
}

void BM_FlightAndTrail(benchmark::State& state)
{
    const TraderPath start = full_path();
    const glm::quat camera(0.9f, 0.1f, 0.4f, 0.0f);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration flies a fresh copy, so one frame's flight does not carry into the next;
        // the copying stays untimed.
        TraderPath path = start;
        float timer = 0.0f;
        state.ResumeTiming();
        fly_whisps(path, 1.0f / 60.0f, timer);
        benchmark::DoNotOptimize(trail_geometry(path, camera));
    }
}
BENCHMARK(BM_FlightAndTrail)->Unit(benchmark::kMicrosecond);

void BM_PlanOneWhisp(benchmark::State& state)
{
    world::physics::PhysicsWorld physics;
    physics.add_static_box({0, -0.5f, 0}, {200, 0.5f, 200}, glm::quat(1, 0, 0, 0), 0x1FFF);
    world::nav::NavNetwork network;
    constexpr int SIDE = 45; // 2,025 points, 2 m apart
    for (int i = 0; i < SIDE; ++i)
        for (int j = 0; j < SIDE; ++j) {
            network.points.push_back({"node" + std::to_string(i * SIDE + j),
                                      {2.0f * static_cast<float>(i) - 45.0f, 1.02f, 2.0f * static_cast<float>(j) - 45.0f}});
            std::vector<world::nav::NavLink> links;
            // Points are pushed row by row, so cell (i, j) has index i * 45 + j: (1, 2) is 47.
            // That fixed order lets a link name a point that is not pushed yet.
            const auto at = [](int a, int b) { return static_cast<std::uint32_t>(a * SIDE + b); };
            if (i + 1 < SIDE)
                links.push_back({at(i + 1, j), 100.0f});
            if (i > 0)
                links.push_back({at(i - 1, j), 100.0f});
            if (j + 1 < SIDE)
                links.push_back({at(i, j + 1), 100.0f});
            if (j > 0)
                links.push_back({at(i, j - 1), 100.0f});
            network.links.push_back(std::move(links));
        }
    network.extra_cost.assign(network.points.size(), 0.0f);
    game::trader::Shops shops;
    game::trader::Shop shop;
    shop.name = "Shop";
    shop.teleporters = {0};
    shop.location = {2000, 2000, 50};
    shops.shops.push_back(shop);
    // Becomes entry 0, the index the shop lists above. It bears the name of the last point,
    // node2024, in the grid's far corner.
    shops.teleporters.push_back({network.points.back().name, "out", {}, 0});
    shops.selected = 0;
    const PlayerView player{{0, 0, 51}, {0, 0, 0}, {1, 0, 0}};
    for (auto _ : state) {
        // Planning starts from an empty path each time, so no whisp from an earlier iteration is
        // in it.
        TraderPath path;
        plan_whisp(path, shops, network, physics, player);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_PlanOneWhisp)->Unit(benchmark::kMicrosecond);

} // namespace

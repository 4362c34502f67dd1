// Figures for the engine core: query iteration, spawn/despawn, filtered queries, messages.
#include <benchmark/benchmark.h>

#include "core/app.hpp"

namespace {

using namespace core;

struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float x = 1, y = 0, z = 0;
};
struct Rare {};
struct Ping {
    std::uint64_t n = 0;
};

void iterate_million_with_two_components(benchmark::State& state)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i)
        world.spawn(Position{}, Velocity{});
    for (auto _ : state) {
        Query<Position&, const Velocity&> query(world);
        for (auto [p, v] : query) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(iterate_million_with_two_components)->Unit(benchmark::kMillisecond);

void spawn_and_despawn_hundred_thousand(benchmark::State& state)
{
    World world;
    std::vector<Entity> spawned(100'000);
    for (auto _ : state) {
        for (Entity& e : spawned)
            e = world.spawn(Position{}, Velocity{});
        for (Entity e : spawned)
            world.despawn(e);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(spawn_and_despawn_hundred_thousand)->Unit(benchmark::kMillisecond);

void query_filter_matching_one_percent(benchmark::State& state)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i) {
        const Entity e = world.spawn(Position{}, Velocity{});
        if (i % 100 == 0)
            world.insert(e, Rare{});
    }
    for (auto _ : state) {
        Query<const Position&, With<Rare>> query(world);
        float sum = 0;
        for (const Position& p : query)
            sum += p.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(query_filter_matching_one_percent)->Unit(benchmark::kMicrosecond);

// The same 1 % found through a Without filter, which cannot narrow the candidates.
void query_without_filter_matching_one_percent(benchmark::State& state)
{
    struct Common {};
    World world;
    for (int i = 0; i < 1'000'000; ++i) {
        const Entity e = world.spawn(Position{});
        if (i % 100 != 0)
            world.insert(e, Common{});
    }
    for (auto _ : state) {
        Query<const Position&, Without<Common>> query(world);
        float sum = 0;
        for (const Position& p : query)
            sum += p.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(query_without_filter_matching_one_percent)->Unit(benchmark::kMillisecond);

void write_and_read_hundred_thousand_messages(benchmark::State& state)
{
    Messages<Ping> store;
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < 100'000; ++i)
            store.write(Ping{i});
        MessageReader<Ping> reader(store, cursor);
        std::uint64_t sum = 0;
        for (const Ping& p : reader.read())
            sum += p.n;
        benchmark::DoNotOptimize(sum);
        store.update();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(write_and_read_hundred_thousand_messages)->Unit(benchmark::kMillisecond);

} // namespace

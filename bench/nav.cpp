// The navigation network's once-per-map link check over a level-sized ground
// (a flat tiled floor, and rolling hills), path searches over a large
// network, and one frame of zed routes. Each runs on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "world/nav_links.hpp"
#include "world/nav_path.hpp"
#include "world/nav_route.hpp"
#include "world/physics.hpp"

namespace {

using world::nav::NavNetwork;
using world::physics::PhysicsWorld;

// Lengths here are metres. The side comes to 224 * 0.5 = 112 m, and the ground runs from 0 to 112
// on both x and z.
constexpr int GRID = 224;    // cells a side: 2 · 224² = 100,352 triangles
constexpr float CELL = 0.5f; // metres
constexpr float SIDE = GRID * CELL;
constexpr float STANDING = 0.89f; // a zed's centre above the ground
// The ground is a flat tiled floor, or rolling hills whose every step is a
// slope to slide on (set before a world is built).
bool hills = false;

// Gives the ground's height at any spot. The mesh's corners and the points and zeds standing on it
// all take their height from here, so `hills` must keep one value from building a world until
// everything is placed on it.
float ground(float x, float z)
{
    // The long wave reaches 0.6 m and the short one 0.15 m, so hills stay within 0.75 m of zero
    // either way.
    return hills ? 0.6f * std::sin(x * 0.35f) * std::cos(z * 0.27f) + 0.15f * std::sin(x * 1.7f + z * 1.3f) : 0.0f;
}

// Builds the ground as one triangle mesh: first a grid of corners, row by row along x, then two
// triangles for each cell that name those corners by index.
PhysicsWorld level_ground()
{
    world::physics::MeshCollider mesh;
    for (int i = 0; i <= GRID; ++i)
        for (int j = 0; j <= GRID; ++j) {
            const float x = static_cast<float>(i) * CELL;
            const float z = static_cast<float>(j) * CELL;
            mesh.soup.vertices.emplace_back(x, ground(x, z), z);
        }
    // A row has one corner more than it has cells, so the stride is GRID + 1: corner (1, 0) is
    // vertex 225. The vertex loops above must keep z as the inner loop for this to hold.
    const auto at = [](int i, int j) { return static_cast<std::uint32_t>(i * (GRID + 1) + j); };
    for (int i = 0; i < GRID; ++i)
        for (int j = 0; j < GRID; ++j) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and are wound the
            // same way round, so the whole ground faces one side.
            mesh.soup.triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.soup.triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    PhysicsWorld physics;
    physics.add_triangle_mesh(std::move(mesh));
    return physics;
}

// `points` points standing on the ground, each linked to `per_point` others
// between `shortest` and `longest` metres away.
NavNetwork ground_network(std::size_t points, std::size_t per_point, float shortest, float longest,
                          std::uint32_t seed)
{
    // The seed fixes the points and the choice of links, so runs of one build measure the same
    // network.
    std::mt19937 random(seed);
    // Keeps points at least 2 m inside the edge, from 2 to 110 m.
    std::uniform_real_distribution<float> across(2.0f, SIDE - 2.0f);
    NavNetwork network;
    for (std::size_t i = 0; i < points; ++i) {
        const float x = across(random), z = across(random);
        network.points.push_back({"P" + std::to_string(i), {x, ground(x, z) + STANDING, z}});
    }
    // Links and extra costs are parallel to the points, one entry for each, so all three must have
    // the same length.
    network.links.resize(points);
    network.extra_cost.assign(points, 0.0f);
    for (std::uint32_t from = 0; from < points; ++from) {
        std::vector<std::uint32_t> near;
        for (std::uint32_t to = 0; to < points; ++to) {
            const glm::vec3 d = network.points[to].location - network.points[from].location;
            // Neighbours are chosen by level distance, while the cost below uses the full distance
            // with the climb in it.
            const float distance = std::hypot(d.x, d.z);
            if (to != from && distance >= shortest && distance <= longest)
                near.push_back(to);
        }
        // Candidates were gathered in index order. Shuffling before the first few are taken keeps
        // low-numbered points from being favoured. A point with fewer candidates than `per_point`
        // links to all it has, possibly none.
        std::shuffle(near.begin(), near.end(), random);
        for (std::size_t k = 0; k < std::min(per_point, near.size()); ++k) {
            // Costs are in units of 0.02 m, so a 5 m link costs 250. The link is entered for
            // `from` alone; the way back exists only if the other point picks it too.
            const float cost = glm::distance(network.points[near[k]].location, network.points[from].location) / 0.02f;
            network.links[from].push_back({near[k], cost});
        }
    }
    return network;
}

void BM_LinkCheck(benchmark::State& state)
{
    // Must come before the world and the network are built, since both read it through ground().
    hills = state.range(0) != 0;
    const PhysicsWorld physics = level_ground();
    // 1,000 points in a 112 m square have about 4 others 2 to 10 m away.
    const NavNetwork network = ground_network(1000, 4, 2.0f, 10.0f, 7);
    std::size_t links = 0;
    for (const auto& list : network.links)
        links += list.size();
    std::size_t walkable = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets a fresh copy, made with the clock stopped, so the check starts from the
        // full set of links and the copying is not timed.
        NavNetwork copy = network;
        state.ResumeTiming();
        walkable = world::nav::prune_unwalkable_links(physics, copy, [](core::Entity) { return std::string("ground"); })
                       .walkable;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["links"] = static_cast<double>(links);
    state.counters["walkable"] = static_cast<double>(walkable);
    state.SetLabel(std::to_string(walkable) + " of " + std::to_string(links) + " walkable");
}
BENCHMARK(BM_LinkCheck)->ArgName("hills")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PathSearches(benchmark::State& state)
{
    // 2,000 points, each with links to up to 4 others 1 to 4 m away.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(0.0f, 60.0f);
    NavNetwork network;
    for (std::size_t i = 0; i < 2000; ++i)
        network.points.push_back({"P" + std::to_string(i), {across(random), 0.0f, across(random)}});
    // Builds the links in a lambda called on the spot, which fills a copy and hands it back.
    // Unlike ground_network, it enters each link in both directions.
    network = [&] {
        NavNetwork linked = network;
        linked.links.resize(linked.points.size());
        linked.extra_cost.assign(linked.points.size(), 0.0f);
        for (std::uint32_t from = 0; from < linked.points.size(); ++from)
            for (std::uint32_t to = 0; to < linked.points.size() && linked.links[from].size() < 4; ++to) {
                const float d = glm::distance(linked.points[from].location, linked.points[to].location);
                if (to != from && d >= 1.0f && d <= 4.0f) {
                    linked.links[from].push_back({to, d / 0.02f});
                    linked.links[to].push_back({from, d / 0.02f});
                }
            }
        return linked;
    }();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // The pairs are drawn once, outside the timed loop, so every pass searches the same 200. A
    // start may equal its goal.
    for (int i = 0; i < 200; ++i)
        pairs.emplace_back(random() % 2000, random() % 2000);
    // The extra costs were all set to zero above, so this adds nothing to a point.
    const auto node_cost = [&](std::uint32_t p) { return network.extra_cost[p]; };
    const auto open = [](std::uint32_t, std::uint32_t) { return false; };
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset each pass, so the counter gives the paths found in one pass, not a sum that grows
        // with the iterations.
        found = 0;
        for (const auto& [from, to] : pairs)
            found += world::nav::search_path(network, {{from, 0.0f}}, {{to, 0.0f}}, node_cost, open).has_value();
    }
    std::size_t links = 0;
    for (const auto& list : network.links)
        links += list.size();
    state.counters["found"] = static_cast<double>(found);
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_PathSearches)->Unit(benchmark::kMillisecond);

void BM_ZedRoutesOneFrame(benchmark::State& state)
{
    hills = state.range(0) != 0;
    const PhysicsWorld physics = level_ground();
    const NavNetwork network = ground_network(1000, 4, 2.0f, 10.0f, 5);
    const world::nav::RouteQueries queries = world::nav::physics_queries(physics);
    // 40 zeds 10 to 30 m from their player, on their way to a point: 35 of
    // them walking on, 5 whose time ran out so that they plan again.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(20.0f, SIDE - 20.0f);
    std::uniform_real_distribution<float> away(10.0f, 30.0f);
    struct Zed {
        world::nav::ZedRoute route;
        world::nav::RouteRequest request;
    };
    std::vector<Zed> zeds(40);
    const float px = SIDE * 0.5f, pz = SIDE * 0.5f;
    const glm::vec3 player(px, ground(px, pz) + STANDING, pz);
    for (std::size_t i = 0; i < zeds.size(); ++i) {
        Zed& zed = zeds[i];
        // Forty steps of 0.157 radians make 6.28, about one full turn, so the zeds stand all round
        // the player.
        const float turn = static_cast<float>(i) * 0.157f;
        // x and z each draw their own distance. The result still lies 10 to 30 m away, because the
        // squares of cosine and sine sum to one.
        const float x = px + std::cos(turn) * away(random), z = pz + std::sin(turn) * away(random);
        zed.request = {{}, i, {x, ground(x, z) + STANDING, z}, player, 30.0f, 200.0f, 26.0f, 44.0f};
        // Zed i heads for point i, which exists because the network has 1000 points for 40 zeds.
        zed.route.goal = world::nav::RouteGoal{world::nav::RouteGoal::Kind::Point, static_cast<std::uint32_t>(i)};
        zed.route.last_position = zed.request.position;
        zed.route.probe_cooldown = 3.0f;
    }
    std::uint32_t state_bits = 99;
    // A small xorshift generator. Its state must not start at zero, or it would stay there.
    // Dropping 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 gives a number
    // from 0 up to but not including 1. The state carries on between passes, so their draws
    // differ.
    const world::nav::RouteRandom draw = [&] {
        state_bits ^= state_bits << 13;
        state_bits ^= state_bits >> 17;
        state_bits ^= state_bits << 5;
        return static_cast<float>(state_bits >> 8) / 16777216.0f;
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Routes are worked on in a copy, so each pass times the same first frame and no progress
        // builds up.
        std::vector<Zed> frame = zeds;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // A frame lasts 0.016 s: 0.01 s runs out within it, 5 s does not. The 0.3 s recheck
            // below does not run out either.
            frame[i].route.move_timer = i < 5 ? 0.01f : 5.0f;
            frame[i].route.recheck_timer = 0.3f;
        }
        state.ResumeTiming();
        for (Zed& zed : frame)
            benchmark::DoNotOptimize(world::nav::route_zed(zed.route, network, queries, zed.request, 0.016f, draw));
    }
}
BENCHMARK(BM_ZedRoutesOneFrame)->ArgName("hills")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

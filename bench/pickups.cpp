// One frame's work of the pickups.
//
// PickupRules: the rules over 100 random spots, 100 ammunition boxes and 50
// placed pickups with six players walking about a 6,000-unit room with a
// floor and 40 pillars, every spot and box switched on and rolling (the
// worst case: far more than a difficulty switches on), clock at 60 frames a
// second.
// PickupModels: the model system over 300 shown pickups that do not change.
// Aims: under 0.3 ms and 0.05 ms of one core a frame.
//
// Recorded on the shared 16-core machine while the test suite ran: PickupRules
// about 0.001 ms of CPU a frame (most frames find nothing due), PickupModels
// about 0.02 ms of CPU.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "game/pickups/plugin.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

namespace {

namespace pk = game::pickups;

struct Lcg {
    std::uint32_t state = 12345;
    float next() // 0..1
    {
        state = state * 1103515245u + 12345u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

pk::PickupClass bench_class(const char* path, pk::PickupItem item)
{
    pk::PickupClass c;
    c.path = path;
    c.is_weapon = std::holds_alternative<pk::item::Weapon>(item);
    c.item = std::move(item);
    return c;
}

pk::Pickups bench_pickups(Lcg& random)
{
    pk::Pickups pickups;
    pickups.classes.emplace("b.gun", bench_class("B.Gun", pk::item::Weapon{"B.Weapon", std::nullopt, 3.0f}));
    pickups.classes.emplace("b.box", bench_class("B.Box", pk::item::Ammo{}));
    pickups.classes.emplace("b.vest", bench_class("B.Vest", pk::item::Armour{50.0f}));
    pk::PickupRules rules;
    const auto spot = [&] {
        pk::PickupSpot s;
        s.actor = "Spot";
        s.location = {6000.0f * random.next() - 3000.0f, 6000.0f * random.next() - 3000.0f, 40.0f};
        pickups.spots.push_back(s);
    };
    for (int i = 0; i < 100; ++i) {
        pk::RandomSpot s;
        s.options = {{"B.Gun", 2, true}, {"B.Vest", 1, false}, {"B.Box", 1, false}};
        rules.spawn_spots.push_back(s);
        spot();
    }
    for (int i = 0; i < 100; ++i) {
        rules.ammo_boxes.push_back({0, 0.0, "B.Box", 30.0f});
        spot();
    }
    for (int i = 0; i < 50; ++i) {
        rules.placed.push_back({0, 0.0, "B.Gun", 30.0f, true});
        rules.changes.push_back(pk::change::Show{"B.Gun", "placed", static_cast<std::uint32_t>(200 + i)});
        spot();
    }
    pickups.rules = std::move(rules);
    return pickups;
}

world::physics::PhysicsWorld bench_room(Lcg& random)
{
    world::physics::PhysicsWorld physics;
    physics.add_static_box({0.0f, -1.0f, 0.0f}, {70.0f, 1.0f, 70.0f}, glm::quat(1, 0, 0, 0), 1);
    for (int i = 0; i < 40; ++i) {
        const glm::vec3 at = world::map::engine_point({6000.0f * random.next() - 3000.0f,
                                                       6000.0f * random.next() - 3000.0f, 100.0f});
        physics.add_static_box(at, {1.0f, 2.0f, 1.0f}, glm::quat(1, 0, 0, 0), 1);
    }
    return physics;
}

void PickupRules(benchmark::State& state)
{
    Lcg random;
    pk::Pickups pickups = bench_pickups(random);
    const world::physics::PhysicsWorld physics = bench_room(random);
    pk::PlayerList players;
    players.count = 6;
    for (int i = 0; i < 6; ++i)
        players.positions.push_back({1000.0f * random.next(), 1000.0f * random.next(), 50.0f});
    pk::step_rules(pickups, 0.0, {false}, players, &physics);
    for (pk::RandomSpot& s : pickups.rules->spawn_spots)
        s.on = true, s.state = 1;
    for (pk::AmmoBox& b : pickups.rules->ammo_boxes)
        b.state = 1;
    double now = 0.0;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        for (glm::vec3& p : players.positions)
            p.x += 2.0f;
        pk::step_rules(pickups, now, {false}, players, &physics);
    }
}
BENCHMARK(PickupRules)->Unit(benchmark::kMillisecond);

inline constexpr core::ScheduleLabel ModelFrame{"ModelFrame"};

void PickupModels(benchmark::State& state)
{
    core::App app;
    app.init_asset<render::gpu::Mesh>();
    app.init_asset<render::gpu::Image>();
    app.init_asset<render::gpu::StandardMaterial>();
    pk::Pickups pickups;
    pickups.classes.emplace("b.vest", bench_class("B.Vest", pk::item::Armour{50.0f}));
    pickups.classes.at("b.vest").cull_distance = 2000.0f;
    for (std::uint32_t id = 0; id < 300; ++id)
        pickups.shown[id] = pk::ShownPickup{"B.Vest", std::nullopt, pk::item::Armour{50.0f}, id,
                                            {static_cast<float>(id) * 30.0f, 0.0f, 0.0f}, {}, false};
    app.insert_resource(std::move(pickups));
    app.insert_non_send_resource(pk::PickupModels{});
    app.add_schedule(ModelFrame);
    app.add_systems(ModelFrame, pk::sync_visuals);
    app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    app.world().run_schedule(ModelFrame); // makes the models
    for (auto _ : state)
        app.world().run_schedule(ModelFrame);
}
BENCHMARK(PickupModels)->Unit(benchmark::kMillisecond);

} // namespace

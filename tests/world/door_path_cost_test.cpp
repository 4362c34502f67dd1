// Welded doors raise the path cost of the navigation point beside them.
#include "world/door/path_cost.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/physics_plugin.hpp"

namespace world::door {
namespace {

using ::testing::ElementsAre;

// Three points in a row along engine x; the door stands between B and C.
nav::NavNetwork corridor()
{
    nav::NavNetwork network;
    network.points = {{"A", {-4.0f, 1.0f, 0.0f}}, {"B", {1.0f, 1.0f, 0.0f}}, {"C", {4.0f, 1.0f, 0.0f}}};
    // Links are stored per point as target index and a number, and both directions are listed: B,
    // index 1, leads to A and to C.
    network.links = {{{1, 1.0f}}, {{0, 1.0f}, {2, 1.0f}}, {{1, 1.0f}}};
    // One entry per point in the same order, so extra_cost[1] belongs to B.
    network.extra_cost = {0.0f, 0.0f, 0.0f};
    return network;
}

// The trigger holding the weld is added in both cases; with_trigger decides only whether the door
// refers to it.
Doors one_welded_door(bool with_trigger)
{
    Doors doors;
    MoverRecord record;
    record.plain_mover = false;
    record.object_name = "Gate";
    DoorEntry door;
    // The third argument is the collider. It is set here because a door without one gets no path
    // node.
    door.mover = new_mover_state(record, core::Entity{}, core::Entity{});
    door.mover.pos = {0.0f, 100.0f, 0.0f}; // engine (2, 0, 0)
    door.mover.sealed = true;
    if (with_trigger)
        door.trigger = 0;
    doors.doors.push_back(door);
    DoorTrigger trigger;
    trigger.weld = 250.0f;
    trigger.doors = {0};
    doors.triggers.push_back(trigger);
    return doors;
}

// The door's collider is met by links crossing engine x = 2.
bool crosses_the_door(const MoverState&, glm::vec3 from, glm::vec3 to)
{
    // The product is negative when the ends lie on opposite sides of the door: B to C gives -1 * 2
    // = -2, A to B gives -6 * -1 = 6. An end exactly on x = 2 gives 0 and does not count.
    return (from.x - 2.0f) * (to.x - 2.0f) < 0.0f;
}

TEST(DoorPathCost, TheNearerEndOfALinkThroughTheDoor)
{
    const auto events = havenrun::capture_events();
    Doors doors = one_welded_door(true);
    const nav::NavNetwork network = corridor();
    associate_path_nodes(doors, network, crosses_the_door);
    EXPECT_EQ(doors.doors[0].path_node, 1u) << "B is 1 m from the door, C 2 m";
    EXPECT_THAT(events.fields_of("door_path_nodes"), ElementsAre("found=1 of=1 nodes=[Gate:B]"));

    Doors without_collider = one_welded_door(true);
    // The same link still crosses x = 2, so the absent collider alone leaves the door without a
    // node.
    without_collider.doors[0].mover.collider.reset();
    associate_path_nodes(without_collider, network, crosses_the_door);
    EXPECT_FALSE(without_collider.doors[0].path_node);
}

TEST(DoorPathCost, FollowsTheWeldEveryHalfSecond)
{
    const auto events = havenrun::capture_events();
    Doors doors = one_welded_door(true);
    // Set by hand, so this test does not depend on associate_path_nodes.
    doors.doors[0].path_node = 1;
    nav::NavNetwork network = corridor();
    // The time at which each door is next due, kept by the caller between calls; 0 makes the first
    // call due at once.
    std::vector<float> next = {0.0f};
    EXPECT_TRUE(update_path_costs(doors, network, next, 0.0f));
    EXPECT_EQ(network.extra_cost[1], 2000.0f);

    doors.triggers[0].weld = 0.0f;
    doors.doors[0].mover.sealed = false;
    // The weld is already gone at 0.4 s, but the cost was last worked out at 0 s and waits for the
    // half second to pass.
    EXPECT_FALSE(update_path_costs(doors, network, next, 0.4f)) << "not yet due";
    EXPECT_TRUE(update_path_costs(doors, network, next, 0.5f));
    EXPECT_EQ(network.extra_cost[1], 0.0f);
    EXPECT_FALSE(update_path_costs(doors, network, next, 1.0f)) << "no change, no line";
    EXPECT_THAT(events.fields_of("door_path_cost"),
                ElementsAre("door=Gate node=B extra_cost=2000", "door=Gate node=B extra_cost=0"));

    Doors no_trigger = one_welded_door(false);
    no_trigger.doors[0].path_node = 1;
    // The door is still sealed, but without a trigger there is no weld strength to read, so it
    // adds no cost.
    EXPECT_EQ(door_path_cost(no_trigger, no_trigger.doors[0]), 0.0f);
}

TEST(DoorPathCost, OncePerMapAfterFourFrames)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(map_change::MapEpoch{1, 0});
    app.insert_resource(corridor());
    app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
    app.add_plugins(physics::PhysicsPlugin{}, DoorPlugin{});
    // A door panel across the corridor at engine x = 2.
    MoverSetup door;
    door.record.plain_mover = false;
    door.record.object_name = "Gate";
    door.record.tag = "Gate";
    door.record.start_sealed = true;
    door.record.start_sealed_weld_percent = 50.0f;
    door.record.base_position = {0.0f, 100.0f, 0.0f};
    // The panel is 2 m high and reaches 1 m to either side, so the link from B to C, at height 1,
    // passes through its middle.
    door.collision_vertices = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 1.0f}, {0.0f, 2.0f, -1.0f}};
    door.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
    app.world().resource_mut<DoorSetup>().movers.push_back(door);
    UseTriggerRecord trigger;
    // The same name as the door's tag, which ties the trigger and its weld to this door.
    trigger.event = "Gate";
    trigger.max_weld_strength = 100.0f;
    app.world().resource_mut<DoorSetup>().use_triggers.push_back(trigger);
    app.world().run_schedule(map_change::PostMapLoad);
    // The clock is never advanced here, so the wait is counted in frames and not in seconds.
    for (int i = 0; i < 5; ++i)
        app.update();
    EXPECT_FALSE(events.has("door_path_nodes")) << "the first four frames after the load change nothing";
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_THAT(events.fields_of("door_path_nodes"), ElementsAre("found=1 of=1 nodes=[Gate:B]"));
    // Index 1 is B, the node named above, so the weld set at load reaches the network resource
    // without any call from the test.
    EXPECT_EQ(app.world().resource<nav::NavNetwork>().extra_cost[1], 800.0f);
}

} // namespace
} // namespace world::door

// Spawning doors and movers: run-time states, use-trigger links, start
// sealing, the load summaries, and the collider that follows a moving door.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "world/collision.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"

namespace world::door {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives a door rather than a plain mover, in a state the door code simulates. Whatever is not set
// here keeps the record's default, so a test spells out just the fields it depends on.
MoverRecord door_record(std::string name, std::string tag)
{
    MoverRecord record;
    record.plain_mover = false;
    record.object_name = std::move(name);
    record.class_name = "BHDoorMover";
    record.tag = std::move(tag);
    record.initial_state = "TriggerOpenTimed";
    return record;
}

// The event is the name build_doors compares with the tags of the doors, and max_weld becomes the
// weld limit of a door linked to this trigger.
UseTriggerRecord use_trigger(std::string name, std::string event, float max_weld)
{
    UseTriggerRecord record;
    record.object_name = std::move(name);
    record.event = std::move(event);
    record.max_weld_strength = max_weld;
    return record;
}

// Leaves the collision mesh empty, so a mover made this way is listed as pass and adds nothing to
// the collider count until a test fills in vertices and triangles.
MoverSetup setup_of(MoverRecord record)
{
    MoverSetup setup;
    setup.record = std::move(record);
    return setup;
}

// Builds without spawning entities; counts the colliders asked for.
Doors build(DoorSetup setup, bool client = false)
{
    // The setup comes in by value, so a test can pass the same one to several builds. The callback
    // answers each request for a collider with a default entity, which keeps the physics world out
    // of these tests.
    return build_doors(setup, client, [](const MoverSetup&, std::size_t) { return core::Entity{}; });
}

// The resting pose is the base pose plus the offset of the start key: (100, 0, 50) + (0, 64, 0)
// gives the position, and 16384 + 100 = 16484 the middle rotation. A key number that is too high
// is pulled back instead of refused, 30 becoming 23.
TEST(DoorRecords, FreshStateRestsOnItsStartKey)
{
    MoverRecord record = door_record("D", "");
    record.key_number = 3;
    record.base_position = {100.0f, 0.0f, 50.0f};
    record.key_positions[3] = {0.0f, 64.0f, 0.0f};
    record.key_rotations[3] = {0, 100, 0};
    record.base_rotation = {0, 16384, 0};
    const MoverState mover = new_mover_state(record, core::Entity{}, std::nullopt);
    EXPECT_EQ(mover.pos, glm::vec3(100.0f, 64.0f, 50.0f));
    EXPECT_EQ(mover.rot, glm::vec3(0.0f, 16484.0f, 0.0f));
    EXPECT_EQ(mover.key, 3);
    // prev_key equals key because no move has been made yet.
    EXPECT_EQ(mover.prev_key, 3);
    EXPECT_TRUE(mover.closed);
    EXPECT_TRUE(mover.armed);
    EXPECT_TRUE(mover.holdable);

    record.key_number = 30;
    EXPECT_EQ(new_mover_state(record, core::Entity{}, std::nullopt).key, 23);
}

// State names match in any case, and a name outside the simulated kinds, the empty one included,
// falls back to NotSimulated instead of failing. The second half turns to the flags: a trader door
// is not holdable, and a plain mover of class bhelevator, here in lower case, neither holds nor
// passes keys.
TEST(DoorRecords, KindsAndClasses)
{
    EXPECT_EQ(kind_from_initial_state("triggeropentimed"), MoverKind::TriggerOpenTimed);
    EXPECT_EQ(kind_from_initial_state("CONSTANTLOOP"), MoverKind::ConstantLoop);
    EXPECT_EQ(kind_from_initial_state("WasTriggerControl"), MoverKind::NotSimulated);
    EXPECT_EQ(kind_from_initial_state("TriggerPound"), MoverKind::NotSimulated);
    EXPECT_EQ(kind_from_initial_state(""), MoverKind::NotSimulated);

    MoverRecord record = door_record("D", "");
    record.trader_door = true;
    EXPECT_FALSE(new_mover_state(record, core::Entity{}, std::nullopt).holdable) << "trader doors never hold";
    record.plain_mover = true;
    // Cleared so that the trader flag cannot be what makes the lift below not holdable.
    record.trader_door = false;
    record.class_name = "bhelevator";
    const MoverState lift = new_mover_state(record, core::Entity{}, std::nullopt);
    EXPECT_FALSE(lift.holdable);
    EXPECT_FALSE(lift.passes_keys);
}

// name_unless_none drops an empty name and None in any case, and carries the flag over unchanged
// with a name it keeps. The trace list is split at commas, trimmed and lower-cased, and empty
// items vanish, so stray commas and spaces cannot produce an empty name.
TEST(DoorRecords, SharedRules)
{
    std::vector<FiredEvent> fired;
    name_unless_none(fired, "", true);
    name_unless_none(fired, "NoNe", true);
    name_unless_none(fired, "Open", false);
    EXPECT_THAT(fired, ElementsAre(FiredEvent{"Open", false}));

    EXPECT_THAT(parse_mover_trace_list(" LiftA ,, liftB,  "), ElementsAre("lifta", "liftb"));
    EXPECT_TRUE(parse_mover_trace_list("").empty());

    DoorTrigger trigger;
    trigger.record.location = {0.0f, 0.0f, 0.0f};
    trigger.record.collision_radius = 50.0f;
    trigger.record.collision_height = 40.0f;
    // The two radii and the two heights are added: 50 + 20 = 70 across and 40 + 50 = 90 up.
    // Offsets of 60 and 80 lie inside, while exactly 70 or exactly 90 is already outside.
    EXPECT_TRUE(touches_trigger({60.0f, 0.0f, 80.0f}, 20.0f, 50.0f, trigger));
    EXPECT_FALSE(touches_trigger({70.0f, 0.0f, 0.0f}, 20.0f, 50.0f, trigger)) << "the horizontal test is strict";
    EXPECT_FALSE(touches_trigger({0.0f, 0.0f, 90.0f}, 20.0f, 50.0f, trigger)) << "the vertical test is strict";
}

// The link is kept on both sides, but not evenly. A trigger lists each door whose tag equals its
// event in any case, while a door has room for one trigger. T1 and T2 therefore both list doors 0
// and 2, and those doors end up with index 1, which is T2.
TEST(DoorSpawn, LinksUseTriggersByTag)
{
    const auto events = havenrun::capture_events();
    DoorSetup setup;
    setup.movers = {setup_of(door_record("DoorA", "FrontDoor")), setup_of(door_record("DoorB", "")),
                    setup_of(door_record("DoorC", "frontdoor"))};
    setup.use_triggers = {use_trigger("T1", "FRONTDOOR", 100.0f), use_trigger("T2", "FrontDoor", 300.0f),
                          use_trigger("T3", "Nowhere", 50.0f)};
    const Doors doors = build(std::move(setup));
    ASSERT_EQ(doors.doors.size(), 3u);
    EXPECT_EQ(doors.doors[0].trigger, 1u) << "the last trigger in setup order wins";
    EXPECT_EQ(doors.doors[1].trigger, std::nullopt) << "an empty tag never matches";
    EXPECT_EQ(doors.doors[2].trigger, 1u);
    EXPECT_THAT(doors.triggers[0].doors, ElementsAre(0, 2));
    EXPECT_THAT(doors.triggers[1].doors, ElementsAre(0, 2));
    // The weld limit comes from the linked trigger, T2 with 300, and the door's health starts at
    // the same figure. DoorB has no trigger and so a limit of 0.
    EXPECT_EQ(doors.doors[0].max_weld, 300.0f);
    EXPECT_EQ(doors.doors[0].health, 300.0f);
    EXPECT_EQ(doors.doors[1].max_weld, 0.0f);
    // The warning is for a door claimed by more than one trigger. DoorB, claimed by none, appears
    // in the summary's without_trigger_names instead.
    EXPECT_THAT(events.fields_of("door_warning"), ElementsAre("door=DoorA reason=multiple_triggers",
                                                              "door=DoorC reason=multiple_triggers"));
    // T3 accounts for triggers_without_doors=1, as no door has the tag Nowhere, and DoorB for
    // without_trigger=1.
    EXPECT_THAT(events.fields_of("doors_loaded"),
                ElementsAre("doors=3 trader_doors=0 colliders=0 triggers=3 triggers_without_doors=1 "
                            "states={\"TriggerOpenTimed\": 3} without_trigger=1 start_sealed=[] not_simulated=[] "
                            "without_trigger_names=[DoorB]"));
}

// The starting weld is a percentage of the trigger's limit of 1000 and is held to that limit: 50
// gives 500, while 150 would give 1500 and is cut to 1000. At 0 percent the door still starts
// sealed, so sealed must not be worked out from the weld being above zero.
TEST(DoorSpawn, StartSealedDoors)
{
    struct Case {
        const char* name;
        float percent;
        float weld;
        bool sealed;
    };
    const Case cases[] = {
        {"half of the maximum", 50.0f, 500.0f, true},
        {"capped at the maximum", 150.0f, 1000.0f, true},
        {"nothing welded stays sealed", 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        MoverRecord sealed = door_record("Sealed", "Back");
        sealed.start_sealed = true;
        sealed.start_sealed_weld_percent = c.percent;
        DoorSetup setup;
        // Twin is not start-sealed itself; it gets the weld through the trigger it shares with
        // Sealed.
        setup.movers = {setup_of(sealed), setup_of(door_record("Twin", "Back"))};
        setup.use_triggers = {use_trigger("T", "Back", 1000.0f)};
        const Doors doors = build(std::move(setup));
        EXPECT_EQ(doors.triggers[0].weld, c.weld);
        EXPECT_EQ(doors.doors[0].weld, c.weld);
        EXPECT_EQ(doors.doors[1].weld, c.weld) << "every door of the trigger shares the weld";
        EXPECT_EQ(doors.doors[0].mover.sealed, c.sealed);
        // The cast matches the whole number the summary prints after the door's name. The closing
        // bracket right behind it shows that Twin is not listed, although it shares the weld.
        EXPECT_THAT(events.fields_of("doors_loaded").front(),
                    HasSubstr(fmt::format("start_sealed=[Sealed:{}]", static_cast<int>(c.weld))));
    }
}

// Both summaries are logged even when the map has no movers, with zeros and empty brackets, so
// their fields stay the same whatever the map holds.
TEST(DoorSpawn, EmptyMapSummaries)
{
    const auto events = havenrun::capture_events();
    build(DoorSetup{});
    EXPECT_THAT(events.fields_of("movers_loaded"),
                ElementsAre("movers=0 blocking=0 hidden=0 constant_loop=0 constant_loop_blocking=0 spinning=0 "
                            "spinning_blocking=0 by_class={} by_state={} list=[]"));
    EXPECT_THAT(events.fields_of("doors_loaded"),
                ElementsAre("doors=0 trader_doors=0 colliders=0 triggers=0 triggers_without_doors=0 states={} "
                            "without_trigger=0 start_sealed=[] not_simulated=[] without_trigger_names=[]"));
}

// Fan and Still have the same rotation rate, but Fan alone has a fixed direction, so it alone
// counts as spinning and logs mover_spin. LoopDoor is a door: it stays out of the mover summary,
// where constant_loop is 0, and becomes the single entry in doors.
TEST(DoorSpawn, PlainMoverSummariesAndLoops)
{
    const auto events = havenrun::capture_events();
    // plain_mover is left at its default, which puts Fan and Still among the plain movers and not
    // in doors.
    MoverRecord spinner;
    spinner.object_name = "Fan";
    spinner.class_name = "Mover";
    spinner.initial_state = "Spinning";
    spinner.rotation_rate = {0, 8192, 0};
    spinner.fixed_rotation_direction = true;
    spinner.hidden = true;
    MoverRecord still = spinner;
    still.object_name = "Still";
    still.fixed_rotation_direction = false;
    still.tag = "Lift";
    MoverRecord loop = door_record("LoopDoor", "");
    loop.initial_state = "ConstantLoop";
    MoverSetup fan = setup_of(spinner);
    // The mesh spans 2, 1 and 0.5 m on the engine's x, y and z axes. At 50 map units to the metre,
    // and with engine z, x and y turning into map x, y and z, the list shows it as 25x100x50.
    fan.collision_vertices = {{0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {0.0f, 1.0f, -0.5f}};
    fan.collision_triangles = {{0, 1, 2}};
    DoorSetup setup;
    setup.movers = {fan, setup_of(still), setup_of(loop)};
    const Doors doors = build(std::move(setup));
    EXPECT_EQ(events.count("mover_spin"), 1u);
    EXPECT_THAT(events.fields_of("mover_spin").front(),
                HasSubstr("name=Fan class=Mover state=Spinning physics=0 rate=(0, 8192, 0) rot=(0, 0, 0) block=true"));
    // Still has no mesh and is listed as pass. The last part of an item is the tag, and the dash
    // in Fan's item stands for an empty one.
    EXPECT_THAT(events.fields_of("movers_loaded"),
                ElementsAre("movers=2 blocking=1 hidden=2 constant_loop=0 constant_loop_blocking=0 spinning=1 "
                            "spinning_blocking=1 by_class={\"Mover\": 2} by_state={\"Spinning(not_simulated)\": 2} "
                            "list=[Fan:Spinning(not_simulated):block(25x100x50):hidden:- "
                            "Still:Spinning(not_simulated):pass:hidden:Lift]"));
    ASSERT_EQ(doors.doors.size(), 1u);
    EXPECT_TRUE(doors.doors[0].mover.moving) << "a looping door starts at once";
    EXPECT_THAT(events.fields_of("door").front(), HasSubstr("door=LoopDoor event=loop_start by=begin_play"));
}

// A map's names, states and tags in the list each stay one item of one field.
TEST(DoorSpawn, MoverNamesFromTheMapCannotForgeFields)
{
    const auto events = havenrun::capture_events();
    MoverRecord mover;
    mover.object_name = "Fan event=forged";
    mover.class_name = "Mover";
    mover.initial_state = "Odd event=forged";
    mover.tag = "Lift event=forged";
    DoorSetup setup;
    setup.movers = {setup_of(mover)};
    build(std::move(setup));
    ASSERT_EQ(events.count("movers_loaded"), 1u);
    // Each part with a space in it is quoted on its own, so the colons and the (not_simulated)
    // suffix stay outside the quotes. Without the quotes, the text after the space would read as a
    // separate event field.
    EXPECT_THAT(events.fields_of("movers_loaded").front(),
                HasSubstr("list=[\"Fan event=forged\":\"Odd event=forged\"(not_simulated):pass:\"Lift event=forged\"]"));
}

// On a client a door waits for the host, except for a mover of class clientmover, matched in any
// case, and one in the ConstantLoop state, which run locally. Built from the same setup on the
// host, the first door is not host driven.
TEST(DoorSpawn, ClientMoversWaitForTheHost)
{
    MoverRecord client_mover = door_record("C", "");
    client_mover.class_name = "clientmover";
    MoverRecord loop = door_record("L", "");
    loop.initial_state = "ConstantLoop";
    DoorSetup setup;
    setup.movers = {setup_of(door_record("D", "")), setup_of(client_mover), setup_of(loop)};
    const Doors on_client = build(setup, true);
    EXPECT_TRUE(on_client.doors[0].mover.host_driven);
    EXPECT_FALSE(on_client.doors[1].mover.host_driven);
    EXPECT_FALSE(on_client.doors[2].mover.host_driven);
    const Doors on_host = build(setup, false);
    EXPECT_FALSE(on_host.doors[0].mover.host_driven);
}

TEST(DoorSpawn, TracedMoversFromTheEnvironment)
{
    ::setenv("BH_MOVER_TRACE", " liftA , ,DOOR2", 1);
    DoorSetup setup;
    setup.movers = {setup_of(door_record("LiftA", "")), setup_of(door_record("door2", "")),
                    setup_of(door_record("Door3", ""))};
    // The variable is read during the build and the result is kept in each mover, so it can be
    // cleared before the checks. Clearing it also keeps later tests in this process from
    // inheriting the list. Names match in any case: liftA selects LiftA and DOOR2 selects door2.
    const Doors doors = build(std::move(setup));
    ::unsetenv("BH_MOVER_TRACE");
    EXPECT_TRUE(doors.doors[0].mover.traced);
    EXPECT_TRUE(doors.doors[1].mover.traced);
    EXPECT_FALSE(doors.doors[2].mover.traced);
}

// A door panel 2 m wide and 2 m high facing the engine z axis.
MoverSetup door_panel()
{
    MoverRecord record = door_record("Gate", "Gate");
    record.initial_state = "TriggerToggle";
    record.block_zero_extent = true;
    // In seconds; half of the 0.2 s that the test below lets pass.
    record.move_time = 0.1f;
    record.key_positions[1] = {0.0f, 0.0f, 150.0f}; // 3 m up
    MoverSetup setup = setup_of(record);
    // The corners are in engine metres, unlike the key offsets, which are in map units. Two
    // triangles sharing the diagonal from corner 0 to corner 2 fill the rectangle.
    setup.collision_vertices = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}};
    setup.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
    return setup;
}

// Runs the plugins in an app from setup to the end of a move, to show that the entity's transform
// and the physics collider follow the mover's state, and not just that the state changes.
TEST(DoorApp, TheColliderFollowsTheOpeningDoor)
{
    core::App app;
    // Time moves only when the test advances it, so the length of the move does not depend on how
    // fast the machine runs.
    app.insert_resource(core::ManualClock{});
    app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
    app.add_plugins(physics::PhysicsPlugin{}, DoorPlugin{});
    // The panel goes into DoorSetup before the map schedule runs, because the doors are built from
    // what the setup holds at that point.
    app.world().resource_mut<DoorSetup>().movers.push_back(door_panel());
    app.world().run_schedule(map_change::PostMapLoad);
    app.update();

    const Doors& doors = app.world().resource<Doors>();
    ASSERT_EQ(doors.doors.size(), 1u);
    ASSERT_TRUE(doors.doors[0].mover.collider);
    // Copied out because it is needed again after further updates, when the mover state is looked
    // up afresh.
    const core::Entity collider = *doors.doors[0].mover.collider;
    EXPECT_NE(app.world().get<DoorCollider>(collider), nullptr);
    EXPECT_EQ(app.world().get<core::Name>(collider)->value, "Gate");
    const auto& physics = app.world().resource<physics::PhysicsWorld>();
    const auto id = app.world().get<physics::Collider>(collider)->id;
    EXPECT_EQ(physics.info(id)->layers.membership, collision::DOOR_LAYER | collision::DOOR_TRACES_LAYER);
    // A kinematic body goes where code puts it and is not pushed about by forces or contacts.
    EXPECT_EQ(physics.info(id)->motion, physics::Motion::Kinematic);

    // The ray starts 5 m in front of the panel at a height of 1 m and is 10 m long, so it crosses
    // the closed panel's plane halfway. The physics world is looked up on each call, so both calls
    // see its current state.
    const auto ray_hits = [&] {
        return app.world().resource<physics::PhysicsWorld>().cast_ray(
            {0.0f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, {}, physics::RayMode::Hollow).has_value();
    };
    EXPECT_TRUE(ray_hits()) << "closed, the door blocks the ray";

    toggle_to_key(app.world().resource_mut<Doors>().doors[0].mover, 1, "test");
    // Ten frames of 20 ms make 0.2 s, twice the move time, so the door has time to arrive and
    // stop.
    for (int i = 0; i < 10; ++i) {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    const MoverState& mover = app.world().resource<Doors>().doors[0].mover;
    EXPECT_EQ(mover.key, 1);
    EXPECT_FALSE(mover.moving);
    // 150 map units at 50 to the metre are 3 m. The panel then spans heights from 3 to 5 m, and
    // the ray at 1 m misses it.
    EXPECT_NEAR(app.world().get<core::Transform>(collider)->translation.y, 3.0f, 1e-5f);
    EXPECT_FALSE(ray_hits()) << "open, the ray passes under it";
}

} // namespace
} // namespace world::door

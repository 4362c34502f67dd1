// Movers meeting pawns: lifts carrying the player (also under a low
// ceiling), a swinging door pushing a zed aside, a door that cannot clear the
// player crushing and turning back, and the contacts that open plain movers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/collision.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"

namespace world::door {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr float FRAME = 0.02f;

// The plain flag decides where the spawned mover ends up: the tests find plain ones in
// Doors::movers and the others in Doors::doors, each in spawn order from index 0.
MoverRecord mover_record(std::string name, bool plain)
{
    MoverRecord record;
    record.object_name = std::move(name);
    record.plain_mover = plain;
    record.class_name = plain ? "Mover" : "BHDoorMover";
    // In this state neither standing nor bumping opens the mover, so a test has to start it by
    // trigger_mover or toggle_to_key.
    record.initial_state = "TriggerToggle";
    return record;
}

// Runs the door and physics plugins in a real app. The order matters: static geometry and use
// triggers go in first, then spawn(), then walkers and zeds, since a rider needs the collider that
// spawn() creates.
struct MoverWorld {
    core::App app;

    MoverWorld()
    {
        // Time stands still unless frame() advances this clock, so travel per frame is exact and
        // repeatable.
        app.insert_resource(core::ManualClock{});
        app.insert_resource(player::walk::MoveMode::Walk);
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, DoorPlugin{});
    }

    physics::PhysicsWorld& physics() { return app.world().resource_mut<physics::PhysicsWorld>(); }
    Doors& doors() { return app.world().resource_mut<Doors>(); }

    // Fills DoorSetup and runs PostMapLoad by hand, which builds Doors from it. Call it before
    // reading doors(). Only the mover list is replaced, so use triggers pushed earlier survive.
    void spawn(std::vector<MoverSetup> movers)
    {
        app.world().resource_mut<DoorSetup>().movers = std::move(movers);
        app.world().run_schedule(map_change::PostMapLoad);
        app.update(); // start-up, and a frame without time
    }

    // The mover must have a collider, because dereferencing an empty optional is undefined.
    core::Entity collider_of(const MoverState& mover) { return *mover.collider; }

    // The walker's centre stands one engine unit (its half height) above its feet.
    core::Entity walker(glm::vec3 feet, std::optional<core::Entity> ground)
    {
        player::walk::Walker walker;
        walker.center = feet + glm::vec3(0.0f, 1.0f, 0.0f);
        // The ground entity is what makes the walker a rider: the collider of a lift means it is
        // carried, nullopt means it stands on no mover.
        walker.ground = ground;
        return app.world().spawn(walker, engine::camera::FlyCamera{});
    }

    // The centre is in metres while radius and height are in engine units, 50 to the metre: 25
    // gives 0.5 m and 44 gives a half height of 0.88 m.
    core::Entity zed(std::uint64_t id, glm::vec3 centre)
    {
        zeds::zed::Zed zed;
        zed.id = id;
        zed.position = centre;
        zed.collision_radius = 25.0f;
        zed.collision_height = 44.0f;
        return app.world().spawn(zed);
    }

    void frame()
    {
        // The clock moves before the update, so the systems see these 20 ms in the same frame.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }

    // Copies the messages from position 0 on, so a test can look at the end for something written
    // several frames earlier.
    template <class T>
    std::vector<T> messages()
    {
        std::vector<T> out;
        for (const auto& stamped : app.world().resource<core::Messages<T>>().since(0))
            out.push_back(stamped);
        return out;
    }
};

// A lift: a 4 m square platform whose top is its pivot, rising 10 units to key 1 in one frame.
MoverSetup lift()
{
    MoverRecord record = mover_record("Lift", true);
    // With no travel time the whole move fits in a single frame, so one call of frame() shows the
    // final result.
    record.move_time = 0.0f;
    record.glide_type = 0;
    // Key 0 keeps its default, the base position. The third component is up, and 10 units are 0.2
    // m.
    record.key_positions[1] = {0.0f, 0.0f, 10.0f};
    MoverSetup setup;
    setup.record = record;
    test_worlds::SoupBuilder soup;
    soup.box({-2.0f, -0.5f, -2.0f}, {2.0f, 0.0f, 2.0f});
    setup.collision_vertices = soup.soup.vertices;
    for (const glm::uvec3& t : soup.soup.triangles)
        setup.collision_triangles.push_back({t.x, t.y, t.z});
    return setup;
}

TEST(MoverCarry, ALiftRaisesItsRiderByExactlyItsTravel)
{
    MoverWorld world;
    world.spawn({lift()});
    const core::Entity on_lift = world.collider_of(world.doors().movers[0]);
    // The feet start 1 mm above the platform, so the walker does not begin inside the lift.
    const core::Entity player = world.walker({0.0f, 0.001f, 0.0f}, on_lift);
    const auto events = havenrun::capture_events();

    // This only changes the mover's state; the travel and the carrying happen in the next frame.
    trigger_mover(world.doors().movers[0], "test");
    world.frame();

    EXPECT_EQ(world.doors().movers[0].key, 1);
    EXPECT_FALSE(world.doors().movers[0].moving);
    // 0.001 m for the feet, 1 m up to the centre and 0.2 m of travel make 1.201.
    EXPECT_NEAR(world.app.world().get<player::walk::Walker>(player)->center.y, 1.201f, 1e-5f);
    EXPECT_FALSE(events.has("mover_carry_hit"));
    ASSERT_EQ(events.count("mover_ride"), 1u);
    // 10 units in 0.02 s give a velocity of 500. The rider's centre is 1.201 m * 50 = 60.05 units
    // high, and the gap of 50.05 is that height less the lift's 10.
    EXPECT_THAT(events.fields_of("mover_ride")[0], HasSubstr("key=1 pos=(0.0, 0.0, 10.00) velocity_z=500.0 "
                                                             "riders=[player:(0.0, 0.0, 60.05):gap=50.05]"));
}

TEST(MoverCarry, ALowCeilingStopsTheRiderAndTheLiftTurnsBack)
{
    MoverWorld world;
    // The ceiling leaves the player's head 0.1 m (5 units) of room.
    test_worlds::SoupBuilder ceiling;
    ceiling.box({-3.0f, 2.101f, -3.0f}, {3.0f, 3.0f, 3.0f});
    // The ceiling belongs to the static world and not to a mover, so it stays put and blocks the
    // carry.
    ceiling.add_to(world.physics());
    MoverSetup setup = lift();
    setup.record.encroach_damage = 3;
    world.spawn({setup});
    const core::Entity on_lift = world.collider_of(world.doors().movers[0]);
    const core::Entity player = world.walker({0.0f, 0.001f, 0.0f}, on_lift);
    const auto events = havenrun::capture_events();

    trigger_mover(world.doors().movers[0], "test");
    world.frame();

    // Carried 5 units less the cast's skin (0.5 units), then found inside the lift.
    EXPECT_THAT(events.fields_of("mover_carry_hit"), ElementsAre("name=Lift pawn=player wanted=10.00 moved=4.50"));
    // The record leaves encroach_type unset, so 1 is the default, and here it leads to the return
    // reported below.
    EXPECT_THAT(events.fields_of("mover_carry_overlap"), ElementsAre("name=Lift pawn=player encroach_type=1"));
    EXPECT_THAT(events.fields_of("mover_encroach"), ElementsAre("name=Lift result=return key=1 prev_key=0"));
    // It turned round and used the rest of the frame to get back to key 0.
    const MoverState& mover = world.doors().movers[0];
    EXPECT_EQ(mover.pos, glm::vec3(0.0f));
    EXPECT_EQ(mover.key, 0);
    EXPECT_FALSE(mover.moving);
    // The carry of 4.5 units is 0.09 m, so the centre goes from 1.001 up to 1.091 and back. Taking
    // off the lift's full 0.2 m instead would leave it at 0.891, inside the platform.
    EXPECT_NEAR(world.app.world().get<player::walk::Walker>(player)->center.y, 1.001f, 1e-5f)
        << "the rider goes back by what it was carried, not through the lift";
    EXPECT_THAT(events.fields_of("mover_crush_damage"), ElementsAre("pawn=player amount=3"));
    const auto damage = world.messages<game::combat::PlayerDamaged>();
    // The lift goes up and comes back within one frame, yet the player is charged once.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].amount, 3.0f);
    EXPECT_EQ(damage[0].zed, game::combat::LEVEL_DAMAGE) << "no zed: the level";
    const auto sounds = world.messages<audio::PlaySound>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].sound, "Inf_Player.playerhurt.Wounding");
    EXPECT_EQ(sounds[0].slot, audio::SoundSlot::Interact);
}

TEST(MoverCarry, InFlyModeNobodyRides)
{
    MoverWorld world;
    // Replaces the Walk mode set by the constructor. The walker still names the lift as its
    // ground, so the mode alone decides that it is not carried.
    world.app.insert_resource(player::walk::MoveMode::Fly);
    world.spawn({lift()});
    const core::Entity player = world.walker({0.0f, 0.001f, 0.0f}, world.collider_of(world.doors().movers[0]));
    trigger_mover(world.doors().movers[0], "test");
    world.frame();
    // Exact comparison works because this is the same float sum that walker() computed.
    EXPECT_EQ(world.app.world().get<player::walk::Walker>(player)->center.y, 0.001f + 1.0f);
}

// A door leaf 2 m wide and 2 m high hinged on the vertical through its pivot,
// swinging a quarter turn in one second.
MoverSetup swing_door()
{
    // Not a plain mover, so it is reached through doors[0].mover.
    MoverRecord record = mover_record("Swing", false);
    record.move_time = 1.0f;
    record.glide_type = 0;
    // A full turn is 65536 units, so 16384 in the middle component is 90 degrees about the
    // vertical.
    record.key_rotations[1] = {0, 16384, 0};
    MoverSetup setup;
    setup.record = record;
    setup.collision_vertices = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
    // Two triangles make a leaf without thickness, lying along engine x while closed.
    setup.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
    return setup;
}

TEST(MoverPush, ASwingingDoorPushesAZedOutOfItsWay)
{
    MoverWorld world;
    world.spawn({swing_door()});
    // Half-way through the swing, 1.2 m from the hinge.
    const glm::quat open = engine_pose({}, {0.0f, 16384.0f, 0.0f}).rotation;
    // The sum of the closed and the open direction bisects the angle between them, so this points
    // 45 degrees into the swing.
    const glm::vec3 middle = glm::normalize(glm::vec3(1.0f, 0.0f, 0.0f) + open * glm::vec3(1.0f, 0.0f, 0.0f));
    // The zed starts 1.2 * sin 45 = 0.85 m from both the closed and the open leaf, more than its
    // radius of 0.5 m. It touches the door only during the swing.
    const glm::vec3 start = middle * 1.2f + glm::vec3(0.0f, 1.0f, 0.0f);
    const core::Entity zed = world.zed(7, start);
    const auto events = havenrun::capture_events();

    toggle_to_key(world.doors().doors[0].mover, 1, "test");
    // 60 frames are 1.2 s, enough for the swing of one second with some to spare.
    for (int i = 0; i < 60; ++i)
        world.frame();

    const MoverState& door = world.doors().doors[0].mover;
    EXPECT_EQ(door.key, 1);
    EXPECT_FALSE(door.moving) << "never blocked, the door opened fully";
    const glm::vec3 end = world.app.world().get<zeds::zed::Zed>(zed)->position;
    EXPECT_GT(glm::length(end - start), 0.1f);
    // The size is the zed's own in metres, and the query is limited to the door layer, so this
    // asks whether the zed ended clear of the opened leaf.
    EXPECT_FALSE(world.physics().cylinder_overlaps({0.5f, 0.88f}, end, {collision::DOOR_LAYER, {}}));
    const auto pushes = events.fields_of("door_push");
    ASSERT_FALSE(pushes.empty());
    for (const std::string& push : pushes) {
        EXPECT_THAT(push, HasSubstr("door=Swing pawn=zed7 "));
        EXPECT_THAT(push, HasSubstr(" cleared=true "));
    }
    EXPECT_FALSE(events.has("mover_crush_damage"));
}

// A door sliding 1 m along engine x toward a player pinned against a wall.
TEST(MoverPush, ADoorThatCannotClearThePlayerCrushesAndTurnsBack)
{
    MoverWorld world;
    test_worlds::SoupBuilder wall;
    // The near face of the wall is at x = 1, exactly where the door's travel ends, so nothing of
    // any width fits between them at the end.
    wall.box({1.0f, -1.0f, -5.0f}, {2.0f, 5.0f, 5.0f});
    wall.add_to(world.physics());
    MoverRecord record = mover_record("Slide", false);
    record.move_time = 0.5f;
    record.encroach_damage = 7;
    // The record's second component is engine x: 50 units are 1 m.
    record.key_positions[1] = {0.0f, 50.0f, 0.0f};
    MoverSetup setup;
    setup.record = record;
    setup.collision_vertices = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 1.0f}, {0.0f, 2.0f, -1.0f}};
    setup.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
    world.spawn({setup});
    // No ground is given, so the player is pushed by the door and not carried along as a rider.
    const core::Entity player = world.walker({0.59f, 0.0f, 0.0f}, std::nullopt);
    const auto events = havenrun::capture_events();

    toggle_to_key(world.doors().doors[0].mover, 1, "test");
    // Stops at the first crush, so the phase below is read while the door is still on its way
    // back. The limit of 30 frames is 0.6 s, longer than the 0.5 s of travel.
    for (int i = 0; i < 30 && !events.has("mover_crush_damage"); ++i)
        world.frame();

    EXPECT_THAT(events.fields_of("door_encroach"), ElementsAre("door=Slide result=return key=1 prev_key=0"));
    EXPECT_THAT(events.fields_of("mover_crush_damage"), ElementsAre("pawn=player amount=7"));
    const auto pushes = events.fields_of("door_push");
    ASSERT_FALSE(pushes.empty());
    // Earlier pushes may have succeeded; the last one is the failure that turned the door back.
    EXPECT_THAT(pushes.back(), HasSubstr(" cleared=false "));
    EXPECT_EQ(world.doors().doors[0].mover.phase, MoverPhase::Closing);
    EXPECT_EQ(world.doors().doors[0].mover.key, 0);
    EXPECT_LT(world.app.world().get<player::walk::Walker>(player)->center.x, 0.6f) << "never pushed into the wall";
    EXPECT_EQ(world.messages<game::combat::PlayerDamaged>().size(), 1u);
}

TEST(MoverPush, ACrushingMoverChargesAZedAndGoesOn)
{
    MoverWorld world;
    test_worlds::SoupBuilder wall;
    wall.box({1.0f, -1.0f, -5.0f}, {2.0f, 5.0f, 5.0f});
    wall.add_to(world.physics());
    MoverRecord record = mover_record("Press", true);
    record.move_time = 0.5f;
    record.encroach_damage = 4;
    // This is what differs from the sliding door above: the mover does not turn back when it
    // cannot clear the pawn.
    record.encroach_type = 2; // crush
    record.key_positions[1] = {0.0f, 50.0f, 0.0f};
    MoverSetup setup;
    setup.record = record;
    setup.collision_vertices = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 1.0f}, {0.0f, 2.0f, -1.0f}};
    setup.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
    world.spawn({setup});
    // With a radius of 0.5 m the zed reaches from -0.01 to 0.99, so it already meets the panel at
    // x = 0 and has 0.01 m left before the wall.
    const core::Entity zed = world.zed(3, {0.49f, 1.0f, 0.0f});
    const auto events = havenrun::capture_events();
    toggle_to_key(world.doors().movers[0], 1, "test");
    for (int i = 0; i < 30 && !events.has("mover_crush_damage"); ++i)
        world.frame();
    EXPECT_THAT(events.fields_of("mover_crush_damage"), ElementsAre("pawn=zed3 amount=4"));
    // Damage to a zed goes out as LevelDamageZed with a reason, where the player gets
    // PlayerDamaged.
    const auto damage = world.messages<player::pain::LevelDamageZed>();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].reason, "crushed");
    EXPECT_EQ(damage[0].zed, zed);
    EXPECT_TRUE(world.doors().movers[0].moving) << "a crushing mover keeps moving";
}

TEST(DoorTouch, ZedsThatAreGoneKeepNoTouchList)
{
    MoverWorld world;
    UseTriggerRecord trigger;
    trigger.object_name = "Use";
    trigger.collision_radius = 100.0f;
    trigger.collision_height = 100.0f;
    // Has to come before spawn(), which runs the schedule that reads DoorSetup.
    world.app.world().resource_mut<DoorSetup>().use_triggers.push_back(trigger);
    world.spawn({});
    const core::Entity zed = world.zed(7, {0.0f, 0.0f, 0.0f});
    world.frame();
    // Zed 7 is filed under key 8, its id plus one. The list holds trigger indices, here the single
    // trigger 0.
    EXPECT_THAT(world.doors().touched_triggers[8], ElementsAre(0u));
    world.app.world().despawn(zed);
    world.frame();
    // The entry itself must go, not just its contents, or the map would keep a key for a zed that
    // no longer exists.
    EXPECT_FALSE(world.doors().touched_triggers.contains(8));
}

// Builds a bare mover state without an app or a collider, enough for apply_mover_contacts, which
// works on Doors and the two contact lists.
MoverState plain_mover(std::string state, std::uint8_t bump_type = 0)
{
    MoverRecord record = mover_record("Pad", true);
    record.initial_state = std::move(state);
    record.bump_type = bump_type;
    return new_mover_state(record, core::Entity{}, std::nullopt);
}

TEST(MoverContacts, StandsAndBumpsOpenPlainMovers)
{
    using Kind = events::Instigator::Kind;
    const events::Instigator player{Kind::Player, 0};
    const events::Instigator zed{Kind::Zed, 4};
    // The standers field is the expected count of recorded standers, which is separate from
    // opening: a zed on a bump_type 0 pad is recorded but does not open it.
    struct Case {
        std::string state;
        std::uint8_t bump_type;
        std::vector<MoverStand> stands;
        std::vector<MoverBump> bumps;
        bool opens;
        std::size_t standers;
    };
    // In these rows bump_type 0 answers to the player alone and 1 to zeds as well. Two stands by
    // the same player count as one stander, and an index past the mover list is ignored.
    const std::vector<Case> cases = {
        {"StandOpenTimed", 0, {{player, 0}, {player, 0}}, {}, true, 1},
        {"StandOpenTimed", 0, {{zed, 0}}, {}, false, 1},
        {"StandOpenTimed", 1, {{zed, 0}}, {}, true, 1},
        {"StandOpenTimed", 0, {{player, 3}}, {}, false, 0}, // another map's mover index
        {"BumpOpenTimed", 0, {}, {{player, 0}}, true, 0},
        {"BumpOpenTimed", 0, {}, {{zed, 0}}, false, 0},
        {"BumpOpenTimed", 1, {}, {{zed, 0}}, true, 0},
        {"TriggerToggle", 1, {{player, 0}}, {{player, 0}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state + " bump_type=" + std::to_string(c.bump_type));
        const auto events = havenrun::capture_events();
        Doors doors;
        doors.movers.push_back(plain_mover(c.state, c.bump_type));
        apply_mover_contacts(doors, c.stands, c.bumps);
        EXPECT_EQ(doors.movers[0].phase == MoverPhase::Opening, c.opens);
        EXPECT_EQ(doors.movers[0].standers.size(), c.standers);
        // The line is written only for a bump that opens the mover, so a refused bump leaves no
        // trace.
        EXPECT_EQ(events.has("mover_bump"), c.opens && !c.bumps.empty());
    }
}

TEST(MoverContacts, ABumpOnAnOpenMoverWritesNothing)
{
    const auto events = havenrun::capture_events();
    Doors doors;
    doors.movers.push_back(plain_mover("BumpOpenTimed"));
    const events::Instigator player{events::Instigator::Kind::Player, 0};
    apply_mover_contacts(doors, {}, {{player, 0}});
    EXPECT_THAT(events.fields_of("mover_bump"), ElementsAre("name=Pad pawn=player state=BumpOpenTimed"));
    // The first bump has already set the mover opening, so the same contact now finds it busy and
    // the count stays at one.
    apply_mover_contacts(doors, {}, {{player, 0}});
    EXPECT_EQ(events.count("mover_bump"), 1u);
}

TEST(MoverContacts, AClientConsumesContactsWithoutActing)
{
    MoverWorld world;
    MoverSetup pad;
    pad.record = mover_record("Pad", true);
    pad.record.initial_state = "BumpOpenTimed";
    world.spawn({pad});
    world.app.world().resource_mut<DoorNet>().role = DoorRole::Client;
    // Written straight into the queue, so no pawn or collision is needed to produce the bump.
    world.app.world().resource_mut<core::Messages<MoverBump>>().write({{events::Instigator::Kind::Player, 0}, 0});
    world.frame();
    // With the client role gone, a bump still waiting in the queue would open the mover in this
    // frame.
    world.app.world().resource_mut<DoorNet>().role = DoorRole::Off;
    world.frame();
    EXPECT_EQ(world.doors().movers[0].phase, MoverPhase::Idle) << "the bump was used up on the client";
}

} // namespace
} // namespace world::door

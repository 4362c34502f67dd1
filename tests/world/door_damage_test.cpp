// Doors taking hits, breaking, coming back and being welded; and the door
// network between a host and a client world.
#include "world/door/damage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

MoverRecord door_record(std::string name)
{
    MoverRecord record;
    // This flag makes the record a door and not a plain mover, which also decides the event names
    // it logs under.
    record.plain_mover = false;
    record.object_name = std::move(name);
    record.class_name = "BHDoorMover";
    record.tag = "Doors";
    record.initial_state = "TriggerOpenTimed";
    return record;
}

// Doors behind one use trigger of maximum weld 100, all with health 100.
Doors doors_on_one_trigger(std::size_t count)
{
    Doors doors;
    DoorTrigger trigger;
    trigger.record.object_name = "Use";
    trigger.record.max_weld_strength = 100.0f;
    for (std::size_t i = 0; i < count; ++i) {
        DoorEntry door;
        // Names count up from Door0, so a log line tells which index was hit.
        door.mover = new_mover_state(door_record(fmt::format("Door{}", i)), core::Entity{}, std::nullopt);
        door.trigger = 0;
        door.max_weld = door.health = 100.0f;
        doors.doors.push_back(door);
        trigger.doors.push_back(i);
    }
    // push_back stores a copy, so the trigger goes in after its door list is filled. The link runs
    // both ways: a door holds the trigger's index 0 and the trigger lists the indices of its
    // doors.
    doors.triggers.push_back(trigger);
    return doors;
}

// The weld is held on the trigger and repeated on each of its doors, with sealed following from
// weld > 0. Setting all three here keeps a test from starting in a state where they disagree.
void weld_to(Doors& doors, float weld)
{
    doors.triggers[0].weld = weld;
    for (DoorEntry& door : doors.doors) {
        door.weld = weld;
        door.mover.sealed = weld > 0.0f;
    }
}

const DoorDamageBy PLAYER{DoorDamageBy::Kind::Player, 0};
// The number is the zed's id and shows up in the log as by=zed12.
const DoorDamageBy ZED{DoorDamageBy::Kind::Zed, 12};

TEST(DoorDamage, HitArithmetic)
{
    struct Case {
        const char* name;
        DoorDamageBy by;
        float amount;
        bool frag;
        bool small_arms;
        float weld; // 0: unsealed
        std::string result;
        float health;
        float weld_after;
    };
    // A zed hit of 10.7 comes out as 8: 10 * 0.85 = 8.5, with the fraction dropped before and
    // after scaling, and the result is raised to at least 5. Health loses half of the damage,
    // rounded down, so 5 costs 2 and 8 costs 4. A weld takes the damage in full and shields
    // health: 40 becomes 34 and leaves 80 - 34 = 46.
    const Case cases[] = {
        {"a weak zed hit still does 5", ZED, 3.0f, false, false, 0.0f, "damage=5 health_damage=2 health=98", 98, 0},
        {"zed damage is 85 percent", ZED, 10.7f, false, false, 0.0f, "damage=8 health_damage=4 health=96", 96, 0},
        {"a zed hit on a weld", ZED, 40.0f, false, false, 80.0f, "damage=34 weld=46", 100, 46},
        {"small shots do nothing", PLAYER, 49.0f, false, false, 0.0f, "ignored damage=49 frag=false", 100, 0},
        {"frag of 50 halves into health", PLAYER, 50.0f, true, false, 0.0f, "damage=50 health_damage=25 health=75",
         75, 0},
        {"small arms doors take strong shots", PLAYER, 60.0f, false, true, 80.0f, "damage=60 weld=20", 100, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Doors doors = doors_on_one_trigger(1);
        doors.doors[0].mover.record.small_arms_damage = c.small_arms;
        weld_to(doors, c.weld);
        DoorChanges changes;
        apply_hit(doors, {c.by, 0, c.amount, c.frag, "claw"}, changes);
        ASSERT_EQ(events.count("door_damage"), 1u);
        // The leading space and the following percent= fence the expected text in, so that
        // damage=5 cannot match inside health_damage=5, nor health=98 the start of a longer
        // number.
        EXPECT_THAT(events.fields_of("door_damage")[0], HasSubstr(" " + c.result + " percent="));
        EXPECT_EQ(doors.doors[0].health, c.health);
        EXPECT_EQ(doors.triggers[0].weld, c.weld_after);
        // This mark outlives the hit: a later weld on a door that a zed attacked is reduced by the
        // trigger's combat_seal_reduction.
        EXPECT_EQ(doors.doors[0].zed_attacked, c.by.kind == DoorDamageBy::Kind::Zed);
    }
}

TEST(DoorDamage, IgnoredHitsAreLoggedAndChangeNothing)
{
    const auto events = havenrun::capture_events();
    Doors doors = doors_on_one_trigger(1);
    // A door with no trigger has no weld to look up, so the hit is dropped but still logged. The
    // index 9 below, past the end of the list, is dropped without a line.
    doors.doors[0].trigger.reset();
    DoorChanges changes;
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    apply_hit(doors, {ZED, 9, 30.0f, false, "claw"}, changes); // a door of another map
    EXPECT_THAT(events.fields_of("door_damage"),
                ElementsAre("door=Door0 by=zed12 source=claw amount=30.0 ignored reason=no_trigger percent=0 "
                            "sealed=false"));
    EXPECT_EQ(doors.doors[0].health, 100.0f);
}

TEST(DoorDamage, AnEmptiedWeldBreaksEveryDoorOfTheTrigger)
{
    const auto events = havenrun::capture_events();
    Doors doors = doors_on_one_trigger(2);
    weld_to(doors, 20.0f);
    DoorChanges changes;
    // 30 becomes 25, more than the shared weld of 20, and the weld stops at 0 instead of going to
    // -5. The hit lands on door 1, yet door 0 breaks with it because both hang on the same
    // trigger.
    apply_hit(doors, {ZED, 1, 30.0f, false, "claw"}, changes);
    EXPECT_EQ(doors.triggers[0].weld, 0.0f);
    EXPECT_THAT(events.fields_of("door_broken"), ElementsAre("door=Door0 effect=BHMod.BHDoorExplodeWood",
                                                             "door=Door1 effect=BHMod.BHDoorExplodeWood"));
    for (const DoorEntry& door : doors.doors) {
        EXPECT_TRUE(door.broken);
        EXPECT_TRUE(door.mover.hidden);
        EXPECT_FALSE(door.mover.sealed);
        EXPECT_EQ(door.mover.sound_queue.back().kind, MoverSound::Kind::Broken);
    }
    EXPECT_EQ(changes.effects.size(), 2u);
}

TEST(DoorDamage, TwoFatalHitsBreakTheDoorOnce)
{
    const auto events = havenrun::capture_events();
    Doors doors = doors_on_one_trigger(1);
    // 25 damage costs 12 health, more than the 5 left, so the first hit breaks the door. Breaking
    // hides it, and hidden is the reason the second hit is refused; without that check the door
    // would break and log twice.
    doors.doors[0].health = 5.0f;
    // The surface type picks the break effect: 3 gives the metal one, while the default in the
    // test above gives wood.
    doors.doors[0].mover.record.surface_type = 3;
    DoorChanges changes;
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    EXPECT_THAT(events.fields_of("door_broken"), ElementsAre("door=Door0 effect=BHMod.BHDoorExplodeMetal"));
    EXPECT_THAT(events.fields_of("door_damage")[1], HasSubstr("ignored reason=hidden"));
}

TEST(DoorDamage, BlockedWeldStillSoundsItsHitsEveryHalfSecond)
{
    Doors doors = doors_on_one_trigger(1);
    weld_to(doors, 50.0f);
    doors.doors[0].mover.record.block_damaging_of_weld = true;
    DoorChanges changes;
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    // The cooldown counts up from the last sound, and the test moves it by hand because no frame
    // runs. At 0.4 the second hit stays silent and does not restart the count, so the third finds
    // 0.5 and sounds: two sounds for three hits.
    doors.doors[0].hit_sound_cooldown += 0.4f;
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    doors.doors[0].hit_sound_cooldown += 0.1f;
    apply_hit(doors, {ZED, 0, 30.0f, false, "claw"}, changes);
    EXPECT_EQ(doors.triggers[0].weld, 50.0f);
    EXPECT_EQ(doors.doors[0].mover.sound_queue.size(), 2u);
}

TEST(DoorDamage, BlastsReachDoorsByDistanceAndSight)
{
    const auto events = havenrun::capture_events();
    Doors doors = doors_on_one_trigger(3);
    doors.doors[0].mover.pos = {150.0f, 0.0f, 0.0f};
    doors.doors[1].mover.pos = {0.5f, 0.0f, 0.0f};
    doors.doors[2].mover.pos = {0.0f, 200.0f, 0.0f};
    // Door 2 is the blast's direct target and also within the radius of 300 at distance 200. It
    // must get the direct hit alone and not the radius damage on top.
    const DoorBlast blast{PLAYER, 2, "pipe", {0.0f, 0.0f, 0.0f}, 300.0f, 100.0f, true, true};
    const auto blocked = [](glm::vec3, glm::vec3 to) { return to.x > 100.0f; };
    const std::vector<DoorHit> hits = collect_hits(doors, {{"claw", 1, 12, 40.0f}}, {blast}, blocked);
    // Order matters to the indices below: the zed's claw hit first, then the direct hit, then the
    // radius hits. Door 0 yields a log line and no hit, as its sight line is blocked.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].source, "claw");
    EXPECT_EQ(hits[1].source, "pipe direct");
    EXPECT_EQ(hits[1].amount, 100.0f);
    EXPECT_EQ(hits[2].door, 1u);
    EXPECT_EQ(hits[2].source, "pipe radius distance=1 scale=1.00") << "half a unit counts as one";
    // Damage falls off linearly with distance / radius. The distance of 0.5 is raised to 1, so the
    // factor is 1 - 1 / 300 and the amount 99.67; the logged scale rounds that to 1.00.
    EXPECT_NEAR(hits[2].amount, 100.0f * (1.0f - 1.0f / 300.0f), 1e-4f);
    EXPECT_THAT(events.fields_of("door_blast_blocked"), ElementsAre("door=Door0 source=pipe distance=150"));

    const auto open = [](glm::vec3, glm::vec3) { return false; };
    // With no direct door, door 2 is reached by the radius too, which makes three hits. Door 0 at
    // 150 gets 100 * (1 - 150 / 300) = 50.
    const DoorBlast area{ZED, std::nullopt, "scream", {0.0f, 0.0f, 0.0f}, 300.0f, 100.0f, true, false};
    const std::vector<DoorHit> area_hits = collect_hits(doors, {}, {area}, open);
    ASSERT_EQ(area_hits.size(), 3u);
    EXPECT_NEAR(area_hits[0].amount, 50.0f, 1e-4f) << "half way out, half the damage";
}

TEST(DoorDamage, BlastsWithoutAUsableRadiusReachOnlyTheirDirectDoor)
{
    Doors doors = doors_on_one_trigger(2);
    doors.doors[0].mover.pos = {10.0f, 0.0f, 0.0f};
    doors.doors[1].mover.pos = {20.0f, 0.0f, 0.0f};
    const auto open = [](glm::vec3, glm::vec3) { return false; };
    // The falloff divides by the radius, so these values would give a meaningless amount. NaN
    // compares false with everything and would slip past a plain test for radius <= 0, and
    // infinity would reach every door on the map.
    for (const float radius : {std::nanf(""), 0.0f, -5.0f, std::numeric_limits<float>::infinity()}) {
        const DoorBlast blast{PLAYER, 1, "pipe", {0.0f, 0.0f, 0.0f}, radius, 100.0f, true, false};
        const std::vector<DoorHit> hits = collect_hits(doors, {}, {blast}, open);
        ASSERT_EQ(hits.size(), 1u) << "radius " << radius;
        EXPECT_EQ(hits[0].source, "pipe direct");
    }
}

TEST(DoorRespawn, BrokenDoorsComeBackWhereTheyBelong)
{
    struct Case {
        const char* name;
        bool should_be_open;
        std::uint8_t key;
        std::uint8_t want_key;
    };
    const Case cases[] = {
        {"a closed wish brings it to key 0", false, 1, 0},
        {"an open wish brings it to its last key", true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Doors doors = doors_on_one_trigger(2);
        DoorChanges changes;
        break_door(doors, 0, "test", changes);
        MoverState& mover = doors.doors[0].mover;
        // Setting both keys makes the door rest at that key, with no leg of a move left between
        // two keys.
        mover.key = mover.prev_key = c.key;
        mover.should_be_open = c.should_be_open;
        doors.doors[1].health = 10.0f;
        // Breaking has already recorded changes, so they are dropped here and shown below counts
        // the respawn alone.
        changes = {};
        respawn_broken_doors(doors, changes);
        // A door that comes back may have to travel to its key, so it gets 2.5 s of motion. The
        // zero-length tick after each step lets the machine handle an arrival.
        for (int i = 0; i < 5; ++i) {
            step_mover(mover, 0.5f, {});
            tick_mover(mover, 0.0f);
        }
        EXPECT_EQ(mover.key, c.want_key);
        EXPECT_FALSE(mover.moving);
        EXPECT_FALSE(doors.doors[0].broken);
        EXPECT_FALSE(mover.hidden);
        EXPECT_EQ(doors.doors[1].health, 100.0f) << "every door's health is refilled";
        EXPECT_EQ(changes.shown.size(), 1u);
        // Door 0 alone was broken, but the health reset covers both doors, hence 1 and 2.
        EXPECT_THAT(events.fields_of("doors_respawn"), ElementsAre("broken_back=1 health_reset=2"));
    }
}

TEST(DoorRespawn, StartSealedDoorsComeBackWelded)
{
    Doors doors = doors_on_one_trigger(2);
    doors.triggers[0].record.max_weld_strength = 500.0f;
    doors.doors[0].max_weld = 500.0f;
    doors.doors[0].mover.record.start_sealed = true;
    // The percentage is taken of the trigger's maximum weld: 40 percent of 500 is 200.
    doors.doors[0].mover.record.start_sealed_weld_percent = 40.0f;
    DoorChanges changes;
    break_door(doors, 0, "test", changes);
    respawn_broken_doors(doors, changes);
    EXPECT_EQ(doors.triggers[0].weld, 200.0f);
    // Door 1 is not marked start_sealed and was never broken, but it shares the trigger's weld and
    // is therefore sealed along with door 0.
    EXPECT_EQ(doors.doors[1].weld, 200.0f);
    EXPECT_TRUE(doors.doors[1].mover.sealed);
    EXPECT_EQ(doors.doors[0].mover.phase, MoverPhase::Idle);
}

TEST(DoorWeld, CaseTable)
{
    struct Case {
        const char* name;
        bool closed;
        float weld; // on the trigger; sealed when above 0
        bool unweld;
        bool disallow;
        bool zed_attacked;
        std::string result;
        float weld_after;
        float health_after;
    };
    // Each row applies 10 to door 0. Topping up stops at 100, so 95 gains 5. Unwelding has no
    // floor, so 4 ends at -6, which counts as unsealed. Unwelding a door without weld costs it 5
    // health instead. Where welding is disallowed or the door stands open, a sealed door loses 10
    // of its weld.
    const Case cases[] = {
        {"weld tops up to the maximum", true, 95, false, false, false, "welded added=5.0", 100, 100},
        {"at the maximum adds nothing", true, 100, false, false, false, "welded added=0.0", 100, 100},
        {"an open unsealed door", false, 0, false, false, false, "nothing reason=not_closed", 0, 100},
        {"unwelding an unsealed door", true, 0, true, false, false, "health=95 nothing reason=disallowed", 0, 95},
        {"unwelding goes below zero", true, 4, true, false, false, "unwelded removed=10.0", -6, 100},
        {"a disallowed weld damages it", true, 50, false, true, false, "weld_damaged", 40, 100},
        {"disallowed and unsealed", true, 0, false, true, false, "nothing reason=disallowed", 0, 100},
        {"after a zed attack welding counts half", true, 0, false, false, true, "welded added=5.0", 5, 100},
        {"an open sealed door is damaged", false, 50, false, false, false, "weld_damaged", 40, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doors doors = doors_on_one_trigger(2);
        // This factor applies to doors a zed has attacked: 10 * 0.5 = 5 in the row for it. The
        // other rows show that it has no effect without the mark.
        doors.triggers[0].record.combat_seal_reduction = 0.5f;
        weld_to(doors, c.weld);
        doors.doors[0].mover.closed = c.closed;
        doors.doors[0].mover.record.disallow_weld = c.disallow;
        doors.doors[0].zed_attacked = c.zed_attacked;
        EXPECT_EQ(apply_weld_hit(doors, 0, 10.0f, c.unweld), c.result);
        EXPECT_EQ(doors.triggers[0].weld, c.weld_after);
        // Door 1 was not the target, so a wrong value here means the weld was changed on one door
        // without being passed on to the rest.
        EXPECT_EQ(doors.doors[1].weld, c.weld_after) << "the trigger's doors share the weld";
        EXPECT_EQ(doors.doors[1].mover.sealed, c.weld_after > 0.0f);
        EXPECT_EQ(doors.doors[0].health, c.health_after);
    }
    Doors doors = doors_on_one_trigger(1);
    doors.doors[0].trigger.reset();
    EXPECT_EQ(apply_weld_hit(doors, 0, 10.0f, false), "ignored reason=no_trigger");
}

// ---- in a running program

struct DoorWorld {
    core::App app;

    explicit DoorWorld(DoorRole role)
    {
        app.insert_resource(core::ManualClock{});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, DoorPlugin{});
        app.update();
        // The role has to be set before PostMapLoad runs below, because a client's doors are
        // already host_driven when this constructor returns.
        app.world().resource_mut<DoorNet>().role = role;
        // One door panel 2 m wide and 2 m high in the plane z = 0, behind one trigger.
        DoorSetup& setup = app.world().resource_mut<DoorSetup>();
        MoverSetup door;
        door.record = door_record("Gate");
        door.record.initial_state = "TriggerToggle";
        door.record.move_time = 0.1f;
        door.record.block_zero_extent = true; // in the welder's sight
        // Key positions are in served units while the collision vertices are in engine units, so
        // 150 lifts the 2 m panel by 3 m.
        door.record.key_positions[1] = {0.0f, 0.0f, 150.0f};
        door.collision_vertices = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}};
        door.collision_triangles = {{0, 1, 2}, {0, 2, 3}};
        door.entity = app.world().spawn(render::gpu::Visibility::Inherited);
        setup.movers.push_back(door);
        UseTriggerRecord trigger;
        trigger.object_name = "Use";
        // The event equals the tag that door_record gives the door, which is how a trigger names
        // its doors.
        trigger.event = "Doors";
        trigger.max_weld_strength = 100.0f;
        trigger.collision_radius = 100.0f;
        trigger.collision_height = 100.0f;
        setup.use_triggers.push_back(trigger);
        // Loading turns the DoorSetup filled above into the Doors resource. Until this has run,
        // door() has no element 0 to return.
        app.world().run_schedule(map_change::PostMapLoad);
    }

    void frame()
    {
        // At 20 ms a frame, the door's move time of 0.1 s takes several frames, so a test can
        // catch it in Opening.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    template <class T>
    void write(T message)
    {
        // Writing queues the message; the door systems act on it in the next frame.
        app.world().resource_mut<core::Messages<T>>().write(std::move(message));
    }
    DoorEntry& door() { return app.world().resource_mut<Doors>().doors[0]; }
    DoorNet& net() { return app.world().resource_mut<DoorNet>(); }
    bool blocks_ray()
    {
        // The ray starts 5 m in front of the panel at half its height and reaches 10 m, so it
        // meets the panel whenever its collision is present.
        return app.world().resource<physics::PhysicsWorld>().cast_ray({0.0f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, 10.0f,
                                                                      {}, physics::RayMode::Hollow).has_value();
    }
    render::gpu::Visibility shown() { return *app.world().get<render::gpu::Visibility>(door().mover.entity); }
};

// The origin is 3 m in front of the panel, logged as distance=150 since 3 / 0.02 = 150. The
// direction has length 2, and the distance still comes out right, so it need not be normalized.
const WeldHit AT_THE_GATE{{0.0f, 1.0f, -3.0f}, {0.0f, 0.0f, 2.0f}, 200.0f, 30.0f, false};

TEST(DoorApp, WeldedBrokenAndBack)
{
    const auto events = havenrun::capture_events();
    DoorWorld world(DoorRole::Off);
    world.write(AT_THE_GATE);
    world.frame();
    EXPECT_EQ(world.door().weld, 30.0f);
    EXPECT_TRUE(world.door().mover.sealed);
    EXPECT_THAT(events.fields_of("weld_hit"),
                ElementsAre("mode=weld door=Gate distance=150 damage=30 welded added=30.0 weld=30.0 max=100 "
                            "percent=30 sealed=true"));
    EXPECT_EQ(world.app.world().resource<WeldView>().last_weld_door, 0u);

    // 40 becomes 34, more than the weld of 30, so the door breaks through its emptied weld while
    // its health is still full.
    world.write(ZedDoorHit{"claw", 0, 5, 40.0f});
    world.frame();
    EXPECT_TRUE(world.door().broken);
    EXPECT_EQ(world.shown(), render::gpu::Visibility::Hidden);
    EXPECT_FALSE(world.blocks_ray()) << "a broken door lets everything through";

    world.write(RespawnDoors{});
    // Two requests in the same frame must lead to one respawn and one log line.
    world.write(RespawnDoors{});
    world.frame();
    EXPECT_EQ(events.count("doors_respawn"), 1u);
    EXPECT_FALSE(world.door().broken);
    EXPECT_EQ(world.door().health, 100.0f);
    EXPECT_EQ(world.shown(), render::gpu::Visibility::Inherited);
    EXPECT_TRUE(world.blocks_ray());
}

// Peer 3 as the host holds it: standing where the welder fires from.
const DoorSender AT_THE_GATE_SENDER{glm::vec3(150.0f, 0.0f, 50.0f), 1000.0f};

// The network play layer's part, in one step: the client's requests to the
// host (as peer 3) and the host's states to the client.
void carry_net(DoorWorld& host, DoorWorld& client)
{
    // Exchanging the list for an empty one delivers each request once, however often the worlds
    // are carried. The host sees the sender's position as part of the envelope and not as
    // something the client put into the request.
    for (DoorRequest& request : std::exchange(client.net().requests_out, {}))
        host.net().requests_in.push_back({3, std::move(request), AT_THE_GATE_SENDER});
    // The states are copied and replace what the client had. They are a full picture and not a
    // list of changes, so carrying them twice does no harm.
    client.net().received = host.net().states_out;
}

// The host publishes its states at the start of its door systems, so a change
// made in one host frame goes out with the next.
void publish(DoorWorld& host, DoorWorld& client)
{
    host.frame();
    carry_net(host, client);
    client.frame();
}

TEST(DoorNetwork, AClientFollowsTheHost)
{
    const auto events = havenrun::capture_events();
    DoorWorld host(DoorRole::Host);
    DoorWorld client(DoorRole::Client);
    EXPECT_TRUE(client.door().mover.host_driven);

    // A weld tick on the client goes to the host; the client sees it with the next states.
    client.write(AT_THE_GATE);
    // This frame turns the weld into an outgoing request and leaves the client's own door alone,
    // hence the 0 below.
    client.frame();
    EXPECT_EQ(client.door().weld, 0.0f);
    carry_net(host, client);
    host.frame();
    EXPECT_EQ(host.door().weld, 30.0f);
    EXPECT_THAT(events.fields_of("weld_hit_remote"),
                ElementsAre("peer=3 mode=weld door=Gate damage=30 welded added=30.0 weld=30.0 sealed=true"));
    // One host frame is enough here: by its end the states already hold the weld that came in as a
    // request. The zed hit further down arrives as a host message and needs the extra frame in
    // publish.
    carry_net(host, client);
    client.frame();
    EXPECT_EQ(client.door().weld, 30.0f);
    EXPECT_TRUE(client.door().mover.sealed);

    // The host breaks it; the client breaks it too, then restores it with the host.
    host.write(ZedDoorHit{"claw", 0, 5, 40.0f});
    host.frame();
    publish(host, client);
    EXPECT_TRUE(client.door().broken);
    EXPECT_EQ(client.shown(), render::gpu::Visibility::Hidden);
    EXPECT_FALSE(client.blocks_ray());
    host.write(RespawnDoors{});
    host.frame();
    publish(host, client);
    EXPECT_FALSE(client.door().broken);
    EXPECT_TRUE(client.blocks_ray());
    EXPECT_THAT(events.lines(), testing::Contains(HasSubstr("event=respawned by=host")));

    // A client's hits and blasts are the host's business.
    client.write(DoorBlast{PLAYER, 0, "shot", {}, 0.0f, 500.0f, false, true});
    // A blast of 500 would break an unwelded door with health 100 if the client applied it. It is
    // dropped with a log line and the host stays the one place where damage is decided.
    client.frame();
    EXPECT_FALSE(client.door().broken);
    EXPECT_THAT(events.fields_of("door_blast_ignored"), ElementsAre("source=shot reason=network_client"));

    // The host opens the door; the client opens it as well.
    toggle_to_key(host.door().mover, 1, "test");
    // The toggle was made between frames, so the next host frame already sends it out and a single
    // publish will do.
    publish(host, client);
    EXPECT_EQ(client.door().mover.phase, MoverPhase::Opening);

    // States beyond the client's doors (another build of the map) are left alone.
    carry_net(host, client);
    // received is an optional, so the carry just before makes sure that it holds a list. The extra
    // state has no matching door, and applied must keep one entry per door.
    client.net().received->push_back({1.0f, std::nullopt, true, true, true});
    client.frame();
    EXPECT_EQ(client.net().applied.size(), 1u);

    // A use request for a trigger the host does not have is dropped.
    host.net().requests_in.push_back({3, UseRequest{9, {150.0f, 0.0f, 50.0f}}, AT_THE_GATE_SENDER});
    host.frame();
    EXPECT_FALSE(events.has("door_use_remote"));
}

TEST(DoorNetwork, MapUnloadForgetsThePerMapLists)
{
    DoorWorld host(DoorRole::Host);
    DoorNet& net = host.net();
    // Each list gets an entry tied to the current map by an index or a position. Such an index
    // could point at a different door after the change.
    net.requests_out.push_back(UseMapTriggerRequest{});
    net.map_uses_in.push_back({1, {}});
    net.shots_in.push_back({1, {shootable::MapShotTarget::Kind::Mover, 2}, 3.0f, false});
    net.received = std::vector<DoorNetState>(2);
    net.applied.assign(2, std::nullopt);
    host.app.world().run_schedule(map_change::MapUnload);
    const DoorNet& after = host.app.world().resource<DoorNet>();
    // The role belongs to the session and not to the map, so it has to survive the unload while
    // the lists go.
    EXPECT_EQ(after.role, DoorRole::Host);
    EXPECT_TRUE(after.requests_out.empty());
    EXPECT_TRUE(after.map_uses_in.empty()) << "a use from the old map never acts on the new one";
    EXPECT_TRUE(after.shots_in.empty());
    EXPECT_FALSE(after.received);
    EXPECT_TRUE(after.applied.empty());
}

} // namespace
} // namespace world::door

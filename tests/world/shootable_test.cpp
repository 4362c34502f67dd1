// Shots and blasts on doors, movers, shoot triggers and smashable props;
// thrown cash as a toucher; the per-map report of what can be shot.
#include "world/shootable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/door/mover_machine.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"

namespace world::shootable {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = MapShotTarget::Kind;

// Builds a mover that damage can set off, with a threshold of 10 and a collision radius of 20. The
// expected figures below depend on both: a shot of 9.9 is refused, and blast distances shrink by
// 20 before damage falls off. Tests change single fields on the returned record.
door::MoverRecord mover_record(std::string name, glm::vec3 at)
{
    door::MoverRecord record;
    record.object_name = std::move(name);
    record.class_name = "Mover";
    record.initial_state = "TriggerOpenTimed";
    record.damage_triggered = true;
    record.damage_threshold = 10.0f;
    record.collision_radius = 20.0f;
    record.base_position = at;
    return record;
}

// Puts one door and one mover at index 0 of their own lists, so an index alone does not identify a
// target. The kind in MapShotTarget has to choose the list, and a router that mixed them up would
// log Gate where Lift is expected.
door::Doors one_of_each()
{
    door::Doors doors;
    door::DoorEntry gate;
    door::MoverRecord gate_record = mover_record("Gate", {});
    // Set before new_mover_state runs, because the state is built from the record as it stands at
    // that call.
    gate_record.plain_mover = false;
    gate.mover = door::new_mover_state(gate_record, core::Entity{}, std::nullopt);
    doors.doors.push_back(gate);
    doors.movers.push_back(door::new_mover_state(mover_record("Lift", {100, 0, 0}), core::Entity{}, std::nullopt));
    return doors;
}

// Builds an active trigger that reacts to shots, a cylinder of radius 40 and height 40. The damage
// threshold keeps its default, which the report test prints as 0, so even a hit of 0 damage fires
// it.
events::MapTrigger shoot_trigger(std::string name, glm::vec3 at)
{
    events::MapTrigger trigger;
    trigger.name = std::move(name);
    trigger.event = "Bell";
    trigger.trigger_type = 4;
    trigger.active = true;
    trigger.collide = true;
    trigger.location = at;
    trigger.collision_radius = 40.0f;
    trigger.collision_height = 40.0f;
    return trigger;
}

events::MapEvents one_trigger()
{
    events::MapEvents events;
    // A non-zero clock shows that log lines take their time from the trigger graph: it comes out
    // as clock=1.500 here, while the mover blasts below, run without a graph, log clock=0.000.
    events.clock = 1.5f;
    events.triggers.push_back(shoot_trigger("Target", {0, 200, 0}));
    return events;
}

// Converting a float outside the int32 range is undefined in C++, as is converting NaN, so
// whole_damage has to sort out such values before it casts.
TEST(ShootableDamage, WholeNumbers)
{
    struct Case {
        const char* name;
        float damage;
        std::int32_t want;
    };
    // Near 2^31 floats lie 128 apart, so 2147483520 is the last one that fits and 2147483647 has
    // no float of its own. A clamp that compares against the int limit as a float really compares
    // against 2147483648. On the low side -2147483648 is exact and must pass unchanged.
    const Case cases[] = {
        {"truncates toward zero", 12.9f, 12},
        {"negative truncates toward zero", -12.9f, -12},
        {"NaN is 0", std::numeric_limits<float>::quiet_NaN(), 0},
        {"the largest float below the limit stays", 2147483520.0f, 2147483520},
        {"above the limit saturates", 2147483648.0f, 2147483647},
        {"infinity saturates", std::numeric_limits<float>::infinity(), 2147483647},
        {"the lowest limit holds", -2147483648.0f, -2147483647 - 1},
        {"below the lowest limit saturates", -1e12f, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole_damage(c.damage), c.want);
    }
}

// Runs a single shot through route_map_shots per case and checks the log line plus the three
// places a shot can go: door blasts, smash requests and the requests sent to the host. A client
// sends its shot whatever the target kind; the other roles resolve it on the spot.
TEST(ShootableShots, RoutedByRoleAndKind)
{
    struct Case {
        const char* name;
        door::DoorRole role;
        MapShotTarget target;
        float damage;
        const char* event; // the one line expected, "" for none
        const char* fields;
        // Expected sizes of out.blasts, out.smash and net.requests_out, in that order.
        std::size_t blasts;
        std::size_t smash;
        std::size_t sent;
    };
    // Logged damage is the whole number, so 12.9 prints as 12 and 9.9 as 9, while the client line
    // keeps one decimal and prints 30.25 as 30.2. Indexes past the end of a list are included for
    // doors, movers and triggers, since a shot may name a target from another map.
    const Case cases[] = {
        {"a door shot becomes a door blast", door::DoorRole::Off, {Kind::Door, 0}, 12.9f, "map_shot",
         "clock=1.500 target=door:Gate how=shot weapon=Deagle damage=12 by=player", 1, 0, 0},
        {"a shot on a door of another map still blasts, named ?", door::DoorRole::Off, {Kind::Door, 7}, 5.0f,
         "map_shot", "clock=1.500 target=door:? how=shot weapon=Deagle damage=5 by=player", 1, 0, 0},
        {"a mover shot triggers the mover", door::DoorRole::Host, {Kind::Mover, 0}, 30.0f, "mover_damage",
         "clock=1.500 name=Lift how=shot weapon=Deagle damage=30 by=player result=triggered state=TriggerOpenTimed "
         "threshold=10 pos=(100, 0, 0)",
         0, 0, 0},
        {"a weak mover shot is below the threshold", door::DoorRole::Off, {Kind::Mover, 0}, 9.9f, "mover_damage",
         "clock=1.500 name=Lift how=shot weapon=Deagle damage=9 by=player result=ignored reason=below_threshold "
         "threshold=10 pos=(100, 0, 0)",
         0, 0, 0},
        {"a mover of another map is ignored silently", door::DoorRole::Off, {Kind::Mover, 3}, 30.0f, "", "", 0, 0, 0},
        {"a trigger shot fires the trigger", door::DoorRole::Off, {Kind::Trigger, 0}, 30.0f, "trigger_damage",
         "clock=1.500 trigger=Target event=Bell how=shot weapon=Deagle damage=30 by=player result=fired", 0, 0, 0},
        {"a trigger of another map does nothing", door::DoorRole::Off, {Kind::Trigger, 4}, 30.0f, "", "", 0, 0, 0},
        {"a smashable shot is handed to the props", door::DoorRole::Off, {Kind::Smashable, 9}, 30.0f, "", "", 0, 1,
         0},
        {"a client sends its shot", door::DoorRole::Client, {Kind::Smashable, 2}, 30.25f, "map_shot_sent",
         "target=smashable2 damage=30.2 weapon=Deagle how=shot", 0, 0, 1},
        {"a client sends a door shot too", door::DoorRole::Client, {Kind::Door, 0}, 1.0f, "map_shot_sent",
         "target=door0 damage=1.0 weapon=Deagle how=shot", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        // Doors and events are rebuilt for each case because a hit changes them: a triggered mover
        // leaves its resting phase and a fired trigger queues work.
        door::Doors doors = one_of_each();
        events::MapEvents events = one_trigger();
        door::DoorNet net;
        net.role = c.role;
        ShotOutput out;
        route_map_shots({MapShot{"Deagle", "shot", c.damage, c.target, true}}, net, doors, &events, out);
        if (*c.event) {
            EXPECT_THAT(log.fields_of(c.event), ElementsAre(c.fields));
        } else {
            // Checks the whole log, so a silent case fails on a line of a different event too.
            EXPECT_THAT(log.lines(), IsEmpty());
        }
        // These are ASSERTs because the checks below index element 0. A wrong size ends the whole
        // test, so the remaining cases do not run.
        ASSERT_EQ(out.blasts.size(), c.blasts);
        ASSERT_EQ(out.smash.size(), c.smash);
        ASSERT_EQ(net.requests_out.size(), c.sent);
        if (c.blasts) {
            const door::DoorBlast& blast = out.blasts[0];
            // The index is passed on unchecked: the case for another map yields door 7 although
            // the list holds one door. Code that consumes the blasts has to test the range itself.
            EXPECT_EQ(blast.door, std::optional<std::size_t>(c.target.index));
            EXPECT_EQ(blast.source, "shot");
            // A shot names its door and carries no radius. As the blast table further down shows,
            // radius 0 reaches no mover, so this blast cannot spread to neighbours.
            EXPECT_EQ(blast.radius, 0.0f);
            EXPECT_EQ(blast.damage, c.damage) << "the door gets the shot's own damage";
            EXPECT_TRUE(blast.frag);
        }
        if (c.smash) {
            EXPECT_EQ(out.smash[0].prop, c.target.index);
            EXPECT_EQ(out.smash[0].how, "hit");
            // A default Instigator is the local player, the same one the log prints as by=player.
            EXPECT_EQ(out.smash[0].by, std::optional(events::Instigator{}));
        }
        if (c.sent)
            EXPECT_EQ(net.requests_out[0], door::DoorRequest(door::ShootRequest{c.target, c.damage, true}));
        // Picks out the one case that should move something. Index 3 is not in the list and 9.9 is
        // under the threshold of 10, so neither may be checked for an opening mover.
        if (c.target.kind == Kind::Mover && c.target.index == 0 && c.damage >= 10.0f)
            EXPECT_EQ(doors.movers[0].phase, door::MoverPhase::Opening);
    }
}

// A host handles its own shots and those its peers sent in one call. A peer's shot is logged as
// how=remote with no weapon, and its peer number must reach both the smash request and the queued
// trigger event.
TEST(ShootableShots, RemoteShotsFollowLocalOnesAsTheirPeer)
{
    const auto log = havenrun::capture_events();
    door::Doors doors = one_of_each();
    events::MapEvents events = one_trigger();
    door::DoorNet net;
    net.role = door::DoorRole::Host;
    // The entry holds the peer number, the target, the damage and the same closing flag a local
    // MapShot has.
    net.shots_in.push_back({7, {Kind::Trigger, 0}, 50.0f, false});
    net.shots_in.push_back({8, {Kind::Smashable, 1}, 5.0f, false});
    ShotOutput out;
    route_map_shots({MapShot{"Knife", "melee", 20.0f, {Kind::Door, 0}, false}}, net, doors, &events, out);
    EXPECT_THAT(log.fields_of("map_shot"),
                ElementsAre("clock=1.500 target=door:Gate how=melee weapon=Knife damage=20 by=player"));
    EXPECT_THAT(log.fields_of("trigger_damage"),
                ElementsAre("clock=1.500 trigger=Target event=Bell how=remote damage=50 by=peer7 result=fired"));
    ASSERT_EQ(out.smash.size(), 1u);
    EXPECT_EQ(out.smash[0].by, std::optional(events::Instigator{events::Instigator::Kind::Peer, 8}));
    // Were the queue left filled, the next call would apply the same remote shots again.
    EXPECT_TRUE(net.shots_in.empty()) << "the host takes the remote shots";
    // Firing a trigger queues its event instead of running it here, so the instigator has to
    // travel with the entry for later effects to be credited to peer 7.
    ASSERT_EQ(events.pending.size(), 1u);
    EXPECT_EQ(events.pending[0].instigator, std::optional(events::Instigator{events::Instigator::Kind::Peer, 7}));

    // Without a trigger graph a trigger shot is dropped.
    net.shots_in.push_back({7, {Kind::Trigger, 0}, 50.0f, false});
    route_map_shots({}, net, doors, nullptr, out);
    // The count is still the 1 from the first call, so the second remote trigger shot left no
    // line.
    EXPECT_EQ(log.count("trigger_damage"), 1u);
}

// A wall 1 m thick in the plane x = 4 (engine units), on the level layer;
// served-game points east of it (positive Y) lie behind it as seen from the origin.
struct WalledWorld {
    physics::PhysicsWorld physics;
    // The layer mask is a parameter so that the same wall can pose as level geometry, a door or a
    // shot-only shape.
    WalledWorld(physics::LayerMask layers = 1)
    {
        test_worlds::SoupBuilder wall;
        // The box reaches 10 units to each side of the origin on the other two axes, so a line
        // straight out from the origin cannot slip past its edge.
        wall.box({4.0f, -10.0f, -10.0f}, {5.0f, 10.0f, 10.0f}).add_to(physics, layers);
    }
    // The returned test answers true when the line is blocked, not when it is clear. It captures
    // this, so the WalledWorld must outlive it.
    SightTest sight() const
    {
        return [this](glm::vec3 from, glm::vec3 to) { return blast_blocked(physics, from, to); };
    }
};

// Makes an area blast owned by zed 4, logged as by=zed4 and source=pipe. It names no door, unlike
// the blast made from a shot, and the sight argument decides whether walls shield targets.
door::DoorBlast blast_at(glm::vec3 at, float radius, float damage, bool sight)
{
    return door::DoorBlast{{door::DoorDamageBy::Kind::Zed, 4}, std::nullopt, "pipe", at, radius, damage, sight, true};
}

// Pins down which collision layers stop a blast: bits 0, 5 and 9 do, bits 6 and 10 do not. The
// last case has equal end points, which give a ray no direction, and must come out clear instead
// of dividing by a zero length.
TEST(ShootableBlasts, LineOfSightInTheCollisionWorld)
{
    struct Case {
        const char* name;
        physics::LayerMask wall_layers;
        glm::vec3 target; // served-game units
        bool blocked;
    };
    const Case cases[] = {
        {"in front of the wall", 1, {0, 100, 0}, false},
        {"behind the wall", 1, {0, 400, 0}, true},
        {"behind a trace-blocking volume", 1u << 5, {0, 400, 0}, true},
        {"behind a static mesh's level-trace shape", 1u << 9, {0, 400, 0}, true},
        {"a door does not stop it", 1u << 6, {0, 400, 0}, false},
        {"a shot-only shape does not stop it", 1u << 10, {0, 400, 0}, false},
        {"a line of no length is clear", 1, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalledWorld world(c.wall_layers);
        EXPECT_EQ(blast_blocked(world.physics, {0, 0, 0}, c.target), c.blocked);
    }
}

// Damage falls off linearly with the distance to the mover's edge, which is the centre distance
// less its radius of 20 and not below 0. At 70 the edge is 50 away, so a blast of 100 over radius
// 100 deals 50. At 210 with radius 400 it is 190 away, giving 52.5, logged as 52.
TEST(ShootableBlasts, MoversTakeFallingDamageUnlessWalledOff)
{
    struct Case {
        const char* name;
        glm::vec3 mover; // served-game units
        float radius;
        bool sight;
        const char* fields; // "" when the blast misses it
    };
    // The reach includes its own edge: 120 - 20 = 100 is still hit, for 0 damage, while 121 is
    // not. NaN and infinity need refusing by name, since a test for "beyond the radius" is false
    // for NaN and an infinite radius would give every mover full damage.
    const Case cases[] = {
        {"at the origin the centre distance is 1", {0, 0, 0}, 100.0f, false,
         "clock=0.000 name=Lift how=blast source=pipe distance=1 damage=100 by=zed4 result=triggered "
         "state=TriggerOpenTimed threshold=10"},
        {"halfway out, half damage", {0, 70, 0}, 100.0f, false,
         "clock=0.000 name=Lift how=blast source=pipe distance=70 damage=50 by=zed4 result=triggered "
         "state=TriggerOpenTimed threshold=10"},
        {"at the edge nothing is left", {0, 120, 0}, 100.0f, false,
         "clock=0.000 name=Lift how=blast source=pipe distance=120 damage=0 by=zed4 result=ignored "
         "reason=below_threshold threshold=10"},
        {"beyond the edge it is missed", {0, 121, 0}, 100.0f, false, ""},
        {"behind the wall with a sight test", {0, 210, 0}, 400.0f, true, ""},
        {"behind the wall without one", {0, 210, 0}, 400.0f, false,
         "clock=0.000 name=Lift how=blast source=pipe distance=210 damage=52 by=zed4 result=triggered "
         "state=TriggerOpenTimed threshold=10"},
        {"radius 0 reaches nothing", {0, 0, 0}, 0.0f, false, ""},
        {"a NaN radius reaches nothing", {0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), false, ""},
        {"an infinite radius reaches nothing", {0, 0, 0}, std::numeric_limits<float>::infinity(), false, ""},
    };
    const WalledWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        door::Doors doors;
        doors.movers.push_back(door::new_mover_state(mover_record("Lift", c.mover), core::Entity{}, std::nullopt));
        door::MoverRecord still = mover_record("Still", c.mover);
        // This second mover stands in the same spot but does not react to damage. Expecting
        // exactly one line below proves that it is passed over.
        still.damage_triggered = false;
        doors.movers.push_back(door::new_mover_state(still, core::Entity{}, std::nullopt));
        // The null graph means that no triggers are considered, and the mover lines must still be
        // logged.
        blast_actors(blast_at({0, 0, 0}, c.radius, 100.0f, c.sight), doors, nullptr, world.sight());
        if (*c.fields)
            EXPECT_THAT(log.fields_of("mover_damage"), ElementsAre(c.fields));
        else
            EXPECT_THAT(log.lines(), IsEmpty());
    }
}

// Covers the two stages of a blast on triggers: actors_in_blast picks by type, collision and
// reach, then blast_actors drops those the sight test blocks. Walled passes the first stage and
// fails the second.
TEST(ShootableBlasts, ShootTriggersInReach)
{
    const WalledWorld world;
    events::MapEvents events;
    events.triggers.push_back(shoot_trigger("Near", {0, 50, 0}));
    events.triggers.push_back(shoot_trigger("Edge", {0, 140, 0}));       // edge distance 100: the radius
    events.triggers.push_back(shoot_trigger("Walled", {0, 210, 0}));     // in reach behind the wall
    // The larger radius brings it within reach despite the distance: 210 - 150 = 60, inside the
    // blast radius of 100. Only the wall can then keep it from firing.
    events.triggers.back().collision_radius = 150.0f;
    events.triggers.push_back(shoot_trigger("Far", {0, 141, 0}));        // just out of reach
    events.triggers.push_back(shoot_trigger("Spent", {0, 10, 0}));       // its collision is off
    events.triggers.back().collide = false;
    events.triggers.push_back(shoot_trigger("Touch", {0, 10, 0}));       // a touch trigger
    events.triggers.back().trigger_type = 2;
    const std::vector<TriggerInBlast> listed = actors_in_blast(events, {0, 0, 0}, 100.0f);
    ASSERT_EQ(listed.size(), 3u);
    // The entries hold positions in events.triggers, so they go stale if that list is reordered.
    EXPECT_EQ(listed[0].trigger, 0u);
    EXPECT_EQ(listed[1].trigger, 1u);
    EXPECT_EQ(listed[2].trigger, 2u);
    EXPECT_EQ(listed[1].edge, 100.0f);

    const auto log = havenrun::capture_events();
    door::Doors doors;
    // Near lies 50 - 40 = 10 from the centre and takes 90. Edge lies 140 - 40 = 100 away and takes
    // 0, yet fires because its threshold is 0.
    blast_actors(blast_at({0, 0, 0}, 100.0f, 100.0f, true), doors, &events, world.sight());
    EXPECT_THAT(log.fields_of("trigger_damage"),
                ElementsAre("clock=0.000 trigger=Near event=Bell how=blast source=pipe distance=50 damage=90 by=zed4 "
                            "result=fired",
                            "clock=0.000 trigger=Edge event=Bell how=blast source=pipe distance=140 damage=0 by=zed4 "
                            "result=fired"));
    EXPECT_THAT(actors_in_blast(events, {0, 0, 0}, std::numeric_limits<float>::quiet_NaN()), IsEmpty());
}

// The chain is the class's own name without its package, followed by CashPickup, Pickup and Actor,
// less whichever of these it already is. That comparison ignores case, but the spelling given is
// kept, so "bhmod.CASHPICKUP" starts with CASHPICKUP and does not list CashPickup again.
TEST(ShootableCash, ClassNames)
{
    struct Case {
        const char* name;
        const char* class_name;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"a cash pickup", "BHMod.CashPickup", {"CashPickup", "Pickup", "Actor"}},
        {"its name in another case", "bhmod.CASHPICKUP", {"CASHPICKUP", "Pickup", "Actor"}},
        {"a plain pickup is not added twice", "Pickup", {"Pickup", "CashPickup", "Actor"}},
        {"another class", "Mod.Wad", {"Wad", "CashPickup", "Pickup", "Actor"}},
        {"an actor", "Engine.actor", {"actor", "CashPickup", "Pickup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cash_class_chain(c.class_name), c.chain);
    }
}

// Cash becomes a toucher only if it was thrown, which shows in its having an arc. Its position is
// read from the arc at the time asked for, and its size comes from the pickup class.
TEST(ShootableCash, ThrownCashTouchesAlongItsFlight)
{
    namespace pk = game::pickups;
    pk::Pickups pickups;
    pk::PickupClass cash;
    cash.path = "BHMod.CashPickup", cash.collision_radius = 12.0f, cash.collision_height = 3.0f;
    // The table is keyed by the lower-case path, though the class itself keeps its mixed-case one.
    pickups.classes.emplace("bhmod.cashpickup", cash);
    const auto cash_at = [&](std::uint32_t id, const char* cls, std::vector<glm::vec3> arc, double start) {
        pk::ShownPickup p;
        p.id = id, p.class_path = cls, p.item = pk::item::Cash{10};
        // An empty arc leaves the pickup with neither a path nor a start time, like cash placed by
        // the level.
        if (!arc.empty()) {
            p.arc = pk::DropArc{std::move(arc), true};
            pickups.flights[id] = start;
        }
        pickups.shown[id] = p;
    };
    std::vector<glm::vec3> line;
    for (int i = 0; i <= 10; ++i)
        line.push_back({4.0f * static_cast<float>(i), 0.0f, 0.0f});
    cash_at(5, "BHMod.CashPickup", {}, 0.0);
    cash_at(100006, "bhmod.cashpickup", line, 1.0);
    cash_at(100007, "Mod.Wad", {{5, 5, 5}}, 0.0);
    // Cash 100006 started at 1.0, so 0.25 s have passed. Arc points are played at 30 a second,
    // which puts it 7.5 steps along; with 4 units a step that is x = 30, halfway between two
    // points.
    const std::vector<events::MapToucher> touchers = cash_touchers_at(pickups, 1.25);
    ASSERT_EQ(touchers.size(), 2u) << "the level's own cash touches nothing";
    // A toucher's id is the pickup's id plus 2^30, here 1073841830, so it cannot be used to look
    // up the pickup as it is.
    EXPECT_EQ(touchers[0].id, 100006u + 1073741824u);
    EXPECT_NEAR(touchers[0].location.x, 30.0f, 1e-3f);
    EXPECT_EQ(touchers[0].collision_radius, 12.0f);
    EXPECT_EQ(touchers[0].collision_height, 3.0f);
    // An arc of one point has no segment to interpolate, so the lookup has to stop at the last
    // point.
    EXPECT_EQ(touchers[1].location, glm::vec3(5, 5, 5)) << "after its last point it rests there";
    EXPECT_EQ(touchers[1].collision_radius, 20.0f) << "an unknown class touches with 20 by 5";
    EXPECT_EQ(touchers[1].collision_height, 5.0f);
}

TEST(ShootableReport, WhatTheMapHolds)
{
    door::Doors doors = one_of_each();
    // Changed after the state was built, which works because the report reads the record held
    // inside the state.
    doors.doors[0].mover.record.damage_triggered = true;
    door::MoverRecord odd = mover_record("Odd", {});
    // A state name the mover machine does not simulate. Odd therefore counts among the two
    // damage-triggered movers but is listed by name under not_simulated, leaving Lift as the one
    // supported.
    odd.initial_state = "Wobble";
    doors.movers.push_back(door::new_mover_state(odd, core::Entity{}, std::nullopt));
    events::MapEvents events = one_trigger();
    events.triggers.push_back(shoot_trigger("Nade", {}));
    // With this type it no longer counts as a shoot trigger. The Grenade proximity class set next
    // moves it to the cash_or_grenade list instead.
    events.triggers.back().trigger_type = 2;
    events.triggers.back().class_proximity = "Grenade";
    events.receivers["dance"] = {{"Bot1", "MechanicalManDance"}, {"Bot2", "mechanicalmandance"}};
    smashable::Smashables props;
    props.props.resize(3);
    // A prop counts as supported once it has a collider, so one of the three does and the other
    // two are reported as not simulated.
    props.props[1].collider = core::Entity{};
    EXPECT_EQ(shootables_fields("Sample", doors, events, &props),
              "map=Sample damage_triggered_movers=2 supported=1 not_simulated=1 [Odd] damage_triggered_doors=1 "
              "shoot_triggers=1 [Target:Bell:r40:h40:threshold0:active=true] cash_or_grenade_triggers=1 "
              "[Nade:Grenade:Bell] smashables=3 supported=1 not_simulated=2 robots=1");
}

// ---- in a running program

struct ShootableWorld {
    core::App app;

    // Builds an app with the physics, door, smashable and shootable plugins. The map-change
    // schedules are added by hand, as none of these calls adds a map-change plugin, and one update
    // runs so that tests start from an app that has already ticked.
    ShootableWorld()
    {
        app.insert_resource(core::ManualClock{});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, door::DoorPlugin{}, smashable::SmashablePlugin{},
                        ShootablePlugin{});
        app.update();
    }
};

// The report needs both a loaded map and a trigger graph. If the graph arrives later, the report
// waits for it and is not lost.
TEST(ShootableApp, ReportsOncePerMapLoadOnceTheGraphIsThere)
{
    const auto log = havenrun::capture_events();
    ShootableWorld world;
    world.app.update();
    EXPECT_FALSE(log.has("shootables_loaded")) << "no map loaded yet";
    world.app.insert_resource(map_change::MapEpoch{1, 1});
    world.app.update();
    EXPECT_FALSE(log.has("shootables_loaded")) << "no trigger graph";
    world.app.insert_resource(events::MapEvents{});
    world.app.update();
    // The second update runs with the same epoch; the single expected line shows that the report
    // is not repeated.
    world.app.update();
    EXPECT_THAT(log.fields_of("shootables_loaded"),
                ElementsAre("map=? damage_triggered_movers=0 supported=0 not_simulated=0 [] damage_triggered_doors=0 "
                            "shoot_triggers=0 [] cash_or_grenade_triggers=0 [] smashables=0 supported=0 "
                            "not_simulated=0 robots=0"));
}

// A stand-in shooter: what its hit entity is, through MapHits.
struct Resolved {
    // Holds one entry per lookup in the order the system makes them: five entities, then the
    // trigger line.
    std::vector<std::optional<MapShotTarget>> targets;
};

// An entity may carry several collider tags, and the order of checks decides: mover wins over
// door, and door wins over smashable. An untagged wall gives no target, and neither does prop
// number 70000, which does not fit in 16 bits.
TEST(ShootableApp, MapHitsFindsTheActorBehindAHitCollider)
{
    ShootableWorld world;
    core::World& w = world.app.world();
    const core::Entity both = w.spawn(door::MoverCollider{3}, door::DoorCollider{1});
    const core::Entity door = w.spawn(door::DoorCollider{2});
    const core::Entity prop = w.spawn(smashable::SmashCollider{5}, door::DoorCollider{4});
    const core::Entity wall = w.spawn();
    const core::Entity huge = w.spawn(smashable::SmashCollider{70000});
    // The system below takes this resource as a parameter, so it must exist before the update that
    // runs it.
    w.insert_resource(Resolved{});
    w.insert_resource(events::MapEvents{});
    w.resource_mut<events::MapEvents>().triggers.push_back(shoot_trigger("Target", {0, 200, 0}));
    // The entities are captured by value because the system keeps the lambda until the update runs
    // it.
    world.app.add_systems(core::Update, [=](MapHits hits, core::ResMut<Resolved> resolved) {
        for (const core::Entity entity : {both, door, prop, wall, huge})
            resolved->targets.push_back(hits.target_of(entity));
        // A trigger is looked up by the line of the shot, not by a hit entity. The one at (0, 200,
        // 0) lies midway on this line.
        const auto trigger = hits.trigger_on({0, 0, 0}, {0, 400, 0});
        resolved->targets.push_back(trigger ? std::optional(trigger->target) : std::nullopt);
        // Writing from the same system shows that MapHits can both look up targets and send shots.
        // Door 2 does not exist in this world, so the routing also has to cope with that index.
        hits.out.write(MapShot{"Deagle", "shot", 1.0f, {Kind::Door, 2}, false});
    });
    world.app.update();
    EXPECT_THAT(w.resource<Resolved>().targets,
                ElementsAre(MapShotTarget{Kind::Mover, 3}, MapShotTarget{Kind::Door, 2},
                            MapShotTarget{Kind::Door, 4}, std::nullopt, std::nullopt,
                            MapShotTarget{Kind::Trigger, 0}));
}

// Without ShootablePlugin nothing registers the MapShot message, and a system taking MapHits must
// stop the program with a message naming the field. EXPECT_DEATH runs the block in a child
// process, so the app is built inside it and the test runner survives.
TEST(ShootableAppDeathTest, MapHitsNeedsItsMessages)
{
    EXPECT_DEATH(
        {
            core::App app;
            app.add_systems(core::Update, [](MapHits) {});
            app.update();
        },
        "Message not initialized: world::shootable::MapHits::out");
}

} // namespace
} // namespace world::shootable

// Taking and dropping pickups: touches and the inventory's answers, drop arcs
// over colliders built in code, the drop timers, the host and two clients
// exchanging takes, lists and drops, and the scripted pickup actions.
#include "game/combat.hpp"
#include "engine/camera.hpp"
#include "game/pickups/plugin.hpp"
#include "game/pickups/take.hpp"
#include "base/net_session.hpp"
#include "player/walk.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"

#include <glm/gtc/quaternion.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game::pickups {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The tests' reach numbers all build on the default radius and height of 22; a class made here
// with other sizes would need new limits in the rows below.
PickupClass make_class(std::string path, PickupItem item, std::string message = "")
{
    PickupClass c;
    c.path = std::move(path);
    c.item = std::move(item);
    c.message = std::move(message);
    return c; // radius 22, height 22
}

// The map is keyed by the lower-case path while the class keeps its own spelling, so shown pickups
// and log lines say T.Vest and the lookup uses t.vest. A test that adds a class has to keep to
// this or the class counts as not loaded.
Pickups with_classes()
{
    Pickups p;
    p.classes.emplace("t.vest", make_class("T.Vest", item::Armour{50.0f}, "You got a vest"));
    p.classes.emplace("t.cash", make_class("T.Cash", item::Cash{25}));
    p.classes.emplace("t.gunpickup", make_class("T.GunPickup", item::Weapon{"T.Gun", std::nullopt, 3.0f}));
    return p;
}

// Makes a pickup at rest: no arc is set, so its position is where it is touched. Tests that need a
// flight add the arc and the start time themselves.
ShownPickup shown_at(std::uint32_t id, std::string cls, PickupItem item, glm::vec3 at)
{
    return ShownPickup{std::move(cls), std::nullopt, std::move(item), id, at, glm::ivec3(0), false};
}

// A player who can touch: the flag beside the position is on and the two view flags are off.
// Turning round one of the three stops touching, as the test of the dead and the lobby shows.
TouchView standing_at(glm::vec3 at)
{
    return TouchView{LocalPlayer{at, true}, false, false};
}

// A box given in served units and axes.
void served_box(world::physics::PhysicsWorld& physics, glm::vec3 center, glm::vec3 half,
                glm::quat turn = glm::quat(1, 0, 0, 0))
{
    // The half sizes are reordered because engine x is served y, engine y is served z and engine z
    // is served x; being sizes, they need the scale but no sign. The turn is not converted, so
    // callers give it in engine axes.
    physics.add_static_box(world::map::engine_point(center),
                           glm::vec3(half.y, half.z, half.x) * world::map::unit_scale, turn, 1u);
}

// ---- touching

TEST(PickupTouch, ReachIsRadiusPlusTwentyAndHeightPlusFifty)
{
    struct Row {
        glm::vec3 player;
        bool touched;
    };
    // With radius and height 22 the limits are 22 + 20 = 42 sideways and 22 + 50 = 72 up or down,
    // both inclusive. The last row is at both limits at once and still touches, so the reach is a
    // cylinder, not a ball.
    for (const Row& row : {Row{{42, 0, 0}, true}, Row{{43, 0, 0}, false}, Row{{0, 0, 72}, true},
                           Row{{0, 0, 73}, false}, Row{{0, -42, -72}, true}}) {
        // New pickups and touch memory for each row; with shared ones the third row would find
        // pickup 3 already touched and asked for.
        Pickups pickups = with_classes();
        pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {0, 0, 0});
        LocalTouch touch;
        const auto events = havenrun::capture_events();
        const auto uses = touch_pickups(touch, pickups, 1.0, standing_at(row.player), nullptr);
        EXPECT_EQ(uses.size(), row.touched ? 1u : 0u) << row.player.x << " " << row.player.z;
        if (row.touched) {
            // The last field is apply. A touch makes a question with apply=false, which gives
            // nothing yet; the inventory's answer decides what follows.
            EXPECT_EQ(uses[0], (PickupUse{"T.Vest", item::Armour{50.0f}, 3, false}));
            EXPECT_THAT(events.fields_of("pickup_touch")[0], StartsWith("id=3 class=T.Vest gives=armour:50 player=("));
        }
    }
}

// Two memories work together here. The touching set makes a use possible on entry only, and the
// requested map holds back a repeat for two seconds. An entry during that time is spent without a
// use, so the player must leave and enter again after it runs out.
TEST(PickupTouch, OncePerEntryAndTheRequestMemoryLastsTwoSeconds)
{
    Pickups pickups = with_classes();
    pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {0, 0, 0});
    LocalTouch touch;
    const TouchView in = standing_at({10, 0, 0});
    const TouchView out = standing_at({500, 0, 0});
    EXPECT_THAT(touch_pickups(touch, pickups, 1.0, in, nullptr), SizeIs(1));
    EXPECT_THAT(touch_pickups(touch, pickups, 1.1, in, nullptr), IsEmpty()) << "still in reach";
    touch_pickups(touch, pickups, 1.2, out, nullptr);
    // Re-entry 0.3 s after the request at 1.0. The pickup joins the touching set again although no
    // use is made, which is why the call at 3.0 also gives nothing.
    EXPECT_THAT(touch_pickups(touch, pickups, 1.3, in, nullptr), IsEmpty()) << "the request is remembered";
    // Exactly two seconds after the request the memory is gone, yet time alone does not start a
    // new use; an entry is needed.
    EXPECT_THAT(touch_pickups(touch, pickups, 3.0, in, nullptr), IsEmpty()) << "forgotten, but still in reach";
    touch_pickups(touch, pickups, 3.1, out, nullptr);
    EXPECT_THAT(touch_pickups(touch, pickups, 3.2, in, nullptr), SizeIs(1)) << "left and came back";
}

TEST(PickupTouch, DeadOrLobbyTouchesNothingAndEmptiesTheTouchingSet)
{
    Pickups pickups = with_classes();
    pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {0, 0, 0});
    // Three ways of being unable to touch: one view flag, the other view flag, and the player's
    // own flag turned off.
    for (TouchView view : {TouchView{LocalPlayer{{0, 0, 0}, true}, true, false},
                           TouchView{LocalPlayer{{0, 0, 0}, true}, false, true},
                           TouchView{LocalPlayer{{0, 0, 0}, false}, false, false}}) {
        LocalTouch touch;
        touch_pickups(touch, pickups, 1.0, standing_at({0, 0, 0}), nullptr);
        // Without this the request made at 1.0 would still be remembered at 1.2 and hide whether
        // the touching set had been emptied.
        touch.requested.clear();
        EXPECT_THAT(touch_pickups(touch, pickups, 1.1, view, nullptr), IsEmpty());
        EXPECT_THAT(touch.touching, IsEmpty());
        EXPECT_THAT(touch_pickups(touch, pickups, 1.2, standing_at({0, 0, 0}), nullptr), SizeIs(1)) << "touched anew";
    }
    // A view with no player is another matter than a dead one: the set is left as it is, so a
    // pickup the player was standing in does not count as newly entered when the player is back.
    LocalTouch touch;
    touch.touching.insert({3u, "T.Vest"});
    EXPECT_THAT(touch_pickups(touch, pickups, 1.0, TouchView{}, nullptr), IsEmpty());
    EXPECT_THAT(touch.touching, SizeIs(1)) << "no single player keeps the set";
}

// Builds a drop in flight from from to to. The 31 points are 30 steps of 1/30 s, so the flight
// takes one second from start, and the shown position is already the landing point.
Pickups flying_cash(double start, glm::vec3 from, glm::vec3 to)
{
    Pickups pickups = with_classes();
    ShownPickup cash = shown_at(100000, "T.Cash", item::Cash{25}, to);
    DropArc arc;
    for (int i = 0; i <= 30; ++i)
        arc.points.push_back(glm::mix(from, to, static_cast<float>(i) / 30.0f));
    arc.lands = true;
    cash.arc = arc;
    pickups.shown[100000] = cash;
    // The flight's start time is kept apart from the arc. The two together tell where the pickup
    // is at a given time; the arc alone has no clock.
    pickups.flights[100000] = start;
    return pickups;
}

// The drop stays within 20 units of the player, inside the 42 of reach, all the way. This keeps a
// thrower from picking up the item on its way out of the hands.
TEST(PickupTouch, ADropSeenFirstInsideReachWaitsUntilItLands)
{
    const Pickups pickups = flying_cash(0.0, {0, 0, 0}, {20, 0, 0});
    LocalTouch touch;
    const auto events = havenrun::capture_events();
    EXPECT_THAT(touch_pickups(touch, pickups, 0.1, standing_at({0, 0, 0}), nullptr), IsEmpty());
    // A second look during the flight writes no second skip line, as the single expected entry
    // shows.
    EXPECT_THAT(touch_pickups(touch, pickups, 0.5, standing_at({0, 0, 0}), nullptr), IsEmpty());
    EXPECT_THAT(events.fields_of("pickup_touch_skipped"),
                ElementsAre("id=100000 class=T.Cash reason=inside_when_dropped"));
    // Just after the one-second flight. Landing lifts the wait although the player has not moved,
    // so no step out and back is needed here.
    EXPECT_THAT(touch_pickups(touch, pickups, 1.01, standing_at({0, 0, 0}), nullptr), SizeIs(1)) << "landed";
    EXPECT_THAT(events.fields_of("pickup_touch").back(), HasSubstr(" flying=false"));
}

TEST(PickupTouch, ADropFlyingInFromOutsideIsTakenInTheAir)
{
    const Pickups pickups = flying_cash(0.0, {400, 0, 0}, {0, 0, 0});
    LocalTouch touch;
    const auto events = havenrun::capture_events();
    // This call sees the drop at 400, outside reach, which is what makes the later one an entry
    // from outside. Without it the first sight would be inside reach and the drop would be skipped
    // until it landed.
    EXPECT_THAT(touch_pickups(touch, pickups, 0.0, standing_at({0, 0, 0}), nullptr), IsEmpty());
    // At 0.95 s the drop has 5 percent of its way left, 400 * 0.05 = 20 units, inside the reach of
    // 42.
    EXPECT_THAT(touch_pickups(touch, pickups, 0.95, standing_at({0, 0, 0}), nullptr), SizeIs(1));
    EXPECT_THAT(events.fields_of("pickup_touch"), ElementsAre(HasSubstr(" flying=true")));
}

TEST(PickupTouch, APickupBehindAWallIsBlockedOncePerEntry)
{
    world::physics::PhysicsWorld physics;
    // The wall fills x from 18 to 22, between the player at 0 and the pickup at 30. The pickup is
    // within the reach of 42, so it is the wall alone that stops the touch.
    served_box(physics, {20, 0, 0}, {2, 100, 100});
    Pickups pickups = with_classes();
    pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {30, 0, 0});
    LocalTouch touch;
    const auto events = havenrun::capture_events();
    EXPECT_THAT(touch_pickups(touch, pickups, 1.0, standing_at({0, 0, 0}), &physics), IsEmpty());
    // Still blocked, but the line is not written again: a blocked pickup is reported when it is
    // entered, not each frame.
    EXPECT_THAT(touch_pickups(touch, pickups, 1.1, standing_at({0, 0, 0}), &physics), IsEmpty());
    EXPECT_THAT(events.fields_of("pickup_touch"), ElementsAre("id=3 class=T.Vest blocked=true"));
}

// ---- answers

TEST(PickupAnswers, ApplyAcceptedAndRoleDecide)
{
    // apply tells which of two passes the inventory answers: false for the question whether it
    // would take the item, true for the giving itself. The last three flags are the state expected
    // after the answer.
    struct Row {
        bool apply, accepted;
        PickupRole role;
        const char* event;
        bool requested_after, shown_after, queued;
    };
    // A failed or finished giving leaves the memory and the shown list alone, since the pickup was
    // dealt with before. A refused question forgets the request. An accepted one is sent on by a
    // client, which keeps showing the pickup until the host answers, while the host or a game
    // without a net collects it at once.
    for (const Row& r : {Row{true, false, PickupRole::Off, "pickup_apply_failed", true, true, false},
                         Row{true, true, PickupRole::Client, "pickup_given", true, true, false},
                         Row{false, false, PickupRole::Host, "pickup_refused", false, true, false},
                         Row{false, true, PickupRole::Client, "net_pickup_request", true, true, true},
                         Row{false, true, PickupRole::Off, "pickup_collected", false, false, false},
                         Row{false, true, PickupRole::Host, "pickup_collected", false, false, false}}) {
        Pickups pickups = with_classes();
        pickups.shown[100000] = shown_at(100000, "T.Vest", item::Armour{50.0f}, {0, 0, 0});
        pickups.drop_timers[100000] = DropTimers{};
        PickupNet net;
        net.role = r.role;
        LocalTouch touch;
        // Set as a touch would have left it half a second earlier, so that each row can show
        // whether the answer erases the request.
        touch.requested[100000] = 1.0;
        AnswerOutputs out;
        const auto events = havenrun::capture_events();
        const PickupUsed used{"T.Vest", "armour=50", std::nullopt, 100000, r.apply, r.accepted};
        answer_uses(std::span(&used, 1), touch, pickups, net, 1.5, PlayerList{{{0, 0, 0}}, 1}, nullptr, out);
        EXPECT_THAT(events.fields_of(r.event), SizeIs(1)) << r.event;
        EXPECT_EQ(touch.requested.contains(100000), r.requested_after) << r.event;
        EXPECT_EQ(pickups.shown.contains(100000), r.shown_after) << r.event;
        EXPECT_EQ(net.requests.size(), r.queued ? 1u : 0u) << r.event;
        // Collecting puts a second use out, now with apply=true; that is how the item reaches the
        // inventory. The host also queues a notice so that clients hear of it, and without a net
        // there is nobody to tell.
        if (std::string_view(r.event) == "pickup_collected") {
            EXPECT_THAT(out.taken.uses, ElementsAre(PickupUse{"T.Vest", item::Armour{50.0f}, 100000, true}));
            EXPECT_EQ(net.notices.size(), r.role == PickupRole::Host ? 1u : 0u);
        }
        if (std::string_view(r.event) == "pickup_given") {
            EXPECT_THAT(events.fields_of("pickup_given"),
                        ElementsAre("id=100000 class=T.Vest armour=50 message=\"You got a vest\""));
            ASSERT_THAT(out.messages, SizeIs(1));
            EXPECT_EQ(out.messages[0].text, "You got a vest");
            EXPECT_EQ(out.messages[0].message_class, hud::MessageClass::Pickup);
        }
    }
}

// With no class to look up, the path in the answer is logged as it came and the message is empty.
// An empty message must not become a blank line on the HUD.
TEST(PickupAnswers, AnUnloadedClassWithoutAMessageGivesWithoutAHudLine)
{
    Pickups pickups;
    PickupNet net;
    LocalTouch touch;
    AnswerOutputs out;
    const PickupUsed used{"T.Gone", "cash=5", std::nullopt, 4, true, true};
    const auto events = havenrun::capture_events();
    answer_uses(std::span(&used, 1), touch, pickups, net, 0.0, PlayerList{}, nullptr, out);
    EXPECT_THAT(events.fields_of("pickup_given"), ElementsAre("id=4 class=T.Gone cash=5 message=\"\""));
    EXPECT_THAT(out.messages, IsEmpty());
}

// ---- drop arcs

DropItem thrown(PickupItem item, std::string cls, glm::vec3 start, glm::vec3 velocity)
{
    // from is where the dropper is and start is where the item leaves the hand. They are equal
    // here, so a test about walls or distance moves one of them apart. Token 7 is the number the
    // log lines below are matched by.
    DropItem d;
    d.class_path = std::move(cls);
    d.item = std::move(item);
    d.token = 7;
    d.from = start;
    d.start = start;
    d.velocity = velocity;
    d.yaw = 1000;
    d.why = DropReason::Throw;
    return d;
}

// What a drop needs, with no volumes or zones until a test sets them; gravity is then -950 and no
// kill height is set here. world holds the address of this object's own physics, so a Dropper must
// not outlive a move to another place.
struct Dropper {
    Pickups pickups = with_classes();
    PickupModels models;
    world::physics::PhysicsWorld physics;
    DropWorld world{&physics, nullptr, nullptr};

    std::expected<std::uint32_t, std::string> drop(const DropItem& d, double now = 10.0)
    {
        return spawn_drop_arc(pickups, models, {}, world, d, now);
    }
    // Call this after checking that the drop succeeded: an unknown id throws from at, and a pickup
    // at rest has no arc to dereference.
    const DropArc& arc(std::uint32_t id) const { return *pickups.shown.at(id).arc; }
};

TEST(DropArc, OnAFlatFloorItFallsAt950AndRestsItsHeightAboveTheFloor)
{
    Dropper d;
    // Centre -50 and half height 50 put the top of the floor at z = 0, so an item of height 22
    // comes to rest at z = 22.
    served_box(d.physics, {0, 0, -50}, {5000, 5000, 50});
    const auto events = havenrun::capture_events();
    const auto id = d.drop(thrown(item::Weapon{"T.Gun", WeaponDrop{}, 3.0f}, "T.GunPickup", {0, 0, 100}, {300, 0, 0}));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, 100000u);
    EXPECT_EQ(d.pickups.drop_serial, 1u);
    EXPECT_THAT(events.fields_of("drop_arc")[0],
                StartsWith("token=7 gravity_z=-950 zone_velocity_z=0 measured_accel_z=-950.0 points="));
    const DropArc& arc = d.arc(*id);
    EXPECT_TRUE(arc.lands);
    EXPECT_NEAR(arc.points.back().z, 22.0f, 0.01f);
    // Falling the 78 units from 100 to 22 takes sqrt(2 * 78 / 950), about 0.4 s, and at 300 units
    // a second that is some 120 units sideways. The bound of 50 is loose, so the test does not
    // hang on the details of the landing.
    EXPECT_GT(arc.points.back().x, 50.0f);
    const ShownPickup& shown = d.pickups.shown.at(*id);
    EXPECT_EQ(shown.rotation, glm::ivec3(0, 1000, 0));
    // The stored position is the end of the arc from the start of the flight on; the place in the
    // air comes from the arc and the flight's start time.
    EXPECT_EQ(shown.position, arc.points.back());
    EXPECT_EQ(d.pickups.flights.at(*id), 10.0);
    EXPECT_THAT(events.fields_of("pickup_spawned")[0],
                testing::AllOf(StartsWith("id=100000 class=T.GunPickup why=dropped gives="),
                               HasSubstr(" landed=true fade_at=never gone_at=trader_close")));
}

TEST(DropArc, ReleasedBehindAWallItStartsTwoUnitsShort)
{
    Dropper d;
    served_box(d.physics, {60, 0, 0}, {10, 500, 500}); // face at x = 50
    DropItem item = thrown(item::Cash{10}, "T.Cash", {0, 0, 100}, {0, 0, 0});
    // The hand is at x = 80, beyond the wall that fills x from 50 to 70, while the dropper is at
    // 0. The item must not start on the far side, so it is put back to the near face less two
    // units, 50 - 2 = 48.
    item.start = {80, 0, 100};
    const auto id = d.drop(item);
    ASSERT_TRUE(id.has_value());
    EXPECT_NEAR(d.arc(*id).points.front().x, 48.0f, 0.01f);
}

TEST(DropArc, ACeilingStopsTheRise)
{
    Dropper d;
    served_box(d.physics, {0, 0, 200}, {500, 500, 10}); // underside at 190
    served_box(d.physics, {0, 0, -50}, {500, 500, 50});
    // Without a ceiling a throw of 900 would rise 900 * 900 / (2 * 950), about 426 units. The
    // underside at 190 stops it at 190 - 22 = 168, since the item's height has to fit below.
    const auto id = d.drop(thrown(item::Cash{10}, "T.Cash", {0, 0, 100}, {0, 0, 900}));
    ASSERT_TRUE(id.has_value());
    float highest = -1e9f;
    for (const glm::vec3& p : d.arc(*id).points)
        highest = std::max(highest, p.z);
    EXPECT_LE(highest, 190.0f - 22.0f + 0.01f);
    EXPECT_TRUE(d.arc(*id).lands);
}

TEST(DropArc, ASixtyDegreeSlopeIsTooSteepToRestOn)
{
    Dropper d;
    // A slab turned 60 degrees about the served y axis, its surface facing +x and up.
    const glm::quat turn = glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0)); // engine x is served y
    served_box(d.physics, {0, 0, 0}, {200, 500, 5}, turn);
    // The lower floor's top is at -400 + 50 = -350, so an item that ends at -350 + 22 = -328 has
    // left the slab. One resting on the slope would stay far above that.
    served_box(d.physics, {0, 0, -400}, {5000, 5000, 50});
    const auto id = d.drop(thrown(item::Cash{10}, "T.Cash", {60, 0, 200}, {0, 0, 0}));
    ASSERT_TRUE(id.has_value());
    const DropArc& arc = d.arc(*id);
    EXPECT_TRUE(arc.lands);
    EXPECT_NEAR(arc.points.back().z, -350.0f + 22.0f, 0.5f) << "slid down to the floor";
    EXPECT_GT(std::abs(arc.points.back().x - 60.0f), 5.0f) << "moved along the slope";
}

TEST(DropArc, APitBelowTheKillHeightFallsOutWithoutLanding)
{
    // There is no floor in this world, so the kill height of -300 is what ends the fall.
    Dropper d;
    world::zones::Zones zones;
    world::zones::ZoneRecord zone;
    zone.kill_z = -300.0f;
    zones.zones = {zone};
    d.world.zones = &zones;
    const auto events = havenrun::capture_events();
    const auto id = d.drop(thrown(item::Weapon{"T.Gun", WeaponDrop{}, 3.0f}, "T.GunPickup", {0, 0, 100}, {0, 0, 0}),
                           0.0);
    ASSERT_TRUE(id.has_value());
    const DropArc& arc = d.arc(*id);
    EXPECT_FALSE(arc.lands);
    EXPECT_LT(arc.points.back().z, -300.0f);
    // From 100 down to -300 is 400 units, about 0.92 s at 950 or some 28 steps, so the arc ends at
    // the kill height and not because it has grown long.
    EXPECT_LT(arc.points.size(), 300u);
    const DropTimers& timers = d.pickups.drop_timers.at(*id);
    EXPECT_TRUE(timers.fell_out);
    // step_rules is run with rules set but with an empty match and no players, so the drop's own
    // timers are what acts here.
    d.pickups.rules = PickupRules{};
    // At this time the end of the flight has passed as well as gone_at. fell_out has to hold back
    // the landing line, or an item lost in a pit would be logged as landed.
    step_rules(d.pickups, *timers.gone_at + 0.01, MatchView{}, PlayerList{}, nullptr);
    EXPECT_THAT(events.fields_of("pickup_landed"), IsEmpty());
    EXPECT_THAT(events.fields_of("pickup_hidden"), ElementsAre("id=100000 class=T.GunPickup why=fell_out"));
}

TEST(DropArc, AVolumeSetsTheGravityAndCarriesTheItem)
{
    Dropper d;
    world::physvol::PhysicsVolumes volumes;
    volumes.default_volume.gravity = {0, 0, -600};
    volumes.default_volume.zone_velocity = {300, 0, 0};
    d.world.volumes = &volumes;
    served_box(d.physics, {0, 0, -50}, {5000, 5000, 50});
    const auto events = havenrun::capture_events();
    const auto id = d.drop(thrown(item::Cash{10}, "T.Cash", {0, 0, 100}, {0, 0, 0}));
    ASSERT_TRUE(id.has_value());
    EXPECT_THAT(events.fields_of("drop_arc")[0],
                StartsWith("token=7 gravity_z=-600 zone_velocity_z=0 measured_accel_z=-600.0 "));
    // The item is dropped with no speed of its own, so its sideways way comes from the volume: 300
    // units a second over one step of 1/30 s is 10 units.
    EXPECT_NEAR(d.arc(*id).points[1].x, 10.0f, 0.01f);
}

TEST(DropArc, AnUnknownClassIsNotLoaded)
{
    // The class is looked up before an arc is made; the caller gets a reason as text instead of an
    // id.
    Dropper d;
    EXPECT_EQ(d.drop(thrown(item::Cash{1}, "T.Nothing", {0, 0, 0}, {0, 0, 0})),
              std::unexpected(std::string("class_not_loaded")));
}

// Cash that lands fades 8 s after landing and goes 1 s later: 16 points are 0.5 s of flight, so
// 8.5 and 9.5. An item that falls out goes when its flight ends, unless cash has run out before.
// Armour that lands has no end of its own.
TEST(DropTimers, CashFadesAndGoesWeaponsStay)
{
    struct Row {
        PickupItem item;
        std::size_t points;
        bool lands;
        std::optional<double> fade, gone;
    };
    const double now = 100.0;
    // The long rows show the limits. With 300 points the flight lasts almost 10 s, yet the cash
    // fades 8 s after the drop and not after the landing. With 299 points and no landing the
    // flight ends at about 9.93 s, so the cash's own end at 9.0 comes first.
    for (const Row& r : {Row{item::Cash{5}, 16, true, 8.5, 9.5}, Row{item::Cash{5}, 300, true, 8.0, 9.0},
                         Row{item::Cash{5}, 31, false, 8.0, 1.0}, Row{item::Cash{5}, 299, false, 8.0, 9.0},
                         Row{item::Armour{5}, 40, true, std::nullopt, std::nullopt},
                         Row{item::Ammo{}, 31, false, std::nullopt, 1.0}}) {
        const DropTimers t = drop_timers_for(r.item, r.points, r.lands, now);
        // The step is the float 1/30 widened to double. A double 1/30 differs by about 1.7e-9 a
        // step, which over 299 steps is far more than the tolerance of 1e-9.
        const double flight = static_cast<double>(r.points - 1) * static_cast<double>(1.0f / 30.0f);
        EXPECT_NEAR(*t.lands_at - now, flight, 1e-9);
        EXPECT_EQ(t.fell_out, !r.lands);
        EXPECT_EQ(t.fade_at.has_value(), r.fade.has_value());
        if (r.fade && t.fade_at)
            EXPECT_NEAR(*t.fade_at - now, *r.fade, 1e-3);
        EXPECT_EQ(t.gone_at.has_value(), r.gone.has_value());
        if (r.gone && t.gone_at)
            EXPECT_NEAR(*t.gone_at - now, *r.gone, 1e-3);
    }
}

// ---- host and two clients

constexpr std::uint64_t LINK_A = 11, LINK_B = 12;
constexpr std::int32_t RELAYED_DOSH = 100; // each client's money as its pawn relays it

// The state one machine keeps. last_sent is used on the host's side, to tell whether its list has
// changed since it was handed out.
struct Peer {
    Pickups pickups = with_classes();
    PickupNet net;
    LocalTouch touch;
    std::vector<ShownPickup> last_sent;
};

// Moves the queues between the host and its clients as the network would.
struct Shim {
    Peer host;
    Peer a, b;
    Shim()
    {
        host.net.role = PickupRole::Host;
        a.net.role = b.net.role = PickupRole::Client;
    }
    // One trip of the network: requests go up first, then notices and the list come down. The
    // functions under test run between calls, so a request and its answer need two calls. Client a
    // is emptied before b, which decides who is served first when both ask in the same frame.
    void move()
    {
        for (auto [client, link] : {std::pair{&a, LINK_A}, std::pair{&b, LINK_B}}) {
            // std::exchange empties the queue while reading it, so a request is delivered once
            // however often move is called.
            for (const PickupRequest& r : std::exchange(client->net.requests, {}))
                host.net.incoming.push_back(IncomingRequest{link, r.class_path, r.id});
            // The money is added on the host's side of the trip, not by the client's request, so a
            // client cannot name its own sum. The carried flag is left at its default here.
            for (const DropRequest& r : std::exchange(client->net.drop_requests, {}))
                host.net.incoming_drops.push_back(IncomingDrop{link, r, RELAYED_DOSH});
        }
        for (const QueuedNotice& n : std::exchange(host.net.notices, {})) {
            // A taking concerns both clients, because the pickup goes from both worlds. The last
            // field tells each whether it is the taker, and so whether to give itself the item; a
            // denial or a drop answer goes to the one who asked.
            if (const auto* t = std::get_if<queued::Taken>(&n)) {
                for (auto [client, link] : {std::pair{&a, LINK_A}, std::pair{&b, LINK_B}})
                    client->net.received.push_back(
                        notice::Taken{t->id, t->class_path, t->position, t->item, t->taker == link});
            } else if (const auto* d = std::get_if<queued::Denied>(&n)) {
                (d->peer == LINK_A ? a : b).net.received.push_back(notice::Denied{d->id, d->reason});
            } else {
                // The last kind left in the variant. Should a fourth be added, std::get throws
                // here instead of passing it on as a drop answer.
                const auto& answer = std::get<queued::DropAnswer>(n);
                (answer.peer == LINK_A ? a : b)
                    .net.received.push_back(notice::DropAnswer{answer.token, answer.id, answer.reason});
            }
        }
        std::vector<ShownPickup> list;
        for (const auto& [id, p] : host.pickups.shown)
            list.push_back(p);
        // The whole list goes out, and only when it differs from the last one. At the start both
        // are empty, so a host with no pickups sends nothing.
        if (list != host.last_sent) {
            host.last_sent = list;
            a.net.states = list;
            b.net.states = list;
        }
    }
};

game::combat::RemotePlayers remote_players(std::vector<game::combat::RemotePlayer> players)
{
    return game::combat::RemotePlayers{std::move(players)};
}

TEST(PickupExchange, TwoClientsAskForOnePickupInOneFrame)
{
    Shim shim;
    shim.host.pickups.shown[100000] = shown_at(100000, "T.Vest", item::Armour{50.0f}, {0, 0, 0});
    shim.host.pickups.drop_timers[100000] = DropTimers{};
    // Gives both clients the host's list; they have to follow it once before there is something
    // for them to touch.
    shim.move();
    FollowOutputs out_a, out_b;
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 1.0, out_a);
    follow_host_step(shim.b.pickups, shim.b.net, shim.b.touch, 1.0, out_b);
    ASSERT_TRUE(shim.a.pickups.shown.contains(100000));
    const auto events = havenrun::capture_events();
    // Both clients touch and have their own inventory say yes before the host hears of either.
    // used plays that inventory: accepted, but with apply=false, so it becomes a request and not a
    // gift.
    for (Peer* client : {&shim.a, &shim.b}) {
        const auto uses = touch_pickups(client->touch, client->pickups, 1.1, standing_at({5, 0, 0}), nullptr);
        ASSERT_THAT(uses, SizeIs(1));
        AnswerOutputs answer;
        const PickupUsed used{"T.Vest", "ok", std::nullopt, 100000, false, true};
        answer_uses(std::span(&used, 1), client->touch, client->pickups, client->net, 1.1, PlayerList{}, nullptr,
                    answer);
    }
    EXPECT_THAT(events.fields_of("net_pickup_request"), SizeIs(2));
    shim.move();
    const auto remote = remote_players({{LINK_A, world::map::engine_point({5, 0, 0}), true},
                                        {LINK_B, world::map::engine_point({5, 0, 0}), true}});
    PickupOutputs host_out;
    // The request of peer 11 is first in the queue and takes the pickup. When peer 12's is looked
    // at the pickup is no longer shown, so it is denied with not_shown rather than granted twice.
    answer_requests(shim.host.pickups, shim.host.net, 1.2, PlayerList{}, &remote, nullptr, host_out);
    EXPECT_THAT(events.fields_of("pickup_collected"), ElementsAre(StartsWith("id=100000 class=T.Vest by=peer:11 ")));
    EXPECT_THAT(events.fields_of("pickup_denied"), ElementsAre("id=100000 class=T.Vest reason=not_shown by=peer:12"));
    EXPECT_THAT(host_out.uses, IsEmpty()) << "a remote taker's item is given on its own peer";
    shim.move();
    // The outputs are emptied so that the uses below come from this step alone.
    out_a = {};
    out_b = {};
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 1.3, out_a);
    follow_host_step(shim.b.pickups, shim.b.net, shim.b.touch, 1.3, out_b);
    // The winner gets its item as a use with apply=true, made from the host's notice. That is the
    // only giving in the exchange; the host made none for itself.
    EXPECT_THAT(out_a.taken.uses, ElementsAre(PickupUse{"T.Vest", item::Armour{50.0f}, 100000, true}));
    EXPECT_THAT(out_b.taken.uses, IsEmpty());
    EXPECT_FALSE(shim.a.touch.requested.contains(100000));
    // Both ways of settling clear the request: the taking for one client, the denial for the
    // other. A request left behind would hold back the next touch.
    EXPECT_FALSE(shim.b.touch.requested.contains(100000)) << "denied";
    EXPECT_THAT(events.fields_of("net_pickup_taken"),
                ElementsAre("id=100000 class=T.Vest yours=true", "id=100000 class=T.Vest yours=false"));
    EXPECT_THAT(events.fields_of("pickup_denied"), testing::Contains("id=100000 reason=not_shown by=host"));
    EXPECT_FALSE(shim.b.pickups.shown.contains(100000));
    ASSERT_TRUE(shim.a.pickups.last_collected.has_value());
}

TEST(PickupExchange, TheHostRefusesTheDeadThePawnlessAndTheFar)
{
    struct Row {
        glm::vec3 player;
        bool alive;
        std::uint64_t link;
        std::optional<std::string> reason;
        const char* cls;
    };
    // The host allows more than a client's own touch, as positions lag: 42 + 150 = 192 sideways
    // and 72 + 150 = 222 up. Sideways and height are checked apart, since 200 and 230 together
    // still pass for a class that is not loaded, where 201 sideways does not.
    for (const Row& r : {Row{{192, 0, 0}, true, LINK_A, std::nullopt, "T.Vest"},
                         Row{{193, 0, 0}, true, LINK_A, "too_far", "T.Vest"},
                         Row{{0, 0, 221.99f}, true, LINK_A, std::nullopt, "T.Vest"},
                         Row{{0, 0, 223}, true, LINK_A, "too_far", "T.Vest"},
                         Row{{200, 0, 230}, true, LINK_A, std::nullopt, "T.Unloaded"},
                         Row{{201, 0, 0}, true, LINK_A, "too_far", "T.Unloaded"},
                         Row{{0, 0, 0}, false, LINK_A, "dead", "T.Vest"},
                         Row{{0, 0, 0}, true, LINK_B, "no_pawn", "T.Vest"}}) {
        Peer host;
        host.net.role = PickupRole::Host;
        host.pickups.shown[100000] = shown_at(100000, r.cls, item::Armour{50.0f}, {0, 0, 0});
        host.net.incoming.push_back(IncomingRequest{r.link, r.cls, 100000});
        // Only LINK_A has a pawn here, so the row that asks as LINK_B has none to measure from.
        // The dead row stands right on the pickup, which shows that its reason is not distance.
        const auto remote = remote_players({{LINK_A, world::map::engine_point(r.player), r.alive}});
        const auto events = havenrun::capture_events();
        PickupOutputs out;
        answer_requests(host.pickups, host.net, 1.0, PlayerList{}, &remote, nullptr, out);
        // No reason means the request is granted, and then the one notice is a taking instead of a
        // denial.
        if (!r.reason) {
            EXPECT_THAT(events.fields_of("pickup_collected"), SizeIs(1)) << r.player.x << " " << r.player.z;
            EXPECT_THAT(host.net.notices, ElementsAre(testing::VariantWith<queued::Taken>(testing::_)));
            continue;
        }
        EXPECT_THAT(host.net.notices,
                    ElementsAre(QueuedNotice{queued::Denied{r.link, 100000, *r.reason}}))
            << r.player.x << " " << r.player.z;
        if (*r.reason == "too_far")
            EXPECT_THAT(events.fields_of("pickup_reach"), ElementsAre(StartsWith("peer=11 id=100000 horizontal=")));
    }
}

TEST(PickupExchange, StateListsNameTheirChanges)
{
    Peer client;
    client.net.role = PickupRole::Client;
    ShownPickup flying = shown_at(100001, "T.Cash", item::Cash{5}, {10, 0, 0});
    // Three points are two steps, 2 / 30 s, which the log rounds to flight=0.07s.
    flying.arc = DropArc{{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, true};
    client.net.states = std::vector<ShownPickup>{shown_at(1, "T.Vest", item::Armour{50.0f}, {0, 0, 0}),
                                                 shown_at(2, "T.Cash", item::Cash{5}, {0, 0, 0}),
                                                 shown_at(3, "T.Cash", item::Cash{5}, {0, 0, 0}), flying,
                                                 shown_at(9, "T.Cash", item::Cash{5}, {0, 0, 0})};
    const auto events = havenrun::capture_events();
    FollowOutputs out;
    follow_host_step(client.pickups, client.net, client.touch, 5.0, out);
    EXPECT_THAT(events.fields_of("pickup_spawned"),
                testing::Contains("id=100001 class=T.Cash why=host gives=cash:5 at=(10, 0, 0) flight=0.07s"));
    EXPECT_EQ(client.pickups.flights.at(100001), 5.0) << "the flight starts when the client learns of it";

    ShownPickup fading = shown_at(2, "T.Cash", item::Cash{5}, {0, 0, 0});
    // One kind of change for each pickup: 1 gets another class, 2 begins to fade, 3 has another
    // amount and is reported as other, and the flying one loses its arc, which means it has
    // landed. Pickup 9 stays the same and must write no line.
    fading.fading = true;
    ShownPickup landed = flying;
    landed.arc.reset();
    client.net.states = std::vector<ShownPickup>{shown_at(1, "T.GunPickup", item::Armour{50.0f}, {0, 0, 0}), fading,
                                                 shown_at(3, "T.Cash", item::Cash{6}, {0, 0, 0}), landed,
                                                 shown_at(9, "T.Cash", item::Cash{5}, {0, 0, 0})};
    follow_host_step(client.pickups, client.net, client.touch, 6.0, out);
    EXPECT_THAT(events.fields_of("pickup_changed"),
                ElementsAre("id=1 class=T.GunPickup what=class at=(0, 0, 0)", "id=2 class=T.Cash what=fading at=(0, 0, 0)",
                            "id=3 class=T.Cash what=other at=(0, 0, 0)",
                            "id=100001 class=T.Cash what=landed at=(10, 0, 0)"));
    // Fades are timed like flights, by the client's clock when it learns of them. The list carries
    // the state and not the moment it began.
    EXPECT_EQ(client.pickups.fades.at(2), 6.0);
    EXPECT_FALSE(client.pickups.flights.contains(100001));

    const std::size_t lines = events.events().size();
    // The host's list is rebuilt from what the client already shows. Being equal it must be
    // silent, or a list sent again would fill the log.
    client.net.states = std::vector<ShownPickup>{};
    for (const auto& [id, p] : client.pickups.shown)
        client.net.states->push_back(p);
    follow_host_step(client.pickups, client.net, client.touch, 7.0, out);
    EXPECT_EQ(events.events().size(), lines) << "an equal list writes nothing";
    // An empty list is still a list: it says that nothing is shown and hides all five. That is not
    // the same as having received none, which leaves the pickups alone.
    client.net.states = std::vector<ShownPickup>{};
    follow_host_step(client.pickups, client.net, client.touch, 8.0, out);
    EXPECT_THAT(events.fields_of("pickup_hidden"), SizeIs(5));
    EXPECT_THAT(client.pickups.fades, IsEmpty());
}

TEST(PickupExchange, ClientDropsTravelAndTimeOut)
{
    Shim shim;
    // The second client's pawn is dead, which makes the difference between its two drops below: a
    // throw needs a living player, a death drop does not.
    const auto remote = remote_players({{LINK_A, world::map::engine_point({0, 0, 0}), true},
                                        {LINK_B, world::map::engine_point({0, 0, 0}), false}});
    const auto events = havenrun::capture_events();
    DropItem toss = thrown(item::Cash{20}, "T.Cash", {0, 0, 100}, {100, 0, 0});
    toss.why = DropReason::Toss;
    DropItem far = toss;
    far.token = 8;
    // The item starts near the player, but the dropper's own place is given as 301 units away from
    // the pawn the host knows of, and that is what is measured.
    far.from = {301, 0, 0};
    DropItem nan = toss;
    nan.token = 9;
    // A velocity that is not a number has to be caught before an arc is computed from it; the host
    // answers it with invalid.
    nan.velocity.x = std::numeric_limits<float>::quiet_NaN();
    DropItem greedy = toss; // more than the dropper has
    greedy.token = 10;
    greedy.item = item::Cash{RELAYED_DOSH + 1};
    DropItem negative = toss;
    negative.token = 11;
    negative.item = item::Cash{-5};
    // On a client run_drops makes no arc and returns nothing finished: it queues a request and
    // remembers the token until an answer comes. All five are sent, bad ones included, since the
    // judging is done by the host. The temporary models live until the end of this statement.
    EXPECT_THAT(run_drops(std::vector{toss, far, nan, greedy, negative}, shim.a.pickups, shim.a.net, *std::make_unique<PickupModels>(),
                          {}, DropWorld{}, nullptr, 1.0),
                IsEmpty());
    EXPECT_THAT(events.fields_of("drop_request")[0],
                "token=7 why=Toss class=T.Cash gives=cash:20 start=(0, 0, 100) velocity=(100, 0, 0) role=Client");
    DropItem dead_throw = toss;
    dead_throw.token = 20;
    DropItem dead_death = toss;
    dead_death.token = 21;
    dead_death.why = DropReason::Death;
    run_drops(std::vector{dead_throw, dead_death}, shim.b.pickups, shim.b.net, *std::make_unique<PickupModels>(), {},
              DropWorld{}, nullptr, 1.0);
    EXPECT_THAT(shim.a.net.pending_drops, SizeIs(5));
    shim.move();
    PickupModels models;
    // The host has no drops of its own here; the call works through the incoming ones. Positions
    // and life are taken from remote, not from the request.
    run_drops({}, shim.host.pickups, shim.host.net, models, {}, DropWorld{}, &remote, 1.1);
    EXPECT_THAT(events.fields_of("drop_reach"), ElementsAre("peer=11 token=8 distance=301"));
    EXPECT_THAT(events.fields_of("drop_denied"),
                ElementsAre("peer=11 token=8 reason=too_far", "peer=11 token=9 reason=invalid",
                            "peer=11 token=10 reason=too_much", "peer=11 token=11 reason=invalid",
                            "peer=12 token=20 reason=dead"));
    EXPECT_THAT(events.fields_of("drop_arc"), SizeIs(2)) << "token 7 and the dead player's own death drop";
    EXPECT_EQ(shim.host.pickups.shown.size(), 2u);
    shim.move();
    FollowOutputs out;
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 1.2, out);
    // One result for each token, denied or not, in the order they were asked. A caller waiting on
    // a drop is told either way.
    EXPECT_THAT(out.done, SizeIs(5));
    EXPECT_EQ(out.done[3].result, "too_much");
    EXPECT_EQ(out.done[0].result, "ok");
    EXPECT_TRUE(out.done[0].ok);
    EXPECT_EQ(out.done[0].id, 100000u);
    EXPECT_EQ(out.done[2].result, "invalid");
    EXPECT_THAT(shim.a.net.pending_drops, IsEmpty());
    EXPECT_TRUE(shim.a.pickups.flights.contains(100000)) << "the host's list brought the flight";

    // A drop whose answer comes 3.5 s late.
    DropItem slow = toss;
    slow.token = 30;
    run_drops(std::vector{slow}, shim.a.pickups, shim.a.net, models, {}, DropWorld{}, nullptr, 10.0);
    // Emptied so that the five earlier results do not count as answers to token 30.
    out = {};
    // Sent at 10.0, so 2.9 s have passed here and 3.1 s at the next call; the wait ends after
    // three seconds.
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 12.9, out);
    EXPECT_THAT(out.done, IsEmpty());
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 13.1, out);
    ASSERT_THAT(out.done, SizeIs(1));
    EXPECT_EQ(out.done[0].result, "timeout");
    EXPECT_FALSE(out.done[0].ok);
    // The host's yes arrives after the client has given up. It is logged as late but makes no
    // second result, since the caller has already been told of the timeout.
    shim.a.net.received.push_back(notice::DropAnswer{30, 100005u, "ok"});
    out = {};
    follow_host_step(shim.a.pickups, shim.a.net, shim.a.touch, 13.5, out);
    EXPECT_THAT(out.done, IsEmpty());
    EXPECT_THAT(events.fields_of("net_drop_answer"),
                testing::IsSupersetOf({"token=30 id=none reason=timeout", "token=30 id=100005 reason=ok late=true"}));
}

// A client's cash drops come out of the money the host's ledger says it has:
// drops of one batch together, each accepted one charged to it; cash it
// takes from a pickup is paid to it.
TEST(PickupExchange, CashDropsAreChargedAndCashTakenIsPaid)
{
    Shim shim;
    const auto remote = remote_players({{LINK_A, world::map::engine_point({0, 0, 0}), true}});
    const auto events = havenrun::capture_events();
    std::vector<DropItem> drops;
    // All three requests arrive with the same 100, so the host itself has to take off what it has
    // granted in this batch: 100 - 40 - 40 leaves 20, too little for the third 40.
    for (const std::uint32_t token : {1u, 2u, 3u}) {
        DropItem drop = thrown(item::Cash{40}, "T.Cash", {0, 0, 100}, {100, 0, 0});
        drop.why = DropReason::Toss;
        drop.token = token;
        drops.push_back(drop);
    }
    run_drops(drops, shim.a.pickups, shim.a.net, *std::make_unique<PickupModels>(), {}, DropWorld{}, nullptr, 1.0);
    shim.move();
    PickupModels models;
    run_drops({}, shim.host.pickups, shim.host.net, models, {}, DropWorld{}, &remote, 1.1);
    EXPECT_THAT(events.fields_of("drop_denied"), ElementsAre("peer=11 token=3 reason=too_much"))
        << "two piles of 40 out of " << RELAYED_DOSH << ", not three";
    EXPECT_THAT(shim.host.net.cash_moves, ElementsAre(CashMove{LINK_A, -40}, CashMove{LINK_A, -40}));

    // Emptied so that the payment below stands alone.
    shim.host.net.cash_moves.clear();
    shim.host.pickups.shown[100009] = shown_at(100009, "T.Cash", item::Cash{25}, {0, 0, 0});
    PickupOutputs out;
    // collect_pickup returns the reason for a refusal, so nullopt means that the pickup was taken.
    EXPECT_EQ(collect_pickup(shim.host.pickups, shim.host.net, 100009, "T.Cash", 2.0, LINK_A, {}, nullptr, out),
              std::nullopt);
    EXPECT_THAT(shim.host.net.cash_moves, ElementsAre(CashMove{LINK_A, 25}));
}

// A client drops only a weapon the host's record has it carrying, and never
// ammunition or armour; each weapon drop made and each weapon taken is told
// to the host's records by its pickup.
TEST(PickupExchange, AClientDropsOnlyAWeaponItCarriesAndTheHostsRecordsHearOfIt)
{
    Shim shim;
    const auto remote = remote_players({{LINK_A, world::map::engine_point({0, 0, 0}), true}});
    const auto events = havenrun::capture_events();
    // Puts drops straight into the host's queue, past the client and the shim, because the shim
    // does not set the carried flag this test turns on.
    const auto drop = [&](PickupItem item, std::uint32_t token, bool carried) {
        DropItem d = thrown(std::move(item), "T.GunPickup", {0, 0, 100}, {100, 0, 0});
        d.token = token;
        shim.host.net.incoming_drops.push_back(IncomingDrop{LINK_A, d, RELAYED_DOSH, carried});
    };
    drop(item::Weapon{"T.Gun", WeaponDrop{}, 3.0f}, 1, false);
    // Carried is true for the ammunition and the armour, so it is the kind of item that has them
    // refused and not the record.
    drop(item::Ammo{}, 2, true);
    drop(item::Armour{100.0f}, 3, true);
    drop(item::Weapon{"T.Gun", WeaponDrop{}, 3.0f}, 4, true);
    PickupModels models;
    run_drops({}, shim.host.pickups, shim.host.net, models, {}, DropWorld{}, &remote, 1.0);
    EXPECT_THAT(events.fields_of("drop_denied"),
                ElementsAre("peer=11 token=1 reason=not_carried", "peer=11 token=2 reason=not_carried",
                            "peer=11 token=3 reason=not_carried"));
    // One record for the one drop that was made. It names the weapon, T.Gun, not the pickup class
    // that carried it, and the pickup's id lets a later taking be matched to this drop.
    ASSERT_THAT(shim.host.net.weapons_dropped, ElementsAre(WeaponMove{LINK_A, "T.Gun", FIRST_DROPPED_ID}));
    PickupOutputs out;
    // The other player takes it, so the two records name different peers but the same weapon and
    // id.
    EXPECT_EQ(collect_pickup(shim.host.pickups, shim.host.net, FIRST_DROPPED_ID, "T.GunPickup", 2.0, LINK_B, {},
                             nullptr, out),
              std::nullopt);
    EXPECT_THAT(shim.host.net.weapons_taken, ElementsAre(WeaponMove{LINK_B, "T.Gun", FIRST_DROPPED_ID}));
}

TEST(PickupExchange, ExpiredKeysAreMoreThanThreeSecondsOld)
{
    // At 10.0 the keys are 10, 3 and 3.1 seconds old. Exactly three is not yet expired, so key 2
    // stays. The order of the result is left open because the map has none.
    const std::unordered_map<std::uint32_t, double> times{{1, 0.0}, {2, 7.0}, {3, 6.9}};
    EXPECT_THAT(expired_keys(times, 10.0), testing::UnorderedElementsAre(1u, 3u));
}

// The plugin's own systems in two worlds, a host and a client, with the
// queues moved between them each frame and an inventory that takes anything.
struct World {
    core::App app;
    std::vector<std::string> given;

    // Pickups comes by value, so the host gets its own copy of the level. The inventory system
    // below captures this, so a World must stay where it was built.
    World(net::NetMode::Role role, Pickups pickups)
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(net::NetMode{role, 0, {}});
        app.insert_resource(std::move(pickups));
        app.add_plugins(PickupPlugin{});
        // Stands between the Touch and Answer sets, so a touch is asked about and answered within
        // one frame. Run after Answer, its reply would have to wait for the next.
        app.add_systems(core::Update,
                        core::systems([this](core::MessageReader<PickupUse> uses, core::MessageWriter<PickupUsed> used) {
                            for (const PickupUse& use : uses.read()) {
                                // Questions are accepted but not noted; given holds the items that
                                // were really handed over.
                                if (use.apply)
                                    given.push_back(use.class_path);
                                used.write(PickupUsed{use.class_path, "took", std::nullopt, use.id, use.apply, true});
                            }
                        })
                            .after(PickupSet::Touch)
                            .before(PickupSet::Answer));
    }
    PickupNet& net() { return app.world().resource_mut<PickupNet>(); }
    Pickups& pickups() { return app.world().resource_mut<Pickups>(); }
    void frame()
    {
        // Time moves by 50 ms a frame through the manual clock, so the run does not depend on how
        // fast the machine is.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(50));
        app.update();
    }
};

TEST(PickupExchange, TheHostGrantsAClientsTouchThroughThePluginsSystems)
{
    // The vest is in the host's world alone. The client starts with the classes and no pickups and
    // has to learn of it from the list.
    Pickups level = with_classes();
    level.shown[100005] = shown_at(100005, "T.Vest", item::Armour{50.0f}, {100, 0, 0});
    level.drop_timers[100005] = DropTimers{};
    World host(net::NetMode::Role::Host, level);
    World client(net::NetMode::Role::Join, with_classes());
    // Stands 10 units from the vest, well inside the reach of 42. The client has this player as an
    // entity with a camera; the host knows it through RemotePlayers and has no player of its own
    // that could touch the vest first.
    player::walk::Walker walker;
    walker.center = world::map::engine_point({100, 10, 0});
    client.app.world().spawn(engine::camera::FlyCamera{}, core::Transform::from_translation(walker.center), walker);
    host.app.insert_resource(game::combat::RemotePlayers{{{LINK_A, walker.center, true}}});
    const auto events = havenrun::capture_events();
    std::vector<ShownPickup> sent;
    // The queues are moved after both frames have run, so what one world says is heard by the
    // other a frame later. List, request and answer each cost such a frame, and six leave a little
    // room.
    for (int i = 0; i < 6; ++i) {
        host.frame();
        client.frame();
        for (const PickupRequest& r : std::exchange(client.net().requests, {}))
            host.net().incoming.push_back(IncomingRequest{LINK_A, r.class_path, r.id});
        for (const QueuedNotice& n : std::exchange(host.net().notices, {}))
            if (const auto* t = std::get_if<queued::Taken>(&n))
                client.net().received.push_back(notice::Taken{t->id, t->class_path, t->position, t->item, t->taker == LINK_A});
        std::vector<ShownPickup> list;
        for (const auto& [id, p] : host.pickups().shown)
            list.push_back(p);
        if (i == 0 || list != sent)
            client.net().states = sent = list;
    }
    // One request, although the client stays in reach during the frames it waits for the answer.
    EXPECT_THAT(events.fields_of("net_pickup_request"), ElementsAre("id=100005 class=T.Vest"));
    EXPECT_THAT(events.fields_of("pickup_collected"), ElementsAre(StartsWith("id=100005 class=T.Vest by=peer:11 ")));
    EXPECT_THAT(events.fields_of("net_pickup_taken"), ElementsAre("id=100005 class=T.Vest yours=true"));
    EXPECT_THAT(client.given, ElementsAre("T.Vest"));
    EXPECT_THAT(host.given, IsEmpty());
    EXPECT_THAT(events.fields_of("pickup_given"), ElementsAre("id=100005 class=T.Vest took message=\"You got a vest\""));
    EXPECT_TRUE(client.pickups().shown.empty());
}

// ---- scripted actions

ScriptedPlayer player_at(glm::vec3 served, float yaw = 0.0f)
{
    // The camera is 0.88 engine units above the body. The last test shows this as 44 served units,
    // 119 - 75, so one served unit is 0.02 engine units.
    const glm::vec3 engine = world::map::engine_point(served);
    return ScriptedPlayer{engine + glm::vec3(0.0f, 0.88f, 0.0f), yaw, 0.1f, engine};
}

TEST(ScriptedPickups, ASpawnLandsAheadOnTheFloorWithTheNextIds)
{
    world::physics::PhysicsWorld physics;
    // The floor reaches 400 units from the middle. The vest, without a distance, lands 150 ahead
    // on it at z = 22; the cash is asked for at 1000, where there is no floor below, and stays at
    // the player's height of 60.
    served_box(physics, {0, 0, -50}, {400, 400, 50});
    Pickups pickups = with_classes();
    std::vector players{player_at({0, 0, 60})};
    const auto events = havenrun::capture_events();
    ASSERT_TRUE(scripted_pickup_action("spawn_pickup:t.vest", pickups, PickupRole::Off, 5.0, players, &physics, {}));
    ASSERT_TRUE(scripted_pickup_action("spawn_pickup:t.cash:1000", pickups, PickupRole::Host, 5.0, players, &physics, {}));
    EXPECT_THAT(events.fields_of("pickup_spawned"),
                ElementsAre("id=100000 class=T.Vest why=dynamic gives=armour:50 at=(150, 0, 22)",
                            "id=100001 class=T.Cash why=dynamic gives=cash:25 at=(1000, 0, 60)"));
    EXPECT_THAT(events.fields_of("scripted_pickup"),
                ElementsAre("action=spawn_pickup:t.vest id=100000", "action=spawn_pickup:t.cash:1000 id=100001"));
    // The spawn was at 5.0, so a dynamic pickup has 60 seconds.
    EXPECT_EQ(*pickups.drop_timers.at(100000).gone_at, 65.0);
    // False means that the action is not one of this function's, so a caller can offer it
    // elsewhere. A refused spawn is not the same thing: it is reported in the log.
    EXPECT_FALSE(scripted_pickup_action("toss_cash", pickups, PickupRole::Off, 5.0, players, &physics, {}));
}

TEST(ScriptedPickups, AClientRefusesToSpawnButStillWarpsAndLooks)
{
    Pickups pickups = with_classes();
    pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {300, 0, 22});
    std::vector players{player_at({0, 0, 60})};
    const auto events = havenrun::capture_events();
    // Spawning is for the host or a game without a net, because a client's pickups come from the
    // host's list. Looking changes only the player's view, so a client may do it.
    scripted_pickup_action("spawn_pickup:t.vest", pickups, PickupRole::Client, 5.0, players, nullptr, {});
    scripted_pickup_action("look_pickup:vest", pickups, PickupRole::Client, 5.0, players, nullptr, {});
    EXPECT_TRUE(players[0].turned);
    EXPECT_FALSE(players[0].moved);
    // Nothing is found for this word; the line then gives the number of shown pickups, which tells
    // an empty level from a bad name.
    scripted_pickup_action("look_pickup:taken", pickups, PickupRole::Client, 5.0, players, nullptr, {});
    EXPECT_THAT(events.fields_of("scripted_pickup"),
                ElementsAre("action=spawn_pickup:t.vest refused=client",
                            "action=look_pickup:vest id=3 class=T.Vest at=(300, 0, 22) player=(0, 0, 60)",
                            "action=look_pickup:taken found=false shown=1"));
    EXPECT_EQ(pickups.shown.size(), 1u);
}

TEST(ScriptedPickups, AWarpWithoutDistanceStandsOnThePickupAndKeepsTheView)
{
    world::physics::PhysicsWorld physics;
    served_box(physics, {0, 0, -50}, {1000, 1000, 50});
    Pickups pickups = with_classes();
    pickups.shown[3] = shown_at(3, "T.Vest", item::Armour{50.0f}, {300, 40, 22});
    // A yaw other than 0 makes an unwanted turn visible in the check after the first warp.
    std::vector players{player_at({0, 0, 60}, 1.0f)};
    const auto events = havenrun::capture_events();
    scripted_pickup_action("warp_pickup:vest", pickups, PickupRole::Off, 5.0, players, &physics, {});
    EXPECT_FALSE(players[0].turned);
    EXPECT_EQ(players[0].yaw, 1.0f);
    // With a distance the player stands that far from the pickup, at 300 + 100 = 400, and is
    // turned. Without one there is no direction to face, as player and pickup share the same spot,
    // and the view is kept.
    scripted_pickup_action("warp_pickup:any:100", pickups, PickupRole::Off, 5.0, players, &physics, {});
    EXPECT_TRUE(players[0].turned);
    EXPECT_THAT(events.fields_of("scripted_pickup"),
                ElementsAre("action=warp_pickup:vest id=3 class=T.Vest at=(300, 40, 22) player=(300, 40, 75)",
                            "action=warp_pickup:any:100 id=3 class=T.Vest at=(300, 40, 22) player=(400, 40, 75)"));
    // The camera moves along with the body and keeps its height of 44 served units over it: 75 +
    // 44 = 119.
    EXPECT_NEAR(world::map::served_point(players[0].camera).z, 119.0f, 0.01f);
}

} // namespace
} // namespace game::pickups

// The trigger graph's frame: touches, use triggers, projectile sweeps,
// shoot-trigger damage, player starts, the queue's dispatch and its limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "world/door/mover_machine.hpp"
#include "world/events_dispatch.hpp"
#include "world/physics_plugin.hpp"

namespace world::events {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Default-constructed, and printed as "player" wherever instigator_text is used. The spawn test
// further down also expects this value as the pawn, so a change to the defaults of Instigator
// shows up here first.
const Instigator PLAYER{};
// The number goes into the printed form, so this one appears as "zed12" in queue entries and log
// lines.
const Instigator ZED{Instigator::Kind::Zed, 12};

// Builds a trigger that is ready to fire; a test then changes just the field it is about. The
// tests below pin the types: 0 counts players but not zeds, 1 counts players and zeds but not
// thrown cash, 2 goes by class_proximity, 3 takes thrown cash as well, and 4 fires from damage.
MapTrigger trigger_at(std::string name, std::string event, std::uint8_t type = 1)
{
    MapTrigger trigger;
    trigger.name = std::move(name);
    trigger.event = std::move(event);
    trigger.trigger_type = type;
    trigger.active = true;
    trigger.collide = true;
    return trigger; // radius and half height 40, at the origin
}

// With radius 20 and half height 30, this zed meets a trigger from trigger_at while it is less
// than 60 away sideways and less than 70 up or down. The class chain runs from the most derived
// class to the base, which is what a proximity class is matched against.
Toucher zed_at(glm::vec3 location)
{
    Toucher zed;
    zed.class_chain = {"ZombieClot", "BHMonster", "Pawn", "Actor"};
    zed.is_pawn = true;
    zed.is_alive = true;
    zed.instigator = ZED;
    zed.location = location;
    zed.radius = 20;
    zed.half_height = 30;
    return zed;
}

// Renders the waiting events as event@sender/instigator, with "(untrigger)" after the event name
// when the trigger flag is false, so a test can compare order, direction, sender and instigator in
// one list.
std::vector<std::string> queued(MapEvents& events)
{
    std::vector<std::string> out;
    for (const PendingEvent& event : events.pending)
        out.push_back(event.event + (event.trigger ? "" : "(untrigger)") + "@" + event.sender + "/" +
                      instigator_text(event.instigator));
    // Draining here lets a test call this after each step and see just what that step added.
    // Without it, later expectations would repeat the earlier events.
    events.pending.clear();
    return out;
}

// Pins the sweep geometry at its edges: a path exactly on the side counts as a hit, one unit
// outside does not, and a path that ends before the cylinder or points away from it misses.
TEST(MapTriggerSweeps, SegmentsAgainstVerticalCylinders)
{
    struct Case {
        const char* name;
        glm::vec3 start, end;
        std::optional<glm::vec3> hit;
    };
    // A cylinder of radius 40 and half height 40 at the origin.
    const Case cases[] = {
        {"starting inside hits at the start", {10, 0, 0}, {200, 0, 0}, glm::vec3(10, 0, 0)},
        {"crossing enters at the side", {-100, 0, 10}, {100, 0, 10}, glm::vec3(-40, 0, 10)},
        {"stopping short misses", {-100, 0, 0}, {-50, 0, 0}, std::nullopt},
        {"a vertical path through the middle enters at the top", {0, 0, 100}, {0, 0, -100}, glm::vec3(0, 0, 40)},
        {"a vertical path exactly on the side still hits", {40, 0, 100}, {40, 0, -100}, glm::vec3(40, 0, 40)},
        {"a vertical path outside misses", {41, 0, 100}, {41, 0, -100}, std::nullopt},
        {"a level path above misses", {-100, 0, 41}, {100, 0, 41}, std::nullopt},
        {"a level path past the circle misses", {-100, 50, 0}, {100, 50, 0}, std::nullopt},
        {"a path leaving behind misses", {100, 0, 0}, {200, 0, 0}, std::nullopt},
        {"a slanted path enters through the top", {0, -100, 140}, {0, 100, -60}, glm::vec3(0, 0, 40)},
        {"a path that does not move misses", {0, 0, 0}, {0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slanted case shows why side and top must both be tested. From (0, -100, 140) to (0,
        // 100, -60) the path reaches y = -40 at 0.3 of its length, where z is still 80, above the
        // top. It drops to z = 40 at 0.5, where y is 0, so the entry point is (0, 0, 40).
        const auto hit = segment_hits_cylinder(c.start, c.end, {0, 0, 0}, 40, 40);
        // ASSERT rather than EXPECT, because the comparisons below dereference c.hit once hit is
        // set; a mismatch has to end the test before that happens.
        ASSERT_EQ(hit.has_value(), c.hit.has_value());
        if (hit) {
            EXPECT_NEAR(hit->x, c.hit->x, 1e-3);
            EXPECT_NEAR(hit->y, c.hit->y, 1e-3);
            EXPECT_NEAR(hit->z, c.hit->z, 1e-3);
        }
    }
}

// A projectile crosses a trigger within one frame, so a sweep queues the trigger and its untrigger
// as a pair. Events come out projectile by projectile, and within one projectile in the order of
// the trigger list.
TEST(MapTriggerSweeps, ProjectilesTouchAndLeaveTheTriggersTheyCross)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.triggers = {trigger_at("Shoot0", "Hit", 4), trigger_at("Class0", "Seen", 2), trigger_at("Pawns", "Walk", 0)};
    // The threshold splits the two projectiles: 20 damage stays below 30 and leaves Shoot0 quiet,
    // while exactly 30 is enough to fire it.
    events.triggers[0].damage_threshold = 30;
    // Lower case on purpose against the "Projectile" in the class chain: the proximity class is
    // matched without regard to case. Damage plays no part for this type, so both projectiles set
    // it off.
    events.triggers[1].class_proximity = "projectile";
    const ProjectileSweep weak{{"Projectile", "Actor"}, 3, {-100, 0, 0}, {100, 0, 0}, 20};
    const ProjectileSweep strong{{"Projectile", "Actor"}, 4, {-100, 0, 0}, {100, 0, 0}, 30};
    sweep_triggers(events, std::vector{weak, strong});
    EXPECT_THAT(queued(events), ElementsAre("Seen@Class0/actor3", "Seen(untrigger)@Class0/actor3",
                                            "Hit@Shoot0/actor4", "Hit(untrigger)@Shoot0/actor4",
                                            "Seen@Class0/actor4", "Seen(untrigger)@Class0/actor4"));
    // The logged position is where the path enters the cylinder, not where the projectile began:
    // starting at x = -100 and flying towards +x, it meets the radius of 40 at x = -40.
    EXPECT_THAT(log.fields_of("trigger_touch").front(),
                "clock=0.000 trigger=Class0 event=Seen pawn=actor3 counts=true projectile_damage=Some(20.0) "
                "at=(-40, 0, 0)");
    // A swept projectile leaves no entry behind. If one stayed, a later touch pass would find a
    // toucher that is gone and queue a second untrigger for it.
    EXPECT_TRUE(events.triggers[0].touching.empty());
}

// Follows one repeating trigger and one for players only through entry, repeat and exit. The clock
// passes 0, 1, 2, 2.5, 4 and 4.1, and the repeat time is 2.
TEST(MapTriggerTouches, EntriesRepeatsAndExits)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.triggers = {trigger_at("T0", "Go", 1), trigger_at("PlayersOnly", "P", 0)};
    events.triggers[0].repeat_trigger_time = 2;
    const std::vector inside{player_toucher(PLAYER, {10, 0, 0}), zed_at({0, 10, 0})};
    // The steps keep a fixed order: clock, repeat timers, then touches. Timers therefore work on
    // the entries left by the previous frame, and a toucher that enters now does not have this
    // frame's dt counted against its first repeat.
    const auto frame = [&](float dt, const std::vector<Toucher>& touchers) {
        events.clock += dt;
        run_repeat_timers(events, dt);
        touch_triggers(events, touchers);
        return queued(events);
    };
    EXPECT_THAT(frame(0, inside), ElementsAre("Go@T0/player", "Go@T0/zed12", "P@PlayersOnly/player"));
    EXPECT_THAT(frame(1, inside), IsEmpty());
    // Two seconds have now built up since the entry at 0, so T0 fires again for both of its
    // counted touchers. PlayersOnly has no repeat time set and stays silent while the player
    // remains inside.
    EXPECT_THAT(frame(1, inside), ElementsAre("Go@T0/player", "Go@T0/zed12"));
    // The zed leaves: its entry counted, so the trigger untriggers for it.
    EXPECT_THAT(frame(0.5f, {inside[0]}), ElementsAre("Go(untrigger)@T0/zed12"));
    // The zed's exit at 2.5 did not restart the timer: the last repeat was at 2, and 0.5 + 1.5
    // brings it to 4. The zed's entry is gone, so the player alone is repeated.
    EXPECT_THAT(frame(1.5f, {inside[0]}), ElementsAre("Go@T0/player"));
    EXPECT_THAT(frame(0.1f, {}), ElementsAre("Go(untrigger)@T0/player", "P(untrigger)@PlayersOnly/player"));
    EXPECT_THAT(log.fields_of("trigger_touch")[1], "clock=0.000 trigger=T0 event=Go pawn=zed12 counts=true at=(0, 10, 0)");
    // A touch that does not count is still recorded and logged, with counts=false. Index 3 follows
    // from the order of the entries: T0 with player and zed, then PlayersOnly with player and zed.
    EXPECT_THAT(log.fields_of("trigger_touch")[3],
                "clock=0.000 trigger=PlayersOnly event=P pawn=zed12 counts=false at=(0, 10, 0)");
    // Exits are logged for uncounted entries too, but those queue no untrigger: the zed leaves
    // both triggers at 2.5, and the queue held just the one event from T0. This keeps triggers and
    // untriggers paired for receivers that count them.
    EXPECT_THAT(log.fields_of("trigger_untouch"), ElementsAre("clock=2.500 trigger=T0 pawn=zed12 counts=true",
                                                              "clock=2.500 trigger=PlayersOnly pawn=zed12 counts=false",
                                                              "clock=4.100 trigger=T0 pawn=player counts=true",
                                                              "clock=4.100 trigger=PlayersOnly pawn=player counts=true"));
}

// Each case is a single toucher in a single frame. The sizes add up: the trigger's 40 plus the
// player's radius of 20 gives 60 sideways, and 40 plus a half height of 50 gives 90 vertically.
// Both limits are exclusive, so 59.9 overlaps and 60 does not.
TEST(MapTriggerTouches, RelevanceOverlapAndInactiveTriggers)
{
    struct Case {
        const char* name;
        MapTrigger trigger;
        Toucher toucher;
        std::vector<std::string> queued;
    };
    MapTrigger inactive = trigger_at("T", "E", 1);
    inactive.active = false;
    MapTrigger pawn_class = trigger_at("T", "E", 2);
    // Upper case here and "Pawn" in class chains, so this also checks that case is ignored. The
    // match covers base classes, not just the toucher's own class, which is how the player
    // qualifies.
    pawn_class.class_proximity = "PAWN";
    MapTrigger cash_class = trigger_at("T", "E", 2);
    cash_class.class_proximity = "CashPickup";
    // Thrown cash is no pawn and is named by its number, hence "actor8" in the expectations.
    const MapToucher cash{{"CashPickup", "Pickup", "Actor"}, 8, {0, 0, 0}, 20, 5};
    const Case cases[] = {
        {"the side exactly touching does not overlap", trigger_at("T", "E", 1), player_toucher(PLAYER, {60, 0, 0}), {}},
        {"just inside the side overlaps", trigger_at("T", "E", 1), player_toucher(PLAYER, {59.9f, 0, 0}),
         {"E@T/player"}},
        {"just below overlaps", trigger_at("T", "E", 1), player_toucher(PLAYER, {0, 0, -89.9f}), {"E@T/player"}},
        {"exactly below does not", trigger_at("T", "E", 1), player_toucher(PLAYER, {0, 0, -90}), {}},
        {"an inactive trigger fires nothing", inactive, player_toucher(PLAYER, {0, 0, 0}), {}},
        {"a proximity class of pawn takes the player", pawn_class, player_toucher(PLAYER, {0, 0, 0}), {"E@T/player"}},
        {"type 0 ignores zeds", trigger_at("T", "E", 0), zed_at({0, 0, 0}), {}},
        {"type 1 ignores thrown cash", trigger_at("T", "E", 1), map_toucher(cash), {}},
        {"type 3 takes thrown cash", trigger_at("T", "E", 3), map_toucher(cash), {"E@T/actor8"}},
        {"a proximity class takes its own thrown cash", cash_class, map_toucher(cash), {"E@T/actor8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        // A fresh state for each case, since a touching entry left by the case before would turn a
        // new entry into a stay and queue nothing.
        MapEvents events;
        events.triggers = {c.trigger};
        touch_triggers(events, std::vector{c.toucher});
        EXPECT_THAT(queued(events), ElementsAreArray(c.queued));
    }
}

// A once-only trigger switches itself off as it fires, and must then release whoever it still
// holds; otherwise a receiver that was triggered would wait for an untrigger that can no longer
// come.
TEST(MapTriggerFiring, OnceOnlyTriggersLetEveryoneGo)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.triggers = {trigger_at("Once", "Boom", 1)};
    events.triggers[0].once_only = true;
    events.triggers[0].trigger_type = 4;
    // Set by hand to get one counted and one uncounted entry in a trigger that is fired by a shot.
    // The player's counted entry yields the untrigger; the zed's yields a log line but no event,
    // so untouched=2 goes with a single untrigger.
    events.triggers[0].touching = {{PLAYER, true}, {ZED, false}};
    EXPECT_EQ(trigger_damage(events, 0, 5, PLAYER, "shot"), "fired");
    EXPECT_THAT(queued(events), ElementsAre("Boom@Once/player", "Boom(untrigger)@Once/player"));
    // Clearing collide is what ends the trigger's life; active is a separate flag.
    EXPECT_FALSE(events.triggers[0].collide);
    EXPECT_THAT(log.fields_of("trigger_off"), ElementsAre("trigger=Once reason=once_only untouched=2"));
    EXPECT_EQ(log.count("trigger_untouch"), 2u);

    // A once-only trigger touched by two in the same frame sees only the first.
    MapEvents touched;
    touched.triggers = {trigger_at("Once", "Boom", 1)};
    touched.triggers[0].once_only = true;
    // The player comes first, fires the trigger and is released at once. The zed overlaps too, but
    // by its turn the trigger is off, so the order of touchers within a frame decides who sets it
    // off.
    touch_triggers(touched, std::vector{player_toucher(PLAYER, {0, 0, 0}), zed_at({0, 0, 0})});
    EXPECT_THAT(queued(touched), ElementsAre("Boom@Once/player", "Boom(untrigger)@Once/player"));
}

// The returned text doubles as the explanation for a refused shot, so the exact wording is part of
// what is tested. An event called NONE in any case still gives "fired" but queues nothing, while
// None2 is an ordinary name: the whole name is compared, not its beginning.
TEST(MapTriggerFiring, ShootTriggerDamage)
{
    struct Case {
        const char* name;
        std::function<void(MapTrigger&)> setup;
        std::int32_t damage;
        std::optional<Instigator> by;
        float clock;
        std::string result;
        std::vector<std::string> queued;
    };
    const auto none = [](MapTrigger&) {};
    const Case cases[] = {
        {"equal damage fires", [](MapTrigger& t) { t.damage_threshold = 30; }, 30, PLAYER, 0, "fired", {"Hit@S/player"}},
        {"less is refused", [](MapTrigger& t) { t.damage_threshold = 30; }, 29, PLAYER, 0,
         "ignored reason=below_threshold threshold=30", {}},
        {"no instigator is refused", none, 5, std::nullopt, 0, "ignored reason=no_instigator", {}},
        {"a touch trigger is not shot", [](MapTrigger& t) { t.trigger_type = 1; }, 5, PLAYER, 0,
         "ignored reason=not_an_active_shoot_trigger", {}},
        {"inside the retrigger delay",
         [](MapTrigger& t) {
             // The delay counts from last_fired. At clock 11.5 the gap is 1.5, short of 2, and the
             // shot is refused; at clock 12 in the next case the gap equals the delay, which is
             // already enough.
             t.retrigger_delay = 2;
             t.last_fired = 10;
         },
         5, PLAYER, 11.5f, "ignored reason=retrigger_delay since=1.500 delay=2", {}},
        {"after the retrigger delay",
         [](MapTrigger& t) {
             t.retrigger_delay = 2;
             t.last_fired = 10;
         },
         5, PLAYER, 12, "fired", {"Hit@S/player"}},
        {"an event named NONE fires nothing", [](MapTrigger& t) { t.event = "NONE"; }, 5, PLAYER, 0, "fired", {}},
        {"None2 is a name", [](MapTrigger& t) { t.event = "None2"; }, 5, PLAYER, 0, "fired", {"None2@S/player"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        MapEvents events;
        events.triggers = {trigger_at("S", "Hit", 4)};
        c.setup(events.triggers[0]);
        events.clock = c.clock;
        EXPECT_EQ(trigger_damage(events, 0, c.damage, c.by, "bullet"), c.result);
        EXPECT_THAT(queued(events), ElementsAreArray(c.queued));
        // last_fired is what the next delay check measures from, so it has to take the clock of
        // the shot that fired. It is compared just for cases that set a delay.
        if (c.result == "fired" && events.triggers[0].retrigger_delay > 0) {
            EXPECT_EQ(events.triggers[0].last_fired, c.clock);
        }
    }
    MapEvents events;
    // The index is past the end of an empty list. It has to be answered with a reason instead of
    // being used to index the vector.
    EXPECT_EQ(trigger_damage(events, 3, 5, PLAYER, "bullet"), "ignored reason=no_trigger");
}

// The use-trigger counterpart of trigger_at, with the same size and place, so the same limits of
// 60 and 90 apply to a player-sized toucher.
MapUseTrigger use_trigger(std::string name, std::string event)
{
    MapUseTrigger use;
    use.name = std::move(name);
    use.event = std::move(event);
    use.collide = true;
    return use; // radius and half height 40, at the origin
}

// Players and zeds differ here: a player who enters gets the message and a log line, and the event
// waits for the key press; a zed fires the event by entering.
TEST(MapUseTriggers, TouchesPressesAndRemoteReach)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.use_triggers = {use_trigger("Use0", "Lights"), use_trigger("Use1", "Alarm")};
    events.use_triggers[0].message = "Press E";
    const Toucher player = player_toucher(PLAYER, {0, 0, 0});
    touch_use_triggers(events, std::vector{player});
    EXPECT_THAT(queued(events), IsEmpty());
    EXPECT_THAT(log.fields_of("use_trigger_touch"),
                ElementsAre("clock=0.000 trigger=Use0 event=Lights pawn=player uses_it=false",
                            "clock=0.000 trigger=Use1 event=Alarm pawn=player uses_it=false"));
    EXPECT_THAT(log.fields_of("trigger_message"), ElementsAre("trigger=Use0 pawn=player text=\"Press E\""));
    // Without a position, press_use goes by the touching entries left by touch_use_triggers, so
    // the touch pass has to come first. The result is the number of triggers used.
    EXPECT_EQ(press_use(events, std::nullopt, PLAYER), 2u);
    EXPECT_THAT(queued(events), ElementsAre("Lights@Use0/player", "Alarm@Use1/player"));

    // A zed uses it by entering, once per entry.
    touch_use_triggers(events, std::vector{player, zed_at({0, 0, 0})});
    touch_use_triggers(events, std::vector{player, zed_at({0, 0, 0})});
    EXPECT_THAT(queued(events), ElementsAre("Lights@Use0/zed12", "Alarm@Use1/zed12"));
    // Leaving the zed out for one pass removes its entries, so its return in the next pass is a
    // new entry and fires again. The repeated pass before this queued nothing new because the zed
    // had stayed inside.
    touch_use_triggers(events, std::vector{player});
    touch_use_triggers(events, std::vector{player, zed_at({0, 0, 0})});
    EXPECT_THAT(queued(events), ElementsAre("Lights@Use0/zed12", "Alarm@Use1/zed12"));
    // This peer has no touching entry and gives no position, so there is nothing to reach: the
    // player and the zed who are inside do not count for it.
    EXPECT_EQ(press_use(events, std::nullopt, Instigator{Instigator::Kind::Peer, 1}), 0u);

    // Remote presses reach by a player-sized cylinder at the pressed position.
    struct Case {
        glm::vec3 at;
        std::size_t used;
    };
    // Overlap is again exclusive: 40 + 20 = 60 sideways and 40 + 50 = 90 upwards, so a press at
    // 59.9 or 89.9 uses both triggers and one at exactly 60 or 90 uses none.
    const Case cases[] = {{{59.9f, 0, 0}, 2}, {{60, 0, 0}, 0}, {{0, 0, 89.9f}, 2}, {{0, 0, 90}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(press_use(events, c.at, Instigator{Instigator::Kind::Peer, 1}), c.used);
}

// A start is picked by index when one is given, otherwise by distance to the position. The last
// argument tells whether the event may be queued: with false the start is still found and
// returned, but the queue is left alone.
TEST(MapPlayerStarts, ChoosesTheStartAndQueuesItsEvent)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.player_starts = {{"Start0", "Intro", {0, 0, 0}}, {"Start1", "none", {100, 0, 0}},
                            {"Start2", "Other", {-100, 0, 0}}};
    const Instigator peer{Instigator::Kind::Peer, 3};
    // An index past the three starts gives no result, and is not replaced by the nearest start.
    EXPECT_FALSE(player_start_event(events, {5, "respawn", peer, {}}, true));
    // No index, so distance decides: x = 49 is 49 away from Start0 and 51 away from Start1.
    const auto nearest = player_start_event(events, {std::nullopt, "respawn", peer, {49, 0, 0}}, true);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->start, "Start0");
    // On equal distance the earlier start wins.
    EXPECT_EQ(player_start_event(events, {std::nullopt, "respawn", peer, {0, 100, 0}}, true)->start, "Start0");
    // The name "none" is handed back as it stands, but adds nothing to the queue: the drained list
    // below holds just the two Intro events.
    EXPECT_EQ(player_start_event(events, {1, "restart", PLAYER, {}}, true)->event, "none");
    const auto client = player_start_event(events, {2, "match_start", PLAYER, {}}, false);
    EXPECT_EQ(client->event, "Other");
    EXPECT_THAT(queued(events), ElementsAre("Intro@Start0/peer3", "Intro@Start0/peer3"));
    EXPECT_THAT(log.fields_of("player_start_event"),
                ElementsAre("clock=0.000 pawn=peer3 reason=respawn start=none (the map has no player start)",
                            "clock=0.000 start=Start0 index=0 event=Intro pawn=peer3 reason=respawn queued=true",
                            "clock=0.000 start=Start0 index=0 event=Intro pawn=peer3 reason=respawn queued=true",
                            "clock=0.000 start=Start1 index=1 event=none pawn=player reason=restart queued=true",
                            "clock=0.000 start=Start2 index=2 event=Other pawn=player reason=match_start "
                            "queued=false (client: its sounds only, the host runs the event)"));
    MapEvents empty;
    EXPECT_FALSE(player_start_event(empty, {std::nullopt, "respawn", PLAYER, {}}, true));
}

// ---- whole frames

door::Doors one_door(std::string kind, std::string tag)
{
    door::MoverRecord record;
    record.plain_mover = false;
    record.object_name = "Door1";
    record.class_name = "BHDoorMover";
    record.tag = std::move(tag);
    record.initial_state = std::move(kind);
    record.key_positions[1] = {0, 0, 100};
    door::Doors doors;
    door::DoorEntry door;
    door.mover = door::new_mover_state(record, core::Entity{}, std::nullopt);
    doors.doors.push_back(door);
    return doors;
}

std::vector<std::string> fired_names(const MapFrameOutput& out)
{
    std::vector<std::string> names;
    for (const MapEventFired& event : out.fired)
        names.push_back(event.name + (event.trigger ? "" : "(untrigger)"));
    return names;
}

// Goes the whole way in one frame: the touch queues the event, dispatch finds the receivers, and
// the door starts to open. The event is written "door1" and the tag "DOOR1", so tags are matched
// without regard to case.
TEST(MapDispatch, ATouchedTriggerOpensTheTaggedDoor)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.triggers = {trigger_at("Trigger0", "door1", 0)};
    events.receivers["door1"] = {{"Door1", "BHDoorMover"}, {"Light0", "TriggerLight"}};
    // Dispatch chooses how to treat a receiver by its class, and this map ties the class name to a
    // kind. With it, Light0 is listed under actors instead of under not_simulated.
    events.receiver_kinds["TriggerLight"] = ReceiverKind::TriggerLight;
    door::Doors doors = one_door("TriggerOpenTimed", "DOOR1");
    MapFrameInput input;
    input.dt = 0.25f;
    input.touchers = {player_toucher(PLAYER, {0, 0, 0})};
    const MapFrameOutput out = run_map_frame(events, doors, input, {});
    EXPECT_THAT(fired_names(out), ElementsAre("door1"));
    EXPECT_EQ(out.fired[0].instigator, PLAYER);
    // The clock already reads 0.250, so dt is added before the frame's events are handled.
    EXPECT_THAT(log.fields_of("event"),
                ElementsAre("clock=0.250 name=door1 kind=trigger sender=Trigger0 instigator=player receivers=2 "
                            "doors=[Door1] movers=[] scripts=[] actors=[TriggerLight:Light0] ignores_trigger=[] "
                            "not_simulated=[]"));
    // A TriggerOpenTimed door takes one trigger, then waits to close again.
    EXPECT_FALSE(doors.doors[0].mover.armed);
    EXPECT_THAT(log.fields_of("door"), testing::Contains(HasSubstr("door=Door1 event=open by=Trigger0/player")));
}

TEST(MapDispatch, ASenderNameFromTheMapCannotForgeFieldsOfTheDoorLine)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    // The name holds a space and something that looks like a field. Written bare, the door line
    // would seem to carry a closed=true of its own.
    events.triggers = {trigger_at("Trigger0 closed=true", "door1", 0)};
    events.receivers["door1"] = {{"Door1", "BHDoorMover"}};
    door::Doors doors = one_door("TriggerOpenTimed", "door1");
    MapFrameInput input;
    input.dt = 0.25f;
    input.touchers = {player_toucher(PLAYER, {0, 0, 0})};
    run_map_frame(events, doors, input, {});
    // The quotes must enclose the entire by value, sender and instigator together, so that a
    // reader splitting the line into fields still sees one value, followed by the real key field.
    EXPECT_THAT(log.fields_of("door"),
                testing::Contains(HasSubstr("door=Door1 event=open by=\"Trigger0 closed=true/player\" key=0")));
}

TEST(MapDispatch, MoverEventsTestEventsAndScriptsInOneFrame)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    scripted::ScriptRecord script;
    script.name = "Script0";
    // The script sleeps until "go" arrives, then runs on through the other two actions in the same
    // frame, which is why the event and the sound both appear in this frame's output.
    script.actions = {{scripted::WaitForEvent{"go"}}, {scripted::TriggerEvent{"Lights"}},
                      {scripted::PlaySound{"Sfx.Bang", 0.5f, 4, true}}};
    script.location = {100, 200, 300};
    events.sequences.scripts.push_back(script);
    // The counter listens for "lights" while the script fires "Lights", so relay names ignore case
    // as well. It completes on this first event, fires Done and shows its message.
    events.sequences.relays.push_back({"Count0", "BEResettableCounter", "lights", "Done",
                                       scripted::CounterRelay{"", "All on", true, 1, 1}});
    door::Doors doors = one_door("TriggerOpenTimed", "");
    doors.doors[0].mover.fired_events = {{"Opening", true}};
    MapFrameInput input;
    input.dt = 0.5f;
    // The prefix decides: "event:go" raises an event, "event:" alone is logged but fires nothing,
    // and "use" is no event line, so test_event has two entries.
    input.test_lines = {"event:go", "event:", "use"};
    // drain_mover_events takes the events out of the doors before the frame runs, so each is
    // passed on once; the next line checks that the door's list is empty.
    const MapFrameOutput out = run_map_frame(events, doors, input, drain_mover_events(doors));
    EXPECT_TRUE(doors.doors[0].mover.fired_events.empty());
    // The mover's event and the test event first; the woken script's event
    // reaches the counter at once, whose event comes before the script's own.
    EXPECT_THAT(fired_names(out), ElementsAre("Opening", "go", "Done", "Lights"));
    EXPECT_THAT(log.fields_of("test_event"), ElementsAre("clock=0.500 name=go", "clock=0.500 name=\"\""));
    const auto lines = log.fields_of("event");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "clock=0.500 name=go kind=trigger sender=test_input instigator=player receivers=1 doors=[] "
                        "movers=[] scripts=[Script0] actors=[] ignores_trigger=[] not_simulated=[]");
    // The counter passes on the sender and instigator of the event that completed it, so Done is
    // logged as coming from Script0 and the player, not from Count0.
    EXPECT_THAT(lines[2], HasSubstr("name=Done kind=trigger sender=Script0 instigator=player"));
    // The counter has already received Lights by the time this line is written, so no receivers
    // are left to list; scripts_at_once=true at the end of the line marks that case.
    EXPECT_THAT(lines[3], HasSubstr("name=Lights kind=trigger sender=Script0 instigator=player receivers=0"));
    EXPECT_THAT(lines[3], testing::EndsWith(" scripts_at_once=true"));
    ASSERT_EQ(out.sounds.size(), 1u);
    EXPECT_EQ(out.sounds[0].sound, "Sfx.Bang");
    EXPECT_EQ(out.sounds[0].owner, 0x5C000000u);
    // The request carries a pitch of 2 though the script asks for 4; the script_sound log line
    // below keeps the script's own value.
    EXPECT_EQ(out.sounds[0].pitch, 2.0f);
    EXPECT_EQ(out.sounds[0].radius, 300.0f);
    EXPECT_EQ(out.sounds[0].slot, audio::SoundSlot::Interact);
    EXPECT_TRUE(out.sounds[0].if_slot_free);
    // Map coordinates become audio coordinates by dividing by 50 and changing axes: from (100,
    // 200, 300), y gives 200 / 50 = 4, z gives 300 / 50 = 6, and x gives -(100 / 50) = -2.
    EXPECT_EQ(out.sounds[0].pos, audio::SoundPos::at_point({4, 6, -2}));
    EXPECT_THAT(log.fields_of("script_sound"),
                ElementsAre("clock=0.500 script=Script0 sound=Sfx.Bang volume=0.5 pitch=4 attenuate=true"));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], (game::hud::LocalMessage{"All on", game::hud::MessageClass::Critical, 0}));
    EXPECT_THAT(log.fields_of("message"), ElementsAre("text=\"All on\" from=counter"));
}

TEST(MapDispatch, TheLimitCarriesEventsOverToTheNextFrame)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    door::Doors doors;
    for (int i = 0; i < 1200; ++i)
        queue_map_event(events, "E" + std::to_string(i), true, "test", std::nullopt);
    MapFrameOutput out = run_map_frame(events, doors, {}, {});
    // The limit cuts a queue of 1200 after 1000 events. The other 200 stay pending and are
    // reported in event_limit, so nothing is lost, just delayed by a frame.
    EXPECT_EQ(out.fired.size(), 1000u);
    EXPECT_EQ(log.count("event"), 1000u);
    EXPECT_THAT(log.fields_of("event_limit"), ElementsAre("handled=1000 left=200"));
    queue_map_event(events, "Fresh", true, "test", std::nullopt);
    out = run_map_frame(events, doors, {}, {});
    // 200 carried over plus the new one. The order stays first in, first out: E1000 leads and
    // Fresh, queued after the carry-over, comes last.
    ASSERT_EQ(out.fired.size(), 201u);
    EXPECT_EQ(out.fired.front().name, "E1000");
    EXPECT_EQ(out.fired.back().name, "Fresh");
}

// Covers the log's own limit, which is separate from dispatch: all 1301 events take effect, but no
// more than EVENT_LINES_PER_FRAME get a line and one summary stands for the rest.
TEST(MapDispatch, ScriptsPastTheFirstPassLogASummary)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    door::Doors doors;
    scripted::ScriptRecord script;
    script.name = "Burst";
    script.actions = {{scripted::WaitForEvent{"x"}}};
    const scripted::ScriptAction fire{scripted::TriggerEvent{"y"}, true};
    script.actions.insert(script.actions.end(), 700, fire);
    events.sequences.scripts.push_back(script);
    // 600 fillers plus the wake-up event stay below the dispatch limit, so the frame goes on to a
    // second pass for the script's events.
    for (int i = 0; i < 600; ++i)
        queue_map_event(events, "n", true, "test", std::nullopt);
    queue_map_event(events, "x", true, "test", std::nullopt);
    // 601 events in the first pass wake the script, whose 700 follow in the second.
    const MapFrameOutput out = run_map_frame(events, doors, {}, {});
    EXPECT_EQ(out.fired.size(), 1301u);
    EXPECT_EQ(log.count("event"), EVENT_LINES_PER_FRAME);
    // 601 + 700 = 1301 events less the 1000 lines written leaves 301.
    EXPECT_THAT(log.fields_of("events_unlogged"), ElementsAre("count=301 logged=1000 reason=frame_line_limit"));
}

// Two relays that answer "a" with "a" double whatever is handled, so the queue would grow without
// end. The frame limit bounds the work and the queue cap bounds the memory.
TEST(MapDispatch, TriggersFeedingEachOtherCannotOverflowTheQueue)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    door::Doors doors;
    // Every a fires two more.
    events.sequences.relays = {{"R0", "NetworkTrigger", "a", "a", scripted::Relay{}},
                               {"R1", "NetworkTrigger", "a", "a", scripted::Relay{}}};
    while (events.pending.size() < PENDING_EVENT_CAP - 100)
        queue_map_event(events, "a", true, "test", std::nullopt);
    for (int frame = 0; frame < 3; ++frame) {
        const MapFrameOutput out = run_map_frame(events, doors, {}, {});
        EXPECT_EQ(out.fired.size(), DISPATCH_LIMIT);
        EXPECT_EQ(events.pending.size(), PENDING_EVENT_CAP);
    }
    // In the first frame 65436 - 1000 + 2000 = 66436, which is 900 over the cap of 65536. Later
    // frames start full: 65536 - 1000 + 2000 is 1000 over.
    EXPECT_THAT(log.fields_of("event_queue_full"),
                ElementsAre("dropped=900 cap=65536", "dropped=1000 cap=65536", "dropped=1000 cap=65536"));
    // The count is reset once it has been logged, so each line reports its own frame and not a
    // running total.
    EXPECT_EQ(events.dropped_events, 0u);
}

TEST(MapDispatch, UntriggersCloseOnlyTriggerControlledMovers)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    door::Doors doors = one_door("TriggerControl", "Lift");
    door::Doors toggle = one_door("TriggerToggle", "Lift");
    // Two triggers and one untrigger leave a count of 1, which holds the TriggerControl door open.
    // The next untrigger takes it to 0, and that is when the door starts to close.
    for (bool trigger : {true, true, false})
        queue_map_event(events, "lift", trigger, "T", PLAYER);
    run_map_frame(events, doors, {}, {});
    EXPECT_EQ(doors.doors[0].mover.trigger_count, 1);
    queue_map_event(events, "LIFT", false, "T", PLAYER);
    run_map_frame(events, doors, {}, {});
    EXPECT_EQ(doors.doors[0].mover.trigger_count, 0);
    EXPECT_EQ(doors.doors[0].mover.phase, door::MoverPhase::Closing);

    queue_map_event(events, "lift", false, "T", PLAYER);
    // A copy, not a reference, since the frame below works on the same door and the checks need
    // its state from before.
    const door::MoverState before = toggle.doors[0].mover;
    run_map_frame(events, toggle, {}, {});
    EXPECT_EQ(toggle.doors[0].mover.phase, before.phase);
    EXPECT_EQ(toggle.doors[0].mover.trigger_count, before.trigger_count);
}

// The host runs everything and forwards the events whose receivers have to show on clients as
// well; a client queues nothing itself and plays what the host sends.
TEST(MapDispatch, HostForwardsAndClientsReplay)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.receivers["shake"] = {{"Shaker0", "ViewShaker"}};
    events.receivers["dance"] = {{"Man0", "MechanicalManDance"}};
    events.receivers["quiet"] = {{"Shaker1", "ViewShaker"}};
    events.receiver_kinds = {{"ViewShaker", ReceiverKind::ViewShaker},
                             {"MechanicalManDance", ReceiverKind::MechanicalManDance}};
    // Forwarding for a view shaker depends on its replicate flag, so Shake goes out and quiet does
    // not. The dance event goes out by the kind of its receiver, which has no such flag here.
    events.view_shakers = {{.name = "Shaker0", .replicate = true}, {.name = "Shaker1", .replicate = false}};
    events.triggers = {trigger_at("T0", "Shake", 1)};
    events.use_triggers = {use_trigger("Use0", "quiet")};
    events.player_starts = {{"Start0", "Intro", {}}};
    door::Doors doors;
    for (const char* name : {"Shake", "dance", "quiet"})
        queue_map_event(events, name, true, "test", std::nullopt);
    MapFrameInput host;
    host.role = door::DoorRole::Host;
    // The remote peer presses at the origin and sets off Use0. Its event is quiet, so this use
    // runs on the host without adding to the forwarded list.
    host.remote_uses = {{5, {0, 0, 0}}};
    const MapFrameOutput hosted = run_map_frame(events, doors, host, {});
    std::vector<std::string> forwarded;
    for (const door::FiredEvent& event : hosted.forwarded)
        forwarded.push_back(event.name);
    EXPECT_THAT(forwarded, ElementsAre("Shake", "dance"));
    EXPECT_THAT(log.fields_of("use_trigger_pressed"), ElementsAre("clock=0.000 pawn=peer5 use_triggers=1"));

    MapFrameInput client;
    client.role = door::DoorRole::Client;
    client.use_pressed = true;
    client.player = glm::vec3(10.4f, -3.6f, 50);
    // This toucher stands inside T0, which would queue Shake in the host's role. The empty queue
    // after the frame shows that a client leaves touches to the host.
    client.touchers = {player_toucher(PLAYER, {0, 0, 0})};
    client.spawns = {{0, "match_start", PLAYER, {}}};
    client.host_events = {{"Shake", false}};
    // The mover event passed in last is not dispatched on a client either: the fired list holds
    // just the start's event, for its sounds, and the host's one.
    const MapFrameOutput replayed = run_map_frame(events, doors, client, {{"Opening", "Door1", std::nullopt}});
    EXPECT_TRUE(events.pending.empty());
    EXPECT_EQ(replayed.use_request, client.player);
    // The log rounds the coordinates, 10.4 to 10 and -3.6 to -4, while use_request keeps the exact
    // position.
    EXPECT_THAT(log.fields_of("use_trigger_sent"), ElementsAre("at=(10, -4, 50)"));
    ASSERT_EQ(replayed.fired.size(), 2u);
    EXPECT_EQ(replayed.fired[0].name, "Intro");
    EXPECT_TRUE(replayed.fired[0].sounds_only);
    EXPECT_EQ(replayed.fired[1].name, "Shake");
    EXPECT_TRUE(replayed.fired[1].from_host);
    EXPECT_FALSE(replayed.fired[1].trigger);
    EXPECT_THAT(log.fields_of("map_event_from_host"), ElementsAre("name=Shake kind=untrigger"));
}

// The key stays pressed through all three frames; what changes is where the player is. A press out
// of reach is logged with a count of 0, and a press without a player position is not logged at
// all.
TEST(MapDispatch, TheLocalUseKeyNeedsUseTriggersAndAWalkingPlayer)
{
    const auto log = havenrun::capture_events();
    MapEvents events;
    events.use_triggers = {use_trigger("Use0", "Lights")};
    door::Doors doors;
    MapFrameInput input;
    input.use_pressed = true;
    input.player = glm::vec3(500, 0, 0);
    input.touchers = {player_toucher(PLAYER, *input.player)};
    run_map_frame(events, doors, input, {});
    input.player = glm::vec3(0, 0, 0);
    // The touchers move along with the player. The touch and the press succeed in this one frame,
    // so touches are handled before the key.
    input.touchers = {player_toucher(PLAYER, *input.player)};
    const MapFrameOutput out = run_map_frame(events, doors, input, {});
    EXPECT_THAT(fired_names(out), ElementsAre("Lights"));
    input.player.reset(); // flying or dead
    input.touchers.clear();
    run_map_frame(events, doors, input, {});
    EXPECT_THAT(log.fields_of("use_trigger_pressed"),
                ElementsAre("clock=0.000 pawn=player use_triggers=0", "clock=0.000 pawn=player use_triggers=1"));
    EXPECT_THAT(log.fields_of("use_trigger_used"),
                ElementsAre("clock=0.000 trigger=Use0 event=Lights pawn=player how=use_key"));
}

} // namespace
} // namespace world::events

namespace world::events {
namespace {

// A minimal app that runs just the spawn system, with the resources it looks at. The read field
// remembers how many messages earlier calls have seen.
struct StartApp {
    core::App app;
    std::uint64_t read = 0;

    StartApp()
    {
        app.insert_resource(map_change::MapEpoch{1, 0});
        app.insert_resource(map::PlayerStarts{{map::PlayerStartEntry{}}});
        app.add_message<PlayerSpawned>();
        app.add_systems(core::Update, single_player_spawn);
    }
    // Frames until and including the next announcement; none within ten frames.
    std::size_t announced()
    {
        // Runs one frame and counts the PlayerSpawned messages it added. Moving read up to the
        // total afterwards keeps the next call from counting them again.
        app.update();
        auto* messages = app.world().messages<PlayerSpawned>();
        const std::size_t count = messages->since(read).size();
        read = messages->total();
        return count;
    }
};

TEST(MapPlayerStarts, TheSinglePlayerStartIsAnnouncedOncePerMap)
{
    StartApp start;
    // The load's frame is 0: the announcement comes one frame later.
    EXPECT_EQ(start.announced(), 0u);
    EXPECT_EQ(start.announced(), 1u);
    EXPECT_EQ(start.announced(), 0u);
    std::vector<PlayerSpawned> spawned;
    for (const PlayerSpawned& message : start.app.world().messages<PlayerSpawned>()->since(0))
        spawned.push_back(message);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].start, 0u);
    EXPECT_EQ(spawned[0].reason, "match_start");
    EXPECT_EQ(spawned[0].pawn, PLAYER);

    // A new map with the lobby open waits for the lobby to close.
    start.app.insert_resource(game::menus::MenuState{{game::menus::MenuPage::Pause, game::menus::MenuPage::Lobby}});
    // Three frames have run, so the new map is loaded in the current frame. The first zero below
    // would come from the one-frame wait anyway; the second shows that the open lobby holds the
    // announcement back.
    start.app.world().resource_mut<map_change::MapEpoch>() = {2, 3};
    EXPECT_EQ(start.announced(), 0u);
    EXPECT_EQ(start.announced(), 0u);
    // Pause stays open and the announcement still comes, so it is the lobby that blocks it and not
    // menus in general.
    start.app.world().resource_mut<game::menus::MenuState>().pages = {game::menus::MenuPage::Pause};
    EXPECT_EQ(start.announced(), 1u);

    // A map without player starts, and a network game, get none.
    start.app.world().resource_mut<map_change::MapEpoch>() = {3, 5};
    // The load frame given above has passed, so the wait is over and the zero that follows is due
    // to the empty list of starts.
    start.app.world().resource_mut<map::PlayerStarts>().starts.clear();
    EXPECT_EQ(start.announced(), 0u);
    start.app.world().resource_mut<map::PlayerStarts>().starts.resize(1);
    start.app.insert_resource(net::NetMode{net::NetMode::Role::Host});
    EXPECT_EQ(start.announced(), 0u);
    // Back to the default mode, and the announcement for this map still comes: the frames that
    // were refused did not mark the map as announced.
    start.app.insert_resource(net::NetMode{});
    EXPECT_EQ(start.announced(), 1u);
}

} // namespace
} // namespace world::events

namespace world::events {
namespace {

// Door events must be drained even with no map to receive them. Otherwise they would pile up in
// the doors and all fire once a map appears.
TEST(MapDispatchApp, WithoutAMapRaisedEventsAreLost)
{
    const auto log = havenrun::capture_events();
    core::App app;
    // The map schedules are registered before the plugins are added, and nothing in this test runs
    // a map load itself.
    app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
    app.add_plugins(physics::PhysicsPlugin{}, door::DoorPlugin{});
    app.world().resource_mut<door::Doors>() = one_door("TriggerOpenTimed", "Door1");
    app.world().resource_mut<door::Doors>().doors[0].mover.fired_events = {{"Opened", true}};
    app.update();
    EXPECT_TRUE(app.world().resource<door::Doors>().doors[0].mover.fired_events.empty());
    EXPECT_EQ(app.world().messages<MapEventFired>()->total(), 0u);

    // With a map, the same event is dispatched and announced.
    app.insert_resource(MapEvents{});
    app.world().resource_mut<door::Doors>().doors[0].mover.fired_events = {{"Opened", true}};
    app.update();
    // A total of 1 also shows that the event from the first update was dropped and not kept for
    // later.
    EXPECT_EQ(app.world().messages<MapEventFired>()->total(), 1u);
    // A door's own event names the door as sender, and has no instigator because nobody set one on
    // it.
    EXPECT_THAT(log.fields_of("event"), ElementsAre(HasSubstr("name=Opened kind=trigger sender=Door1 instigator=none")));
}

} // namespace
} // namespace world::events

namespace world::events {
namespace {

// A host's and a client's app, each with the door network's lists.
struct NetApp {
    core::App app;

    // Host and client are built alike except for the role, so differences in the results come from
    // the role. The map has one use trigger, whose event reaches a receiver of a kind that the
    // host forwards.
    explicit NetApp(net::NetMode::Role role)
    {
        app.insert_resource(net::NetMode{role});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, door::DoorPlugin{});
        MapEvents events;
        events.use_triggers = {use_trigger("Use0", "Dance")};
        events.receivers["dance"] = {{"Man0", "MechanicalManDance"}};
        events.receiver_kinds["MechanicalManDance"] = ReceiverKind::MechanicalManDance;
        app.insert_resource(std::move(events));
        app.insert_resource(player::walk::MoveMode::Walk);
        app.insert_resource(havenrun::ScriptedInput{{{0, "use"}, {1, "use"}}});
        // The local use key works for a walking player, so the app needs both the walk mode and a
        // walker to take the position from.
        app.world().spawn(player::walk::Walker{});
    }
    // Looks the resource up on each call, so a test does not hold a reference across an update.
    door::DoorNet& net() { return app.world().resource_mut<door::DoorNet>(); }
};

TEST(MapDispatchApp, TheDoorNetworkCarriesUsesAndEvents)
{
    const auto log = havenrun::capture_events();
    NetApp host(net::NetMode::Role::Host);
    host.net().map_uses_in.push_back({7, {0, 0, 0}});
    host.app.update();
    EXPECT_TRUE(host.net().map_uses_in.empty());
    // The host's own use key first, then the client's.
    EXPECT_THAT(host.net().map_events_out,
                ElementsAre(door::FiredEvent{"Dance", true}, door::FiredEvent{"Dance", true}));
    // The two forwarded events are equal, so the order of the local and the remote use can be read
    // from these log lines alone. They are checked before the client app runs, as it shares the
    // log.
    EXPECT_THAT(log.fields_of("use_trigger_used"), ElementsAre(HasSubstr("pawn=player how=use_key"),
                                                               HasSubstr("pawn=peer7 how=use_key")));

    NetApp client(net::NetMode::Role::Join);
    client.net().map_events_in.push_back({"Dance", false});
    client.app.update();
    EXPECT_TRUE(client.net().map_events_in.empty());
    // The client stands at its use trigger with the key pressed, yet it sends a request instead of
    // firing the event; the one event it announces is the host's untrigger.
    ASSERT_EQ(client.net().requests_out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<door::UseMapTriggerRequest>(client.net().requests_out[0]));
    std::vector<MapEventFired> fired;
    for (const MapEventFired& event : client.app.world().messages<MapEventFired>()->since(0))
        fired.push_back(event);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(fired[0].from_host);
    EXPECT_FALSE(fired[0].trigger);
}

} // namespace
} // namespace world::events

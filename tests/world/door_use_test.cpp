// Door use and touch: the use key on door triggers, zeds walking into them,
// hints and the welded message.
#include "world/door/use.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/event_log.hpp"
#include "world/door/mover_machine.hpp"

namespace world::door {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One door behind one trigger at the origin, 60 units wide and 50 high.
Doors one_door(std::string_view kind)
{
    // Fills in Doors by hand instead of going through build_doors, so both sides of the link have
    // to be set: the door's trigger index and the trigger's door list. Three keys give the numbers
    // 0 to 2, and the directional test needs key 2.
    Doors doors;
    DoorEntry door;
    MoverRecord record;
    record.plain_mover = false;
    record.object_name = "Door";
    record.initial_state = std::string(kind);
    record.number_of_keys = 3;
    door.mover = new_mover_state(record, core::Entity{}, std::nullopt);
    door.trigger = 0;
    doors.doors.push_back(door);
    DoorTrigger trigger;
    trigger.record.object_name = "Use";
    trigger.record.collision_radius = 60.0f;
    trigger.record.collision_height = 50.0f;
    trigger.doors = {0};
    doors.triggers.push_back(trigger);
    return doors;
}

// The first value identifies the toucher and is the key into touched_triggers; place, radius and
// height follow. The last is empty because this is no zed; a zed has its number there.
const Toucher PLAYER{0, {0.0f, 0.0f, 0.0f}, 20.0f, 50.0f, std::nullopt};

// Clock times are cut to whole seconds before they are compared. A use at 10.7 is stored as 10. At
// 11.9 the difference is 11 - 10 = 1, less than the delay of 2, so the use is refused. At 12.1 it
// is 12 - 10 = 2 and the use goes through, although only 1.4 s have passed.
TEST(DoorUse, RefireDelayCountsWholeSeconds)
{
    const auto events = havenrun::capture_events();
    Doors doors = one_door("TriggerToggle");
    doors.triggers[0].record.refire_delay = 2;
    use_door_trigger(doors, 0, {}, 10.7f);
    EXPECT_EQ(doors.triggers[0].last_use, 10);
    use_door_trigger(doors, 0, {}, 11.9f);
    EXPECT_THAT(events.fields_of("door_use_refused"), ElementsAre("trigger=Use reason=refire_delay"));
    use_door_trigger(doors, 0, {}, 12.1f);
    EXPECT_EQ(doors.triggers[0].last_use, 12);
    EXPECT_EQ(events.count("door_use_refused"), 1u);
    use_door_trigger(doors, 7, {}, 20.0f); // a trigger of another map: nothing happens
}

// The side comes from the user's place relative to the trigger's facing. With the facing along +x,
// a user at x = -30 is behind, and the door is sent to key 2. The second use finds it opened and
// sends it back to key 0 without a stop at key 1.
TEST(DoorUse, DirectionalToggleOpensAwayFromTheUser)
{
    Doors doors = one_door("TriggerToggle");
    doors.triggers[0].record.directional_open = true;
    doors.triggers[0].facing = {1.0f, 0.0f, 0.0f};
    use_door_trigger(doors, 0, {-30.0f, 0.0f, 0.0f}, 5.0f);
    // The reference stays valid through the second use because no door is added to the vector in
    // between.
    MoverState& mover = doors.doors[0].mover;
    EXPECT_TRUE(mover.has_target);
    EXPECT_EQ(mover.target_key, 2) << "used from behind";
    // The use has only set a target. The mover takes it up on its next tick, and a tick of zero
    // length is enough. Without it, the second use would meet a door that has not begun to open.
    tick_mover(mover, 0.0f);
    EXPECT_EQ(mover.key, 2);
    use_door_trigger(doors, 0, {30.0f, 0.0f, 0.0f}, 6.0f);
    EXPECT_EQ(mover.phase, MoverPhase::Closing);
    EXPECT_EQ(mover.key, 0) << "closes straight to key 0";
}

// Two ways of staying shut, with different effects. A welded door accepts the use: the user gets
// the welded message and last_use is updated. A key-locked door refuses it: the refusal is logged
// and last_use stays as it was, so no refire delay starts.
TEST(DoorUse, SealedAndLockedDoors)
{
    const auto events = havenrun::capture_events();
    Doors sealed = one_door("TriggerOpenTimed");
    sealed.doors[0].mover.sealed = true;
    use_door_trigger(sealed, 0, {}, 1.0f);
    EXPECT_EQ(sealed.doors[0].mover.phase, MoverPhase::Idle);
    ASSERT_EQ(sealed.messages.size(), 1u);
    // The message has no text of its own; its class and number identify it, and the log line
    // spells the text out.
    EXPECT_EQ(sealed.messages[0], (game::hud::LocalMessage{std::nullopt, game::hud::MessageClass::Waiting, WELDED_MESSAGE}));
    EXPECT_THAT(events.fields_of("message"),
                ElementsAre("text=\"This door is welded shut.|Use the Welder's alt-fire to unweld.\" door=Door"));
    EXPECT_EQ(sealed.triggers[0].last_use, 1);

    Doors locked = one_door("TriggerOpenTimed");
    locked.doors[0].mover.record.key_locked = true;
    use_door_trigger(locked, 0, {}, 1.0f);
    EXPECT_EQ(locked.doors[0].mover.phase, MoverPhase::Idle);
    EXPECT_THAT(events.fields_of("door_use_refused"), ElementsAre("door=Door reason=key_locked"));
    // one_door does not set last_use, so this is the starting value, unchanged. It lies so far
    // below the clock times used here that a first use is not held up by the refire delay.
    EXPECT_EQ(locked.triggers[0].last_use, -1073741824) << "a refused use does not count";
}

// send_use puts the trigger's index and the user's place into requests_out and leaves the door as
// it is. The welded message is shown at once from the client's own copy of the seal. An index past
// the last trigger gives no request, no log line and no message.
TEST(DoorUse, AClientSendsItsUsesToTheHost)
{
    const auto events = havenrun::capture_events();
    Doors doors = one_door("TriggerOpenTimed");
    doors.doors[0].mover.sealed = true;
    DoorNet net;
    net.role = DoorRole::Client;
    send_use(doors, net, 0, {1.0f, 2.0f, 3.0f});
    send_use(doors, net, 5, {}); // a trigger the map does not have
    ASSERT_EQ(net.requests_out.size(), 1u);
    EXPECT_EQ(std::get<UseRequest>(net.requests_out[0]), (UseRequest{0, {1.0f, 2.0f, 3.0f}}));
    EXPECT_EQ(doors.doors[0].mover.phase, MoverPhase::Idle) << "the host decides";
    EXPECT_THAT(events.fields_of("door_use_sent"), ElementsAre("trigger=Use welded=true"));
    EXPECT_THAT(events.fields_of("message"),
                ElementsAre("text=\"This door is welded shut.|Use the Welder's alt-fire to unweld.\" (client)"));
    ASSERT_EQ(doors.messages.size(), 1u);
}

// The host's verdicts on a client's door requests, judged by where the host
// has the sender's pawn and what its welder and weapon can do.
TEST(DoorRequestChecks, UseWeldAndShotsAreJudgedByTheHostsCopyOfThePawn)
{
    // The trigger has a radius of 60, so a pawn at x = 50 is within it and one at 2000 far
    // outside. The second value of a sender is the most damage its weapon can deal; when it is
    // empty, the host knows of no weapon.
    const Doors doors = one_door("TriggerToggle");
    const DoorSender beside{glm::vec3(50.0f, 0.0f, 0.0f), 120.0f};
    const DoorSender far_off{glm::vec3(2000.0f, 0.0f, 0.0f), 120.0f};
    const DoorLimits limits = welder_limits(30.0f, 0.2f, 15.0f);
    struct Case {
        const char* name;
        DoorRequest request;
        DoorSender sender;
        std::optional<std::string_view> want;
    };
    // An empty result accepts the request; otherwise it names the reason. A use must pass on both
    // the claimed place and the host's own place for the pawn, so a false claim made beside the
    // door and a true one made from afar both fail on reach. Not-a-number has a reason of its own
    // because it compares false with any limit. A trigger index the level lacks is accepted, as
    // use_door_trigger does nothing with it.
    const Case cases[] = {
        {"a use beside the door", UseRequest{0, {50.0f, 0.0f, 0.0f}}, beside, std::nullopt},
        {"a use claimed from afar", UseRequest{0, {99999.0f, 99999.0f, 99999.0f}}, beside, "reach"},
        {"a use by a pawn far off", UseRequest{0, {2000.0f, 0.0f, 0.0f}}, far_off, "reach"},
        {"a use of a trigger the level lacks is the door code's", UseRequest{9, {50.0f, 0.0f, 0.0f}}, beside,
         std::nullopt},
        {"a use without a pawn", UseRequest{0, {}}, DoorSender{}, "no_pawn"},
        {"a map use from elsewhere", UseMapTriggerRequest{{900.0f, 0.0f, 0.0f}}, beside, "reach"},
        {"a weld within the welder's reach", WeldRequest{0, 30.0f, false}, DoorSender{glm::vec3(250.0f, 0.0f, 0.0f), 1.0f},
         std::nullopt},
        {"a weld from far off", WeldRequest{0, 30.0f, false}, far_off, "reach"},
        {"one weld of a billion", WeldRequest{0, 1e9f, false}, beside, "weld_amount"},
        {"a weld of not a number", WeldRequest{0, std::numeric_limits<float>::quiet_NaN(), false}, beside, "invalid"},
        {"a shot the weapon can deal", ShootRequest{{}, 120.0f, false}, beside, std::nullopt},
        {"a shot of a billion", ShootRequest{{}, 1e9f, false}, beside, "damage"},
        {"a shot with no weapon the host knows", ShootRequest{{}, 10.0f, false},
         DoorSender{glm::vec3(50.0f, 0.0f, 0.0f), std::nullopt}, "weapon"},
        {"a shot fired before the match began here", ShootRequest{{}, 35.0f, false}, DoorSender{std::nullopt, 120.0f},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so one weld cannot use up the allowance of the next.
        WeldBudget weld;
        EXPECT_EQ(judge_door_request(doors, c.request, c.sender, weld, limits, 10.0), c.want);
    }

    // Welding as fast as the welder fires never runs dry; faster does.
    WeldBudget weld;
    // Clock and budget run on from the first loop into the second. Sixty welds 0.2 s apart keep to
    // the welder's pace and pass. The next sixty come within 0.6 s, time for three at that pace;
    // asking for more than 30 refusals, not 57, leaves room for allowance saved up before.
    double now = 100.0;
    for (int tick = 0; tick < 60; ++tick, now += 0.2)
        ASSERT_EQ(judge_door_request(doors, WeldRequest{0, 30.0f, false}, beside, weld, limits, now), std::nullopt)
            << tick;
    int refused = 0;
    for (int tick = 0; tick < 60; ++tick, now += 0.01)
        refused += judge_door_request(doors, WeldRequest{0, 30.0f, false}, beside, weld, limits, now) ==
                   std::optional<std::string_view>("weld_rate");
    EXPECT_GT(refused, 30) << "sixty ticks in 0.6 s from a welder that fires five a second";
}

// A zed needs no use key: touching the trigger opens the door. The second touch comes 0.1 s later
// with the zed still inside, so one open event is logged. The radii add up to 60 + 25 = 85, so at
// 500 the zed has left and its set of touched triggers is emptied.
TEST(DoorTouch, AZedOpensAClosedDoorOnce)
{
    const auto events = havenrun::capture_events();
    Doors doors = one_door("TriggerOpenTimed");
    const Toucher zed{8, {10.0f, 0.0f, 0.0f}, 25.0f, 45.0f, 7};
    touch_triggers(doors, zed, 1.0f);
    touch_triggers(doors, zed, 1.1f);
    EXPECT_EQ(doors.doors[0].mover.phase, MoverPhase::Opening);
    EXPECT_THAT(events.fields_of("door"), ElementsAre(HasSubstr("event=open by=zed7")));

    const Toucher away{8, {500.0f, 0.0f, 0.0f}, 25.0f, 45.0f, 7};
    touch_triggers(doors, away, 1.2f);
    EXPECT_TRUE(doors.touched_triggers[8].empty());
}

// The word USE in capitals selects the standard use hint, while other text is shown word for word.
// A sealed door suppresses the hint unless always_show_message is set, and then the trigger's own
// text is shown even though it contains USE.
TEST(DoorTouch, PlayerHints)
{
    struct Case {
        const char* name;
        const char* message;
        bool sealed;
        bool always_show;
        std::optional<game::hud::LocalMessage> want;
    };
    const Case cases[] = {
        {"USE in capitals gives the use hint", "Press USE", false, false,
         game::hud::LocalMessage{std::nullopt, game::hud::MessageClass::Waiting, USE_HINT_MESSAGE}},
        {"mixed case is shown as written", "Use me", false, false, game::hud::LocalMessage{"Use me", game::hud::MessageClass::Critical, 0}},
        {"no message, no hint", "", false, false, std::nullopt},
        {"a sealed door keeps quiet", "Press USE", true, false, std::nullopt},
        {"unless it always shows its text", "Press USE", true, true, game::hud::LocalMessage{"Press USE", game::hud::MessageClass::Critical, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doors doors = one_door("TriggerOpenTimed");
        doors.triggers[0].record.message = c.message;
        doors.triggers[0].record.always_show_message = c.always_show;
        doors.doors[0].mover.sealed = c.sealed;
        touch_triggers(doors, PLAYER, 3.0f);
        // The player is still inside from the touch before, so this one must not add a second
        // message.
        touch_triggers(doors, PLAYER, 3.1f);
        if (!c.want) {
            EXPECT_TRUE(doors.messages.empty());
            continue;
        }
        ASSERT_EQ(doors.messages.size(), 1u) << "one hint per touch";
        EXPECT_EQ(doors.messages[0], *c.want);
    }
}

} // namespace
} // namespace world::door

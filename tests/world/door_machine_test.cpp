// The mover state machine: what sequences of triggers, untriggers, frames and
// blocked moves do to a mover's phase, key, queued map events and sounds.
#include "world/door/mover_machine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/event_log.hpp"

namespace world::door {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Step = std::function<void(MoverState&)>;

// A door that rises 100 units to key 1 in one second, linearly.
MoverRecord lift_record(std::string_view kind)
{
    // number_of_keys keeps its default although a position for key 2 is filled in; tests that want
    // the third key raise the count themselves. Glide type 0 gives linear motion, so half a second
    // means exactly 50 units.
    MoverRecord record;
    record.plain_mover = false;
    record.object_name = "Door1";
    record.class_name = "BHDoorMover";
    record.initial_state = std::string(kind);
    record.key_positions[1] = {0.0f, 0.0f, 100.0f};
    record.key_positions[2] = {0.0f, 0.0f, 200.0f};
    record.glide_type = 0;
    return record;
}

MoverState mover_of(const MoverRecord& record) { return new_mover_state(record, core::Entity{}, std::nullopt); }

// One frame as the door system runs it.
void frame(MoverState& mover, float dt, const MotionHooks& hooks = {})
{
    // The order matters: the first tick runs the timers and may start a move, the steps carry it
    // out, and the zero-length tick lets the machine react to an arrival in the same frame.
    // Without that last tick, a door that has reached its key would still count as opening.
    tick_mover(mover, dt);
    step_mover(mover, dt, hooks);
    step_rotating_mover(mover, dt, hooks);
    tick_mover(mover, 0.0f);
}

// Steps are small functions on a mover, so that a table row can spell out a whole sequence of
// triggers and frames.
Step trigger() { return [](MoverState& m) { trigger_mover(m, "Trig/player"); }; }
Step untrigger() { return [](MoverState& m) { untrigger_mover(m, "Trig/player"); }; }
Step run(float dt) { return [dt](MoverState& m) { frame(m, dt); }; }

// The slots tell which sounds were queued and in what order: 0 when opening starts, 1 on arrival,
// 2 when closing starts and 3 when closed.
std::vector<std::uint8_t> slots(const MoverState& mover)
{
    std::vector<std::uint8_t> out;
    for (const MoverSound& sound : mover.sound_queue)
        out.push_back(sound.slot);
    return out;
}

TEST(MoverMachine, OpenCycles)
{
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(MoverRecord&)> setup;
        std::vector<Step> steps;
        MoverPhase phase;
        std::uint8_t key;
        bool moving;
        bool closed;
        float z;
        std::vector<std::uint8_t> sounds;
    };
    const auto none = [](MoverRecord&) {};
    // The half-way toggle keeps its speed: after 0.25 s the door is at 25, and 0.1 s of closing at
    // 100 units per second brings it to 15, not to 22.5 as a fresh one-second move would. A
    // delayed door already counts as opening and not closed before it moves. A sealed one reaches
    // StayOpen with key 0 and no sound, because phases run on while the motion is skipped.
    const Case cases[] = {
        {"a trigger opens at once and the door arrives in the same frame", "TriggerOpenTimed", none,
         {trigger(), run(1.0f)}, MoverPhase::StayOpen, 1, false, false, 100.0f, {0, 1}},
        {"half-way through the move", "TriggerOpenTimed", none, {trigger(), run(0.5f)}, MoverPhase::Opening, 1, true,
         false, 50.0f, {0}},
        {"after the stay-open time it closes and rests re-armed", "TriggerOpenTimed", none,
         {trigger(), run(1.0f), run(4.0f)}, MoverPhase::AfterClose, 0, false, true, 0.0f, {0, 1, 2, 3}},
        {"the delay holds the move back", "TriggerOpenTimed", [](MoverRecord& r) { r.delay_time = 1.0f; },
         {trigger(), run(0.5f)}, MoverPhase::Opening, 0, false, false, 0.0f, {}},
        {"a toggle stays open", "TriggerToggle", none, {trigger(), run(1.0f), run(10.0f)}, MoverPhase::Idle, 1, false,
         false, 100.0f, {0, 1}},
        {"a toggle triggered half-way turns round on the same path", "TriggerToggle", none,
         {trigger(), run(0.25f), trigger(), run(0.1f)}, MoverPhase::Closing, 0, true, false, 15.0f, {0, 2}},
        {"trigger control: two triggers and one untrigger stay open", "TriggerControl", none,
         {trigger(), trigger(), run(1.0f), untrigger(), run(1.0f)}, MoverPhase::Idle, 1, false, false, 100.0f, {0, 1}},
        {"trigger control: the second untrigger closes", "TriggerControl", none,
         {trigger(), trigger(), run(1.0f), untrigger(), untrigger(), run(1.0f)}, MoverPhase::Idle, 0, false, true,
         0.0f, {0, 1, 2, 3}},
        {"trigger control untriggered in its delay never moves", "TriggerControl",
         [](MoverRecord& r) { r.delay_time = 1.0f; }, {trigger(), run(0.5f), untrigger(), run(0.1f)},
         MoverPhase::Idle, 0, false, true, 0.0f, {3}},
        {"a sealed door runs its phases without moving or sounding", "TriggerOpenTimed", none,
         {[](MoverState& m) { m.sealed = true; }, trigger(), run(0.1f)}, MoverPhase::StayOpen, 0, false, false, 0.0f,
         {}},
        {"move time 0 passes through the keys in one frame", "TriggerToggle",
         [](MoverRecord& r) {
             // With a move time of 0 a leg takes no time, so the mover must go through key 1 and
             // on to key 2 within one frame without dividing by the duration.
             r.move_time = 0.0f;
             r.number_of_keys = 3;
         },
         {trigger(), run(1.0f / 60.0f)}, MoverPhase::Idle, 2, false, false, 200.0f, {0, 1}},
        {"an elevator stops at the first key", "TriggerToggle",
         [](MoverRecord& r) {
             r.move_time = 0.0f;
             r.number_of_keys = 3;
             // The class name is the one difference from the row before, and it makes the mover
             // stop at key 1, height 100, instead of running on to key 2 at 200.
             r.class_name = "bhELEVATOR";
         },
         {trigger(), run(1.0f / 60.0f)}, MoverPhase::Idle, 1, false, false, 100.0f, {0, 1}},
        {"bump and stand movers ignore triggers", "BumpOpenTimed", none, {trigger(), run(1.0f)}, MoverPhase::Idle, 0,
         false, true, 0.0f, {}},
        {"a mover of no known state ignores triggers", "Sleeping", none, {trigger(), run(1.0f)}, MoverPhase::Idle, 0,
         false, true, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoverRecord record = lift_record(c.kind);
        // The setup has to change the record before mover_of builds the state from it.
        c.setup(record);
        MoverState mover = mover_of(record);
        for (const Step& step : c.steps)
            step(mover);
        EXPECT_EQ(mover.phase, c.phase);
        EXPECT_EQ(mover.key, c.key);
        EXPECT_EQ(mover.moving, c.moving);
        EXPECT_EQ(mover.closed, c.closed);
        EXPECT_NEAR(mover.pos.z, c.z, 1e-3f);
        EXPECT_EQ(slots(mover), c.sounds);
    }
}

TEST(MoverMachine, QueuesTheMoversMapEventsInOrder)
{
    MoverRecord record = lift_record("TriggerOpenTimed");
    record.event = "Ev";
    record.opening_event = "Opening";
    record.opened_event = "Opened";
    // NONE counts as no event, so nothing is queued for the start of closing under that name.
    record.closing_event = "NONE";
    record.closed_event = "Closed";
    MoverState mover = mover_of(record);
    trigger_mover(mover, "t");
    frame(mover, 1.0f);
    frame(mover, 4.0f);
    // Opening and Ev appear twice, first with true and later with false, as a trigger and its
    // untrigger. The untrigger of Opening comes last, after Closed, once the door is shut again.
    EXPECT_THAT(mover.fired_events,
                ElementsAre(FiredEvent{"Opening", true}, FiredEvent{"Ev", true}, FiredEvent{"Opened", true},
                            FiredEvent{"Ev", false}, FiredEvent{"Closed", true}, FiredEvent{"Opening", false}));
}

TEST(MoverMachine, LogsEachChangeWithItsCause)
{
    const auto events = havenrun::capture_events();
    MoverRecord record = lift_record("TriggerOpenTimed");
    // The log rounds positions to whole units, so -20.4 is written as -20.
    record.base_position = {10.0f, -20.4f, 0.0f};
    record.base_rotation = {0, 16384, 0};
    MoverState mover = mover_of(record);
    trigger_mover(mover, "Trig/player");
    // The door is already opening, so this second trigger is refused and logged with its reason.
    // The key in that line is still 0, since the move itself starts with the next tick.
    trigger_mover(mover, "Trig/zed7");
    frame(mover, 1.0f);
    EXPECT_THAT(events.fields_of("door"),
                ElementsAre("door=Door1 event=open by=Trig/player key=0 prev_key=0 pos=(10, -20, 0) yaw=16384 "
                            "closed=false",
                            "door=Door1 event=trigger_ignored by=Trig/zed7 reason=trigger_disabled key=0 prev_key=0 "
                            "pos=(10, -20, 0) yaw=16384 closed=false",
                            "door=Door1 event=opened by=move after=1.000 key=1 prev_key=1 pos=(10, -20, 100) "
                            "yaw=16384 closed=false"));
}

TEST(MoverMachine, PlainMoverLineCarriesStateClockRotationAndCount)
{
    const auto events = havenrun::capture_events();
    MoverRecord record = lift_record("TriggerControl");
    // A plain mover logs under mover with name= and adds its state, clock, rotation and trigger
    // count, while a door logs under door with a shorter line.
    record.plain_mover = true;
    record.object_name = "Lift";
    MoverState mover = mover_of(record);
    // The clock is set by hand so that the line shows a value other than 0.
    mover.clock = 2.5f;
    trigger_mover(mover, "x");
    EXPECT_THAT(events.fields_of("mover"),
                ElementsAre("name=Lift event=open by=x state=TriggerControl clock=2.500 key=0 prev_key=0 "
                            "pos=(0, 0, 0) rot=(0, 0, 0) closed=false count=1"));
}

TEST(MoverMachine, OnceOnlyMoversStayOpenForGood)
{
    const auto events = havenrun::capture_events();
    MoverRecord record = lift_record("TriggerOpenTimed");
    record.trigger_once_only = true;
    MoverState mover = mover_of(record);
    trigger_mover(mover, "t");
    frame(mover, 1.0f);
    // For an ordinary door these 4 s would bring it down again. Here the end of the stay-open time
    // changes its kind, after which triggers have no effect.
    frame(mover, 4.0f);
    trigger_mover(mover, "t");
    frame(mover, 10.0f);
    EXPECT_EQ(mover.kind, MoverKind::WasOpenTimedMover);
    EXPECT_EQ(mover.key, 1);
    EXPECT_EQ(mover.phase, MoverPhase::Idle);
    EXPECT_EQ(events.count("door"), 3u) << "open, opened, stays_open; the late trigger is ignored silently";
    // The phase clock runs from the open request.
    EXPECT_THAT(events.fields_of("door").back(), HasSubstr("event=stays_open by=once_only after=5.000"));
}

TEST(MoverMachine, ADelayOfOneHundredthStartsInTheSecondTickOfTheFrame)
{
    MoverRecord record = lift_record("TriggerOpenTimed");
    // The delay of 0.01 s is shorter than the frame of 0.0167 s, yet the move begins in the
    // closing tick, after step_mover has run. The door is therefore moving at the end of the first
    // frame with its height still exactly 0.
    record.delay_time = 0.01f;
    MoverState mover = mover_of(record);
    trigger_mover(mover, "t");
    frame(mover, 1.0f / 60.0f);
    EXPECT_TRUE(mover.moving);
    EXPECT_EQ(mover.pos.z, 0.0f) << "the move starts after this frame's motion";
    frame(mover, 1.0f / 60.0f);
    EXPECT_GT(mover.pos.z, 0.0f);
}

std::vector<std::uint8_t> visited_keys(MoverRecord record, int arrivals, std::vector<FiredEvent>* fired = nullptr)
{
    MoverState mover = mover_of(record);
    start_loop(mover);
    std::vector<std::uint8_t> keys;
    std::uint32_t seen = 0;
    // The cap of 100 frames ends the loop for a mover that never arrives, which would otherwise
    // hang the test.
    for (int i = 0; i < 100 && static_cast<int>(keys.size()) < arrivals; ++i) {
        frame(mover, 0.5f);
        // A leg lasts 1 s and a frame 0.5 s, so no arrival is skipped between two looks at the
        // counter.
        if (mover.loop_count != seen) {
            seen = mover.loop_count;
            // The key just reached is prev_key once the next leg has started.
            keys.push_back(mover.prev_key);
        }
    }
    // The list is replaced and not extended, so a caller can pass the same vector again and count
    // just the latest run.
    if (fired)
        *fired = mover.fired_events;
    return keys;
}

TEST(MoverMachine, LoopingMovers)
{
    MoverRecord record = lift_record("ConstantLoop");
    record.number_of_keys = 3;
    record.loop_event = "Loop";
    record.oscillating_loop = true;
    std::vector<FiredEvent> fired;
    // Oscillating turns round at both ends, 1, 2, 1, 0, and the loop event fires at those ends.
    // Arrivals at key 1 on the way fire nothing.
    EXPECT_THAT(visited_keys(record, 6, &fired), ElementsAre(1, 2, 1, 0, 1, 2));
    EXPECT_EQ(fired.size(), 3u) << "at keys 2, 0 and 2 again, not at the start";

    record.oscillating_loop = false;
    // Without oscillation the mover goes from the last key straight back to key 0, and the loop
    // event fires once per round.
    EXPECT_THAT(visited_keys(record, 4, &fired), ElementsAre(1, 2, 0, 1));
    EXPECT_EQ(fired.size(), 1u) << "when setting off from key 2 toward key 0";

    record.oscillating_loop = true;
    // With a single key both ends of the loop coincide. Keys are unsigned bytes, so a step down
    // from 0 would wrap to 255 and index far past the key positions.
    record.number_of_keys = 1;
    for (const std::uint8_t key : visited_keys(record, 8))
        EXPECT_LE(key, 1) << "a loop of one key never walks off to the last key slot";
}

TEST(MoverMachine, OnlyTheFirstFourLoopArrivalsAreLogged)
{
    const auto events = havenrun::capture_events();
    MoverRecord record = lift_record("ConstantLoop");
    // Eight arrivals are made and four lines expected. A looping mover never stops, so logging
    // each arrival would fill the log.
    visited_keys(record, 8);
    const auto lines = events.fields_of("door");
    const auto arrivals = std::ranges::count_if(lines, [](const std::string& l) {
        return l.find("event=loop_key") != std::string::npos;
    });
    EXPECT_EQ(arrivals, 4);
}

TEST(MoverMachine, BlockedMoves)
{
    struct Case {
        const char* name;
        bool plain;
        std::uint8_t encroach_type;
        bool block_when_closing;
        MoverPhase phase;
        bool moving;
        const char* result;
    };
    // Type 1 returns, type 0 stops and type 2 goes on, but stopping holds for plain movers alone;
    // a door of type 0 returns as well. A door sent back while opening is moving at once, whereas
    // one that reopens has the phase Opening and is not moving yet when step_mover returns.
    const Case cases[] = {
        {"a returning door blocked while opening closes", false, 1, false, MoverPhase::Closing, true, "return"},
        {"a returning door blocked while closing reopens", false, 1, true, MoverPhase::Opening, false, "return"},
        {"a stopping door still returns", false, 0, false, MoverPhase::Closing, true, "return"},
        {"a stopping plain mover stops where it is", true, 0, false, MoverPhase::Idle, false, "stop"},
        {"a crushing mover goes on", false, 2, false, MoverPhase::Opening, true, "crush_not_simulated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        MoverRecord record = lift_record("TriggerToggle");
        record.plain_mover = c.plain;
        record.encroach_type = c.encroach_type;
        MoverState mover = mover_of(record);
        trigger_mover(mover, "t");
        // Either path leaves the mover about to travel: down from key 1 after a full opening and a
        // second trigger, or up from key 0, where a frame of no length starts the move without
        // covering any distance.
        if (c.block_when_closing) {
            frame(mover, 1.0f);
            trigger_mover(mover, "t");
        } else {
            frame(mover, 0.0f);
            tick_mover(mover, 0.0f);
        }
        // The first hook reports every path as blocked; the carry hooks stay empty.
        const MotionHooks blocked{[](glm::vec3, glm::vec3) { return true; }, {}, {}};
        tick_mover(mover, 0.1f);
        // The frame is spelled out without its closing tick, so that the checks see the state as
        // the blocked step left it.
        step_mover(mover, 0.1f, blocked);
        EXPECT_EQ(mover.phase, c.phase);
        EXPECT_EQ(mover.moving, c.moving);
        const std::string word = c.plain ? "mover_encroach" : "door_encroach";
        ASSERT_EQ(events.count(word), 1u);
        EXPECT_THAT(events.fields_of(word).front(), HasSubstr(std::string("result=") + c.result));
    }
}

TEST(MoverMachine, ACarryThatFailsPutsTheMoverBack)
{
    MoverRecord record = lift_record("TriggerToggle");
    MoverState mover = mover_of(record);
    trigger_mover(mover, "t");
    // The tick starts the move; without it step_mover would have nothing to do.
    tick_mover(mover, 0.0f);
    glm::vec3 undone{0.0f};
    // The second hook answers true for a carry that failed, and the third is then told how far to
    // take things back: the full 50 units of half a second. The mover returns to where this step
    // began.
    const MotionHooks hooks{{}, [](const MoverPose&, const MoverPose&) { return true; },
                            [&](glm::vec3 change) { undone = change; }};
    step_mover(mover, 0.5f, hooks);
    EXPECT_EQ(mover.pos.z, 0.0f);
    EXPECT_NEAR(undone.z, 50.0f, 1e-4f);
    EXPECT_EQ(mover.phase, MoverPhase::Closing) << "it was opening, so it returns";
}

TEST(MoverMachine, SpinningTruncatesEachFramesTurn)
{
    struct Case {
        const char* name;
        float dt;
        int frames;
        float yaw;
    };
    // The turn of a frame is rate * dt with its fraction dropped and not saved up: 30 * 0.01 = 0.3
    // becomes 0 each time, and 30 * 0.05 = 1.5 becomes 1, so 20 frames turn 20 units instead of
    // 30.
    const Case cases[] = {
        {"30 units/s at 100 fps never turns", 0.01f, 100, 0.0f},
        {"30 units/s at 20 fps turns one unit a frame", 0.05f, 20, 20.0f},
        {"30 units/s at 1 fps turns 30 a frame", 1.0f, 2, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoverRecord record = lift_record("TriggerOpenTimed");
        record.plain_mover = true;
        record.rotation_rate = {0, 30, 0};
        record.fixed_rotation_direction = true;
        MoverState mover = mover_of(record);
        for (int i = 0; i < c.frames; ++i)
            frame(mover, c.dt);
        EXPECT_EQ(mover.rot.y, c.yaw);
    }
    MoverRecord record = lift_record("TriggerOpenTimed");
    record.plain_mover = true;
    record.base_rotation = {0, 65530, 0};
    record.rotation_rate = {0, 10, 0};
    record.fixed_rotation_direction = true;
    MoverState mover = mover_of(record);
    frame(mover, 1.0f);
    // A full turn is 65536 units: 65530 + 10 = 65540, and 65540 - 65536 = 4.
    EXPECT_EQ(mover.rot.y, 4.0f) << "65540 wraps to 4";
}

TEST(MoverMachine, Damage)
{
    struct Case {
        const char* name;
        bool damage_triggered;
        float threshold;
        std::int32_t damage;
        std::string want;
        bool opened;
    };
    // Damage equal to the threshold is enough, so the comparison refuses only what is strictly
    // below, such as 2 against 2.5. The first row has a threshold of 0 and still fails, because
    // the mover has to be damage triggered in the first place.
    const Case cases[] = {
        {"not damage triggered", false, 0.0f, 100, "ignored reason=not_damage_triggered", false},
        {"below the threshold", true, 2.5f, 2, "ignored reason=below_threshold threshold=2.5", false},
        {"equal to the threshold", true, 4.0f, 4, "triggered state=TriggerOpenTimed threshold=4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoverRecord record = lift_record("TriggerOpenTimed");
        record.damage_triggered = c.damage_triggered;
        record.damage_threshold = c.threshold;
        MoverState mover = mover_of(record);
        EXPECT_EQ(damage_mover(mover, c.damage, "zed3"), c.want);
        EXPECT_EQ(mover.phase == MoverPhase::Opening, c.opened);
    }
}

TEST(MoverMachine, BumpsAndStanders)
{
    using events::Instigator;
    const Instigator zed{Instigator::Kind::Zed, 4};
    const Instigator player{Instigator::Kind::Player, 0};
    {
        MoverState mover = mover_of(lift_record("BumpOpenTimed"));
        EXPECT_FALSE(bump_mover(mover, zed, false)) << "zeds need a bump type";
        EXPECT_TRUE(bump_mover(mover, player, true));
        // A bump that opens the mover disarms it, so staying in contact does not start it again on
        // each frame.
        EXPECT_FALSE(bump_mover(mover, player, true)) << "disarmed until it has closed";
    }
    {
        MoverRecord record = lift_record("BumpOpenTimed");
        // Bump type 1 lets the zed in that the default type refused above.
        record.bump_type = 1;
        MoverState mover = mover_of(record);
        EXPECT_TRUE(bump_mover(mover, zed, false));
    }
    {
        const auto events = havenrun::capture_events();
        MoverState mover = mover_of(lift_record("StandOpenTimed"));
        // A zed alone on the mover does not set it off; the player in the next list does, and is
        // named as the cause although the zed comes first.
        update_standers(mover, {{zed, false}});
        EXPECT_EQ(mover.phase, MoverPhase::Idle);
        update_standers(mover, {{zed, false}, {player, true}});
        EXPECT_EQ(mover.phase, MoverPhase::Opening);
        EXPECT_THAT(events.fields_of("door").front(), HasSubstr("by=stand/player"));
        // Open, stay, close, wait: someone still stands on it, so it opens again.
        frame(mover, 1.0f);
        // The standers are not reported again during these frames. The mover keeps the last list
        // it was given and finds the player still in it when its wait is over.
        frame(mover, 4.0f);
        frame(mover, 4.0f);
        EXPECT_EQ(mover.phase, MoverPhase::Opening);
        EXPECT_THAT(events.fields_of("door").back(), HasSubstr("by=stand_retrigger"));
    }
}

TEST(MoverMachine, OpenToKeyAndToggleToKey)
{
    MoverRecord record = lift_record("TriggerToggle");
    record.number_of_keys = 3;
    MoverState mover = mover_of(record);
    toggle_to_key(mover, 2, "player");
    // Two legs of 1 s fit into this one frame, so the mover passes key 1 and rests at key 2. Key 1
    // is a stop on the way up but not on the way back.
    frame(mover, 2.0f);
    EXPECT_EQ(mover.key, 2);
    EXPECT_NEAR(mover.pos.z, 200.0f, 1e-3f);
    toggle_to_key(mover, 2, "player");
    frame(mover, 2.0f);
    EXPECT_EQ(mover.key, 0) << "an open toggle closes straight to key 0";

    MoverState timed = mover_of(lift_record("TriggerOpenTimed"));
    // The key 7 is remembered, but pending_open stays false, so it plays no part in where this
    // opening leads. That keeps a number without a matching key position from being used as a
    // target.
    open_to_key(timed, false, 7, "host");
    EXPECT_FALSE(timed.pending_open);
    EXPECT_EQ(timed.pending_open_key, 7);
    frame(timed, 1.0f);
    EXPECT_EQ(timed.key, 1) << "without a key the door opens to key 1";
}

} // namespace
} // namespace world::door

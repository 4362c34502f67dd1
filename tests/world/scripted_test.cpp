/*
 * Drives the script runner on sequences built in memory, with no map behind them. run_scripts
 * carries out the actions of ready scripts, deliver_to_sequences hands an event to waiting
 * scripts, conditions and relays, and tick_sequences advances the timers. Delivering or ticking
 * makes a script ready, and its actions follow at the next run_scripts call. Events go into a list
 * owned by the caller, which grows from call to call, and sounds and messages go into a
 * SequenceEffects. Since much of the behaviour is checked through the log, a capture is opened
 * before the first call in those tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "world/scripted.hpp"

namespace world::scripted {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Wraps a kind as an action; valid says whether a triggered script may carry it out.
ScriptAction act(ActionKind kind, bool valid = true)
{
    return ScriptAction{std::move(kind), valid};
}

// Leaves the other fields at their defaults, with which a script is ready to run from its first
// action.
ScriptRecord script_of(std::string name, std::vector<ScriptAction> actions)
{
    ScriptRecord script;
    script.name = std::move(name);
    script.actions = std::move(actions);
    return script;
}

// Marks untriggers in the text, so a comparison by name also catches an event sent with the wrong
// sense.
std::vector<std::string> names_of(const std::vector<PendingEvent>& events)
{
    std::vector<std::string> names;
    for (const PendingEvent& event : events)
        names.push_back(event.event + (event.trigger ? "" : "(untrigger)"));
    return names;
}

struct ScriptRun {
    std::vector<std::string> fired;
    std::vector<std::string> ends;
    SequenceEffects effects;
};

// Makes a single pass at clock 0. The ends are read from everything captured so far, so each run
// needs a fresh capture.
ScriptRun run_once(ScriptedSequences& sequences, const havenrun::EventCapture& log)
{
    ScriptRun run;
    std::vector<PendingEvent> fired;
    run_scripts(sequences, 0, fired, run.effects);
    run.fired = names_of(fired);
    run.ends = log.fields_of("script_end");
    return run;
}

ConditionRecord condition(std::string name, std::string tag, bool enabled, bool toggled = false,
                          bool trigger_controlled = false)
{
    // The record wants toggled before enabled, the reverse of this function's parameters. enabled
    // is given twice, as the current state and as the state an untrigger restores.
    return {std::move(name), std::move(tag), toggled, enabled, trigger_controlled, enabled};
}

// Action lists run once from load, with the fixed seed: events they fire and how they end.
TEST(ScriptRunner, ActionListsFireEventsAndEnd)
{
    struct Case {
        const char* name;
        std::vector<ScriptAction> actions;
        std::vector<ConditionRecord> conditions;
        std::vector<std::string> fired;
        std::vector<std::string> ends;
    };
    // The action number in an end line is the index reached: a goto to 7 in a list of two ends at
    // 7. In the nested case the false condition opens a section at depth 1, the random action
    // takes it to 2, and the two ends bring it back to 0, so the run resumes at index 4 and fires
    // C. Condition X is found under the tag x, so case does not count. The wait on a disabled
    // condition has no end line because that script is still alive.
    const Case cases[] = {
        {"events in order, none fires nothing",
         {act(TriggerEvent{"A"}), act(TriggerEvent{"None"}), act(TriggerEvent{""}), act(TriggerEvent{"B"})},
         {},
         {"A", "B"},
         {"clock=0.000 script=S action=4 reason=past_last_action"}},
        {"a goto past the end ends the script", {act(GotoAction{7}), act(TriggerEvent{"A"})}, {}, {},
         {"clock=0.000 script=S action=7 reason=past_last_action"}},
        {"a missing action ends the script", {act(TriggerEvent{"A"}), act(MissingAction{})}, {}, {"A"},
         {"clock=0.000 script=S action=1 reason=missing_action"}},
        {"an action not valid for triggers ends it", {act(TriggerEvent{"A"}, false)}, {}, {},
         {"clock=0.000 script=S action=0 reason=not_valid_for_trigger:TRIGGEREVENT"}},
        {"the first draw (0.279546) runs a section of 0.5",
         {act(IfRandomPct{0.5f}), act(TriggerEvent{"A"}), act(EndSection{}), act(TriggerEvent{"B"})},
         {},
         {"A", "B"},
         {"clock=0.000 script=S action=4 reason=past_last_action"}},
        {"the first draw skips a section of 0.2",
         {act(IfRandomPct{0.2f}), act(TriggerEvent{"A"}), act(EndSection{}), act(TriggerEvent{"B"})},
         {},
         {"B"},
         {"clock=0.000 script=S action=4 reason=past_last_action"}},
        {"a skipped section without its end runs past the end",
         {act(IfRandomPct{0.0f}), act(TriggerEvent{"A"})}, {}, {},
         {"clock=0.000 script=S action=2 reason=past_last_action"}},
        {"nested sections are skipped to the matching end",
         {act(IfCondition{"X"}), act(IfRandomPct{1}), act(EndSection{}), act(EndSection{}), act(TriggerEvent{"C"})},
         {condition("CondX", "x", false)},
         {"C"},
         {"clock=0.000 script=S action=5 reason=past_last_action"}},
        {"an enabled condition runs its section",
         {act(IfCondition{"X"}), act(TriggerEvent{"A"}), act(EndSection{})},
         {condition("CondX", "X", true)},
         {"A"},
         {"clock=0.000 script=S action=3 reason=past_last_action"}},
        {"a missing condition skips its section",
         {act(IfCondition{"Nowhere"}), act(TriggerEvent{"A"}), act(EndSection{}), act(TriggerEvent{"B"})},
         {},
         {"B"},
         {"clock=0.000 script=S action=4 reason=past_last_action"}},
        {"a wait on an enabled condition does not wait",
         {act(WaitForEvent{"Open"}), act(TriggerEvent{"A"})},
         {condition("C1", "open", true)},
         {"A"},
         {"clock=0.000 script=S action=2 reason=past_last_action"}},
        {"a wait on a disabled condition waits", {act(WaitForEvent{"Open"}), act(TriggerEvent{"A"})},
         {condition("C1", "open", false)}, {}, {}},
        {"sounds, messages and unknown actions pass",
         {act(PlaySound{"Pkg.Snd", 0.5f, 1, true}), act(DisplayMessage{"Hi", false}), act(NotSimulated{"Foo"}),
          act(TriggerEvent{"A"})},
         {},
         {"A"},
         {"clock=0.000 script=S action=4 reason=past_last_action"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened inside the loop, so that the end lines of one case do not show up in the next.
        const auto log = havenrun::capture_events();
        ScriptedSequences sequences;
        sequences.scripts.push_back(script_of("S", c.actions));
        sequences.conditions = c.conditions;
        const ScriptRun run = run_once(sequences, log);
        EXPECT_THAT(run.fired, ElementsAreArray(c.fired));
        EXPECT_THAT(run.ends, ElementsAreArray(c.ends));
        // The random state moves on just when a random action is really carried out. The nested
        // case contains one but skips it, and so draws nothing, while a probability of 0 still
        // uses up a draw.
        EXPECT_EQ(sequences.rng_state == RNG_SEED, !std::holds_alternative<IfRandomPct>(c.actions[0].kind));
    }
}

// A goto to itself would never return control, so the runner gives up on the script after
// SCRIPT_STEP_LIMIT actions and ends it.
TEST(ScriptRunner, RunawayLoopsStopAfterTheStepLimit)
{
    const auto log = havenrun::capture_events();
    ScriptedSequences sequences;
    sequences.scripts.push_back(script_of("Loop", {act(GotoAction{0})}));
    const ScriptRun run = run_once(sequences, log);
    EXPECT_EQ(log.count("script"), SCRIPT_STEP_LIMIT);
    EXPECT_THAT(log.fields_of("script_runaway"),
                ElementsAre("clock=0.000 name=Loop steps=10000 (stopped; BH would hang)"));
    EXPECT_THAT(run.ends, ElementsAre("clock=0.000 script=Loop action=0 reason=runaway_loop"));
    // The script is dead and not merely paused: the second run below adds no further action lines.
    EXPECT_FALSE(any_script_ready(sequences));
    std::vector<PendingEvent> fired;
    SequenceEffects effects;
    run_scripts(sequences, 1, fired, effects);
    EXPECT_EQ(log.count("script"), SCRIPT_STEP_LIMIT);
}

// Takes one script through an event wait, a timer, a timer that does not run out and a jump back
// to the start. The list of fired events is not cleared between runs, which is why the expected
// names build up.
TEST(ScriptRunner, WaitsEndByEventsAndTimers)
{
    const auto log = havenrun::capture_events();
    ScriptedSequences sequences;
    sequences.scripts.push_back(script_of(
        "S", {act(WaitForEvent{"Go"}), act(TriggerEvent{"A"}), act(WaitForTimer{2}), act(TriggerEvent{"B"}),
              act(WaitForTimer{0}), act(TriggerEvent{"C"}), act(GotoAction{-5})}));
    std::vector<PendingEvent> fired;
    SequenceEffects effects;
    run_scripts(sequences, 0, fired, effects);
    EXPECT_THAT(fired, IsEmpty());
    // The script stops on the wait itself, at index 0, and remembers the event it listens for.
    EXPECT_TRUE(sequences.scripts[0].waiting);
    EXPECT_EQ(sequences.scripts[0].listen_event, "Go");

    const Delivered delivered =
        deliver_to_sequences(sequences, {"GO", "Trig", events::Instigator{}, true, false}, 1, fired, effects);
    // GO wakes a script that listens for Go, as names are compared without case. Delivery alone
    // moves it to action 1; A is fired by the run that follows.
    EXPECT_THAT(delivered.scripts, ElementsAre("S"));
    EXPECT_THAT(log.fields_of("script_wait_done"), ElementsAre("clock=1.000 script=S why=trigger:GO next=1"));
    ASSERT_TRUE(any_script_ready(sequences));
    run_scripts(sequences, 1, fired, effects);
    EXPECT_THAT(names_of(fired), ElementsAre("A"));
    // An event fired by a script names the script as its sender but passes on the instigator of
    // the event that woke it.
    EXPECT_EQ(fired[0].sender, "S");
    EXPECT_EQ(fired[0].instigator, events::Instigator{});
    // Set on the script's own events, although the event that woke it arrived with the flag off.
    EXPECT_TRUE(fired[0].scripts_at_once);

    // The timer runs out when its time is not more than the time counted.
    tick_sequences(sequences, 1.5f, 2.5f, fired);
    EXPECT_FALSE(any_script_ready(sequences));
    // After 1.5 of the 2 seconds 0.5 is left, and a tick of exactly 0.5 is enough.
    tick_sequences(sequences, 0.5f, 3, fired);
    ASSERT_TRUE(any_script_ready(sequences));
    run_scripts(sequences, 3, fired, effects);
    EXPECT_THAT(names_of(fired), ElementsAre("A", "B"));

    // A pause of 0 never runs out; the old listen event still ends the wait.
    tick_sequences(sequences, 100, 103, fired);
    EXPECT_FALSE(any_script_ready(sequences));
    // The timers did not clear the listen event, so Go from action 0 still counts while the script
    // stands on the pause of 0.
    deliver_to_sequences(sequences, {"go", "Trig", std::nullopt, true, false}, 104, fired, effects);
    run_scripts(sequences, 104, fired, effects);
    // C fires, the goto goes back to the first action, which waits again.
    EXPECT_THAT(names_of(fired), ElementsAre("A", "B", "C"));
    // The goto to -5 is taken as 0.
    EXPECT_EQ(sequences.scripts[0].index, 0u);
    EXPECT_TRUE(sequences.scripts[0].alive);
    // The last waking event had no instigator, and that replaces the earlier one.
    EXPECT_EQ(sequences.scripts[0].instigator, std::nullopt);
}

// A script keeps its listen event after it has been woken, so firing that same event reaches the
// script itself while it is still in the middle of its run.
TEST(ScriptRunner, AScriptFiringItsOwnListenEventWakesItself)
{
    const auto log = havenrun::capture_events();
    ScriptedSequences sequences;
    sequences.scripts.push_back(script_of("S", {act(WaitForEvent{"E"}), act(TriggerEvent{"E"}), act(GotoAction{3}),
                                                act(WaitForEvent{"G"}), act(TriggerEvent{"F"})}));
    std::vector<PendingEvent> fired;
    SequenceEffects effects;
    run_scripts(sequences, 0, fired, effects);
    // Ends the first wait and moves the script to action 1, which fires E once more.
    deliver_to_sequences(sequences, {"E", "X", std::nullopt, true, false}, 0, fired, effects);
    run_scripts(sequences, 0, fired, effects);
    // The event woke the script onto the goto, whose move-on rule applied without
    // carrying it out; the script then waited for G but stayed ready.
    EXPECT_THAT(names_of(fired), ElementsAre("E"));
    EXPECT_THAT(log.fields_of("script_event"), ElementsAre("clock=0.000 name=S event=E scripts=[S] relays=[]"));
    EXPECT_EQ(sequences.scripts[0].index, 3u);
    // The three are the first wait, the trigger and the wait for G. The goto at index 2 left no
    // line of its own.
    EXPECT_EQ(log.count("script"), 3u);
    ASSERT_TRUE(any_script_ready(sequences));
    // The next run carries out the wait again.
    run_scripts(sequences, 0, fired, effects);
    EXPECT_THAT(log.fields_of("script").back(), "clock=0.000 name=S action=3 WAITFOREVENT:G");
    // Having repeated the wait undisturbed, the script now really sleeps, and F at index 4 has not
    // been fired.
    EXPECT_FALSE(any_script_ready(sequences));
}

// An event fired by a script goes to the matching relays at once, inside the same run. What they
// send on is therefore in the list before the event that set them off.
TEST(ScriptRunner, ScriptEventsReachRelaysBeforeTheScriptsOwnEvent)
{
    const auto log = havenrun::capture_events();
    ScriptedSequences sequences;
    sequences.scripts.push_back(script_of("S", {act(TriggerEvent{"Relay"}), act(PlaySound{"Pkg.Snd", 0.5f, 3, false})}));
    // Name, class, the tag it listens to, the event it fires and its kind. The tag relay matches
    // the event Relay despite the case.
    sequences.relays.push_back({"Net0", "NetworkTrigger", "relay", "Onward", Relay{}});
    sequences.scripts[0].location = {1, 2, 3};
    std::vector<PendingEvent> fired;
    SequenceEffects effects;
    run_scripts(sequences, 0, fired, effects);
    EXPECT_THAT(names_of(fired), ElementsAre("Onward", "Relay"));
    EXPECT_EQ(fired[0].sender, "Net0");
    // Unlike an event fired by a script itself, the relay's event goes out with this flag off.
    EXPECT_FALSE(fired[0].scripts_at_once);
    EXPECT_THAT(log.fields_of("script_event"),
                ElementsAre("clock=0.000 name=S event=Relay scripts=[] relays=[NetworkTrigger:Net0]"));
    ASSERT_EQ(effects.sounds.size(), 1u);
    EXPECT_EQ(effects.sounds[0].sound, "Pkg.Snd");
    // A sound is played where the script stands, so the location is copied from the script record.
    EXPECT_EQ(effects.sounds[0].location, glm::vec3(1, 2, 3));
    EXPECT_EQ(effects.sounds[0].pitch, 3);
    EXPECT_FALSE(effects.sounds[0].attenuate);
}

// Fixes the two spellings that the log lines and the load summary are built from.
TEST(ScriptActions, KindNamesAndTexts)
{
    struct Case {
        ScriptAction action;
        const char* kind;
        const char* text;
    };
    // A sound action without a sound shows none. Numbers are written without trailing zeros, an
    // unsimulated action goes by its class name, and a missing action is None as a kind but none
    // as a text.
    const Case cases[] = {
        {act(WaitForEvent{"Go"}), "WAITFOREVENT", "WAITFOREVENT:Go"},
        {act(WaitForTimer{1.5f}), "WAITFORTIMER", "WAITFORTIMER:1.5"},
        {act(PlaySound{}), "PLAYSOUND", "PLAYSOUND:none"},
        {act(TriggerEvent{"A"}), "TRIGGEREVENT", "TRIGGEREVENT:A"},
        {act(GotoAction{-2}), "GOTOACTION", "GOTOACTION:-2"},
        {act(IfCondition{"X"}), "IFCONDITION", "IFCONDITION:X"},
        {act(IfRandomPct{0.25f}), "IFRANDOMPCT", "IFRANDOMPCT:0.25"},
        {act(EndSection{}), "ENDSECTION", "ENDSECTION"},
        {act(DisplayMessage{"Hi", true}), "DISPLAYMESSAGE", "DISPLAYMESSAGE:\"Hi\""},
        {act(NotSimulated{"Foo"}), "Foo", "Foo(not_simulated)"},
        {act(MissingAction{}), "None", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action_kind_name(c.action), c.kind);
        EXPECT_EQ(action_debug_text(c.action), c.text);
    }
}

// ---- conditions, relays, counters and timed triggers

PendingEvent trigger_of(std::string name, bool trigger = true, std::string sender = "Sender")
{
    // The same fixed instigator each time, so a test can recognise whether it was passed on.
    return {std::move(name), std::move(sender), events::Instigator{events::Instigator::Kind::Peer, 4}, trigger, false};
}

// Each case sends triggers and untriggers to a condition and notes its state after every one. A
// second condition with the same tag shows that an event reaches both.
TEST(ScriptedConditions, TriggersAndUntriggersSwitchThem)
{
    struct Case {
        const char* name;
        ConditionRecord condition;
        std::vector<bool> events; // true = trigger
        // One entry for each event: the state right after it.
        std::vector<bool> enabled;
    };
    // A toggled condition that starts off goes on, off and on with three triggers, and a later
    // untrigger leaves it alone. With trigger control the untrigger goes back to the initial
    // state: one that starts enabled is switched off by the trigger and on again by the untrigger.
    const Case cases[] = {
        {"not toggled: every trigger enables", condition("C", "T", false), {true, true, false}, {true, true, true}},
        {"trigger controlled: an untrigger restores", condition("C", "T", false, false, true), {true, false},
         {true, false}},
        {"toggled: flips on each trigger", condition("C", "T", false, true), {true, true, true, false},
         {true, false, true, true}},
        {"toggled and trigger controlled", condition("C", "T", true, true, true), {true, false}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ScriptedSequences sequences;
        // The tags T and t both answer to the event t, and they are reported in list order.
        sequences.conditions = {c.condition, condition("D", "t", false)};
        std::vector<bool> seen;
        for (const bool trigger : c.events) {
            std::vector<PendingEvent> fired;
            SequenceEffects effects;
            const Delivered delivered = deliver_to_sequences(sequences, trigger_of("t", trigger), 0, fired, effects);
            EXPECT_THAT(delivered.relays, ElementsAre("TriggeredCondition:C", "TriggeredCondition:D"));
            seen.push_back(sequences.conditions[0].enabled);
        }
        EXPECT_EQ(seen, c.enabled);
        // Both conditions log every event, including an untrigger that changes nothing.
        EXPECT_EQ(log.count("condition"), 2 * c.events.size());
    }
}

// A trigger takes one off the count, and the event is fired when it reaches 0. Further triggers
// then do nothing until an untrigger sets the count back to its full number.
TEST(ScriptedCounters, CountDownShowMessagesAndFireOnce)
{
    struct Case {
        const char* name;
        // The count message, the final message, whether to show them, the full count and the
        // number left.
        CounterRelay counter;
        std::vector<bool> events;
        std::vector<std::string> messages;
        std::vector<std::string> fired;
        std::vector<std::string> logs;
    };
    // In the first case the fourth trigger leaves no log line, because the count already stands at
    // 0, and the untrigger then resets it to 3. In a count message each %i is replaced: 7 is
    // written in digits, while 6 and below become words. A counter that starts at 0 ignores its
    // triggers and logs nothing.
    const Case cases[] = {
        {"three with messages",
         {"%i more to go", "Done", true, 3, 3},
         {true, true, true, true, false},
         {"two more to go", "one more to go", "Done"},
         {"Done@Sender"},
         {"kind=count left=2", "kind=count left=1", "kind=count left=0", "kind=reset left=3"}},
        {"three without messages",
         {"%i more to go", "Done", false, 3, 3},
         {true, true, true},
         {},
         {"Done@Sender"},
         {"kind=count left=2", "kind=count left=1", "kind=count left=0"}},
        {"eight writes seven in digits", {"%i left (%i)", "", true, 8, 8}, {true, true}, {"7 left (7)", "six left (six)"},
         {}, {"kind=count left=7", "kind=count left=6"}},
        {"zero never fires", {"", "", true, 0, 0}, {true, true}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ScriptedSequences sequences;
        sequences.relays.push_back({"Count0", "BEResettableCounter", "count", "Done", c.counter});
        std::vector<PendingEvent> fired;
        SequenceEffects effects;
        for (const bool trigger : c.events)
            deliver_to_sequences(sequences, trigger_of("COUNT", trigger), 1, fired, effects);
        EXPECT_THAT(effects.messages, ElementsAreArray(c.messages));
        std::vector<std::string> fired_from;
        // The sender is joined on to show that a counter passes on the sender of the event that
        // completed it, and not its own name Count0.
        for (const PendingEvent& event : fired)
            fired_from.push_back(event.event + "@" + event.sender);
        EXPECT_THAT(fired_from, ElementsAreArray(c.fired));
        std::vector<std::string> logs;
        // Cuts the fixed front part, which contains the clock 1 passed above, so the cases can
        // list just what changes.
        for (const std::string& fields : log.fields_of("counter"))
            logs.push_back(fields.substr(std::string("clock=1.000 name=Count0 ").size()));
        EXPECT_THAT(logs, ElementsAreArray(c.logs));
    }
}

// A started timer ignores further triggers until it has fired, after which it can be started
// again. One with a delay of 0 starts, does not fire and stays busy.
TEST(ScriptedTimedTriggers, CountDownOnceAndRefuseWhileBusy)
{
    const auto log = havenrun::capture_events();
    ScriptedSequences sequences;
    TimedRelay timed;
    timed.delay = 2;
    sequences.relays.push_back({"Timed0", "BETimedTrigger", "later", "Bang", timed});
    // Keeps the default delay, which is 0 as the log lines show.
    TimedRelay never;
    sequences.relays.push_back({"Timed1", "BETimedTrigger", "later", "Never", never});
    std::vector<PendingEvent> fired;
    SequenceEffects effects;
    deliver_to_sequences(sequences, trigger_of("later"), 10, fired, effects);
    tick_sequences(sequences, 1, 11, fired);
    PendingEvent second = trigger_of("later");
    // Another instigator than the first, to prove that the refused trigger leaves no trace in the
    // event fired later.
    second.instigator = events::Instigator{events::Instigator::Kind::Zed, 9};
    deliver_to_sequences(sequences, second, 11, fired, effects);
    EXPECT_THAT(fired, IsEmpty());
    tick_sequences(sequences, 0.5f, 11.5f, fired);
    EXPECT_THAT(fired, IsEmpty());
    // The ticks add up as 1 + 0.5 + 0.5 = 2, the whole delay, counted from the first trigger at
    // clock 10.
    tick_sequences(sequences, 0.5f, 12, fired);
    ASSERT_THAT(names_of(fired), ElementsAre("Bang"));
    // A timed relay sends under its own name, unlike a counter, but keeps the instigator that
    // started it.
    EXPECT_EQ(fired[0].sender, "Timed0");
    EXPECT_EQ(fired[0].instigator, trigger_of("x").instigator);
    // At clock 13 Timed0 is free again and starts anew, while Timed1 is still refusing.
    deliver_to_sequences(sequences, trigger_of("later"), 13, fired, effects);
    EXPECT_THAT(log.fields_of("timed_trigger"),
                ElementsAre("clock=10.000 name=Timed0 delay=2 result=started",
                            "clock=10.000 name=Timed1 delay=0 result=busy_for_good",
                            "clock=11.000 name=Timed0 result=ignored_busy",
                            "clock=11.000 name=Timed1 result=ignored_busy",
                            "clock=12.000 name=Timed0 result=fired event=Bang",
                            "clock=13.000 name=Timed0 delay=2 result=started",
                            "clock=13.000 name=Timed1 result=ignored_busy"));
}

} // namespace
} // namespace world::scripted

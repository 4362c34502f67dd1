// Running scripted triggers, and handing events to scripts, conditions,
// relays, timed triggers and counters.
#include "world/scripted.hpp"

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace world::scripted {
namespace {

using pkg_assets::properties::eq_ignore_case;
using pkg_assets::text::plain;

// Map names reach this code as text, so an unset name may be empty or spelled "None" in whatever
// case. Both mean that there is no event to send.
bool is_empty_or_none(std::string_view name)
{
    return name.empty() || eq_ignore_case(name, "none");
}

std::string clock_text(float clock)
{
    return fmt::format("{:.3f}", clock);
}

template <typename Kind>
bool holds(const ScriptAction& action)
{
    return std::holds_alternative<Kind>(action.kind);
}

// Takes an index that may lie past the end and answers false there. A WaitForTimer counts as well
// as a WaitForEvent, so a matching trigger event can also cut a timer wait short.
bool is_wait(const ScriptRecord& script, std::size_t index)
{
    return index < script.actions.size() &&
           (holds<WaitForEvent>(script.actions[index]) || holds<WaitForTimer>(script.actions[index]));
}

// Passes over a skipped IF section: the matching ENDSECTION becomes the next
// action, or the script runs past its end without one.
void skip_section(ScriptRecord& script)
{
    // Counts the nested IFs that are still open. `index` must already be past the failed IF, or
    // that IF would be counted as nested and its own ENDSECTION taken for an inner one. With IF,
    // IF, ENDSECTION, PLAYSOUND, ENDSECTION at 0 to 4 and the first IF failing, the scan starts at
    // 1, goes to depth 1, returns to 0 at action 2 and stops at 4.
    std::uint32_t depth = 0;
    for (std::size_t at = script.index; at < script.actions.size(); ++at) {
        const ScriptAction& action = script.actions[at];
        if (holds<IfCondition>(action) || holds<IfRandomPct>(action)) {
            ++depth;
        } else if (holds<EndSection>(action)) {
            if (depth == 0) {
                // Stops on the ENDSECTION and not after it. Carrying out an ENDSECTION does
                // nothing, so the script passes over it on its next step.
                script.index = at;
                return;
            }
            --depth;
        }
    }
    script.index = script.actions.size();
}

// Advances the shared random state and gives a fraction from 0 to 0.999999 in steps of a
// millionth. A state ending in 250000 gives 0.25. All scripts draw from the same state, so the
// order in which they run decides which draw each one gets.
float next_random_fraction(std::uint32_t& state)
{
    state = base::random::xorshift32(state);
    return static_cast<float>(state % 1000000u) / 1000000.0f;
}

// Moves past the action at `index` by its kind's rule.
void move_on(ScriptedSequences& sequences, ScriptRecord& script)
{
    // The index can be past the end already: when a script's last action triggers the event that
    // the script itself listens for, the delivery has stepped the index once before this call.
    if (script.index >= script.actions.size())
        return;
    const ActionKind& kind = script.actions[script.index].kind;
    if (const auto* go = std::get_if<GotoAction>(&kind)) {
        // Action numbers count from 0, and negative ones go to the first action. A number past the
        // end is kept as it is, and run_script then ends the script with "past_last_action".
        script.index = go->action_number > 0 ? static_cast<std::size_t>(go->action_number) : 0;
    } else if (const auto* random = std::get_if<IfRandomPct>(&kind)) {
        const float draw = next_random_fraction(sequences.rng_state);
        // Steps past the IF before skip_section can run, since that scan has to start inside the
        // section.
        ++script.index;
        // A draw equal to the probability still runs the section. With probability 0.3, a draw of
        // 0.25 or 0.3 goes on into the section and 0.31 skips it.
        if (draw > random->probability)
            skip_section(script);
    } else if (const auto* condition_test = std::get_if<IfCondition>(&kind)) {
        ++script.index;
        const ConditionRecord* condition = find_condition(sequences, condition_test->tag);
        if (!condition)
            havenrun::write_event("script_warning", fmt::format("name={} reason=no_triggered_condition tag={}",
                                                                havenrun::field_value(script.name), havenrun::field_value(condition_test->tag)));
        // A tag that matches no condition counts as a disabled one: the section is skipped and the
        // script goes on, with only the warning in the log.
        if (!condition || !condition->enabled)
            skip_section(script);
    } else {
        ++script.index;
    }
}

// Leaves `index` on the wait action itself; wait_done takes the step past it later. `wait_index`
// keeps the place so that deliveries and timers can check what kind of wait stopped the script.
void start_wait(ScriptRecord& script)
{
    script.waiting = true;
    script.wait_index = script.index;
}

// Names from the map as log fields, each quoted when it is not plain.
std::vector<std::string> as_fields(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& name : names)
        out.push_back(havenrun::field_value(name));
    return out;
}

// Carries out one action. False when the script now waits.
bool carry_out(ScriptedSequences& sequences, std::size_t position, const ScriptAction& action, float clock,
               std::vector<PendingEvent>& fired, SequenceEffects& effects)
{
    // This reference stays good during the delivery below, because delivering changes script
    // records in place and does not add or remove any.
    ScriptRecord& script = sequences.scripts[position];
    if (const auto* wait = std::get_if<WaitForEvent>(&action.kind)) {
        const ConditionRecord* condition = find_condition(sequences, wait->event);
        // The awaited event name is also looked up as a condition tag. If the first condition with
        // that tag is already enabled, the script passes straight through and does not start to
        // listen.
        if (condition && condition->enabled) {
            havenrun::write_event("script_condition_pass", fmt::format("clock={} name={} event={}",
                                                                       clock_text(clock), havenrun::field_value(script.name), havenrun::field_value(wait->event)));
            return true;
        }
        start_wait(script);
        // Replaces the event of an earlier WaitForEvent, so a script listens for one event at a
        // time. A timer wait does not touch this field, so the earlier event can still reach the
        // script during a timer wait.
        script.listen_event = wait->event;
        return false;
    }
    if (const auto* timer = std::get_if<WaitForTimer>(&action.kind)) {
        start_wait(script);
        // A pause of 0 or less leaves the timer off. tick_sequences then passes the script over,
        // and only an event it still listens for can wake it.
        script.timer_on = timer->pause_time > 0;
        script.timer_duration = timer->pause_time;
        script.timer_elapsed = 0;
        return false;
    }
    if (const auto* sound = std::get_if<PlaySound>(&action.kind)) {
        // Without a sound nothing is requested, but the action still counts as done and the script
        // moves on.
        if (sound->sound)
            effects.sounds.push_back({*sound->sound, position, sound->volume, sound->pitch, script.location,
                                      sound->attenuate});
    } else if (const auto* trigger = std::get_if<TriggerEvent>(&action.kind)) {
        if (!is_empty_or_none(trigger->event)) {
            // The event goes to scripts, conditions and relays at once, so this script's next
            // IfCondition already sees the changed state. Its last field is true here, while
            // append_event and the timed triggers set it to false for events that have not been
            // delivered yet.
            const PendingEvent event{trigger->event, script.name, script.instigator, true, true};
            const std::string name = script.name; // the delivery may wake this very script
            const Delivered delivered = deliver_to_sequences(sequences, event, clock, fired, effects);
            havenrun::write_event("script_event",
                                  fmt::format("clock={} name={} event={} scripts=[{}] relays=[{}]", clock_text(clock),
                                              havenrun::field_value(name), havenrun::field_value(trigger->event), fmt::join(as_fields(delivered.scripts), " "),
                                              fmt::join(as_fields(delivered.relays), " ")));
            // Added after the delivery, so events from relays come first in `fired`. If a relay
            // turns "Go" into "Open", the list gets "Open" and then "Go".
            fired.push_back(event);
        }
    } else if (const auto* message = std::get_if<DisplayMessage>(&action.kind)) {
        havenrun::write_event("script_message",
                              fmt::format("clock={} name={} text={} broadcast={} shown=false (not simulated)",
                                          clock_text(clock), havenrun::field_value(script.name),
                                          pkg_assets::text::quoted(message->message), message->broadcast));
    } else if (const auto* other = std::get_if<NotSimulated>(&action.kind)) {
        havenrun::write_event("script_not_simulated", fmt::format("clock={} name={} action={} class={}",
                                                                  clock_text(clock), havenrun::field_value(script.name), script.index,
                                                                  havenrun::field_value(other->class_name)));
    }
    // Reached by sounds, triggers, messages and not-simulated actions, and also by GotoAction, the
    // IFs and ENDSECTION, which have no effect here. Their whole work is the index change in
    // move_on.
    return true;
}

// One script's run until it waits or ends.
void run_script(ScriptedSequences& sequences, std::size_t position, float clock, std::vector<PendingEvent>& fired,
                SequenceEffects& effects)
{
    for (std::uint32_t steps = 0;;) {
        ScriptRecord& script = sequences.scripts[position];
        if (script.index >= script.actions.size()) {
            end_script(script, "past_last_action", clock);
            return;
        }
        const ScriptAction action = script.actions[script.index];
        // An action not valid for triggers ends the whole script; it is not stepped over like a
        // not-simulated one.
        if (!action.valid_for_trigger) {
            end_script(script, "not_valid_for_trigger:" + action_kind_name(action), clock);
            return;
        }
        if (std::holds_alternative<MissingAction>(action.kind)) {
            end_script(script, "missing_action", clock);
            return;
        }
        havenrun::write_event("script", fmt::format("clock={} name={} action={} {}", clock_text(clock), havenrun::field_value(script.name),
                                                    script.index, action_debug_text(action)));
        if (!carry_out(sequences, position, action, clock, fired, effects))
            return;
        // The index is read afresh here. A TriggerEvent may have woken this very script and
        // stepped its index, and move_on then follows the action now at `index`, not the one just
        // carried out.
        ScriptRecord& moved = sequences.scripts[position];
        move_on(sequences, moved);
        // Guards against loops without a wait, such as a GotoAction that names its own number,
        // which would otherwise hold up the frame without end. The count is local to the run, so a
        // loop that does contain a real wait starts again from 0 each time it is woken.
        if (++steps >= SCRIPT_STEP_LIMIT) {
            havenrun::write_event("script_runaway", fmt::format("clock={} name={} steps={} (stopped; BH would hang)",
                                                                clock_text(clock), havenrun::field_value(moved.name), SCRIPT_STEP_LIMIT));
            end_script(moved, "runaway_loop", clock);
            return;
        }
    }
}

// Marks listening scripts as ready but does not run them; run_scripts does that later. This keeps
// a TriggerEvent from running one script inside another.
void deliver_to_scripts(ScriptedSequences& sequences, const PendingEvent& event, float clock, Delivered& delivered)
{
    for (ScriptRecord& script : sequences.scripts) {
        if (!script.alive || !script.listen_event || !eq_ignore_case(*script.listen_event, event.event))
            continue;
        // Listeners are reported even when the event is an untrigger or the script is not stopped
        // at a wait, so the list tells who listened and not who woke up.
        delivered.scripts.push_back(script.name);
        if (!event.trigger)
            continue;
        // Taken over even when the script is not waiting, and also when the event has no
        // instigator, which clears the old one. Later TriggerEvents of this script pass it on.
        script.instigator = event.instigator;
        if (script.waiting && is_wait(script, script.wait_index))
            wait_done(script, "trigger:" + event.event, clock);
    }
}

void deliver_to_conditions(ScriptedSequences& sequences, const PendingEvent& event, float clock,
                           Delivered& delivered)
{
    // Goes through all conditions with the tag, unlike find_condition, which gives only the first.
    for (ConditionRecord& condition : sequences.conditions) {
        if (!eq_ignore_case(condition.tag, event.event))
            continue;
        delivered.relays.push_back("TriggeredCondition:" + condition.name);
        const bool was = condition.enabled;
        if (event.trigger)
            condition.enabled = condition.toggled ? !condition.enabled : !condition.initially_enabled;
        else if (condition.trigger_controlled)
            condition.enabled = condition.initially_enabled;
        havenrun::write_event("condition", fmt::format("clock={} name={} kind={} enabled={} was={}", clock_text(clock),
                                                       havenrun::field_value(condition.name), event.trigger ? "trigger" : "untrigger",
                                                       condition.enabled, was));
    }
}

// "%i" becomes the number left: words up to six, digits above.
std::string count_text(std::string_view message, std::uint8_t left)
{
    constexpr std::string_view words[] = {"one", "two", "three", "four", "five", "six"};
    const std::string number = left >= 1 && left <= 6 ? std::string(words[left - 1]) : std::to_string(left);
    std::string out;
    for (std::size_t at = 0; at < message.size();) {
        if (message.substr(at, 2) == "%i") {
            out += number;
            at += 2;
        } else {
            out += message[at++];
        }
    }
    return out;
}

void start_timed(RelayRecord& relay, TimedRelay& timed, const PendingEvent& event, float clock)
{
    // A trigger during the countdown neither restarts it nor changes the instigator, so the event
    // goes out in the name of the one who started it.
    if (timed.busy) {
        havenrun::write_event("timed_trigger",
                              fmt::format("clock={} name={} result=ignored_busy", clock_text(clock), havenrun::field_value(relay.name)));
        return;
    }
    timed.instigator = event.instigator;
    timed.busy = true;
    timed.remaining = timed.delay;
    // With a delay of 0 or less `busy` is set but no countdown runs. tick_timed_relays clears
    // `busy` only when a countdown ends, so later triggers are then ignored.
    timed.countdown_on = timed.delay > 0;
    havenrun::write_event("timed_trigger", fmt::format("clock={} name={} delay={} result={}", clock_text(clock),
                                                       havenrun::field_value(relay.name), plain(timed.delay),
                                                       timed.countdown_on ? "started" : "busy_for_good"));
}

void count_down(RelayRecord& relay, CounterRelay& counter, const PendingEvent& event, float clock,
                std::vector<PendingEvent>& fired, SequenceEffects& effects)
{
    if (!event.trigger) {
        // An untrigger puts the full count back, even halfway through or after the counter has
        // completed.
        counter.left = counter.num_to_count;
        havenrun::write_event("counter", fmt::format("clock={} name={} kind=reset left={}", clock_text(clock),
                                                     havenrun::field_value(relay.name), counter.left));
        return;
    }
    // A finished counter ignores triggers until it is reset. The check also keeps the unsigned
    // 8-bit count from wrapping from 0 to 255, and it means that a counter set up with 0 does not
    // fire.
    if (counter.left == 0)
        return;
    --counter.left;
    havenrun::write_event("counter", fmt::format("clock={} name={} kind=count left={}", clock_text(clock), havenrun::field_value(relay.name),
                                                 counter.left));
    // With a count of 2, the first trigger leaves 1 and may show the count message; the second
    // leaves 0, may show the complete message and fires the event. The messages depend on
    // `show_message`, the event does not.
    if (counter.left == 0) {
        if (counter.show_message && !counter.complete_message.empty())
            effects.messages.push_back(counter.complete_message);
        // The counter passes on the sender of the event that completed it.
        append_event(fired, event.sender, event.instigator, relay.event);
    } else if (counter.show_message && !counter.count_message.empty()) {
        effects.messages.push_back(count_text(counter.count_message, counter.left));
    }
}

// Events that relays send on are only appended to `fired`, not delivered from here, so relays that
// name each other's tags cannot recurse. An untrigger still lists the relay as a receiver, but
// only counters act on it.
void deliver_to_relays(ScriptedSequences& sequences, const PendingEvent& event, float clock,
                       std::vector<PendingEvent>& fired, SequenceEffects& effects, Delivered& delivered)
{
    for (RelayRecord& relay : sequences.relays) {
        if (!eq_ignore_case(relay.tag, event.event))
            continue;
        delivered.relays.push_back(relay.class_name + ":" + relay.name);
        if (std::holds_alternative<Relay>(relay.kind)) {
            if (event.trigger)
                append_event(fired, relay.name, event.instigator, relay.event);
        } else if (auto* timed = std::get_if<TimedRelay>(&relay.kind)) {
            if (event.trigger)
                start_timed(relay, *timed, event, clock);
        } else if (auto* counter = std::get_if<CounterRelay>(&relay.kind)) {
            // Gets untriggers too, because they are what resets the counter.
            count_down(relay, *counter, event, clock, fired, effects);
        }
    }
}

void tick_timed_relays(ScriptedSequences& sequences, float dt, float clock, std::vector<PendingEvent>& fired)
{
    for (RelayRecord& relay : sequences.relays) {
        auto* timed = std::get_if<TimedRelay>(&relay.kind);
        if (!timed || !timed->countdown_on)
            continue;
        // With a delay of 0.5 and frames of 0.2 the rest goes 0.3, 0.1, -0.1, so the event comes
        // on the third frame. The overshoot is dropped and not taken off a later countdown.
        timed->remaining -= dt;
        if (timed->remaining > 0)
            continue;
        timed->countdown_on = false;
        // Frees the relay for its next trigger, even when it has no event to send.
        timed->busy = false;
        havenrun::write_event("timed_trigger", fmt::format("clock={} name={} result=fired event={}",
                                                           clock_text(clock), havenrun::field_value(relay.name), havenrun::field_value(relay.event)));
        if (!is_empty_or_none(relay.event))
            fired.push_back({relay.event, relay.name, timed->instigator, true, false});
    }
}

} // namespace

// These names end up in log lines and as the keys of the load summary's counts. A kind added to
// ActionKind without a branch here still compiles and is reported as "None", the same as a missing
// action.
std::string action_kind_name(const ScriptAction& action)
{
    return std::visit(
        [](const auto& kind) -> std::string {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, WaitForEvent>) return "WAITFOREVENT";
            else if constexpr (std::is_same_v<Kind, WaitForTimer>) return "WAITFORTIMER";
            else if constexpr (std::is_same_v<Kind, PlaySound>) return "PLAYSOUND";
            else if constexpr (std::is_same_v<Kind, TriggerEvent>) return "TRIGGEREVENT";
            else if constexpr (std::is_same_v<Kind, GotoAction>) return "GOTOACTION";
            else if constexpr (std::is_same_v<Kind, IfCondition>) return "IFCONDITION";
            else if constexpr (std::is_same_v<Kind, IfRandomPct>) return "IFRANDOMPCT";
            else if constexpr (std::is_same_v<Kind, EndSection>) return "ENDSECTION";
            else if constexpr (std::is_same_v<Kind, DisplayMessage>) return "DISPLAYMESSAGE";
            else if constexpr (std::is_same_v<Kind, NotSimulated>) return kind.class_name;
            else return "None";
        },
        action.kind);
}

std::string action_debug_text(const ScriptAction& action)
{
    return std::visit(
        [](const auto& kind) -> std::string {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, WaitForEvent>) return "WAITFOREVENT:" + havenrun::field_value(kind.event);
            else if constexpr (std::is_same_v<Kind, WaitForTimer>) return "WAITFORTIMER:" + plain(kind.pause_time);
            else if constexpr (std::is_same_v<Kind, PlaySound>) return "PLAYSOUND:" + havenrun::field_value(kind.sound.value_or("none"));
            else if constexpr (std::is_same_v<Kind, TriggerEvent>) return "TRIGGEREVENT:" + havenrun::field_value(kind.event);
            else if constexpr (std::is_same_v<Kind, GotoAction>) return "GOTOACTION:" + std::to_string(kind.action_number);
            else if constexpr (std::is_same_v<Kind, IfCondition>) return "IFCONDITION:" + havenrun::field_value(kind.tag);
            else if constexpr (std::is_same_v<Kind, IfRandomPct>) return "IFRANDOMPCT:" + plain(kind.probability);
            else if constexpr (std::is_same_v<Kind, EndSection>) return "ENDSECTION";
            else if constexpr (std::is_same_v<Kind, DisplayMessage>)
                return "DISPLAYMESSAGE:" + pkg_assets::text::quoted(kind.message);
            else if constexpr (std::is_same_v<Kind, NotSimulated>) return havenrun::field_value(kind.class_name) + "(not_simulated)";
            else return "none";
        },
        action.kind);
}

// The pointer leads into `conditions` and is good only until that vector changes size. Null means
// that no condition has the tag; WaitForEvent then starts to wait and IfCondition skips its
// section.
const ConditionRecord* find_condition(const ScriptedSequences& sequences, std::string_view tag)
{
    for (const ConditionRecord& condition : sequences.conditions)
        if (eq_ignore_case(condition.tag, tag))
            return &condition;
    return nullptr;
}

void append_event(std::vector<PendingEvent>& fired, std::string_view sender,
                  const std::optional<Instigator>& instigator, std::string_view event)
{
    if (is_empty_or_none(event))
        return;
    fired.push_back({std::string(event), std::string(sender), instigator, true, false});
}

// Steps past the wait and marks the script for the next run_scripts; nothing runs here. `waiting`
// and `listen_event` stay set, so another matching trigger delivered before the script runs steps
// the index once more.
void wait_done(ScriptRecord& script, std::string_view why, float clock)
{
    ++script.index;
    script.ready = true;
    havenrun::write_event("script_wait_done", fmt::format("clock={} script={} why={} next={}", clock_text(clock),
                                                          havenrun::field_value(script.name), why, script.index));
}

// `alive` is what shuts the script out of runs, timers and deliveries. `ready` and `listen_event`
// may stay set, which is why the other methods test `alive` first.
void end_script(ScriptRecord& script, std::string_view reason, float clock)
{
    script.alive = false;
    script.waiting = false;
    script.timer_on = false;
    script.timer_duration = 0;
    havenrun::write_event("script_end", fmt::format("clock={} script={} action={} reason={}", clock_text(clock),
                                                    script.name, script.index, reason));
}

// Can be true right after run_scripts as well: a script may wake one that stands before it in the
// list, and that one has already had its turn in the pass.
bool any_script_ready(const ScriptedSequences& sequences)
{
    for (const ScriptRecord& script : sequences.scripts)
        if (script.alive && script.ready)
            return true;
    return false;
}

void run_scripts(ScriptedSequences& sequences, float clock, std::vector<PendingEvent>& fired,
                 SequenceEffects& effects)
{
    // Scripts run in list order within one pass. If script 0 wakes script 2, script 2 still runs
    // in this pass; if script 2 wakes script 0, that one stays ready for the next call.
    const std::size_t count = sequences.scripts.size();
    for (std::size_t position = 0; position < count; ++position) {
        ScriptRecord& script = sequences.scripts[position];
        if (!script.alive || !script.ready)
            continue;
        // Cleared before the run and not after it, so that a wake-up the script causes for itself
        // while running is kept.
        script.ready = false;
        // A xorshift generator cannot leave the state 0 and would draw 0 forever, so 0 serves as
        // the mark for "not seeded yet".
        if (sequences.rng_state == 0)
            sequences.rng_state = RNG_SEED;
        run_script(sequences, position, clock, fired, effects);
    }
}

void tick_sequences(ScriptedSequences& sequences, float dt, float clock, std::vector<PendingEvent>& fired)
{
    for (ScriptRecord& script : sequences.scripts) {
        if (!script.alive || !script.timer_on)
            continue;
        // Reaching the duration exactly ends the wait. A pause of 0.5 with frames of 0.25 goes on
        // after the first frame and is over on the second.
        if (script.timer_duration > script.timer_elapsed + dt) {
            script.timer_elapsed += dt;
            continue;
        }
        script.timer_on = false;
        // The timer may outlast its wait, when an event ended that wait early and the script has
        // since stopped at a WaitForEvent. The timer then just goes off without waking the script.
        if (script.waiting && script.wait_index < script.actions.size() &&
            holds<WaitForTimer>(script.actions[script.wait_index]))
            wait_done(script, "timer", clock);
    }
    tick_timed_relays(sequences, dt, clock, fired);
}

// The one way in for an event, used by TriggerEvent as well. Scripts are only marked ready in the
// first step, so when they run they already see the conditions as the second step left them.
// Events from relays land in `fired` for the caller to pass on.
Delivered deliver_to_sequences(ScriptedSequences& sequences, const PendingEvent& event, float clock,
                               std::vector<PendingEvent>& fired, SequenceEffects& effects)
{
    Delivered delivered;
    deliver_to_scripts(sequences, event, clock, delivered);
    deliver_to_conditions(sequences, event, clock, delivered);
    deliver_to_relays(sequences, event, clock, fired, effects, delivered);
    return delivered;
}

} // namespace world::scripted

// One frame of the level's trigger graph: gathering what sets events off,
// dispatching the queue to movers, scripts, conditions and relays, and
// announcing every event to the rest of the program.
#include "world/events_dispatch.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/door/mover_machine.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace world::events {
namespace {

using pkg_assets::properties::eq_ignore_case;
using pkg_assets::text::plain;

// Rounds for the log text of client_frame, with halves going to the even neighbour in the default
// rounding mode: 12.5 gives 12 and 13.5 gives 14.
long long whole(float value)
{
    return pkg_assets::saturating_cast<long long>(std::nearbyint(value));
}

// Movers whose tag is the event's name get it; their names go to the log line.
void deliver_to_movers(door::Doors& doors, const PendingEvent& event, std::vector<std::string>& door_names,
                       std::vector<std::string>& mover_names)
{
    // The sender is a name from the map: quoted, so no name can forge a field of the door line.
    const std::string by = havenrun::field_value(event.sender + "/" + instigator_text(event.instigator));
    // Tags are compared without regard to case, and a mover whose tag differs is left untouched.
    // The list to fill is a parameter because doors and trader doors share door_names while plain
    // movers go to mover_names.
    const auto deliver = [&](door::MoverState& mover, std::vector<std::string>& names) {
        if (!eq_ignore_case(mover.record.tag, event.event))
            return;
        // An event carries one flag for both directions, so the same tag match either triggers or
        // untriggers the mover.
        if (event.trigger)
            door::trigger_mover(mover, by);
        else
            door::untrigger_mover(mover, by);
        names.push_back(mover.record.object_name);
    };
    for (door::DoorEntry& door : doors.doors)
        deliver(door.mover, door_names);
    for (door::DoorEntry& door : doors.trader_doors)
        deliver(door.mover, door_names);
    for (door::MoverState& mover : doors.movers)
        deliver(mover, mover_names);
}

// Names from the map, each quoted when it is not plain.
std::string bracketed(const std::vector<std::string>& names)
{
    std::vector<std::string> fields;
    // An empty list still prints as "[]" and two plain names as "[a b]", so the field is present
    // on the log line in either case.
    for (const std::string& name : names)
        fields.push_back(havenrun::field_value(name));
    return fmt::format("[{}]", fmt::join(fields, " "));
}

// The frame's dispatch: the events it handed out, what the scripts asked
// for, and how many "event" lines it left out.
struct Dispatch {
    // Kept in dispatch order. Its size decides when event lines stop and when dispatch_passes
    // ends, and write_outputs builds the outgoing events from it.
    std::vector<PendingEvent> dispatched;
    // Added to by script runs and by event deliveries throughout the frame, then turned into
    // sounds and messages once dispatching is over.
    scripted::SequenceEffects effects;
    std::size_t unlogged = 0;
};

// Moves the events to the back of the queue in their order, behind those already waiting. A full
// queue refuses them one by one, and push_pending counts each refusal in dropped_events, so the
// result needs no check here.
void queue_all(MapEvents& events, std::vector<PendingEvent>& fired)
{
    for (PendingEvent& event : fired)
        push_pending(events, std::move(event));
    // The loop leaves moved-from elements in the vector, so it is emptied before the caller can
    // see them.
    fired.clear();
}

// Hands one event to movers and scripts, logs who received it, and queues whatever the scripts
// fired in answer. Those answers are not handled recursively: they wait behind the events already
// queued, so a chain of triggers costs queue places and not stack depth.
void dispatch_one(MapEvents& events, door::Doors& doors, const PendingEvent& event, Dispatch& frame)
{
    std::vector<std::string> door_names, mover_names;
    deliver_to_movers(doors, event, door_names, mover_names);
    const EventReceivers receivers = event_receivers_of(events, event.event);
    std::vector<PendingEvent> fired;
    std::vector<std::string> scripts;
    // An event marked scripts_at_once is not delivered to the sequences here. Its scripts list
    // stays empty and the log line says so with scripts_at_once=true.
    if (!event.scripts_at_once)
        scripts = scripted::deliver_to_sequences(events.sequences, event, events.clock, fired, frame.effects).scripts;
    // Scripts are counted from the sequences that took the event, not from receivers.scripts, so
    // the sum matches the six lists printed on the line. One door, two scripts and one simulated
    // actor give receivers=4.
    const std::size_t count = door_names.size() + mover_names.size() + scripts.size() + receivers.simulated.size() +
                              receivers.ignores_trigger.size() + receivers.not_simulated.size();
    // The event itself is appended further down, so the size is the number handled before it:
    // events 1 to 1000 get a line and the 1001st is the first to be counted as unlogged.
    if (frame.dispatched.size() < EVENT_LINES_PER_FRAME)
        havenrun::write_event(
            "event", fmt::format("clock={} name={} kind={} sender={} instigator={} receivers={} doors={} movers={} "
                                 "scripts={} actors={} ignores_trigger={} not_simulated={}{}",
                                 clock_text(events.clock), havenrun::field_value(event.event),
                                 event.trigger ? "trigger" : "untrigger", havenrun::field_value(event.sender),
                                 instigator_text(event.instigator), count, bracketed(door_names),
                                 bracketed(mover_names), bracketed(scripts), bracketed(receivers.simulated),
                                 bracketed(receivers.ignores_trigger), bracketed(receivers.not_simulated),
                                 event.scripts_at_once ? " scripts_at_once=true" : ""));
    else
        ++frame.unlogged;
    queue_all(events, fired);
    frame.dispatched.push_back(event);
}

// Up to 1000 passes of at most 1000 events each; the total is compared only
// between passes.
void dispatch_passes(MapEvents& events, door::Doors& doors, Dispatch& frame)
{
    // Every pass that reaches the next one has dispatched at least one event, so the loop ends by
    // the total or by an empty queue. A pass may overshoot the total: 999 events in the first and
    // 1000 in the second make 1999.
    for (std::size_t pass = 1; pass <= DISPATCH_LIMIT; ++pass) {
        // Ready scripts run before the queue is tested for emptiness, because they may fire events
        // themselves. Testing first would end the frame with those scripts still waiting.
        if (scripted::any_script_ready(events.sequences)) {
            std::vector<PendingEvent> fired;
            scripted::run_scripts(events.sequences, events.clock, fired, frame.effects);
            queue_all(events, fired);
        }
        if (events.pending.empty())
            return;
        for (std::size_t handled = 0; !events.pending.empty(); ++handled) {
            // Reached only when events remain after 1000 in this pass. The total is then at least
            // 1000 too, so the check after the loop ends the frame and this line is written at
            // most once per frame. The remaining events stay in events.pending for a later run.
            if (handled == DISPATCH_LIMIT) {
                havenrun::write_event("event_limit",
                                      fmt::format("handled={} left={}", handled, events.pending.size()));
                break;
            }
            // The event is moved into a local before its slot is popped, since dispatch_one reads
            // it while pushing new events onto the same queue.
            const PendingEvent event = std::move(events.pending.front());
            events.pending.pop_front();
            dispatch_one(events, doors, event, frame);
        }
        if (frame.dispatched.size() >= DISPATCH_LIMIT)
            return;
    }
}

// The host forwards events that reach a dancing actor or a replicated view shaker.
bool forwarded_to_clients(const MapEvents& events, std::string_view name)
{
    // One qualifying receiver is enough. A receiver that does not qualify only moves the search on
    // to the next one with this tag.
    for (const TaggedActor& actor : receivers_of(events, name)) {
        const auto kind = events.receiver_kinds.find(actor.class_name);
        if (kind == events.receiver_kinds.end())
            continue;
        if (kind->second == ReceiverKind::MechanicalManDance)
            return true;
        if (kind->second == ReceiverKind::ViewShaker &&
            std::ranges::any_of(events.view_shakers, [&](const ViewShaker& shaker) {
                // The actor is matched to its shaker record by name, and the record must also be
                // marked replicate. A shaker without that mark does not cause forwarding.
                return shaker.name == actor.name && shaker.replicate;
            }))
            return true;
    }
    return false;
}

// Logs a sound a script asked for and turns it into a play request. sound.script must be a valid
// index into the scripts, because it is used unchecked both for the name and for the owner number.
audio::PlaySound script_sound(const MapEvents& events, const scripted::ScriptSound& sound)
{
    const std::string& script = events.sequences.scripts[sound.script].name;
    havenrun::write_event("script_sound", fmt::format("clock={} script={} sound={} volume={} pitch={} attenuate={}",
                                                      clock_text(events.clock), havenrun::field_value(script), havenrun::field_value(sound.sound),
                                                      plain(sound.volume), plain(sound.pitch), sound.attenuate));
    // The owner is derived from the script's position, so script 3 plays as 0x5C000003 and two
    // scripts do not share a source. Without attenuation the sound is global and its location is
    // not used. Pitch is held to 0.5 to 2.0, so 3.0 plays at 2.0, while the log line shows the
    // value the script gave.
    return audio::PlaySound{
        .sound = sound.sound,
        .pos = sound.attenuate ? audio::SoundPos::at_point(map::engine_point(sound.location))
                               : audio::SoundPos::global(),
        .owner = SCRIPT_SOUND_SOURCE + sound.script,
        .volume = sound.volume,
        .radius = 300.0f,
        .pitch = std::clamp(sound.pitch, 0.5f, 2.0f),
        .if_slot_free = true,
        .slot = audio::SoundSlot::Interact,
    };
}

void write_outputs(MapEvents& events, const MapFrameInput& input, Dispatch& frame, MapFrameOutput& out)
{
    // Outputs keep the dispatch order, and an event dispatched twice is reported and forwarded
    // twice.
    for (const PendingEvent& event : frame.dispatched) {
        if (input.role == door::DoorRole::Host && forwarded_to_clients(events, event.event))
            out.forwarded.push_back({event.event, event.trigger});
        // The last two flags are both false for events dispatched here. client_frame sets the
        // first of them for a start event and the second for an event from the host.
        out.fired.push_back({event.event, event.instigator, event.trigger, false, false});
    }
    for (const scripted::ScriptSound& sound : frame.effects.sounds)
        out.sounds.push_back(script_sound(events, sound));
    for (const std::string& text : frame.effects.messages) {
        havenrun::write_event("message", fmt::format("text={} from=counter", pkg_assets::text::quoted(text)));
        out.messages.push_back({text, game::hud::MessageClass::Critical, 0});
    }
}

// Summaries of what the caps held back this frame.
void report_caps(MapEvents& events, const Dispatch& frame)
{
    if (frame.unlogged > 0)
        havenrun::write_event("events_unlogged", fmt::format("count={} logged={} reason=frame_line_limit",
                                                             frame.unlogged, EVENT_LINES_PER_FRAME));
    if (events.dropped_events > 0) {
        havenrun::write_event("event_queue_full",
                              fmt::format("dropped={} cap={}", events.dropped_events, PENDING_EVENT_CAP));
        // The counter lives in MapEvents and not in the frame, so it is reset once reported.
        // Otherwise the next frame would report the same drops again.
        events.dropped_events = 0;
    }
}

void queue_test_events(MapEvents& events, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        // The prefix is six characters long, so "event:OpenGate" queues OpenGate. Other scripted
        // lines are skipped without a log line.
        if (line.size() < 6 || !line.starts_with("event:"))
            continue;
        const std::string name = line.substr(6);
        havenrun::write_event("test_event", fmt::format("clock={} name={}", clock_text(events.clock), havenrun::field_value(name)));
        queue_map_event(events, name, true, "test_input", Instigator{});
    }
}

void press_use_keys(MapEvents& events, const MapFrameInput& input)
{
    // The local player is the default Instigator and is looked up in each trigger's list of users,
    // so no position is passed. This relies on the touch step of run_map_frame having come first.
    if (input.use_pressed && input.player && !events.use_triggers.empty()) {
        const std::size_t used = press_use(events, std::nullopt, Instigator{});
        havenrun::write_event("use_trigger_pressed", fmt::format("clock={} pawn=player use_triggers={}",
                                                                 clock_text(events.clock), used));
    }
    // A client's press arrives with a position, and press_use tests that position against the
    // triggers. Each press is logged, even when it reaches none and use_triggers is 0.
    for (const door::RemoteMapUse& use : input.remote_uses) {
        const Instigator peer{Instigator::Kind::Peer, use.peer};
        const std::size_t used = press_use(events, use.user, peer);
        havenrun::write_event("use_trigger_pressed", fmt::format("clock={} pawn={} use_triggers={}",
                                                                 clock_text(events.clock), instigator_text(peer),
                                                                 used));
    }
}

// A client's frame leaves the clock, the queue and the doors alone. It only reports events to the
// local program and passes on the use key, so nothing here sets off movers or scripts.
MapFrameOutput client_frame(MapEvents& events, const MapFrameInput& input)
{
    MapFrameOutput out;
    if (input.use_pressed && input.player && !events.use_triggers.empty()) {
        const glm::vec3 at = *input.player;
        havenrun::write_event("use_trigger_sent",
                              fmt::format("at=({}, {}, {})", whole(at.x), whole(at.y), whole(at.z)));
        // The host gets the exact position; only the log line is rounded.
        out.use_request = at;
    }
    // Passing false makes player_start_event choose and log the start without queueing its event.
    // A start with no event, or a map with no start, produces no output.
    for (const PlayerSpawned& spawned : input.spawns)
        if (const auto start = player_start_event(events, spawned, false); start && !is_empty_or_none(start->event))
            out.fired.push_back({start->event, spawned.pawn, true, true, false});
    // Host events carry no instigator, as door::FiredEvent has only a name and a direction here.
    for (const door::FiredEvent& event : input.host_events) {
        havenrun::write_event("map_event_from_host",
                              fmt::format("name={} kind={}", havenrun::field_value(event.name), event.trigger ? "trigger" : "untrigger"));
        out.fired.push_back({event.name, std::nullopt, event.trigger, false, true});
    }
    return out;
}

} // namespace

std::vector<PendingEvent> drain_mover_events(door::Doors& doors)
{
    std::vector<PendingEvent> drained;
    const auto drain = [&](door::MoverState& mover) {
        // The exchange empties the mover's list as it is taken, so an event is handed over once.
        // Mover events have no instigator, only the mover's name as sender.
        for (door::FiredEvent& event : std::exchange(mover.fired_events, {}))
            drained.push_back({std::move(event.name), mover.record.object_name, std::nullopt, event.trigger, false});
    };
    for (door::DoorEntry& door : doors.doors)
        drain(door.mover);
    for (door::DoorEntry& door : doors.trader_doors)
        drain(door.mover);
    for (door::MoverState& mover : doors.movers)
        drain(mover);
    return drained;
}

MapFrameOutput run_map_frame(MapEvents& events, door::Doors& doors, const MapFrameInput& input,
                             const std::vector<PendingEvent>& mover_events)
{
    // Returns before the clock is advanced, so the steps below run for every role except Client.
    if (input.role == door::DoorRole::Client)
        return client_frame(events, input);
    // The clock moves first, so retrigger delays and log lines of this frame use the new time: at
    // 10.00 with dt 0.05, a hit is judged at 10.05.
    events.clock += input.dt;
    run_repeat_timers(events, input.dt);
    touch_triggers(events, input.touchers);
    touch_use_triggers(events, input.touchers);
    sweep_triggers(events, input.sweeps);
    for (const PlayerSpawned& spawned : input.spawns)
        player_start_event(events, spawned, true);
    // This list was filled before the call, so events that movers raise during the dispatch below
    // are not in it.
    for (const PendingEvent& event : mover_events)
        queue_map_event(events, event.event, event.trigger, event.sender, std::nullopt);
    queue_test_events(events, input.test_lines);
    press_use_keys(events, input);
    // Sequences are ticked last and their events collected apart, then queued behind those from
    // contacts, spawns, movers and use keys.
    std::vector<PendingEvent> ticked;
    scripted::tick_sequences(events.sequences, input.dt, events.clock, ticked);
    queue_all(events, ticked);

    Dispatch frame;
    dispatch_passes(events, doors, frame);
    MapFrameOutput out;
    // Runs after the dispatch has ended, since it needs the full list of events and effects.
    // report_caps follows for the same reason: dispatching can itself overflow the queue.
    write_outputs(events, input, frame, out);
    report_caps(events, frame);
    return out;
}

std::optional<StartEvent> player_start_event(MapEvents& events, const PlayerSpawned& spawned, bool runs_events)
{
    std::optional<std::size_t> chosen;
    // A start given by index is used as is. An index past the end chooses nothing and does not
    // fall back to the nearest start.
    if (spawned.start) {
        if (*spawned.start < events.player_starts.size())
            chosen = spawned.start;
    } else {
        float best = 0;
        for (std::size_t index = 0; index < events.player_starts.size(); ++index) {
            const glm::vec3 d = events.player_starts[index].location - spawned.location;
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            // Squared distances give the same nearest start without a square root. The first start
            // is taken whatever its distance, so the initial best of 0 is not compared. On a tie
            // the lower index stays: squares of 25, 9 and 9 choose index 1.
            if (!chosen || distance < best) {
                chosen = index;
                best = distance;
            }
        }
    }
    if (!chosen) {
        havenrun::write_event("player_start_event",
                              fmt::format("clock={} pawn={} reason={} start=none (the map has no player start)",
                                          clock_text(events.clock), instigator_text(spawned.pawn), spawned.reason));
        return std::nullopt;
    }
    const PlayerStartEvent& start = events.player_starts[*chosen];
    havenrun::write_event("player_start_event",
                          fmt::format("clock={} start={} index={} event={} pawn={} reason={} {}",
                                      clock_text(events.clock), havenrun::field_value(start.name), *chosen,
                                      is_empty_or_none(start.event) ? "none" : havenrun::field_value(start.event),
                                      instigator_text(spawned.pawn), spawned.reason,
                                      runs_events ? "queued=true"
                                                  : "queued=false (client: its sounds only, the host runs the event)"));
    // The result is returned even when the start has no event, so a caller must test the event
    // name itself, as client_frame does.
    StartEvent result{start.name, start.event};
    // The spawned pawn becomes the instigator and the start the sender. queue_map_event drops an
    // empty name.
    if (runs_events)
        queue_map_event(events, start.event, true, start.name, spawned.pawn);
    return result;
}

} // namespace world::events

// The operations through which anything in the level fires a map event:
// the queue, shoot-trigger damage, touch firing and untouching, use triggers.
#include "world/events.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace world::events {
namespace {

using pkg_assets::text::plain;

// A once-only trigger that fired stops being touched and lets everyone inside go.
void switch_off_once_only(MapEvents& events, std::size_t index)
{
    MapTrigger& trigger = events.triggers[index];
    trigger.collide = false;
    // Without this a running repeat timer would outlive the switch-off.
    trigger.repeat_timer.reset();
    // The list is emptied before anyone is let go, so the trigger already counts as untouched
    // while the untrigger events are queued and the loop walks its own copy.
    const std::vector<TouchEntry> taken = std::exchange(trigger.touching, {});
    havenrun::write_event("trigger_off",
                          fmt::format("trigger={} reason=once_only untouched={}", trigger.name, taken.size()));
    // Callers queue the trigger event first, so the queue holds one trigger followed by an
    // untrigger for each occupant that counts: two such occupants give one trigger and two
    // untriggers.
    for (const TouchEntry& entry : taken)
        untouch_trigger(events, index, entry.instigator, entry.counts);
}

// Whether a presser at `at` reaches a use trigger: a player-sized cylinder
// (radius 20, half height 50) overlapping its cylinder.
bool presser_reaches(const MapUseTrigger& use, glm::vec3 at)
{
    const float dx = use.location.x - at.x;
    const float dy = use.location.y - at.y;
    const float reach = use.collision_radius + 20.0f;
    // Both comparisons are strict, so cylinders that merely touch do not reach. With a trigger
    // radius of 40 the reach is 60, and offsets of 48 and 36 give 3600 against 3600, which fails.
    // A trigger height of 40 allows less than 90 vertically.
    return std::abs(use.location.z - at.z) < use.collision_height + 50.0f && dx * dx + dy * dy < reach * reach;
}

} // namespace

void log_trigger_message(std::string_view trigger, const Instigator& instigator, std::string_view message)
{
    havenrun::write_event("trigger_message", fmt::format("trigger={} pawn={} text={}", havenrun::field_value(trigger),
                                                         instigator_text(instigator),
                                                         pkg_assets::text::quoted(message)));
}

std::string clock_text(float clock)
{
    // Three decimals always, so 12.5 prints as 12.500.
    return fmt::format("{:.3f}", clock);
}

// When the queue is full the new event is the one given up, and the waiting ones keep their
// places. The false result is optional to check, because the drop is also counted for report_caps.
bool push_pending(MapEvents& events, PendingEvent event)
{
    if (events.pending.size() >= PENDING_EVENT_CAP) {
        ++events.dropped_events;
        return false;
    }
    events.pending.push_back(std::move(event));
    return true;
}

void queue_map_event(MapEvents& events, std::string_view event, bool trigger, std::string_view sender,
                     const std::optional<Instigator>& instigator)
{
    // Many map objects may name no event, so this is dropped silently and callers need not test
    // for it.
    if (is_empty_or_none(event))
        return;
    push_pending(events, PendingEvent{std::string(event), std::string(sender), instigator, trigger, false});
}

// Sorts the actors tagged with an event into groups for the log, each written as Class:Name. It
// delivers nothing itself.
EventReceivers event_receivers_of(const MapEvents& events, std::string_view tag)
{
    EventReceivers out;
    for (const TaggedActor& actor : receivers_of(events, tag)) {
        // Movers are left out because deliver_to_movers matches them by tag and lists them
        // separately; counting them here would count them twice.
        if (is_mover_class(actor.class_name))
            continue;
        std::string text = actor.class_name + ":" + actor.name;
        // Tested first, so an actor that ignores triggers is listed as such even if its class is
        // simulated. Each actor lands in exactly one group.
        if (is_inert_receiver_class(actor.class_name) || events.ignores_trigger.contains(actor.name))
            out.ignores_trigger.push_back(std::move(text));
        else if (actor.class_name == script_controller_class)
            out.scripts.push_back(std::move(text));
        else if (is_simulated_receiver(events, actor.class_name))
            out.simulated.push_back(std::move(text));
        else
            out.not_simulated.push_back(std::move(text));
    }
    return out;
}

// Decides whether a hit fires a shoot trigger and returns the verdict as text, which is also
// logged. The checks run in order and the first that fails names the reason. An index out of range
// is refused before any trigger is read.
std::string trigger_damage(MapEvents& events, std::size_t index, std::int32_t damage,
                           const std::optional<Instigator>& instigator, std::string_view how)
{
    if (index >= events.triggers.size())
        return "ignored reason=no_trigger";
    MapTrigger& trigger = events.triggers[index];
    const float since = events.clock - trigger.last_fired;
    std::string result;
    if (!trigger.active || trigger.trigger_type != 4)
        result = "ignored reason=not_an_active_shoot_trigger";
    else if (trigger.damage_threshold > static_cast<float>(damage))
        result = "ignored reason=below_threshold threshold=" + plain(trigger.damage_threshold);
    else if (!instigator)
        result = "ignored reason=no_instigator";
    else if (trigger.retrigger_delay > 0 && trigger.retrigger_delay > since)
        result = fmt::format("ignored reason=retrigger_delay since={} delay={}", clock_text(since),
                             plain(trigger.retrigger_delay));
    else
        result = "fired";
    // Only a hit that fires restarts the delay, so refused hits do not prolong it.
    if (result == "fired" && trigger.retrigger_delay > 0)
        trigger.last_fired = events.clock;
    havenrun::write_event("trigger_damage", fmt::format("clock={} trigger={} event={} how={} damage={} by={} result={}",
                                                        clock_text(events.clock), trigger.name, trigger.event, how,
                                                        damage, instigator_text(instigator), result));
    if (result != "fired")
        return result;
    queue_map_event(events, trigger.event, true, trigger.name, instigator);
    // The instigator can be dereferenced because a hit without one does not get the result
    // "fired".
    if (!trigger.message.empty())
        log_trigger_message(trigger.name, *instigator, trigger.message);
    if (trigger.once_only)
        switch_off_once_only(events, index);
    return result;
}

// The touch counterpart of trigger_damage, with the same retrigger rule but no damage or type
// test. A toucher that is not relevant, or an inactive trigger, ends it without a log line.
void fire_touched_trigger(MapEvents& events, std::size_t index, const Instigator& instigator, bool relevant)
{
    MapTrigger& trigger = events.triggers[index];
    if (!relevant || !trigger.active)
        return;
    if (trigger.retrigger_delay > 0) {
        if (trigger.retrigger_delay > events.clock - trigger.last_fired) {
            havenrun::write_event("trigger_refused", fmt::format("trigger={} pawn={} reason=retrigger_delay",
                                                                 trigger.name, instigator_text(instigator)));
            return;
        }
        // Set before the event is queued and only when a delay is in force, since the time is read
        // nowhere else in these checks.
        trigger.last_fired = events.clock;
    }
    queue_map_event(events, trigger.event, true, trigger.name, instigator);
    if (!trigger.message.empty())
        log_trigger_message(trigger.name, instigator, trigger.message);
    // A once-only trigger does not arm the repeat timer, even with a repeat time set; otherwise
    // each firing starts the timer afresh.
    if (trigger.once_only)
        switch_off_once_only(events, index);
    else if (trigger.repeat_trigger_time > 0)
        trigger.repeat_timer = trigger.repeat_trigger_time;
}

void untouch_trigger(MapEvents& events, std::size_t index, const Instigator& instigator, bool relevant)
{
    const MapTrigger& trigger = events.triggers[index];
    // Judged when the toucher leaves, so a trigger made inactive in the meantime sends no
    // untrigger. Neither collide nor the retrigger delay is looked at, which lets
    // switch_off_once_only clear collide first and still untrigger.
    const bool counts = relevant && trigger.active;
    havenrun::write_event("trigger_untouch", fmt::format("clock={} trigger={} pawn={} counts={}",
                                                         clock_text(events.clock), trigger.name,
                                                         instigator_text(instigator), counts));
    if (counts)
        queue_map_event(events, trigger.event, false, trigger.name, instigator);
}

// Queues the event without testing reach or collide; press_use does that beforehand. The index
// must be valid.
void use_trigger_used(MapEvents& events, std::size_t index, const Instigator& instigator, std::string_view how)
{
    const MapUseTrigger& use = events.use_triggers[index];
    havenrun::write_event("use_trigger_used", fmt::format("clock={} trigger={} event={} pawn={} how={}",
                                                          clock_text(events.clock), havenrun::field_value(use.name), havenrun::field_value(use.event),
                                                          instigator_text(instigator), how));
    queue_map_event(events, use.event, true, use.name, instigator);
}

std::size_t press_use(MapEvents& events, const std::optional<glm::vec3>& position, const Instigator& instigator)
{
    // Matches are gathered before any is used, which also gives the number to return.
    std::vector<std::size_t> in_reach;
    for (std::size_t index = 0; index < events.use_triggers.size(); ++index) {
        const MapUseTrigger& use = events.use_triggers[index];
        if (!use.collide)
            continue;
        // With a position the presser's cylinder is tested; without one the instigator must
        // already be among the trigger's users.
        const bool reaches = position ? presser_reaches(use, *position)
                                      : std::ranges::find(use.users, instigator) != use.users.end();
        if (reaches)
            in_reach.push_back(index);
    }
    for (const std::size_t index : in_reach)
        use_trigger_used(events, index, instigator, "use_key");
    // Counts triggers reached, including those whose event name is empty and therefore queued
    // nothing.
    return in_reach.size();
}

} // namespace world::events

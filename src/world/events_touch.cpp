// The contact side of the trigger graph: who touches proximity triggers and
// use triggers this frame, repeat timers, and projectile paths through triggers.
#include "world/events.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace world::events {
namespace {

// Whole served-game units for the "at" fields.
long long whole(float value)
{
    // Rounds before the cast, so 99.6 is logged as 100 instead of being cut down to 99.
    return pkg_assets::saturating_cast<long long>(std::nearbyint(value));
}

std::string at_text(glm::vec3 at)
{
    return fmt::format("({}, {}, {})", whole(at.x), whole(at.y), whole(at.z));
}

// Compares the instigator alone. An entry stored with counts false still blocks a second enter for
// the same toucher.
bool has_entry(const MapTrigger& trigger, const Instigator& who)
{
    return std::ranges::any_of(trigger.touching, [&](const TouchEntry& entry) { return entry.instigator == who; });
}

// The whole chain is searched, so a trigger naming a base class also takes the classes derived
// from it: "pawn" fits the player chain through its "Pawn" entry. An empty class name fits
// nothing.
bool chain_names(const std::vector<std::string>& chain, std::string_view class_name)
{
    return !class_name.empty() && std::ranges::any_of(chain, [&](const std::string& name) {
        return pkg_assets::properties::eq_ignore_case(name, class_name);
    });
}

bool overlaps(const MapTrigger& trigger, const Toucher& toucher)
{
    // The trigger's collision_height goes in as a half height, measured from its location up and
    // down alike.
    return cylinders_overlap(trigger.location, trigger.collision_radius, trigger.collision_height, toucher.location,
                             toucher.radius, toucher.half_height);
}

// Enters every new overlapping toucher while the trigger still collides.
void enter_touchers(MapEvents& events, std::size_t index, const std::vector<const Toucher*>& inside)
{
    for (const Toucher* toucher : inside) {
        // Looked up again on each pass, because the firing call below is handed all of MapEvents
        // and may have changed this trigger, its collide flag included.
        const MapTrigger& trigger = events.triggers[index];
        if (!trigger.collide)
            return;
        // Whoever is already listed is not entering, so standing inside a trigger does not fire it
        // again every frame.
        if (has_entry(trigger, toucher->instigator))
            continue;
        // Worked out once on entry and stored in the entry, so that leaving and the repeat timer
        // use the same answer.
        const bool relevant = toucher_counts_for(trigger, *toucher);
        // The logged counts value also needs the trigger to be active, whereas the entry stores
        // relevance alone.
        havenrun::write_event("trigger_touch", fmt::format("clock={} trigger={} event={} pawn={} counts={} at={}",
                                                           clock_text(events.clock), trigger.name, trigger.event,
                                                           instigator_text(toucher->instigator),
                                                           trigger.active && relevant, at_text(toucher->location)));
        // The entry goes in before the firing, so that whatever the firing sets off already finds
        // this toucher inside. Touchers that do not count are listed too.
        events.triggers[index].touching.push_back({toucher->instigator, relevant});
        fire_touched_trigger(events, index, toucher->instigator, relevant);
    }
}

// Lets go of every entry whose toucher is no longer inside.
void leave_touchers(MapEvents& events, std::size_t index, const std::vector<const Toucher*>& inside)
{
    const auto still_inside = [&](const TouchEntry& entry) {
        return std::ranges::any_of(inside, [&](const Toucher* toucher) { return toucher->instigator == entry.instigator; });
    };
    std::vector<TouchEntry>& touching = events.triggers[index].touching;
    // Leavers are taken off the list first and reported afterwards. Calling untouch_trigger from
    // within erase_if would let it reach the list while it is being rearranged.
    std::vector<TouchEntry> left;
    std::erase_if(touching, [&](const TouchEntry& entry) {
        if (still_inside(entry))
            return false;
        left.push_back(entry);
        return true;
    });
    for (const TouchEntry& entry : left)
        untouch_trigger(events, index, entry.instigator, entry.counts);
}

// Relevance of a projectile for a trigger: only the non-pawn rules.
bool sweep_counts_for(const MapTrigger& trigger, const ProjectileSweep& sweep)
{
    // Type 2 wants a class from the chain, type 3 takes any projectile, and type 4 wants enough
    // damage, the threshold itself included: 50 passes a threshold of 50. Other types ignore
    // projectiles.
    switch (trigger.trigger_type) {
    case 2: return chain_names(sweep.class_chain, trigger.class_proximity);
    case 3: return true;
    case 4: return sweep.damage >= trigger.damage_threshold;
    default: return false;
    }
}

void sweep_one(MapEvents& events, const ProjectileSweep& sweep)
{
    // A path without length crosses nothing, so a projectile that stood still is dropped before
    // the triggers are walked.
    if (glm::vec3 d = sweep.end - sweep.start; d.x == 0 && d.y == 0 && d.z == 0)
        return;
    const Instigator who{Instigator::Kind::Actor, sweep.id};
    for (std::size_t index = 0; index < events.triggers.size(); ++index) {
        const MapTrigger& trigger = events.triggers[index];
        // A projectile that is already in the touching list entered by overlap and is not fired a
        // second time by its path.
        if (!trigger.collide || !sweep_counts_for(trigger, sweep) || has_entry(trigger, who))
            continue;
        const auto hit = segment_hits_cylinder(sweep.start, sweep.end, trigger.location, trigger.collision_radius,
                                               trigger.collision_height);
        if (!hit)
            continue;
        havenrun::write_event("trigger_touch",
                              fmt::format("clock={} trigger={} event={} pawn={} counts={} projectile_damage=Some({}) "
                                          "at={}",
                                          clock_text(events.clock), trigger.name, trigger.event, instigator_text(who),
                                          trigger.active, pkg_assets::text::with_fraction(sweep.damage),
                                          at_text(*hit)));
        // Touch and untouch follow each other at once and no entry is stored, since the projectile
        // merely passes through. The untouch is left out when the firing has switched collision
        // off.
        fire_touched_trigger(events, index, who, true);
        if (events.triggers[index].collide)
            untouch_trigger(events, index, who, true);
    }
}

} // namespace

Toucher player_toucher(const Instigator& who, glm::vec3 location)
{
    // Every player gets the same cylinder whatever the pawn looks like: 20 units in radius and 100
    // high, centred on the location. The class chain runs from the most derived class to the base.
    return Toucher{.damage = std::nullopt,
                   .class_chain = {"BHHumanPawn", "BHPawn", "xPawn", "UnrealPawn", "Pawn", "Actor"},
                   .is_pawn = true,
                   .is_player = true,
                   .is_human = true,
                   .is_alive = true,
                   .instigator = who,
                   .location = location,
                   .radius = 20,
                   .half_height = 50};
}

Toucher map_toucher(const MapToucher& toucher)
{
    // With is_pawn false, toucher_counts_for judges this toucher by the non-pawn rules. As it
    // carries no damage, it never counts for a type 4 trigger.
    return Toucher{.damage = std::nullopt,
                   .class_chain = toucher.class_chain,
                   .is_pawn = false,
                   .is_player = false,
                   .is_human = false,
                   .is_alive = true,
                   .instigator = {Instigator::Kind::Actor, toucher.id},
                   .location = toucher.location,
                   .radius = toucher.collision_radius,
                   .half_height = toucher.collision_height};
}

bool toucher_counts_for(const MapTrigger& trigger, const Toucher& toucher)
{
    if (toucher.is_pawn)
        return toucher_fits_trigger_type(trigger.trigger_type, trigger.class_proximity, toucher);
    switch (trigger.trigger_type) {
    case 2: return chain_names(toucher.class_chain, trigger.class_proximity);
    case 3: return true;
    // Missing damage is not the same as zero damage: without a value the test fails even for a
    // threshold of 0.
    case 4: return toucher.damage && *toucher.damage >= trigger.damage_threshold;
    default: return false;
    }
}

bool cylinders_overlap(glm::vec3 a, float a_radius, float a_half_height, glm::vec3 b, float b_radius,
                       float b_half_height)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float reach = a_radius + b_radius;
    // Both tests are strict, so cylinders that merely touch do not overlap. With radii 40 and 20
    // the reach is 60: centres 59 apart overlap, 60 apart do not. Comparing squares saves the
    // root.
    return std::abs(a.z - b.z) < a_half_height + b_half_height && dx * dx + dy * dy < reach * reach;
}

// Returns the first point of the path inside the cylinder. The line is cut to its stretch inside
// the circle, then to its stretch between the caps, and the rest must meet the range 0 to length.
// From (-10, 0, 0) to (10, 0, 0), with radius 4 around the origin, enter is 6 and exit 14, which
// gives the hit (-4, 0, 0).
std::optional<glm::vec3> segment_hits_cylinder(glm::vec3 start, glm::vec3 end, glm::vec3 centre, float radius,
                                               float half_height)
{
    const glm::vec3 d = end - start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0)
        return std::nullopt;
    // With a unit direction, every t below is a distance in world units and can be compared with
    // length directly.
    const glm::vec3 u = d / length;
    const glm::vec3 o = start - centre;
    constexpr float tiny = 1e-9f;
    // Horizontal interval (unbounded for a vertical path inside the circle).
    float enter = -INFINITY, exit = INFINITY;
    const float a = u.x * u.x + u.y * u.y;
    const float c = o.x * o.x + o.y * o.y - radius * radius;
    if (a < tiny) {
        // A vertical path keeps its distance from the axis, so starting outside the circle means a
        // miss. Dividing by the near-zero a would be useless here.
        if (c > 0)
            return std::nullopt;
    } else {
        const float b = 2 * (o.x * u.x + o.y * u.y);
        const float disc = b * b - 4 * a * c;
        if (disc < 0)
            return std::nullopt;
        const float root = std::sqrt(disc);
        enter = (-b - root) / (2 * a);
        exit = (-b + root) / (2 * a);
    }
    // Vertical interval.
    if (std::abs(u.z) < tiny) {
        // A level path stays at its starting height, so that height decides alone. A negative exit
        // means the circle lies behind the start.
        if (std::abs(o.z) > half_height || exit < 0)
            return std::nullopt;
    } else {
        const float t0 = (-half_height - o.z) / u.z;
        const float t1 = (half_height - o.z) / u.z;
        // Which cap comes first depends on whether the path climbs or falls, hence the min and
        // max. The result narrows the horizontal interval.
        enter = std::max(enter, std::min(t0, t1));
        exit = std::min(exit, std::max(t0, t1));
        if (exit < 0)
            return std::nullopt;
    }
    // The path leaves one of the two intervals before it enters the other, so it passes the
    // cylinder by.
    if (enter > exit)
        return std::nullopt;
    // A path that starts inside has a negative enter and hits at its own start.
    const float t = std::max(enter, 0.0f);
    if (t > length)
        return std::nullopt;
    return start + u * t;
}

void run_repeat_timers(MapEvents& events, float dt)
{
    for (std::size_t index = 0; index < events.triggers.size(); ++index) {
        MapTrigger& trigger = events.triggers[index];
        if (!trigger.repeat_timer)
            continue;
        *trigger.repeat_timer -= dt;
        if (*trigger.repeat_timer > 0)
            continue;
        // The timer is cleared before the firing and set again below only if something fired. A
        // trigger with no counting toucher inside therefore does not rearm itself here.
        trigger.repeat_timer.reset();
        bool fired = false;
        // Walks a copy, because firing may change the touching list. Collide and active are read
        // again for each entry, so a trigger that the first firing switches off stays quiet for
        // the rest.
        for (const TouchEntry& entry : std::vector<TouchEntry>(trigger.touching)) {
            if (!events.triggers[index].collide)
                break;
            if (entry.counts && events.triggers[index].active) {
                fire_touched_trigger(events, index, entry.instigator, true);
                fired = true;
            }
        }
        MapTrigger& after = events.triggers[index];
        // The next period starts at its full length. Time overshot by a long frame is not carried
        // over: a timer at 0.1 with dt 0.3 does not shorten the next wait by 0.2.
        if (fired && after.collide)
            after.repeat_timer = after.repeat_trigger_time;
    }
}

void touch_triggers(MapEvents& events, std::span<const Toucher> touchers)
{
    for (std::size_t index = 0; index < events.triggers.size(); ++index) {
        if (!events.triggers[index].collide)
            continue;
        // Gathered once, before anyone enters or leaves, so both steps work from the same set. The
        // pointers refer into the caller's span and are not kept after this pass.
        std::vector<const Toucher*> inside;
        for (const Toucher& toucher : touchers)
            if (overlaps(events.triggers[index], toucher))
                inside.push_back(&toucher);
        enter_touchers(events, index, inside);
        // Entering may have switched collision off, and then the leave step is skipped.
        if (events.triggers[index].collide)
            leave_touchers(events, index, inside);
    }
}

void touch_use_triggers(MapEvents& events, std::span<const Toucher> touchers)
{
    for (std::size_t index = 0; index < events.use_triggers.size(); ++index) {
        const MapUseTrigger& use = events.use_triggers[index];
        if (!use.collide)
            continue;
        std::vector<const Toucher*> inside;
        for (const Toucher& toucher : touchers)
            if (toucher.is_pawn && cylinders_overlap(use.location, use.collision_radius, use.collision_height,
                                                     toucher.location, toucher.radius, toucher.half_height))
                inside.push_back(&toucher);
        for (const Toucher* toucher : inside) {
            const MapUseTrigger& current = events.use_triggers[index];
            // The users list still holds the previous call's set here, so a pawn that stays inside
            // gets one touch and one message, not one per frame.
            if (std::ranges::find(current.users, toucher->instigator) != current.users.end())
                continue;
            // Pawns other than players use the trigger just by touching it. For a player the touch
            // is logged and the message passed on, but nothing is used.
            const bool uses_it = !toucher->is_player;
            havenrun::write_event("use_trigger_touch", fmt::format("clock={} trigger={} event={} pawn={} uses_it={}",
                                                                   clock_text(events.clock), havenrun::field_value(current.name),
                                                                   havenrun::field_value(current.event), instigator_text(toucher->instigator),
                                                                   uses_it));
            if (!current.message.empty())
                log_trigger_message(current.name, toucher->instigator, current.message);
            if (uses_it)
                use_trigger_used(events, index, toucher->instigator, "touch");
        }
        // The list is replaced by this call's set after all touches are handled. A pawn that has
        // stepped out is thereby forgotten and counts as new when it returns.
        std::vector<Instigator>& users = events.use_triggers[index].users;
        users.clear();
        for (const Toucher* toucher : inside)
            users.push_back(toucher->instigator);
    }
}

void sweep_triggers(MapEvents& events, std::span<const ProjectileSweep> sweeps)
{
    // Sweeps run in the given order and see each other's effects: a trigger whose collision the
    // first one switched off is passed over by the second.
    for (const ProjectileSweep& sweep : sweeps)
        sweep_one(events, sweep);
}

} // namespace world::events

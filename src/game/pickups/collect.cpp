// Taking a pickup: the rules learn it is gone, the taker hears it, the host
// tells the clients and the local inventory is given the item.
#include "game/pickups/rules.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace game::pickups {

namespace {

// Bounds the search in other_index, which would otherwise never end when no index is free.
constexpr std::uint32_t MAX_DRAWS = 10000;

// Needs n above 0, since the remainder by zero is undefined. Callers pass the size of a list that
// holds at least the taken entry. A draw of 17 with n of 5 gives 2.
std::uint32_t random_below(std::uint32_t& rng, std::uint32_t n)
{
    const std::uint32_t x = rules::next_random(rng);
    return x < n ? x : x % n;
}

// Another index below n, not `taken`, that `free` accepts; `taken` when none turns up.
template <class Free>
std::uint32_t other_index(std::uint32_t& rng, std::uint32_t n, std::uint32_t taken, Free free)
{
    // Draws at random until one fits, instead of listing the free indices first. With n of 1 every
    // draw equals `taken`, so the loop runs out and the caller gets its own index back.
    for (std::uint32_t draw = 0; draw < MAX_DRAWS; ++draw) {
        const std::uint32_t i = random_below(rng, n);
        if (i != taken && free(i))
            return i;
    }
    return taken;
}

// Used as a divisor for respawn delays, so an empty player list counts as one player instead of
// dividing by zero.
double at_least_one(std::size_t count)
{
    return static_cast<double>(std::max<std::size_t>(count, 1));
}

// Empties a random spot and queues its Hide change; false means that nothing lay there. If the
// class is one of the spot's weapon options, the spot is also disabled and another one is started
// in its place. For other items the work ends with the Hide.
bool take_spot(Pickups& pickups, std::uint32_t i, std::string_view class_path, double now, const PlayerList& players,
               const world::physics::PhysicsWorld* physics)
{
    PickupRules& rules = *pickups.rules;
    RandomSpot& spot = rules.spawn_spots[i];
    if (!spot.current)
        return false;
    spot.current.reset();
    rules.changes.push_back(change::Hide{"taken", i});
    const bool weapon = std::ranges::any_of(spot.options, [&](const SpawnOption& option) {
        return option.is_weapon && pkg_assets::text::equals_ignoring_ascii_case(option.class_path, class_path);
    });
    if (!weapon)
        return true;
    rules::disable_spot(pickups, i, now, players, physics);
    const std::uint32_t count = static_cast<std::uint32_t>(rules.spawn_spots.size());
    // Only spots that are off are accepted. When none is found the result is i itself, so the spot
    // that was just disabled is switched on again and a weapon spot is still started.
    const std::uint32_t next =
        other_index(rules.rng, count, i, [&](std::uint32_t j) { return !rules.spawn_spots[j].on; });
    RandomSpot& moved = rules.spawn_spots[next];
    moved.on = true;
    moved.state = 1;
    // The wait shrinks as players are added: 30 seconds for one player, 7.5 for four.
    moved.due = now + 30.0 / at_least_one(players.count);
    return true;
}

// Only a box in state 4 can be taken. Hiding it starts a randomly chosen box in state 0, or this
// same box when no other is found.
bool take_box(Pickups& pickups, std::uint32_t k, double now, const PlayerList& players)
{
    PickupRules& rules = *pickups.rules;
    if (rules.ammo_boxes[k].state != 4)
        return false;
    rules::hide_ammo_box(pickups, k, "taken");
    const std::uint32_t count = static_cast<std::uint32_t>(rules.ammo_boxes.size());
    const std::uint32_t next =
        other_index(rules.rng, count, k, [&](std::uint32_t j) { return rules.ammo_boxes[j].state == 0; });
    AmmoBox& box = rules.ammo_boxes[next];
    box.state = 1;
    // The divisor is the number of listed positions, whereas take_spot divides by players.count. A
    // respawn_time of 30 with three positions makes the box due in 10 seconds.
    box.due = now + box.respawn_time / at_least_one(players.positions.size());
    return true;
}

// Takes a pickup in state 0 and moves it out of that state, so a second take fails until the state
// is 0 again. k indexes the placed list, while id is the number the Hide change carries.
bool take_placed(Pickups& pickups, std::uint32_t k, std::uint32_t id, double now)
{
    PlacedPickup& placed = pickups.rules->placed[k];
    if (placed.state != 0)
        return false;
    pickups.rules->changes.push_back(change::Hide{"taken", id});
    // A respawn_time of zero means there is no due time, and the pickup goes to state 4. Otherwise
    // it falls due half a second early: 30 gives 29.5 seconds, and 0.3 gives `now`, not a time in
    // the past.
    if (placed.respawn_time != 0.0f) {
        placed.state = 1;
        placed.due = now + std::max(static_cast<double>(placed.respawn_time) - 0.5, 0.0);
    } else {
        placed.state = 4;
    }
    return true;
}

// Level ids run through three lists in a row: spots, then ammo boxes, then placed pickups. With 10
// spots and 20 boxes, id 9 is the last spot, 10 is box 0 and 30 is placed pickup 0. An id past the
// end, or a game without rules, gives false.
bool take_level_pickup(Pickups& pickups, std::uint32_t id, std::string_view class_path, double now,
                       const PlayerList& players, const world::physics::PhysicsWorld* physics)
{
    if (!pickups.rules)
        return false;
    const PickupRules& rules = *pickups.rules;
    const std::size_t spots = rules.spawn_spots.size();
    const std::size_t boxes = rules.ammo_boxes.size();
    bool taken = false;
    if (id < spots)
        taken = take_spot(pickups, id, class_path, now, players, physics);
    else if (id < spots + boxes)
        taken = take_box(pickups, static_cast<std::uint32_t>(id - spots), now, players);
    else if (id < spots + boxes + rules.placed.size())
        taken = take_placed(pickups, static_cast<std::uint32_t>(id - spots - boxes), id, now);
    // The helpers only queue their changes, so they are applied here once the take has succeeded.
    if (taken)
        rules::apply_changes(pickups, physics);
    return taken;
}

} // namespace

// Adding 0.0f turns a negative zero into a plain one, so that it prints as 0 and not as -0.
std::string served_text(glm::vec3 v)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
}

// Gives nothing when the class is not loaded or names no sound. The sound plays at
// pickup.position, so a caller with a flying pickup must put its present place there first.
std::optional<audio::PlaySound> pickup_sound(const Pickups& pickups, const ShownPickup& pickup)
{
    const PickupClass* cls = find_class(pickups, pickup.class_path);
    if (!cls || !cls->sound)
        return std::nullopt;
    audio::PlaySound sound;
    sound.sound = *cls->sound;
    sound.pos = audio::SoundPos::at_point(world::map::engine_point(pickup.position));
    sound.volume = cls->sound_volume;
    sound.radius = cls->sound_radius;
    sound.pitch = 1.0f;
    sound.slot = audio::SoundSlot::Interact;
    return sound;
}

// Returns nothing on success and a reason word on refusal. An empty `taker` means the local
// player. The id and class are checked before any state changes, so a refused late or repeated
// request leaves the pickup as it is.
std::optional<std::string_view> collect_pickup(Pickups& pickups, PickupNet& net, std::uint32_t id,
                                               std::string_view class_path, double now,
                                               std::optional<std::uint64_t> taker, const PlayerList& players,
                                               const world::physics::PhysicsWorld* physics, PickupOutputs& out)
{
    const auto found = pickups.shown.find(id);
    if (found == pickups.shown.end())
        return "not_shown";
    if (!pkg_assets::text::equals_ignoring_ascii_case(found->second.class_path, class_path))
        return "class_changed";
    // A copy, because the shown entry is erased below while its class, item and position are still
    // needed.
    const ShownPickup taken = found->second;
    // Worked out before the flight entry is erased. Afterwards pickup_position would return the
    // resting place even for an item caught in the air.
    const glm::vec3 at = pickup_position(pickups, taken, now);
    // Ids below FIRST_DROPPED_ID belong to the level and go through the rules, which can still
    // refuse. Dropped items have no rule state, only their timers, flight and fade to clear.
    if (id < FIRST_DROPPED_ID) {
        if (!take_level_pickup(pickups, id, class_path, now, players, physics))
            return "not_shown";
    } else {
        pickups.drop_timers.erase(id);
        pickups.flights.erase(id);
        pickups.fades.erase(id);
    }
    pickups.shown.erase(id);
    const std::string by = taker ? fmt::format("peer:{}", *taker) : std::string("local");
    havenrun::write_event("pickup_collected",
                          fmt::format("id={} class={} by={} gives={} at={}", id,
                                      havenrun::field_value(taken.class_path), by,
                                      havenrun::field_value(describe_pickup(taken.item)), served_text(at)));
    // Only this copy gets the position at the moment of taking; last_collected keeps the pickup
    // with its stored position.
    ShownPickup heard = taken;
    heard.position = at;
    if (auto sound = pickup_sound(pickups, heard))
        out.sounds.push_back(std::move(*sound));
    pickups.last_collected = taken;
    // The Taken notice goes out for local takes too, with an empty taker. The cash, weapon and
    // ammo lists name a peer, so they are filled only when there is one.
    if (net.role == PickupRole::Host) {
        net.notices.push_back(queued::Taken{taker, taken.class_path, taken.item, id, at});
        if (const auto* cash = std::get_if<item::Cash>(&taken.item); cash && taker)
            net.cash_moves.push_back({*taker, cash->amount});
        if (const auto* weapon = std::get_if<item::Weapon>(&taken.item); weapon && taker)
            net.weapons_taken.push_back({*taker, weapon->inventory, id});
        if (std::holds_alternative<item::Ammo>(taken.item) && taker)
            net.ammo_taken.push_back(*taker);
    }
    // The local player has no peer id and gets the item through this list, whatever the role.
    if (!taker)
        out.uses.push_back(PickupUse{taken.class_path, taken.item, id, true});
    return std::nullopt;
}

} // namespace game::pickups

// The pickup rules: setups by match phase, the random spots' items, taken
// pickups coming back unseen, the dropped pickups' timers and the summary.
#include "game/pickups/rules.hpp"

#include "base/random.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::pickups::rules {

namespace {

namespace text = pkg_assets::text;
using world::physics::LayerMask;

// Each number is a bit position, so {0, 5} gives 1 + 32 = 33.
constexpr LayerMask layers(std::initializer_list<unsigned> bits)
{
    LayerMask mask = 0;
    for (const unsigned bit : bits)
        mask |= LayerMask{1} << bit;
    return mask;
}
// The level geometry that blocks sight, and the same with the floor shapes.
constexpr LayerMask SIGHT_LAYERS = layers({0, 5, 7, 9});
constexpr LayerMask FLOOR_LAYERS = layers({0, 5, 7, 9, 10});
// Measured in engine metres, not served units, because the ray is cast in engine space.
constexpr float FLOOR_PROBE_METRES = 20.48f;
constexpr double SEEN_WITHIN = 2000.0;
constexpr float EYE_HEIGHT = 44.0f;
// One budget for both draw loops of setup together, so unlucky repeats cannot hold up a frame
// without end.
constexpr std::uint32_t MAX_DRAWS = 10000;

glm::vec3 eye(glm::vec3 player)
{
    return player + glm::vec3(0.0f, 0.0f, EYE_HEIGHT);
}

// Some player within 2000 units sees the point from the eye.
bool seen_near(const PlayerList& players, glm::vec3 point, const world::physics::PhysicsWorld* physics)
{
    return std::ranges::any_of(players.positions, [&](glm::vec3 player) {
        return glm::distance(player, point) < SEEN_WITHIN && line_of_sight(physics, eye(player), point);
    });
}

// Keeps the low 24 bits, which a float holds exactly, so the result is at least 0 and always below
// 1. Each call moves the generator on one step.
float fraction(std::uint32_t& rng)
{
    return static_cast<float>(next_random(rng) & 0xFFFFFFu) * 0x1p-24f;
}

// The result lies in 0 to n - 1. n must not be 0, or the remainder divides by zero; setup never
// draws from an empty list because its wanted count is then 0.
std::uint32_t random_below(std::uint32_t& rng, std::uint32_t n)
{
    const std::uint32_t x = next_random(rng);
    return x < n ? x : x % n;
}

std::uint32_t id_of(std::size_t index)
{
    return static_cast<std::uint32_t>(index);
}

// Pickup ids run through three lists in a row: random spots, ammo boxes, placed pickups. With 10
// spots and 4 boxes, box 1 has id 11 and placed pickup 0 has id 14. Changing the order means
// changing both base functions and setup, which adds the spot count itself.
std::uint32_t spot_count(const Pickups& pickups)
{
    return id_of(pickups.rules->spawn_spots.size());
}

std::uint32_t box_base(const Pickups& pickups)
{
    return spot_count(pickups);
}

std::uint32_t placed_base(const Pickups& pickups)
{
    return spot_count(pickups) + id_of(pickups.rules->ammo_boxes.size());
}

// An id past the end of the spot list gives the origin instead of reading out of range.
glm::vec3 spot_location(const Pickups& pickups, std::uint32_t id)
{
    return id < pickups.spots.size() ? pickups.spots[id].location : glm::vec3(0.0f);
}

// Changes wait here until apply_changes runs them in the order queued, so a Hide followed by a
// Show of the same id leaves the pickup shown.
void queue(Pickups& pickups, PickupChange change)
{
    pickups.rules->changes.push_back(std::move(change));
}

struct Fractions {
    float spots;
    float boxes;
};

// Shares of the random spots and ammo boxes that one setup turns on; a level without its own case
// gets 0.3 and 0.5.
Fractions fractions_for(std::uint8_t level)
{
    switch (level) {
    case difficulty::BEGINNER: return {0.5f, 0.65f};
    case difficulty::HARD: return {0.2f, 0.35f};
    case difficulty::SUICIDAL:
    case difficulty::HELL_ON_EARTH: return {0.1f, 0.1f};
    default: return {0.3f, 0.5f};
    }
}

// Rounds down, so a short list can end up with nothing on: 7 spots at 0.3 give 2, but at 0.1 they
// give 0.
std::uint32_t portion(std::size_t count, float fraction)
{
    return pkg_assets::saturating_cast<std::uint32_t>(std::floor(static_cast<float>(count) * fraction));
}

// Takes a copy because it sorts; the caller's list keeps its draw order.
std::string id_list(std::vector<std::uint32_t> ids)
{
    std::ranges::sort(ids);
    std::vector<std::string> items;
    for (const std::uint32_t id : ids)
        items.push_back(std::to_string(id));
    return text::list(items);
}

// Where a show puts a pickup: its spot dropped to the floor below.
glm::vec3 floor_point(const world::physics::PhysicsWorld* physics, glm::vec3 location, float collision_height)
{
    if (!physics)
        return location;
    const world::physics::QueryFilter filter{FLOOR_LAYERS, {}};
    // Down is negative y in engine space, while served positions have z up.
    const auto hit = physics->cast_ray(world::map::engine_point(location), glm::vec3(0.0f, -1.0f, 0.0f),
                                       FLOOR_PROBE_METRES, filter, world::physics::RayMode::Solid);
    if (!hit)
        return location;
    // Only the height comes from the hit. A floor at z 100 and a collision height of 10 put the
    // pickup at z 110, however high its spot was. The fallbacks above return the spot as it is,
    // with no height added.
    return {location.x, location.y, world::map::served_point(hit->point).z + collision_height};
}

void show(Pickups& pickups, const change::Show& c, const world::physics::PhysicsWorld* physics)
{
    // A class that is not found, or an id without a spot, drops the change with no event.
    const PickupClass* cls = find_class(pickups, c.class_path);
    if (!cls || c.id >= pickups.spots.size())
        return;
    const PickupSpot& spot = pickups.spots[c.id];
    const glm::vec3 at = floor_point(physics, spot.location, cls->collision_height);
    // Random spots keep only the y component of their rotation; boxes and placed pickups keep all
    // three.
    glm::ivec3 rotation = spot.rotation;
    if (c.id < spot_count(pickups))
        rotation.x = rotation.z = 0;
    havenrun::write_event(c.reason == "respawned" ? "pickup_respawned" : "pickup_spawned",
                          fmt::format("id={} class={} why={} spot={} at={} dropped={:.0f}", c.id,
                                      havenrun::field_value(c.class_path), c.reason, havenrun::field_value(spot.actor),
                                      served_text(at), spot.location.z - at.z + 0.0f));
    ShownPickup shown;
    shown.class_path = c.class_path;
    shown.item = cls->item;
    shown.id = c.id;
    shown.position = at;
    shown.rotation = rotation;
    // Replaces an entry already shown under this id, which is why a reroll queues a Show with no
    // Hide before it.
    pickups.shown.insert_or_assign(c.id, std::move(shown));
}

// Does nothing and logs nothing for an id that is not shown, so callers may hide without checking
// first.
void hide(Pickups& pickups, std::string_view reason, std::uint32_t id)
{
    const auto found = pickups.shown.find(id);
    if (found == pickups.shown.end())
        return;
    // Must come before the erase, since it reads the class from the entry.
    havenrun::write_event("pickup_hidden", fmt::format("id={} class={} why={}", id,
                                                       havenrun::field_value(found->second.class_path), reason));
    pickups.shown.erase(found);
}

// State 1 means a spot waits for its due time; state 0 means it has nothing to do. A spot that is
// on changes its item every 20 to 40 seconds, and one that is off only waits to lose its item
// unseen.
void update_spots(Pickups& pickups, double now, const PlayerList& players,
                  const world::physics::PhysicsWorld* physics)
{
    PickupRules& rules = *pickups.rules;
    for (std::size_t i = 0; i < rules.spawn_spots.size(); ++i) {
        RandomSpot& spot = rules.spawn_spots[i];
        if (spot.state != 1 || now < spot.due)
            continue;
        // Cleared first; the branches that need another turn set it back to 1, so an off spot
        // falls idle once its item is gone.
        spot.state = 0;
        const glm::vec3 at = spot_location(pickups, id_of(i));
        if (spot.on) {
            if (seen_near(players, at, physics)) {
                spot.state = 1;
                // A player is watching: try again in 5 to 10 seconds and leave the present item
                // alone.
                spot.due = now + 5.0 + 5.0 * fraction(rules.rng);
                continue;
            }
            const std::string chosen(choose_option(spot, next_random(rules.rng)));
            // Has to be read before the next line overwrites current, or every change would count
            // as a reroll.
            const std::string_view reason = spot.current ? "rerolled" : "turned_on";
            spot.current = chosen;
            queue(pickups, change::Show{chosen, reason, id_of(i)});
            spot.state = 1;
            spot.due = now + 20.0 + 20.0 * fraction(rules.rng);
        } else if (spot.current) {
            if (seen_near(players, at, physics)) {
                spot.state = 1;
                spot.due = now + 1.0 + fraction(rules.rng);
                continue;
            }
            spot.current.reset();
            queue(pickups, change::Hide{"disabled_unseen", id_of(i)});
        }
    }
}

// Unlike seen_near this has no distance limit. With from_eye the ray starts 44 units above the
// player's position; otherwise it runs from the pickup to the position itself. An empty player
// list counts as unseen.
bool seen_from_anywhere(const PlayerList& players, glm::vec3 point, const world::physics::PhysicsWorld* physics,
                        bool from_eye)
{
    return std::ranges::any_of(players.positions, [&](glm::vec3 player) {
        return from_eye ? line_of_sight(physics, eye(player), point) : line_of_sight(physics, point, player);
    });
}

// A box comes back through states 1, 2 and 3 to 4, which is shown; 0 is off, and neither 0 nor 4
// matches a branch. One call makes at most one move, so a box due at 100 first checks sight on the
// following call, and once unseen returns at least half a second later.
void update_boxes(Pickups& pickups, double now, const PlayerList& players,
                  const world::physics::PhysicsWorld* physics)
{
    const std::uint32_t base = box_base(pickups);
    for (std::size_t k = 0; k < pickups.rules->ammo_boxes.size(); ++k) {
        AmmoBox& box = pickups.rules->ammo_boxes[k];
        if (now < box.due)
            continue;
        const std::uint32_t id = base + id_of(k);
        if (box.state == 1) {
            box.state = 2;
            box.due = now;
        } else if (box.state == 2) {
            if (seen_from_anywhere(players, spot_location(pickups, id), physics, false)) {
                // Still in view: look again in a second, staying in state 2.
                box.due = now + 1.0;
            } else {
                box.state = 3;
                box.due = now + 0.5;
            }
        } else if (box.state == 3) {
            box.state = 4;
            queue(pickups, change::Show{box.class_path, "respawned", id});
        }
    }
}

// State 0 means shown here, not off as for the boxes. Only weapons pass through state 2 and wait
// to be unseen; other pickups go straight to 3 and return half a second later, even in plain view.
void update_placed(Pickups& pickups, double now, const PlayerList& players,
                   const world::physics::PhysicsWorld* physics)
{
    const std::uint32_t base = placed_base(pickups);
    PickupRules& rules = *pickups.rules;
    for (std::size_t k = 0; k < rules.placed.size(); ++k) {
        PlacedPickup& placed = rules.placed[k];
        if (now < placed.due)
            continue;
        const std::uint32_t id = base + id_of(k);
        if (placed.state == 1) {
            placed.state = placed.is_weapon ? 2 : 3;
            placed.due = placed.is_weapon ? now : now + 0.5;
        } else if (placed.state == 2) {
            if (seen_from_anywhere(players, spot_location(pickups, id), physics, true)) {
                placed.due = now + 5.0 + 5.0 * fraction(rules.rng);
            } else {
                placed.state = 3;
                placed.due = now + 0.5;
            }
        } else if (placed.state == 3) {
            placed.state = 0;
            queue(pickups, change::Show{placed.class_path, "respawned", id});
        }
    }
}

// Works in two passes, because the second erases from drop_timers, which must not happen while the
// first walks it. After a long frame one pickup may land, fade and expire in the same call,
// handled in that order.
void run_drop_timers(Pickups& pickups, double now)
{
    struct Due {
        std::uint32_t id;
        bool landed = false, fading = false, gone = false, fell_out = false;
    };
    std::vector<Due> due;
    for (auto& [id, timers] : pickups.drop_timers) {
        Due d{id};
        d.fell_out = timers.fell_out;
        if (timers.lands_at && now >= *timers.lands_at) {
            // Clearing the time makes the landing happen once; the fade time below works the same
            // way.
            timers.lands_at.reset();
            d.landed = true;
        }
        if (timers.fade_at && now >= *timers.fade_at) {
            timers.fade_at.reset();
            d.fading = true;
        }
        d.gone = timers.gone_at && now >= *timers.gone_at;
        if (d.landed || d.fading || d.gone)
            due.push_back(d);
    }
    for (const Due& d : due) {
        const auto shown = pickups.shown.find(d.id);
        if (d.landed) {
            pickups.flights.erase(d.id);
            if (shown != pickups.shown.end()) {
                // Without its arc the pickup no longer counts as flying. One that fell out of the
                // world gets no landing event.
                shown->second.arc.reset();
                if (!d.fell_out)
                    havenrun::write_event("pickup_landed",
                                          fmt::format("id={} class={} at={}", d.id,
                                                      havenrun::field_value(shown->second.class_path),
                                                      served_text(shown->second.position)));
            }
        }
        if (d.fading && shown != pickups.shown.end()) {
            shown->second.fading = true;
            havenrun::write_event("pickup_fading", fmt::format("id={} class={} seconds=1", d.id,
                                                               havenrun::field_value(shown->second.class_path)));
            // Stores the moment the fade began, not its end.
            pickups.fades.insert_or_assign(d.id, now);
        }
        if (d.gone) {
            pickups.drop_timers.erase(d.id);
            pickups.flights.erase(d.id);
            pickups.fades.erase(d.id);
            hide(pickups, d.fell_out ? "fell_out" : "expired", d.id);
        }
    }
}

void write_summary(Pickups& pickups, double now)
{
    // Numbers the 30-second windows: 29.9 gives 0 and 30.0 gives 1, so a summary is written once
    // when the number changes.
    const std::uint64_t bucket = pkg_assets::saturating_cast<std::uint64_t>(std::floor(now / 30.0));
    if (pickups.summary_bucket == bucket)
        return;
    pickups.summary_bucket = bucket;
    const PickupRules& rules = *pickups.rules;
    const auto on = std::ranges::count_if(rules.spawn_spots, [](const RandomSpot& s) { return s.on; });
    // Can include spots already turned off whose item is still waiting to vanish unseen.
    const auto out = std::ranges::count_if(rules.spawn_spots, [](const RandomSpot& s) { return s.current.has_value(); });
    const auto shown = std::ranges::count_if(rules.ammo_boxes, [](const AmmoBox& b) { return b.state == 4; });
    const auto coming =
        std::ranges::count_if(rules.ammo_boxes, [](const AmmoBox& b) { return b.state >= 1 && b.state <= 3; });
    havenrun::write_event("pickup_summary",
                          fmt::format("spawn_points_on={} items_out={} ammo_shown={} ammo_coming_back={} shown_total={}",
                                      on, out, shown, coming, pickups.shown.size()));
}

// Makes at most one setup per call. The first call always does one; after that, only matches with
// waves get more, on a restart or when a wave begins.
void run_phase_logic(Pickups& pickups, double now, const MatchView& match, const PlayerList& players,
                     const world::physics::PhysicsWorld* physics)
{
    if (!pickups.started) {
        pickups.started = true;
        pickups.restarts_seen = match.restarts;
        if (match.waves)
            pickups.phase_seen = match.phase;
        setup(pickups, "match_start", now, match.wave, players, physics);
        return;
    }
    if (!match.waves)
        return;
    if (match.restarts != pickups.restarts_seen) {
        pickups.restarts_seen = match.restarts;
        // Must precede setup: it clears every spot's item, where setup alone would leave those a
        // player can see.
        reset_rules(pickups);
        hide_dropped(pickups, "restart");
        pickups.phase_seen = match.phase;
        setup(pickups, "restart", now, match.wave, players, physics);
        return;
    }
    const bool running = match.phase == 1 || match.phase == 2;
    // Acts only on the step from phase 0 to 1 or 2. Wave 0 is left out, so its start keeps the
    // pickups from the match or restart setup.
    if (pickups.phase_seen == 0 && running && match.wave != 0) {
        hide_dropped(pickups, "close_shops");
        pickups.phase_seen = match.phase;
        setup(pickups, "wave_start", now, match.wave, players, physics);
        return;
    }
    // Kept up to date on quiet frames too, so a return to phase 0 arms the next wave start.
    pickups.phase_seen = match.phase;
}

} // namespace

std::string_view choose_option(const RandomSpot& spot, std::uint32_t x)
{
    // Weights come from data: a 64-bit sum cannot wrap negative.
    std::int64_t total = 0;
    for (const SpawnOption& option : spot.options)
        total += option.weight;
    // Keeps the divisor below at 1 or more.
    if (total < 0)
        total = 0;
    // r runs from 0 to total inclusive. Weights 3 and 1 give r from 0 to 4: 0 to 3 pick the first
    // option and 4 the second. If all weights are 0, the first option wins.
    const std::int64_t r = static_cast<std::int64_t>(x % static_cast<std::uint64_t>(total + 1));
    std::int64_t running = 0;
    for (const SpawnOption& option : spot.options) {
        running += option.weight;
        if (running >= r)
            return option.class_path;
    }
    // Reached when negative weights keep the running sum below r, as with a single weight of -1.
    // The option list must not be empty.
    return spot.options.back().class_path;
}

// The new state is also the result, so adding or dropping a draw anywhere shifts all later ones.
std::uint32_t next_random(std::uint32_t& state)
{
    state = base::random::xorshift32(state);
    return state;
}

bool line_of_sight(const world::physics::PhysicsWorld* physics, glm::vec3 a, glm::vec3 b)
{
    const glm::vec3 from = world::map::engine_point(a);
    const glm::vec3 to = world::map::engine_point(b);
    // Equal points would make the length 0 and the direction a division by zero. Without a physics
    // world nothing blocks, so every line counts as clear.
    if (from == to || !physics)
        return true;
    const float length = glm::distance(from, to);
    const world::physics::QueryFilter filter{SIGHT_LAYERS, {}};
    return !physics->cast_ray(from, (to - from) / length, length, filter, world::physics::RayMode::Solid);
}

void apply_changes(Pickups& pickups, const world::physics::PhysicsWorld* physics)
{
    if (!pickups.rules)
        return;
    // Takes the whole queue and leaves it empty, so no change is applied twice.
    const std::vector<PickupChange> changes = std::exchange(pickups.rules->changes, {});
    for (const PickupChange& c : changes) {
        // The else branch relies on Hide being the only other kind of change; a third kind would
        // throw in std::get.
        if (const auto* s = std::get_if<change::Show>(&c))
            show(pickups, *s, physics);
        else
            hide(pickups, std::get<change::Hide>(c).reason, std::get<change::Hide>(c).id);
    }
}

void disable_spot(Pickups& pickups, std::size_t index, double now, const PlayerList& players,
                  const world::physics::PhysicsWorld* physics)
{
    PickupRules& rules = *pickups.rules;
    RandomSpot& spot = rules.spawn_spots[index];
    spot.on = false;
    // An item in view stays for now: the spot is off but waits in state 1, and update_spots
    // removes the item once nobody sees it.
    if (spot.current && seen_near(players, spot_location(pickups, id_of(index)), physics)) {
        spot.state = 1;
        spot.due = now + 1.0 + 5.0 * fraction(rules.rng);
        return;
    }
    spot.current.reset();
    // Queued even when the spot had no item; hide ignores that case.
    queue(pickups, change::Hide{"disabled", id_of(index)});
    spot.state = 0;
}

void hide_ammo_box(Pickups& pickups, std::size_t index, std::string_view reason)
{
    AmmoBox& box = pickups.rules->ammo_boxes[index];
    // Only a shown box needs a Hide. One on its way back is simply cancelled by the state below.
    if (box.state == 4)
        queue(pickups, change::Hide{reason, box_base(pickups) + id_of(index)});
    box.state = 0;
}

// Ignores sight and leaves all spots and boxes off, so a setup has to follow. Placed pickups that
// were taken are shown again at once.
void reset_rules(Pickups& pickups)
{
    PickupRules& rules = *pickups.rules;
    for (std::size_t i = 0; i < rules.spawn_spots.size(); ++i) {
        RandomSpot& spot = rules.spawn_spots[i];
        spot.on = false;
        spot.state = 0;
        if (spot.current) {
            spot.current.reset();
            queue(pickups, change::Hide{"restart", id_of(i)});
        }
    }
    for (std::size_t k = 0; k < rules.ammo_boxes.size(); ++k)
        hide_ammo_box(pickups, k, "restart");
    const std::uint32_t base = placed_base(pickups);
    for (std::size_t k = 0; k < rules.placed.size(); ++k) {
        PlacedPickup& placed = rules.placed[k];
        if (placed.state == 0)
            continue;
        placed.state = 0;
        queue(pickups, change::Show{placed.class_path, "restart", base + id_of(k)});
    }
}

void setup(Pickups& pickups, std::string_view reason, double now, std::uint64_t wave, const PlayerList& players,
           const world::physics::PhysicsWorld* physics)
{
    PickupRules& rules = *pickups.rules;
    const std::uint8_t level = difficulty::difficulty_level();
    const Fractions share = fractions_for(level);
    const std::uint32_t spots = spot_count(pickups);
    const std::uint32_t boxes = id_of(rules.ammo_boxes.size());
    const std::uint32_t spots_wanted = portion(spots, share.spots);
    const std::uint32_t boxes_wanted = portion(boxes, share.boxes);
    // Everything goes off first, because the draws below tell a repeat by a spot already on or a
    // box not in state 0.
    for (std::size_t i = 0; i < spots; ++i)
        disable_spot(pickups, i, now, players, physics);
    for (std::size_t k = 0; k < boxes; ++k)
        hide_ammo_box(pickups, k, "setup");

    std::uint32_t draws = 0;
    std::vector<std::uint32_t> spots_on;
    while (spots_on.size() < spots_wanted && draws < MAX_DRAWS) {
        ++draws;
        const std::uint32_t i = random_below(rules.rng, spots);
        RandomSpot& spot = rules.spawn_spots[i];
        if (spot.on)
            continue;
        spot.on = true;
        spot.state = 1;
        // The item itself is chosen by update_spots a tenth of a second later, and only if no
        // player sees the spot. A spot that kept its old item gets a reroll.
        spot.due = now + 0.1;
        spots_on.push_back(i);
    }
    std::vector<std::uint32_t> boxes_on;
    while (boxes_on.size() < boxes_wanted && draws < MAX_DRAWS) {
        ++draws;
        const std::uint32_t k = random_below(rules.rng, boxes);
        AmmoBox& box = rules.ammo_boxes[k];
        if (box.state != 0)
            continue;
        // Boxes skip the sight check and appear with this step's changes. The Hide queued above
        // for the same box comes earlier, so the Show wins.
        box.state = 4;
        queue(pickups, change::Show{box.class_path, "setup", spots + k});
        boxes_on.push_back(spots + k);
    }
    const float served_level = difficulty::DIFFICULTY_TABLE[level].game_difficulty;
    // Waves count from 0 inside and from 1 in the event. The ammo list holds pickup ids, not box
    // indexes.
    havenrun::write_event(
        "pickup_setup",
        fmt::format("reason={} wave={} difficulty={} spawn_points_on={}/{} {} ammo_on={}/{} {} placed={}", reason,
                    wave + 1, text::plain(served_level), spots_on.size(), spots, id_list(spots_on), boxes_on.size(),
                    boxes, id_list(boxes_on), rules.placed.size()));
}

} // namespace game::pickups::rules

namespace game::pickups {

// Phase logic goes first so that the updates see a fresh setup, and the queue is applied after all
// who fill it. The summary comes last to count what is really shown. Without rules nothing runs,
// not even the drop timers.
void step_rules(Pickups& pickups, double now, const MatchView& match, const PlayerList& players,
                const world::physics::PhysicsWorld* physics)
{
    if (!pickups.rules)
        return;
    rules::run_phase_logic(pickups, now, match, players, physics);
    rules::update_spots(pickups, now, players, physics);
    rules::update_boxes(pickups, now, players, physics);
    rules::update_placed(pickups, now, players, physics);
    rules::apply_changes(pickups, physics);
    rules::run_drop_timers(pickups, now);
    rules::write_summary(pickups, now);
}

// Acts at once instead of through the queue. A pickup counts as dropped if it has an entry in
// drop_timers, so taking that map finds them all and stops their timers.
void hide_dropped(Pickups& pickups, std::string_view reason)
{
    const std::map<std::uint32_t, DropTimers> dropped = std::exchange(pickups.drop_timers, {});
    for (const auto& [id, timers] : dropped) {
        pickups.flights.erase(id);
        pickups.fades.erase(id);
        rules::hide(pickups, reason, id);
    }
}

} // namespace game::pickups

// The scripted pickup actions of test runs: a pickup put ahead of the player,
// the player moved next to a pickup or turned towards it.
#include "game/pickups/take.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::pickups {

namespace {

namespace text = pkg_assets::text;

// Text actions from a test script are split into a head and an optional number, then carried out
// on the pickups and on the caller's copies of the players' cameras. Spawning puts an entry
// straight into the shown pickups and gives it a timer, while warping and looking choose an
// existing pickup and change the ScriptedPlayer entries. Those entries carry the moved and turned
// flags, which tell the caller what to copy back to the real cameras. Geometry is worked out in
// served units with z up and converted to engine space when a player is changed.
constexpr float DEFAULT_SPAWN_DISTANCE = 150.0f;
constexpr float DOWN_REACH = 20.48f / world::map::unit_scale; // served units
constexpr float EYE_ABOVE = 44.0f;
constexpr float WARP_RAY_ABOVE_BASE = 120.0f;
constexpr float WARP_ABOVE_FLOOR = 75.0f;
constexpr float WARP_FALLBACK_ABOVE_BASE = 51.0f;
// Used as the pickup's height above its base when its class is not loaded.
constexpr float UNLOADED_HEIGHT = 5.0f;
constexpr float CAMERA_ABOVE_FEET_METRES = 0.88f;
constexpr double SPAWNED_SECONDS = 60.0;

struct Parsed {
    std::string_view head;                  // class or target
    std::optional<std::string_view> number; // the text after it, up to the next ":"
};

// Text after a second colon is dropped: "ammo:200:x" gives head "ammo" and number "200". Without a
// colon there is no number, while "ammo:" gives one that is present but empty. Both views point
// into the action's text and must not outlive it.
Parsed split_rest(std::string_view rest)
{
    const std::size_t cut = rest.find(':');
    if (cut == std::string_view::npos)
        return {rest, std::nullopt};
    std::string_view after = rest.substr(cut + 1);
    return {rest.substr(0, cut), after.substr(0, after.find(':'))};
}

// Missing, unreadable and non-finite numbers give `otherwise`, which keeps infinity and NaN out of
// positions. Negative numbers pass through.
float number_or(const std::optional<std::string_view>& number, float otherwise)
{
    if (!number)
        return otherwise;
    const auto value = text::read_f32(text::trim(*number));
    return value && std::isfinite(*value) ? *value : otherwise;
}

// The walker's centre is used when there is one; otherwise a point 0.88 below the camera, measured
// in engine space where y is up.
glm::vec3 player_position(const ScriptedPlayer& player)
{
    if (player.walker)
        return world::map::served_point(*player.walker);
    return world::map::served_point(player.camera - glm::vec3(0.0f, CAMERA_ABOVE_FEET_METRES, 0.0f));
}

// The camera's horizontal view direction in served axes.
glm::vec3 served_forward(float yaw)
{
    // Yaw 0 gives (1, 0, 0) and a yaw of pi/2 gives (0, -1, 0).
    return {std::cos(yaw), -std::sin(yaw), 0.0f};
}

// Gives the height of the surface under `from`: starting at z 120 with a hit 45 away, the floor is
// at 75. None when the ray meets nothing within DOWN_REACH.
std::optional<float> floor_below(const world::physics::PhysicsWorld* physics, glm::vec3 from)
{
    const auto hit = drop_probe(physics, from, {0.0f, 0.0f, -1.0f}, DOWN_REACH);
    if (!hit)
        return std::nullopt;
    return from.z - hit->distance;
}

void face(ScriptedPlayer& player, glm::vec3 eye, glm::vec3 target)
{
    const glm::vec3 d = target - eye;
    const float length = glm::length(d);
    // When eye and target coincide, or their distance is not finite, a zero direction is passed on
    // instead of dividing by that length.
    const glm::vec3 unit = length > 0.0f && std::isfinite(length) ? d / length : glm::vec3(0.0f);
    const engine::camera::Angles angles = engine::camera::look_along(world::map::engine_direction(unit));
    player.yaw = angles.yaw;
    player.pitch = angles.pitch;
    player.turned = true;
}

// A name containing a dot is taken as a full path and kept; "Ammo" becomes "BHMod.Ammo".
std::string with_prefix(std::string_view class_name)
{
    if (class_name.find('.') != std::string_view::npos)
        return std::string(class_name);
    return "BHMod." + std::string(class_name);
}

// Counts by id alone, so a shown pickup numbered from FIRST_DROPPED_ID up uses the limit whichever
// code made it.
std::size_t spawned_shown(const Pickups& pickups)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        pickups.shown, [](const auto& entry) { return entry.first >= FIRST_DROPPED_ID; }));
}

bool refused_at_limit(std::string_view action, Pickups& pickups)
{
    const std::size_t shown = spawned_shown(pickups);
    if (shown < MAX_SPAWNED_PICKUPS)
        return false;
    // The flag lets the first refusal through to the log and mutes the later ones, so a script
    // that spawns in a loop cannot flood it.
    if (!pickups.spawn_limit_reported)
        havenrun::write_event("scripted_pickup",
                              fmt::format("action={} refused=pickup_limit limit={} shown={} (later refusals are not logged)",
                                          havenrun::field_value(action), MAX_SPAWNED_PICKUPS, shown));
    pickups.spawn_limit_reported = true;
    return true;
}

void spawn(std::string_view action, std::string_view rest, Pickups& pickups, PickupRole role, double now,
           std::span<ScriptedPlayer> players, const world::physics::PhysicsWorld* physics, const ClassLoader& load)
{
    const Parsed parsed = split_rest(rest);
    const float distance = number_or(parsed.number, DEFAULT_SPAWN_DISTANCE);
    if (role == PickupRole::Client) {
        havenrun::write_event("scripted_pickup", fmt::format("action={} refused=client", havenrun::field_value(action)));
        return;
    }
    // Checked before the class lookup, so a refused action loads nothing from the install.
    if (refused_at_limit(action, pickups))
        return;
    const std::string path = with_prefix(parsed.head);
    const PickupClass* cls = find_class(pickups, path);
    // The loader runs just for a class that is not known yet. If there is no loader or it fails,
    // the action ends without an event but still counts as handled.
    if (!cls && load)
        cls = load(path);
    if (!cls || players.empty())
        return;
    const glm::vec3 player = player_position(players.front());
    glm::vec3 at = player + served_forward(players.front().yaw) * distance;
    at.z = player.z;
    // A pickup's position lies collision_height above the floor it rests on: floor 100 and height
    // 12 give z 112. With no floor in reach it stays at the player's height.
    if (const auto floor = floor_below(physics, at))
        at.z = *floor + cls->collision_height;
    const std::uint32_t id = FIRST_DROPPED_ID + pickups.drop_serial;
    pickups.drop_serial += 1;
    // The third value is the one deadline set here, 60 seconds after `now`; the first two timers
    // stay empty.
    pickups.drop_timers.insert_or_assign(id, DropTimers{std::nullopt, std::nullopt, now + SPAWNED_SECONDS, false});
    PickupItem item = cls->item;
    // `item` is a copy, so clearing its drop data leaves the class's own item as it was.
    if (auto* weapon = std::get_if<item::Weapon>(&item))
        weapon->drop.reset();
    // No entry goes into `flights`, so the touch code treats the pickup as lying still from the
    // start.
    pickups.shown.insert_or_assign(id, ShownPickup{cls->path, std::nullopt, item, id, at, glm::ivec3(0), false});
    havenrun::write_event("pickup_spawned", fmt::format("id={} class={} why=dynamic gives={} at={}", id,
                                                        havenrun::field_value(cls->path),
                                                        havenrun::field_value(describe_pickup(item)), served_text(at)));
    havenrun::write_event("scripted_pickup", fmt::format("action={} id={}", havenrun::field_value(action), id));
}

// Group words return the first match in the order `shown` is walked. The pointer refers into
// `pickups` and is null for an unknown word or when nothing matches.
const ShownPickup* choose_target(const Pickups& pickups, std::string_view target)
{
    const auto first = [&](auto accept) -> const ShownPickup* {
        for (const auto& [id, pickup] : pickups.shown)
            if (accept(pickup))
                return &pickup;
        return nullptr;
    };
    // The word keeps the case it was typed in: compare ignoring it.
    const auto is = [&](std::string_view word) { return pkg_assets::text::equals_ignoring_ascii_case(target, word); };
    if (is("any"))
        return first([](const ShownPickup&) { return true; });
    if (is("dynamic"))
        return first([](const ShownPickup& p) { return p.id >= FIRST_DROPPED_ID; });
    // This pickup may no longer be among the shown ones; its last recorded position is still
    // usable as a target.
    if (is("taken"))
        return pickups.last_collected ? &*pickups.last_collected : nullptr;
    if (is("weapon"))
        return first([](const ShownPickup& p) { return std::holds_alternative<item::Weapon>(p.item); });
    if (is("ammo"))
        return first([](const ShownPickup& p) { return std::holds_alternative<item::Ammo>(p.item); });
    if (is("vest"))
        return first([](const ShownPickup& p) { return std::holds_alternative<item::Armour>(p.item); });
    if (is("cash"))
        return first([](const ShownPickup& p) { return std::holds_alternative<item::Cash>(p.item); });
    return nullptr;
}

void warp(ScriptedPlayer& player, const Pickups& pickups, const ShownPickup& target, float distance,
          const world::physics::PhysicsWorld* physics)
{
    const glm::vec3 p = target.position;
    const PickupClass* cls = find_class(pickups, target.class_path);
    // Undoes the height added when a pickup is set on the floor, which gives the level it stands
    // on.
    const float base = p.z - (cls ? cls->collision_height : UNLOADED_HEIGHT);
    glm::vec3 spot = p;
    if (distance > 0.0f) {
        const glm::vec3 now_at = player_position(player);
        glm::vec2 towards{now_at.x - p.x, now_at.y - p.y};
        const float length = glm::length(towards);
        // The spot lies on the player's side of the pickup: pickup at x 100, player at x 400 and
        // distance 50 give x 150. A player exactly above or below has no side, so +x is used.
        towards = length > 0.0f && std::isfinite(length) ? towards / length : glm::vec2(1.0f, 0.0f);
        spot = p + glm::vec3(towards * distance, 0.0f);
    }
    const float start = base + WARP_RAY_ABOVE_BASE;
    const auto floor = floor_below(physics, {spot.x, spot.y, start});
    // With base 0 the ray starts at 120; a floor at 0 puts the player at 75, and no floor puts
    // them at 51. A floor that would give exactly the starting height also takes the fallback.
    spot.z = floor && *floor + WARP_ABOVE_FLOOR != start ? *floor + WARP_ABOVE_FLOOR : base + WARP_FALLBACK_ABOVE_BASE;
    const glm::vec3 eye = spot + glm::vec3(0.0f, 0.0f, EYE_ABOVE);
    if (player.walker)
        player.walker = world::map::engine_point(spot);
    player.camera = world::map::engine_point(eye);
    player.moved = true;
    // At distance 0 the eye is straight above or below the pickup, so the old view is kept instead
    // of turning vertical.
    if (distance > 0.0f)
        face(player, eye, p);
}

void move_to(std::string_view action, std::string_view rest, bool warping, Pickups& pickups,
             std::span<ScriptedPlayer> players, const world::physics::PhysicsWorld* physics)
{
    const Parsed parsed = split_rest(rest);
    const ShownPickup* target = choose_target(pickups, parsed.head);
    if (!target) {
        havenrun::write_event("scripted_pickup", fmt::format("action={} found=false shown={}",
                                                             havenrun::field_value(action), pickups.shown.size()));
        return;
    }
    // Copied so that the loop does not depend on a pointer into `pickups`.
    const ShownPickup chosen = *target;
    for (ScriptedPlayer& player : players) {
        if (warping)
            warp(player, pickups, chosen, number_or(parsed.number, 0.0f), physics);
        else
            face(player, player_position(player) + glm::vec3(0.0f, 0.0f, EYE_ABOVE), chosen.position);
        havenrun::write_event("scripted_pickup",
                              fmt::format("action={} id={} class={} at={} player={}", havenrun::field_value(action),
                                          chosen.id, havenrun::field_value(chosen.class_path),
                                          served_text(chosen.position), served_text(player_position(player))));
    }
}

} // namespace

// True means the prefix matched, even if the action was then refused or found no pickup. The
// prefixes are case-sensitive, unlike the target words.
bool scripted_pickup_action(std::string_view action, Pickups& pickups, PickupRole role, double now,
                            std::span<ScriptedPlayer> players, const world::physics::PhysicsWorld* physics,
                            const ClassLoader& load)
{
    constexpr std::string_view SPAWN = "spawn_pickup:", WARP = "warp_pickup:", LOOK = "look_pickup:";
    if (action.starts_with(SPAWN))
        spawn(action, action.substr(SPAWN.size()), pickups, role, now, players, physics, load);
    else if (action.starts_with(WARP))
        move_to(action, action.substr(WARP.size()), true, pickups, players, physics);
    else if (action.starts_with(LOOK))
        move_to(action, action.substr(LOOK.size()), false, pickups, players, physics);
    else
        return false;
    return true;
}

} // namespace game::pickups

// The local player's touches of the pickups and what the inventory answers.
#include "game/pickups/take.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <cmath>

namespace game::pickups {

namespace {

// Each frame the shown pickups are tested against the player's reach, and a fresh touch becomes a
// question to the inventory. The answer then gives the item's message, refuses it, forwards a
// request to the host or collects the pickup here. LocalTouch links the two halves: `touching`
// stops a pickup in reach from being asked about every frame, `requested` covers the wait for an
// answer, and `seen` and `flying` handle items dropped onto the player.
constexpr double REQUEST_MEMORY_SECONDS = 2.0;
constexpr float REACH_RADIUS_EXTRA = 20.0f;
constexpr float REACH_HEIGHT_EXTRA = 50.0f;
// Time between two points of a drop's arc.
constexpr float ARC_STEP = 1.0f / 30.0f;

using Key = std::pair<std::uint32_t, std::string>;
using KeySet = std::unordered_set<Key, TouchKeyHash>;

bool flies(const Pickups& pickups, const ShownPickup& pickup, double now)
{
    const auto flight = pickups.flights.find(pickup.id);
    if (flight == pickups.flights.end() || !pickup.arc)
        return false;
    const std::size_t n = pickup.arc->points.size();
    // The arc has one step fewer than points: 31 points last 1 second. The zero case keeps the
    // unsigned subtraction from wrapping.
    const float duration = static_cast<float>(n == 0 ? 0 : n - 1) * ARC_STEP;
    return static_cast<double>(duration) > now - flight->second;
}

float horizontal_distance(glm::vec3 a, glm::vec3 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

void drop_touching_id(KeySet& touching, std::uint32_t id)
{
    std::erase_if(touching, [&](const Key& key) { return key.first == id; });
}

// Forgetting hidden pickups makes an id that is shown again count as newly seen.
void forget_gone(std::unordered_set<std::uint32_t>& ids, const Pickups& pickups)
{
    std::erase_if(ids, [&](std::uint32_t id) { return !pickups.shown.contains(id); });
}

// One shown pickup's turn in the touch loop.
void touch_one(LocalTouch& touch, KeySet& old_touching, KeySet& new_touching, const Pickups& pickups,
               const ShownPickup& pickup, double now, glm::vec3 player, const world::physics::PhysicsWorld* physics,
               std::vector<PickupUse>& uses)
{
    const PickupClass* cls = find_class(pickups, pickup.class_path);
    // Leaves before `seen` is updated, so a pickup whose class is not loaded yet still counts as
    // new later.
    if (!cls)
        return;
    // insert reports true for a new id, so the result is negated.
    const bool was_seen = !touch.seen.insert(pickup.id).second;
    const bool flying = flies(pickups, pickup, now);
    if (flying) {
        touch.flying.insert(pickup.id);
    } else if (touch.flying.erase(pickup.id) > 0) {
        // Just landed: it can be touched afresh.
        drop_touching_id(old_touching, pickup.id);
    }
    const glm::vec3 at = pickup_position(pickups, pickup, now);
    const float across = horizontal_distance(at, player);
    const float up = std::abs(at.z - player.z);
    // The reach is an upright cylinder: radius 20 and height 10 in the class allow 40 across and
    // 60 up or down. Written as negated comparisons so that a NaN distance counts as out of reach.
    if (!(across <= cls->collision_radius + REACH_RADIUS_EXTRA) || !(up <= cls->collision_height + REACH_HEIGHT_EXTRA))
        return;
    Key key{pickup.id, pickup.class_path};
    const bool was_touching = old_touching.contains(key);
    // Recorded before the checks below, so a skipped or blocked pickup is not tried again while
    // the player stays in reach, unless it lands or the set is cleared.
    new_touching.insert(std::move(key));
    const std::string cls_text = havenrun::field_value(pickup.class_path);
    // A pickup first seen in flight around the player is most likely their own drop; it must land
    // or be left before it can be taken.
    if (!was_seen && flying) {
        havenrun::write_event("pickup_touch_skipped",
                              fmt::format("id={} class={} reason=inside_when_dropped", pickup.id, cls_text));
        return;
    }
    if (was_touching || touch.requested.contains(pickup.id))
        return;
    if (!rules::line_of_sight(physics, player, at)) {
        havenrun::write_event("pickup_touch", fmt::format("id={} class={} blocked=true", pickup.id, cls_text));
        return;
    }
    havenrun::write_event("pickup_touch",
                          fmt::format("id={} class={} gives={} player={} distance={:.0f} flying={}", pickup.id, cls_text,
                                      havenrun::field_value(describe_pickup(pickup.item)), served_text(player),
                                      std::hypot(across, up), flying));
    // Remembered until an answer clears it or two seconds pass, so leaving and re-entering reach
    // does not ask twice.
    touch.requested.insert_or_assign(pickup.id, now);
    uses.push_back(PickupUse{pickup.class_path, pickup.item, pickup.id, false});
}

void give(const PickupUsed& used, const Pickups& pickups, AnswerOutputs& out)
{
    std::string message;
    // A message in the answer wins over the class's, even when empty, and an empty one shows
    // nothing on screen.
    if (used.message)
        message = *used.message;
    else if (const PickupClass* cls = find_class(pickups, used.class_path))
        message = cls->message;
    havenrun::write_event("pickup_given", fmt::format("id={} class={} {} message={}", used.id,
                                                      havenrun::field_value(used.class_path), used.detail,
                                                      pkg_assets::text::quoted(message)));
    if (!message.empty())
        out.messages.push_back(hud::LocalMessage{message, hud::MessageClass::Pickup, 0});
}

void collect_locally(const PickupUsed& used, Pickups& pickups, PickupNet& net, double now, const PlayerList& takers,
                     const world::physics::PhysicsWorld* physics, AnswerOutputs& out)
{
    // The empty taker marks the local player. Collecting can still fail here although the
    // inventory accepted, and then the reason is logged.
    const auto refused =
        collect_pickup(pickups, net, used.id, used.class_path, now, std::nullopt, takers, physics, out.taken);
    if (refused)
        havenrun::write_event("pickup_denied", fmt::format("id={} class={} reason={} by=local", used.id,
                                                           havenrun::field_value(used.class_path), *refused));
}

} // namespace

std::vector<PickupUse> touch_pickups(LocalTouch& touch, const Pickups& pickups, double now, const TouchView& view,
                                     const world::physics::PhysicsWorld* physics)
{
    // Runs before the early returns, so unanswered requests expire even while there is no player.
    std::erase_if(touch.requested, [&](const auto& entry) { return now - entry.second >= REQUEST_MEMORY_SECONDS; });
    if (!view.player)
        return {};
    if (!view.player->walker || view.dead || view.lobby) {
        // Emptied so that a player who revives or closes the lobby while standing on a pickup
        // touches it afresh.
        touch.touching.clear();
        return {};
    }
    forget_gone(touch.seen, pickups);
    forget_gone(touch.flying, pickups);
    // A working copy: a landing removes keys from it during the loop, while the new set collects
    // what is in reach now.
    KeySet old_touching = touch.touching;
    KeySet new_touching;
    std::vector<PickupUse> uses;
    for (const auto& [id, pickup] : pickups.shown)
        touch_one(touch, old_touching, new_touching, pickups, pickup, now, view.player->position, physics, uses);
    touch.touching = std::move(new_touching);
    return uses;
}

void answer_uses(std::span<const PickupUsed> answers, LocalTouch& touch, Pickups& pickups, PickupNet& net, double now,
                 const PlayerList& takers, const world::physics::PhysicsWorld* physics, AnswerOutputs& out)
{
    for (const PickupUsed& used : answers) {
        const std::string cls_text = havenrun::field_value(used.class_path);
        // Answers with `apply` set report on items actually handed over; the others answer the
        // question asked by a touch.
        if (used.apply && !used.accepted) {
            havenrun::write_event("pickup_apply_failed",
                                  fmt::format("id={} class={} reason={}", used.id, cls_text, used.detail));
        } else if (used.apply) {
            give(used, pickups, out);
        } else if (!used.accepted) {
            // The pickup stays in `touching`, so it is not asked about again until the player
            // steps away and returns.
            touch.requested.erase(used.id);
            havenrun::write_event("pickup_refused", fmt::format("id={} class={} reason={}", used.id, cls_text, used.detail));
        } else if (net.role == PickupRole::Client) {
            havenrun::write_event("net_pickup_request", fmt::format("id={} class={}", used.id, cls_text));
            // The host decides, so nothing is collected yet. The entry in `requested` is kept here
            // to hold back repeats while waiting.
            net.requests.push_back(PickupRequest{used.id, used.class_path});
        } else {
            touch.requested.erase(used.id);
            collect_locally(used, pickups, net, now, takers, physics, out);
        }
    }
}

} // namespace game::pickups

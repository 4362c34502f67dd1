// Door path costs: once per map each door finds the navigation point beside
// it; from then on the point's extra cost follows the door's weld.
#include "world/door/path_cost.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "base/event_log.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"

namespace world::door {
namespace {

constexpr float NEAR_DOOR = 16.0f; // engine units: 800 served-game units
// Seconds between two cost checks of the same door.
constexpr float UPDATE_GAP = 0.5f;
// The wait is strict: for a map loaded at frame 100, frame 104 still returns and 105 is the first
// to go on.
constexpr std::uint32_t SETTLE_FRAMES = 4;
constexpr std::size_t MAX_RAY_HITS = 8;
// Fraction of a second between the first checks of neighbouring doors. Only the part after the
// point is used, so doors 0 to 3 start at 0, 0.618, 0.236 and 0.854 seconds and do not all update
// in one frame.
constexpr float STAGGER = 0.618f;

// The point of a link through the door: the nearer end (q on a tie).
std::optional<std::uint32_t> node_through(const nav::NavNetwork& network, const MoverState& mover, glm::vec3 at,
                                          const std::function<bool(const MoverState&, glm::vec3, glm::vec3)>& door_hit)
{
    // The first match in network order wins, not the nearest. Only the link's starting point must
    // be near the door; the far end may lie anywhere.
    for (std::uint32_t p = 0; p < network.points.size(); ++p) {
        const glm::vec3 from = network.points[p].location;
        // Written as a negated less-than so that a NaN distance is skipped too. The links list may
        // be shorter than the points list, hence the second test.
        if (!(glm::distance(from, at) < NEAR_DOOR) || p >= network.links.size())
            continue;
        for (const nav::NavLink& link : network.links[p]) {
            if (link.to >= network.points.size())
                continue;
            const glm::vec3 to = network.points[link.to].location;
            // Links of no length are dropped before door_hit sees them, since it divides by the
            // length to get the ray's direction.
            if (!(glm::distance(from, to) > 0.0f) || !door_hit(mover, from, to))
                continue;
            return glm::distance(from, at) < glm::distance(to, at) ? p : link.to;
        }
    }
    return std::nullopt;
}

} // namespace

void associate_path_nodes(Doors& doors, const nav::NavNetwork& network,
                          const std::function<bool(const MoverState&, glm::vec3, glm::vec3)>& door_hit)
{
    std::vector<std::string> found;
    for (DoorEntry& door : doors.doors) {
        // door_hit dereferences the collider, so doors without one must be left out here.
        if (!door.mover.collider)
            continue;
        // The door's position is converted to engine units first, as the points and NEAR_DOOR are
        // measured in them. Finding no link clears the door's earlier point.
        door.path_node = node_through(network, door.mover, map::engine_point(door.mover.pos), door_hit);
        if (door.path_node)
            found.push_back(fmt::format("{}:{}", havenrun::field_value(door.mover.record.object_name),
                                         havenrun::field_value(network.points[*door.path_node].name)));
    }
    havenrun::write_event("door_path_nodes", fmt::format("found={} of={} nodes=[{}]", found.size(),
                                                         doors.doors.size(), fmt::join(found, " ")));
}

// The seal decides whether there is a cost at all, and the trigger's weld how much. A sealed door
// with a weld of 50 gives 500 + 6 x 50 = 800, and the same door unsealed gives 0, which takes the
// extra cost off its point again.
float door_path_cost(const Doors& doors, const DoorEntry& door)
{
    if (!door.trigger || *door.trigger >= doors.triggers.size() || !door.mover.sealed)
        return 0.0f;
    return 500.0f + 6.0f * doors.triggers[*door.trigger].weld;
}

// next_update runs parallel to doors.doors; doors beyond its end are not updated.
bool update_path_costs(Doors& doors, nav::NavNetwork& network, std::vector<float>& next_update, float now)
{
    bool changed = false;
    for (std::size_t i = 0; i < doors.doors.size() && i < next_update.size(); ++i) {
        const DoorEntry& door = doors.doors[i];
        if (!door.path_node || *door.path_node >= network.extra_cost.size() || now < next_update[i])
            continue;
        // The timer moves on even when the cost turns out unchanged, so an idle door is also
        // looked at only once per gap.
        next_update[i] = now + UPDATE_GAP;
        const float cost = door_path_cost(doors, door);
        float& extra = network.extra_cost[*door.path_node];
        // Skipping equal costs keeps the log and the returned flag to real changes.
        if (cost == extra)
            continue;
        havenrun::write_event("door_path_cost",
                              fmt::format("door={} node={} extra_cost={}", havenrun::field_value(door.mover.record.object_name),
                                          havenrun::field_value(network.points[*door.path_node].name), whole_number_text(cost)));
        extra = cost;
        changed = true;
    }
    return changed;
}

// Waits until the map has settled, ties doors to points once per map load, then updates the costs
// every frame that one is due.
void door_path_costs(core::Res<physics::PhysicsWorld> physics, core::Res<core::Time<core::Virtual>> time,
                     core::Res<core::FrameCount> frames, core::ResMut<Doors> doors,
                     std::optional<core::Res<map_change::MapEpoch>> epoch, std::optional<core::ResMut<nav::NavNetwork>> network,
                     core::Query<const physics::Collider&> colliders, core::Local<PathCostState> state)
{
    if (!network || !epoch)
        return;
    // The network counts as changed only when a cost does.
    nav::NavNetwork& net = (*network).bypass_change_detection();
    if (net.points.empty() || doors->doors.empty())
        return;
    if (frames->value <= (*epoch)->frame + SETTLE_FRAMES)
        return;
    const float now = time->elapsed_seconds();
    // Comparing load numbers makes this run once for each load, including the first, when nothing
    // is stored yet.
    if (state->associated_for != (*epoch)->load) {
        const auto door_hit = [&](const MoverState& mover, glm::vec3 from, glm::vec3 to) {
            const physics::Collider* collider = colliders.get(*mover.collider);
            if (!collider)
                return false;
            const glm::vec3 line = to - from;
            // The direction is made unit length and the full length passed as the reach, so the
            // ray ends at the link's far point. Several hits are gathered because another door may
            // stand in front of this one.
            const auto hits = physics->cast_ray_all(from, line / glm::length(line), glm::length(line),
                                                    {collision::DOOR_LAYER | collision::DOOR_TRACES_LAYER, {}},
                                                    physics::RayMode::Solid);
            for (std::size_t h = 0; h < hits.size() && h < MAX_RAY_HITS; ++h)
                if (hits[h].collider == collider->id)
                    return true;
            return false;
        };
        associate_path_nodes(*doors, net, door_hit);
        // Rebuilt with one entry per door, since the old times belong to the former map's doors.
        state->next_update.clear();
        for (std::size_t i = 0; i < doors->doors.size(); ++i) {
            const float spread = STAGGER * static_cast<float>(i);
            state->next_update.push_back(now + (spread - std::floor(spread)));
        }
        state->associated_for = (*epoch)->load;
    }
    // The network was borrowed without change detection, so the change has to be flagged by hand,
    // and only when a cost was written.
    if (update_path_costs(*doors, net, state->next_update, now))
        (*network).set_changed();
}

} // namespace world::door

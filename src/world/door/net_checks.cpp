// The host's checks of its clients' door requests: a use or weld reaches the
// door only from where the host has the sender's pawn, a welder welds no
// faster than it fires, and a shot does no more than the carried weapon can.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "world/door/systems.hpp"
#include "player/walk.hpp"

namespace world::door {
namespace {

constexpr float PAWN_RADIUS = 20.0f; // served-game units, as the use key touches
constexpr float PAWN_HALF_HEIGHT = 50.0f;

// Whether a pawn at `at` touches the trigger with `extra` served-game units more
// of reach than its own body.
bool reaches(const DoorTrigger& trigger, glm::vec3 at, float extra)
{
    return touches_trigger(at, PAWN_RADIUS + extra, PAWN_HALF_HEIGHT + extra, trigger);
}

// A claimed user position must be the sender's own, within the slack.
bool near_pawn(glm::vec3 user, glm::vec3 pawn, const DoorLimits& limits)
{
    return player::walk::finite_vector(user) && glm::distance(user, pawn) <= limits.reach_slack;
}

std::optional<std::string_view> judge_use(const Doors& doors, const UseRequest& use, glm::vec3 pawn,
                                          const DoorLimits& limits)
{
    if (use.trigger >= doors.triggers.size())
        return std::nullopt;
    if (!near_pawn(use.user, pawn, limits) || !reaches(doors.triggers[use.trigger], pawn, limits.reach_slack))
        return "reach";
    return std::nullopt;
}

void refill(WeldBudget& weld, const DoorLimits& limits, double now)
{
    const double since = weld.at ? std::clamp(now - *weld.at, 0.0, 3600.0) : 3600.0;
    weld.left = std::min(weld.left + static_cast<float>(since) * limits.weld_rate, limits.weld_burst);
    weld.at = now;
}

std::optional<std::string_view> judge_weld(const Doors& doors, const WeldRequest& request, glm::vec3 pawn,
                                           WeldBudget& weld, const DoorLimits& limits, double now)
{
    if (!std::isfinite(request.damage) || request.damage < 0.0f)
        return "invalid";
    if (request.damage > limits.weld_tick)
        return "weld_amount";
    if (request.door >= doors.doors.size() || !doors.doors[request.door].trigger)
        return std::nullopt;
    if (!reaches(doors.triggers[*doors.doors[request.door].trigger], pawn, limits.weld_range + limits.reach_slack))
        return "reach";
    refill(weld, limits, now);
    if (request.damage > weld.left)
        return "weld_rate";
    weld.left -= request.damage;
    return std::nullopt;
}

std::optional<std::string_view> judge_shot(const ShootRequest& shot, const DoorSender& sender)
{
    if (!std::isfinite(shot.damage) || shot.damage < 0.0f)
        return "invalid";
    if (!sender.most_hit)
        return "weapon";
    if (shot.damage > *sender.most_hit)
        return "damage";
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> judge_door_request(const Doors& doors, const DoorRequest& request,
                                                   const DoorSender& sender, WeldBudget& weld,
                                                   const DoorLimits& limits, double now)
{
    // A shot comes here judged by the network layer as a hit is (a live
    // shooter, its weapon, reach, sight and rate); its damage is bounded again.
    if (const auto* shot = std::get_if<ShootRequest>(&request))
        return judge_shot(*shot, sender);
    if (!sender.pawn)
        return "no_pawn";
    const glm::vec3 pawn = *sender.pawn;
    if (const auto* use = std::get_if<UseRequest>(&request))
        return judge_use(doors, *use, pawn, limits);
    if (const auto* map_use = std::get_if<UseMapTriggerRequest>(&request))
        return near_pawn(map_use->user, pawn, limits) ? std::nullopt : std::optional<std::string_view>("reach");
    return judge_weld(doors, std::get<WeldRequest>(request), pawn, weld, limits, now);
}

DoorLimits welder_limits(float tick, float fire_interval, float ticks_per_tank)
{
    DoorLimits limits;
    if (!(tick > 0.0f) || !std::isfinite(tick) || !(fire_interval > 0.0f) || !std::isfinite(fire_interval))
        return limits;
    limits.weld_tick = tick;
    limits.weld_rate = tick / fire_interval;
    limits.weld_burst = tick * std::max(ticks_per_tank, 1.0f);
    return limits;
}

} // namespace world::door

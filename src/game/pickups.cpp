// Where a pickup is, and the pickup classes' collision cylinders.
#include "game/pickups.hpp"

#include <algorithm>

#include "pkg_assets/text_read.hpp"

namespace game::pickups {

// Only thrown cash with flight points moves; anything else stays at its resting position. The
// search relies on the points being in ascending time order.
glm::vec3 pickup_position(const Pickups&, const Pickup& pickup, double time)
{
    const auto* thrown = std::get_if<ThrownCash>(&pickup.state);
    if (!thrown || thrown->flight.empty())
        return pickup.position;
    const std::vector<FlightPoint>& flight = thrown->flight;
    const auto after = std::ranges::find_if(flight, [&](const FlightPoint& point) { return point.time > time; });
    if (after == flight.begin())
        return flight.front().position;
    if (after == flight.end())
        return flight.back().position;
    // Stepping back is valid because the begin case has returned above.
    const FlightPoint& from = *(after - 1);
    const double span = after->time - from.time;
    // With points at 1.0 and 1.5 and time 1.25, t is 0.25 / 0.5 = 0.5, halfway between them.
    const float t = span > 0.0 ? static_cast<float>((time - from.time) / span) : 1.0f;
    return from.position + (after->position - from.position) * t;
}

// The pointer refers into pickups.classes, so it must not outlive that entry; null means no name
// matched.
const PickupClass* find_pickup_class(const Pickups& pickups, std::string_view name)
{
    const auto found = std::ranges::find_if(pickups.classes, [&](const PickupClass& entry) {
        return pkg_assets::text::equals_ignoring_ascii_case(entry.name, name);
    });
    return found == pickups.classes.end() ? nullptr : &*found;
}

} // namespace game::pickups

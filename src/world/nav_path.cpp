/*
 * Measures the distance to each point of the network and returns those in range nearest first, the
 * order in which first_walkable tries them.
 */
#include "world/nav_path.hpp"

#include <glm/geometric.hpp>

#include <algorithm>

namespace world::nav {

std::vector<std::pair<std::uint32_t, float>> nodes_by_distance(const NavNetwork& network, glm::vec3 position,
                                                               float radius)
{
    std::vector<std::pair<std::uint32_t, float>> near;
    for (std::uint32_t i = 0; i < network.points.size(); ++i) {
        const float distance = glm::distance(network.points[i].location, position);
        // A NaN distance fails this comparison, so such a point is left out.
        if (distance <= radius)
            near.emplace_back(i, distance);
    }
    std::ranges::stable_sort(near, [](const auto& a, const auto& b) { return detail::total_key(a.second) < detail::total_key(b.second); });
    return near;
}

} // namespace world::nav

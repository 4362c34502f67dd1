#include "world/collision.hpp"

namespace world::collision {

void add_polygon(TriangleGroup& group, std::span<const glm::vec3> points)
{
    if (points.size() < 3)
        return;
    const auto first = static_cast<std::uint32_t>(group.vertices.size());
    group.vertices.insert(group.vertices.end(), points.begin(), points.end());
    for (std::uint32_t k = 1; k + 1 < points.size(); ++k) {
        group.triangles.push_back({first, first + k, first + k + 1});
        group.surfaces.push_back(group.current_surface);
        group.undrawn.push_back(group.current_undrawn);
    }
}

} // namespace world::collision

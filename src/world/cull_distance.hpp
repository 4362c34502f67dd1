#pragma once
// Cull distances of level actors' drawn parts.
#include <glm/vec3.hpp>

#include <cstdint>

namespace world::cull_distance {

// On one drawn part of an actor with a cull distance.
struct CullDistance {
    std::uint64_t actor = 0;
    float distance = 0.0f; // served-game units; 0 or less: never culled
    glm::vec3 local_min{0.0f};
    glm::vec3 local_max{0.0f};
    glm::vec3 world_min{0.0f};
    glm::vec3 world_max{0.0f};
    bool in_sky = false;
};

} // namespace world::cull_distance

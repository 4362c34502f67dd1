#pragma once
// Bile globs: the zed projectile a bloat spits.
#include <glm/vec3.hpp>

#include <cstdint>

namespace zeds::vomit {

// Asks for one glob; served-game units and units per second.
struct SpawnVomit {
    std::uint64_t zed = 0; // the zed the bile comes from
    glm::vec3 origin{};
    glm::vec3 velocity{};
};

} // namespace zeds::vomit

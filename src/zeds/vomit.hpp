#pragma once
// Bile globs: the zed projectile a bloat spits.
#include <glm/vec3.hpp>

#include <cstdint>

namespace zeds::vomit {

// Asks for one glob; served-game units and units per second.
struct SpawnVomit {
    std::uint64_t shooter = 0;
    glm::vec3 start{};
    glm::vec3 velocity{};
};

} // namespace zeds::vomit

#pragma once
// The walking player as the cameras see it: how the eye moves, and the walker
// kept on the main camera entity while the player walks.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>

#include "core/entity.hpp"

namespace player::walk {

enum class MoveMode : std::uint8_t { Fly = 0, Walk = 1 };

struct Walker {
    glm::vec3 feet{0.0f};     // engine units
    glm::vec3 velocity{0.0f}; // engine units per second
    float eye_height = 44.0f; // served-game units
    bool on_ground = false;
    float bob_time = 0.0f; // head-bob time: grows while walking on the ground, 0 in the air
    std::optional<core::Entity> ground{}; // what the feet stand on
};

} // namespace player::walk

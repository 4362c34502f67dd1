#pragma once
// One zed, as the cameras see it.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>

namespace zeds::zed {

enum class AiState : std::uint8_t { Active, Dead };

struct Zed {
    std::uint64_t id = 0;
    glm::vec3 position{0.0f};          // engine units
    std::optional<glm::vec3> head;     // engine units, when tracked
    float collision_radius = 0.0f;     // served-game units
    AiState state = AiState::Active;

    bool is_dead() const { return state == AiState::Dead; }
};

} // namespace zeds::zed

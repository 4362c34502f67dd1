#pragma once
// One zed, as the cameras see it.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entity.hpp"

namespace zeds::zed {

enum class AiState : std::uint8_t { Active, Falling, Dead };

// A second vertical collision cylinder: centre in engine units, sizes in served-game units.
struct ZedCylinder {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    float half_height = 0.0f;
};

struct Zed {
    std::uint64_t id = 0;
    glm::vec3 position{0.0f};          // engine units
    std::optional<glm::vec3> head;     // engine units, when tracked
    float collision_radius = 0.0f;     // served-game units
    float collision_height = 0.0f;     // half height, served-game units
    std::optional<ZedCylinder> second_cylinder;
    std::size_t class_index = 0;       // into ZedClasses
    float yaw = 0.0f;                  // rotator units
    std::optional<core::Entity> ground{}; // what it stands on
    AiState state = AiState::Active;

    bool is_dead() const { return state == AiState::Dead; }
};

// The loaded zed classes: per class index, the class name and its super classes.
struct ZedClasses {
    std::vector<std::vector<std::string>> chains;
};

} // namespace zeds::zed

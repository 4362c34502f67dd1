#pragma once
// Smashable props as the level loader hands them over.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entity.hpp"
#include "world/collision.hpp"

namespace world::smashable {

struct SmashSetupProp {
    std::string name;
    std::string class_name;
    std::string event;
    std::optional<std::string> effect;
    std::optional<std::string> contents;
    std::optional<std::string> death_sound;
    std::int32_t health = 0;
    float respawn_time = 0.0f;
    float death_sound_volume = 0.0f;
    float death_sound_radius = 0.0f;
    float radius = 0.0f; // served-game units
    bool gnome = false;
    bool single_shot = false;
    bool explosive = false;
    std::uint8_t sound_pitch = 64;
    world::collision::TriangleGroup collision; // in the collider's frame
    glm::quat collider_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 collider_translation{0.0f}; // engine units
    core::Entity visual;
    glm::vec3 location{0.0f}; // served-game units
    bool blocks_pawns = false;
    bool blocks_shots = false;
};

// Per map: filled by the level loader, taken by the smashable spawner.
struct SmashSetup {
    std::vector<SmashSetupProp> props;
};

} // namespace world::smashable

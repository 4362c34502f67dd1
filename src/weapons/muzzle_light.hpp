#pragma once
// The short light of a shot at a pawn's weapon tip. Whoever sees a shot sets
// the light up for its weapon and starts its flash; the muzzle-light systems,
// which run after MuzzleLightTrigger, turn it into a dynamic light.
#include "render/light_colour.hpp"

#include <glm/vec3.hpp>

#include <optional>
#include <string>

namespace weapons::muzzle_light {

// Component of a pawn.
struct MuzzleLight {
    std::string weapon;                                  // the weapon class it is set up for
    std::optional<render::actor_light::LightProps> light; // none: the weapon has no muzzle light
    bool active = false;
    glm::vec3 position{0.0f}; // engine units
    float flash_left = 0.0f;  // seconds
};

// The seconds a shot lights the muzzle.
inline constexpr float FLASH_SECONDS = 0.15f;

// The systems that request muzzle flashes; the light placing runs after them.
struct MuzzleLightTrigger {};

} // namespace weapons::muzzle_light

#pragma once
// The player's projectiles as the weapons launch them, and projectile hit
// tests shared with other sight lines.
#include "weapons/weapon/projectiles.hpp"

#include <glm/glm.hpp>

#include <optional>
#include <string>

namespace weapons::projectile {

// One projectile to launch. Positions are served-game coordinates and units,
// directions served-game axes; the kind is the first spec present of thrown,
// dart, flame and explosive, else the bullet-like `projectile`.
struct SpawnPlayerProjectile {
    std::optional<glm::vec3> tracer_start; // bullet-like projectiles only
    std::optional<weapon::FlameSpec> flame;
    std::optional<weapon::ExplosiveSpec> explosive;
    std::optional<weapon::ThrownSpec> thrown;
    weapon::BulletSpec projectile;
    std::string weapon; // the firing weapon's name
    std::optional<weapon::DartSpec> dart;
    glm::vec3 start{0.0f};
    glm::vec3 eye{0.0f};
    glm::vec3 direction{0.0f}; // any length
    float extra_speed = 0.0f;  // a thrower's own speed along the aim, served units per second
};

// One shot of the zed gun's beam (served-game coordinates and units).
struct BeamZap {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f}; // any non-zero length
    float range = 0.0f;
    float zap = 0.0f;
    float splash_radius = 0.0f;
    float splash_zap = 0.0f;
    bool splash = false;
};

// One stuck crossbow bolt was picked up: the weapons add a bolt.
struct BoltPickedUp {};

// Resource, kept by the weapons: the local player can carry another bolt.
struct BoltRoom {
    bool room = false;
};

// The smallest t >= 0 at which the ray origin + t * direction (unit) meets a
// vertical cylinder's side or caps (centre, radius, half height; engine
// units). A ray without a horizontal part is tested against the caps only.
std::optional<float> segment_hits_cylinder(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius,
                                           float half_height);

} // namespace weapons::projectile

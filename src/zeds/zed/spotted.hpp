#pragma once
// A Commando sees cloaked zeds: the stalker's glow and re-cloak on the host,
// a stalker puppet's glow on a client, and the sneaking boss's glow.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::spotted {

// The local player as the spotting sees him (engine units).
struct Spotter {
    glm::vec3 position{0.0f};
    std::uint8_t perk = 255;
    std::uint8_t level = 0;
    bool alive = true;
};

// Whether a spotter is present, alive and a Commando.
bool qualifies(const std::optional<Spotter>& spotter);
// The squared spotting radius of a stalker by the Commando's level (served units).
float stalker_radius_squared(std::uint8_t level);

void update_stalker(Zed& zed, const std::optional<Spotter>& spotter, float dt);
void update_stalker_puppet(Zed& zed, const std::optional<Spotter>& spotter, float dt);
// `physics` gives the line test between the player and the boss; without it the line counts as clear.
void update_boss_spotting(Zed& zed, const std::optional<Spotter>& spotter, const world::physics::PhysicsWorld* physics,
                          float dt);

// Logs "zed_spotted".
void log_spotted(const Zed& zed, const std::optional<Spotter>& spotter, std::string_view kind);

} // namespace zeds::zed::spotted

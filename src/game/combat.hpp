#pragma once
// The local player's health and kills, and the request for a new pawn.
#include <cstdint>

namespace game::combat {

struct PlayerHealth {
    float health = 100.0f;
    std::uint32_t deaths = 0;
    std::uint32_t deaths_seen = 0; // follows `deaths`
    bool dead = false;
    bool god = false;
};

struct KillCount {
    std::uint32_t kills = 0;
};

// Asks for the local pawn to be spawned again.
struct RespawnPawn {};

} // namespace game::combat

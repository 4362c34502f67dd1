#pragma once
// Pawns as other views see them: every player's pawn (local or remote) with
// what that player is doing, and the local player's third-person body.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace player::pawn {

// What one player's pawn is doing, small enough to send to the other players.
// Remote pawns get it whole from the network; for the local pawn each field
// has its own writer (the walk, the weapons, the damage rules). The counters
// only grow (`flashes` follows the weapons' shot count): readers keep the last
// value they saw and react to the difference.
struct PawnState {
    std::optional<std::string> weapon;    // the carried weapon's class name
    std::optional<glm::vec3> hurt_from;   // engine units: where the last hurt came from
    glm::vec3 location{0.0f};             // engine units: the centre of the pawn's cylinder
    glm::vec3 velocity{0.0f};             // engine units per second
    float yaw = 0.0f;                     // radians
    float pitch = 0.0f;                   // radians
    std::uint32_t flashes = 0;            // shots fired
    std::uint32_t reloads = 0;            // reloads started
    std::uint32_t hurts = 0;              // hurts taken
    bool active = false;                  // walks in the level (false while flying)
    bool local = true;                    // the local player's own pawn
    bool on_ground = false;
    bool firing = false;                  // a fire mode is firing
    bool dead = false;
    bool alt_fire = false;                // the last shot came from the alternate fire mode alone

    friend bool operator==(const PawnState&, const PawnState&) = default;
};

// A remote player's pawn as the network creates it, before its first update.
inline PawnState remote_pawn_state()
{
    PawnState state;
    state.local = false;
    return state;
}

// The character a pawn shows; remote pawns get it from the network.
struct PawnCharacter {
    std::string name;
};

// The local player's third-person body; bit 0 of `flags` is set once it has a
// position.
struct PawnBody {
    std::uint8_t flags = 0;
    glm::vec3 position{0.0f}; // engine units

    bool placed() const { return (flags & 1u) != 0; }
};

} // namespace player::pawn

#pragma once
// Pawns as other views see them: every player's pawn (local or remote) and
// the local player's third-person body.
#include <glm/glm.hpp>

#include <cstdint>

namespace player::pawn {

struct PawnState {
    glm::vec3 position{0.0f}; // engine units
    bool present = false;     // the pawn is in the world
    bool local = false;       // the local player's own pawn
};

// The local player's third-person body; bit 0 of `flags` is set once it has a
// position.
struct PawnBody {
    std::uint8_t flags = 0;
    glm::vec3 position{0.0f}; // engine units

    bool placed() const { return (flags & 1u) != 0; }
};

} // namespace player::pawn

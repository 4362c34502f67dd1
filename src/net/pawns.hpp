#pragma once
// Other players' pawns as the network keeps them.
#include <cstdint>

namespace net::pawns {

// Component of a remote player's pawn entity, beside its PawnState.
struct RemotePawn {
    std::uint64_t peer = 0; // the player whose pawn it is
};

} // namespace net::pawns

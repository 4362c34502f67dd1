#pragma once
// Heals between players on different machines, always through the host: a
// client sends its heals to the host, which heals its own player locally or
// forwards the heal to the healed player's client as a player event. Both
// sides keep the list of teammates the healing code may pick from, from the
// relayed pawn records.
#include "core/app.hpp"
#include "core/query.hpp"
#include "net/session.hpp"

#include <cstdint>
#include <string>

namespace net::heals {

inline constexpr float MOST_HEALED = 100.0f; // a client's heal never asks for more

// Registers the host's or the client's heal systems; nothing when networking is off.
void build(core::App& app, const NetMode& mode);

// The name of the player with this peer id, or "Player" when there is none.
std::string player_name(const core::Query<const NetPlayer&>& players, std::uint64_t peer);

// A client's heal amount brought into 0 to 100.
float clamp_heal(float amount);

} // namespace net::heals

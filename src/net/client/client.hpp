#pragma once
// The client's side of a network game: the link to the host, the first
// connection's wait, the host's game compared with ours, the host's travels
// followed through the installed maps, and the player's lobby choices sent to
// the host. The host's records are the truth the client follows; it admits,
// counts and starts nothing itself.
//
// A client ends its process by itself: status 1 when its first connection
// fails or the host's map is not installed here, status 0 after the link is
// lost or the player left.
#include "core/app.hpp"
#include "base/join_address.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace net::client {

// The first connection gives up once it has waited more than this.
inline constexpr float FIRST_CONNECTION_LIMIT = 15.0f;
inline constexpr std::uint32_t NO_HOST_MAP_LOADED = 4294967295u;

struct ClientLink {
    Ipv4SocketAddress server;
    std::uint64_t client_id = 0; // 0 until the connection is made
    float waited = 0.0f;         // real seconds spent waiting for the first connection
    bool connected = false;
    bool settled = false; // the first connection attempt has ended
    bool game_compared = false;
    std::FILE* err = stderr; // where the player reads why the client ended
};

// Marks the client entity, named "Client", that carries the link's state.
struct ClientEnd {};

// Registers the client session for a host at `server`; messages for the
// player go to `err`.
void build(core::App& app, const Ipv4SocketAddress& server, std::FILE* err = stderr);

// Whether a closing before the first connection is the host refusing this
// client during the handshake: nothing would change by waiting longer.
bool handshake_refusal(std::string_view reason);

// The error line for a refused first connection (without the line feed).
std::string refusal_message(const Ipv4SocketAddress& server, std::string_view reason);

// A disconnect cause as an event field: "unknown" when there is none, else
// with every space as "_".
std::string disconnect_reason(std::string_view cause);

} // namespace net::client

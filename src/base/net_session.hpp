#pragma once
// The network role chosen at start-up, and the session records that other
// subsystems read whatever the role: the local view of the lobby and the
// network travel number.
#include "base/join_address.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

// Alone, hosting on a game port, or joined to a host. Never changes after start-up.
struct NetMode {
    enum class Role : std::uint8_t { Off, Host, Join };
    Role role = Role::Off;
    std::uint16_t game_port = 0;   // Host
    Ipv4SocketAddress host_address; // Join

    bool is_host() const { return role == Role::Host; }
    bool is_client() const { return role == Role::Join; }
};

// A player's lobby choices as it asks the host for them.
struct LobbyRequest {
    std::string name;
    std::optional<std::uint8_t> perk;
    std::uint8_t level = 0;
    bool ready = false;
    std::string character;
    std::uint32_t travel = 0; // the host takes `ready` only on its own travel number
    friend bool operator==(const LobbyRequest&, const LobbyRequest&) = default;
};

// The lobby's systems keep NetLobby in step with the records; the sessions'
// systems that change records or links run before them.
struct LobbySystems {};

// One row of the lobby, from one player record.
struct LobbyRow {
    std::string name;
    bool ready = false;
    std::uint8_t perk = 255; // perk index 0 to 6, 255 for none
    std::uint8_t level = 0;
    friend bool operator==(const LobbyRow&, const LobbyRow&) = default;
};

// The local player's view of the network lobby.
struct NetLobby {
    std::optional<std::uint64_t> my_peer; // 0 on a host; a client's once connected
    std::vector<LobbyRow> rows;           // one per player record, in ascending peer id
    std::optional<LobbyRequest> request;  // the local player's own choices
    std::int32_t lobby_timeout = -1;
    bool active = false; // a network game is running
    bool ready_request = false;
    bool my_ready = false;
    bool match_started = false;
    bool match_over = false;
    bool leave_requested = false;
    bool local_match_started = false;
    bool link_interrupted = false; // a client: the host has not been heard for a while
};

// Clears the flags that belong to the finished match, for a new map.
inline void clear_match_flags(NetLobby& lobby)
{
    lobby.my_ready = false;
    lobby.ready_request = false;
    lobby.match_started = false;
    lobby.match_over = false;
    lobby.local_match_started = false;
}

// The network travel that the map change is bringing in, and the last one loaded.
struct NetTravel {
    std::optional<std::uint32_t> pending;
    std::uint32_t loaded = 0;
    std::uint32_t host_travel = 0;
    bool host_seen = true;
};

// One player's lobby record; every connected player has one on the host,
// and replication brings it to every client.
struct NetPlayer {
    std::uint64_t peer = 0; // the host's own player has 0
    std::string name;
    std::optional<std::uint8_t> perk; // perk index; none when none is chosen
    std::uint8_t level = 0;
    bool ready = false;
    std::string character;
    friend bool operator==(const NetPlayer&, const NetPlayer&) = default;
};

} // namespace net

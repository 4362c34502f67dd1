#pragma once
// A host's links as entities, so the session can tie a player to the link it
// came on. Every remote link that finishes its handshake becomes an entity
// (peer id = the client's id); the host's own player has a local link (peer
// 0) that connects once the server runs. When a link closes, its entity is
// marked disconnected with the link end's cause for one frame, then despawned.
// While a link's peer is silent its state is marked interrupted.
//
// Observers hear NewLink, then LinkConnected, for every link; ServerStarted
// once the server's link end is up.
#include "core/app.hpp"
#include "net/link/link_host.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace net::protocol {

struct NetLink;

// The server entity of a host.
struct Server {
    std::uint16_t port = 0;
};

struct Link {
    std::uint64_t peer = 0;
    bool local = false; // the host's own player
};

struct LinkState {
    enum class Stage : std::uint8_t { Connecting, Connected, Disconnected };
    Stage stage = Stage::Connecting;
    std::string cause; // the link end's words, once disconnected
    bool interrupted = false; // connected, but the other end has not been heard for a while

    bool connected() const { return stage == Stage::Connected; }
    bool disconnected() const { return stage == Stage::Disconnected; }
};

struct NewLink {
    core::Entity link;
};
struct LinkConnected {
    core::Entity link;
};
struct ServerStarted {
    core::Entity server;
};

// A link entity of a host, as its records name it: "Link {peer}".
core::Entity spawn_remote_link(core::World& world, std::uint64_t peer);

// Brings the host's link entities in step with this frame's link events
// (connections, interruptions and closings; messages stay in `events`), and connects local
// links that are waiting. Despawns the links that closed in an earlier frame.
void sync_links(core::World& world, NetLink& net, const std::vector<link::LinkEvent>& events);

} // namespace net::protocol

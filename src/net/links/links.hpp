#pragma once
// The links a feature exchange sends on: the host's connected clients, the
// link of a player, and on a client the one connection to its host.
#include "base/net_session.hpp"
#include "core/query.hpp"
#include "net/client/client.hpp"
#include "net/protocol/links.hpp"
#include "net/server/server.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace net::links {

using ClientLinks = core::Query<core::Entity, const protocol::Link&, const protocol::LinkState&>;
using HostConnection = core::Query<const protocol::LinkState&, core::With<client::ClientEnd>>;
using PlayerLinks = core::Query<const NetPlayer&, const server::PlayerSlot&>;

struct LinkTarget {
    core::Entity link;
    std::uint64_t peer = 0;
};

// The host's connected links to remote clients (not its own player's).
std::vector<LinkTarget> remote_clients(const ClientLinks& links);
// The client link of the player with this peer id, if any.
std::optional<core::Entity> player_link(const PlayerLinks& players, std::uint64_t peer);
// On a client: whether exactly one connection to the host is up.
bool one_connection(const HostConnection& connection);

} // namespace net::links

// The links a feature exchange sends on.
#include "net/links/links.hpp"

namespace net::links {

// Picks links out of the given queries by a plain scan on each call and keeps nothing between
// calls, so an answer holds for the moment it was made.
std::vector<LinkTarget> remote_clients(const ClientLinks& links)
{
    std::vector<LinkTarget> out;
    for (auto [entity, link, state] : links)
        if (state.connected() && !link.local)
            out.push_back({entity, link.peer});
    return out;
}

std::optional<core::Entity> player_link(const PlayerLinks& players, std::uint64_t peer)
{
    // The first match wins if two records share a peer id.
    for (auto [player, slot] : players)
        if (player.peer == peer)
            return slot.link;
    return std::nullopt;
}

bool one_connection(const HostConnection& connection)
{
    std::size_t up = 0;
    for (const protocol::LinkState& state : connection)
        up += state.connected() ? 1 : 0;
    return up == 1;
}

} // namespace net::links

#pragma once
// What the host's feature exchanges take from their clients: the messages of
// one type that belong to the loaded map and come from a player's link. Every
// line about them goes through the sending peer's line budget
// (net/server/peer_log.hpp).
#include "base/event_log.hpp"
#include "net/links/links.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/stamp.hpp"
#include "net/server/peer_log.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

inline std::string entity_text(core::Entity entity)
{
    return fmt::format("{}v{}", entity.index, entity.generation);
}

// The link entity a host's message came by, and the peer id of its player.
struct Sender {
    std::optional<core::Entity> link;
    std::optional<std::uint64_t> peer;
};

inline Sender sender_of(const protocol::NetLink& net, const links::PlayerLinks& players, std::uint64_t link_peer)
{
    Sender sender;
    const auto link = net.links.find(link_peer);
    if (link == net.links.end())
        return sender;
    sender.link = link->second;
    for (auto [player, slot] : players)
        if (slot.link == link->second)
            sender.peer = player.peer;
    return sender;
}

// On the host: a client's stamped message when it belongs to the loaded map;
// the drop of another map's is logged within the peer's line budget.
template <class M>
std::optional<M> from_this_map(const NetTravel& travel, protocol::Stamped<M> message, std::string_view what,
                               server::PeerLines& lines, std::uint64_t link_peer)
{
    if (stamp_matches(travel, message.stamp, link::Side::Host))
        return std::move(message.msg);
    if (server::take_peer_line(lines, link_peer))
        log_other_map_drop(travel, message.stamp, what, link::Side::Host);
    return std::nullopt;
}

// What the host does with a client's message whose link carries no player.
enum class Playerless : std::uint8_t {
    Logged, // dropped once it is known to be of this map, with "<what>_dropped reason=no_player"
    Quiet,  // dropped unheard, before its map is looked at
};

// Hands `take` each message of type M from clients that belongs to this map
// and to a player, in arrival order, with the link's peer id and its player's.
template <class M, class Take>
void take_from_players(const protocol::NetLink& net, const NetTravel& travel, const links::PlayerLinks& players,
                       std::string_view what, server::PeerLines& lines, Playerless playerless, Take&& take)
{
    for (const link::LinkEvent& event : net.events) {
        std::optional<protocol::Stamped<M>> stamped = protocol::read<protocol::Stamped<M>>(event);
        if (!stamped)
            continue;
        const Sender sender = sender_of(net, players, event.peer);
        if (!sender.peer && playerless == Playerless::Quiet)
            continue;
        std::optional<M> message = from_this_map(travel, std::move(*stamped), what, lines, event.peer);
        if (!message)
            continue;
        if (!sender.peer) {
            if (server::take_peer_line(lines, event.peer))
                havenrun::write_event(fmt::format("{}_dropped", what),
                                      fmt::format("link={} reason=no_player",
                                                  sender.link ? entity_text(*sender.link)
                                                              : fmt::format("peer:{}", event.peer)));
            continue;
        }
        take(event.peer, *sender.peer, std::move(*message));
    }
}

// The messages of type M from clients that belong to this map and to a
// player, each with that player's peer id.
template <class M>
std::vector<std::pair<std::uint64_t, M>> from_players(const protocol::NetLink& net, const NetTravel& travel,
                                                      const links::PlayerLinks& players, std::string_view what,
                                                      server::PeerLines& lines)
{
    std::vector<std::pair<std::uint64_t, M>> out;
    take_from_players<M>(net, travel, players, what, lines, Playerless::Logged,
                         [&out](std::uint64_t, std::uint64_t peer, M message) {
                             out.emplace_back(peer, std::move(message));
                         });
    return out;
}

} // namespace net

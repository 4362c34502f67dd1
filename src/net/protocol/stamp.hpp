#pragma once
// The map epoch of stamped messages: a sender stamps with the travel number of
// the map it has loaded, and a receiver drops what belongs to another map
// ("net_other_map_dropped"); a client may keep what can still come to match.
#include "net/link/channels.hpp"
#include "net/protocol/messages.hpp"
#include "base/net_session.hpp"

#include <optional>
#include <string_view>

namespace net {

template <class M>
protocol::Stamped<M> stamp_message(const NetTravel& travel, M message)
{
    return {travel.loaded, std::move(message)};
}

// On the host, from a client: the stamp is the host's loaded map. On a client,
// from the host: the host's game has been seen, the stamp is the loaded map,
// and no travel is pending to another one.
bool stamp_matches(const NetTravel& travel, std::uint32_t stamp, link::Side receiver);
// Logs the drop of a message whose stamp did not match.
void log_other_map_drop(const NetTravel& travel, std::uint32_t stamp, std::string_view what, link::Side receiver);
// On a client, why a message from the host whose stamp does not match yet can
// still come to match: the host's game has not been seen ("host_game"), the
// stamp is the host's map the client is to travel to ("travel") or is loading
// ("loading"). Nothing once the stamp's map is not the one the client goes to.
std::optional<std::string_view> stamp_awaited(const NetTravel& travel, std::uint32_t stamp);
// The same as stamp_matches, and logs the drop.
bool stamp_belongs_here(const NetTravel& travel, std::uint32_t stamp, std::string_view what, link::Side receiver);

// The wrapped message when it belongs to the current map, else nothing.
template <class M>
std::optional<M> drop_other_map_message(const NetTravel& travel, protocol::Stamped<M> message, std::string_view what,
                                        link::Side receiver)
{
    if (!stamp_belongs_here(travel, message.stamp, what, receiver))
        return std::nullopt;
    return std::move(message.msg);
}

} // namespace net

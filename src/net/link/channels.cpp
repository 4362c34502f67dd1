/*
 * Gives channels and drop reasons their text names, looks rules up in a protocol's table, and adds
 * the link's own entries to it. Lookups return a pointer into the table's vectors, or null when
 * nothing matches. Adding entries can move that storage, so the table must be complete before such
 * a pointer is kept.
 */
#include "net/link/channels.hpp"

#include "net/link/replication.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace net::link {

std::string_view channel_name(Channel channel)
{
    // Indexed by the enum's value, so the order must follow Channel: Control is 4 and gives
    // "control". One name too few would still compile and yield an empty name.
    static constexpr std::array<std::string_view, CHANNEL_COUNT> names{"lobby", "pawn",    "zed",
                                                                       "game",  "control", "replication"};
    const auto index = static_cast<std::size_t>(channel);
    return index < names.size() ? names[index] : "unknown";
}

std::string_view drop_reason_name(DropReason reason)
{
    static constexpr std::array<std::string_view, DROP_REASON_COUNT> names{
        "replay", "bad_seal", "unknown_type", "wrong_direction", "undecodable", "oversized", "not_connected",
        "rate_limited"};
    const auto index = static_cast<std::size_t>(reason);
    return index < names.size() ? names[index] : "unknown";
}

const ChannelRule* Registry::channel(Channel id) const
{
    const auto found = std::ranges::find(channels, id, &ChannelRule::channel);
    return found == channels.end() ? nullptr : &*found;
}

const MessageRule* Registry::message(std::uint32_t type) const
{
    const auto found = std::ranges::find(messages, type, &MessageRule::type);
    return found == messages.end() ? nullptr : &*found;
}

const RecordRule* Registry::record(std::uint32_t kind) const
{
    const auto found = std::ranges::find(records, kind, &RecordRule::kind);
    return found == records.end() ? nullptr : &*found;
}

// Appends without looking for existing entries: a message number the protocol already used would
// hide the link's rule, since lookups take the first match.
void add_link_rules(Registry& registry)
{
    // Clients send nothing on either: the handshake is checked by the link itself.
    registry.channels.push_back({Channel::Control, Delivery::OrderedReliable, Direction::Both, 1024});
    registry.channels.push_back({Channel::Replication, Delivery::OrderedReliable, Direction::HostToClient, 0});
    for (const auto& [name, type] : {std::pair{"replica_spawn", REPLICA_SPAWN}, {"replica_update", REPLICA_UPDATE},
                                     {"replica_despawn", REPLICA_DESPAWN}, {"replica_batch", REPLICA_BATCH}})
        registry.messages.push_back({name, type, Channel::Replication, Direction::HostToClient, {}});
}

} // namespace net::link

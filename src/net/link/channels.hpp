#pragma once
// What a link may carry: its channels with their delivery modes and
// directions, and the message types registered on them. The link checks every
// message it sends and receives against this table; whatever breaks it is
// dropped and counted, never delivered.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net::link {

// The link's channels, in their wire order. The first four carry the game's
// messages; `Control` carries the handshake, `Replication` the host's records.
enum class Channel : std::uint8_t { Lobby, Pawn, Zed, Game, Control, Replication };
inline constexpr std::size_t CHANNEL_COUNT = 6;
std::string_view channel_name(Channel channel);

// Every message arrives once and in order, or it may be lost and an older one
// than the newest received is discarded.
enum class Delivery : std::uint8_t { OrderedReliable, SequencedUnreliable };

// Who may send: a message against its direction is dropped by the receiver.
enum class Direction : std::uint8_t { ClientToHost, HostToClient, Both };

// Which end of a link this process is.
enum class Side : std::uint8_t { Host, Client };

// A side may send in `direction`.
constexpr bool may_send(Side side, Direction direction)
{
    return direction == Direction::Both ||
           (side == Side::Host ? direction == Direction::HostToClient : direction == Direction::ClientToHost);
}

struct ChannelRule {
    Channel channel = Channel::Game;
    Delivery delivery = Delivery::OrderedReliable;
    Direction direction = Direction::Both;
    std::size_t client_cap = 0; // largest message a client may send on it (type and payload)
};

// True when `payload` reads as the message: the whole payload is one value,
// and from a client, every float in it is finite.
using PayloadCheck = std::function<bool(std::span<const std::uint8_t> payload, Side sender)>;

struct MessageRule {
    std::string name;
    std::uint32_t type = 0; // the message's number, unique within the whole table
    Channel channel = Channel::Game;
    Direction direction = Direction::Both;
    PayloadCheck check; // none: the payload is checked by its reader (replication)
};

// A replicated record: the host's bytes of it, read by clients with `check`.
struct RecordRule {
    std::string name;
    std::uint32_t kind = 0; // the record's number
    PayloadCheck check;
    std::size_t limit = 0; // most records of this kind a client keeps; 0: no limit
};

// The protocol as the link enforces it. Both ends must hold the same table.
struct Registry {
    std::vector<ChannelRule> channels; // one per channel that may carry messages
    std::vector<MessageRule> messages;
    std::vector<RecordRule> records;

    const ChannelRule* channel(Channel channel) const;
    const MessageRule* message(std::uint32_t type) const;
    const RecordRule* record(std::uint32_t kind) const;
};

// Adds the link's own channels (control, replication) and the replication
// messages to a protocol's table.
void add_link_rules(Registry& registry);

// Why a received message was not delivered.
enum class DropReason : std::uint8_t {
    Replay,        // its counter is not above the last accepted on its channel
    BadSeal,       // it does not open under the link's key
    UnknownType,   // no message of that number on that channel
    WrongDirection, // its sender may not send it
    Undecodable,   // its payload does not read as the message
    Oversized,     // above the channel's cap for a client
    NotConnected,  // a message before the handshake finished
    RateLimited,   // beyond what a client may send on the channel per second
};
inline constexpr std::size_t DROP_REASON_COUNT = 8;
std::string_view drop_reason_name(DropReason reason);

} // namespace net::link

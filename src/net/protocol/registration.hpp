#pragma once
// The protocol as both ends register it: four replicated records and
// twenty-one messages numbered by their order here, and the channels that
// carry them with their directions. Both ends must hold the same lists in the
// same order.
#include "net/link/channels.hpp"
#include "net/link/link_host.hpp"
#include "net/protocol/codec.hpp"
#include "net/protocol/messages.hpp"

#include <cstdint>
#include <optional>
#include <tuple>

namespace core {
class App;
}

namespace net::protocol {

using Records = std::tuple<NetPlayer, NetGame, NetPawn, NetWave>;

using Messages =
    std::tuple<LobbyRequest, PawnUpdate, ZedSnapshot, Stamped<PlayerEvent>, Stamped<KillCredit>, Stamped<NetHit>,
               Stamped<PlayerStartMsg>, Stamped<ProjectileFx>, DoorStates, MapEventsMsg, MapEffectStates,
               Stamped<world::door::DoorRequest>, game::zed_time::ZedTimeCommand, ZedTimeRequest,
               game::pickups::PickupStates, Stamped<game::pickups::PickupRequest>,
               Stamped<game::pickups::PickupNotice>, Stamped<game::pickups::DropRequest>, Stamped<HealRequest>,
               MapVoteRequest, MapVoteState>;

namespace detail {
template <class T, class Tuple>
struct index_of;
template <class T, class... A>
struct index_of<T, std::tuple<T, A...>> : std::integral_constant<std::uint32_t, 0> {};
template <class T, class U, class... A>
struct index_of<T, std::tuple<U, A...>>
    : std::integral_constant<std::uint32_t, 1 + index_of<T, std::tuple<A...>>::value> {};
} // namespace detail

// A message's number on the wire: its place in the list, from 1.
template <class M>
inline constexpr std::uint32_t message_type = detail::index_of<M, Messages>::value + 1;
// A record's number in replication, from 1.
template <class R>
inline constexpr std::uint32_t record_kind = detail::index_of<R, Records>::value + 1;

struct MessagePlace {
    link::Channel channel;
    link::Direction direction;
};
// Where each message travels and who sends it, in the order of Messages.
MessagePlace message_place(std::uint32_t type);

// The table both ends enforce: the four channels with their delivery, direction
// and client caps (1 KiB lobby and pawn, 16 KiB game), the link's own channels,
// every message and every record with its reader.
link::Registry protocol_registry();

// The registered protocol, a resource of every networked process.
struct Protocol {
    link::Registry registry;
};

// Inserts Protocol.
void register_protocol(core::App& app);

// Sends a message on its channel; false when this side may not send it (see LinkHost::send).
template <class M>
bool send(link::LinkHost& link, std::uint64_t peer, const M& message)
{
    return link.send(peer, message_place(message_type<M>).channel, message_type<M>, encode(message));
}
template <class M>
bool send_to_all(link::LinkHost& link, const M& message)
{
    return link.send_to_all(message_place(message_type<M>).channel, message_type<M>, encode(message));
}

// The message a delivered event carries, when it is one of type M.
template <class M>
std::optional<M> read(const link::LinkEvent& event)
{
    if (event.kind != link::LinkEvent::Kind::Message || event.type != message_type<M>)
        return std::nullopt;
    auto decoded = decode<M>(event.payload);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->value);
}

// A replicated record's value from its bytes.
template <class R>
std::optional<R> read_record(std::span<const std::uint8_t> bytes)
{
    auto decoded = decode<R>(bytes);
    if (!decoded || decoded->used != bytes.size())
        return std::nullopt;
    return std::move(decoded->value);
}

} // namespace net::protocol

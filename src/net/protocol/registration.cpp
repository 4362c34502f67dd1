#include "net/protocol/registration.hpp"

#include "core/app.hpp"
#include "net/server/server.hpp"

#include <array>
#include <string>

namespace net::protocol {
namespace {

using link::Channel;
using link::Direction;

constexpr std::size_t SMALL_CAP = 1024;
constexpr std::size_t GAME_CAP = 16 * 1024;

// In the order of Messages.
constexpr std::array<MessagePlace, std::tuple_size_v<Messages>> PLACES{{
    {Channel::Lobby, Direction::ClientToHost}, // LobbyRequest
    {Channel::Pawn, Direction::ClientToHost},  // PawnUpdate
    {Channel::Zed, Direction::HostToClient},   // ZedSnapshot
    {Channel::Game, Direction::HostToClient},  // PlayerEvent
    {Channel::Game, Direction::HostToClient},  // KillCredit
    {Channel::Game, Direction::ClientToHost},  // NetHit
    {Channel::Game, Direction::HostToClient},  // PlayerStartMsg
    {Channel::Game, Direction::HostToClient},  // ProjectileFx
    {Channel::Game, Direction::HostToClient},  // DoorStates
    {Channel::Game, Direction::HostToClient},  // MapEventsMsg
    {Channel::Game, Direction::HostToClient},  // MapEffectStates
    {Channel::Game, Direction::ClientToHost},  // DoorRequest
    {Channel::Game, Direction::HostToClient},  // ZedTimeCommand
    {Channel::Game, Direction::ClientToHost},  // ZedTimeRequest
    {Channel::Game, Direction::HostToClient},  // PickupStates
    {Channel::Game, Direction::ClientToHost},  // PickupRequest
    {Channel::Game, Direction::HostToClient},  // PickupNotice
    {Channel::Game, Direction::ClientToHost},  // DropRequest
    {Channel::Game, Direction::ClientToHost},  // HealRequest
    {Channel::Game, Direction::ClientToHost},  // MapVoteRequest
    {Channel::Game, Direction::HostToClient},  // MapVoteState
}};

// The whole payload is one value of T; from a client its floats are finite.
template <class T>
link::PayloadCheck reads_as()
{
    return [](std::span<const std::uint8_t> payload, link::Side sender) {
        const auto decoded = decode<T>(payload);
        return decoded && decoded->used == payload.size() && (sender == link::Side::Host || all_finite(decoded->value));
    };
}

// What a client keeps of each record: the players and their pawns, one game,
// one wave. A host that sends more gets no further records stored.
template <class R>
constexpr std::size_t record_limit()
{
    return std::is_same_v<R, NetPlayer> || std::is_same_v<R, NetPawn> ? server::PLAYER_LIMIT : 1;
}

template <class T>
std::string type_name()
{
    const std::string_view name = record_name<T>;
    return std::string(name.empty() ? "message" : name);
}

} // namespace

MessagePlace message_place(std::uint32_t type)
{
    return type >= 1 && type <= PLACES.size() ? PLACES[type - 1] : MessagePlace{Channel::Game, Direction::Both};
}

link::Registry protocol_registry()
{
    link::Registry registry;
    [&]<class... R>(std::tuple<R...>*) {
        (registry.records.push_back({type_name<R>(), record_kind<R>, reads_as<R>(), record_limit<R>()}), ...);
    }(static_cast<Records*>(nullptr));
    [&]<class... M>(std::tuple<M...>*) {
        (registry.messages.push_back({type_name<M>(), message_type<M>, message_place(message_type<M>).channel,
                                      message_place(message_type<M>).direction, reads_as<M>()}),
         ...);
    }(static_cast<Messages*>(nullptr));
    registry.channels = {
        {Channel::Lobby, link::Delivery::OrderedReliable, Direction::ClientToHost, SMALL_CAP},
        {Channel::Pawn, link::Delivery::SequencedUnreliable, Direction::ClientToHost, SMALL_CAP},
        {Channel::Zed, link::Delivery::SequencedUnreliable, Direction::HostToClient, 0},
        {Channel::Game, link::Delivery::OrderedReliable, Direction::Both, GAME_CAP},
    };
    link::add_link_rules(registry);
    return registry;
}

void register_protocol(core::App& app)
{
    app.insert_resource(Protocol{protocol_registry()});
}

} // namespace net::protocol

#pragma once
// A secure link end on ENet: a host that takes remote links, or a client
// joined to one. One thread owns the ENet host and services it all the time,
// so a long frame (a map load) drops no link; the schedules trade plain
// messages with it through two queues. The thread seals, opens and checks
// every message against the registry (channels.hpp); only messages that pass
// reach take_events().
//
// A link is connected only after the handshake of seal.hpp; a client holds
// what the host sent on the other channels before its accept arrived (a lost
// accept is sent again after them) and delivers it once connected. Refused links
// are told why in ENet's disconnect notice and logged ("net_link_refused").
// Stopping (the destructor) sends disconnect notices to every link. A link
// whose peer sends no datagram at all for `link_timeout` is closed as timed
// out; lost datagrams and slow acknowledgements alone end no link whose peer
// is still heard. A connected link unheard for `silence_notice` is reported
// interrupted ("net_link_interrupted") and, at its peer's next datagram,
// resumed ("net_link_resumed"), so the game can show the player a stall that
// the link rides out.
//
// Peers that have not finished the handshake are pending: each gets the
// handshake deadline from its first datagram and short ENet time-outs, an
// address holds a few pending peers at most (its further CONNECTs are
// dropped), and pending peers have slots of their own beyond `max_links`.
// Those that vanish or are turned away are summed up in one log line a
// second ("net_link_pending_dropped"). A host takes at most a burst and then
// a steady number of messages a second on each channel of a link; the rest
// are dropped ("rate_limited").
//
// Still possible for an attacker on the path: ENet's own headers are not
// sealed, so packets can be dropped, delayed or a link ended; and many
// addresses that never finish the handshake hold the pending slots until the
// deadline.
#include "base/join_address.hpp"
#include "net/link/channels.hpp"
#include "net/link/keys.hpp"
#include "net/link/seal.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _ENetHost;

namespace net::link {

// Why a link was refused or closed; travels in ENet's disconnect notice.
enum class Refusal : std::uint32_t {
    None,
    BadKey,
    ProtocolMismatch,
    BadClientId,       // 0 is the host's own player
    DuplicateClientId, // another link has that id
    HandshakeTimeout,
    ServerFull,
    Closing, // the other end stopped
};
std::string_view refusal_name(Refusal refusal);

// On a host, the host's own player; on a client, the host.
inline constexpr std::uint64_t HOST_PEER = 0;

// Largest ENet packet, and the most a link may hold waiting for delivery.
inline constexpr std::size_t MAX_PACKET = 256 * 1024;
inline constexpr std::size_t MAX_WAITING = 1024 * 1024;

struct LinkSettings {
    Side side = Side::Host;
    Ipv4SocketAddress address;  // host: where to bind; client: the host
    ConnectionKey key;
    std::uint64_t protocol = 0;
    std::uint64_t client_id = 0; // client
    Registry registry;
    std::size_t max_links = 8; // host: remote links past the handshake
    std::size_t pending_slots = 64; // host: further slots for peers in the handshake
    std::size_t pending_per_address = 5; // host: most peers of one address in the handshake (five players on one machine)
    std::uint32_t client_messages_per_second = 400; // host: per link and channel, after a burst of twice that
    std::chrono::milliseconds handshake_deadline{5000}; // host
    std::chrono::milliseconds connect_timeout{20000};   // client
    std::chrono::milliseconds link_timeout{15000};      // silence that ends a link
    std::chrono::milliseconds silence_notice{1000};     // silence that marks a connected link interrupted
    // Test hook, called on the link thread for every datagram the ENet host
    // receives (ENet's intercept: 1 drops it, 0 lets ENet read it).
    std::function<int(_ENetHost&)> intercept;
};

struct LinkEvent {
    // Interrupted: the peer has been silent for the silence notice; Resumed:
    // it is heard again. Both only between Connected and Disconnected.
    enum class Kind : std::uint8_t { Connected, Disconnected, Message, Interrupted, Resumed };
    Kind kind = Kind::Message;
    std::uint64_t peer = 0; // a client's id on the host; HOST_PEER on a client
    Channel channel = Channel::Game;
    std::uint32_t type = 0;
    Bytes payload;
    std::string reason; // Disconnected
};

// Messages dropped on one link, by reason.
struct LinkCounters {
    std::array<std::uint64_t, DROP_REASON_COUNT> dropped{};
    std::uint64_t delivered = 0;
    std::uint64_t total_dropped() const;
};

class LinkHost {
public:
    // Starts the thread; the error is why the ENet host could not be made.
    static std::expected<std::unique_ptr<LinkHost>, std::string> start(LinkSettings settings);
    ~LinkHost();
    LinkHost(const LinkHost&) = delete;
    LinkHost& operator=(const LinkHost&) = delete;

    // The local UDP port (a host bound to port 0 gets one from the system).
    std::uint16_t port() const;
    Side side() const;

    // Queues a message for one link (a host's link id, or HOST_PEER on a client).
    // False, and nothing sent, when this side may not send the type on that
    // channel, a client's message is above the channel's cap, or the peer is
    // the host's own player (its sends are dropped).
    bool send(std::uint64_t peer, Channel channel, std::uint32_t type, Bytes payload);
    // Queues a message for every connected remote link of a host.
    bool send_to_all(Channel channel, std::uint32_t type, Bytes payload);
    // Ends a link with a reason (a host refusing a player it cannot admit).
    void disconnect(std::uint64_t peer, Refusal reason);

    // What happened since the last call, in order.
    std::vector<LinkEvent> take_events();
    // The drop counters of a link (zero once it is gone).
    LinkCounters counters(std::uint64_t peer) const;

    struct Shared;

private:
    explicit LinkHost(std::shared_ptr<Shared> shared);
    bool allowed(Channel channel, std::uint32_t type, std::size_t size) const;

    std::shared_ptr<Shared> shared_;
};

} // namespace net::link

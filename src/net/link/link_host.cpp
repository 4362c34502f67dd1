/*
 * Runs encrypted message links over ENet, as a host with many peers or a client with one, on a
 * thread of its own. Calls from other threads check a message and queue it under one lock. The
 * link thread takes the queue, services ENet, moves each link through the handshake, and posts
 * events that the owner collects with take_events(). Apart from the queue, the events and the
 * published counters, the state belongs to the link thread and is used without the lock. start()
 * must therefore finish the setup before the thread runs, and the destructor stops and joins that
 * thread.
 */
#include "net/link/link_host.hpp"

#include "core/threads.hpp"

#include "base/event_log.hpp"
#include "net/sockets.hpp"

#include <enet/enet.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace net::link {
namespace {

using Clock = std::chrono::steady_clock;

// Control messages of the handshake, under the session keys.
constexpr std::uint32_t CONFIRM = 96;
// The client sends CONFIRM and the host answers with ACCEPT, each under the new session keys, so
// each side proves to the other that it derived the same ones. receive_sealed() compares these
// numbers itself on the Control channel and does not look them up in the registry.
constexpr std::uint32_t ACCEPT = 97;
// The payload limit a host puts on a client's sealed Control messages; the other channels take
// theirs from their rule's client_cap.
constexpr std::size_t CONTROL_CAP = 1024;
// Any datagram moves last_heard, so these pings keep an idle link from looking silent. The silence
// notice and the link time-out must stay well above this interval.
constexpr std::uint32_t PING_INTERVAL_MS = 100;
// Bounds how long close_all() waits for its notices to be acknowledged, and so how long the
// destructor's join can take.
constexpr auto CLOSE_WAIT = std::chrono::milliseconds(300);
// ENet's time-outs for a peer in the handshake run a little past its
// deadline (ENet's default waits up to 30 s), so that the deadline's refusal
// is what the peer hears.
constexpr std::int64_t PENDING_TIMEOUT_GRACE_MS = 1000;
// How long the oldest of an address's peers in the handshake keeps its slot
// against a newcomer of the same address.
constexpr auto PENDING_HOLD = std::chrono::milliseconds(1500);
// ENet ends a link when one reliable packet stays unacknowledged for its
// time-out, which a few losses in a row reach on a link that still talks.
// A live link is ended by its own silence check instead (link_timeout); ENet's
// limits, well past it, stay only as a backstop for a peer that talks but
// never acknowledges.
constexpr std::int64_t LIVE_TIMEOUT_MARGIN_MS = 5000;
// ENet doubles a reliable command's resend interval at each loss (1.3.18
// without any bound): a few losses in a row would hold an ordered channel
// back for tens of seconds. A lost reliable command is sent again at least
// this often.
constexpr enet_uint32 RESEND_INTERVAL_CAP_MS = 1000;
// The least time between two summary lines about dropped handshake peers, so a flood of CONNECTs
// does not flood the log.
constexpr auto SUMMARY_INTERVAL = std::chrono::seconds(1);

// A link's allowance of messages on one channel: refilled at a steady rate
// up to a burst.
struct RateBucket {
    // Fractions are kept between messages; a message needs a whole token.
    double tokens = 0.0;
    Clock::time_point last;
};

// One request from another thread, queued under the lock and carried out by handle() on the link
// thread. Send uses peer, channel, type and payload; SendAll ignores peer; Disconnect reads just
// peer and reason.
struct Outgoing {
    enum class Kind : std::uint8_t { Send, SendAll, Disconnect };
    Kind kind = Kind::Send;
    std::uint64_t peer = 0;
    Channel channel = Channel::Game;
    std::uint32_t type = 0;
    Bytes payload;
    Refusal reason = Refusal::None;
};

// A host's link goes AwaitHello, AwaitConfirm, Connected; a client's goes AwaitEnet, AwaitWelcome,
// AwaitAccept, Connected. Refused is final: the entry stays in the map, ignoring what arrives,
// until ENet reports the disconnect or the host shuts down.
enum class Stage : std::uint8_t { AwaitEnet, AwaitHello, AwaitWelcome, AwaitConfirm, AwaitAccept, Connected, Refused };

// The program's side of one ENet peer. The links map owns it, while the ENet peer's data field
// holds a plain pointer to it for note_heard(), so that field must be cleared before the entry is
// erased during normal running.
struct PeerLink {
    ENetPeer* peer = nullptr;
    Stage stage = Stage::AwaitHello;
    // On a host, the client's id, 0 until its hello has been opened. On a client, its own id, used
    // in log lines; events there name HOST_PEER instead.
    std::uint64_t id = 0;
    std::optional<Hello> hello;
    // Empty until both nonces are known. The stages that on_receive() passes to receive_sealed()
    // are entered after it is filled, which is why that method uses it unchecked.
    std::optional<LinkSeal> seal;
    // Used on the host side alone; a client's limit is client_deadline.
    Clock::time_point deadline;
    Clock::time_point last_heard; // the last datagram from the peer
    std::optional<Clock::time_point> interrupted_after; // while reported interrupted: the last datagram before
    std::string addr;
    LinkCounters counters;
    // One flag per drop reason: a peer that repeats the same bad message costs one log line per
    // link.
    std::array<bool, DROP_REASON_COUNT> logged{};
    std::array<RateBucket, CHANNEL_COUNT> buckets{};
    // On a client: what the host sent before its accept arrived, in arrival order.
    std::vector<std::pair<Channel, LinkSeal::Opened>> early;
    // Sum of the payload sizes in early, which hold_early() keeps within MAX_WAITING.
    std::size_t early_bytes = 0;
};

// Takes one message from the bucket; false when it is empty.
bool take_token(RateBucket& bucket, double per_second, Clock::time_point now)
{
    // The bucket holds at most two seconds' worth. At 50 messages a second that is 100 tokens: an
    // empty bucket has 0.5 after 10 ms and refuses, and 1.5 after 30 ms, when it lets one message
    // through and keeps 0.5.
    const double burst = 2.0 * per_second;
    const std::chrono::duration<double> since = now - bucket.last;
    bucket.tokens = std::min(burst, bucket.tokens + since.count() * per_second);
    // Moved on a refusal as well, because the time since the last call has just been credited;
    // leaving it would credit that time again.
    bucket.last = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

// True while ENet itself is still setting the peer up, before its CONNECT event has been handed
// out. In these states on_connect() has not run, so a host has no PeerLink for the peer.
bool in_enet_handshake(const ENetPeer& peer)
{
    return peer.state == ENET_PEER_STATE_CONNECTING || peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           peer.state == ENET_PEER_STATE_CONNECTION_PENDING || peer.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

// The peer slot a received datagram names in its header, if any.
std::optional<std::size_t> datagram_peer_index(const ENetHost& host)
{
    // The peer field is the first two bytes, so anything shorter names no slot.
    if (!host.receivedData || host.receivedDataLength < 2)
        return std::nullopt;
    const auto peer_field = static_cast<enet_uint16>(host.receivedData[0] << 8 | host.receivedData[1]);
    // The top bits carry flags and a session number, and the low twelve the slot. For example
    // 0x9005 has the sent-time flag and session 1 set, and names slot 5.
    const auto index =
        static_cast<std::size_t>(peer_field & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    // A peer that is just connecting has no slot yet and sends the highest index, which lies
    // beyond peerCount; the test also keeps the caller's array access in range.
    if (index >= host.peerCount)
        return std::nullopt;
    return index;
}

// With a link_timeout of 10 s, ENet's limits become 15 s and 30 s, so check_silence() acts first
// on a silent peer. The lower clamp matters because ENet reads 0 as its own default, and the upper
// one keeps the doubled value within 32 bits.
void live_timeouts(ENetPeer* peer, std::chrono::milliseconds link_timeout)
{
    const auto minimum = static_cast<enet_uint32>(
        std::clamp<std::int64_t>(link_timeout.count() + LIVE_TIMEOUT_MARGIN_MS, 1, 600000));
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, minimum, 2 * minimum);
}

std::int64_t milliseconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Runs after each service pass, since ENet may double an interval again whenever it resends. Both
// the commands and the peer's next check time must be brought forward: with the old nextTimeout
// ENet would not look at the shortened commands until the longer wait was over.
void cap_resend_intervals(ENetPeer& peer)
{
    ENetList& sent = peer.sentReliableCommands;
    // An empty list begins at its own end marker, which is not a command and must not be read as
    // one below.
    if (enet_list_empty(&sent))
        return;
    for (ENetListIterator at = enet_list_begin(&sent); at != enet_list_end(&sent); at = enet_list_next(at)) {
        // ENet's list node is the first member of the command, which is what makes this cast
        // valid.
        auto& command = *reinterpret_cast<ENetOutgoingCommand*>(at);
        command.roundTripTimeout = std::min(command.roundTripTimeout, RESEND_INTERVAL_CAP_MS);
    }
    // ENet looks at its sent commands again at nextTimeout, set from the first.
    const auto& first = *reinterpret_cast<const ENetOutgoingCommand*>(enet_list_begin(&sent));
    const enet_uint32 due = first.sentTime + first.roundTripTimeout;
    // The difference is taken unsigned and then read as signed. With due at 5 and nextTimeout at
    // 4294967290 it is 11, so due is later, although a plain comparison would call it earlier.
    if (static_cast<std::int32_t>(due - peer.nextTimeout) < 0) // earlier, on a wrapping millisecond clock
        peer.nextTimeout = due;
}

// Whether a received datagram opens with ENet's CONNECT command.
bool is_connect_datagram(const ENetHost& host)
{
    // Four bytes are the least that the longer header needs; the test further down makes sure that
    // a command byte follows the header.
    if (!host.receivedData || host.receivedDataLength < 4)
        return false;
    const auto peer_field = static_cast<enet_uint16>(host.receivedData[0] << 8 | host.receivedData[1]);
    // The command byte of a compressed datagram cannot be read here. It is left to ENet, for which
    // start() sets no compressor.
    if (peer_field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return false;
    // The peer field takes two bytes and the optional sent time two more. A checksum would add to
    // this, but start() sets none; turning one on means changing this offset.
    const std::size_t header = (peer_field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    return host.receivedDataLength > header &&
           (host.receivedData[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

// ENet keeps the address in network order but the port in host order, so only the address is
// converted. Once converted, 0x7F000001 prints as 127.0.0.1.
std::string address_text(const ENetAddress& address)
{
    const std::uint32_t ip = ENET_NET_TO_HOST_32(address.host);
    return fmt::format("{}.{}.{}.{}:{}", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, address.port);
}

// ENet's set-up is for the whole process, so several LinkHosts share one call, even when they
// start on different threads. A failure ends the program, and start() therefore has no error to
// pass on.
void start_enet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        start_sockets();
        if (enet_initialize() != 0)
            std::abort();
    });
}

} // namespace

// These names go into the log and also into the text of Disconnected events, so changing one
// changes what the owner receives.
std::string_view refusal_name(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None: return "none";
    case Refusal::BadKey: return "bad_key";
    case Refusal::ProtocolMismatch: return "protocol_mismatch";
    case Refusal::BadClientId: return "bad_client_id";
    case Refusal::DuplicateClientId: return "duplicate_client_id";
    case Refusal::HandshakeTimeout: return "handshake_timeout";
    case Refusal::ServerFull: return "server_full";
    case Refusal::Closing: return "closing";
    }
    // Can be reached: on_disconnect() casts a number sent by the other side to Refusal, and it
    // need not be one of the listed values.
    return "unknown";
}

std::uint64_t LinkCounters::total_dropped() const
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : dropped)
        total += count;
    return total;
}

// What the schedules and the link thread share; everything else belongs to the thread.
struct LinkHost::Shared {
    // Set by start() before the thread exists and not changed afterwards, which is why both the
    // public methods and the link thread read it without the lock.
    LinkSettings settings;
    // Made by start(), then used and finally destroyed by the link thread, because ENet hosts are
    // not made for use by two threads at once.
    ENetHost* host = nullptr;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    mutable std::mutex lock; // guards the three below
    std::deque<Outgoing> outgoing;
    std::vector<LinkEvent> events;
    // Copies for LinkHost::counters(), under the client's id on a host and under HOST_PEER on a
    // client. The link thread's own numbers are in PeerLink.
    std::map<std::uint64_t, LinkCounters> counters;

    // Link thread only.
    std::map<ENetPeer*, std::unique_ptr<PeerLink>> links;
    // One limit for ENet's connect and the handshake together, set in start() from
    // connect_timeout.
    Clock::time_point client_deadline;
    std::map<ENetPeer*, Clock::time_point> pending_since; // host: peers in the handshake, from their first datagram
    struct PendingDrops {
        std::uint64_t timed_out = 0;  // gone or reset before the handshake ended
        std::uint64_t turned_away = 0; // CONNECTs beyond an address's share
        // Each address once, as the summary logs how many there were.
        std::vector<std::uint32_t> addresses;
        Clock::time_point next_line;
    } pending_drops;

    void run();
    void service(ENetEvent& event);
    void on_connect(ENetPeer* peer);
    void on_receive(PeerLink& link, Channel channel, std::span<const std::uint8_t> bytes);
    void on_disconnect(ENetPeer* peer, std::uint32_t data);
    void close_link(ENetPeer* peer, const std::string& why);
    void note_heard(const ENetHost& enet);
    void check_silence(Clock::time_point now);
    void note_interrupted(PeerLink& link);
    void note_resumed(PeerLink& link);
    bool live(const PeerLink& link) const;
    void host_hello(PeerLink& link, std::span<const std::uint8_t> bytes);
    void receive_sealed(PeerLink& link, Channel channel, std::span<const std::uint8_t> bytes);
    void deliver(PeerLink& link, Channel channel, LinkSeal::Opened opened);
    void hold_early(PeerLink& link, Channel channel, LinkSeal::Opened opened);
    void drop(PeerLink& link, DropReason reason, Channel channel);
    void refuse(PeerLink& link, Refusal reason);
    void connected(PeerLink& link);
    void send_sealed(PeerLink& link, Channel channel, std::uint32_t type, std::span<const std::uint8_t> payload);
    void send_raw(ENetPeer* peer, Channel channel, Bytes bytes);
    void handle(const Outgoing& out);
    void handle_outgoing();
    void check_deadlines();
    void check_pending_peers(Clock::time_point now);
    void note_pending_drop(std::uint32_t address, bool turned_away);
    void write_pending_summary(Clock::time_point now);
    bool intercept_datagram(ENetHost& enet);
    bool pending(const ENetPeer& peer) const;
    std::optional<Clock::time_point> pending_from(const ENetPeer& peer) const;
    void evict_pending(ENetPeer* peer);
    void pending_timeouts(ENetPeer* peer) const;
    void close_all();
    void post(LinkEvent event);
    PeerLink* connected_link(std::uint64_t id);
};

namespace {

// The link whose ENet host this thread services (ENet's intercept callback
// has no user data; each link thread owns exactly one ENet host).
thread_local LinkHost::Shared* current_link = nullptr;

// Returning 1 tells ENet that the datagram has been dealt with and must not be processed; 0 lets
// it go on.
int call_intercept(ENetHost* host, ENetEvent*)
{
    return current_link && current_link->intercept_datagram(*host) ? 1 : 0;
}

} // namespace

// Minimum and maximum are equal, so ENet gives up at one fixed point: a 10 s deadline gives 11 s
// for both.
void LinkHost::Shared::pending_timeouts(ENetPeer* peer) const
{
    const auto timeout = static_cast<enet_uint32>(
        std::clamp<std::int64_t>(settings.handshake_deadline.count() + PENDING_TIMEOUT_GRACE_MS, 1, 60000));
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, timeout, timeout);
}

// Covers both parts of a host's handshake: ENet's own, then the hello and confirm that follow it.
// A peer keeps counting against its address's share until it is Connected or Refused.
bool LinkHost::Shared::pending(const ENetPeer& peer) const
{
    if (in_enet_handshake(peer))
        return true;
    const auto found = links.find(const_cast<ENetPeer*>(&peer));
    return found != links.end() &&
           (found->second->stage == Stage::AwaitHello || found->second->stage == Stage::AwaitConfirm);
}

// A host drops the CONNECTs of an address that already has its share of
// peers in the handshake; the test hook sees every datagram first.
bool LinkHost::Shared::intercept_datagram(ENetHost& enet)
{
    // A datagram the hook takes is gone before note_heard(), so it does not count as a sign of
    // life and simulated loss looks like real silence.
    if (settings.intercept && settings.intercept(enet) != 0)
        return true;
    note_heard(enet);
    if (settings.side != Side::Host || !is_connect_datagram(enet))
        return false;
    std::size_t same_address = 0;
    ENetPeer* oldest = nullptr;
    Clock::time_point oldest_from{};
    for (std::size_t i = 0; i < enet.peerCount; ++i) {
        ENetPeer& peer = enet.peers[i];
        // A freed slot still holds the address of its last peer, so its state has to be checked
        // before the address means anything.
        if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.address.host != enet.receivedAddress.host)
            continue;
        // ENet answers a repeated CONNECT of a known peer itself.
        if (peer.address.port == enet.receivedAddress.port)
            return false;
        // Links that are past the handshake do not use up the share, so several players behind one
        // address can be connected together.
        if (!pending(peer))
            continue;
        ++same_address;
        const std::optional<Clock::time_point> from = pending_from(peer);
        // A peer that arrived earlier in this same service pass may not have been noted yet. It
        // counts towards the share but has no start time, so it is not a candidate for eviction.
        if (from && (!oldest || *from < oldest_from)) {
            oldest = &peer;
            oldest_from = *from;
        }
    }
    // With a share of 2, the first two CONNECTs find 0 and 1 peers and pass; the third finds 2 and
    // has to take the oldest one's place or be dropped.
    if (same_address < settings.pending_per_address)
        return false;
    // A full share gives way to a newcomer of the same address once its
    // oldest peer has waited a while: half-open peers from a player's own
    // address cannot keep the player out.
    if (oldest && Clock::now() - oldest_from >= PENDING_HOLD) {
        // The slot is free again before ENet handles this very datagram, so the newcomer can take
        // it at once.
        evict_pending(oldest);
        return false;
    }
    note_pending_drop(enet.receivedAddress.host, true);
    return true;
}

// The start time moves during the handshake. Until on_connect() it is in pending_since; afterwards
// it is worked back from the deadline, which was set to that time plus handshake_deadline. A
// deadline of 17 s with 5 s allowed gives 12 s again.
std::optional<Clock::time_point> LinkHost::Shared::pending_from(const ENetPeer& peer) const
{
    if (const auto seen = pending_since.find(const_cast<ENetPeer*>(&peer)); seen != pending_since.end())
        return seen->second;
    const auto found = links.find(const_cast<ENetPeer*>(&peer));
    if (found != links.end() && (found->second->stage == Stage::AwaitHello || found->second->stage == Stage::AwaitConfirm))
        return found->second->deadline - settings.handshake_deadline;
    return std::nullopt;
}

// enet_peer_reset() tells the peer nothing and raises no event, so on_disconnect() will not follow
// and the records are removed here. Were the pending_since entry left, check_pending_peers() would
// find it without a waiting peer and count the same drop twice.
void LinkHost::Shared::evict_pending(ENetPeer* peer)
{
    const std::uint32_t address = peer->address.host;
    if (links.contains(peer))
        close_link(peer, "evicted");
    pending_since.erase(peer);
    enet_peer_reset(peer);
    note_pending_drop(address, false);
}

// Any datagram from a link's peer, even one that only acknowledges or pings,
// shows that the peer is still there.
void LinkHost::Shared::note_heard(const ENetHost& enet)
{
    const auto index = datagram_peer_index(enet);
    if (!index)
        return;
    const ENetPeer& peer = enet.peers[*index];
    // The slot number is just what the datagram claims. Address and port must match too, or a
    // datagram from elsewhere could keep a dead link looking alive. data is null for a peer
    // without a PeerLink.
    if (!peer.data || peer.address.host != enet.receivedAddress.host || peer.address.port != enet.receivedAddress.port)
        return;
    static_cast<PeerLink*>(peer.data)->last_heard = Clock::now();
}

void LinkHost::Shared::note_pending_drop(std::uint32_t address, bool turned_away)
{
    ++(turned_away ? pending_drops.turned_away : pending_drops.timed_out);
    if (std::ranges::find(pending_drops.addresses, address) == pending_drops.addresses.end())
        pending_drops.addresses.push_back(address);
}

// One line a second at most for all the pending peers that went.
void LinkHost::Shared::write_pending_summary(Clock::time_point now)
{
    // next_line starts at the clock's zero, so the first drop is written without waiting; later
    // ones add up until the interval is over.
    if (now < pending_drops.next_line || (pending_drops.timed_out == 0 && pending_drops.turned_away == 0))
        return;
    havenrun::write_event("net_link_pending_dropped",
                          fmt::format("timed_out={} turned_away={} addresses={}", pending_drops.timed_out,
                                      pending_drops.turned_away, pending_drops.addresses.size()));
    // Replacing the whole struct clears both counts and the address list along with setting the
    // next time.
    pending_drops = PendingDrops{.next_line = now + SUMMARY_INTERVAL};
}

// Peers in ENet's own handshake: noted at their first sight with short
// time-outs, and told and dropped at the handshake deadline.
void LinkHost::Shared::check_pending_peers(Clock::time_point now)
{
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* peer = &host->peers[i];
        // A peer with a PeerLink is timed by that link's deadline, so it is left out here.
        const bool waiting = in_enet_handshake(*peer) && !links.contains(peer);
        const auto seen = pending_since.find(peer);
        if (!waiting) {
            // Gone without ever connecting: ENet's time-out or its own reset.
            if (seen != pending_since.end() && !links.contains(peer)) {
                note_pending_drop(peer->address.host, false);
                pending_since.erase(seen);
            }
            // Free slots and peers that have connected both end here; on_connect() has already
            // removed the entry of the latter.
            continue;
        }
        if (seen == pending_since.end()) {
            // A peer is first seen after the service pass that brought its first datagram. One
            // that completes ENet's handshake within a single pass is never noted here, and
            // on_connect() copes with the missing entry.
            pending_since.emplace(peer, now);
            pending_timeouts(peer);
        } else if (now >= seen->second + settings.handshake_deadline) {
            // ENet sends the notice once and frees the slot at once.
            enet_peer_disconnect(peer, static_cast<enet_uint32>(Refusal::HandshakeTimeout));
            note_pending_drop(peer->address.host, false);
            // Without this the next pass would find the entry with no waiting peer and count the
            // drop again.
            pending_since.erase(seen);
        }
    }
    write_pending_summary(now);
}

// Takes the lock itself, and the mutex is not recursive: a caller that already holds it would
// deadlock.
void LinkHost::Shared::post(LinkEvent event)
{
    const std::lock_guard hold(lock);
    events.push_back(std::move(event));
}

// At most one link can match, since host_hello() turns away an id that another link already holds
// in AwaitConfirm or Connected. Links still in the handshake are not found.
PeerLink* LinkHost::Shared::connected_link(std::uint64_t id)
{
    for (auto& [peer, link] : links)
        if (link->stage == Stage::Connected && link->id == id)
            return link.get();
    return nullptr;
}

void LinkHost::Shared::send_raw(ENetPeer* peer, Channel channel, Bytes bytes)
{
    const ChannelRule* rule = settings.registry.channel(channel);
    // A channel without a rule is sent reliably, so that a missing rule does not turn into silent
    // loss.
    const bool reliable = !rule || rule->delivery == Delivery::OrderedReliable;
    // Without the unreliable-fragment flag ENet sends a big unreliable packet reliably.
    const enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    // ENet copies the bytes into the packet, so the buffer may go when this method returns.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    // ENet takes over the packet when the send succeeds; on failure it still belongs to this
    // method and has to be destroyed here.
    if (packet && enet_peer_send(peer, static_cast<enet_uint8>(channel), packet) != 0)
        enet_packet_destroy(packet);
}

void LinkHost::Shared::send_sealed(PeerLink& link, Channel channel, std::uint32_t type,
                                   std::span<const std::uint8_t> payload)
{
    Bytes sealed;
    // Needs the session keys, so callers must have passed the point where link.seal is filled.
    link.seal->seal(channel, type, payload, sealed);
    send_raw(link.peer, channel, std::move(sealed));
}

void LinkHost::Shared::drop(PeerLink& link, DropReason reason, Channel channel)
{
    const auto index = static_cast<std::size_t>(reason);
    ++link.counters.dropped[index];
    if (!link.logged[index]) {
        // The first of each kind per link; the counters keep the rest.
        link.logged[index] = true;
        havenrun::write_event("net_message_dropped", fmt::format("peer={} addr={} channel={} reason={}", link.id,
                                                                 link.addr, channel_name(channel),
                                                                 drop_reason_name(reason)));
    }
    // A host's peer with id 0 has not given a valid hello and has no number to publish its
    // counters under.
    if (link.id != 0 || settings.side == Side::Client) {
        const std::lock_guard hold(lock);
        counters[settings.side == Side::Client ? HOST_PEER : link.id] = link.counters;
    }
}

// Sends the reason as ENet's disconnect data, which the other side's on_disconnect() turns back
// into a name. The entry is not erased, so callers may use this while they loop over links.
void LinkHost::Shared::refuse(PeerLink& link, Refusal reason)
{
    if (link.stage == Stage::Refused)
        return;
    havenrun::write_event("net_link_refused", fmt::format("addr={} client_id={} reason={}", link.addr, link.id,
                                                          refusal_name(reason)));
    // Read before the stage is overwritten, as it decides below whether the owner hears of it.
    const bool was_connected = link.stage == Stage::Connected;
    link.stage = Stage::Refused;
    enet_peer_disconnect(link.peer, static_cast<enet_uint32>(reason));
    // A host's owner was told about a peer only when it connected, so a refusal during the
    // handshake is just logged. A client's owner is waiting for an outcome and is told in either
    // case.
    if (was_connected || settings.side == Side::Client)
        post({LinkEvent::Kind::Disconnected, settings.side == Side::Client ? HOST_PEER : link.id, Channel::Control, 0,
              {}, std::string(refusal_name(reason))});
}

void LinkHost::Shared::connected(PeerLink& link)
{
    // What was queued before the link connected is not for it (a handshake
    // can finish while the thread is still busy with received datagrams).
    handle_outgoing();
    link.stage = Stage::Connected;
    link.last_heard = Clock::now();
    live_timeouts(link.peer, settings.link_timeout);
    // Each bucket starts full, at two seconds' worth, so the first burst after joining is not cut
    // off.
    for (RateBucket& bucket : link.buckets)
        bucket = {2.0 * settings.client_messages_per_second, Clock::now()};
    const std::uint64_t peer = settings.side == Side::Client ? HOST_PEER : link.id;
    havenrun::write_event("net_link_connected", fmt::format("peer={} addr={} side={}", link.id, link.addr,
                                                            settings.side == Side::Host ? "host" : "client"));
    {
        // The scope ends before post(), which takes the same lock.
        const std::lock_guard hold(lock);
        counters[peer] = link.counters;
    }
    post({LinkEvent::Kind::Connected, peer, Channel::Control, 0, {}, {}});
    // Comes after the Connected event, so the owner does not get a message from a peer it has not
    // yet heard of.
    for (auto& [channel, opened] : std::exchange(link.early, {}))
        deliver(link, channel, std::move(opened));
    link.early_bytes = 0;
}

void LinkHost::Shared::on_connect(ENetPeer* peer)
{
    enet_peer_ping_interval(peer, PING_INTERVAL_MS);
    if (settings.side == Side::Client) {
        // The short handshake limits are for a host's peers; a client is watched by
        // check_silence() from here on.
        live_timeouts(peer, settings.link_timeout);
        PeerLink* link = links.contains(peer) ? links[peer].get() : nullptr;
        if (!link)
            return;
        // From the next stage on live() includes this link, so its silence has to be measured from
        // now.
        link->last_heard = Clock::now();
        Hello hello{settings.protocol, settings.client_id, {}};
        random_bytes(hello.client_nonce);
        link->hello = hello;
        // The hello is kept because both opening the welcome and deriving the session keys need
        // the same nonce again.
        link->stage = Stage::AwaitWelcome;
        send_raw(peer, Channel::Control, seal_hello(settings.key, hello));
        return;
    }
    // The handshake's time counts from the peer's first datagram.
    const auto seen = pending_since.find(peer);
    // A peer first seen at 2 s that finishes ENet's handshake at 3.5 s, with 5 s allowed, must be
    // done by 7 s and not 8.5 s: a slow start wins no extra time.
    const Clock::time_point first = seen == pending_since.end() ? Clock::now() : seen->second;
    if (seen != pending_since.end())
        pending_since.erase(seen);
    // Set again here for a peer that connected before check_pending_peers() ever saw it.
    pending_timeouts(peer);
    auto link = std::make_unique<PeerLink>();
    link->peer = peer;
    link->stage = Stage::AwaitHello;
    link->deadline = first + settings.handshake_deadline;
    link->addr = address_text(peer->address);
    // Moving the unique_ptr into the map leaves the object where it is, so this pointer stays good
    // until the entry is erased.
    peer->data = link.get();
    links[peer] = std::move(link);
}

void LinkHost::Shared::host_hello(PeerLink& link, std::span<const std::uint8_t> bytes)
{
    // A hello that does not open under the shared key tells nothing more about its sender, so
    // every such failure is reported as a bad key.
    const auto hello = open_hello(settings.key, bytes);
    if (!hello)
        return refuse(link, Refusal::BadKey);
    // Stored before the checks so that the refusal's log line names the client.
    link.id = hello->client_id;
    if (hello->protocol != settings.protocol)
        return refuse(link, Refusal::ProtocolMismatch);
    if (hello->client_id == 0)
        return refuse(link, Refusal::BadClientId);
    // The link that already holds the id wins. A client that reconnects while its old link is
    // still waiting to time out is refused until that link has gone.
    for (const auto& [peer, other] : links)
        if (other.get() != &link && other->id == hello->client_id &&
            (other->stage == Stage::Connected || other->stage == Stage::AwaitConfirm))
            return refuse(link, Refusal::DuplicateClientId);
    // Pending peers have slots of their own; past the handshake only max_links.
    std::size_t admitted = 0;
    // This link is still in AwaitHello and does not count itself: with max_links at 2, one
    // admitted link lets it in and two do not.
    for (const auto& [peer, other] : links)
        admitted += other->stage == Stage::Connected || other->stage == Stage::AwaitConfirm ? 1 : 0;
    if (admitted >= settings.max_links)
        return refuse(link, Refusal::ServerFull);
    Nonce32 host_nonce{};
    // A fresh nonce for each hello makes the session keys differ even when the same client
    // connects again.
    random_bytes(host_nonce);
    link.hello = *hello;
    link.seal.emplace(derive_session_keys(settings.key, *hello, host_nonce), Side::Host);
    // The keys are in place before the stage changes, because in AwaitConfirm incoming messages go
    // straight to the seal.
    link.stage = Stage::AwaitConfirm;
    send_raw(link.peer, Channel::Control, seal_welcome(settings.key, *hello, host_nonce));
}

// Expects an opened message and checks it against the registry: known type on the right channel, a
// direction the sender may use, then the rule's own check of the payload. What passes becomes a
// Message event; each failure is counted under its own reason.
void LinkHost::Shared::deliver(PeerLink& link, Channel channel, LinkSeal::Opened opened)
{
    const MessageRule* rule = settings.registry.message(opened.type);
    if (!rule || rule->channel != channel)
        return drop(link, DropReason::UnknownType, channel);
    const Side sender = settings.side == Side::Host ? Side::Client : Side::Host;
    if (!may_send(sender, rule->direction))
        return drop(link, DropReason::WrongDirection, channel);
    if (rule->check && !rule->check(opened.payload, sender))
        return drop(link, DropReason::Undecodable, channel);
    ++link.counters.delivered;
    post({LinkEvent::Kind::Message, settings.side == Side::Client ? HOST_PEER : link.id, channel, opened.type,
          std::move(opened.payload), {}});
}

// The host is connected once it sends its accept and may send at once; when
// the accept is lost and sent again, what followed it on the other channels
// comes first. ENet has acknowledged it, so it is held for the connection.
void LinkHost::Shared::hold_early(PeerLink& link, Channel channel, LinkSeal::Opened opened)
{
    // The held bytes are limited because nothing takes them away until the accept arrives.
    if (link.early_bytes + opened.payload.size() > MAX_WAITING)
        return drop(link, DropReason::NotConnected, channel);
    link.early_bytes += opened.payload.size();
    link.early.emplace_back(channel, std::move(opened));
}

void LinkHost::Shared::receive_sealed(PeerLink& link, Channel channel, std::span<const std::uint8_t> bytes)
{
    // The token is taken before the size check and the unsealing, so a client that floods the host
    // costs little, and messages that fail later still use up its allowance. Other stages are
    // skipped because connected() is what fills the buckets.
    if (settings.side == Side::Host && link.stage == Stage::Connected &&
        !take_token(link.buckets[static_cast<std::size_t>(channel)], settings.client_messages_per_second,
                    Clock::now()))
        return drop(link, DropReason::RateLimited, channel);
    if (settings.side == Side::Host) {
        const ChannelRule* rule = settings.registry.channel(channel);
        const std::size_t cap = channel == Channel::Control ? CONTROL_CAP : rule ? rule->client_cap : 0;
        // Allows the same overhead that allowed() adds, so a message that passes a client's check
        // there is not refused here for its size. A channel without a rule has a cap of 0.
        if (bytes.size() > cap + SEAL_OVERHEAD + 5)
            return drop(link, DropReason::Oversized, channel);
    }
    auto opened = link.seal->open(channel, bytes);
    if (const auto* reason = std::get_if<DropReason>(&opened))
        return drop(link, *reason, channel);
    // The variant held no DropReason, so it holds the opened message.
    auto& message = std::get<LinkSeal::Opened>(opened);
    if (channel != Channel::Control) {
        if (link.stage == Stage::Connected)
            return deliver(link, channel, std::move(message));
        // A client in this stage has sent its confirm and is waiting for the accept. A host has no
        // such stage: an ordinary message before the confirm is dropped below.
        if (link.stage == Stage::AwaitAccept)
            return hold_early(link, channel, std::move(message));
        return drop(link, DropReason::NotConnected, channel);
    }
    const std::uint32_t expected = settings.side == Side::Host ? CONFIRM : ACCEPT;
    const Stage waiting = settings.side == Side::Host ? Stage::AwaitConfirm : Stage::AwaitAccept;
    // Both must match, so a second confirm or accept on a connected link is counted as a drop and
    // does not run connected() again.
    if (message.type != expected || link.stage != waiting)
        return drop(link, DropReason::UnknownType, channel);
    // Goes out before connected(), whose later sends could otherwise be queued ahead of the
    // accept.
    if (settings.side == Side::Host)
        send_sealed(link, Channel::Control, ACCEPT, {});
    connected(link);
}

void LinkHost::Shared::on_receive(PeerLink& link, Channel channel, std::span<const std::uint8_t> bytes)
{
    switch (link.stage) {
    case Stage::AwaitHello:
        if (channel == Channel::Control)
            return host_hello(link, bytes);
        return drop(link, DropReason::NotConnected, channel);
    case Stage::AwaitWelcome: {
        const auto host_nonce = channel == Channel::Control ? open_welcome(settings.key, *link.hello, bytes)
                                                            : std::nullopt;
        // An unreadable welcome is dropped without ending the link, so the client keeps waiting
        // for a good one until client_deadline.
        if (!host_nonce)
            return drop(link, DropReason::BadSeal, channel);
        link.seal.emplace(derive_session_keys(settings.key, *link.hello, *host_nonce), Side::Client);
        // Set before the confirm is sent; from here incoming messages are opened with the session
        // keys.
        link.stage = Stage::AwaitAccept;
        send_sealed(link, Channel::Control, CONFIRM, {});
        return;
    }
    case Stage::AwaitConfirm:
    case Stage::AwaitAccept:
    case Stage::Connected: return receive_sealed(link, channel, bytes);
    case Stage::AwaitEnet:
    case Stage::Refused: return;
    }
}

void LinkHost::Shared::on_disconnect(ENetPeer* peer, std::uint32_t data)
{
    const auto found = links.find(peer);
    if (found == links.end())
        return;
    const PeerLink& link = *found->second;
    const auto reason = static_cast<Refusal>(data);
    // A reason of 0 means that ENet gave up or the host sent a bare time-out notice. In AwaitEnet
    // it means that nobody ever answered. The text is built before close_link() destroys the link
    // it is read from.
    close_link(peer, data == 0 ? std::string(link.stage == Stage::AwaitEnet ? "no_answer" : "timed_out")
                               : std::string(refusal_name(reason)));
}

// Ends the program's side of a link and sends nothing; dealing with the ENet peer is up to the
// caller. A link in Refused gets no second event, as its end was reported, where due, when it was
// refused.
void LinkHost::Shared::close_link(ENetPeer* peer, const std::string& why)
{
    const auto found = links.find(peer);
    if (found == links.end())
        return;
    PeerLink& link = *found->second;
    if (link.stage == Stage::Connected || (settings.side == Side::Client && link.stage != Stage::Refused)) {
        havenrun::write_event("net_link_closed", fmt::format("peer={} addr={} reason={}", link.id, link.addr, why));
        post({LinkEvent::Kind::Disconnected, settings.side == Side::Client ? HOST_PEER : link.id, Channel::Control, 0,
              {}, why});
    }
    {
        const std::lock_guard hold(lock);
        counters.erase(settings.side == Side::Client ? HOST_PEER : link.id);
    }
    // Cleared before the erase, or note_heard() would write through a pointer to a destroyed link.
    peer->data = nullptr;
    links.erase(found);
}

void LinkHost::Shared::service(ENetEvent& event)
{
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: on_connect(event.peer); break;
    case ENET_EVENT_TYPE_RECEIVE: {
        const auto found = links.find(event.peer);
        // The channel number comes from the peer and later serves as an index into the rate
        // buckets, so it is checked before the cast.
        if (found != links.end() && event.channelID < CHANNEL_COUNT)
            on_receive(*found->second, static_cast<Channel>(event.channelID),
                       std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength));
        // A received packet belongs to whoever took the event, so it is destroyed even when no
        // link wanted it. The span passed on above must not be kept beyond that call.
        enet_packet_destroy(event.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: on_disconnect(event.peer, event.data); break;
    case ENET_EVENT_TYPE_NONE: break;
    }
}

void LinkHost::Shared::handle(const Outgoing& out)
{
    switch (out.kind) {
    case Outgoing::Kind::Send:
        // A client has a single link, so it sends there whatever peer number was given. A message
        // for a link that is not connected is discarded without an event.
        if (PeerLink* link = settings.side == Side::Client ? (links.empty() ? nullptr : links.begin()->second.get())
                                                           : connected_link(out.peer);
            link && link->stage == Stage::Connected)
            send_sealed(*link, out.channel, out.type, out.payload);
        break;
    case Outgoing::Kind::SendAll:
        for (auto& [peer, link] : links)
            if (link->stage == Stage::Connected)
                send_sealed(*link, out.channel, out.type, out.payload);
        break;
    case Outgoing::Kind::Disconnect:
        if (PeerLink* link = connected_link(out.peer))
            refuse(*link, out.reason);
        break;
    }
}

void LinkHost::Shared::check_deadlines()
{
    const auto now = Clock::now();
    if (settings.side == Side::Client) {
        for (auto& [peer, link] : links)
            if (link->stage != Stage::Connected && link->stage != Stage::Refused && now >= client_deadline) {
                const bool answered = link->stage != Stage::AwaitEnet;
                const std::string why = answered ? "handshake_timeout" : "no_answer";
                havenrun::write_event("net_link_closed", fmt::format("peer=0 addr={} reason={}", link->addr, why));
                // Marks the end as reported, so a disconnect event that ENet raises later does not
                // post a second one.
                link->stage = Stage::Refused;
                enet_peer_disconnect(peer, static_cast<enet_uint32>(Refusal::HandshakeTimeout));
                post({LinkEvent::Kind::Disconnected, HOST_PEER, Channel::Control, 0, {}, why});
            }
        return;
    }
    // refuse() leaves the entry in the map, which keeps this loop valid.
    for (auto& [peer, link] : links)
        if ((link->stage == Stage::AwaitHello || link->stage == Stage::AwaitConfirm) && now >= link->deadline)
            refuse(*link, Refusal::HandshakeTimeout);
    check_pending_peers(now);
}

bool LinkHost::Shared::live(const PeerLink& link) const
{
    return link.stage == Stage::Connected ||
           (settings.side == Side::Client && link.stage != Stage::AwaitEnet && link.stage != Stage::Refused);
}

void LinkHost::Shared::note_interrupted(PeerLink& link)
{
    // Remembers which datagram the silence began after. If the last came at 10 s and the link is
    // reported at 12 s, one at 13.5 s is later than the stored time, so the link is resumed with
    // silent_ms=3500.
    link.interrupted_after = link.last_heard;
    havenrun::write_event("net_link_interrupted",
                          fmt::format("peer={} addr={} side={} silent_ms={}", link.id, link.addr,
                                      settings.side == Side::Host ? "host" : "client",
                                      milliseconds_between(link.last_heard, Clock::now())));
    post({LinkEvent::Kind::Interrupted, settings.side == Side::Client ? HOST_PEER : link.id, Channel::Control, 0, {},
          {}});
}

void LinkHost::Shared::note_resumed(PeerLink& link)
{
    havenrun::write_event("net_link_resumed",
                          fmt::format("peer={} addr={} side={} silent_ms={}", link.id, link.addr,
                                      settings.side == Side::Host ? "host" : "client",
                                      milliseconds_between(*link.interrupted_after, link.last_heard)));
    // After the log line, which still needs the value; clearing it also lets the next silence be
    // reported.
    link.interrupted_after.reset();
    post({LinkEvent::Kind::Resumed, settings.side == Side::Client ? HOST_PEER : link.id, Channel::Control, 0, {}, {}});
}

// A link whose peer sent nothing for link_timeout is timed out; a connected
// one is reported interrupted from the silence notice until it is heard
// again. The host's peers in the handshake answer to its deadline instead.
void LinkHost::Shared::check_silence(Clock::time_point now)
{
    // Collected first and closed afterwards, because close_link() erases from the map this loop is
    // walking.
    std::vector<ENetPeer*> silent;
    for (const auto& [peer, link] : links) {
        if (!live(*link))
            continue;
        const auto quiet = now - link->last_heard;
        // Tested first, so a link that has reached the time-out is closed without an interruption
        // notice just before.
        if (quiet >= settings.link_timeout)
            silent.push_back(peer);
        else if (link->stage == Stage::Connected && !link->interrupted_after && quiet >= settings.silence_notice)
            note_interrupted(*link);
        else if (link->interrupted_after && link->last_heard > *link->interrupted_after)
            note_resumed(*link);
    }
    for (ENetPeer* peer : silent) {
        // enet_peer_disconnect_now() raises no event on this side, so the owner has to be told
        // here.
        close_link(peer, "timed_out");
        // A notice in case the peer still listens (0 reads as timed out), and the slot freed now.
        enet_peer_disconnect_now(peer, 0);
    }
}

// Posts no events, as it runs when the owner is already destroying the LinkHost. Packets that
// still arrive are thrown away, and the wait ends early once each link's disconnect has been
// confirmed.
void LinkHost::Shared::close_all()
{
    for (auto& [peer, link] : links)
        enet_peer_disconnect(peer, static_cast<enet_uint32>(Refusal::Closing));
    // Give the notices a moment to be acknowledged; then the slots go anyway.
    const auto until = Clock::now() + CLOSE_WAIT;
    ENetEvent event;
    while (!links.empty() && Clock::now() < until) {
        if (enet_host_service(host, &event, 5) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                links.erase(event.peer);
        }
    }
    enet_host_flush(host);
    links.clear();
}

// The queue is swapped out and the lock released before anything is handled, since handle() can
// reach post(), which takes the same lock. Other threads can go on queueing meanwhile, and their
// requests wait for the next call.
void LinkHost::Shared::handle_outgoing()
{
    std::deque<Outgoing> batch;
    {
        const std::lock_guard hold(lock);
        batch.swap(outgoing);
    }
    for (const Outgoing& out : batch)
        handle(out);
}

void LinkHost::Shared::run()
{
    // Must be set before the first service call, because ENet runs the intercept callback inside
    // it.
    current_link = this;
    ENetEvent event;
    while (!stop.load(std::memory_order_relaxed)) {
        handle_outgoing();
        // Waits at most 1 ms for traffic, which also limits how long a queued message waits when
        // the link is quiet.
        int got = enet_host_service(host, &event, 1);
        while (got > 0) {
            service(event);
            // Takes the remaining events without waiting.
            got = enet_host_service(host, &event, 0);
        }
        // Deadlines and silence are judged after the waiting datagrams were read, so a peer is not
        // timed out while its answer is already in the socket.
        check_deadlines();
        check_silence(Clock::now());
        for (auto& [peer, link] : links)
            cap_resend_intervals(*peer);
        // Sends what this pass queued now and not at the next service call.
        enet_host_flush(host);
    }
    close_all();
    current_link = nullptr;
    enet_host_destroy(host);
    host = nullptr;
}

LinkHost::LinkHost(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// Everything the link thread will use is set up before that thread starts, and each failure after
// the ENet host is made destroys it again. Success means that the socket exists, not that a client
// is connected: that is reported later by an event.
std::expected<std::unique_ptr<LinkHost>, std::string> LinkHost::start(LinkSettings settings)
{
    start_enet();
    auto shared = std::make_shared<Shared>();
    shared->settings = std::move(settings);
    LinkSettings& s = shared->settings;
    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32((std::uint32_t{s.address.ip[0]} << 24) | (std::uint32_t{s.address.ip[1]} << 16) |
                                       (std::uint32_t{s.address.ip[2]} << 8) | s.address.ip[3]);
    address.port = s.address.port;
    const bool host_side = s.side == Side::Host;
    // Handshake peers get slots on top of max_links: 8 links and 4 pending slots make 12. A client
    // needs one slot and no fixed address. The zeros set no bandwidth limit.
    shared->host = enet_host_create(host_side ? &address : nullptr, host_side ? s.max_links + s.pending_slots : 1,
                                    CHANNEL_COUNT, 0, 0);
    if (!shared->host)
        return std::unexpected(host_side ? fmt::format("cannot bind UDP {}", to_text(s.address))
                                         : std::string("cannot make a UDP socket"));
    // ENet's own limits, matched by the check in allowed(), so a message accepted for sending also
    // fits at the receiver.
    shared->host->maximumPacketSize = MAX_PACKET;
    shared->host->maximumWaitingData = MAX_WAITING;
    shared->host->intercept = call_intercept;
    ENetAddress local{};
    // Asked of the socket because a configured port of 0 lets the system choose one.
    enet_socket_get_address(shared->host->socket, &local);
    shared->port = local.port;
    if (!host_side) {
        // Only prepares the connection; the CONNECT goes out when the link thread first services
        // the host.
        ENetPeer* peer = enet_host_connect(shared->host, &address, CHANNEL_COUNT, 0);
        if (!peer) {
            enet_host_destroy(shared->host);
            return std::unexpected("cannot start a connection");
        }
        auto link = std::make_unique<PeerLink>();
        link->peer = peer;
        link->stage = Stage::AwaitEnet;
        link->id = s.client_id;
        link->addr = address_text(address);
        peer->data = link.get();
        shared->links[peer] = std::move(link);
        shared->client_deadline = Clock::now() + s.connect_timeout;
    } else {
        havenrun::write_event("net_link_listening",
                              fmt::format("addr={}.{}.{}.{}:{} max_links={} pending_slots={}", s.address.ip[0],
                                          s.address.ip[1], s.address.ip[2], s.address.ip[3], shared->port,
                                          s.max_links, s.pending_slots));
    }
    // The thread holds a plain pointer, which works because the destructor joins it before letting
    // go of the shared state.
    auto started = core::start_thread([raw = shared.get()] { raw->run(); });
    if (!started) {
        shared->links.clear();
        enet_host_destroy(shared->host);
        shared->host = nullptr;
        return std::unexpected("cannot start the link thread: " + started.error());
    }
    shared->thread = std::move(*started);
    return std::unique_ptr<LinkHost>(new LinkHost(std::move(shared)));
}

// Blocks until the link thread has said goodbye to its peers. Events that were not taken by then
// are lost.
LinkHost::~LinkHost()
{
    shared_->stop.store(true);
    if (shared_->thread.joinable())
        shared_->thread.join();
}

std::uint16_t LinkHost::port() const
{
    return shared_->port;
}

Side LinkHost::side() const
{
    return shared_->settings.side;
}

// Runs on the caller's thread and reads only settings, so it needs no lock. It applies the rules
// the receiver will apply to channel and direction, so a wrong call fails here and not as a drop
// at the far end.
bool LinkHost::allowed(Channel channel, std::uint32_t type, std::size_t size) const
{
    const LinkSettings& s = shared_->settings;
    const MessageRule* rule = s.registry.message(type);
    const ChannelRule* channel_rule = s.registry.channel(channel);
    if (!rule || !channel_rule || rule->channel != channel || !may_send(s.side, rule->direction))
        return false;
    // A host holds clients to client_cap in receive_sealed(); its own messages are limited by
    // MAX_PACKET alone.
    if (s.side == Side::Client && size > channel_rule->client_cap)
        return false;
    return SEAL_OVERHEAD + 5 + size <= MAX_PACKET;
}

// True means that the message was valid and queued, not that it was sent: the link may be gone by
// the time the link thread gets to it.
bool LinkHost::send(std::uint64_t peer, Channel channel, std::uint32_t type, Bytes payload)
{
    if (shared_->settings.side == Side::Host && peer == HOST_PEER)
        return false;
    if (!allowed(channel, type, payload.size()))
        return false;
    const std::lock_guard hold(shared_->lock);
    shared_->outgoing.push_back({Outgoing::Kind::Send, peer, channel, type, std::move(payload), Refusal::None});
    return true;
}

// For hosts only. The receivers are chosen when the link thread handles the request, so they are
// the links connected then and not at the time of this call.
bool LinkHost::send_to_all(Channel channel, std::uint32_t type, Bytes payload)
{
    if (shared_->settings.side != Side::Host || !allowed(channel, type, payload.size()))
        return false;
    const std::lock_guard hold(shared_->lock);
    shared_->outgoing.push_back({Outgoing::Kind::SendAll, 0, channel, type, std::move(payload), Refusal::None});
    return true;
}

// Returns at once, and a number with no connected link is ignored. Messages queued earlier are
// handled first, as the queue keeps its order.
void LinkHost::disconnect(std::uint64_t peer, Refusal reason)
{
    const std::lock_guard hold(shared_->lock);
    shared_->outgoing.push_back({Outgoing::Kind::Disconnect, peer, Channel::Control, 0, {}, reason});
}

// Hands over the events in the order they were posted, each one once, and leaves an empty list
// behind. The swap keeps the lock short however many there are.
std::vector<LinkEvent> LinkHost::take_events()
{
    std::vector<LinkEvent> events;
    const std::lock_guard hold(shared_->lock);
    events.swap(shared_->events);
    return events;
}

// An unknown peer gives zeros, and so does a closed one, because close_link() removes its entry.
// Whoever wants the final numbers must read them before the link ends.
LinkCounters LinkHost::counters(std::uint64_t peer) const
{
    const std::lock_guard hold(shared_->lock);
    const auto found = shared_->counters.find(peer);
    return found == shared_->counters.end() ? LinkCounters{} : found->second;
}

} // namespace net::link

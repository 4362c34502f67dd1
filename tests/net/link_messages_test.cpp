// Messages on real links: typed sends both ways, what a receiver refuses to
// deliver (and counts) while the link stays alive, the sealing rules, and
// seeded loss, duplication and reordering through ENet's intercept hook.
#include "link_support.hpp"
#include "lost_accept.hpp"

#include "base/event_log.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <random>

namespace net::link {
namespace {

using namespace testing;
using protocol::message_type;

// A connected host and client.
struct Pair {
    // Members are destroyed from last to first, so the event lists go before the links they point
    // to, and the client stops before the host.
    std::unique_ptr<LinkHost> host;
    std::unique_ptr<LinkHost> client;
    Gathered host_events;
    Gathered client_events;

    // The port and client id in client_side are overwritten, so callers can pass
    // client_settings(0, 0). A failed connection is reported with EXPECT_TRUE because gtest's
    // ASSERT macros return from the function and cannot be used in a constructor; the test body
    // then still runs.
    explicit Pair(LinkSettings host_side = host_settings(), std::optional<LinkSettings> client_side = {},
                  std::uint64_t id = 31)
    {
        host = start(std::move(host_side));
        LinkSettings c = client_side ? *client_side : client_settings(0, id);
        // The port is read from the running host, so the host has to be started before the
        // client's settings are complete.
        c.address.port = host->port();
        c.client_id = id;
        client = start(std::move(c));
        host_events.link = host.get();
        client_events.link = client.get();
        EXPECT_TRUE(wait_until({&host_events, &client_events}, [&] {
            return host_events.first(LinkEvent::Kind::Connected) && client_events.first(LinkEvent::Kind::Connected);
        }));
    }
    // Decodes what has been gathered so far and skips events that do not read as M, keeping the
    // order of arrival. It does not poll, so a wait_until or poll has to come first.
    template <class M>
    std::vector<M> received(const Gathered& at) const
    {
        std::vector<M> out;
        for (const LinkEvent& event : at.events)
            if (auto message = protocol::read<M>(event))
                out.push_back(*message);
        return out;
    }
};

TEST(LinkMessages, TypedMessagesCrossBothWays)
{
    Pair pair;
    protocol::LobbyRequest request{"Ana", 3, 2, true, "Corporal", 4};
    protocol::ZedSnapshot snapshot{7, 1, 12.5, {protocol::ZedEntry{}}};
    ASSERT_TRUE(protocol::send(*pair.client, HOST_PEER, request));
    ASSERT_TRUE(protocol::send_to_all(*pair.host, snapshot));
    // The two messages travel in opposite directions, so neither arrival says anything about the
    // other and both are waited for.
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events}, [&] {
        return !pair.received<protocol::LobbyRequest>(pair.host_events).empty() &&
               !pair.received<protocol::ZedSnapshot>(pair.client_events).empty();
    }));
    EXPECT_EQ(pair.received<protocol::LobbyRequest>(pair.host_events).front(), request);
    EXPECT_EQ(pair.received<protocol::ZedSnapshot>(pair.client_events).front(), snapshot);
    const LinkEvent* got = pair.host_events.first(LinkEvent::Kind::Message);
    EXPECT_EQ(got->peer, 31u);
    EXPECT_EQ(got->channel, Channel::Lobby);
}

TEST(LinkMessages, SendersKeepToDirectionsCapsAndTheLocalPlayer)
{
    // The refusals here come from the sending end: send returns false before the other end is
    // involved. The accepted hit at the end shows that the link works and that the rules caused
    // the refusals.
    Pair pair;
    protocol::ZedSnapshot snapshot;
    protocol::LobbyRequest big;
    big.name.assign(2000, 'x');
    protocol::NetHit hit;
    EXPECT_FALSE(protocol::send(*pair.client, HOST_PEER, snapshot)) << "no client feeds the host zeds";
    EXPECT_FALSE(protocol::send(*pair.host, 31, protocol::LobbyRequest{})) << "lobby requests go to the host";
    EXPECT_FALSE(protocol::send(*pair.client, HOST_PEER, big)) << "above the lobby channel's 1 KiB";
    EXPECT_FALSE(protocol::send(*pair.host, HOST_PEER, snapshot)) << "the host's own player gets nothing";
    EXPECT_TRUE(protocol::send(*pair.client, HOST_PEER, protocol::Stamped<protocol::NetHit>{0, hit}));
}

// A client whose table lies about directions, caps and readers: what only a
// hostile peer would send.
LinkSettings rogue_client()
{
    // The id and port are placeholders that Pair replaces.
    LinkSettings s = client_settings(0, 0);
    // With a cap of 65536 bytes the client's own check lets the 2000-character name out, so the
    // host's check is the one tested.
    for (ChannelRule& channel : s.registry.channels)
        channel.client_cap = 64 * 1024;
    for (MessageRule& message : s.registry.messages)
        message.direction = Direction::Both;
    // Type 99 is added to the client's table alone. The host has no rule for it and must count it
    // as an unknown type.
    s.registry.messages.push_back({"junk", 99, Channel::Game, Direction::Both, {}});
    return s;
}

TEST(LinkMessages, ReceiverDropsAndCountsWhatBreaksTheRulesAndServesOn)
{
    // Capturing starts before the pair exists, so the log covers the link from its first event.
    const auto log = havenrun::capture_events();
    Pair pair(host_settings(), rogue_client());
    protocol::LobbyRequest big;
    big.name.assign(2000, 'x');
    protocol::PawnUpdate not_finite;
    not_finite.loc.x = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Channel channel;
        std::uint32_t type;
        Bytes payload;
        DropReason want;
    };
    // Six messages give four different reasons: wrong direction and undecodable come twice,
    // oversized and unknown type once. The checks below depend on these numbers.
    const Case cases[] = {
        {"a zed snapshot from a client", Channel::Zed, message_type<protocol::ZedSnapshot>,
         protocol::encode(protocol::ZedSnapshot{}), DropReason::WrongDirection},
        {"a message above the lobby cap", Channel::Lobby, message_type<protocol::LobbyRequest>, protocol::encode(big),
         DropReason::Oversized},
        {"bytes that are no lobby request", Channel::Lobby, message_type<protocol::LobbyRequest>, Bytes{0xFF, 0xFF},
         DropReason::Undecodable},
        {"a pawn with a NaN", Channel::Pawn, message_type<protocol::PawnUpdate>, protocol::encode(not_finite),
         DropReason::Undecodable},
        {"a type nobody registered", Channel::Game, 99, Bytes{1, 2, 3}, DropReason::UnknownType},
        {"a replication message from a client", Channel::Replication, 64, Bytes{1, 1}, DropReason::WrongDirection},
    };
    // The untyped send takes channel, type and bytes as given, which allows payloads that no typed
    // message would encode. It must return true, or the case would never reach the host.
    for (const Case& c : cases)
        ASSERT_TRUE(pair.client->send(HOST_PEER, c.channel, c.type, c.payload)) << c.name;
    const protocol::LobbyRequest fine{"Bo", {}, 0, false, "", 0};
    ASSERT_TRUE(protocol::send(*pair.client, HOST_PEER, fine));
    ASSERT_TRUE(wait_until({&pair.host_events},
                           [&] { return !pair.received<protocol::LobbyRequest>(pair.host_events).empty(); }));
    const LinkCounters counters = pair.host->counters(31);
    // A reason shared by two cases stands at 2, so each case asks for at least 1. The exact check
    // is on the total, which must be 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(counters.dropped[static_cast<std::size_t>(c.want)], 1u);
    }
    EXPECT_EQ(counters.total_dropped(), std::size(cases));
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Message), 1u) << "only the fine request is delivered";
    EXPECT_EQ(pair.received<protocol::LobbyRequest>(pair.host_events).front(), fine);
    // The first drop of each reason on a link is logged; the counters keep the rest.
    std::vector<std::string> logged;
    // Cutting from the last "reason=" removes the fields before it, leaving text that can be
    // compared exactly. Two reasons occur twice, yet four lines are expected for the six drops.
    for (const std::string& fields : log.fields_of("net_message_dropped"))
        logged.push_back(fields.substr(fields.rfind("reason=")));
    std::ranges::sort(logged); // channels do not keep order between each other
    EXPECT_EQ(logged, (std::vector<std::string>{"reason=oversized", "reason=undecodable", "reason=unknown_type",
                                                "reason=wrong_direction"}));
}

TEST(LinkSealing, OpensOnlyFreshMessagesOfItsLinkChannelAndDirection)
{
    // Both key sets come from the same hello and host nonce, so the single changed bit in the
    // connection key is their only difference.
    Hello hello{PROTOCOL_ID, 5, {}};
    random_bytes(hello.client_nonce);
    Nonce32 host_nonce{};
    random_bytes(host_nonce);
    const SessionKeys keys = derive_session_keys(built_in_key(), hello, host_nonce);
    ConnectionKey other = built_in_key();
    other.bytes[0] ^= 1;
    const SessionKeys other_keys = derive_session_keys(other, hello, host_nonce);

    LinkSeal client(keys, Side::Client);
    const Bytes payload{1, 2, 3};
    Bytes first, second;
    // The same payload is sealed twice. The two results must count as separate messages, since the
    // host later opens each of them once.
    client.seal(Channel::Game, 9, payload, first);
    client.seal(Channel::Game, 9, payload, second);
    // The damaged copy is made from the second message, whose intact form is opened later in the
    // table.
    Bytes flipped = second;
    flipped[10] ^= 0x04;

    struct Case {
        const char* name;
        Channel channel;
        const Bytes* bytes;
        std::optional<DropReason> want;
    };
    LinkSeal host(keys, Side::Host);
    // The order matters because all rows share one host seal. The damaged copy of the second
    // message and the moved first message are refused before the real ones are opened. If a failed
    // open marked a message as seen, the intact ones would then be refused as replays.
    const Case in_order[] = {
        {"a bit flipped", Channel::Game, &flipped, DropReason::BadSeal},
        {"moved to another channel", Channel::Lobby, &first, DropReason::BadSeal},
        {"the first message", Channel::Game, &first, std::nullopt},
        {"the first again: a replay", Channel::Game, &first, DropReason::Replay},
        {"the second", Channel::Game, &second, std::nullopt},
        {"the second again", Channel::Game, &second, DropReason::Replay},
    };
    for (const Case& c : in_order) {
        SCOPED_TRACE(c.name);
        const auto opened = host.open(c.channel, *c.bytes);
        // An empty want means the message must open, giving back the type and payload that were
        // sealed.
        if (c.want) {
            ASSERT_TRUE(std::holds_alternative<DropReason>(opened));
            EXPECT_EQ(std::get<DropReason>(opened), *c.want);
        } else {
            ASSERT_TRUE(std::holds_alternative<LinkSeal::Opened>(opened));
            EXPECT_EQ(std::get<LinkSeal::Opened>(opened).type, 9u);
            EXPECT_EQ(std::get<LinkSeal::Opened>(opened).payload, payload);
        }
    }
    LinkSeal wrong_key(other_keys, Side::Host);
    EXPECT_EQ(std::get<DropReason>(wrong_key.open(Channel::Game, first)), DropReason::BadSeal);
    // The keys are right but the side is not: a client's seal must refuse what a client sealed, so
    // a message sent back to its sender does not open.
    LinkSeal turned_around(keys, Side::Client);
    EXPECT_EQ(std::get<DropReason>(turned_around.open(Channel::Game, first)), DropReason::BadSeal);
    const Bytes truncated(first.begin(), first.begin() + 10);
    // A new seal has not seen the first message, so the refusal comes from the cut to 10 bytes and
    // not from replay tracking.
    LinkSeal fresh(keys, Side::Host);
    EXPECT_EQ(std::get<DropReason>(fresh.open(Channel::Game, truncated)), DropReason::BadSeal);
}

// Seeded damage to the datagrams one ENet host receives, once `armed`: loss,
// duplicates delivered again later, datagrams held back and delivered after
// newer ones, and bit flips in datagrams that carry messages.
struct Impairment {
    // Used under the lock, like the queue of held datagrams and the damage count.
    std::mt19937_64 rng;
    // Probabilities laid end to end on one roll from 0 to 1, so their sum should not pass 1. The
    // defaults do no damage.
    double loss = 0, duplicate = 0, hold = 0, flip = 0;
    // Atomic because the test sets it while the link is running. It starts off so that the
    // handshake gets through undamaged.
    std::atomic<bool> armed{false};
    std::mutex lock;
    struct Held {
        Bytes bytes;
        ENetAddress from;
    };
    std::deque<Held> held;
    std::uint32_t damaged = 0; // datagrams lost, held back or sent again

    explicit Impairment(std::uint64_t seed) : rng(seed) {}

    // Works as ENet's intercept callback: returning 1 tells ENet that the datagram has been dealt
    // with, so it is ignored, and returning 0 lets ENet process whatever the host's receive fields
    // now hold.
    int operator()(ENetHost& host)
    {
        if (!armed.load())
            return 0;
        const std::lock_guard guard(lock);
        std::uniform_real_distribution<double> roll(0.0, 1.0);
        // The bytes are copied because ENet uses its receive buffer again for the next datagram.
        Held now{Bytes(host.receivedData, host.receivedData + host.receivedDataLength), host.receivedAddress};
        // While something is held, three datagrams in ten are swapped for the oldest held one.
        // This is how both duplicates and held-back datagrams get delivered later. The queue keeps
        // its length, as one goes out and one comes in.
        if (!held.empty() && roll(rng) < 0.3) {
            // An older datagram arrives in place of this one, which waits.
            ++damaged;
            Held old = std::move(held.front());
            held.pop_front();
            held.push_back(std::move(now));
            // The old datagram was itself received into such a buffer, so it fits. Data pointer,
            // length and address must all be replaced together, or ENet would read the old bytes
            // with the new datagram's size or sender.
            std::memcpy(host.packetData[0], old.bytes.data(), old.bytes.size());
            host.receivedData = host.packetData[0];
            host.receivedDataLength = old.bytes.size();
            host.receivedAddress = old.from;
            return 0;
        }
        // One roll picks the fate. With loss 0.15, duplicate 0.1 and hold 0.15, a roll below 0.15
        // loses the datagram, below 0.25 duplicates it, below 0.40 holds it back, and anything
        // higher leaves it alone.
        const double r = roll(rng);
        if (r < loss + duplicate + hold)
            ++damaged;
        if (r < loss)
            return 1;
        // ENet gets this datagram now, and the copy waits in the queue to arrive a second time.
        if (r < loss + duplicate) {
            held.push_back(std::move(now));
            return 0;
        }
        // Unlike a lost datagram, this one can still come out of the queue, after newer ones.
        if (r < loss + duplicate + hold) {
            held.push_back(std::move(now));
            return 1;
        }
        // Flips one bit in one of the last 16 bytes. A 41-byte datagram is hit somewhere from
        // index 25 to 40, so the index cannot go below zero and the front of the datagram stays
        // intact.
        if (r < loss + duplicate + hold + flip && host.receivedDataLength > 40) {
            host.receivedData[host.receivedDataLength - 1 - rng() % 16] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        return 0;
    }
};

TEST(LinkMessages, LossDuplicatesAndReorderingKeepReliableExactAndSequencedFresh)
{
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Shared with the intercept, which keeps its own reference, so the damage lives as long as
        // the link can call it.
        auto to_client = std::make_shared<Impairment>(seed);
        // Another seed gives each direction its own sequence of rolls.
        auto to_host = std::make_shared<Impairment>(seed + 100);
        for (Impairment* damage : {to_client.get(), to_host.get()})
            damage->loss = 0.15, damage->duplicate = 0.1, damage->hold = 0.15;
        LinkSettings host_side = host_settings();
        host_side.intercept = [to_host](ENetHost& host) { return (*to_host)(host); };
        LinkSettings client_side = client_settings(0, 0);
        client_side.intercept = [to_client](ENetHost& host) { return (*to_client)(host); };
        Pair pair(host_side, client_side);
        // Armed once Pair has connected, so the damage falls on the messages and not on the
        // handshake.
        to_client->armed = to_host->armed = true;

        constexpr std::uint32_t COUNT = 150;
        for (std::uint32_t i = 1; i <= COUNT; ++i) {
            // Each round sends a credit, which must arrive exactly once and in order, and a
            // snapshot, which may be lost but must not arrive after a newer one.
            ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::Stamped<protocol::KillCredit>{0, {i, 1.0f, false}}));
            ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::ZedSnapshot{i, 0, 0.0, {}}));
            // A pause after every tenth round, 15 in all, spreads the messages over more
            // datagrams, giving the damage more to strike.
            if (i % 10 == 0)
                std::this_thread::sleep_for(3ms);
        }
        ASSERT_TRUE(wait_until({&pair.client_events}, [&] {
            return pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events).size() >= COUNT;
        }, 20000ms));
        // The wait above ends as soon as 150 credits are there. This extra time lets a credit
        // delivered twice show up before the exact count is checked.
        std::this_thread::sleep_for(200ms);
        pair.client_events.poll();
        const auto credits = pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events);
        ASSERT_EQ(credits.size(), COUNT) << "each reliable message exactly once";
        for (std::uint32_t i = 0; i < COUNT; ++i)
            EXPECT_EQ(credits[i].msg.zed_id, i + 1) << "in the order sent";
        const auto snapshots = pair.received<protocol::ZedSnapshot>(pair.client_events);
        EXPECT_FALSE(snapshots.empty());
        // The comparison is strict, so a snapshot delivered twice fails as well as one that is out
        // of order.
        for (std::size_t i = 1; i < snapshots.size(); ++i)
            EXPECT_GT(snapshots[i].seq, snapshots[i - 1].seq) << "an older snapshot never follows a newer one";
        // Under load the link may pack every snapshot into a few datagrams
        // that all get through, so count the damage done, not what it cost.
        EXPECT_LE(snapshots.size(), COUNT);
        // The link is still running and may be changing the count. The guard is declared after the
        // pair, so it is released before the pair is destroyed; otherwise stopping the link could
        // wait on an intercept that waits for this lock.
        const std::lock_guard guard(to_client->lock);
        EXPECT_GT(to_client->damaged, 0u) << "the damage struck";
    }
}

TEST(LinkMessages, FlippedBitsAreDroppedAndTheLinkLives)
{
    auto damage = std::make_shared<Impairment>(7);
    // The other probabilities stay 0, so nothing is ever held and a roll below 0.3 flips a bit if
    // the datagram is longer than 40 bytes.
    damage->flip = 0.3;
    LinkSettings client_side = client_settings(0, 0);
    client_side.intercept = [damage](ENetHost& host) { return (*damage)(host); };
    Pair pair(host_settings(), client_side);
    damage->armed = true;
    for (std::uint32_t i = 1; i <= 60; ++i) {
        ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::Stamped<protocol::KillCredit>{0, {i, 2.0f, true}}));
        std::this_thread::sleep_for(1ms);
    }
    // Waiting on the counter proves that at least one altered message reached the seal check
    // before the damage is switched off.
    ASSERT_TRUE(wait_until({&pair.client_events}, [&] { return pair.client->counters(HOST_PEER).dropped[static_cast<std::size_t>(DropReason::BadSeal)] > 0; }));
    damage->armed = false;
    std::this_thread::sleep_for(300ms);
    // Sent after the damage has ended, with an id outside 1 to 60, so its arrival shows that the
    // link still delivers after refusing messages.
    ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::Stamped<protocol::KillCredit>{0, {1000, 2.0f, true}}));
    ASSERT_TRUE(wait_until({&pair.client_events}, [&] {
        const auto got = pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events);
        return !got.empty() && got.back().msg.zed_id == 1000;
    }));
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Disconnected), 0u);
    const auto got = pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events);
    // 61 is the 60 damaged sends plus the last one. At least one was refused for its seal, and a
    // reliable message refused there is not sent again.
    EXPECT_LT(got.size(), 61u) << "the flipped ones never arrive";
    // Every credit was sent with headshot set, so a false here would mean that altered bytes had
    // been delivered.
    for (const auto& credit : got)
        EXPECT_TRUE(credit.msg.headshot) << "nothing altered is delivered";
}

TEST(LinkMessages, AFrameLongerThanTheLinkTimeOutDropsNoLink)
{
    LinkSettings host_side = host_settings();
    LinkSettings client_side = client_settings(0, 31);
    // Both ends get the same limit, shorter than the sleep below, so either end would have closed
    // the link if it depended on being polled.
    host_side.link_timeout = client_side.link_timeout = 3000ms;
    Pair pair(host_side, client_side);
    // Nobody polls either end for longer than a link may stay silent, as
    // during a long map load: the link threads keep the link alive and heard.
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(protocol::send(*pair.client, HOST_PEER, protocol::ZedTimeRequest{0.5f, 3.0f, "boss"}));
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events},
                           [&] { return !pair.received<protocol::ZedTimeRequest>(pair.host_events).empty(); }));
    // The wait above has polled both ends after the sleep, so an interruption or disconnect queued
    // during it would be counted here.
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Disconnected), 0u);
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Disconnected), 0u);
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Interrupted), 0u);
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Interrupted), 0u);
}

// Whether a received datagram carries a command the sender wants
// acknowledged (a reliable message, a ping, a disconnect notice).
bool carries_reliable(const ENetHost& host)
{
    // An ENet datagram starts with a two-byte peer field, and anything shorter has no command to
    // look at.
    if (host.receivedDataLength < 2)
        return false;
    const std::uint8_t* data = host.receivedData;
    const std::size_t length = host.receivedDataLength;
    // The peer field is in network byte order, so its top bit, the sent-time flag, lies in the
    // first byte. The commands then begin at offset 4, or at 2 without the flag.
    std::size_t at = (data[0] & 0x80) ? 4 : 2; // the sent-time flag adds two bytes
    while (at < length) {
        const std::uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        // ENet gives size 0 for a command number it does not know. The walk stops there, or at a
        // command cut short, since the start of the next one cannot be found.
        const std::size_t size = enet_protocol_command_size(number);
        if (size == 0 || at + size > length)
            return false;
        if (data[at] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE)
            return true;
        ENetProtocol command{};
        // Copied into a local command because the bytes in the datagram may not be aligned for the
        // struct. The copy takes no more than the command's own size.
        std::memcpy(&command, data + at, std::min(size, sizeof command));
        at += size;
        // Unreliable commands are followed by their data, which must be skipped to reach the next
        // command. For example, an 8-byte unreliable send at offset 4 with 100 bytes of data leads
        // to offset 112. Reliable sends carry data too, but their acknowledge flag has already
        // ended the walk.
        switch (number) {
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            at += ENET_NET_TO_HOST_16(command.sendUnreliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            at += ENET_NET_TO_HOST_16(command.sendUnsequenced.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            at += ENET_NET_TO_HOST_16(command.sendFragment.dataLength);
            break;
        default: break;
        }
    }
    return false;
}

// What one end's intercept drops once armed: every datagram, or only those
// that carry something to acknowledge.
struct Blackout {
    // Atomic, like the counter below, because the test reads or changes it while the link's
    // intercept is using it. The plain flag between them is set before the link starts.
    std::atomic<bool> armed{false};
    bool only_reliable = false;
    std::atomic<std::uint64_t> dropped{0};

    int operator()(const ENetHost& host)
    {
        // The whole datagram is dropped even when only one of its commands wants an
        // acknowledgement, so a snapshot packed with a reliable message is lost with it.
        if (!armed.load() || (only_reliable && !carries_reliable(host)))
            return 0;
        ++dropped;
        // ENet does not process the datagram and so does not acknowledge it, which makes the
        // sender try again.
        return 1;
    }
};

// The longest wait before a resend among the reliable commands an ENet host
// has sent and not yet seen acknowledged.
enet_uint32 longest_resend_wait(const ENetHost& host)
{
    // The result stays 0 when nothing is waiting. ENet's lists have no lock of their own, so this
    // has to run where the host is being serviced, as it does from an intercept.
    enet_uint32 longest = 0;
    for (std::size_t i = 0; i < host.peerCount; ++i) {
        ENetList& sent = host.peers[i].sentReliableCommands;
        // The list node is the first member of ENetOutgoingCommand, so a pointer to the node is
        // also a pointer to the command.
        for (ENetListIterator at = enet_list_begin(&sent); at != enet_list_end(&sent); at = enet_list_next(at))
            longest = std::max(longest, reinterpret_cast<const ENetOutgoingCommand*>(at)->roundTripTimeout);
    }
    return longest;
}

TEST(LinkTimeOut, AReliableMessageLostAgainAndAgainWhileThePeerTalksKeepsTheLink)
{
    auto to_client = std::make_shared<Blackout>();
    // Snapshots sent without asking for an acknowledgement still get through, so the client goes
    // on hearing the host while the credit is lost.
    to_client->only_reliable = true;
    LinkSettings client_side = client_settings(0, 0);
    client_side.intercept = [to_client](ENetHost& host) { return (*to_client)(host); };
    // The host looks at its own resend waits whenever the client's datagrams come.
    auto longest_wait = std::make_shared<std::atomic<enet_uint32>>(0);
    LinkSettings host_side = host_settings();
    host_side.intercept = [to_client, longest_wait](ENetHost& host) {
        // Measured during the blackout alone, so waits from the handshake do not count. The load
        // and store are separate steps, which is enough because this intercept is the only writer;
        // the atomic is there for the test's read.
        if (to_client->armed.load())
            *longest_wait = std::max(longest_wait->load(), longest_resend_wait(host));
        return 0;
    };
    Pair pair(host_side, client_side);

    // For longer than the link time-out the client loses every try of the
    // host's reliable message while the host's snapshots and the client's
    // pings go on arriving.
    to_client->armed = true;
    // Sent once by the test; every further try comes from ENet's resends.
    ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::Stamped<protocol::KillCredit>{0, {77, 1.0f, false}}));
    const auto until = std::chrono::steady_clock::now() + 6000ms;
    for (std::uint32_t seq = 1; std::chrono::steady_clock::now() < until; ++seq) {
        ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::ZedSnapshot{seq, 0, 0.0, {}}));
        std::this_thread::sleep_for(20ms);
    }
    to_client->armed = false;
    EXPECT_GE(to_client->dropped.load(), 3u) << "the message was lost several times";
    // ENet doubles the wait at each loss; the link sends again at least once a
    // second (seen here at most one doubling past that).
    EXPECT_GT(longest_wait->load(), 0u);
    EXPECT_LE(longest_wait->load(), 2000u);

    // A disconnect also ends the wait, so a broken link fails at the checks below without using up
    // the 20 seconds.
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events}, [&] {
        return !pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events).empty() ||
               pair.host_events.first(LinkEvent::Kind::Disconnected) ||
               pair.client_events.first(LinkEvent::Kind::Disconnected);
    }, 20000ms));
    // Several tries were sent, but the message must be delivered once.
    EXPECT_EQ(pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events).size(), 1u);
    EXPECT_FALSE(pair.received<protocol::ZedSnapshot>(pair.client_events).empty());
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Disconnected), 0u);
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Disconnected), 0u);
}

// The client's intercept runs the datagrams through a lost accept.
int lose_accept(LostAccept& lose, ENetHost& host)
{
    // The filter may change the datagram's length, so it works on a copy, and bytes and length are
    // both written back. The result has to fit ENet's receive buffer. Returning 0 hands what is
    // left to ENet as usual.
    std::vector<std::uint8_t> datagram(host.receivedData, host.receivedData + host.receivedDataLength);
    lose.pass(datagram);
    std::memcpy(host.receivedData, datagram.data(), datagram.size());
    host.receivedDataLength = datagram.size();
    return 0;
}

// The host is connected and sends at once; when its accept is lost, what it
// sent on the other channels comes first and is held for the connection.
TEST(LinkMessages, MessagesThatOvertakeALostAcceptAreDeliveredOnceConnected)
{
    const auto log = havenrun::capture_events();
    auto lose = std::make_shared<LostAccept>();
    // Built by hand because Pair waits until both ends are connected, and this test needs to send
    // while the client still lacks its accept.
    const std::unique_ptr<LinkHost> host = start(host_settings());
    LinkSettings client_side = client_settings(host->port(), 31);
    client_side.intercept = [lose](ENetHost& enet) { return lose_accept(*lose, enet); };
    const std::unique_ptr<LinkHost> client = start(client_side);
    Gathered host_events{host.get(), {}};
    Gathered client_events{client.get(), {}};
    // Waits for the host alone: from here it may send, whether or not the client has learnt that
    // it was accepted.
    ASSERT_TRUE(wait_until({&host_events}, [&] { return host_events.first(LinkEvent::Kind::Connected) != nullptr; }));
    for (std::uint32_t zed = 1; zed <= 3; ++zed)
        ASSERT_TRUE(protocol::send_to_all(*host, protocol::Stamped<protocol::KillCredit>{0, {zed, 1.0f, false}}));
    // The filter's fields are changed by the client's intercept, so they are read under its lock.
    // The wait needs both the connection and a message that arrived ahead of the accept.
    ASSERT_TRUE(wait_until({&client_events}, [&] {
        const std::lock_guard guard(lose->lock);
        return client_events.first(LinkEvent::Kind::Connected) && lose->overtaken;
    }, 20000ms));
    {
        const std::lock_guard guard(lose->lock);
        EXPECT_GT(lose->accepts_lost, 0u);
    }
    std::vector<std::uint32_t> zeds;
    // The condition runs many times over the full list of events, so the ids are cleared first;
    // otherwise the same credits would be added again at each try.
    ASSERT_TRUE(wait_until({&client_events}, [&] {
        zeds.clear();
        for (const LinkEvent& event : client_events.events)
            if (auto credit = protocol::read<protocol::Stamped<protocol::KillCredit>>(event))
                zeds.push_back(credit->msg.zed_id);
        return zeds.size() >= 3;
    })) << "the messages that came before the accept were lost";
    EXPECT_EQ(zeds, (std::vector<std::uint32_t>{1, 2, 3}));
    // The connection comes before what it held.
    EXPECT_EQ(client_events.events.front().kind, LinkEvent::Kind::Connected);
    // Early messages must be held, not dropped and counted as arriving on an unconnected link.
    EXPECT_EQ(client->counters(HOST_PEER).dropped[static_cast<std::size_t>(DropReason::NotConnected)], 0u);
    EXPECT_FALSE(log.has("net_message_dropped"));
}

// Both ends of a link whose datagrams are all lost, each way.
struct SilentPair {
    // The intercepts share ownership of both blackouts, and the pair is declared last so that it
    // is destroyed first.
    std::shared_ptr<Blackout> to_host = std::make_shared<Blackout>();
    std::shared_ptr<Blackout> to_client = std::make_shared<Blackout>();
    std::unique_ptr<Pair> pair;

    SilentPair()
    {
        LinkSettings host_side = host_settings();
        // The capture copies the shared pointer itself, so the intercept does not depend on this
        // object.
        host_side.intercept = [to = to_host](ENetHost& host) { return (*to)(host); };
        LinkSettings client_side = client_settings(0, 0);
        client_side.intercept = [to = to_client](ENetHost& host) { return (*to)(host); };
        pair = std::make_unique<Pair>(host_side, client_side);
    }
    void arm(bool on) { to_host->armed = to_client->armed = on; }
};

// The number after " key=" in the fields, -1 when there is none.
long long field_number(const std::string& fields, const std::string& key)
{
    // The added space lets the first field match and keeps a key from matching the tail of a
    // longer one. It also shifts positions by one, so the match offset is where the key starts in
    // the unpadded text. In "peer=31 silent_ms=5200" the match is at 8, and 8 + 9 + 1 = 18 is the
    // first digit.
    const std::size_t at = (" " + fields).find(" " + key + "=");
    return at == std::string::npos ? -1 : std::atoll(fields.c_str() + at + key.size() + 1);
}

TEST(LinkTimeOut, TheDefaultSilenceMarkingAndClosingTimes)
{
    // The stall tests below are timed around these two values, so changing a default means
    // changing their lengths too.
    EXPECT_EQ(LinkSettings{}.silence_notice, 1000ms);
    EXPECT_EQ(LinkSettings{}.link_timeout, 15000ms);
}

// A stalled relay: six seconds without a datagram either way. Each end reports
// the link interrupted, keeps it, and reports it resumed once heard again.
TEST(LinkTimeOut, ASixSecondStallInterruptsTheLinkWithoutClosingIt)
{
    SilentPair silent;
    Pair& pair = *silent.pair;
    // Capturing starts after the pair has connected, so the log holds what follows the handshake.
    const auto log = havenrun::capture_events();

    silent.arm(true);
    // Each end must notice the silence by itself, since no datagram can carry the news across.
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events}, [&] {
        return pair.host_events.first(LinkEvent::Kind::Interrupted) &&
               pair.client_events.first(LinkEvent::Kind::Interrupted);
    }, 5000ms));
    // The stall's length is what is under test: it passes the notice and
    // stays well short of the closing.
    const auto stall_end = std::chrono::steady_clock::now() + 5000ms;
    // Polling goes on during the stall, so a disconnect at either end would be gathered and
    // counted below.
    while (std::chrono::steady_clock::now() < stall_end) {
        pair.host_events.poll();
        pair.client_events.poll();
        std::this_thread::sleep_for(20ms);
    }
    silent.arm(false);
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events}, [&] {
        return pair.host_events.first(LinkEvent::Kind::Resumed) && pair.client_events.first(LinkEvent::Kind::Resumed);
    }, 8000ms));
    EXPECT_EQ(pair.host_events.first(LinkEvent::Kind::Interrupted)->peer, 31u);
    EXPECT_EQ(pair.client_events.first(LinkEvent::Kind::Interrupted)->peer, HOST_PEER);
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Disconnected), 0u);
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Disconnected), 0u);
    // One line from each end: a long silence is reported once, not again and again.
    EXPECT_EQ(log.fields_of("net_link_interrupted").size(), 2u);
    const auto resumed = log.fields_of("net_link_resumed");
    ASSERT_EQ(resumed.size(), 2u);
    // Both ends were already interrupted when the further 5000 ms began, so the silence they
    // report must be at least that long.
    for (const std::string& fields : resumed)
        EXPECT_GE(field_number(fields, "silent_ms"), 5000) << fields;

    // Messages go on both ways after it.
    ASSERT_TRUE(protocol::send_to_all(*pair.host, protocol::Stamped<protocol::KillCredit>{0, {78, 1.0f, false}}));
    // The link is the same one as before the stall, so this credit shows that it still delivers
    // without a new handshake.
    ASSERT_TRUE(wait_until({&pair.client_events}, [&] {
        return !pair.received<protocol::Stamped<protocol::KillCredit>>(pair.client_events).empty();
    }));
}

TEST(LinkTimeOut, BothEndsOfALinkSilentForFifteenSecondsCloseItAsTimedOut)
{
    SilentPair silent;
    Pair& pair = *silent.pair;
    const auto log = havenrun::capture_events();

    silent.arm(true);
    // Taken after arming, so the measured time cannot include any moment when datagrams still
    // passed.
    const auto armed = std::chrono::steady_clock::now();
    // The link's 15 s of silence, before ENet's own limits would end it.
    ASSERT_TRUE(wait_until({&pair.host_events, &pair.client_events}, [&] {
        return pair.host_events.first(LinkEvent::Kind::Disconnected) &&
               pair.client_events.first(LinkEvent::Kind::Disconnected);
    }, 25000ms));
    // A lower bound only: the link may not close sooner (its last datagram
    // may have come a ping's interval before the blackout).
    EXPECT_GE(std::chrono::steady_clock::now() - armed, 14500ms);
    EXPECT_EQ(pair.host_events.first(LinkEvent::Kind::Disconnected)->reason, "timed_out");
    EXPECT_EQ(pair.client_events.first(LinkEvent::Kind::Disconnected)->reason, "timed_out");
    EXPECT_EQ(pair.host_events.first(LinkEvent::Kind::Disconnected)->peer, 31u);
    // The link passes through one interruption on its way to closing. With no Resumed event, a
    // receiver sees Interrupted followed by Disconnected.
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Interrupted), 1u);
    EXPECT_EQ(pair.client_events.count(LinkEvent::Kind::Interrupted), 1u);
    EXPECT_EQ(pair.host_events.count(LinkEvent::Kind::Resumed), 0u);
    const auto closed = log.fields_of("net_link_closed");
    EXPECT_EQ(closed.size(), 2u);
    // Each end logs its own closing, and the reason has to be the last field of the line for this
    // check to match.
    for (const std::string& fields : closed)
        EXPECT_TRUE(fields.ends_with(" reason=timed_out")) << fields;
}

} // namespace
} // namespace net::link

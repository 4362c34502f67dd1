// The handshake on real ENet hosts: who gets connected, who is refused and why.
#include "link_support.hpp"

#include "base/event_log.hpp"

#include <enet/enet.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace net::link {
namespace {

using namespace testing;

// A bare ENet client that connects and then sends only what a test gives it:
// a half-open peer, or a stranger replaying a captured HELLO.
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port)
    {
        host_ = enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, CHANNEL_COUNT, 0);
    }
    ~RawPeer() { enet_host_destroy(host_); }

    // Services until connected; false on time-out.
    bool connect()
    {
        ENetEvent event;
        for (int i = 0; i < 500; ++i)
            if (enet_host_service(host_, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                return true;
        return false;
    }
    void send(Channel channel, const Bytes& bytes)
    {
        enet_peer_send(peer_, static_cast<enet_uint8>(channel),
                       enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }
    // Services for a while; the disconnect notice's data when one came.
    std::optional<std::uint32_t> disconnected_within(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        ENetEvent event;
        while (std::chrono::steady_clock::now() < until) {
            if (enet_host_service(host_, &event, 5) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                return event.data;
        }
        return std::nullopt;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

TEST(LinkHandshake, ConnectsOnlyPeersWithTheKeyProtocolAndAFreeId)
{
    struct Case {
        const char* name;
        std::optional<ConnectionKey> key;
        std::uint64_t protocol;
        std::uint64_t client_id;
        const char* want; // the client's reason, or nullptr when it connects
    };
    ConnectionKey other_key = built_in_key();
    other_key.bytes[5] ^= 0x40;
    const Case cases[] = {
        {"the shared key, protocol and a fresh id connect", std::nullopt, PROTOCOL_ID, 77, nullptr},
        {"another key is refused", other_key, PROTOCOL_ID, 78, "bad_key"},
        {"another protocol version is refused", std::nullopt, PROTOCOL_ID + 1, 79, "protocol_mismatch"},
        {"id 0 is the host's own player", std::nullopt, PROTOCOL_ID, 0, "bad_client_id"},
        {"an id already connected is refused", std::nullopt, PROTOCOL_ID, 77, "duplicate_client_id"},
    };
    const auto log = havenrun::capture_events();
    auto host = start(host_settings());
    Gathered host_events{host.get()};
    std::vector<std::unique_ptr<LinkHost>> keep; // the first client stays for the duplicate
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSettings settings = client_settings(host->port(), c.client_id);
        settings.protocol = c.protocol;
        if (c.key)
            settings.key = *c.key;
        auto client = start(settings);
        Gathered client_events{client.get()};
        ASSERT_TRUE(wait_until({&host_events, &client_events}, [&] {
            return client_events.first(LinkEvent::Kind::Connected) ||
                   client_events.first(LinkEvent::Kind::Disconnected);
        }));
        if (!c.want) {
            ASSERT_TRUE(client_events.first(LinkEvent::Kind::Connected));
            ASSERT_TRUE(wait_until({&host_events}, [&] { return host_events.count(LinkEvent::Kind::Connected) == 1; }));
            EXPECT_EQ(host_events.first(LinkEvent::Kind::Connected)->peer, c.client_id);
            keep.push_back(std::move(client));
        } else {
            ASSERT_TRUE(client_events.first(LinkEvent::Kind::Disconnected));
            EXPECT_EQ(client_events.first(LinkEvent::Kind::Disconnected)->reason, c.want);
            EXPECT_EQ(log.fields_of("net_link_refused").back().substr(log.fields_of("net_link_refused").back().rfind(' ')),
                      std::string(" reason=") + c.want);
        }
    }
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 1u);
    // The key never reaches the log, in either form.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("havenrun connection key"), std::string::npos) << line;
}

TEST(LinkHandshake, ReplayedHelloAndSilentPeersTimeOutWithoutBecomingLinks)
{
    const auto log = havenrun::capture_events();
    LinkSettings settings = host_settings();
    settings.handshake_deadline = 300ms;
    auto host = start(settings);
    Gathered host_events{host.get()};

    // A stranger that captured a real client's HELLO sends it again: it gets a
    // WELCOME it cannot answer without the key.
    Hello hello{PROTOCOL_ID, 4242, {}};
    random_bytes(hello.client_nonce);
    RawPeer replayer(host->port());
    ASSERT_TRUE(replayer.connect());
    replayer.send(Channel::Control, seal_hello(built_in_key(), hello));
    RawPeer silent(host->port());
    ASSERT_TRUE(silent.connect());

    EXPECT_EQ(replayer.disconnected_within(2000ms), static_cast<std::uint32_t>(Refusal::HandshakeTimeout));
    EXPECT_EQ(silent.disconnected_within(2000ms), static_cast<std::uint32_t>(Refusal::HandshakeTimeout));
    // Each is refused by name, or summed up when ENet's own handshake had not
    // ended for the host (the silent peer's acknowledgement may not have left).
    // The sum is written on the host's thread after the notice has gone out.
    const auto logged = [&] { return log.count("net_link_refused") + log.fields_of("net_link_pending_dropped").size(); };
    EXPECT_TRUE(wait_until({&host_events}, [&] { return logged() >= 2; }));
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 0u);
    const auto summed = log.fields_of("net_link_pending_dropped");
    EXPECT_EQ(logged(), 2u);
    for (const std::string& fields : summed)
        EXPECT_EQ(fields, "timed_out=1 turned_away=0 addresses=1");
    EXPECT_EQ(log.count("net_link_connected"), 0u);
}

TEST(LinkHandshake, ClientWithoutAHostGivesUpWithNoAnswer)
{
    auto host = start(host_settings());
    const std::uint16_t port = host->port();
    host.reset(); // nobody listens there any more
    LinkSettings settings = client_settings(port, 5);
    settings.connect_timeout = 300ms;
    auto client = start(settings);
    Gathered events{client.get()};
    ASSERT_TRUE(wait_until({&events}, [&] { return events.first(LinkEvent::Kind::Disconnected) != nullptr; }));
    EXPECT_EQ(events.first(LinkEvent::Kind::Disconnected)->reason, "no_answer");
}

TEST(LinkHandshake, StoppingTellsTheOtherEnd)
{
    auto host = start(host_settings());
    auto client = start(client_settings(host->port(), 9));
    Gathered host_events{host.get()}, client_events{client.get()};
    ASSERT_TRUE(wait_until({&host_events, &client_events},
                           [&] { return client_events.first(LinkEvent::Kind::Connected) != nullptr; }));
    client.reset();
    ASSERT_TRUE(wait_until({&host_events}, [&] { return host_events.first(LinkEvent::Kind::Disconnected) != nullptr; }));
    EXPECT_EQ(host_events.first(LinkEvent::Kind::Disconnected)->reason, "closing");
    EXPECT_EQ(host_events.first(LinkEvent::Kind::Disconnected)->peer, 9u);
}

} // namespace
} // namespace net::link

namespace net::link {
namespace {

TEST(LinkHandshake, JunkAndHalfOpenPeersLeaveOthersServed)
{
    LinkSettings settings = host_settings();
    settings.handshake_deadline = 400ms;
    auto host = start(settings);
    Gathered host_events{host.get()};

    // Datagrams that are not ENet at all, of every size up to beyond a packet.
    const int junk = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(host->port());
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    for (const std::size_t size : {1u, 4u, 12u, 100u, 1400u, 65000u})
        ::sendto(junk, bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Peers that connect and never say HELLO, and one sending a HELLO-sized junk.
    std::vector<std::unique_ptr<RawPeer>> half_open;
    for (int i = 0; i < 4; ++i) {
        half_open.push_back(std::make_unique<RawPeer>(host->port()));
        ASSERT_TRUE(half_open.back()->connect());
    }
    half_open.front()->send(Channel::Control, Bytes(77, 0x01));
    half_open.back()->send(Channel::Game, Bytes(300000, 0x02)); // above the packet limit

    auto client = start(client_settings(host->port(), 8));
    Gathered client_events{client.get()};
    ASSERT_TRUE(wait_until({&host_events, &client_events},
                           [&] { return client_events.first(LinkEvent::Kind::Connected) != nullptr; }));
    ASSERT_TRUE(protocol::send(*client, HOST_PEER, protocol::LobbyRequest{"Cy", {}, 0, true, "", 0}));
    ASSERT_TRUE(wait_until({&host_events}, [&] { return host_events.count(LinkEvent::Kind::Message) == 1; }));
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 1u);
    ::close(junk);
}

} // namespace
} // namespace net::link

namespace net::link {
namespace {

TEST(LinkHandshake, HostHoldsEightRemoteLinksAndTellsANinthItIsFull)
{
    auto host = start(host_settings());
    Gathered host_events{host.get()};
    std::vector<std::unique_ptr<LinkHost>> clients;
    std::vector<Gathered> events(9);
    // One after another: an address has only a few peers in the handshake at once.
    for (std::uint64_t id = 1; id <= 9; ++id) {
        clients.push_back(start(client_settings(host->port(), id)));
        events[id - 1].link = clients.back().get();
        if (id <= 8) {
            ASSERT_TRUE(wait_until({&host_events}, [&] { return host_events.count(LinkEvent::Kind::Connected) == id; }));
        }
    }
    ASSERT_TRUE(wait_until({&events[8]}, [&] { return events[8].first(LinkEvent::Kind::Disconnected) != nullptr; }));
    // The ninth has a slot for its handshake and is told why it cannot stay.
    EXPECT_EQ(events[8].first(LinkEvent::Kind::Disconnected)->reason, "server_full");
    host_events.poll();
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 8u);
}

} // namespace
} // namespace net::link

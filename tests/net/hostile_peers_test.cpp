// Hostile peers against a real host: half-open ENet peers from many
// addresses and many from one, and a client flooding the lobby; and a
// hostile host against a real joining program.
#include "host_support.hpp"
#include "sample/program_run.hpp"

#include "game/zed_time.hpp"
#include "base/event_log.hpp"

#include <enet/enet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <future>
#include <limits>
#include <regex>

namespace net::server {
namespace {

using namespace testing;
using link::LinkEvent;
using ::testing::HasSubstr;

// An ENet end on 127.0.0.`last` that sends one CONNECT to the port and then
// never reads a reply: a peer that stays half-open until the host gives up.
class HalfOpenPeer {
public:
    HalfOpenPeer(std::uint8_t last, std::uint16_t port)
    {
        ENetAddress local{};
        local.host = ENET_HOST_TO_NET_32(0x7f000000u | last);
        host_ = enet_host_create(&local, 1, link::CHANNEL_COUNT, 0, 0);
        if (!host_)
            return;
        ENetAddress to{};
        to.host = ENET_HOST_TO_NET_32(0x7f000001u);
        to.port = port;
        enet_host_connect(host_, &to, link::CHANNEL_COUNT, 0);
        enet_host_flush(host_);
    }
    ~HalfOpenPeer()
    {
        if (host_)
            enet_host_destroy(host_);
    }
    HalfOpenPeer(const HalfOpenPeer&) = delete;
    HalfOpenPeer& operator=(const HalfOpenPeer&) = delete;
    bool sent() const { return host_ != nullptr; }

private:
    ENetHost* host_ = nullptr;
};

// The sums of the pending peers' summary lines.
struct PendingSums {
    std::uint64_t timed_out = 0;
    std::uint64_t turned_away = 0;
    std::size_t lines = 0;
};

PendingSums pending_sums(const havenrun::EventCapture& log)
{
    PendingSums sums;
    const std::regex line(R"(timed_out=(\d+) turned_away=(\d+) addresses=\d+)");
    for (const std::string& fields : log.fields_of("net_link_pending_dropped")) {
        std::smatch m;
        if (!std::regex_match(fields, m, line))
            continue;
        sums.timed_out += std::stoull(m[1]);
        sums.turned_away += std::stoull(m[2]);
        ++sums.lines;
    }
    return sums;
}

link::LinkSettings server_like(std::size_t pending_slots)
{
    link::LinkSettings settings = link::testing::host_settings();
    settings.max_links = 6;
    settings.pending_slots = pending_slots;
    settings.handshake_deadline = 500ms;
    return settings;
}

TEST(HostilePeers, FiftyHalfOpenPeersLeaveAJoinAdmittedAndAreSummedUp)
{
    const auto log = havenrun::capture_events();
    auto host = link::testing::start(server_like(64));
    link::testing::Gathered host_events{host.get()};
    std::vector<std::unique_ptr<HalfOpenPeer>> half_open;
    for (int last = 2; last <= 51; ++last) {
        half_open.push_back(std::make_unique<HalfOpenPeer>(static_cast<std::uint8_t>(last), host->port()));
        ASSERT_TRUE(half_open.back()->sent()) << last;
    }
    auto client = link::testing::start(link::testing::client_settings(host->port(), 7));
    link::testing::Gathered client_events{client.get()};
    ASSERT_TRUE(link::testing::wait_until({&host_events, &client_events},
                                          [&] { return client_events.first(LinkEvent::Kind::Connected) != nullptr; }));
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 1u);
    // Every half-open peer goes at the deadline, in a few summary lines.
    ASSERT_TRUE(link::testing::wait_until({&host_events}, [&] { return pending_sums(log).timed_out >= 50; }));
    EXPECT_EQ(pending_sums(log).timed_out, 50u);
    EXPECT_LE(pending_sums(log).lines, 3u);
    EXPECT_EQ(log.count("net_link_refused"), 0u);
    EXPECT_FALSE(client_events.first(LinkEvent::Kind::Disconnected));
}

TEST(HostilePeers, SixFromOneAddressLeaveAnotherAddressAdmittedAtOnce)
{
    const auto log = havenrun::capture_events();
    // No slots beyond the six: only the share of an address keeps them free.
    auto host = link::testing::start(server_like(0));
    link::testing::Gathered host_events{host.get()};
    std::vector<std::unique_ptr<HalfOpenPeer>> half_open;
    for (int i = 0; i < 6; ++i)
        half_open.push_back(std::make_unique<HalfOpenPeer>(60, host->port()));
    link::LinkSettings settings = link::testing::client_settings(host->port(), 8);
    settings.connect_timeout = 400ms; // well inside the half-open peers' deadline
    auto client = link::testing::start(settings);
    link::testing::Gathered client_events{client.get()};
    ASSERT_TRUE(link::testing::wait_until({&host_events, &client_events}, [&] {
        return client_events.first(LinkEvent::Kind::Connected) || client_events.first(LinkEvent::Kind::Disconnected);
    }));
    ASSERT_TRUE(client_events.first(LinkEvent::Kind::Connected));
    ASSERT_TRUE(link::testing::wait_until({&host_events}, [&] {
        const PendingSums sums = pending_sums(log);
        return sums.turned_away >= 1 && sums.timed_out >= 5;
    }));
    EXPECT_EQ(pending_sums(log).turned_away, 1u);
    EXPECT_EQ(pending_sums(log).timed_out, 5u);
}

TEST(HostilePeers, HalfOpenPeersFromThePlayersOwnAddressGiveWayWellBeforeTheirDeadline)
{
    const auto log = havenrun::capture_events();
    link::LinkSettings host_settings = server_like(0);
    host_settings.handshake_deadline = 10s; // the half-open peers alone would hold their slots this long
    auto host = link::testing::start(host_settings);
    link::testing::Gathered host_events{host.get()};
    std::vector<std::unique_ptr<HalfOpenPeer>> half_open;
    for (int i = 0; i < 5; ++i)
        half_open.push_back(std::make_unique<HalfOpenPeer>(1, host->port()));
    // Their CONNECTs reach the host's one socket before the player's: every slot of the address is taken.
    link::LinkSettings settings = link::testing::client_settings(host->port(), 9);
    settings.connect_timeout = 4s; // well inside the half-open peers' deadline
    auto client = link::testing::start(settings);
    link::testing::Gathered client_events{client.get()};
    ASSERT_TRUE(link::testing::wait_until({&host_events, &client_events}, [&] {
        return client_events.first(LinkEvent::Kind::Connected) || client_events.first(LinkEvent::Kind::Disconnected);
    }, 8000ms));
    EXPECT_TRUE(client_events.first(LinkEvent::Kind::Connected)) << "the player got in";
    EXPECT_EQ(host_events.count(LinkEvent::Kind::Connected), 1u);
}

TEST(HostilePeers, TwoHundredThousandLobbyRequestsKeepTheRateAndTheLineBudget)
{
    Host host;
    auto clients = join(host, 1, 901);
    const auto log = havenrun::capture_events();
    constexpr std::uint64_t flood = 200000;
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < flood; ++i)
        ASSERT_TRUE(clients[0]->request(LobbyRequest{i % 2 ? "Odd" : "Even", std::nullopt, 0, false, "", 0}));
    const auto arrived = [&] {
        const link::LinkCounters counters = host.net().end->counters(901);
        return counters.delivered + counters.dropped[static_cast<std::size_t>(link::DropReason::RateLimited)];
    };
    // On a loaded machine the link threads move the flood slowly: wait while it moves.
    std::uint64_t seen = 0;
    for (int still = 0; still < 10000 && arrived() < flood; ++still) {
        host.frame();
        std::this_thread::sleep_for(1ms);
        if (arrived() > seen) {
            seen = arrived();
            still = 0;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(arrived(), flood);
    host.frame();
    const link::LinkCounters counters = host.net().end->counters(901);
    // A burst, then the steady rate, for the whole time the flood took (at most).
    EXPECT_LE(counters.delivered, 800u + static_cast<std::uint64_t>(400.0 * seconds) + 1) << seconds;
    EXPECT_GT(counters.dropped[static_cast<std::size_t>(link::DropReason::RateLimited)], flood / 2);
    EXPECT_THAT(log.fields_of("net_message_dropped"),
                ElementsAre(HasSubstr("peer=901 addr=127.0.0.1:") /* the first only */));
    EXPECT_THAT(log.fields_of("net_message_dropped").front(), HasSubstr(" channel=lobby reason=rate_limited"));
    // The host's clock stood still: one second's budget of lines.
    EXPECT_EQ(log.count("net_lobby_update"), PEER_LINES_PER_SECOND);
    EXPECT_EQ(log.count("net_peer_lines_unlogged"), 0u);

    // The next second's first line about the peer tells how many the flood
    // left unwritten.
    host.frame(1.0);
    std::this_thread::sleep_for(50ms); // the link's allowance refills
    ASSERT_TRUE(clients[0]->request(LobbyRequest{"Last", std::nullopt, 0, false, "", 0}));
    ASSERT_TRUE(run_until(host, [&] { return host.records()[1].name == "Last"; }));
    const auto unlogged = log.fields_of("net_peer_lines_unlogged");
    ASSERT_EQ(unlogged.size(), 1u);
    EXPECT_THAT(unlogged[0], ::testing::MatchesRegex("peer=901 lines=[1-9][0-9]*"));
    EXPECT_EQ(log.count("net_lobby_update"), PEER_LINES_PER_SECOND + 1);
}

// A hostile host: the network's real host world, whose link end sends a
// real joining program of the sample install what no honest host would. The
// client refuses what is not a number and keeps money and zed time to what
// its game can give, and plays on.
constexpr int CLIENT_FRAMES = 900;

struct HostileHostRow {
    std::string name;
    std::function<void(link::LinkHost&, std::uint64_t peer, std::uint32_t travel)> send;
    std::string event;  // the client's line
    std::string reason; // its first field, "reason=REASON"
};

std::vector<HostileHostRow> hostile_host_rows()
{
    using game::zed_time::ZedTimeCommand;
    namespace command = game::zed_time::command;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"a start that is not a number",
         [nan](link::LinkHost& end, std::uint64_t peer, std::uint32_t travel) {
             protocol::send(end, peer,
                            protocol::Stamped<protocol::PlayerStartMsg>{travel, {{nan, nan, nan}, 0, false, "match_start"}});
         },
         "net_start_refused", "invalid"},
        {"twenty kill credits of 1e30",
         [](link::LinkHost& end, std::uint64_t peer, std::uint32_t travel) {
             for (std::uint32_t zed = 1; zed <= 20; ++zed)
                 protocol::send(end, peer, protocol::Stamped<protocol::KillCredit>{travel, {zed, 1e30f, false}});
         },
         "net_kill_credit_clamped", "amount"},
        {"a kill credit that is not a number",
         [nan](link::LinkHost& end, std::uint64_t peer, std::uint32_t travel) {
             protocol::send(end, peer, protocol::Stamped<protocol::KillCredit>{travel, {21, nan, false}});
         },
         "net_kill_credit_refused", "invalid"},
        {"ten zed-time starts of 1e30 seconds",
         [](link::LinkHost& end, std::uint64_t peer, std::uint32_t) {
             for (int i = 0; i < 10; ++i)
                 protocol::send(end, peer, ZedTimeCommand{command::Start{1e30f, "test"}});
         },
         "net_zed_time_clamped", "length"},
        {"a zed-time start that is not a number",
         [nan](link::LinkHost& end, std::uint64_t peer, std::uint32_t) {
             protocol::send(end, peer, ZedTimeCommand{command::Start{nan, "test"}});
         },
         "net_zed_time_refused", "invalid"},
    };
}

TEST(HostileHost, AStartThatIsNotANumberHugeCreditsAndEndlessZedTimeLeaveTheClientSound)
{
    using ::testing::AnyOf;
    using ::testing::Contains;
    using ::testing::IsEmpty;
    using ::testing::Not;
    using ::testing::StartsWith;
    Host host([](core::App& app) {
        app.insert_resource(world::map::MapRequest{std::filesystem::temp_directory_path(), "Sample-Waves", {}});
    });
    host.host_request(true);
    const pkg_assets::testing::TempDir client_dir;
    auto client = std::async(std::launch::async, [&] {
        return havenrun::sample::run_program(
            client_dir.path(),
            fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames {} --input 60:lobby_ready "
                        "--log logs/latest.log",
                        host.port, CLIENT_FRAMES),
            havenrun::sample::FIXED_STEP);
    });
    // Once the client's pawn is in the host's records its match runs: the rows go out then, once.
    bool sent = false;
    while (client.wait_for(5ms) != std::future_status::ready) {
        host.frame(1.0 / 30.0);
        if (sent || host.world().entities_with<protocol::NetPawn>().empty())
            continue;
        for (const auto& [peer, link] : host.net().links)
            for (const HostileHostRow& row : hostile_host_rows())
                row.send(*host.net().end, peer, host.game().travel);
        sent = !host.net().links.empty();
    }
    const havenrun::sample::ProgramRun run = client.get();
    ASSERT_TRUE(sent) << run.console;
    ASSERT_EQ(run.status, 0) << run.console;
    for (const HostileHostRow& row : hostile_host_rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(run.fields_of(row.event), Contains(StartsWith("reason=" + row.reason)));
    }
    // The client stayed where its game put it and told the host only numbers.
    EXPECT_THAT(run.fields_of("net_moved_to_start"), Not(Contains(HasSubstr("nan"))));
    const std::vector<std::string> pawns = run.fields_of("net_pawn_sent");
    EXPECT_THAT(pawns, Not(IsEmpty()));
    for (const std::string& pawn : pawns)
        EXPECT_THAT(pawn, Not(AnyOf(HasSubstr("nan"), HasSubstr("inf")))) << pawn;
    // The credits paid what a zed of the sample can be worth.
    const std::vector<std::string> paid = run.fields_of("dosh");
    std::size_t credits = 0;
    const std::regex total(R"(reason=kill_credit .* total=(\d+) .*)");
    for (const std::string& line : paid) {
        std::smatch m;
        if (!std::regex_match(line, m, total))
            continue;
        ++credits;
        EXPECT_LT(std::stod(m[1]), 1e6) << line;
    }
    EXPECT_EQ(credits, 20u);
    // Zed time ran out by itself, at the game's longest.
    EXPECT_THAT(run.fields_of("zed_time"), Contains(StartsWith("event=start ")));
    EXPECT_THAT(run.fields_of("zed_time"), Contains(StartsWith("event=end ")));
    EXPECT_EQ(run.fields_of("net_connected").size(), 1u);
}

} // namespace
} // namespace net::server

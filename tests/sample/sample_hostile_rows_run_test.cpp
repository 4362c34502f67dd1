// Real programs against fake peers that speak the real wire: a fake host
// whose map name holds an escape byte, a fake host that sends a hundred
// thousand pawns, and a fake client that sends made-up damage types beside a
// real client's hits.
#include "program_run.hpp"

#include "net/link/replication.hpp"
#include "net/link_support.hpp"
#include "net/protocol/messages.hpp"
#include "net/protocol/registration.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <regex>
#include <thread>

namespace havenrun::sample {
namespace {

using namespace std::chrono_literals;
using net::link::LinkEvent;
using net::link::LinkHost;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A link end of the test's own, serviced on a thread of its own: every event
// it takes goes to `on_event`, until the end is destroyed.
class FakeEnd {
public:
    using Handler = std::function<void(LinkHost&, const LinkEvent&)>;
    FakeEnd(net::link::LinkSettings settings, Handler on_event)
        : link_(net::link::testing::start(std::move(settings))), on_event_(std::move(on_event))
    {
        if (link_)
            thread_ = std::thread([this] { run(); });
    }
    ~FakeEnd()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    FakeEnd(const FakeEnd&) = delete;
    FakeEnd& operator=(const FakeEnd&) = delete;
    bool up() const { return link_ != nullptr; }

private:
    void run()
    {
        while (!stop_) {
            for (const LinkEvent& event : link_->take_events())
                on_event_(*link_, event);
            std::this_thread::sleep_for(2ms);
        }
    }

    std::unique_ptr<LinkHost> link_;
    Handler on_event_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

net::link::LinkSettings fake_host_settings(std::uint16_t port)
{
    net::link::LinkSettings settings = net::link::testing::host_settings();
    settings.address.port = port;
    settings.max_links = 6;
    return settings;
}

template <class R>
net::link::ReplicaRecord record_of(const R& record)
{
    return {net::protocol::record_kind<R>, net::protocol::encode(record)};
}

net::protocol::NetGame game_on(std::string map)
{
    return {std::move(map), 1, "waves", "short", "beginner", false, false, -1};
}

// A fake host that sends `records` to a client as it connects, then `after`
// on top of them.
FakeEnd::Handler host_sending(net::link::ReplicaSet records, net::link::ReplicaSet after = {})
{
    auto sender = std::make_shared<net::link::ReplicaSender>();
    return [sender, records = std::move(records), after = std::move(after)](LinkHost& link, const LinkEvent& event) {
        if (event.kind != LinkEvent::Kind::Connected)
            return;
        sender->publish(link, records);
        if (after.empty())
            return;
        net::link::ReplicaSet all = records;
        all.insert(after.begin(), after.end());
        sender->publish(link, all);
    };
}

std::string join_options(std::uint16_t port, int frames)
{
    return fmt::format("--join 127.0.0.1:{} --map {} --window 160x90 --fps 30 --frames {} --log logs/latest.log", port,
                       SAMPLE_MAP, frames);
}

// A fake client that says it is ready on the host's travel number and, at the
// first zed the host shows it, sends one hit on it with each made-up damage
// type: 65 chains no install has (and no pawn to shoot from).
FakeEnd::Handler client_with_made_up_damage_types()
{
    struct Seen {
        net::link::ReplicaStore store;
        std::optional<std::uint32_t> travel;
        bool hits_sent = false;
    };
    auto seen = std::make_shared<Seen>();
    const net::link::Registry registry = net::protocol::protocol_registry();
    return [seen, registry](LinkHost& link, const LinkEvent& event) {
        if (event.kind != LinkEvent::Kind::Message)
            return;
        if (event.channel == net::link::Channel::Replication) {
            seen->store.apply(registry, event.type, event.payload);
            for (const auto& [id, record] : seen->store.records()) {
                if (record.kind != net::protocol::record_kind<net::protocol::NetGame>)
                    continue;
                const auto game = net::protocol::read_record<net::protocol::NetGame>(record.bytes);
                if (!game || seen->travel == game->travel)
                    continue;
                seen->travel = game->travel;
                const net::LobbyRequest ready{"Fake", std::nullopt, 0, true, "", game->travel};
                net::protocol::send(link, net::link::HOST_PEER, ready);
            }
            return;
        }
        const auto snapshot = net::protocol::read<net::protocol::ZedSnapshot>(event);
        if (!snapshot || snapshot->zeds.empty() || seen->hits_sent || !seen->travel)
            return;
        seen->hits_sent = true;
        for (int i = 0; i < 65; ++i) {
            net::protocol::NetHit hit;
            hit.zed_id = snapshot->zeds.front().id, hit.damage = 0.1f, hit.weapon = "Fake";
            hit.dam = net::protocol::DamageTypeNames{{"madeup" + std::to_string(i), "damagetype"}, i % 2 == 0};
            const net::protocol::Stamped<net::protocol::NetHit> stamped{*seen->travel, hit};
            net::protocol::send(link, net::link::HOST_PEER, stamped);
        }
    };
}

// A look at the nearest zed and a shot a frame later, every six frames.
std::string shooting_input(int from, int to)
{
    std::string input;
    for (int at = from; at + 1 < to; at += 6)
        input += (input.empty() ? "" : ",") + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
    return input;
}

// The applied hits of one peer on the host.
std::vector<std::string> hits_of(const ProgramRun& host, std::uint64_t peer)
{
    std::vector<std::string> out;
    for (const std::string& hit : host.fields_of("net_zed_hit_applied"))
        if (hit.starts_with(fmt::format("peer={} ", peer)))
            out.push_back(hit);
    return out;
}

// The client's id as its connection line tells it.
std::uint64_t my_peer(const ProgramRun& client)
{
    const std::regex peer(R"(.* my_peer=Some\((\d+)\) .*)");
    std::smatch m;
    for (const std::string& line : client.fields_of("net_connected"))
        if (std::regex_match(line, m, peer))
            return std::stoull(m[1]);
    return 0;
}

// Whether a text holds one of the raw control bytes the fake host sent.
bool holds_raw_control(const std::string& text)
{
    return text.find_first_of("\x1b\x07") != std::string::npos;
}

TEST(SampleHostileRowsRun, AFakeHostsMapNameWithAnEscapeByteReachesTheTerminalAndTheLogQuoted)
{
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // The host's mode and its player's name carry escapes too: no text of the
    // host reaches the log raw.
    net::protocol::NetGame game = game_on("\x1b[31mEvil");
    game.mode = "\x1b]0;title\x07waves";
    const net::NetPlayer owner{0, "\x1b[2JOwner", std::nullopt, 0, true, ""};
    const FakeEnd host(fake_host_settings(port), host_sending({{1, record_of(game)}, {2, record_of(owner)}}));
    ASSERT_TRUE(host.up());
    const ProgramRun client = run_program(client_dir.path(), join_options(port, 300), FIXED_STEP);

    EXPECT_EQ(client.status, 1) << client.console;
    EXPECT_THAT(client.fields_of("net_connected"), SizeIs(1));
    EXPECT_THAT(client.fields_of("net_map_mismatch"),
                ElementsAre(HasSubstr("host_map=\"\\u{1b}[31mEvil\" my_map=Sample installed=false action=quit")));
    EXPECT_THAT(client.console, HasSubstr("error: the host plays \"\\u{1b}[31mEvil\", which is not installed here"));
    EXPECT_THAT(client.fields_of("net_game_info"),
                ElementsAre(HasSubstr(" host_mode=\"\\u{1b}]0;title\\u{7}waves\" ")));
    EXPECT_THAT(client.fields_of("net_lobby"), Contains(HasSubstr("0:\"\\u{1b}[2JOwner\":")));
    EXPECT_FALSE(holds_raw_control(client.console)) << client.console;
    for (const std::string& line : client.log)
        EXPECT_FALSE(holds_raw_control(line)) << line;
}

TEST(SampleHostileRowsRun, AFakeHostsHundredThousandPawnsLeaveTheClientUpWithSix)
{
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    constexpr std::uint64_t pawns = 100000;
    net::link::ReplicaSet records{{1, record_of(game_on(SAMPLE_MAP))}};
    for (std::uint64_t i = 0; i < pawns; ++i) {
        net::protocol::NetPawn pawn;
        pawn.peer = 1000 + i;
        pawn.pawn.seq = 1;
        pawn.pawn.active = true;
        pawn.pawn.health = 100;
        records.emplace(2 + i, record_of(pawn));
    }
    // Sent behind every pawn on the same ordered channel: once the client
    // lists it, it has read them all.
    const net::NetPlayer last{999, "AfterThePawns", std::nullopt, 0, false, ""};
    const FakeEnd host(fake_host_settings(port), host_sending(std::move(records), {{2 + pawns, record_of(last)}}));
    ASSERT_TRUE(host.up());
    const ProgramRun client = run_program(client_dir.path(), join_options(port, 300), FIXED_STEP);

    ASSERT_EQ(client.status, 0) << client.console;
    EXPECT_THAT(client.fields_of("net_connected"), SizeIs(1));
    EXPECT_THAT(client.fields_of("net_game_info"), ElementsAre(HasSubstr(" same_map=true ")));
    EXPECT_THAT(client.fields_of("net_lobby"), Contains(HasSubstr("AfterThePawns"))) << "every pawn arrived in time";
    EXPECT_THAT(client.fields_of("net_record_dropped"), ElementsAre(HasSubstr(" record=3 reason=over_limit")));
    EXPECT_THAT(client.fields_of("net_remote_pawn_spawned"), Not(IsEmpty()));
    EXPECT_LE(client.fields_of("net_remote_pawn_spawned").size(), 6u);
    EXPECT_THAT(client.fields_of("net_disconnected"), IsEmpty());
}

TEST(SampleHostileRowsRun, AFakeClientsMadeUpDamageTypesLeaveARealClientsTypeApplied)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    auto host = std::async(std::launch::async, [&] {
        return run_program(host_dir.path(),
                           fmt::format("--host {} --map Sample-Waves --mode waves --length short --god --window 160x90 "
                                       "--fps 30 --frames 1500 --input 30:lobby_ready,240:next_wave,300:next_wave,"
                                       "360:next_wave,420:next_wave --log logs/latest.log",
                                       port),
                           FIXED_STEP);
    });
    const auto host_log = host_dir.path() / "logs" / "latest.log";
    while (fields_of(lines_of(host_log), "net_server_started").empty() &&
           host.wait_for(50ms) != std::future_status::ready) {
    }
    constexpr std::uint64_t fake_peer = 4242;
    const FakeEnd fake(net::link::testing::client_settings(port, fake_peer), client_with_made_up_damage_types());
    ASSERT_TRUE(fake.up());
    const ProgramRun client = run_program(client_dir.path(),
                                          fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames 1800 "
                                                      "--input 60:lobby_ready,{} --log logs/latest.log",
                                                      port, shooting_input(30, 1800)),
                                          FIXED_STEP);
    const ProgramRun hosted = host.get();
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // The fake has no pawn the host knows of, so its strangers never land:
    // refused, once in the log, and no type is made up for them.
    EXPECT_THAT(hits_of(hosted, fake_peer), IsEmpty());
    EXPECT_THAT(hosted.fields_of("net_zed_hit_refused"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("net_zed_hit_refused"), ::testing::Each(StartsWith("peer=4242 reason=weapon ")));
    EXPECT_THAT(hosted.fields_of("net_damage_type_unknown"), IsEmpty());
    // The real client's weapon type is known to the host (no line of its
    // own above), its hits land, and its kill is its own.
    const std::uint64_t real_peer = my_peer(client);
    ASSERT_NE(real_peer, 0u);
    const std::vector<std::string> real_hits = hits_of(hosted, real_peer);
    EXPECT_THAT(real_hits, Not(IsEmpty()));
    EXPECT_THAT(real_hits, Contains(HasSubstr(" killed=true ")));
    EXPECT_THAT(hosted.fields_of("net_kill_credit"), Contains(StartsWith(fmt::format("peer={} ", real_peer))));
    EXPECT_THAT(client.fields_of("dosh"), Contains(StartsWith("reason=kill_credit ")));
}

} // namespace
} // namespace havenrun::sample

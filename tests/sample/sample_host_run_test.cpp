// The real program hosting the sample map: its server starts, its own player
// is admitted, the first-player wait ends, and a join query sees one player.
#include "program_run.hpp"

#include "net/query.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace havenrun::sample {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

bool log_has(const std::filesystem::path& log, const std::string& event)
{
    return !sample::fields_of(lines_of(log), event).empty();
}

// The seconds of the first line of `event` ("t=12.345 event=...").
double time_of(const std::vector<std::string>& log, const std::string& event)
{
    for (const std::string& line : log)
        if (line.find(" event=" + event + " ") != std::string::npos)
            return std::stod(line.substr(2, line.find(' ') - 2));
    return -1.0;
}

TEST(SampleHostRun, HostsTheSampleMapWithItsOwnPlayerAdmitted)
{
    const pkg_assets::testing::TempDir temp;
    const std::uint16_t port = test_ports::free_game_port();
    const std::filesystem::path log = temp.path() / "logs" / "latest.log";
    auto run = std::async(std::launch::async, [&] {
        return run_program(temp.path(), fmt::format("--host {} --map {} --window 160x90 --fps 30 --frames 360 "
                                                    "--log logs/latest.log",
                                                    port, SAMPLE_MAP));
    });
    // The query is asked while the program still runs, once its first-player wait is over.
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!log_has(log, "net_wait_over") && std::chrono::steady_clock::now() < until &&
           run.wait_for(0s) != std::future_status::ready)
        std::this_thread::sleep_for(100ms);
    const auto answer =
        net::query::ask_host(net::Ipv4SocketAddress{{127, 0, 0, 1}, static_cast<std::uint16_t>(port + 1)}, 5, 600ms);
    const ProgramRun done = run.get();
    ASSERT_EQ(done.status, 0) << done.console;
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->info.players, 1u);
    EXPECT_EQ(answer->info.map, SAMPLE_MAP);
    EXPECT_EQ(answer->info.max_players, 6u);

    EXPECT_THAT(done.fields_of("net_mode"), ElementsAre(fmt::format("host port={}", port)));
    EXPECT_THAT(done.fields_of("net_server_starting"),
                ElementsAre(fmt::format("addr=0.0.0.0:{} map=Sample max_players=6 protocol=0x485652000010", port)));
    EXPECT_THAT(done.fields_of("net_server_started"), ElementsAre(HasSubstr(fmt::format(" port={}", port))));
    EXPECT_THAT(done.fields_of("net_player_joined"), ElementsAre(StartsWith("peer=0 host=true link=")));
    EXPECT_THAT(done.fields_of("net_wait_over"), ElementsAre("elapsed=6 players=1"));
    EXPECT_THAT(done.fields_of("net_query_answered"), Contains(HasSubstr(" players=1 ")));
    // The wait runs on real time: it cannot end sooner than six seconds after the player came.
    EXPECT_GE(time_of(done.log, "net_wait_over") - time_of(done.log, "net_player_joined"), 5.9);
    EXPECT_THAT(done.complaints(), ElementsAre()) << done.console;
}

} // namespace
} // namespace havenrun::sample

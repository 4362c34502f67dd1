// Two real programs on the sample install: one hosts, the other joins it,
// sees the lobby, follows the host's travel and ends when the host ends.
#include "program_run.hpp"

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
using ::testing::SizeIs;
using ::testing::StartsWith;

// Reads the log afresh on each call, so it can be polled while the host is still writing. The
// first calls may come before the log exists, so lines_of has to cope with a path that is not
// there yet.
bool log_has(const std::filesystem::path& log, const std::string& event)
{
    return !sample::fields_of(lines_of(log), event).empty();
}

TEST(SampleJoinRun, AClientJoinsTheHostFollowsItsTravelAndEndsWithIt)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    // Done before the host starts, so this work uses up none of the host's limited frames.
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // run_program returns only when its program has ended, so the host needs a thread of its own.
    // The lambda borrows host_dir and port, which are declared earlier and so outlive the future.
    // At 30 frames a second, the travel at frame 540 comes after about 18 seconds and the end at
    // 720 after about 24.
    auto host = std::async(std::launch::async, [&] {
        return run_program(host_dir.path(), fmt::format("--host {} --map {} --window 160x90 --fps 30 --frames 720 "
                                                        "--input 540:travel:Sample-Hall --log logs/latest.log",
                                                        port, SAMPLE_MAP));
    });
    const auto until = std::chrono::steady_clock::now() + 120s;
    // Waits for the server to be up before the client starts. A host that ends early or 120
    // seconds passing also ends the wait, and the checks below then report it.
    while (!log_has(host_dir.path() / "logs" / "latest.log", "net_server_started") &&
           std::chrono::steady_clock::now() < until && host.wait_for(0s) != std::future_status::ready)
        std::this_thread::sleep_for(50ms);
    // 3000 frames are about 100 seconds at this rate, far beyond the host's run, so it is the
    // host's end that should stop the client.
    const ProgramRun client = run_program(client_dir.path(),
                                          fmt::format("--join 127.0.0.1:{} --map {} --window 160x90 --fps 30 "
                                                      "--frames 3000 --log logs/latest.log",
                                                      port, SAMPLE_MAP));
    // Waits for the host to exit, which completes its log before any of it is checked.
    const ProgramRun hosted = host.get();
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    EXPECT_THAT(client.fields_of("net_query_answer"), SizeIs(1));
    EXPECT_THAT(client.fields_of("net_connecting"), ElementsAre(StartsWith(fmt::format("server=127.0.0.1:{} ", port))));
    EXPECT_THAT(client.fields_of("net_connected"), SizeIs(1));
    // host_travel=0 shows that the client got in before the host's travel.
    EXPECT_THAT(client.fields_of("net_game_info"),
                ElementsAre(StartsWith("host_map=Sample my_map=Sample same_map=true host_travel=0 ")));
    EXPECT_THAT(client.fields_of("net_lobby"), Contains(StartsWith("players=2 ")));
    // The host is its own first player as peer 0; the client comes second, under whatever number
    // it was given.
    EXPECT_THAT(hosted.fields_of("net_player_joined"), ElementsAre(StartsWith("peer=0 host=true "),
                                                                   StartsWith("peer=")));
    EXPECT_THAT(hosted.fields_of("net_travel_announce"), SizeIs(1));
    // Travel 1 follows the 0 reported on joining.
    EXPECT_THAT(client.fields_of("net_travel_received"), ElementsAre(StartsWith("travel=1 was=0 map=Sample-Hall ")));
    EXPECT_THAT(client.fields_of("net_travel_started"), ElementsAre(StartsWith("travel=1 map=Sample-Hall ")));
    EXPECT_THAT(client.fields_of("net_travel_loaded"), ElementsAre(StartsWith("travel=1 was=0 map=Sample-Hall")));
    // we_left=false tells a connection ended from the host's side from a client that quit by
    // itself.
    EXPECT_THAT(client.fields_of("net_disconnected"), ElementsAre(HasSubstr(" we_left=false")));
    EXPECT_THAT(client.console, HasSubstr(fmt::format("Lost the connection to the host 127.0.0.1:{}", port)));
}

} // namespace
} // namespace havenrun::sample

// Two real programs on the sample's arena: the host starts its match and
// sends its zeds, the client shows them as puppets, shoots them, and its kill
// is credited to it.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The place of the first line of `event` in the log, or -1.
int first_line(const std::vector<std::string>& log, const std::string& event)
{
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find(" event=" + event + " ") != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// A look at the nearest zed and a shot a frame later, every six frames.
std::string shooting_input(int from, int to)
{
    std::string input;
    for (int at = from; at + 1 < to; at += 6)
        input += (input.empty() ? "" : ",") + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
    return input;
}

TEST(SampleZedsNetRun, TheHostsZedsArePuppetsOnTheClientAndItsKillIsCredited)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // Both press the lobby's Ready; the host skips its trader countdown a few
    // times once its match has started.
    const auto [hosted, client] = run_host_then_client(
        {host_dir.path(),
         fmt::format("--host {} --map Sample-Waves --mode waves --length short --god --window 160x90 "
                     "--fps 30 --frames 1500 --input 30:lobby_ready,240:next_wave,300:next_wave,360:next_wave,"
                     "420:next_wave --log logs/latest.log",
                     port)},
        {client_dir.path(), fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames 1800 "
                                        "--input 60:lobby_ready,{} --log logs/latest.log",
                                        port, shooting_input(30, 1800))});
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // The host starts its match and sends its zeds.
    EXPECT_THAT(hosted.fields_of("net_match_start"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("net_local_match_start"), Contains("my_peer=Some(0)"));
    // Its wave game starts with its local match, not before.
    EXPECT_GT(first_line(hosted.log, "game_start"), first_line(hosted.log, "net_local_match_start"));
    EXPECT_THAT(hosted.fields_of("net_zed_snapshot"), Contains(Not(HasSubstr(" zeds=0 "))));
    EXPECT_THAT(hosted.fields_of("net_zed_send_rate"), Contains(HasSubstr(" clients=1 ")));
    // The client shows them, shoots them, and is credited the kill.
    EXPECT_THAT(client.fields_of("net_zed_receive_rate"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_zed_puppet_spawn"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_puppet_motion"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_zed_hit_sent"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("net_zed_hit_applied"), Contains(HasSubstr(" killed=true ")));
    EXPECT_THAT(hosted.fields_of("net_kill_credit"), Contains(HasSubstr(" sent=true")));
    EXPECT_THAT(client.fields_of("dosh"), Contains(StartsWith("reason=kill_credit ")));
    EXPECT_THAT(client.fields_of("dosh"), Not(Contains(StartsWith("reason=kill ")))) << "a puppet is no local kill";
    EXPECT_THAT(client.fields_of("wave_follow"), Not(IsEmpty()));
}

} // namespace
} // namespace havenrun::sample

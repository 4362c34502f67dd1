// Two real programs on the sample's arena: the host places both players at
// starts of their own, brings the dead client back at the wave's end, and
// zed time runs on both machines.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The start index of a "net_start_assigned" line.
std::string start_of(const std::string& fields)
{
    const std::size_t at = fields.find(" start=") + 7;
    return fields.substr(at, fields.find(' ', at) - at);
}

TEST(SampleStartsNetRun, PlayersStartApartTheDeadComeBackAndZedTimeIsShared)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // The host skips its trader countdown, starts zed time, and ends the wave
    // long after the client has died in it; the client asks for zed time too.
    const auto [hosted, client] = run_host_then_client(
        {host_dir.path(),
         fmt::format("--host {} --map Sample-Waves --mode waves --length short --god --window 160x90 --fps 30 "
                     "--frames 1500 --input 30:lobby_ready,240:next_wave,600:zed_time,1000:end_wave "
                     "--log logs/latest.log",
                     port),
         FIXED_STEP + " BH_SEED=3"},
        {client_dir.path(),
         fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames 1400 "
                     "--input 60:lobby_ready,420:kill_player,700:zed_time --log logs/latest.log",
                     port),
         FIXED_STEP + " BH_SEED=4"});
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // Both are placed at the match start, at starts of their own.
    const auto assigned = hosted.fields_of("net_start_assigned");
    ASSERT_THAT(assigned, SizeIs(3)) << "two at the match start, the client again at its respawn";
    EXPECT_THAT(assigned[0], StartsWith("peer=0 "));
    EXPECT_THAT(assigned[0], HasSubstr(" of=6 "));
    EXPECT_THAT(assigned[1], HasSubstr(" reason=match_start others=1 sent=true"));
    EXPECT_NE(start_of(assigned[0]), start_of(assigned[1]));
    for (const std::string& line : assigned)
        EXPECT_NE(start_of(line), "4") << "the disabled start is never chosen";
    EXPECT_THAT(client.fields_of("net_start_received"), Contains(StartsWith("PlayerStartMsg { location: [")));
    EXPECT_THAT(hosted.fields_of("net_moved_to_start"), Contains(StartsWith("reason=match_start ")));
    EXPECT_THAT(client.fields_of("net_moved_to_start"), Contains(StartsWith("reason=match_start ")));

    // The client dies in the wave and comes back when the host ends it.
    EXPECT_THAT(client.fields_of("net_dead_state"), Contains(StartsWith("dead=true deaths=1 ")));
    EXPECT_THAT(hosted.fields_of("net_respawn_check"), Contains(StartsWith("event=wave_end waves_ended=1 dead=[")));
    EXPECT_THAT(assigned[2], HasSubstr(" respawn=true reason=respawn "));
    EXPECT_THAT(client.fields_of("net_respawned"), Contains(StartsWith("health=100 dosh=")));
    EXPECT_THAT(client.fields_of("net_moved_to_start"), Contains(StartsWith("reason=respawn respawn=true revived=true ")));
    EXPECT_THAT(client.fields_of("net_dead_state"), Contains(StartsWith("dead=false ")));

    // Zed time: the host's goes to the client, the client's request to the host.
    EXPECT_THAT(hosted.fields_of("net_zed_time_sent"), Contains(HasSubstr(" Start { left: ")));
    EXPECT_THAT(hosted.fields_of("net_zed_time_sent"), Contains(StartsWith("clients=1 ")));
    EXPECT_THAT(client.fields_of("net_zed_time"), Contains(HasSubstr(" Start { left: ")));
    EXPECT_THAT(hosted.fields_of("net_zed_time_request"), Contains(HasSubstr(" reason=test ")));
}

} // namespace
} // namespace havenrun::sample

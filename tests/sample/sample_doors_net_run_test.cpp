// Two real programs on the sample map: the client opens the door through the
// host and takes the vest from the host's pickups; the host's events, broken
// window, shot vase and door states reach the client.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The run's lines about pickups and pawns, for a failure's message: seen once in
// four full suites, the vest not given to the client.
std::string pickup_lines(const ProgramRun& run)
{
    std::string out;
    int kept = 0;
    for (const std::string& line : run.log)
        if ((line.find("pickup") != std::string::npos || line.find("net_pawn_refused") != std::string::npos) &&
            ++kept <= 40)
            out += line.substr(0, 300) + "\n";
    return out;
}

// Whether a line of `log` is the event with fields holding `text`.
bool logged(const std::vector<std::string>& log, const std::string& event, const std::string& text)
{
    return std::ranges::any_of(fields_of(log, event), [&](const std::string& f) { return f.find(text) != f.npos; });
}

// What the two runs must show before they may end.
bool both_told(const std::vector<std::string>& host, const std::vector<std::string>& client)
{
    return logged(host, "net_doors_sent", ":open=true:") && logged(host, "net_pickup_notice_sent", ":true]") &&
           logged(host, "smash_broken", " prop=Vase cause=hit ") && logged(client, "net_doors_received", "") &&
           logged(client, "net_map_effects_received", " glass_broken=1") &&
           logged(client, "smash_broken", " prop=Vase cause=from_host ") && logged(client, "net_pickups_received", "");
}

TEST(SampleDoorsNetRun, DoorsPickupsEventsAndTheWindowAgreeOnBothMachines)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // The host breaks the window and sets the dancer going by their events,
    // then shoots the vase.
    // The client first stands near the vest (its pawn's place reaches the
    // host before its take does), takes it, then uses the door's trigger.
    // Neither ends by its frames, which are only bounds: the host is stopped
    // once both logs show what the two machines did, whatever their frame
    // rates on a loaded machine, and the client leaves with it.
    const NetSide host_side{host_dir.path(),
                            fmt::format("--host {} --map {} --window 160x90 --fps 30 --frames 20000 "
                                        "--input '30:lobby_ready,300:event:SampleWindow,400:event:SampleAlarm,"
                                        "440:warp:-640;64;50;180,450:mouse_move:0;150,470:fire' --log logs/latest.log",
                                        port, SAMPLE_MAP),
                            FIXED_STEP};
    std::future<ProgramRun> host = std::async(std::launch::async, [&host_side] {
        return run_stoppable_program(host_side.folder, host_side.options, host_side.environment);
    });
    const std::filesystem::path host_log = host_dir.path() / "logs" / "latest.log";
    const bool serving = wait_for_logs(
        host_log, host_log, [](const auto& log, const auto&) { return !fields_of(log, "net_server_started").empty(); },
        std::chrono::seconds(120));
    if (!serving)
        stop_program(host_dir.path());
    ASSERT_TRUE(serving) << host.get().console;
    std::future<ProgramRun> joined = std::async(std::launch::async, [&] {
        return run_program(client_dir.path(),
                           fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames 20000 "
                                       "--input '60:lobby_ready,200:warp:-32;0;100;90,260:warp_pickup:vest,"
                                       "320:warp:-380;0;100;180,340:use' --log logs/latest.log",
                                       port),
                           FIXED_STEP);
    });
    const bool told = wait_for_logs(host_log, client_dir.path() / "logs" / "latest.log", both_told,
                                    std::chrono::seconds(400));
    stop_program(host_dir.path());
    const ProgramRun hosted = host.get();
    const ProgramRun client = joined.get();
    EXPECT_TRUE(told) << "the logs never showed everything";
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // The door: the client's use goes to the host, the door states come back.
    EXPECT_THAT(client.fields_of("net_door_request_sent"), Contains(StartsWith("Use { trigger: ")));
    EXPECT_THAT(hosted.fields_of("net_doors_sent"), Contains(HasSubstr(":open=true:")));
    EXPECT_THAT(client.fields_of("net_doors_received"), Not(IsEmpty()));
    // The host's events and its broken window.
    EXPECT_THAT(hosted.fields_of("net_map_events_sent"), Contains(HasSubstr("SampleAlarm:trigger")));
    EXPECT_THAT(hosted.fields_of("net_map_effects_sent"), Contains(HasSubstr(" glass_broken=1 ")));
    EXPECT_THAT(client.fields_of("net_map_effects_received"), Contains(HasSubstr(" glass_broken=1")));
    // The vase the host shot breaks on the client too, by the host's word.
    EXPECT_THAT(hosted.fields_of("smash_broken"), Contains(HasSubstr(" prop=Vase cause=hit ")));
    EXPECT_THAT(client.fields_of("smash_broken"), Contains(HasSubstr(" prop=Vase cause=from_host ")));
    // The vest: asked for, taken for this client, and the list without it.
    EXPECT_THAT(client.fields_of("net_pickup_request_sent"), Contains(HasSubstr(" class=bhmod.Vest ")));
    EXPECT_THAT(hosted.fields_of("net_pickup_notice_sent"), Contains(HasSubstr(":true]")))
        << pickup_lines(hosted) << "client:\n" << pickup_lines(client);
    EXPECT_THAT(client.fields_of("net_pickups_received"), Not(IsEmpty()));
    EXPECT_THAT(hosted.fields_of("net_pickups_sent"), Not(IsEmpty()));
}

} // namespace
} // namespace havenrun::sample

// Two real programs on the sample's arena: each shows the scoreboard of both
// players, then the host's vote, which the client follows and votes in, sends
// both to the sample's BH map, where the next match starts.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace havenrun::sample {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// `word` every `every` frames from `from` to `to`: the two programs' frames
// are not in step, so a step that needs the other side repeats.
std::string every(const std::string& word, int from, int to, int every)
{
    std::string out;
    for (int at = from; at < to; at += every)
        out += fmt::format(",{}:{}", at, word);
    return out;
}

double field_number(const std::string& fields, const std::string& key)
{
    const std::smatch found = [&] {
        std::smatch m;
        std::regex_search(fields, m, std::regex(" " + key + "=([0-9.]+)"));
        return m;
    }();
    return found.empty() ? -1.0 : std::stod(found[1]);
}

// The first screenshot shows the board: the red title about 0.13 H down the
// middle, and the two rows' boxes, translucent panels over the scene. The
// second, taken a few frames after the board is put away, shows the same scene
// bare: inside the boxes the two differ, whatever the scene behind them is.
void expect_board_in_screenshot(const std::filesystem::path& folder, const ProgramRun& run, const char* who)
{
    SCOPED_TRACE(who);
    const auto shots = run.fields_of("screenshot");
    ASSERT_GE(shots.size(), 2u);
    const Picture picture = read_png(folder / screenshot_file(shots[0]));
    const Picture bare = read_png(folder / screenshot_file(shots[1]));
    ASSERT_EQ(picture.width, 640u);
    const auto drawn = run.fields_of("scoreboard_drawn");
    ASSERT_THAT(drawn, Not(IsEmpty()));
    const double u = field_number(drawn.back(), "yl"), row_h = field_number(drawn.back(), "row_h");
    ASSERT_GT(u, 1.0) << drawn.back();

    const auto title_y = static_cast<std::uint32_t>(std::lround(0.13 * picture.height));
    int red = 0;
    for (std::uint32_t y = title_y; y < title_y + static_cast<std::uint32_t>(u) + 2; ++y)
        for (std::uint32_t x = picture.width / 4; x < picture.width * 3 / 4; ++x) {
            const Rgb p = pixel(picture, x, y);
            red += p.r > 170 && p.g < 80 && p.b < 80;
        }
    EXPECT_GT(red, 20) << "the title's red text";

    const auto margin = static_cast<std::uint32_t>(std::floor(picture.width * 0.15));
    for (int row = 0; row < 2; ++row) {
        const double top = 10.0 * u + row * (row_h + 0.25 * u);
        const auto y0 = static_cast<std::uint32_t>(top + 1), y1 = static_cast<std::uint32_t>(top + row_h - 1);
        const double with_board = mean_brightness(picture, margin + 2, y0, margin + 30, y1);
        const double without = mean_brightness(bare, margin + 2, y0, margin + 30, y1);
        EXPECT_GT(std::abs(with_board - without), 25.0)
            << "row " << row << " box " << with_board << " bare " << without;
    }
}

TEST(SampleVoteNetRun, BothSeeTheScoreboardThenVoteTheirWayOntoTheNextMapAndPlayThere)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir client_dir;
    ASSERT_TRUE(write_sample_install(client_dir.path() / "sample").has_value());
    const std::uint16_t port = test_ports::free_game_port();
    // Both stay ready and show the board from the start; the host's test vote
    // begins well after the match has; both keep voting for the BH map until
    // the winner sends them there, where they are ready again. The last
    // screenshot ends each run, the client's first.
    const std::string ready = every("lobby_set_ready", 30, 1100, 30);
    const std::string votes = every("vote:BH-Hall", 300, 1100, 20);
    const std::string environment = FIXED_STEP + " BH_SEED=7";
    const auto [hosted, client] = run_host_then_client(
        {host_dir.path(),
         fmt::format("--host {} --god --map Sample-Waves --mode waves --length short --window 640x480 --frames 1450 "
                     "--screenshot 420,430,1400 --map-vote --vote-test 450 --input '5:scores_on,425:scores_off{}{}' "
                     "--log logs/latest.log",
                     port, ready, votes),
         environment},
        {client_dir.path(),
         fmt::format("--join 127.0.0.1:{} --god --window 640x480 --frames 1150 --screenshot 420,430,1100 "
                     "--input '5:scores_on,425:scores_off{}{}' --log logs/latest.log",
                     port, ready, votes),
         environment});
    ASSERT_EQ(hosted.status, 0) << hosted.console;
    ASSERT_EQ(client.status, 0) << client.console;

    // The scoreboard on each machine, with both players.
    for (const ProgramRun* run : {&hosted, &client}) {
        EXPECT_THAT(run->fields_of("scoreboard_shown"), Contains("shown=true rows=2"));
        EXPECT_THAT(run->fields_of("scoreboard"), Contains(HasSubstr("(me):kills=")));
        EXPECT_THAT(run->fields_of("scoreboard_drawn"), Contains(StartsWith("rows=2 screen=640x480 ")));
    }
    expect_board_in_screenshot(host_dir.path(), hosted, "host");
    expect_board_in_screenshot(client_dir.path(), client, "client");

    // The vote: the host's state reaches the client, the client's vote the host.
    EXPECT_THAT(hosted.fields_of("net_map_vote_sent"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("net_map_vote_received"), Contains(HasSubstr(" open=true ")));
    EXPECT_THAT(client.fields_of("net_map_vote_request_sent"), Contains("map=BH-Hall"));
    EXPECT_THAT(hosted.fields_of("net_map_vote_request"), Contains(HasSubstr(" map=BH-Hall")));
    EXPECT_THAT(hosted.fields_of("map_vote_end"), Contains(StartsWith("winner=BH-Hall reason=all_voted")));
    EXPECT_THAT(hosted.fields_of("map_vote_won"), Not(IsEmpty()));
    EXPECT_THAT(client.fields_of("map_vote_won"), Contains(HasSubstr("role=Client")));
    // Both travel there, and the match starts again.
    for (const ProgramRun* run : {&hosted, &client}) {
        EXPECT_THAT(run->fields_of("net_travel_loaded"), Contains(HasSubstr("map=BH-Hall")));
        EXPECT_GE(run->fields_of("net_local_match_start").size(), 2u);
    }
}

} // namespace
} // namespace havenrun::sample

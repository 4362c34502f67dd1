// A whole single-player match of the real program on the sample's arena, from
// the first wave through the boss to the end and its restart, at a fixed step
// and seed so that two runs of it tell the same story; and a lost match.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The match ends well within this many frames.
constexpr int FRAMES = 2000;
// Between one aimed shot and the next: about the pistol's fire rate at 30 frames a second.
constexpr int SHOT_PERIOD = 6;

const char* const MATCH = "--map Sample-Waves --window 160x120 --mode waves --length short --difficulty beginner "
                          "--no-map-vote ";

// The countdown skipped at once, then a look at the nearest zed and a shot a
// frame later, again and again; once the match is over a shot asks for the
// restart. Every countdown, the trader's before the boss too, is skipped.
std::string won_match_input()
{
    std::string input = "10:next_wave";
    for (int at = 20; at + 1 < FRAMES; at += SHOT_PERIOD) {
        input += "," + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
        if (at % 30 == 20)
            input += "," + std::to_string(at) + ":next_wave";
    }
    return input;
}

// The environment every match run gets: clocks one thirtieth of a second a
// frame and a fixed gore seed.
void set_match_environment()
{
    ::setenv("BH_FIXED_STEP", "30", 1);
    ::setenv("BH_SEED", "1", 1);
}

// The events of the match rules and of the zeds.
bool match_event(std::string_view name)
{
    static constexpr std::array<std::string_view, 14> prefixes{
        "game_", "wave_", "squad_", "zed_", "boss_", "zvolume_", "dosh", "kill", "end_game", "player_",
        "dramatic_event", "hit", "miss", "perk_"};
    for (std::string_view prefix : prefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

// The lines of those events without their times: the line's stamp, the wall
// clock a line may carry and how long a load took.
std::vector<std::string> match_lines(const std::vector<std::string>& log)
{
    static const std::regex wall(R"( wall=[^ ]*)");
    static const std::regex load_time(R"( seconds=[^ ]*)");
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        const auto at = line.find(" event=");
        if (at == std::string::npos)
            continue;
        const std::string rest = line.substr(at + 1);
        const std::string name = rest.substr(6, rest.find(' ') == std::string::npos ? std::string::npos
                                                                                     : rest.find(' ') - 6);
        if (!match_event(name))
            continue;
        const bool load = name.ends_with("_ready") || name.ends_with("_loaded");
        const std::string timeless = std::regex_replace(rest, wall, "");
        lines.push_back(load ? std::regex_replace(timeless, load_time, "") : timeless);
    }
    return lines;
}

std::string won_options()
{
    return std::string(MATCH) + "--god --give BHMod.Single --frames " + std::to_string(FRAMES) + " --input " +
           won_match_input();
}

TEST(SampleMatch, TheArenaMatchIsWonTheSameWayTwiceAndRestarts)
{
    set_match_environment();
    const pkg_assets::testing::TempDir first_dir;
    const pkg_assets::testing::TempDir second_dir;
    ASSERT_TRUE(write_sample_install(first_dir.path() / "sample").has_value());
    ASSERT_TRUE(write_sample_install(second_dir.path() / "sample").has_value());
    auto second_run = std::async(std::launch::async, [&] { return run_program(second_dir.path(), won_options()); });
    const ProgramRun first = run_program(first_dir.path(), won_options());
    const ProgramRun second = second_run.get();
    ASSERT_EQ(first.status, 0) << first.console;
    ASSERT_EQ(second.status, 0) << second.console;

    const std::vector<Step> story{{"game_start", ""},         {"wave_start", "wave=1 "},
                                  {"zed_spawned", ""},        {"dosh", "reason=kill "},
                                  {"wave_end", "wave=1"},     {"wave_start", "wave=boss"},
                                  {"boss_spawned", ""},       {"boss_entrance", ""},
                                  {"boss_killed", ""},        {"game_end", "result=won"},
                                  {"end_game", "result=survived"}, {"end_game_restart", ""},
                                  {"wave_game_reset", ""}};
    EXPECT_EQ(story_told(first.log, story), whole_story(story));
    // Each kill is paid once.
    std::set<std::string> paid;
    for (const std::string& fields : first.fields_of("dosh"))
        if (fields.starts_with("reason=kill "))
            EXPECT_TRUE(paid.insert(fields.substr(0, fields.find(" amount="))).second) << fields;
    EXPECT_GE(paid.size(), 6u) << "five clots and the boss";

    const std::vector<std::string> first_lines = match_lines(first.log);
    const std::vector<std::string> second_lines = match_lines(second.log);
    for (std::size_t i = 0; i < first_lines.size() && i < second_lines.size(); ++i)
        ASSERT_EQ(first_lines[i], second_lines[i]) << "line " << i;
    EXPECT_EQ(first_lines.size(), second_lines.size());
}

TEST(SampleMatch, ADeadPlayerLosesTheArenaMatch)
{
    set_match_environment();
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), std::string(MATCH) + "--frames 200 --input 10:next_wave,150:kill_player");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("player_died"), Contains(HasSubstr(" respawned=false")));
    EXPECT_THAT(run.fields_of("game_end"), ElementsAre(StartsWith("result=lost")));
    // Game time is the frame count at the fixed step: the death of frame 150 is taken a frame later.
    EXPECT_THAT(run.fields_of("end_game"), ElementsAre(StartsWith("result=wiped_out wave=1 at=5.03 ")));
}

} // namespace
} // namespace havenrun::sample

// What the sample install shows in scripted runs of the real program at a
// fixed step and seed: each run of sample_coverage_runs.hpp logs the events
// it lists (the weapon families' runs are played by
// sample_weapon_families_run_test.cpp), every event the game's modules write
// is in some run's list or left out with why, and the README's summary is the
// one rendered from these lists.
#include "program_run.hpp"
#include "sample_coverage_readme.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class SampleCoverageRun : public ::testing::TestWithParam<CoverageRun> {};

TEST_P(SampleCoverageRun, LogsItsEvents)
{
    const CoverageRun& run = GetParam();
    const pkg_assets::testing::TempDir temp;
    const ProgramRun played = run_program(temp.path(), run.options, FIXED_STEP + " " + run.environment);
    ASSERT_EQ(played.status, 0) << played.console;
    for (const auto& [event, text] : run.expected)
        EXPECT_THAT(played.fields_of(event), Contains(HasSubstr(text))) << event;
    const std::set<std::string> seen = logged_events(played.log);
    for (const std::string& event : words_of(run.also))
        EXPECT_TRUE(seen.contains(event)) << event;
}

INSTANTIATE_TEST_SUITE_P(Runs, SampleCoverageRun, ::testing::ValuesIn(zed_and_arena_runs()),
                         [](const ::testing::TestParamInfo<CoverageRun>& info) { return info.param.name; });

std::string text_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The game's modules, without the GPU layer, the menus and the program's
// start-up and map change, which have their own tests.
bool game_module(const std::string& relative)
{
    static const std::vector<std::string> modules{"render/", "audio/", "world/", "game/", "player/", "weapons/", "zeds/"};
    static const std::vector<std::string> others{"render/gpu/", "game/menus/", "game/numenu", "game/classic_menu/",
                                                 "world/map_change", "world/map_hop"};
    const auto starts = [&](const std::string& prefix) { return relative.starts_with(prefix); };
    return std::ranges::any_of(modules, starts) && std::ranges::none_of(others, starts);
}

// The event names the game's modules write, with a file that writes each:
// names given as text (also either side of a choice), and a mover's events,
// whose names start with "door" or "mover". Names held in variables are not
// found.
std::map<std::string, std::string> events_in_the_code()
{
    static const std::regex plain(R"re(write_event\(\s*"([a-z0-9_]+)")re");
    static const std::regex choice(R"re(write_event\(\s*[^;"]*\?\s*"([a-z0-9_]+)"\s*:\s*"([a-z0-9_]+)")re");
    static const std::regex mover(R"re(write_event\(\s*fmt::format\("\{\}_([a-z0-9_]+)")re");
    const std::filesystem::path src = std::filesystem::path(HAVENRUN_SOURCE_DIR) / "src";
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const std::string relative = std::filesystem::relative(entry.path(), src).generic_string();
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp") || !game_module(relative))
            continue;
        const std::string text = text_of(entry.path());
        const auto add = [&](const std::regex& pattern, auto&& names) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
                for (const std::string& name : names(*it))
                    out.emplace(name, relative);
        };
        add(plain, [](const std::smatch& m) { return std::vector<std::string>{m[1]}; });
        add(choice, [](const std::smatch& m) { return std::vector<std::string>{m[1], m[2]}; });
        add(mover, [](const std::smatch& m) {
            return std::vector<std::string>{"door_" + m[1].str(), "mover_" + m[1].str()};
        });
    }
    return out;
}

TEST(SampleCoverage, EveryEventOfTheGameIsLoggedByARunOrLeftOutWithWhy)
{
    std::map<std::string, std::string> listed_by;
    for (const CoverageRun* run : all_coverage_runs())
        for (const std::string& event : events_of(*run))
            listed_by.emplace(event, run->name);
    std::set<std::string_view> left_out;
    for (const LeftOut& left : COVERAGE_LEFT_OUT) {
        EXPECT_FALSE(left.reason.empty()) << left.event;
        EXPECT_TRUE(left_out.insert(left.event).second) << left.event << " is left out twice";
        EXPECT_FALSE(listed_by.contains(std::string(left.event))) << left.event << " is both listed and left out";
    }
    const std::map<std::string, std::string> code = events_in_the_code();
    ASSERT_GT(code.size(), 500u) << HAVENRUN_SOURCE_DIR;
    for (const auto& [event, file] : code)
        EXPECT_TRUE(listed_by.contains(event) || left_out.contains(event))
            << event << " (" << file << ") is neither logged by a coverage run nor left out with why";
    for (const auto& [event, run] : listed_by)
        EXPECT_TRUE(code.contains(event)) << event << " of " << run << " is written nowhere in the game's modules";
    for (std::string_view event : left_out)
        EXPECT_TRUE(code.contains(std::string(event))) << event << " is left out but written nowhere";
}

// With HAVENRUN_WRITE_README=1 the test writes the rendered summary into the
// README instead of comparing.
TEST(SampleCoverage, TheReadmeTellsWhatTheSampleShows)
{
    const std::filesystem::path path = std::filesystem::path(HAVENRUN_SOURCE_DIR) / "README.md";
    const std::string readme = text_of(path);
    const auto begin = readme.find(README_BEGIN);
    const auto end = readme.find(README_END);
    ASSERT_NE(begin, std::string::npos) << "README.md lacks the line " << README_BEGIN;
    ASSERT_NE(end, std::string::npos) << "README.md lacks the line " << README_END;
    ASSERT_LT(begin, end);
    const std::string section = readme.substr(begin, end + README_END.size() - begin);
    const std::string rendered = coverage_readme_section();
    if (const char* write = std::getenv("HAVENRUN_WRITE_README"); write && std::string_view(write) == "1") {
        std::ofstream(path, std::ios::binary) << readme.substr(0, begin) << rendered
                                              << readme.substr(end + README_END.size());
        return;
    }
    EXPECT_EQ(section, rendered) << "run HAVENRUN_WRITE_README=1 build/tests/sample_tests "
                                    "--gtest_filter=SampleCoverage.TheReadmeTellsWhatTheSampleShows";
}

} // namespace
} // namespace havenrun::sample

// The real program's start-up on the sample install: it compiles none of its
// shaders at run time, it keeps its pipeline cache in the user's cache
// folder, starting the next run from it, and it logs when the window first
// shows a picture.
#include "picture.hpp"
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

// The "event=NAME" lines of a run of the program in `folder` with its cache
// folder at `folder`/cache, on a fixed clock, `extra` options after the others.
std::vector<std::string> run_with_cache(const std::filesystem::path& folder, const std::string& extra = "")
{
    const std::filesystem::path install = folder / "sample";
    if (!std::filesystem::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' XDG_CACHE_HOME='{}' BH_FIXED_STEP=30 BH_SEED=1 SDL_AUDIODRIVER=dummy "
                    "'{}' --map Sample --window 160x90 --frames 3 {} >out.txt 2>&1",
                    folder.string(), install.string(), (folder / "cache").string(), HAVENRUN_BINARY, extra);
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return lines_of(folder / "logs" / "latest.log");
}

TEST(StartupCache, NoShaderCompiledAtRunTimeAndThePipelineCacheKept)
{
    const pkg_assets::testing::TempDir temp;
    const std::vector<std::string> first = run_with_cache(temp.path());
    ASSERT_FALSE(fields_of(first, "map_loaded").empty());
    EXPECT_EQ(fields_of(first, "shader_compiled"), std::vector<std::string>{}) << "every fixed shader is prebuilt";
    const std::filesystem::path cache = temp.path() / "cache" / "havenrun" / "pipelines.bin";
    const auto opened = fields_of(first, "pipeline_cache");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], fmt::format("file=\"{}\" status=new", cache.string()));
    EXPECT_EQ(fields_of(first, "pipeline_cache_saved").size(), 1u);
    ASSERT_TRUE(std::filesystem::is_regular_file(cache));

    const std::vector<std::string> second = run_with_cache(temp.path());
    const auto reopened = fields_of(second, "pipeline_cache");
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NE(reopened[0].find("loaded_bytes="), std::string::npos) << reopened[0];
}

// The time of the first line of `event`, on the log's clock.
std::optional<double> time_of(const std::vector<std::string>& lines, const std::string& event)
{
    for (const std::string& line : lines)
        if (line.starts_with("t=") && line.find(" event=" + event) != std::string::npos)
            return std::stod(line.substr(2));
    return std::nullopt;
}

TEST(StartupCache, TheFirstPictureShownIsLoggedOnceBeforeTheThirdFrameEnds)
{
    const pkg_assets::testing::TempDir temp;
    const std::vector<std::string> lines = run_with_cache(temp.path());
    ASSERT_EQ(fields_of(lines, "first_frame_shown").size(), 1u);
    const auto shown = time_of(lines, "first_frame_shown");
    const auto third = time_of(lines, "frame_limit_reached");
    ASSERT_TRUE(shown && third);
    EXPECT_LE(*shown, *third);
}

// A software device builds the first frame's shader variants on helper
// devices; what they drew is recorded, and the next start of the same map on
// the same driver finds it in the driver's cache, starts no helpers and shows
// the same picture.
TEST(StartupCache, WhatHelpersDrewIsNotDrawnAgainAndTheStartLooksTheSame)
{
    const pkg_assets::testing::TempDir temp;
    const std::filesystem::path file = temp.path() / "cache" / "havenrun" / "prebuilt.txt";
    std::vector<std::string> last = run_with_cache(temp.path(), "--screenshot 2");
    const auto started = fields_of(last, "prebuild_started");
    ASSERT_EQ(started.size(), 1u) << "a first start on empty caches has helpers";
    EXPECT_TRUE(started[0].ends_with(" built_before=0")) << started[0];
    // A run that ends before its helpers are done records what they drew
    // (on a busy machine perhaps nothing); the next one draws only the rest.
    int records = 0;
    for (int run = 0; run < 8 && fields_of(last, "prebuild_skipped").empty(); ++run) {
        ASSERT_EQ(fields_of(last, "prebuild_started").size(), 1u);
        for (const std::string& line : fields_of(last, "prebuild_recorded")) {
            EXPECT_TRUE(line.starts_with(fmt::format("file=\"{}\" pipelines=", file.string()))) << line;
            ++records;
        }
        const Picture with_helpers = read_png(temp.path() / screenshot_file(fields_of(last, "screenshot").at(0)));
        last = run_with_cache(temp.path(), "--screenshot 2");
        if (!fields_of(last, "prebuild_skipped").empty()) {
            const Picture without = read_png(temp.path() / screenshot_file(fields_of(last, "screenshot").at(0)));
            ASSERT_GT(with_helpers.width, 0u);
            EXPECT_EQ(without.width, with_helpers.width);
            EXPECT_TRUE(without.rgba == with_helpers.rgba) << "a start without helpers looks other than one with";
        }
    }
    EXPECT_GE(records, 1);
    const auto skipped = fields_of(last, "prebuild_skipped");
    ASSERT_EQ(skipped.size(), 1u) << "helpers that drew it all within eight starts";
    EXPECT_TRUE(skipped[0].starts_with("reason=built_before pipelines=")) << skipped[0];
    EXPECT_TRUE(fields_of(last, "prebuild_started").empty());
    EXPECT_TRUE(fields_of(last, "prebuild_recorded").empty());
    const std::size_t pipelines = std::stoul(skipped[0].substr(skipped[0].find('=', 7) + 1));
    EXPECT_EQ(lines_of(file).size(), pipelines + 1) << "a line for each pipeline's draws and one for the passes";

    // A damaged file is no reason to leave helpers out.
    std::ofstream(file) << "not a digest\n";
    const std::vector<std::string> after_damage = run_with_cache(temp.path());
    EXPECT_TRUE(fields_of(after_damage, "prebuild_skipped").empty());
    EXPECT_EQ(fields_of(after_damage, "prebuild_started").size(), 1u);
}

} // namespace
} // namespace havenrun::sample

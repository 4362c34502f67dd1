// The real program's start-up on the sample install: it compiles none of its
// shaders at run time, it keeps its pipeline cache in the user's cache
// folder, starting the next run from it, and it logs when the window first
// shows a picture.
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
// folder at `folder`/cache.
std::vector<std::string> run_with_cache(const std::filesystem::path& folder)
{
    const std::filesystem::path install = folder / "sample";
    if (!std::filesystem::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' XDG_CACHE_HOME='{}' SDL_AUDIODRIVER=dummy '{}' --map Sample "
                    "--window 160x90 --frames 3 >out.txt 2>&1",
                    folder.string(), install.string(), (folder / "cache").string(), HAVENRUN_BINARY);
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

} // namespace
} // namespace havenrun::sample

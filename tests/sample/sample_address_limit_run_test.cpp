// Under a limit on the address space (as containers and shared hosts set),
// the real program still starts and plays the sample to its frame limit: a
// thread the system will not give is done without, and what the program
// reserves stays in proportion to what the map needs.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

// ulimit -v counts kilobytes.
constexpr std::uint64_t LIMIT_KB = 4ull * 1024 * 1024;

ProgramRun run_limited(const fs::path& folder, bool windowed)
{
    const fs::path install = folder / "sample";
    EXPECT_TRUE(write_sample_install(install).has_value());
    const std::string command = fmt::format(
        "cd '{}' && ulimit -v {} && exec env {} {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' --map {} --frames 60 "
        "--window 320x200 --anisotropy 1 >out.txt 2>&1",
        folder.string(), LIMIT_KB, windowed ? "" : "-u DISPLAY -u WAYLAND_DISPLAY", FIXED_STEP, install.string(),
        HAVENRUN_BINARY, SAMPLE_MAP);
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "latest.log");
    for (const std::string& line : lines_of(folder / "out.txt"))
        run.console += line + "\n";
    return run;
}

TEST(SampleAddressLimit, PlaysTheSampleToItsFrameLimitUnderFourGigabytes)
{
    for (const bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "with a window" : "without a display");
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run = run_limited(temp.path(), windowed);
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.console.find("terminate called"), std::string::npos) << run.console;
        EXPECT_EQ(run.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=60"});
        EXPECT_EQ(run.fields_of("shutdown"), std::vector<std::string>{"exit=Success"});
    }
}

} // namespace
} // namespace havenrun::sample

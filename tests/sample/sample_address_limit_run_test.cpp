// Under a limit on the address space (as containers and shared hosts set),
// the real program still starts and plays the sample to its frame limit: a
// thread the system will not give is done without, and what the program
// reserves stays in proportion to what the map needs. Where the limit is too
// tight for what it needs after all, it ends with an error of its own, never
// with a signal.
#include "program_run.hpp"
#include "program_tour.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

// ulimit -v counts kilobytes.
constexpr std::uint64_t LIMIT_KB = 4ull * 1024 * 1024;

ProgramRun run_limited(const fs::path& folder, std::uint64_t limit_kb, const std::string& environment,
                       const std::string& options)
{
    const fs::path install = folder / "sample";
    if (!fs::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    // The limit is set in the program's own shell, not in the test's process.
    const std::string command = fmt::format(
        "cd '{}' && ulimit -v {} && exec env {} {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
        folder.string(), limit_kb, environment, FIXED_STEP, install.string(), HAVENRUN_BINARY, options);
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "latest.log");
    for (const std::string& line : lines_of(folder / "out.txt"))
        run.console += line + "\n";
    return run;
}

// The sanitizer's shadow memory takes more address space than these limits
// leave: its builds of the program cannot start under them.
class SampleAddressLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
    }
};

std::string sample_options()
{
    return fmt::format("--map {} --frames 60 --window 320x200 --anisotropy 1", SAMPLE_MAP);
}

// Ended by itself: played to its end, or stopped with its own "error: ..."
// on the console and the event log's "error" line; never by a signal (the
// shell gives 128 and more for one) nor by the runtime's abort.
void expect_own_end(const ProgramRun& run)
{
    EXPECT_TRUE(run.status >= 0 && run.status < 128) << run.console;
    EXPECT_EQ(run.console.find("terminate called"), std::string::npos) << run.console;
    if (run.status != 0) {
        EXPECT_NE(run.console.find("error: "), std::string::npos) << run.console;
    }
}

TEST_F(SampleAddressLimit, PlaysTheSampleToItsFrameLimitUnderFourGigabytes)
{
    for (const bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "with a window" : "without a display");
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run =
            run_limited(temp.path(), LIMIT_KB, windowed ? "" : "-u DISPLAY -u WAYLAND_DISPLAY", sample_options());
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.console.find("terminate called"), std::string::npos) << run.console;
        EXPECT_EQ(run.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=60"});
        EXPECT_EQ(run.fields_of("shutdown"), std::vector<std::string>{"exit=Success"});
    }
}

// The install's packages, each grown with a hole to 500 MB (no disk taken):
// together far more than the address space allows, while what the program
// reads of them is the sample's few megabytes.
void pad_packages(const fs::path& install)
{
    constexpr std::uintmax_t PADDED = 500'000'000;
    std::size_t padded = 0;
    const std::set<std::string> packages = {".utx", ".usx", ".ukx", ".uax", ".u", ".rom"};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(install))
        if (entry.is_regular_file() && packages.contains(entry.path().extension().string())) {
            fs::resize_file(entry.path(), PADDED);
            ++padded;
        }
    EXPECT_GE(padded, 12u);
}

TEST_F(SampleAddressLimit, PlaysTheSampleWithItsPackagesGrownFarPastTheLimit)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path() / "sample").has_value());
    pad_packages(temp.path() / "sample");
    const ProgramRun run = run_limited(temp.path(), LIMIT_KB, "", sample_options());
    expect_own_end(run);
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(run.fields_of("package_unreadable").empty()) << run.console;
    EXPECT_EQ(run.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=60"});
}

// A map whose package's data claims 500 MB (a hole in the file), under a
// limit that leaves no room for them: the program ends with its own error,
// which names the map and how much its file needed.
TEST_F(SampleAddressLimit, SaysWhichPackageTheAddressSpaceCannotHold)
{
    const pkg_assets::testing::TempDir temp;
    const fs::path install = temp.path() / "sample";
    ASSERT_TRUE(write_sample_install(install).has_value());
    pkg_assets::testing::PackageWriter writer;
    writer.add_export({.class_ref = writer.import_class("Engine", "Level"),
                       .name = "MyLevel",
                       .data = {1, 2, 3, 4},
                       .serial_size = 499'000'000});
    pkg_assets::testing::InstallWriter(install).package("Maps", "Heavy.rom", writer.build());
    fs::resize_file(install / "Maps" / "Heavy.rom", 500'000'000);
    const ProgramRun run = run_limited(temp.path(), 600 * 1024, "", "--map Heavy --frames 60 --window 320x200");
    expect_own_end(run);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.console.find("error: the map Heavy cannot be loaded: I/O error: not enough memory to hold the "
                               "file's 500000000 bytes"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.fields_of("error"), std::vector<std::string>{"reason=first_map_not_loaded map=Heavy"});
}

// The waves tour's first frames (zeds of every kind, their materials new to
// the view) under 2.5 GB: the pipeline helpers and side-by-side builds are
// fewer, and said so once.
TEST_F(SampleAddressLimit, PlaysTheWavesUnderTwoAndAHalfGigabytes)
{
    const pkg_assets::testing::TempDir temp;
    // A cache of its own: the pipelines are built in this run, not found from one before.
    const std::string cache = fmt::format("XDG_CACHE_HOME='{}'", (temp.path() / "cache").string());
    const ProgramRun run = run_limited(temp.path(), 2'500'000, cache, tour_options(waves_tour(), 320, 200, 150));
    expect_own_end(run);
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("pipeline_threads_default").size(), 1u);
    EXPECT_EQ(run.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=150"});
}

} // namespace
} // namespace havenrun::sample

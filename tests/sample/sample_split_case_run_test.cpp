// An install with a patch unpacked under another letter case: Textures/ beside
// textures/, Sounds/ beside SOUNDS/, System/ beside system/, half of each
// folder's files in each. The program reads every one of them, says once which
// were merged and names a package two of them hold; and a folder it cannot read
// is named with the system's reason, not taken for an absent one.
#include "program_run.hpp"
#include "sample_coverage_runs.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

const std::string RUN = "--map Sample --window 160x90 --fps 30 --zed --zed-at -100,0,45 --frames 60";

struct Split {
    const char* folder;
    const char* other_case;
};
constexpr Split SPLITS[] = {{"Textures", "textures"}, {"Sounds", "SOUNDS"}, {"System", "system"}};

// Every other file of the folder, in byte order, moved to the folder named in the other case.
void split_folder(const fs::path& install, const Split& split)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(install / split.folder))
        files.push_back(entry.path());
    std::ranges::sort(files);
    fs::create_directories(install / split.other_case);
    for (std::size_t i = 1; i < files.size(); i += 2)
        fs::rename(files[i], install / split.other_case / files[i].filename());
}

// The names of the events a run logged, without those only a split install logs.
std::set<std::string> events_besides_the_split(const ProgramRun& run)
{
    std::set<std::string> events = logged_events(run.log);
    events.erase("install_folders_merged");
    events.erase("package_duplicate");
    return events;
}

TEST(SplitCaseInstall, EveryPackageIsReadAndTheMergedFoldersAreNamed)
{
    const pkg_assets::testing::TempDir plain_dir, split_dir;
    const fs::path install = split_dir.path() / "sample";
    ASSERT_TRUE(write_sample_install(install).has_value());
    for (const Split& split : SPLITS)
        split_folder(install, split);
    // One package in both folders of a pair: read from the first, the other named.
    std::vector<fs::path> sounds;
    for (const auto& entry : fs::directory_iterator(install / "Sounds"))
        sounds.push_back(entry.path());
    ASSERT_FALSE(sounds.empty());
    std::ranges::sort(sounds);
    fs::copy_file(sounds.front(), install / "SOUNDS" / sounds.front().filename());

    const ProgramRun plain = run_program(plain_dir.path(), RUN, FIXED_STEP);
    const ProgramRun split = run_program(split_dir.path(), RUN, FIXED_STEP);
    ASSERT_EQ(plain.status, 0) << plain.console;
    ASSERT_EQ(split.status, 0) << split.console;
    ASSERT_FALSE(plain.fields_of("zed_classes_ready").empty());
    EXPECT_EQ(split.fields_of("zed_classes_ready").size(), plain.fields_of("zed_classes_ready").size());
    for (const char* event : {"zed_spawned", "map_loaded"})
        EXPECT_EQ(split.fields_of(event).size(), plain.fields_of(event).size()) << event;
    EXPECT_EQ(events_besides_the_split(split), events_besides_the_split(plain));
    EXPECT_THAT(split.complaints(), ::testing::ContainerEq(plain.complaints()));
    // As many package files read as on the plain install.
    const auto files_read = [](const ProgramRun& run) {
        std::vector<std::string> out;
        for (const std::string& fields : run.fields_of("package_files"))
            out.push_back(fields.substr(0, fields.find(" bytes")));
        return out;
    };
    EXPECT_EQ(files_read(split), files_read(plain));

    std::vector<std::string> merged;
    for (const Split& s : SPLITS)
        merged.push_back(fmt::format("folders=[{},{}]", (install / s.folder).string(), (install / s.other_case).string()));
    std::vector<std::string> logged = split.fields_of("install_folders_merged");
    std::ranges::sort(logged);
    std::ranges::sort(merged);
    EXPECT_EQ(logged, merged);
    EXPECT_TRUE(plain.fields_of("install_folders_merged").empty());
    const std::string name = sounds.front().stem().string();
    EXPECT_EQ(split.fields_of("package_duplicate"),
              std::vector<std::string>{fmt::format("package={} read={} skipped={}", name, sounds.front().string(),
                                                   (install / "SOUNDS" / sounds.front().filename()).string())});
    EXPECT_NE(split.console.find(fmt::format("package \"{}\" is in two files", name)), std::string::npos)
        << split.console;
}

// A folder that is there but cannot be read is named with the system's reason:
// one without permissions (root reads any folder, so the run is started
// without the capabilities that let it), and a file where the folder belongs.
TEST(SplitCaseInstall, AFolderThatCannotBeReadIsNamedWithWhy)
{
    struct Case {
        const char* name;
        bool file; // else a folder of mode 000
        const char* error;
        bool launcher; // the launcher's run, which lists the maps, else the game's
    };
    const Case cases[] = {
        {"a folder without permissions", false, "Permission denied", false},
        {"a file where the folder belongs", true, "Not a directory", false},
        {"the launcher's run", true, "Not a directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir dir;
        const fs::path install = dir.path() / "sample";
        ASSERT_TRUE(write_sample_install(install).has_value());
        const fs::path sounds = install / "Sounds";
        if (c.file) {
            fs::remove_all(sounds);
            std::ofstream(sounds) << "not a folder";
        } else {
            fs::permissions(sounds, fs::perms::none);
        }
        const std::string without_capabilities =
            !c.file && ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search env" : "";
        ProgramRun run = run_program(
            dir.path(), c.launcher ? "--launcher --frames 20" : "--map Sample --window 160x90 --fps 30 --frames 20",
            FIXED_STEP + " " + without_capabilities);
        if (!c.file)
            fs::permissions(sounds, fs::perms::owner_all);
        if (c.launcher)
            run.log = lines_of(dir.path() / "logs" / "launcher.log");
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.fields_of("install_folder_unreadable"),
                  std::vector<std::string>{fmt::format("folder=\"{}\" error=\"{}\"", sounds.string(), c.error)});
        EXPECT_NE(run.console.find(fmt::format("install folder \"{}\" cannot be read: \"{}\"", sounds.string(), c.error)),
                  std::string::npos)
            << run.console;
    }
}

} // namespace
} // namespace havenrun::sample

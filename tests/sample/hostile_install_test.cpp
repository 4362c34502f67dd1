// The real program on damaged copies of the sample install: package files that
// are pipes, devices, folders, huge sparse files or cut short, and names that
// differ from the install's in letter case.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err;
    std::vector<std::string> log;

    std::vector<std::string> fields_of(const std::string& event) const { return sample::fields_of(log, event); }
    bool logged(const std::string& event, const std::string& part) const
    {
        for (const std::string& fields : fields_of(event))
            if (fields.find(part) != std::string::npos)
                return true;
        return false;
    }
};

using Mutation = std::function<void(const fs::path& install)>;

std::string file_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes the sample install, changes it and runs the program on it in `folder`. A program that
// hangs is stopped after two and a half minutes (a loaded machine runs a map hop slowly) and
// reads as status -1. The player walks, so the floor is sampled plainly (the software driver's
// anisotropic filtering at a walking camera's grazing angles costs seconds a frame).
Outcome run_on_changed_install(const fs::path& folder, const Mutation& mutate, const std::string& options)
{
    const fs::path install = folder / "sample";
    EXPECT_TRUE(write_sample_install(install).has_value());
    mutate(install);
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' SDL_AUDIODRIVER=dummy timeout -s KILL 150 '{}' --window 160x90 "
                    "--anisotropy 1 {} >out.txt 2>err.txt",
                    folder.string(), install.string(), HAVENRUN_BINARY, options);
    Outcome outcome;
    const int status = std::system(command.c_str());
    outcome.status = WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
    outcome.err = file_text(folder / "err.txt");
    outcome.log = lines_of(folder / "logs" / "latest.log");
    return outcome;
}

Mutation make_pipe(std::string relative)
{
    return [relative](const fs::path& install) {
        fs::remove(install / relative);
        ASSERT_EQ(::mkfifo((install / relative).c_str(), 0600), 0);
    };
}

Mutation resize(std::string relative, std::uintmax_t size)
{
    return [relative, size](const fs::path& install) { fs::resize_file(install / relative, size); };
}

Mutation replace_with_link(std::string relative, fs::path target)
{
    return [relative, target](const fs::path& install) {
        fs::remove(install / relative);
        fs::create_symlink(target, install / relative);
    };
}

Mutation replace_with_folder(std::string relative)
{
    return [relative](const fs::path& install) {
        fs::remove(install / relative);
        fs::create_directories(install / relative);
    };
}

const std::uintmax_t HUGE_FILE = std::uintmax_t{100} << 30; // sparse: no room taken on the disk

const std::string TOO_LARGE =
    fmt::format("the file has {} bytes, more than the {} bytes allowed", HUGE_FILE, pkg_assets::package_set::PACKAGE_FILE_LIMIT);

TEST(HostileInstall, AFirstMapThatCannotBeLoadedEndsTheRunWithTheReason)
{
    struct Case {
        const char* name;
        Mutation mutate;
        std::string options;
        std::string want_err; // the start of the error line
    };
    const std::string map = "Maps/Sample.rom";
    const Case cases[] = {
        {"a pipe", make_pipe(map), "--map Sample",
         "error: the map Sample cannot be loaded: I/O error: not a regular file (a pipe)"},
        {"a device", replace_with_link(map, "/dev/zero"), "--map Sample",
         "error: the map Sample cannot be loaded: I/O error: not a regular file (a device)"},
        {"a 100 GB sparse file", resize(map, HUGE_FILE), "--map Sample",
         "error: the map Sample cannot be loaded: I/O error: " + TOO_LARGE},
        {"a folder", replace_with_folder(map), "--map Sample",
         "error: the map Sample cannot be loaded: I/O error: a folder, not a file"},
        {"cut short", resize(map, 100), "--map Sample", "error: the map Sample cannot be loaded: at byte "},
        {"missing", [](const fs::path&) {}, "--map Nowhere",
         "error: the map Nowhere cannot be loaded: I/O error: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), c.mutate, c.options + " --frames 30");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.want_err), std::string::npos) << run.err;
        EXPECT_EQ(run.fields_of("map_load_failed").size(), 1u);
        EXPECT_TRUE(run.logged("error", "reason=first_map_not_loaded ")) << run.err;
        EXPECT_TRUE(run.fields_of("frame_limit_reached").empty());
    }
}

TEST(HostileInstall, DamagedPackagesAreReportedWithTheirReadError)
{
    struct Case {
        const char* name;
        Mutation mutate;
        std::string file;  // as it appears in the event
        std::string error; // the read error the event and standard error give
    };
    const Case cases[] = {
        {"texture package that is a pipe", make_pipe("Textures/SampleTextures.utx"), "SampleTextures.utx",
         "I/O error: not a regular file (a pipe)"},
        {"sound package that is a pipe", make_pipe("Sounds/SampleSounds.uax"), "SampleSounds.uax",
         "I/O error: not a regular file (a pipe)"},
        {"script package that is a pipe", make_pipe("System/Engine.u"), "Engine.u",
         "I/O error: not a regular file (a pipe)"},
        {"100 GB sparse texture package", resize("Textures/SampleTextures.utx", HUGE_FILE), "SampleTextures.utx",
         "I/O error: " + TOO_LARGE},
        {"mesh package cut short", resize("StaticMeshes/SampleMeshes.usx", 40), "SampleMeshes.usx", "at byte "},
        {"sound package that is a device", replace_with_link("Sounds/SampleSounds.uax", "/dev/zero"),
         "SampleSounds.uax", "I/O error: not a regular file (a device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), c.mutate, "--map Sample --frames 5");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.fields_of("map_loaded").size(), 1u);
        const auto reports = run.fields_of("package_unreadable");
        ASSERT_FALSE(reports.empty()) << run.err;
        const bool named = std::any_of(reports.begin(), reports.end(), [&](const std::string& fields) {
            return fields.find(c.file + "\"") != std::string::npos && fields.find("error=\"" + c.error) != std::string::npos;
        });
        EXPECT_TRUE(named) << reports.front();
        EXPECT_NE(run.err.find(c.file + "\" cannot be used: \"" + c.error), std::string::npos) << run.err;
    }
}

TEST(HostileInstall, MapNamesAreFoundIgnoringLetterCase)
{
    struct Case {
        const char* name;
        Mutation mutate;
        std::string options;
        std::vector<std::string> loaded; // the first map_lifecycle_loaded lines start so, in order
    };
    const auto lower_case_maps_folder = [](const fs::path& install) { fs::rename(install / "Maps", install / "maps"); };
    const Case cases[] = {
        {"first map in lower case", [](const fs::path&) {}, "--map sample --frames 5", {"map=sample load=1 "}},
        {"a maps folder in lower case", lower_case_maps_folder, "--map Sample --frames 5", {"map=Sample load=1 "}},
        {"a hop in lower case", [](const fs::path&) {}, "--map Sample --map-hop sample-hall --map-hop-every 3 --frames 12",
         {"map=Sample load=1 ", "map=sample-hall load=2 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), c.mutate, c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        const auto loaded = run.fields_of("map_lifecycle_loaded");
        ASSERT_GE(loaded.size(), c.loaded.size()) << run.err;
        for (std::size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_TRUE(loaded[i].starts_with(c.loaded[i])) << loaded[i];
        EXPECT_TRUE(run.fields_of("map_load_failed").empty());
        EXPECT_TRUE(run.fields_of("map_error").empty());
    }
}

} // namespace
} // namespace havenrun::sample

// The real program on damaged copies of the sample install: package files that
// are pipes, devices, folders, huge sparse files or cut short, and names that
// differ from the install's in letter case.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets/package_set.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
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
// `environment` goes before the program, as NAME=value words.
Outcome run_on_changed_install(const fs::path& folder, const Mutation& mutate, const std::string& options,
                               const std::string& environment = "")
{
    const fs::path install = folder / "sample";
    EXPECT_TRUE(write_sample_install(install).has_value());
    mutate(install);
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' SDL_AUDIODRIVER=dummy {} timeout -s KILL 150 '{}' --window 160x90 "
                    "--anisotropy 1 {} >out.txt 2>err.txt",
                    folder.string(), install.string(), environment, HAVENRUN_BINARY, options);
    Outcome outcome;
    const int status = std::system(command.c_str());
    outcome.status = WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
    outcome.out = file_text(folder / "out.txt");
    outcome.err = file_text(folder / "err.txt");
    // A pipe planted at the log's path is no log to read: the reading would wait for good.
    if (fs::is_regular_file(folder / "logs" / "latest.log"))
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

// ---- files beside the packages: pipes, links and bad values

Mutation in_run_folder(std::function<void(const fs::path& folder)> change)
{
    return [change](const fs::path& install) { change(install.parent_path()); };
}

void make_fifo(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

TEST(HostileInstall, PipesAndLinksBesideTheInstallNeitherHangNorAreFollowed)
{
    struct Case {
        const char* name;
        Mutation mutate;
        std::string options;
        std::string want_err; // part of standard error; empty: none asked for
        std::string event;    // an event of the log and part of its fields; empty: none asked for
        std::string part;
    };
    const std::string port = std::to_string(41000 + ::getpid() % 2000 * 2);
    const Case cases[] = {
        {"the default log is a pipe", in_run_folder([](const fs::path& f) { make_fifo(f / "logs" / "latest.log"); }),
         "--map Sample --frames 5", "warning: could not create logs/latest.log: not a regular file (a pipe)", "", ""},
        {"the --log file is a pipe", in_run_folder([](const fs::path& f) { make_fifo(f / "pipe.log"); }),
         "--log pipe.log --map Sample --frames 5", "warning: could not create pipe.log: not a regular file (a pipe)",
         "", ""},
        {"the connection key is a pipe",
         in_run_folder([](const fs::path& f) { make_fifo(f / "settings" / "connection.key"); }),
         "--log logs/latest.log --host " + port + " --map Sample --frames 5", "", "net_key_refused",
         "reason=\"cannot read the key file: not a regular file (a pipe)\""},
        {"the game's ini is a pipe", make_pipe("System/Bleakhaven.ini"), "--map Sample --frames 5", "",
         "file_unreadable", "error=\"is not a regular file\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), c.mutate, c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        if (!c.want_err.empty())
            EXPECT_NE(run.err.find(c.want_err), std::string::npos) << run.err;
        if (!c.event.empty())
            EXPECT_TRUE(run.logged(c.event, c.part)) << run.err;
    }
}

TEST(HostileInstall, ALinkAtTheLogLeavesTheFileItNamesAlone)
{
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), in_run_folder([](const fs::path& f) {
        std::ofstream(f / "precious.txt") << "keep me";
        fs::create_directories(f / "logs");
        fs::create_symlink(f / "precious.txt", f / "logs" / "latest.log");
    }), "--map Sample --frames 3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: could not create logs/latest.log: a symbolic link, not followed"),
              std::string::npos) << run.err;
    EXPECT_EQ(file_text(temp.path() / "precious.txt"), "keep me");
}

TEST(HostileInstall, VolumesThatAreNoVolumesAreNamed)
{
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), [](const fs::path& install) {
        std::ofstream(install / "System" / "Bleakhaven.ini") << "[ALAudio.ALAudioSubsystem]\nSoundVolume=nan\nMusicVolume=1e30\n";
    }, "--map Sample --frames 3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.fields_of("ini_volume_warning").size(), 2u);
    EXPECT_TRUE(run.logged("ini_volume_warning", " used=0.3 file=Bleakhaven.ini"));
    EXPECT_TRUE(run.logged("audio_volumes", "sound=0.3 music=1 ")) << run.err;
}

// ---- letter case

// Every folder and file of the install renamed to upper case, deepest first.
void upper_case_everything(const fs::path& install)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(install))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& path : entries) {
        std::string name = path.filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        fs::rename(path, path.parent_path() / name);
    }
}

// The event names of what a run complained of, in order.
std::vector<std::string> complaint_kinds(const Outcome& run)
{
    ProgramRun program;
    program.log = run.log;
    std::vector<std::string> kinds;
    for (const std::string& line : program.complaints()) {
        const auto at = line.find(" event=") + 7;
        kinds.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return kinds;
}

TEST(HostileInstall, AnUpperCasedCopyPlaysLikeTheOriginal)
{
    const pkg_assets::testing::TempDir plain_folder, upper_folder;
    const std::string options = "--map Sample --frames 20";
    const Outcome plain = run_on_changed_install(plain_folder.path(), [](const fs::path&) {}, options);
    const Outcome upper = run_on_changed_install(upper_folder.path(), upper_case_everything, options);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(upper.fields_of("map_loaded").size(), 1u);
    EXPECT_EQ(complaint_kinds(upper), complaint_kinds(plain));
    for (const char* event : {"loading_screen_texts", "inventory", "hud_fonts"})
        EXPECT_EQ(upper.fields_of(event), plain.fields_of(event)) << event;
}

// ---- texts from data in the log

// The name with its start made hostile (a blank, a key of capitals, "=" and, when
// there is room, a quote) at the same length, its last two characters kept so
// that names stay apart.
std::string hostile_name(const std::string& name)
{
    std::string start = name.size() >= 8 ? "a Q=\"b" : "a Q=";
    start.resize(name.size() - 2, 'x');
    return start + name.substr(name.size() - 2);
}

// Renames the map's actor objects (names ending in a digit) in its name table, in place.
void make_actor_names_hostile(const fs::path& map)
{
    std::string bytes = file_text(map);
    const auto package = pkg_assets::testing::load_bytes(pkg_assets::testing::ByteVec(bytes.begin(), bytes.end()), "Hostile");
    ASSERT_TRUE(package.has_value());
    int renamed = 0;
    for (std::size_t e = 0; e < (*package)->exports.size(); ++e) {
        const std::string name(pkg_assets::package::export_name(**package, e));
        const std::string_view cls = pkg_assets::package::export_class_name(**package, e);
        if (name.size() < 6 || !std::isdigit(static_cast<unsigned char>(name.back())) || cls == "LevelInfo" ||
            cls == "Brush" || cls == "Model" || cls == "Polys" || cls == "Level")
            continue;
        const std::string entry = std::string(1, static_cast<char>(name.size() + 1)) + name + '\0';
        const auto at = bytes.find(entry);
        if (at == std::string::npos)
            continue;
        bytes.replace(at + 1, name.size(), hostile_name(name));
        ++renamed;
    }
    ASSERT_GT(renamed, 3);
    std::ofstream(map, std::ios::binary) << bytes;
}

// What is wrong with an event's fields, if anything: the hostile key "Q=" may
// appear only inside a quoted value, and every quote must close.
std::optional<std::string> field_problem(std::string_view fields)
{
    bool quoted = false;
    for (std::size_t at = 0; at < fields.size(); ++at) {
        const char c = fields[at];
        if (quoted && c == '\\')
            ++at;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && fields.substr(at).starts_with(" Q="))
            return fmt::format("a name from data writes a field of its own at byte {}", at);
    }
    if (quoted)
        return std::string("a quote does not close");
    return std::nullopt;
}

// Renames, in place, every weapon's ItemName (its name in the log and on the HUD) in the
// install's script packages.
void make_item_names_hostile(const fs::path& install)
{
    int renamed = 0;
    for (const auto& entry : fs::directory_iterator(install / "System")) {
        if (entry.path().extension() != ".u")
            continue;
        std::string bytes = file_text(entry.path());
        const auto package = pkg_assets::testing::load_bytes(pkg_assets::testing::ByteVec(bytes.begin(), bytes.end()), "Script");
        if (!package)
            continue;
        for (std::size_t e = 0; e < (*package)->exports.size(); ++e) {
            const auto list = pkg_assets::properties::export_properties(**package, e);
            const auto* item = list ? pkg_assets::properties::find_property(*list, **package, "ItemName") : nullptr;
            const auto* text = item ? std::get_if<pkg_assets::properties::Str>(&item->value) : nullptr;
            if (!text || text->text.size() < 6)
                continue;
            const std::string entry_bytes = std::string(1, static_cast<char>(text->text.size() + 1)) + text->text + '\0';
            for (auto at = bytes.find(entry_bytes); at != std::string::npos; at = bytes.find(entry_bytes, at + 1)) {
                bytes.replace(at + 1, text->text.size(), hostile_name(text->text));
                ++renamed;
            }
        }
        std::ofstream(entry.path(), std::ios::binary) << bytes;
    }
    ASSERT_GT(renamed, 0);
}

// Every log line that holds the hostile key parses into the fields its event writes; the
// number of such lines.
int check_hostile_lines(const Outcome& run)
{
    int hostile_lines = 0;
    for (const std::string& line : run.log) {
        if (line.find("Q=") == std::string::npos)
            continue;
        ++hostile_lines;
        const auto at = line.find(" event=");
        EXPECT_NE(at, std::string::npos) << line;
        const auto fields_at = at == std::string::npos ? at : line.find(' ', at + 1);
        if (fields_at == std::string::npos)
            continue;
        const auto problem = field_problem(std::string_view(line).substr(fields_at + 1));
        EXPECT_FALSE(problem) << *problem << " in " << line;
    }
    return hostile_lines;
}

TEST(HostileInstall, NamesFromDataCannotForgeLogFields)
{
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), [](const fs::path& install) {
        for (const char* map : {SAMPLE_MAP, SECOND_MAP})
            make_actor_names_hostile(install / "Maps" / (std::string(map) + ".rom"));
    }, "--map Sample --map-hop Sample-Hall --map-hop-every 10 --zed --frames 25");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(check_hostile_lines(run), 0) << "the hostile names reach the log";
}

// The weapons' names enter the lines of their shots and of the window pane they hit
// ("glass_hit" and "glass_broken" cause=).
TEST(HostileInstall, WeaponNamesFromDataCannotForgeLogFields)
{
    const pkg_assets::testing::TempDir temp;
    // Down the corridor, looking east at the middle of the window across it. At a fixed step
    // the pistol is up (its select takes most of a second) before the first shot, and ready
    // again before the second, however fast the frames come.
    const Outcome run = run_on_changed_install(temp.path(), make_item_names_hostile,
                                               "--map Sample --fly --camera -1500,0,20,0,0 --frames 50 "
                                               "--input 30:fire,40:fire",
                                               "BH_FIXED_STEP=30");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(check_hostile_lines(run), 0) << "the hostile names reach the log";
    for (const char* event : {"glass_hit", "glass_broken"}) {
        const auto lines = run.fields_of(event);
        ASSERT_EQ(lines.size(), 1u) << event << ": the shots reach the window";
        EXPECT_NE(lines[0].find(" cause=\"a Q="), std::string::npos) << lines[0];
    }
}

// Installed map files whose names hold blanks, "=", quotes and control characters: the
// program lists and plays them, its log and its terminal keep them quoted and escaped.
TEST(HostileInstall, HostileMapFileNamesAreQuotedInTheLogAndEscapedOnTheTerminal)
{
    const std::string hostile = "Hall Q=\"x\x1b[31m";
    const auto copy_hall = [hostile](const fs::path& install) {
        fs::copy_file(install / "Maps" / (std::string(SECOND_MAP) + ".rom"), install / "Maps" / (hostile + ".rom"));
    };
    struct Case {
        const char* name;
        std::string options;
        int status;
        std::string err; // part of standard error, or empty
        bool logged;     // the name reaches the log
    };
    const Case cases[] = {
        {"listed as installed", "--map Nowhere --frames 5", 1, "\"Hall Q=\\\"x\\u{1b}[31m\"", false},
        {"hopped to", "--map Sample --map-hop '" + hostile + "' --map-hop-every 4 --frames 12", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), copy_hall, c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        if (!c.err.empty())
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        const int lines = check_hostile_lines(run);
        if (c.logged)
            EXPECT_GT(lines, 0) << "the hostile name reaches the log";
    }
}

// ---- the command line

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(HostileInstall, CommandLineItemsAreAnsweredInTheProgramsOwnWords)
{
    struct Case {
        const char* options;
        int status;
        std::string out; // part of standard output, or empty
        std::string err; // a text standard error holds exactly once, or empty
    };
    const Case cases[] = {
        {"--help", 0, "  --map NAME\n", ""},
        {"--map Sample -h", 0, "  --host [PORT] | --join ADDR[:PORT]\n", ""},
        {"--version", 0, "havenrun 0.1.0 (network protocol 0x", ""},
        {"--host 65536", 1, "", "error: --host port 65536 is out of range (0 to 65535)"},
        {"--host 99999 --map Sample", 1, "", "error: --host port 99999 is out of range (0 to 65535)"},
        {"--join 127.0.0.1:", 1, "", "error: --join address 127.0.0.1: has no port after the \":\""},
        {"--map Nowhere --frames 5", 1, "", "the installed maps are BH-Hall, Sample, Sample-Hall, Sample-Waves"},
        {"--map Sample --frames 3 --zed-at 1,2,3", 0, "", "warning: --zed-at "},
        {"--map Sample --frames 3 --spawn nosuch", 0, "", "warning: --spawn nosuch names no zed kind"},
        {"--map Sample --frames 3 --give BHMod.NoSuchGun", 0, "",
         "warning: --give BHMod.NoSuchGun matches no weapon class"},
        {"--map Sample --frames 3 --input 2:no_such_action,3:no_such_action,3:fire", 0, "",
         "warning: --input action no_such_action (frame 2) is known to no part of the program; it does nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const pkg_assets::testing::TempDir temp;
        const Outcome run = run_on_changed_install(temp.path(), [](const fs::path&) {}, c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.out.empty())
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        if (!c.err.empty())
            EXPECT_EQ(count_of(run.err, c.err), 1u) << run.err;
    }
    // A map that is not installed is reported once, however many parts notice it.
    const pkg_assets::testing::TempDir temp;
    const Outcome missing = run_on_changed_install(temp.path(), [](const fs::path&) {}, "--map Nowhere --frames 5");
    EXPECT_EQ(count_of(missing.err, "Nowhere"), 1u) << missing.err;
}

// Every action word some part of the program reads, once each (a family with an example),
// scheduled past the run's end: the program knows them all, and names each other word once.
TEST(HostileInstall, InputActionsNoPartKnowsAreNamedOnce)
{
    const std::vector<std::string> known = {
        "1", "5", "next", "prev", "aim", "aim_down", "aim_up", "fire", "fire_down", "fire_up", "altfire",
        "altfire_down", "altfire_up", "quickheal", "flashlight", "nade", "reload", "toss_cash", "throw_weapon", "use",
        "event:SampleWindow", "break_doors", "key:w", "key_down:space", "key_up:lshift", "record", "mouse_move:3:4",
        "log_camera", "aim_player", "aim_zed", "warp:1:2:3", "turn:90", "behind_view", "add_dosh", "kill_player",
        "hurt_player", "lobby_ready", "pause_tab:help", "perk_pick:commando", "pause_menu", "menu_dump",
        "travel:Sample", "restart_game", "next_wave", "end_wave", "zed_time", "perk:medic", "warp_shop",
        "spawn_pickup:bhmod.vest", "warp_pickup:any", "look_pickup:ammo", "hud_dump", "buy_menu", "buy_vest",
        "buy:Shotgun", "sell:Shotgun", "ammo_clip:Single", "ammo_clip2:Single", "ammo_fill:Single", "trader:3",
        "sound:Hum", "sound_at:Hum", "walk_on", "walk_off", "walk_key_down", "walk_key_up", "jump", "zed",
        "zed_drop", "gorefast", "gorefast_far", "zed_line", "zed_line_far", "spawn_clot", "spawn_husk",
        "toggle_zeds", "cycle_zed", "kill_zeds", "kill_near_zeds", "kill_boss", "hurt_zeds", "zap_zeds"};
    std::string input;
    for (const std::string& action : known)
        input += (input.empty() ? "" : ",") + std::string("100000:") + action;
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), [](const fs::path&) {}, "--map Sample --frames 3 --input '" +
                                               input + ",100000:unheard,100001:unheard,7:bell\x1b[2Jword'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count_of(run.err, "warning: --input action "), 2u) << run.err;
    EXPECT_EQ(count_of(run.err, "warning: --input action unheard (frame 100000) "), 1u) << run.err;
    // The control character reaches the terminal escaped, as in the log.
    EXPECT_EQ(count_of(run.err, "warning: --input action \"bell\\u{1b}[2jword\" (frame 7) "), 1u) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.fields_of("input_action_unknown"),
              (std::vector<std::string>{"action=unheard frame=100000", "action=\"bell\\u{1b}[2jword\" frame=7"}));
}

// Scripted spawns stop at the limits the game keeps: the living zeds beside which test
// spawns still come and the pickups a script may add; the refused rest is named in one line.
TEST(HostileInstall, ScriptedSpawnsStopAtTheGamesLimits)
{
    std::string zed_lines, pickups;
    for (int i = 0; i < 24; ++i)
        zed_lines += fmt::format(",{}:zed_line", 10 + i / 2);
    for (int i = 0; i < 300; ++i)
        pickups += fmt::format(",{}:spawn_pickup:bhmod.cashpickup:{}", 10 + i % 5, 100 + i);
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), [](const fs::path&) {},
                                               "--map Sample --frames 30 --input 9:log_camera" + zed_lines + pickups);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.fields_of("zed_spawned").size(), 64u);
    const auto zeds_refused = run.fields_of("zed_spawn_refused");
    ASSERT_EQ(zeds_refused.size(), 1u);
    EXPECT_TRUE(zeds_refused[0].starts_with("reason=zed_limit limit=64 living=")) << zeds_refused[0];
    std::size_t spawned = 0, refused = 0;
    for (const std::string& fields : run.fields_of("pickup_spawned"))
        spawned += fields.find(" why=dynamic ") != std::string::npos ? 1 : 0;
    for (const std::string& fields : run.fields_of("scripted_pickup"))
        refused += fields.find(" refused=pickup_limit limit=256 ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(spawned, 256u);
    EXPECT_EQ(refused, 1u);
}

TEST(HostileInstall, MakeSampleInstallAnswersHelpInsteadOfWritingAFolder)
{
    const pkg_assets::testing::TempDir temp;
    const std::string command =
        fmt::format("cd '{}' && '{}' --help >out.txt 2>&1", temp.path().string(), MAKE_SAMPLE_INSTALL_BINARY);
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file_text(temp.path() / "out.txt"), "usage: make-sample-install FOLDER\n");
    EXPECT_FALSE(fs::exists(temp.path() / "--help"));
}

// A character file whose record name holds a control sequence: the warning about an
// unknown --character lists that name escaped, as the log does.
TEST(HostileInstall, CharacterNamesFromDataReachTheTerminalEscaped)
{
    const pkg_assets::testing::TempDir temp;
    const Outcome run = run_on_changed_install(temp.path(), [](const fs::path& install) {
        const fs::path upl = install / "System" / "BHCharacters.upl";
        std::string text = file_text(upl);
        const auto at = text.find("\"Sample_Sleeved\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 16, "\"Sample\x1b[31mSleeved\"");
        std::ofstream(upl, std::ios::binary | std::ios::trunc) << text;
    }, "--map Sample --character Nobody --frames 5");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: unknown character \"Nobody\"; valid names: \"Sample\\u{1b}[31mSleeved\", "
                           "Veverede_Rariv\n"),
              std::string::npos)
        << run.err;
}

} // namespace
} // namespace havenrun::sample

// The sample install with every file and folder name upper-cased, and
// lower-cased, as an install copied across systems may come: the served game's
// names compare ignoring ASCII case, so every scripted run of the sample (the
// coverage runs, the menus, the classic buy menu, the launcher, a map vote)
// logs the same events and dumps the same boxes on each copy as on the plain
// install. And no module finds install files by names it joins by hand.
#include "program_run.hpp"
#include "sample_coverage_readme.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;
using pkg_assets::testing::LetterCase;

struct CaseRun {
    std::string name;
    std::string options;
    std::string environment;
    std::string log = "latest.log"; // under logs/
    // A coverage run's events, which its plain run logs at every try; others compare every event.
    const CoverageRun* coverage = nullptr;
};

inline void PrintTo(const CaseRun& run, std::ostream* out)
{
    *out << run.name;
}

std::vector<CaseRun> case_runs()
{
    std::vector<CaseRun> runs;
    for (const CoverageRun* run : all_coverage_runs())
        runs.push_back({run->name, run->options, run->environment, "latest.log", run});
    runs.push_back({"Menus",
                    "--map Sample --mode waves --lobby --window 1280x720 --frames 70 "
                    "--input 20:menu_dump,22:lobby_select_perk,30:menu_dump,32:char_select_open,40:menu_dump,"
                    "42:char_select_ok,44:lobby_save,46:lobby_ready,50:key:escape,58:menu_dump,62:pause_exit",
                    ""});
    runs.push_back({"ClassicBuyMenu",
                    "--map Sample --mode waves --wave 2 --window 1280x720 --frames 72 "
                    "--input 30:warp_shop,34:key:e,38:bh:filter:1,40:bh:select:shotgun,42:menu_dump,44:bh:buy,"
                    "46:add_dosh,48:bh:select:shotgun,49:bh:buy,56:bh:fill_all,60:bh:click:bh.exit",
                    "BH_SEED=3"});
    runs.push_back({"MapVote",
                    "--map Sample --window 1280x720 --vote-test 10 --frames 330 "
                    "--input 200:vote_row:0,201:menu_dump,203:vote_submit",
                    ""});
    runs.push_back({"Launcher", "--launcher --input 9:dump --frames 40", "", "launcher.log"});
    return runs;
}

// The sample install in `folder`/sample, its names in `letters` when given, and the run on it.
ProgramRun run_on_copy(const fs::path& folder, const CaseRun& run, std::optional<LetterCase> letters)
{
    const fs::path install = folder / "sample";
    EXPECT_TRUE(write_sample_install(install).has_value());
    if (letters) {
        const auto renamed = pkg_assets::testing::recase_tree(install, *letters);
        EXPECT_TRUE(renamed.has_value()) << renamed.error();
    }
    if (run.log == "latest.log")
        return run_program(folder, run.options, FIXED_STEP + " " + run.environment);
    // The launcher takes its options alone, as a user types them, and keeps a log of its own.
    const std::string command =
        fmt::format("cd '{}' && {} {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1", folder.string(),
                    FIXED_STEP, run.environment, install.string(), HAVENRUN_BINARY, run.options);
    ProgramRun played;
    const int status = std::system(command.c_str());
    played.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    played.log = lines_of(folder / "logs" / run.log);
    for (const std::string& line : lines_of(folder / "out.txt"))
        played.console += line + "\n";
    return played;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a run's log says, as the comparison takes it: the events by name, and the fields of the
// events that tell what was found and drawn, ASCII case ignored and the run's folder left out.
struct Told {
    std::set<std::string> events;
    std::map<std::string, std::vector<std::string>> fields;
};

// The events whose fields must match line for line: boxes dumped and laid out, the maps listed,
// the packages and files read.
const std::set<std::string>& compared_fields()
{
    static const std::set<std::string> events{
        "menu_dump",    "classic_menu_layout", "launcher_dump", "menu_layout", "menu_data",
        "menu_map_text", "menu_open",          "map_loaded",    "package_files", "launcher_ready",
    };
    return events;
}

Told told_by(const ProgramRun& run, const fs::path& folder)
{
    Told told;
    told.events = logged_events(run.log);
    const std::string place = lower(folder.string());
    for (const std::string& event : compared_fields())
        for (std::string fields : run.fields_of(event)) {
            fields = lower(fields);
            for (std::size_t at; (at = fields.find(place)) != std::string::npos;)
                fields.replace(at, place.size(), "<run>");
            // Times vary from run to run.
            fields = std::regex_replace(fields, std::regex(R"( seconds=[0-9.]+)"), "");
            // A hovered row follows the display's pointer, which other programs
            // on the display may have moved: its box and quad are left out.
            fields = std::regex_replace(fields, std::regex(R"( quads=[0-9]+)"), "");
            fields = std::regex_replace(fields, std::regex(R"([a-z0-9_.]+\.hover:\([0-9]+,[0-9]+\)-\([0-9]+,[0-9]+\) ?)"), "");
            told.fields[event].push_back(fields);
        }
    return told;
}

std::vector<std::string> only_in(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::vector<std::string> out;
    std::ranges::set_difference(a, b, std::back_inserter(out));
    return out;
}

class SampleLetterCaseRun : public ::testing::TestWithParam<CaseRun> {};

TEST_P(SampleLetterCaseRun, ActsAsOnThePlainInstall)
{
    const CaseRun& run = GetParam();
    const pkg_assets::testing::TempDir plain_dir, upper_dir, lower_dir;
    auto plain = std::async(std::launch::async, [&] { return run_on_copy(plain_dir.path(), run, std::nullopt); });
    auto upper = std::async(std::launch::async, [&] { return run_on_copy(upper_dir.path(), run, LetterCase::upper); });
    auto lowered = std::async(std::launch::async, [&] { return run_on_copy(lower_dir.path(), run, LetterCase::lower); });
    const ProgramRun plain_run = plain.get(), upper_run = upper.get(), lower_run = lowered.get();
    ASSERT_EQ(plain_run.status, 0) << plain_run.console;
    const Told want = told_by(plain_run, plain_dir.path());
    ASSERT_FALSE(want.events.empty());
    // However many loaders use a package, its file is read once.
    for (const std::string& fields : plain_run.fields_of("package_files")) {
        std::smatch counts;
        ASSERT_TRUE(std::regex_search(fields, counts, std::regex(R"(^reads=([0-9]+) files=([0-9]+) )"))) << fields;
        EXPECT_EQ(counts[1], counts[2]) << "a package file was read twice: " << fields;
    }
    for (const auto& [name, copy, dir] : {std::tuple{"upper-cased", &upper_run, &upper_dir},
                                          std::tuple{"lower-cased", &lower_run, &lower_dir}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(copy->status, 0) << copy->console;
        const Told got = told_by(*copy, dir->path());
        if (run.coverage) {
            // A long scripted run's other events may hang on the sound device's clock or the
            // loaders' threads: those it lists are logged at every try, on either install.
            EXPECT_THAT(only_in(events_of(*run.coverage), got.events), ::testing::IsEmpty())
                << "listed events missing on the copy";
            for (const auto& [event, text] : run.coverage->expected) {
                const auto fields = copy->fields_of(event);
                EXPECT_TRUE(std::ranges::any_of(fields, [&](const std::string& f) {
                    return lower(f).find(lower(text)) != std::string::npos;
                })) << event << " with " << text;
            }
        } else {
            EXPECT_THAT(only_in(want.events, got.events), ::testing::IsEmpty()) << "events only on the plain install";
            EXPECT_THAT(only_in(got.events, want.events), ::testing::IsEmpty()) << "events only on the copy";
        }
        for (const auto& [event, fields] : want.fields)
            EXPECT_EQ(got.fields.contains(event) ? got.fields.at(event) : std::vector<std::string>{}, fields) << event;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SampleLetterCaseRun, ::testing::ValuesIn(case_runs()),
                         [](const ::testing::TestParamInfo<CaseRun>& info) { return info.param.name; });

// Lines of the program's sources that would find an install file by its name as written: a
// folder listed by hand, an install folder's name joined onto a path. The install's listing
// and its resolver find names ignoring case.
TEST(InstallPaths, NoModuleBuildsOneByHand)
{
    static const std::regex by_hand(
        R"re(directory_iterator|/\s*"(System|Maps|Textures|Sounds|Music|StaticMeshes|Animations|KarmaData)")re",
        std::regex::icase);
    const fs::path src = fs::path(HAVENRUN_SOURCE_DIR) / "src";
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp"))
            continue;
        std::ifstream file(entry.path());
        int number = 0;
        for (std::string line; std::getline(file, line);) {
            ++number;
            const auto code = line.find_first_not_of(' ');
            if (code != std::string::npos && line.compare(code, 2, "//") != 0 && std::regex_search(line, by_hand))
                found.push_back(fmt::format("{}:{}: {}", fs::relative(entry.path(), src).string(), number, line));
        }
    }
    ASSERT_TRUE(fs::exists(src / "main")) << HAVENRUN_SOURCE_DIR;
    EXPECT_THAT(found, ::testing::IsEmpty());
}

} // namespace
} // namespace havenrun::sample

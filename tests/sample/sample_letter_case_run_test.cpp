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
#include <iterator>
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
                    "--map Sample --mode waves --wave 2 --window 1280x720 --frames 102 "
                    "--input 60:warp_shop,64:key:e,68:bh:filter:1,70:bh:select:shotgun,72:menu_dump,74:bh:buy,"
                    "76:add_dosh,78:bh:select:shotgun,79:bh:buy,86:bh:fill_all,90:bh:click:bh.exit",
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

// The install's top folders, as its package sets, music and ragdoll readers name them.
constexpr std::string_view INSTALL_FOLDERS = "System|Maps|Textures|Sounds|Music|StaticMeshes|Animations|KarmaData";

// The code with its comments blanked; strings and line ends stay, so line numbers do.
std::string without_comments(std::string_view code)
{
    std::string out(code);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"' || out[i] == '\'') {
            const char close = out[i];
            for (++i; i < out.size() && out[i] != close && out[i] != '\n'; ++i)
                if (out[i] == '\\')
                    ++i;
        } else if (out.compare(i, 2, "//") == 0) {
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
        }
    }
    return out;
}

// The code with its comments blanked, and the arguments of every call of the
// resolver, of the package reader that finds its file through it and of the
// install's listing, which are their own uses of the folders' names; line
// ends stay, so line numbers do.
std::string without_comments_and_resolver_calls(std::string_view code)
{
    std::string out = without_comments(code);
    static const std::regex call(R"re((resolve_ignoring_case|read_install_package|list_install_folder)\s*\()re");
    for (std::sregex_iterator it(out.begin(), out.end(), call), end; it != end; ++it) {
        int depth = 0;
        for (std::size_t i = std::size_t(it->position() + it->length() - 1); i < out.size(); ++i) {
            depth += out[i] == '(' ? 1 : out[i] == ')' ? -1 : 0;
            if (depth == 0)
                break;
            if (out[i] != '\n' && out[i] != '(')
                out[i] = ' ';
        }
    }
    return out;
}

// The numbers of the code's lines that would find an install file by its name
// as written: a folder listed by hand, or an install folder's name joined onto
// a path in any form ("/ \"Maps", "\"System/\" +", "+ \"/Maps", "path(\"Maps\")").
std::vector<std::size_t> hand_built_install_path_lines(std::string_view code)
{
    const std::string folder = fmt::format("({})", INSTALL_FOLDERS);
    static const std::regex by_hand(
        fmt::format(R"re(directory_iterator|/\s*"[/\\]?{0}\b|"[/\\]?{0}([/\\][^"]*)?"\s*\+|\+\s*"[/\\]?{0}\b|)re"
                    R"re(path\s*[({{]\s*"[/\\]?{0}\b)re",
                    folder),
        std::regex::icase);
    const std::string text = without_comments_and_resolver_calls(code);
    std::vector<std::size_t> found;
    std::size_t number = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        ++number;
        if (std::regex_search(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(end), by_hand))
            found.push_back(number);
        at = end + 1;
    }
    return found;
}

TEST(InstallPaths, TheLintFlagsEveryHandBuiltFormAndPassesTheResolversOwnUses)
{
    struct Case {
        const char* name;
        std::string code;
        bool flagged;
    };
    const Case cases[] = {
        {"a folder listed by hand", "for (auto& e : fs::directory_iterator(root / dir))", true},
        {"a folder joined with a slash", "const auto maps = install / \"Maps\";", true},
        {"a file path joined with a slash", "open(install / \"Maps/x.rom\");", true},
        {"another folder, in any letter case", "root / \"staticmeshes\" / name", true},
        {"a folder's text joined with a plus", "read(\"System/\" + file);", true},
        {"a plus before the folder", "root.string() + \"/Textures/\" + name", true},
        {"a path made of the folder", "std::filesystem::path(\"System\") / \"Build.ini\"", true},
        {"a path in braces", "fs::path{\"KarmaData\"} / file", true},
        {"the resolver joining its own relative path",
         "resolve_ignoring_case(root, std::filesystem::path{\"Maps\"} / (name + \".rom\"));", false},
        {"the resolver's call over two lines",
         "const auto path = pkg_assets::install::resolve_ignoring_case(\n    install, fs::path(\"System\") / file);",
         false},
        {"the resolver with a whole relative text", "resolve_ignoring_case(install, \"System/Bleakhaven.ini\")", false},
        {"the install's listing", "list_install_folder(install_root, \"Maps\", \".rom\")", false},
        {"the package reader that resolves its file",
         "read_install_package(set, \"Maps/\" + std::string(map) + \".rom\")", false},
        {"a constant the resolver is given", "inline constexpr std::string_view FILE = \"KarmaData/A.ka\";", false},
        {"a comment", "// the install / \"Maps\" folder", false},
        {"a message naming the folder", "warn(\"no Maps folder\");", false},
        {"a join after the resolver's call on its line",
         "resolve_ignoring_case(a, \"Music\"); auto b = root / \"Music\";", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!hand_built_install_path_lines(c.code).empty(), c.flagged) << c.code;
    }
    EXPECT_EQ(hand_built_install_path_lines("a();\n// b / \"Maps\"\nc / \"Maps\";\n"), std::vector<std::size_t>{3});
}

// No module of the program finds an install file by a path it builds itself:
// the install's listing and its resolver find names ignoring case.
TEST(InstallPaths, NoModuleBuildsOneByHand)
{
    const fs::path src = fs::path(HAVENRUN_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::exists(src / "main")) << HAVENRUN_SOURCE_DIR;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp"))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::size_t number : hand_built_install_path_lines(code))
            found.push_back(fmt::format("{}:{}", fs::relative(entry.path(), src).string(), number));
    }
    EXPECT_THAT(found, ::testing::IsEmpty());
}

// ---- names from the data printed raw into events

// The index just past the end of the call whose opening parenthesis is at
// `open`, strings skipped; the text's end when it is not closed.
std::size_t past_call(std::string_view text, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            continue;
        }
        depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        if (depth == 0)
            return i + 1;
    }
    return text.size();
}

// The text with the arguments of every quoting helper's call blanked, and so
// every string literal: what is left is printed as it stands.
std::string without_quoted_values(std::string_view code)
{
    std::string out(code);
    static const std::regex helper(R"re(\b(field_value|joined_field_values|peer_field_value|quoted|name_field)\s*\()re");
    for (std::sregex_iterator it(out.begin(), out.end(), helper), end; it != end; ++it) {
        const std::size_t open = std::size_t(it->position() + it->length() - 1);
        const std::size_t close = past_call(out, open);
        for (std::size_t i = open + 1; i + 1 < close; ++i)
            if (out[i] != '\n')
                out[i] = ' ';
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '"' && out[i] != '\'')
            continue;
        const char close = out[i];
        for (++i; i < out.size() && out[i] != close && out[i] != '\n'; ++i) {
            if (out[i] == '\\' && i + 1 < out.size())
                out[i++] = ' ';
            out[i] = ' ';
        }
    }
    return out;
}

// The text with the arguments of every call blanked but those that turn a name into
// text: a name passed to a function (a test, a count) is not printed.
std::string without_call_arguments(std::string text)
{
    static const std::regex call(R"re(([A-Za-z_][A-Za-z_0-9:]*)\s*\()re");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name.ends_with("object_path") || name == "std::string")
            continue;
        const std::size_t open = std::size_t(it->position() + it->length() - 1);
        const std::size_t close = past_call(text, open);
        for (std::size_t i = open + 1; i + 1 < close; ++i)
            if (text[i] != '\n')
                text[i] = ' ';
    }
    return text;
}

// The offsets at which each argument after the first of the call whose
// parenthesis is at `open` begins, and where the call ends.
std::vector<std::pair<std::size_t, std::size_t>> later_arguments(std::string_view text, std::size_t open)
{
    const std::size_t end = past_call(text, open) - 1;
    std::vector<std::pair<std::size_t, std::size_t>> arguments;
    int depth = 0;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = open + 1; i < end; ++i) {
        const char c = text[i];
        depth += c == '(' || c == '[' || c == '{' ? 1 : c == ')' || c == ']' || c == '}' ? -1 : 0;
        if (c == ',' && depth == 0) {
            if (start != std::string_view::npos)
                arguments.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (start != std::string_view::npos)
        arguments.emplace_back(start, end);
    return arguments;
}

// A name read from a package or a map: an object's path, a map record's name,
// class, state or tag (not a call on it, such as .empty()), or a name turned into text.
const std::regex DATA_NAME(R"re(object_path\s*\(|(\.|->)(object_name|class_name|initial_state|tag)\b(?!\s*(\.|->|\(|\[))|std::string\(\s*name\s*\))re");
// In an item of a list: those the map's records and packages hold, not the code's own tables.
const std::regex DATA_NAME_IN_ITEM(R"re(object_path\s*\(|(\.|->)object_name\b(?!\s*(\.|->|\(|\[))|\brecord(\.|->)(class_name|initial_state|tag)\b(?!\s*(\.|->|\(|\[)))re");

std::size_t line_at(std::string_view text, std::size_t at)
{
    return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
}

// The numbers of the code's lines that print a data name into an event raw: as
// the operand of `"key=" +`, as an argument of a format inside write_event, or
// inside an item pushed onto a list (the lists events print), in each case not
// through one of the quoting helpers.
std::vector<std::size_t> raw_data_name_lines(std::string_view code)
{
    const std::string text = without_comments(code);
    const std::string bare = without_quoted_values(text);
    std::set<std::size_t> found;
    static const std::regex key_plus(R"re("[^"\n]*\b[a-z_]+="\s*\+)re");
    for (std::sregex_iterator it(text.begin(), text.end(), key_plus), end; it != end; ++it) {
        std::size_t at = std::size_t(it->position() + it->length());
        int depth = 0;
        const std::size_t from = at;
        for (; at < bare.size(); ++at) {
            const char c = bare[at];
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth < 0 || (depth == 0 && (c == ';' || c == ',' || c == '+')))
                break;
        }
        const std::string operand = without_call_arguments(bare.substr(from, at - from));
        if (std::regex_search(operand, DATA_NAME))
            found.insert(line_at(text, from));
    }
    static const std::regex printer(R"re(\b(write_event|push_back|emplace_back)\s*\()re");
    static const std::regex format(R"re(fmt::format\s*\()re");
    for (std::sregex_iterator it(bare.begin(), bare.end(), printer), end; it != end; ++it) {
        const bool event = (*it)[1] == "write_event";
        const std::size_t open = std::size_t(it->position() + it->length() - 1);
        const std::size_t close = past_call(bare, open);
        const std::string inside = bare.substr(open + 1, close - open - 1);
        static const std::regex starts_with_format(R"re(^\s*fmt::format\s*\()re");
        if (!event && !std::regex_search(inside, starts_with_format))
            continue;
        for (std::sregex_iterator f(inside.begin(), inside.end(), format); f != end; ++f) {
            const std::size_t paren = open + 1 + std::size_t(f->position() + f->length() - 1);
            for (const auto& [from, to] : later_arguments(bare, paren))
                if (std::regex_search(without_call_arguments(bare.substr(from, to - from)),
                                      event ? DATA_NAME : DATA_NAME_IN_ITEM))
                    found.insert(line_at(text, from));
        }
    }
    return {found.begin(), found.end()};
}

TEST(EventFields, TheLintFlagsEveryRawDataNameAndPassesTheQuotedOnes)
{
    struct Case {
        const char* name;
        std::string code;
        bool flagged;
    };
    const Case cases[] = {
        {"a name joined after its key", "std::string fields = \"sound=\" + std::string(name);", true},
        {"an object's path joined after its key",
         "write_event(\"sound_error\", \"sound=\" + package::object_path(object) + \" reason=\" + quoted(r));", true},
        {"an object's path as a format's argument",
         "write_event(\"glow\", fmt::format(\"shader={} colour={}\", field_value(object_path(a)), object_path(b)));",
         true},
        {"a map record's name over lines",
         "havenrun::write_event(\"door_broken\",\n    fmt::format(\"door={} effect={}\",\n        "
         "mover.record.object_name, effect));",
         true},
        {"an actor's class", "write_event(\"mesh\", fmt::format(\"class={}\", actor.class_name));", true},
        {"a tag in a list's item",
         "entries.push_back(fmt::format(\"{}:{}\", field_value(m.record.object_name), m.record.tag.empty() ? \"-\" : "
         "m.record.tag));",
         true},
        {"the name quoted after its key", "std::string fields = \"sound=\" + havenrun::field_value(name);", false},
        {"paths quoted", "write_event(\"glow\", fmt::format(\"colour={}\", havenrun::field_value(object_path(b))));",
         false},
        {"a name quoted with a format inside the helper",
         "write_event(\"m\", fmt::format(\"from={}\", field_value(fmt::format(\"{}.{}\", p->name, a.class_name))));",
         false},
        {"a test on a tag",
         "items.push_back(fmt::format(\"{}\", m.record.tag.empty() ? \"-\" : field_value(m.record.tag)));", false},
        {"the code's own table in a list's item",
         "missing.push_back(fmt::format(\"{}.{}:no_value\", row.class_name, property));", false},
        {"a tag a function tests",
         "write_event(\"glass\", fmt::format(\"tagged={}\", count([](const Pane& p) { return is_group(p.tag); })));",
         false},
        {"a label that is no event's", "light.name = fmt::format(\"fluid_{}\", f.object_name);", false},
        {"a comment", "// write_event(\"x\", fmt::format(\"door={}\", mover.record.object_name));", false},
        {"a key's text that names a field", "write_event(\"x\", \"text=.tag \" + quoted(t));", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!raw_data_name_lines(c.code).empty(), c.flagged) << c.code;
    }
    EXPECT_EQ(raw_data_name_lines("a();\nwrite_event(\"x\",\n  fmt::format(\"c={}\", b.class_name));\n"),
              std::vector<std::size_t>{3});
}

// No event of the program prints a name from the data as it stands: a name
// holding " event=" would forge a field.
TEST(EventFields, NoModulePrintsADataNameRaw)
{
    const fs::path src = fs::path(HAVENRUN_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::exists(src / "main")) << HAVENRUN_SOURCE_DIR;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp"))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::size_t number : raw_data_name_lines(code))
            found.push_back(fmt::format("{}:{}", fs::relative(entry.path(), src).string(), number));
    }
    EXPECT_THAT(found, ::testing::IsEmpty());
}

} // namespace
} // namespace havenrun::sample

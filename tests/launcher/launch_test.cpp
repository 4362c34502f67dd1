// PLAY: the game's options from the choices, the extra arguments, the checks
// before the game starts, and what PLAY writes and logs.
#include "launcher/host_check.hpp"
#include "launcher/input.hpp"
#include "launcher/launch.hpp"
#include "launcher/run.hpp"
#include "base/args.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

Choices with(std::initializer_list<std::pair<const char*, const char*>> settings)
{
    // The settings are applied over the defaults, so a case lists just what it changes. One that
    // apply_choice refuses fails the test with its key, so a misspelt row cannot pass as a
    // default.
    Choices choices = default_options();
    for (const auto& [key, value] : settings)
        EXPECT_TRUE(apply_choice(choices, key, value)) << key;
    return choices;
}

// A screen on an install that has these maps.
Launcher on_install(Choices choices, std::vector<std::string> maps = {"BH-WestLondon", "Sample"})
{
    Launcher launcher{std::move(choices)};
    launcher.maps = std::move(maps);
    return launcher;
}

std::string read_file(const fs::path& path)
{
    // Read as bytes: the tests compare carriage returns and bytes that are not UTF-8.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ChoicesToArgs, OptionsInTableOrder)
{
    struct Case {
        const char* name;
        Choices choices;
        bool mute;
        // Compared as a whole list, so an option in the wrong place or one too many fails as well.
        Args want;
    };
    // Map, mode, length, difficulty and character are passed even at their defaults; the other
    // rows appear once they are set.
    const Args solo_default = {"--map", "BH-WestLondon", "--mode", "waves", "--length", "short", "--difficulty",
                               "normal", "--character", "Veverede_Rariv"};
    // Joining passes neither map nor mode, because those are the host's, and drops a wave or a map
    // vote that was set earlier. The debug mode goes without length and difficulty. Level 0 is
    // still written out beside a perk. "msaa off" becomes "--msaa 0". Sound turned off and the
    // launcher's own mute both lead to "--mute". The rotation is passed because its order differs
    // from the default, though its maps are the same. The extra text comes last, split into words,
    // with "a b" kept as one.
    const Case cases[] = {
        {"solo with the defaults", default_options(), false, solo_default},
        {"join leaves out every match option",
         with({{"play", "join"}, {"address", " 10.0.0.2:7707 "}, {"wave", "3"}, {"map_vote", "on"}}), false,
         {"--join", "10.0.0.2:7707", "--character", "Veverede_Rariv"}},
        {"host with a trimmed port", with({{"play", "host"}, {"port", " 7707 "}, {"mode", "debug"}}), false,
         {"--host", "7707", "--map", "BH-WestLondon", "--mode", "debug", "--character", "Veverede_Rariv"}},
        {"perk at level 0", with({{"perk", "medic"}, {"character", ""}}), false,
         {"--map", "BH-WestLondon", "--mode", "waves", "--length", "short", "--difficulty", "normal", "--perk",
          "medic", "--perk-level", "0"}},
        {"msaa off, sound on with the launcher's mute", with({{"msaa", "off"}, {"character", ""}}), true,
         {"--map", "BH-WestLondon", "--mode", "waves", "--length", "short", "--difficulty", "normal", "--msaa", "0",
          "--mute"}},
        {"the default rotation in another order",
         with({{"map_list", "BH-Farm,BH-BioticsLab,BH-Manor,BH-Offices,BH-WestLondon"}, {"character", ""}}), false,
         {"--map", "BH-WestLondon", "--map-list", "BH-Farm,BH-BioticsLab,BH-Manor,BH-Offices,BH-WestLondon",
          "--mode", "waves", "--length", "short", "--difficulty", "normal"}},
        {"every other row",
         with({{"map", "Sample"}, {"map_vote", "on"}, {"vote_time_limit", "45"}, {"wave", "2"}, {"name", "Big Joe"},
               {"window", "640x480"}, {"fps", "60"}, {"vsync", "off"}, {"display", "fullscreen"}, {"fov", "100"},
               {"brightness", "120"}, {"msaa", "8"}, {"anisotropy", "2"}, {"effects_resolution", "quarter"},
               {"sound", "off"}, {"trader", "nu"},
               {"extra", "--frames 30 \"a b\""}}),
         false,
         {"--map", "Sample", "--map-vote", "--vote-time", "45", "--mode", "waves", "--length", "short",
          "--difficulty", "normal", "--wave", "2", "--name", "Big Joe", "--character", "Veverede_Rariv", "--window",
          "640x480", "--fps", "60", "--no-vsync", "--display", "fullscreen", "--fov", "100", "--brightness", "120",
          "--msaa", "8", "--anisotropy", "2", "--effects-resolution", "quarter", "--mute", "--trader-menu", "nu", "--frames", "30", "a b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto args = choices_to_args(c.choices, c.mute);
        ASSERT_TRUE(args.has_value()) << args.error();
        EXPECT_EQ(*args, c.want);
        EXPECT_FALSE(args->empty()) << "an accepted PLAY always names something to play";
    }
    EXPECT_EQ(join_args(*choices_to_args(default_options(), false)),
              "--map BH-WestLondon --mode waves --length short --difficulty normal --character Veverede_Rariv");
}

// A processor device gets one sample, plain filtering and half-size effects
// unless the game is told otherwise: a player who turns the rows round to
// 4x, 8x and full again has chosen them, and the game is told so even at the
// launcher's defaults.
TEST(ChoicesToArgs, ASettingTurnedBackToItsDefaultIsStillPassed)
{
    struct Case {
        const char* name;
        // Steps on the setting rows, carried out in order from the untouched defaults.
        std::vector<const char*> actions;
        Args want; // after the player's options
        // What the game's own parser makes of the options; none means the option was not given.
        // The numbers are not always those of the row: "--msaa 0" is read as 1 sample, and full,
        // half and quarter effects as 1, 2 and 4.
        std::optional<std::uint32_t> msaa;
        std::optional<std::uint16_t> anisotropy;
        std::optional<std::uint32_t> effects = std::nullopt;
    };
    // Four steps on the msaa row lead round to 4x, and three on the effects row round to full, so
    // the value ends where it began. What must differ from the untouched case is that the option
    // is now passed. One step back from full wraps to quarter.
    const Case cases[] = {
        {"untouched: the game picks", {}, {}, std::nullopt, std::nullopt},
        {"msaa round to 4x", {"spin:msaa:1", "spin:msaa:1", "spin:msaa:1", "spin:msaa:1"}, {"--msaa", "4"}, 4u,
         std::nullopt},
        {"filtering round to 8x", {"spin:anisotropy:1", "spin:anisotropy:-1"}, {"--anisotropy", "8"}, std::nullopt,
         std::uint16_t{8}},
        {"msaa off", {"spin:msaa:-1", "spin:msaa:-1"}, {"--msaa", "0"}, 1u, std::nullopt},
        {"effects round to full",
         {"spin:effects_resolution:1", "spin:effects_resolution:1", "spin:effects_resolution:1"},
         {"--effects-resolution", "full"}, std::nullopt, std::nullopt, 1u},
        {"effects half", {"spin:effects_resolution:1"}, {"--effects-resolution", "half"}, std::nullopt, std::nullopt,
         2u},
        {"effects quarter, back from full", {"spin:effects_resolution:-1"}, {"--effects-resolution", "quarter"},
         std::nullopt, std::nullopt, 4u},
    };
    const Options options;
    const Started started;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l;
        // Without a character there is no "--character", so the fixed part of the list ends at the
        // difficulty and the chosen setting follows directly.
        l.choices = with({{"character", ""}});
        for (const char* action : c.actions)
            interpret_action(l, options, started, action);
        const auto args = choices_to_args(l.choices, false);
        ASSERT_TRUE(args.has_value()) << args.error();
        Args want = {"--map", "BH-WestLondon", "--mode", "waves", "--length", "short", "--difficulty", "normal"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(*args, want);
        // What the game reads from them: a setting given is one chosen.
        const auto parsed = havenrun::parse_args(*args);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->msaa, c.msaa);
        EXPECT_EQ(parsed->anisotropy, c.anisotropy);
        EXPECT_EQ(parsed->effects_resolution, c.effects);
        // The choice survives the settings file.
        EXPECT_EQ(parse_settings(settings_text(l.choices)).choices, l.choices);
    }
}

TEST(JoinArgs, QuotesEmptyAndBlankTexts)
{
    // An empty text needs quotes or it would vanish from the line. U+3000 is a wide blank and
    // counts as white space, so its text is quoted as well. A quote mark inside a text without
    // blanks is left as it is.
    EXPECT_EQ(join_args(Args{"--name", "Big Joe", "", "a\u3000b", "x\"y"}), "--name \"Big Joe\" \"\" \"a\u3000b\" x\"y");
    EXPECT_EQ(join_args(Args{}), "");
}

TEST(SplitExtraArgs, QuotesAndWhiteSpace)
{
    struct Case {
        const char* text;
        Args want;
    };
    // A pair of quotes with nothing inside still makes an argument, while blanks alone make none.
    // The no-break space U+00A0 splits like any blank. A backslash is an ordinary character and
    // escapes nothing. Quotes in the middle of a word do not split it: pre"fix"ed is one argument.
    const Case cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"\"", {""}},
        {"   ", {}},
        {"", {}},
        {"x\u00a0y\\z", {"x", "y\\z"}},
        {"--window\t640x480\n--fps 30", {"--window", "640x480", "--fps", "30"}},
        {"pre\"fix\"ed", {"prefixed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto split = split_extra_args(c.text);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(*split, c.want);
    }
    EXPECT_EQ(split_extra_args("a \"b").error(), "The extra arguments have an unclosed \" quote.");
}

TEST(PlayProblem, FirstProblemInOrder)
{
    struct Case {
        const char* name;
        Choices choices;
        std::optional<std::string> want;
    };
    // The message quotes the port as it was typed, so the player sees what was refused.
    const auto port_message = [](const char* port) {
        return std::string("The port must be a number from 1 to 65534 (it is \"") + port + "\").";
    };
    // 65534 is the highest port because the query port is the one after it. A joining game plays
    // the host's map, so an empty map is no problem there. The "-x" passes too: this check splits
    // the extra arguments but does not ask whether the game knows them.
    const Case cases[] = {
        {"defaults play", default_options(), std::nullopt},
        {"join without an address", with({{"play", "join"}, {"map", ""}}), "Type the host's address to join."},
        {"join needs no map", with({{"play", "join"}, {"address", "h"}, {"map", ""}, {"extra", "-x"}}), std::nullopt},
        {"host port with blanks", with({{"play", "host"}, {"port", " 7707 "}}), std::nullopt},
        {"host port 65534", with({{"play", "host"}, {"port", "+65534"}}), std::nullopt},
        {"solo without a map", with({{"map", ""}}), "Pick a map."},
        {"bad extra", with({{"extra", "\"x"}}), "The extra arguments have an unclosed \" quote."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play_problem(c.choices), c.want);
    }
    // One plus sign is accepted above, but a sign alone, two of them or trailing letters are not.
    // The last number is too large for 32 bits and must be refused, not cut down to a port that
    // fits.
    for (const char* port : {"", "+", "-", "-1", "0", "65535", "7707a", "++1", "99999999999"}) {
        SCOPED_TRACE(port);
        Choices host = with({{"play", "host"}});
        host.port = port; // as typed, untrimmed
        EXPECT_EQ(play_problem(host), port_message(port));
    }
}

// What start_game works on, kept together so that each case starts with its own launcher and no
// game started.
struct PlayRun {
    Launcher launcher;
    Options options;
    Started started;
    bool ended = false;
};

TEST(StartGame, RefusalsLeaveTheFileAlone)
{
    const pkg_assets::testing::TempDir dir;
    const fs::path file = dir.path() / "s.txt";
    struct Case {
        const char* name;
        Choices choices;
        // Only the start is compared, since the rest of some messages is worded by the game's
        // parser.
        std::string status_start;
        std::string reason_start;
        std::vector<std::string> maps = {"BH-WestLondon", "Sample"};
    };
    // The checks run in two stages. The launcher's own come first: quotes, an empty map, a map
    // that is not installed. Then the finished arguments are judged as the game would judge them.
    // With "Sample" chosen and "--map BH-Farm" in the extra text, the first stage passes and the
    // second refuses, hence the words "The game would refuse these options". The event's reason
    // leaves those words out.
    const Case cases[] = {
        {"unclosed quote", with({{"extra", "a \"b"}}), "The extra arguments have an unclosed \" quote.",
         "reason=\"The extra arguments"},
        {"an option the game does not know", with({{"extra", "--bogus"}}), "The game would refuse these options: ",
         "reason="},
        {"a map with folders is no installed map", with({{"map", "../../etc/passwd"}}),
         "../../etc/passwd is not installed: pick a map", "reason=\"../../etc/passwd is not installed"},
        {"an extra map with folders", with({{"map", "Sample"}, {"extra", "--map ../x"}}),
         "The game would refuse these options: bad --map", "reason=\"bad --map value: ../x"},
        {"an extra map that is not installed", with({{"map", "Sample"}, {"extra", "--map BH-Farm"}}),
         "The game would refuse these options: BH-Farm is not installed: pick a map",
         "reason=\"BH-Farm is not installed: pick a map\" args="},
        {"the default map on an install without it", with({{"character", ""}}),
         "BH-WestLondon is not installed: pick a map", "reason=\"BH-WestLondon is not installed: pick a map\"",
         {"Sample"}},
        {"no map", with({{"map", " "}}), "Pick a map.", "reason=\"Pick a map.\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        PlayRun run{on_install(c.choices, c.maps), Options{}, Started{}};
        run.options.settings = file.string();
        // A dry run starts no game, so a case that was wrongly accepted would still start no
        // process.
        run.options.dry_run = true;
        EXPECT_FALSE(start_game(run.launcher, run.options, run.started));
        EXPECT_TRUE(run.launcher.status.starts_with(c.status_start)) << run.launcher.status;
        ASSERT_EQ(events.count("launcher_refused"), 1u);
        EXPECT_TRUE(events.fields_of("launcher_refused")[0].starts_with(c.reason_start))
            << events.fields_of("launcher_refused")[0];
        EXPECT_FALSE(events.has("launcher_launch"));
        // The settings are saved after the checks have passed, so a refused PLAY must not even
        // create the file.
        EXPECT_FALSE(fs::exists(file));
    }
}

// The 34 choice lines after the header of a fresh file.
std::string choice_lines(const Choices& choices)
{
    // The header is the first line; everything after its line feed is choices.
    const std::string whole = settings_text(choices);
    return whole.substr(whole.find('\n') + 1);
}

TEST(StartGame, DryRunSavesEveryChoiceAndEnds)
{
    const pkg_assets::testing::TempDir dir;
    const fs::path file = dir.path() / "s.txt";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before start_game reads it.
    std::ofstream(file) << "# mine\nunknown=1\n";
    const auto events = havenrun::capture_events();
    PlayRun run{on_install(with({{"name", "Big Joe"}})), Options{}, Started{}};
    run.options.settings = file.string();
    run.options.dry_run = true;
    // True tells the caller that the launcher is done.
    EXPECT_TRUE(start_game(run.launcher, run.options, run.started));
    ASSERT_EQ(events.count("launcher_launch"), 1u);
    // The arguments stand in quotes as one value, so the quotes around "Big Joe" inside it are
    // written with a backslash. The settings file comes last, so the game reads the very file
    // saved here.
    EXPECT_EQ(events.fields_of("launcher_launch")[0],
              "args=\"--map BH-WestLondon --mode waves --length short --difficulty normal --name \\\"Big Joe\\\" "
              "--character Veverede_Rariv --settings " +
                  file.string() + "\" dry_run=true");
    EXPECT_EQ(events.fields_of("launcher_settings_saved"), std::vector<std::string>{"file=" + file.string()});
    EXPECT_FALSE(events.has("launcher_child_started"));
    // A dry run logs and saves like a real one but must leave no child to wait for.
    EXPECT_FALSE(run.started.holds_child());
    // The player's own lines stay; the choices follow them.
    EXPECT_EQ(read_file(file), "# mine\nunknown=1\n" + choice_lines(run.launcher.choices));
}

// PLAY rewrites the lines of its choices and keeps every other line, as the
// game's savers do: a file it could not read (a byte that is not UTF-8) or
// lines it does not know lose nothing; a missing or empty file gets the whole
// text with its header.
TEST(StartGame, PlayKeepsTheLinesItDoesNotWrite)
{
    const pkg_assets::testing::TempDir dir;
    const Choices choices = with({{"name", "Big Joe"}});
    struct Case {
        const char* name;
        std::optional<std::string> before; // none: no file
        std::string after;
    };
    // The bytes 0xf6 and 0xe9 are not valid UTF-8 here, yet their lines must come back. The first
    // name line is replaced in its place and the second one dropped, as a choice has one line. The
    // note keeps its text but loses its carriage return. The remaining choices follow at the end.
    const Case cases[] = {
        {"no file", std::nullopt, settings_text(choices)},
        {"an empty file", "", settings_text(choices)},
        {"a line that is not UTF-8 stays, the choice lines are replaced",
         "# J\xf6rg's settings\nname=Old\nnote=caf\xe9\r\nname=Twice\n",
         "# J\xf6rg's settings\nname=Big Joe\nnote=caf\xe9\n" + [&] {
             // The name already stands further up, so its line is taken out of the block expected
             // at the end.
             std::string rest = choice_lines(choices);
             const std::size_t name_at = rest.find("name=Big Joe\n");
             return rest.erase(name_at, std::string_view("name=Big Joe\n").size());
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "s.txt";
        // The cases share one path, and the first needs it to be absent.
        fs::remove(file);
        if (c.before)
            std::ofstream(file, std::ios::binary) << *c.before;
        const auto events = havenrun::capture_events();
        PlayRun run{on_install(choices, {"BH-WestLondon"}), Options{}, Started{}};
        run.options.settings = file.string();
        run.options.dry_run = true;
        EXPECT_TRUE(start_game(run.launcher, run.options, run.started)) << run.launcher.status;
        EXPECT_EQ(events.count("launcher_settings_saved"), 1u);
        EXPECT_EQ(read_file(file), c.after);
    }
}

TEST(StartGame, SettingsFileInTheWorkingFolderGetsNoFolder)
{
    const pkg_assets::testing::TempDir dir;
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is changed just around the call under
    // test.
    fs::current_path(dir.path());
    const auto events = havenrun::capture_events();
    PlayRun run{on_install(default_options()), Options{}, Started{}};
    run.options.settings = "my.txt";
    run.options.dry_run = true;
    EXPECT_TRUE(start_game(run.launcher, run.options, run.started));
    // Put back before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would then run in the temporary folder.
    fs::current_path(before);
    ASSERT_EQ(events.count("launcher_launch"), 1u);
    // The name must reach the game exactly as given, with no "./" or folder before it. The quote
    // after it ends the args value.
    EXPECT_NE(events.fields_of("launcher_launch")[0].find(" --settings my.txt\" "), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "my.txt"));
}

TEST(StartGame, AFailedReplacementLeavesTheOldFile)
{
    const pkg_assets::testing::TempDir dir;
    const fs::path file = dir.path() / "s.txt";
    // With a carriage return, a map line that PLAY would rewrite and a byte that is not UTF-8,
    // even a partial save would show in the comparison below.
    const std::string old = "# old\r\nmap=Sample\nodd \xff bytes\n";
    std::ofstream(file, std::ios::binary) << old;
    // A folder where the save writes its temporary file makes the save fail.
    fs::create_directories(fs::path(file.string() + ".tmp-" + std::to_string(::getpid())) / "x");
    const auto events = havenrun::capture_events();
    PlayRun run{on_install(default_options()), Options{}, Started{}};
    run.options.settings = file.string();
    run.options.dry_run = true;
    // The game gets its choices as arguments, so it can start even though they were not written
    // down.
    EXPECT_TRUE(start_game(run.launcher, run.options, run.started)) << "a failed save does not stop PLAY";
    ASSERT_EQ(events.count("launcher_settings_save_failed"), 1u);
    EXPECT_TRUE(events.fields_of("launcher_settings_save_failed")[0].starts_with("file=" + file.string() + " reason="));
    EXPECT_FALSE(events.has("launcher_settings_saved"));
    EXPECT_EQ(read_file(file), old);
}

TEST(StartGame, ASecondLaunchIsRefusedWhileAGameIsStarted)
{
    const auto events = havenrun::capture_events();
    PlayRun run{on_install(default_options()), Options{}, Started{}};
    // A made-up process stands in for a running game. The check goes by whether a child is held,
    // so no real process is needed.
    run.started.slot->child = engine::ChildProcess{12345, -1};
    // The call returns true here too, although no second game is launched; the refusal shows in
    // the event.
    EXPECT_TRUE(start_game(run.launcher, run.options, run.started));
    EXPECT_EQ(events.count("launcher_refused"), 1u);
    EXPECT_FALSE(events.has("launcher_launch"));
    EXPECT_EQ(run.started.slot->child->pid, 12345);
    // Let go before the launcher's state is destroyed, since 12345 is not a child of this test and
    // nothing should wait for it or signal it.
    run.started.slot->child.reset();
}

TEST(PlayProblem, OnTheScreenTheStartingMapMustBeInstalled)
{
    struct Case {
        const char* name;
        Choices choices;
        std::vector<std::string> maps;
        std::optional<std::string> want;
    };
    // This overload gets the whole launcher, so it can compare the chosen map with the installed
    // ones. Letter case and a trailing ".rom" do not matter: "sample" and "Sample.rom" both find
    // "Sample". A bad port is reported before a missing map, and an empty map asks for one instead
    // of being called not installed. A joining game skips the map check.
    const Case cases[] = {
        {"the default map on the sample install", default_options(), {"Sample", "Sample-Hall"},
         "BH-WestLondon is not installed: pick a map"},
        {"an installed map, letter case aside", with({{"map", "sample"}}), {"Sample"}, std::nullopt},
        {"the map's trailing .rom aside", with({{"map", "Sample.rom"}}), {"Sample"}, std::nullopt},
        {"no maps at all", with({{"map", "Sample"}}), {}, "Sample is not installed: pick a map"},
        {"a host plays the map too", with({{"play", "host"}}), {"Sample"}, "BH-WestLondon is not installed: pick a map"},
        {"the port comes first", with({{"play", "host"}, {"port", "0"}}), {"Sample"},
         "The port must be a number from 1 to 65534 (it is \"0\")."},
        {"an empty map asks for one", with({{"map", ""}}), {"Sample"}, "Pick a map."},
        {"a joining game plays the host's map", with({{"play", "join"}, {"address", "h"}}), {"Sample"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play_problem(on_install(c.choices, c.maps)), c.want);
    }
}

TEST(GameRefusal, TheParserTheFirstMapAndItsInstall)
{
    struct Case {
        const char* name;
        Args args;
        std::optional<std::string> want;
    };
    // The default map is left out on purpose, so arguments without "--map" show that the game's
    // default is checked too.
    const std::vector<std::string> maps = {"Sample"};
    // These are finished arguments, as the game would get them. The parser speaks first, so an
    // unknown option or a map name with folders is reported in its words; the look at the
    // installed maps comes after. With "--join" there is no map of one's own to look for.
    const Case cases[] = {
        {"an installed map", {"--map", "Sample"}, std::nullopt},
        {"a trailing .rom and letter case aside", {"--map", "sample.rom"}, std::nullopt},
        {"a map the install lacks", {"--map", "BH-Farm"}, "BH-Farm is not installed: pick a map"},
        {"no map is the game's default", {"--mode", "waves"}, "BH-WestLondon is not installed: pick a map"},
        {"a map with folders", {"--map", "../x"}, "bad --map value: ../x (a map name without folders, blanks or \"=\")"},
        {"a join plays the host's map", {"--join", "127.0.0.1:7707"}, std::nullopt},
        {"an unknown option", {"--bogus"}, "unknown argument: --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game_refusal(c.args, maps), c.want);
    }
}

TEST(PlayArgs, WhatPlayRunsWithTheLaunchersOptions)
{
    struct Case {
        const char* name;
        bool mute;
        std::optional<std::string> settings;
        Args tail;
    };
    // Only the end of the list is compared: the launcher's own options come after those of the
    // choices, with the settings file last. A file name with a blank stays one argument and gets
    // no quotes.
    const Case cases[] = {
        {"nothing added", false, std::nullopt, {"--character", "Veverede_Rariv"}},
        {"--mute", true, std::nullopt, {"--character", "Veverede_Rariv", "--mute"}},
        {"--settings FILE last", true, "my s.txt", {"--character", "Veverede_Rariv", "--mute", "--settings", "my s.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.mute = c.mute;
        options.settings = c.settings;
        const auto args = play_args(default_options(), options);
        ASSERT_TRUE(args.has_value());
        // Checked first, because stepping back from the end by more than the list's length would
        // be undefined.
        ASSERT_GE(args->size(), c.tail.size());
        EXPECT_EQ(Args(args->end() - static_cast<std::ptrdiff_t>(c.tail.size()), args->end()), c.tail);
    }
    EXPECT_EQ(play_args(with({{"extra", "\""}}), Options{}).error(), "The extra arguments have an unclosed \" quote.");
    // The option is matched as a whole argument: "--joint" begins like "--join" but names no host.
    EXPECT_TRUE(names_a_host(Args{"--map", "x", "--join", "h"}));
    EXPECT_FALSE(names_a_host(Args{"--map", "--joint"}));
}

// Polls, bounded, until the PLAY pre-check has its verdict or is dropped.
std::optional<CheckedPlay> wait_for_play_check(Launcher& launcher)
{
    // The loop ends when the check is gone or after about ten seconds, so a look-up that never
    // returns cannot hang the test.
    for (int i = 0; i < 1000 && launcher.play_check; ++i) {
        // The verdict comes back once, so it is passed on at once instead of being asked for
        // again.
        if (auto checked = take_play_check(launcher))
            return checked;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // None stands for a dropped check as well as for time run out; the caller's assertion fails in
    // both cases.
    return std::nullopt;
}

TEST(StartGame, AJoinIsCheckedOffTheFrameAndThenStarts)
{
    const pkg_assets::testing::TempDir dir;
    struct Case {
        const char* name;
        const char* address;
        bool accepted;
        std::string refusal_start;
    };
    // Both names need a look-up, which is what moves the check off the frame. Port 99999 is above
    // 65535, so that address cannot be resolved, and the refusal comes through the same path as a
    // good answer.
    const Case cases[] = {
        {"a host name", "localhost:7707", true, ""},
        {"a port out of range", "localhost:99999", false,
         "The game would refuse these options: cannot resolve --join address localhost:99999: port 99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        PlayRun run{on_install(with({{"play", "join"}, {"address", c.address}})), Options{}, Started{}};
        run.options.settings = (dir.path() / "s.txt").string();
        run.options.dry_run = true;
        // PLAY's frame only starts the check.
        EXPECT_FALSE(start_game(run.launcher, run.options, run.started));
        EXPECT_EQ(run.launcher.status, fmt::format("Looking up {}...", c.address));
        EXPECT_EQ(events.fields_of("launcher_play_check"),
                  std::vector<std::string>{fmt::format("state=looking_up host={}", c.address)});
        // After the first call neither verdict may be logged yet: the player has just been told
        // that the name is being looked up.
        EXPECT_FALSE(events.has("launcher_launch"));
        EXPECT_FALSE(events.has("launcher_refused"));
        const auto checked = wait_for_play_check(run.launcher);
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(checked->refusal.has_value(), !c.accepted);
        // The arguments come from the check, not from the screen, so what starts is what was
        // checked. A refusal ends here in the status and the event, as in a PLAY without a
        // look-up.
        EXPECT_EQ(finish_start(run.launcher, run.options, run.started, checked->args, checked->refusal), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(events.count("launcher_launch"), 1u);
            EXPECT_TRUE(events.fields_of("launcher_launch")[0].starts_with(
                fmt::format("args=\"--join {} --character Veverede_Rariv --settings ", c.address)));
        } else {
            EXPECT_TRUE(run.launcher.status.starts_with(c.refusal_start)) << run.launcher.status;
            EXPECT_EQ(events.count("launcher_refused"), 1u);
            EXPECT_FALSE(events.has("launcher_launch"));
        }
    }
}

TEST(StartGame, AChangedChoiceAbandonsTheJoinsCheck)
{
    const auto events = havenrun::capture_events();
    PlayRun run{on_install(with({{"play", "join"}, {"address", "localhost"}})), Options{}, Started{}};
    run.options.dry_run = true;
    EXPECT_FALSE(start_game(run.launcher, run.options, run.started));
    // The check must still be held here, or the change below would have nothing to abandon.
    ASSERT_TRUE(run.launcher.play_check);
    // The verdict would be about "localhost", while the screen now names another address, so it
    // must not start a game.
    run.launcher.choices.address = "localhost:7800";
    // Asked once and without waiting: the answer must be none whether or not the look-up has
    // already finished.
    EXPECT_FALSE(take_play_check(run.launcher).has_value());
    EXPECT_FALSE(run.launcher.play_check);
    // The first event of this kind is the look-up's own, so the last one is read.
    EXPECT_EQ(events.fields_of("launcher_play_check").back(), "state=abandoned reason=choices_changed");
    EXPECT_FALSE(events.has("launcher_launch"));
}

} // namespace
} // namespace launcher

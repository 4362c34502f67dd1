/*
 * Drives parse_args with literal command lines and checks either the settings it returns or the
 * exact error text. A success case takes a default Args, applies a small edit and compares the two
 * structs, so a stray change in another compared field shows as well. A failure case compares the
 * whole message, which makes the wording and the order of the checks part of the contract. The
 * later tests cover what surrounds parsing: printing and logging a command line error, and
 * spotting requests for help or the version. Those that look at logged events start a capture
 * before they report anything.
 */
#include "base/args.hpp"
#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>

namespace havenrun {
namespace {

// One command line and what it must give: the defaults changed by `expect`,
// or exactly this message.
struct Case {
    // Held as a bare pointer, so the text has to outlive the case; string literals do.
    const char* name;
    std::vector<std::string> argv;
    // Left empty for a case that must fail: run_cases picks its branch on this alone and reads the
    // message only then.
    std::function<void(Args&)> expect;
    std::string message;
};

// The message stays empty and is never looked at, because a callable in `expect` selects the
// success branch. The callable should touch just the fields that the arguments change.
Case ok(const char* name, std::vector<std::string> argv, std::function<void(Args&)> expect)
{
    return {name, std::move(argv), std::move(expect), {}};
}

// The null function is what makes this a failure case. The message has to be the full error text,
// including any blanks that come from the typed value.
Case fails(const char* name, std::vector<std::string> argv, std::string message)
{
    return {name, std::move(argv), nullptr, std::move(message)};
}

// An ASSERT that fails returns from this function at once, so the cases after it are not tried; an
// EXPECT that fails is only recorded and the loop goes on. ASSERT needs a function returning void,
// so keep it that way.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Adds the case name to any failure below; without it every case would report the same
        // lines of this loop.
        SCOPED_TRACE(c.name);
        const auto got = parse_args(c.argv);
        if (c.expect) {
            // Has to stop here on an error, since reading *got further down is valid only when a
            // value is present.
            ASSERT_TRUE(got.has_value()) << got.error();
            // Built afresh for each case, so the edits of one case cannot leak into the next.
            Args want;
            c.expect(want);
            EXPECT_TRUE(*got == want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.message);
        }
    }
}

// Expected with the two options in either order: the text does not depend on which one was typed
// first.
const std::string NO_LOBBY_NET = "--no-lobby cannot be used with --host / --join (a network game starts in the lobby)";
// Also the answer when --host or --join is given twice, not just when the two are mixed.
const std::string NET_TWICE = "--host and --join cannot be used together";

// Spells the starting values out by hand. The table tests measure against a default Args, so a
// changed default would shift both sides there and go unnoticed.
TEST(ParseArgs, DefaultsWithoutArguments)
{
    const auto args = parse_args({});
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->map, std::nullopt);
    EXPECT_EQ(args->mode, MODE_DEBUG);
    EXPECT_EQ(args->length, LENGTH_SHORT);
    EXPECT_EQ(args->difficulty, 1);
    // These three settings have ordinary values as defaults, so separate flags are needed to tell
    // a typed value from an untouched one.
    EXPECT_FALSE(args->mode_given || args->length_given || args->difficulty_given);
    // 255 means no perk; --perk none gives the same number.
    EXPECT_EQ(args->perk, 255);
    EXPECT_EQ(args->perk_level, 0);
    EXPECT_EQ(args->display, DISPLAY_WINDOWED);
    EXPECT_EQ(args->trader_menu, TRADER_MENU_CLASSIC);
    EXPECT_TRUE(std::holds_alternative<NetNone>(args->net));
    // A toggle has three states, so an option left out can be told from one that was switched off.
    EXPECT_EQ(args->lobby, Toggle::not_given);
    EXPECT_EQ(args->invert_mouse, Toggle::not_given);
    EXPECT_EQ(args->map_vote, Toggle::not_given);
    EXPECT_TRUE(args->inputs.empty() && args->screenshot_frames.empty() && args->map_hop.empty());
    // No list differs from an empty list, which is what --map-list gives for a lone comma.
    EXPECT_EQ(args->map_list, std::nullopt);
    EXPECT_EQ(args->behind_yaw, 0.0f);
}

TEST(ParseArgs, ValuesFlagsAndRepeats)
{
    // An --input item splits at its first colon only. In "4: PERK:Commando " the frame is 4, the
    // rest is trimmed, and lower-casing stops at the next colon, giving "perk:Commando". Repeated
    // --input options append in the order typed, even when the frames go backwards, whereas a
    // repeated --map or --screenshot replaces the earlier value.
    run_cases({
        ok("value may look like an option", {"--map", "--fly"}, [](Args& a) { a.map = "--fly"; }),
        ok("empty text is kept", {"--name", ""}, [](Args& a) { a.name = ""; }),
        ok("flags", {"--fly", "--zed", "--gorefast", "--always-sever", "--god", "--mute", "--no-vsync", "--behind-view"},
           [](Args& a) { a.fly = a.zed = a.gorefast = a.always_sever = a.god = a.mute = a.no_vsync = a.behind_view = true; }),
        ok("repeated map keeps the last", {"--map", "A", "--map", "B"}, [](Args& a) { a.map = "B"; }),
        ok("repeated screenshot list keeps the last", {"--screenshot", "1,2", "--screenshot", "3"},
           [](Args& a) { a.screenshot_frames = {3}; }),
        ok("inputs accumulate, trimmed and lower-cased", {"--input", "10:FIRE,20: Jump", "--input", "5:warp:1:2"},
           [](Args& a) { a.inputs = {{10, "fire"}, {20, "jump"}, {5, "warp:1:2"}}; }),
        ok("only the action word is lower-cased", {"--input", "3:Buy:Shotgun,4: PERK:Commando ,6:Travel:Sample:Two"},
           [](Args& a) { a.inputs = {{3, "buy:Shotgun"}, {4, "perk:Commando"}, {6, "travel:Sample:Two"}}; }),
        ok("input with an empty action", {"--input", " 7 :"}, [](Args& a) { a.inputs = {{7, ""}}; }),
        ok("window", {"--window", "1920x1080"}, [](Args& a) { a.window = std::pair{1920u, 1080u}; }),
        ok("window of zeros", {"--window", "0x0"}, [](Args& a) { a.window = std::pair{0u, 0u}; }),
        ok("fps bound", {"--fps", "1000"}, [](Args& a) { a.fps = 1000.0; }),
        ok("perk none any case", {"--perk", "NoNe"}, [](Args& a) { a.perk = 255; }),
        ok("perk word", {"--perk", "Zerk"}, [](Args& a) { a.perk = 4; }),
        ok("perk level with plus", {"--perk-level", "+3"}, [](Args& a) { a.perk_level = 3; }),
        ok("hop every without hop", {"--map-hop-every", "100"}, [](Args& a) { a.map_hop_every = 100u; }),
        ok("map list of a lone comma", {"--map-list", ","}, [](Args& a) { a.map_list = std::vector<std::string>{}; }),
        ok("given words", {"--mode", "Waves", "--length", "long", "--difficulty", "Hell on Earth"},
           [](Args& a) {
               // Neither the capital in "Waves" nor the long form "Hell on Earth" is what the
               // error messages list, yet both are accepted. Each typed word must also raise its
               // own flag.
               a.mode = MODE_WAVES;
               a.length = LENGTH_LONG;
               a.difficulty = 4;
               a.mode_given = a.length_given = a.difficulty_given = true;
           }),
        ok("readers", {"--fov", "90", "--brightness", "150%", "--msaa", "off", "--anisotropy", "16x", "--display",
                       "borderless", "--trader-menu", "nu", "--gamma-ramp", "off", "--effects-resolution", "quarter",
                       "--blur-resolution", "half"},
           [](Args& a) {
               a.fov = 90u;
               // The percent sign is accepted and dropped, so 150% is held as 150.
               a.brightness = 150u;
               // "off" is held as 1, not as 0 or as an absent value.
               a.msaa = 1u;
               a.anisotropy = std::uint16_t{16};
               // Resolutions are held as divisors: quarter gives 4 here and half gives 2 below.
               a.effects_resolution = 4u;
               a.blur_resolution = 2u;
               a.display = DISPLAY_BORDERLESS;
               a.trader_menu = TRADER_MENU_NU;
               // Only `on` is named, so the other members keep their defaults; "off" is expected
               // to leave them alone.
               a.gamma_ramp = render::gamma_ramp::GammaRampSetting{.on = false};
           }),
        ok("numbers", {"--frames", "007", "--wave", "18446744073709551615", "--autowalk", "-inf", "--behind-yaw", "1e2",
                       "--vote-test", "0", "--sensitivity", " 2.345 ", "--vote-time", " +600"},
           [](Args& a) {
               a.frames = 7u;
               // The largest 64-bit number has to be read without overflow or a detour through
               // floating point, which could not hold it exactly.
               a.wave = std::numeric_limits<std::uint64_t>::max();
               // Infinity is accepted here, while --fps refuses "inf" because it has to fall
               // between 1 and 1000.
               a.autowalk = -std::numeric_limits<float>::infinity();
               a.behind_yaw = 100.0f;
               a.vote_test = 0u;
               // Blanks around the number are trimmed and the value is rounded to two decimals, so
               // " 2.345 " becomes 2.35.
               a.sensitivity = 2.35f;
               // A leading blank and a plus sign are both accepted, and 600 is the upper end of
               // the allowed range.
               a.vote_time = 600u;
           }),
        ok("texts", {"--spawn", "Clot", "--give", "all", "--character", "Vi", "--log", "x.log", "--settings", "s.txt",
                     "--loading-test", "BH-Manor", "--map-hop", "A.rom,B", "--zed-at", "1,2,3", "--camera", "1,2,3,4,5"},
           [](Args& a) {
               a.spawn = "Clot";
               a.give = "all";
               a.character = "Vi";
               a.log = "x.log";
               a.settings = "s.txt";
               a.loading_test = "BH-Manor";
               // The extension is cut from a map name, so "A.rom" becomes "A". A name with nothing
               // else, such as ".rom", is refused in the bad value cases.
               a.map_hop = {"A", "B"};
               a.zed_at = std::array<float, 3>{1, 2, 3};
               a.camera = CameraPose{1, 2, 3, 4, 5};
           }),
        ok("toggles keep the last", {"--lobby", "--no-lobby", "--invert-mouse", "--no-invert-mouse", "--no-invert-mouse",
                                     "--map-vote"},
           [](Args& a) {
               // Both spellings of a toggle write the same field, so the last one typed wins:
               // --lobby followed by --no-lobby ends as off.
               a.lobby = Toggle::off;
               a.invert_mouse = Toggle::off;
               a.map_vote = Toggle::on;
           }),
    });
}

TEST(ParseArgs, Network)
{
    // An address without a port gets 7707, the same port that a bare --host uses.
    const net::Ipv4SocketAddress local{{127, 0, 0, 1}, 7707};
    // The order of checks matters here. A --join without a value reports that even after --host,
    // and a second --join is refused before its name is looked up, so the test needs no name
    // resolution. The lobby conflict depends on the final toggle: --no-lobby, --lobby, --host
    // passes. The word after --host is its port only if it fits, so --fly stays an option of its
    // own.
    run_cases({
        ok("host alone", {"--host"}, [](Args& a) { a.net = NetHost{7707}; }),
        ok("host with a port", {"--host", "7777"}, [](Args& a) { a.net = NetHost{7777}; }),
        ok("host then a flag", {"--host", "--fly"}, [](Args& a) { a.net = NetHost{7707}; a.fly = true; }),
        fails("host with a port too large", {"--host", "70000"}, "--host port 70000 is out of range (0 to 65535)"),
        fails("host with the first port past the range", {"--host", "65536"},
              "--host port 65536 is out of range (0 to 65535)"),
        fails("join with an empty port", {"--join", "127.0.0.1:"}, "--join address 127.0.0.1: has no port after the \":\""),
        ok("join a literal", {"--join", "127.0.0.1"}, [local](Args& a) { a.net = NetJoin{local}; }),
        ok("join with a port", {"--join", "127.0.0.1:9000"},
           [](Args& a) { a.net = NetJoin{{{127, 0, 0, 1}, 9000}}; }),
        fails("host then join", {"--host", "--join", "1.2.3.4"}, NET_TWICE),
        fails("join then host", {"--join", "127.0.0.1", "--host"}, NET_TWICE),
        fails("host twice", {"--host", "--host"}, NET_TWICE),
        fails("second join is refused before resolving", {"--join", "127.0.0.1", "--join", "no.such.host.invalid"},
              NET_TWICE),
        fails("join without value after host", {"--host", "--join"},
              "--join needs an address, e.g. 127.0.0.1 or 192.168.1.20:7707"),
        fails("no lobby then host", {"--no-lobby", "--host"}, NO_LOBBY_NET),
        fails("host then no lobby", {"--host", "--no-lobby"}, NO_LOBBY_NET),
        fails("join and no lobby", {"--no-lobby", "--join", "127.0.0.1"}, NO_LOBBY_NET),
        ok("a later lobby cancels no lobby", {"--no-lobby", "--lobby", "--host"},
           [](Args& a) { a.lobby = Toggle::on; a.net = NetHost{7707}; }),
        fails("join address without IPv4", {"--join", "::1"}, "--join address ::1 has no IPv4 address"),
    });
}

TEST(ParseArgs, MissingValues)
{
    // Add a row for each new option that must have a value. --host is not in the table because its
    // port may be left out.
    const std::pair<const char*, const char*> options[] = {
        {"--map", "--map needs a name"},
        {"--frames", "--frames needs a number"},
        {"--camera", "--camera needs X,Y,Z,YAW,PITCH"},
        {"--screenshot", "--screenshot needs frame numbers"},
        {"--input", "--input needs FRAME:ACTION,..."},
        {"--autowalk", "--autowalk needs seconds"},
        {"--zed-at", "--zed-at needs X,Y,Z"},
        {"--spawn", "--spawn needs a zed name"},
        {"--give", "--give needs \"all\" or weapon class names"},
        {"--fps", "--fps needs a number"},
        {"--window", "--window needs WxH"},
        {"--display", "--display needs windowed, borderless or fullscreen"},
        {"--fov", "--fov needs degrees"},
        {"--brightness", "--brightness needs a percentage"},
        {"--gamma-ramp", "--gamma-ramp needs on, off or BRIGHTNESS,CONTRAST,GAMMA"},
        {"--msaa", "--msaa needs 0, 2, 4 or 8"},
        {"--anisotropy", "--anisotropy needs 1, 2, 4, 8 or 16"},
        {"--effects-resolution", "--effects-resolution needs full, half or quarter"},
        {"--blur-resolution", "--blur-resolution needs full or half"},
        {"--mode", "--mode needs waves or debug"},
        {"--length", "--length needs short, normal or long"},
        {"--difficulty", "--difficulty needs beginner, normal, hard, suicidal or hoe"},
        {"--wave", "--wave needs a number"},
        {"--character", "--character needs a name, e.g. Vi_Diradi"},
        {"--behind-yaw", "--behind-yaw needs degrees"},
        {"--perk", "--perk needs a name (medic, support, sharpshooter, commando, berserker, firebug, demolitions)"},
        {"--perk-level", "--perk-level needs a number 0-6"},
        {"--name", "--name needs a player name"},
        {"--join", "--join needs an address, e.g. 127.0.0.1 or 192.168.1.20:7707"},
        {"--trader-menu", "--trader-menu needs nu or bh"},
        {"--sensitivity", "--sensitivity needs a number from 0.25 to 25"},
        {"--map-list", "--map-list needs map names, e.g. BH-Farm,BH-Manor"},
        {"--vote-time", "--vote-time needs seconds"},
        {"--log", "--log needs a file name"},
        {"--settings", "--settings needs a file name"},
        {"--vote-test", "--vote-test needs a frame number"},
        {"--loading-test", "--loading-test needs a map name, e.g. BH-Manor"},
        {"--map-hop", "--map-hop needs map names, e.g. BH-Farm,BH-Manor"},
        {"--map-hop-every", "--map-hop-every needs a number of frames"},
    };
    std::vector<Case> cases;
    // The option comes last, after a valid flag, so nothing is left to serve as its value. The
    // option text doubles as the case name; it points to a literal and stays valid after the loop.
    for (const auto& [option, message] : options)
        cases.push_back(fails(option, {"--fly", option}, message));
    run_cases(cases);
    // An escaped quote counts as one character, so this text has 40.
    EXPECT_EQ(std::string_view("--give needs \"all\" or weapon class names").size(), 40u);
}

TEST(ParseArgs, BadValues)
{
    // Two kinds of message are kept apart: text that cannot be read as the value's type, and a
    // value that reads well but is out of range. For --perk-level, 7 gives the range message while
    // 300 and -1 count as bad values. For --zed-at the count comes first: "1,2" has two items and
    // fails on that, while "1,,2" has three and fails on the empty one. The typed text is repeated
    // untrimmed, hence the double blanks.
    run_cases({
        fails("fps above", {"--fps", "1000.5"}, "--fps must be between 1 and 1000: 1000.5"),
        fails("fps below", {"--fps", "0.5"}, "--fps must be between 1 and 1000: 0.5"),
        fails("fps inf", {"--fps", "inf"}, "--fps must be between 1 and 1000: inf"),
        fails("fps nan", {"--fps", "nan"}, "--fps must be between 1 and 1000: nan"),
        fails("fps word", {"--fps", "abc"}, "bad --fps value: abc"),
        fails("fps not trimmed", {"--fps", " 60"}, "bad --fps value:  60"),
        fails("perk level above", {"--perk-level", "7"}, "--perk-level must be 0 to 6: 7"),
        fails("perk level too wide", {"--perk-level", "300"}, "bad --perk-level value: 300"),
        fails("perk level negative", {"--perk-level", "-1"}, "bad --perk-level value: -1"),
        fails("hop every zero", {"--map-hop-every", "0"}, "--map-hop-every must be at least 1"),
        fails("hop every word", {"--map-hop-every", "x"}, "bad --map-hop-every value: x"),
        fails("map as the last argument", {"--map"}, "--map needs a name"),
        fails("input without colon", {"--input", "10"}, "bad --input item: 10"),
        fails("input empty item", {"--input", "10:fire,"}, "bad --input item: "),
        fails("input bad frame", {"--input", "x:fire"}, "bad --input frame: x:fire"),
        fails("window upper-case X", {"--window", "1920X1080"}, "bad --window value: 1920X1080"),
        fails("window bad height", {"--window", "1x2x3"}, "bad --window height: 1x2x3"),
        fails("window bad width", {"--window", " 1x2"}, "bad --window width:  1x2"),
        fails("zed-at count", {"--zed-at", "1,2"}, "--zed-at needs three numbers: 1,2"),
        fails("zed-at item", {"--zed-at", "1,,2"}, "bad --zed-at value: 1,,2"),
        fails("map hop empty", {"--map-hop", ".rom"}, "bad --map-hop value: .rom"),
        fails("perk none with a blank", {"--perk", " none"},
              "bad --perk value:  none (medic, support, sharpshooter, commando, berserker, firebug, demolitions or none)"),
        fails("display", {"--display", "tv"}, "bad --display value: tv (windowed, borderless or fullscreen)"),
        fails("mode not trimmed", {"--mode", " waves"}, "bad --mode value:  waves (waves or debug)"),
        fails("length", {"--length", "medium"}, "bad --length value: medium"),
        fails("difficulty", {"--difficulty", "3"}, "bad --difficulty value: 3 (beginner, normal, hard, suicidal or hoe)"),
        fails("trader menu", {"--trader-menu", ""}, "bad --trader-menu value:  (nu or bh)"),
        fails("sensitivity", {"--sensitivity", "30"}, "bad --sensitivity value: mouse sensitivity must be 0.25 to 25: 30"),
        fails("vote time", {"--vote-time", "4"}, "bad --vote-time value: vote time must be 5 to 600 seconds: 4"),
        fails("vote test", {"--vote-test", "-1"}, "bad --vote-test frame: -1"),
        fails("wave", {"--wave", "1.0"}, "bad --wave value: 1.0"),
        fails("frames", {"--frames", " 1"}, "bad --frames value:  1"),
        fails("autowalk", {"--autowalk", "1s"}, "bad --autowalk value: 1s"),
        fails("behind yaw", {"--behind-yaw", ""}, "bad --behind-yaw value: "),
        fails("camera", {"--camera", "1,2,3,4"}, "--camera needs X,Y,Z,YAW,PITCH, got: 1,2,3,4"),
        fails("screenshot", {"--screenshot", "1,a"}, "bad --screenshot value: 1,a"),
        fails("fov", {"--fov", "79"}, "--fov must be 80 to 120: 79"),
        fails("first failure wins", {"--fov", "79", "--bogus"}, "--fov must be 80 to 120: 79"),
    });
}

TEST(ParseArgs, UnknownArguments)
{
    // Names match whole and with their case, and a value cannot be joined on with an equals sign.
    // --help is unknown here too, since info_request deals with it separately from parse_args.
    run_cases({
        fails("upper case", {"--MAP", "x"}, "unknown argument: --MAP"),
        fails("single dash", {"-map", "x"}, "unknown argument: -map"),
        fails("equals form", {"--map=BH-Farm"}, "unknown argument: --map=BH-Farm"),
        fails("help", {"--help"}, "unknown argument: --help"),
        fails("launcher", {"--launcher"}, "unknown argument: --launcher"),
        fails("bare word", {"BH-Farm"}, "unknown argument: BH-Farm"),
        fails("after good options", {"--fly", "x"}, "unknown argument: x"),
    });
}

TEST(CommandLineError, PrintsMessageAndUsageAndLogs)
{
    // Has to exist before the error is reported, as a capture misses lines written earlier.
    const EventCapture events = capture_events();
    // Takes the place of the console so that the printed bytes can be read back; the file goes
    // away when it is closed.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(report_command_line_error("unknown argument: --help", out), 1);
    // C requires a reposition between writing to a stream and reading from it; this one also goes
    // back to the first byte.
    std::rewind(out);
    std::string printed;
    // An int, because EOF must stay distinct from every byte value, 0xff included.
    for (int c; (c = std::fgetc(out)) != EOF;)
        printed += static_cast<char>(c);
    std::fclose(out);
    // The usage text has no line feed at its end; the reporter adds that one.
    EXPECT_EQ(printed, "error: unknown argument: --help\n" + std::string(usage_text()) + "\n");
    EXPECT_THAT(usage_text(), testing::StartsWith("usage: havenrun [--map NAME] [--frames N]"));
    EXPECT_THAT(usage_text(), testing::EndsWith("[--map-hop MAP,MAP,.. [--map-hop-every FRAMES]] [--help | -h] [--version]"));
    // A single element also proves that exactly one error event was logged, with the reason as its
    // only field.
    EXPECT_THAT(events.fields_of("error"), testing::ElementsAre("reason=\"unknown argument: --help\""));
}

// The message holds what was typed: its quotes and backslashes are escaped, so
// a typed value cannot end the reason and add fields of its own.
TEST(CommandLineError, ReasonTextIsQuotedSoItCannotForgeFields)
{
    const EventCapture events = capture_events();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    report_command_line_error("--name \"a\\b\" is bad", out);
    // Without escaping, the typed quote would end the reason and forged=1 would read as a second
    // field.
    report_command_line_error("unknown argument: x\" forged=1 \"", out);
    std::fclose(out);
    EXPECT_THAT(events.fields_of("error"),
                testing::ElementsAre("reason=\"--name \\\"a\\\\b\\\" is bad\"",
                                     "reason=\"unknown argument: x\\\" forged=1 \\\"\""));
}

// Typed control characters would drive the terminal: they are printed escaped.
TEST(CommandLineError, ControlCharactersAreEscapedOnTheConsole)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    report_command_line_error("unknown argument: \x1b[31mred\xff", out);
    std::rewind(out);
    std::string printed;
    for (int c; (c = std::fgetc(out)) != EOF;)
        printed += static_cast<char>(c);
    std::fclose(out);
    // 0x1b is a valid character and is shown by its code point, while 0xff is not valid UTF-8 and
    // is shown as a raw byte. The usage text follows, so only the start is compared.
    EXPECT_THAT(printed, testing::StartsWith("error: unknown argument: \\u{1b}[31mred\\xff\n"));
}

TEST(InfoRequest, HelpListsEveryOptionAndWinsOverTheVersion)
{
    const std::string help = help_text();
    // Walks option_names() rather than a list kept here, so a name added there without a help
    // entry fails.
    for (const std::string_view option : option_names()) {
        // A plain search for --map would also find --map-hop, so the name needs a delimiter on
        // both sides. All nine pairs of a leading and a trailing mark are tried, and one hit is
        // enough.
        const bool listed = std::ranges::any_of(std::array{" ", "[", "| "}, [&](const char* before) {
            return std::ranges::any_of(std::array{" ", "\n", "]"}, [&](const char* after) {
                return help.find(fmt::format("{}{}{}", before, option, after)) != std::string::npos;
            });
        });
        EXPECT_TRUE(listed) << option;
    }
    EXPECT_NE(help.find("  --map-hop MAP,MAP,.. [--map-hop-every FRAMES]\n"), std::string::npos) << help;
    const auto request = [](std::vector<std::string> args) { return info_request(args); };
    EXPECT_EQ(request({"--map", "x"}), InfoRequest::none);
    EXPECT_EQ(request({"--version", "--map", "x"}), InfoRequest::version);
    // Help wins although --version was typed first.
    EXPECT_EQ(request({"--version", "-h"}), InfoRequest::help);
    EXPECT_EQ(request({"--fly", "--help"}), InfoRequest::help);
    // --name takes the next word as its value, so the scan has to skip values and not just search
    // for the word.
    EXPECT_EQ(request({"--name", "--help"}), InfoRequest::none) << "a value, not an option";
    // std::regex: gtest's own regular expressions on Windows have no classes.
    EXPECT_TRUE(std::regex_match(version_text(), std::regex("havenrun [0-9.]+ \\(network protocol 0x[0-9a-f]+\\)\n")))
        << version_text();
}

} // namespace
} // namespace havenrun

// Launcher mode: its options, the characters it offers, and how the game's
// end becomes the launcher's exit status.
#include "launcher/run.hpp"
#include "player/tagged_entries.hpp"
#include "base/event_log.hpp"
#include "base/stop_signals.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace launcher {
namespace {

using Args = std::vector<std::string>;

TEST(LauncherOptions, AcceptedLists)
{
    const auto parsed = parse_options(Args{"--dry-run", "--mute", "--frames", "5", "--frames", "+9", "--screenshot",
                                           " 5, 9", "--window", "640x480", "--input", "12:click:play",
                                           "--input", "5:quit,7: Set:Name=Big Joe ", "--log", "l.log",
                                           "--settings", "s.txt"});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    Options want;
    want.dry_run = true;
    want.mute = true;
    want.frames = 9;
    want.screenshots = {5, 9};
    want.window = std::pair{640u, 480u};
    want.input = {{12, "click:play"}, {5, "quit"}, {7, "Set:Name=Big Joe"}};
    want.log = "l.log";
    want.settings = "s.txt";
    EXPECT_EQ(*parsed, want);
    EXPECT_EQ(parse_options(Args{}), Options{});
}

TEST(LauncherOptions, TheFirstErrorInTheLaunchersWords)
{
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {{"--frames"}, "--frames needs a number"},
        {{"--frames", "10x"}, "bad --frames value"},
        {{"--frames", " 10"}, "bad --frames value"},
        {{"--window", "1024X768"}, "bad --window value: 1024X768"},
        {{"--window"}, "--window needs WxH"},
        {{"--screenshot", "5,,9"}, "bad --screenshot value: 5,,9"},
        {{"--screenshot"}, "--screenshot needs frame numbers"},
        {{"--input", "12"}, "bad --input item: 12"},
        {{"--input", "1:quit,x:tab"}, "bad --input frame: x:tab"},
        {{"--input"}, "--input needs FRAME:ACTION,..."},
        {{"--log"}, "--log needs a file name"},
        {{"--settings"}, "--settings needs a file name"},
        {{"--verbose", "--frames"},
         "unknown launcher option: --verbose (the launcher takes --dry-run --mute --frames N --screenshot N,.. "
         "--window WxH --input FRAME:ACTION,.. --log FILE --settings FILE)"},
        {{"--launcher"}, "unknown launcher option: --launcher (the launcher takes --dry-run --mute --frames N "
                         "--screenshot N,.. --window WxH --input FRAME:ACTION,.. --log FILE --settings FILE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto parsed = parse_options(c.args);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.message);
    }
}

TEST(TaggedEntries, DupTagsAreDropped)
{
    const std::vector<player::CharacterRecord> records = {
        {.name = "A", .menu = "SP; DUP"}, {.name = "B", .menu = "SP;DUPLICATE"}, {.name = "C", .menu = ""},
        {.name = "D", .menu = " dup "},   {.name = "E", .menu = "x;;Dup;y"},
    };
    std::vector<std::string> kept;
    for (const player::CharacterRecord& record : player::filter_tagged_entries(records))
        kept.push_back(record.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"B", "C"}));
}

TEST(ExitStatus, GameCodesToLauncherStatus)
{
    const std::pair<std::int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {254, 254}, {255, 255},
                                                  {300, 255}, {-1, 1}, {INT32_MIN, 1}};
    for (const auto& [code, status] : cases)
        EXPECT_EQ(exit_status_of(code), status) << code;
}

// A real child in the slot, as PLAY leaves it.
Started started_shell(const std::string& script)
{
    const Args argv = {"/bin/sh", "-c", script};
    auto child = engine::spawn_process(engine::ChildSpawn{"/bin/sh", argv, {}});
    EXPECT_TRUE(child.has_value());
    Started started;
    started.slot->child = *child;
    return started;
}

TEST(WaitForGame, TheGamesEndBecomesTheStatus)
{
    struct Case {
        const char* script;
        int status;
        std::string fields_end;
    };
    const Case cases[] = {
        {"exit 0", 0, " code=0"},
        {"exit 3", 3, " code=3"},
        {"exit 255", 255, " code=255"},
        {"kill -TERM $$", 1, fmt::format(" signal={}", SIGTERM)},
        {"kill -KILL $$", 1, fmt::format(" signal={}", SIGKILL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto events = havenrun::capture_events();
        const Started started = started_shell(c.script);
        const std::int64_t pid = started.slot->child->pid;
        EXPECT_EQ(wait_for_game(core::AppExit::success(), started), c.status);
        ASSERT_EQ(events.count("launcher_child_exit"), 1u);
        EXPECT_EQ(events.fields_of("launcher_child_exit")[0], fmt::format("pid={}", pid) + c.fields_end);
        EXPECT_FALSE(events.has("shutdown"));
        EXPECT_FALSE(started.holds_child());
    }
}

TEST(WaitForGame, NoGameGivesTheApplicationsExit)
{
    const auto events = havenrun::capture_events();
    EXPECT_EQ(wait_for_game(core::AppExit::success(), Started{}), 0);
    EXPECT_EQ(wait_for_game(core::AppExit::error(7), Started{}), 7);
    EXPECT_EQ(events.fields_of("shutdown"),
              (std::vector<std::string>{"exit=Success launched=false", "exit=Error(7) launched=false"}));
}

TEST(WaitForGame, AFailedWaitIsReported)
{
    const auto events = havenrun::capture_events();
    Started started;
    started.slot->child = engine::ChildProcess{::getpid(), -1}; // not a child of this process
    EXPECT_EQ(wait_for_game(core::AppExit::success(), started), 1);
    ASSERT_EQ(events.count("launcher_child_exit"), 1u);
    EXPECT_TRUE(events.fields_of("launcher_child_exit")[0].starts_with(fmt::format("pid={} error=\"", ::getpid())));
}

// A stop signal that reaches the launcher while it waits goes on to the game
// once; a game that does not end within the grace is killed, and either way
// the launcher ends.
struct StopCase {
    const char* name;
    const char* script; // $0: the file it makes once its trap is set
    int status;
    const char* exit_end;
    bool killed;
};

// 0 when the launcher's wait went as the case says. Run in a child process:
// the test runner keeps its own signal handling.
int stop_pass_outcome(const StopCase& c)
{
    havenrun::catch_stop_signals();
    const auto events = havenrun::capture_events();
    const std::string ready = fmt::format("/tmp/havenrun-stop-pass-{}", ::getpid());
    const Args argv = {"/bin/sh", "-c", c.script, ready};
    auto child = engine::spawn_process(engine::ChildSpawn{"/bin/sh", argv, {}});
    if (!child)
        return 2;
    Started started;
    started.slot->child = *child;
    const std::int64_t pid = child->pid;
    // The signal comes once the game has set its trap.
    for (int i = 0; i < 3000 && ::access(ready.c_str(), F_OK) != 0; ++i)
        ::usleep(10000);
    ::unlink(ready.c_str());
    std::raise(SIGTERM);
    const int status = wait_for_game(core::AppExit::success(), started, std::chrono::milliseconds(500));
    const std::vector<std::string> passed{fmt::format("pid={} signal=SIGTERM passed=true grace_ms=500", pid)};
    const std::vector<std::string> ended{fmt::format("pid={}{}", pid, c.exit_end)};
    const std::vector<std::string> logged{"signal=SIGTERM"};
    const bool as_said = status == c.status && events.fields_of("launcher_stop_passed") == passed &&
                         (events.count("launcher_child_killed") == 1) == c.killed &&
                         events.fields_of("launcher_child_exit") == ended && events.fields_of("stop_signal") == logged;
    return as_said ? 0 : 1;
}

TEST(WaitForGame, AStopIsPassedOnAndAGameThatIgnoresItIsKilled)
{
    const StopCase cases[] = {
        {"a game that ends on the signal", "trap 'exit 0' TERM; : >\"$0\"; while :; do sleep 0.05; done", 0,
         " code=0", false},
        {"a game that ignores it", "trap '' TERM; : >\"$0\"; exec sleep 60", 1, " signal=9", true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::_Exit(stop_pass_outcome(c)), testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace launcher

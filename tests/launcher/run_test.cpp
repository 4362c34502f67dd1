// Launcher mode: its options, the characters it offers, and how the game's
// end becomes the launcher's exit status.
#include "launcher/run.hpp"
#include "launcher/tagged_entries.hpp"
#include "main/event_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>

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
    for (const player::CharacterRecord& record : filter_tagged_entries(records))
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

} // namespace
} // namespace launcher

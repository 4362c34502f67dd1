// The started game's standard error on its way through the launcher: the line
// kept for the screen, and a real child whose output still reaches the
// launcher's own standard error.
#include "engine/child_process.hpp"
#include "launcher/game_errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

TEST(GameErrors, TheReasonIsTheFirstErrorLineElseTheFirstLine)
{
    struct Case {
        const char* name;
        // One chunk is one read from the pipe, so a line may be cut at any place, even inside its
        // "error: " prefix.
        std::vector<std::string> chunks;
        std::optional<std::string> reason;
        // stop_reason falls back to the first line, so its text alone cannot tell an error line
        // from a warning; this tells whether first_error was set.
        bool error_line;
    };
    const Case cases[] = {
        {"one error line", {"error: map BH-Farm is not installed\n"}, "map BH-Farm is not installed", true},
        {"a warning before the error", {"warning: no settings\nerror: no answer\n  hint\n"}, "no answer", true},
        {"the first of two errors", {"error: one\nerror: two\n"}, "one", true},
        {"cut across reads, a carriage return", {"err", "or: sp", "lit\r\nmore\n"}, "split", true},
        {"a last line without a line feed", {"note: x\nerror: at the end"}, "at the end", true},
        {"no error line: the first line", {"warning: a\nwarning: b\n"}, "warning: a", false},
        {"nothing written", {}, std::nullopt, false},
        {"a terminal's escape is shown, not obeyed", {"error: a\x1b[31mb\n"}, "a\\u{1b}[31mb", true},
        {"bytes that are not UTF-8", {"error: \xff!\n"}, "\xef\xbf\xbd!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLines lines;
        for (const std::string& chunk : c.chunks)
            take_output(lines, chunk);
        // A last line without a line feed is complete only once the output has ended, so the
        // reason is read after this call.
        end_output(lines);
        EXPECT_EQ(stop_reason(lines), c.reason);
        EXPECT_EQ(lines.first_error.has_value(), c.error_line);
    }
}

TEST(GameErrors, ALongLineIsKeptInPart)
{
    ErrorLines lines;
    take_output(lines, "error: ");
    // These are 2000 bytes without a line feed, so the limit must hold across many small reads.
    for (int i = 0; i < 1000; ++i)
        take_output(lines, "\xc3\xa9"); // two bytes a character
    take_output(lines, "\n");
    ASSERT_TRUE(lines.first_error);
    EXPECT_LE(lines.first_error->size(), KEPT_LINE_BYTES);
    // A cut between whole two-byte characters gives up at most one byte of the limit.
    EXPECT_GE(lines.first_error->size(), KEPT_LINE_BYTES - 1);
    EXPECT_TRUE(lines.first_error->ends_with("\xc3\xa9")) << "whole characters";
    EXPECT_TRUE(lines.partial.empty());
    EXPECT_EQ(stopped_at_start_up("no answer"), "The game stopped at start-up: no answer");
}

TEST(GameErrors, AChildsErrorsPassThroughAndTheReasonIsKept)
{
    auto errors = open_game_errors();
    ASSERT_TRUE(errors.has_value()) << errors.error();
    const std::vector<std::string> argv = {"sh", "-c", "echo 'warning: first' >&2; echo 'error: it broke' >&2; exit 3"};
    engine::ChildStreams streams;
    streams.error = engine::ChildStream::file;
    streams.file = (*errors)->game_end;
    // The capture starts before the copier, so whatever the copier passes on lands in it.
    testing::internal::CaptureStderr();
    auto child = engine::spawn_process(engine::ChildSpawn{{}, argv, streams});
    ASSERT_TRUE(child.has_value()) << child.error();
    start_copying(**errors);
    // The child is waited for first; finish_copying then hands over the lines gathered from the
    // pipe.
    const auto end = engine::finish_process(*child);
    const ErrorLines lines = finish_copying(**errors);
    const std::string passed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, 3);
    EXPECT_EQ(passed, "warning: first\nerror: it broke\n");
    EXPECT_EQ(stop_reason(lines), "it broke");
}

// The copier waits from the pipe's opening: a pipe whose game never started
// lets it go, and nothing was told.
TEST(GameErrors, APipeWhoseGameNeverStartedClosesWithNothingTold)
{
    auto errors = open_game_errors();
    ASSERT_TRUE(errors.has_value()) << errors.error();
    // A weak pointer does not keep the object alive, so it shows whether the reset below dropped
    // the last owner.
    const std::weak_ptr<GameErrors> held = *errors;
    errors->reset();
    EXPECT_TRUE(held.expired());

    auto unused = open_game_errors();
    ASSERT_TRUE(unused.has_value()) << unused.error();
    // No child ever writes here: finish_copying must return all the same, with no line kept.
    start_copying(**unused);
    EXPECT_EQ(stop_reason(finish_copying(**unused)), std::nullopt);
}

} // namespace
} // namespace launcher

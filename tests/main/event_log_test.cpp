/*
 * Checks the event log from choosing its path, through formatting and quoting lines, to what ends
 * up in the file. The path, format and quoting tests call functions directly with tables of
 * inputs, and the capture test collects lines in memory without an open log. Tests that open a log
 * successfully do so in a child process, which reports through its exit status, while the parent
 * then reads the file left behind. Those children leave with std::_Exit, so no destructor or
 * stream flush at exit can hide a line that was not written in time.
 */
#include "base/event_log.hpp"

#include "core/world.hpp"

#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace havenrun {
namespace {

namespace fs = std::filesystem;
namespace platform = pkg_assets::platform;

// Binary mode keeps line endings as they are on disk. A missing file gives an empty string just
// like an empty one, so check for existence separately where the difference matters.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole text matches the ECMAScript regular expression (GoogleTest's own
// expressions lack character classes on Windows).
MATCHER_P(MatchesWhole, pattern, "matches regular expression " + std::string(pattern))
{
    // regex_match has to cover the entire text, so an extra or missing line fails without any
    // anchors in the pattern.
    return std::regex_match(arg, std::regex(pattern));
}

// The list here starts with the program name, unlike the one given to parse_args, and may be
// empty. The first --log with a value wins over --host, which wins over --join in either order.
// Words that are values are skipped: in "--name --log --map NAME" the --log is a player name, so
// the default path stays. A --log with nothing after it is ignored, and so are unknown words.
TEST(EventLogPath, ChosenFromRawArguments)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string want;
    };
    const Case cases[] = {
        {"log value wins", {"havenrun", "--log", "out/run1.log", "--host"}, "out/run1.log"},
        {"log value may look like an option", {"havenrun", "--log", "--host"}, "--host"},
        {"first log counts", {"havenrun", "--log", "a.log", "--log", "b.log"}, "a.log"},
        {"host wins over join", {"havenrun", "--join", "1.2.3.4", "--host"}, "logs/latest-host.log"},
        {"host before join", {"havenrun", "--host", "--join", "1.2.3.4"}, "logs/latest-host.log"},
        {"join alone", {"havenrun", "--join", "1.2.3.4"}, "logs/latest-client.log"},
        {"nothing special", {"havenrun", "--map", "BH-Farm"}, "logs/latest.log"},
        {"no arguments at all", {}, "logs/latest.log"},
        {"log as the last argument is ignored", {"havenrun", "--host", "--log"}, "logs/latest-host.log"},
        {"an option's value is not the log option", {"havenrun", "--name", "--log", "--map", "NAME"},
         "logs/latest.log"},
        {"an option's value is not --host", {"havenrun", "--map", "--host", "--join", "1.2.3.4"},
         "logs/latest-client.log"},
        {"host takes its port, not the log option", {"havenrun", "--host", "7777", "--log", "h.log"}, "h.log"},
        {"unknown words do not stop the scan", {"havenrun", "--bogus", "--log", "x.log"}, "x.log"},
        {"compared whole and case-sensitively", {"havenrun", "--HOST", "--join=1", "--logs", "x"}, "logs/latest.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_event_log_path(c.args), c.want);
    }
}

TEST(EventLogLine, FormatsTimeNameAndFields)
{
    struct Case {
        const char* name;
        double seconds;
        std::string event;
        std::string fields;
        std::string want;
    };
    const Case cases[] = {
        {"rounds to the nearest thousandth", 12.3456, "map_change_refused",
         "map=BH-Farm reason=no_such_map current=BH-Manor",
         "t=12.346 event=map_change_refused map=BH-Farm reason=no_such_map current=BH-Manor"},
        {"zero time", 0.0, "startup", "a=1", "t=0.000 event=startup a=1"},
        {"empty fields keep the blank", 1.5, "tick", "", "t=1.500 event=tick "},
        {"line feed and carriage return cannot forge a line", 2.0, "chat",
         "name=\"x\nt=0.000 event=fake\r\"", "t=2.000 event=chat name=\"x\\nt=0.000 event=fake\\r\""},
        {"other characters pass unchanged", 3.0, "say", "text=\"a b \\ \"\" \xC3\xA9\"",
         "t=3.000 event=say text=\"a b \\ \"\" \xC3\xA9\""},
        {"terminal controls from outside are escaped", 4.0, "net_query_answer",
         "host_map=\x1b[2J\x07 mode=a\tb\x7f\x01",
         "t=4.000 event=net_query_answer host_map=\\x1b[2J\\x07 mode=a\\tb\\x7f\\x01"},
        {"C1 controls, bidi overrides and isolates are escaped", 5.0, "map_loaded",
         "map=BH-\xE2\x80\xAEmraF title=\"\xC2\x9B" "2J\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xEF\xBB\xBF\"",
         "t=5.000 event=map_loaded map=BH-\\u{202e}mraF title=\"\\u{9b}2J\\u{2066}x\\u{2069}\\u{200f}\\u{feff}\""},
        {"bytes that are not UTF-8 are escaped", 6.0, "map_loaded", "map=a\x9b\xC3 b=\xC3\xA9",
         "t=6.000 event=map_loaded map=a\\x9b\\xc3 b=\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_event_line(c.seconds, c.event, c.fields), c.want);
    }
}

// A value from outside stays one bare token only when nothing in it could
// start a field or open a text, a list or a vector; anything else is quoted,
// its quotes and backslashes escaped.
TEST(EventFieldValue, QuotesEveryMarkThatWouldForgeAField)
{
    struct Case {
        const char* name;
        std::string value;
        std::string want;
    };
    // One case per mark, so a mark dropped from the set fails under its own name. An empty value
    // becomes a pair of quotes, since a bare one would leave nothing after the equals sign.
    const Case cases[] = {
        {"a plain name stays bare", "BH-Farm.Door_1", "BH-Farm.Door_1"},
        {"letters beyond ASCII stay bare", "J\xC3\xB6rg", "J\xC3\xB6rg"},
        {"empty is an empty text", "", "\"\""},
        {"a blank", "a b", "\"a b\""},
        {"an equals sign", "forged=1", "\"forged=1\""},
        {"a quote", "a\"b", "\"a\\\"b\""},
        {"an opening bracket", "a[b", "\"a[b\""},
        {"a closing bracket", "a]b", "\"a]b\""},
        {"an opening parenthesis", "a(b", "\"a(b\""},
        {"a closing parenthesis", "a)b", "\"a)b\""},
        {"a comma", "a,b", "\"a,b\""},
        {"a backslash", "a\\b", "\"a\\\\b\""},
        {"a control", "a\tb", "\"a\\tb\""},
        {"a byte that is not UTF-8", "a\xFF", "\"a\\xff\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field_value(c.value), c.want);
    }
}

TEST(EventFieldValue, AJoinedListKeepsEachItemWhole)
{
    const std::vector<std::string> items{"Lost", "no Emitters", "a|b"};
    // Each item is quoted by itself and the separator is added as given. The bar in "a|b" is not
    // one of the marks that force quotes, so that item stays bare.
    EXPECT_EQ(joined_field_values(items, " | "), "Lost | \"no Emitters\" | a|b");
    EXPECT_EQ(joined_field_values({}, ","), "");
    // An empty item still shows as a pair of quotes, so this list cannot be mistaken for one with
    // the single item x.
    EXPECT_EQ(joined_field_values(std::vector<std::string>{"", "x"}, ","), "\"\",x");
}

TEST(EventCapture, CollectsLinesWithoutAnOpenLogAndFromOtherThreads)
{
    // Written while nothing captures, so it must not turn up later in `outer`.
    write_event("before_capture", "x=1");
    const EventCapture outer = capture_events();
    write_event("first", "a=1");
    {
        // Captures can overlap: the inner one sees only lines written during its own life, while
        // the outer one goes on collecting the same lines.
        const EventCapture inner = capture_events();
        // Joined before the checks, so the line is complete by then. It shows that a capture is
        // not tied to the thread that created it.
        std::thread([] { write_event("from_thread", "b=\"two words\""); }).join();
        EXPECT_EQ(inner.count("from_thread"), 1u);
        EXPECT_FALSE(inner.has("first"));
    }
    // The line feed is escaped in captured lines too, so this counts as one event and not two.
    write_event("first", "a=2\nforged");
    EXPECT_THAT(outer.fields_of("first"), testing::ElementsAre("a=1", "a=2\\nforged"));
    EXPECT_THAT(outer.fields_of("from_thread"), testing::ElementsAre("b=\"two words\""));
    EXPECT_FALSE(outer.has("before_capture"));
    // Two "first" events and one from the thread make three; the line from before the capture is
    // not among them.
    ASSERT_EQ(outer.lines().size(), 3u);
    EXPECT_THAT(outer.lines()[0], MatchesWhole("t=[0-9]+\\.[0-9][0-9][0-9] event=first a=1"));
}

// Opening sets process-wide state once, so each of these opens in a child
// process. Each test gets a fresh folder; on Windows the child runs the test
// again from the start and finds its parent's folder through the environment.
class EventLogFile : public testing::Test {
protected:
    // Parent and child have to agree on this name; on Windows it is the only way the child learns
    // the folder.
    static constexpr const char* FOLDER_VARIABLE = "HAVENRUN_EVENT_LOG_TEST_FOLDER";

    void SetUp() override
    {
        // Where fork exists, the child then carries on from the death test statement with the
        // parent's state, instead of running the test again from the start.
        GTEST_FLAG_SET(death_test_style, "fast");
        // A value here means this is a child that runs the test again. It uses the parent's folder
        // and leaves temp_ empty, so it does not own the folder.
        if (const auto inherited = platform::env_var(FOLDER_VARIABLE)) {
            root_ = platform::path_from_utf8(*inherited);
            return;
        }
        temp_.emplace();
        root_ = temp_->path();
        // Has to be set before the first death test statement, as the child gets its environment
        // when it starts.
        platform::set_env_var(FOLDER_VARIABLE, platform::path_to_utf8(root_));
    }
    void TearDown() override
    {
        // Only the owner of the folder clears the variable. If it stayed set, the next test in
        // this process would take itself for a child and use a folder that is no longer its own.
        if (temp_)
            platform::set_env_var(FOLDER_VARIABLE, std::nullopt);
    }

    // Accepts a folder that is already there, which a child needs when it runs the test again. Use
    // a different name in each test so that their files stay apart.
    fs::path fresh_folder(std::string_view name) const
    {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        return folder;
    }

private:
    // Engaged only in the process that made the folder, and kept as a member so the folder lasts
    // for the whole test.
    std::optional<pkg_assets::testing::TempDir> temp_;
    fs::path root_;
};

TEST_F(EventLogFile, OpensFreshFileCreatesFolderAndGivesStem)
{
    const fs::path folder = fresh_folder("open");
    const fs::path path = folder / "out" / "run1.log";
    fs::create_directories(path.parent_path());
    // Old content that opening has to clear. The temporary stream closes at the end of the
    // statement, so the text is on disk before the log opens.
    std::ofstream(path) << "old run\n";
    // The line written before the open must be lost, not kept and added later. Opening and the
    // stem are checked in the child, because that state does not exist in the parent.
    EXPECT_EXIT(
        {
            write_event("dropped_before_open", "");
            const bool opened = open_event_log(path).has_value();
            const bool stem_ok = event_log_stem() == std::optional<std::string>("run1");
            write_event("one", "a=1");
            write_event("two", "");
            std::_Exit(opened && stem_ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    const std::string text = read_file(path);
    // Matching the whole file rules out both the old text and the line from before the open. The
    // event without fields keeps the blank after its name.
    EXPECT_THAT(text, MatchesWhole("t=[0-9.]+ event=one a=1\nt=[0-9.]+ event=two \n"));
}

// A frame's lines wait for the end of its batch and then are all in the file;
// a line outside any batch is there at once. The child ends without flushing
// anything (std::_Exit), so what it reads is what reached the file.
TEST_F(EventLogFile, LinesOfABatchReachTheFileWhenItEnds)
{
    const fs::path path = fresh_folder("batch") / "batch.log";
    // `inside` is read after the nested batch has ended but before the outer one has, so an empty
    // result means that only the outermost end releases the lines. Statuses 1 to 5 tell which step
    // failed: opening, a line that came too early, a nested line missing after the batch, a later
    // line present too soon, or a single line not written at once.
    EXPECT_EXIT(
        {
            if (!open_event_log(path))
                std::_Exit(1);
            std::string inside;
            {
                const EventBatch frame;
                write_event("held", "a=1");
                {
                    const EventBatch nested;
                    write_event("nested", "");
                }
                inside = read_file(path);
            }
            const std::string after_batch = read_file(path);
            write_event("alone", "");
            const std::string after_alone = read_file(path);
            // Each way to fail exits with a status of its own. The Windows
            // build's C runtime (under Wine) writes a batch's lines at once,
            // which costs only speed: what must hold everywhere is that they
            // are all in the file when the batch ends.
#ifndef _WIN32
            if (!inside.empty())
                std::_Exit(2);
#else
            (void)inside;
#endif
            if (after_batch.find("event=nested") == std::string::npos)
                std::_Exit(3);
            if (after_batch.find("event=alone") != std::string::npos)
                std::_Exit(4);
            std::_Exit(after_alone.find("event=alone") != std::string::npos ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
    // Read by the parent after the child is gone. The lines keep the order in which they were
    // written, across both batches.
    EXPECT_THAT(read_file(path), MatchesWhole("t=[0-9.]+ event=held a=1\nt=[0-9.]+ event=nested \nt=[0-9.]+ event=alone \n"));
}

// A fatal error within a frame still leaves the frame's lines in the file.
TEST_F(EventLogFile, AFatalErrorKeepsTheLinesOfItsBatch)
{
    const fs::path path = fresh_folder("fatal") / "fatal.log";
    // EXPECT_DEATH wants a failing exit and a matching message. Should the open fail, status 1
    // alone would look like a death, but the missing "fatal: the end" still fails the test. The
    // batch is open when the error strikes, so its line has not been released by a normal end.
    EXPECT_DEATH(
        {
            if (!open_event_log(path))
                std::_Exit(1);
            const EventBatch frame;
            write_event("before_the_end", "a=1");
            core::fatal("the end");
        },
        "fatal: the end");
    EXPECT_THAT(read_file(path), MatchesWhole("t=[0-9.]+ event=before_the_end a=1\n"));
}

TEST_F(EventLogFile, DefaultPathHasNoStemAndSecondOpenIsIgnored)
{
    const fs::path folder = fresh_folder("default");
    // The working folder changes only inside the child, so relative paths used by other tests are
    // not affected. The second open reports success, yet the log stays with the first file.
    EXPECT_EXIT(
        {
            std::error_code error;
            fs::current_path(folder, error);
            if (error)
                std::_Exit(2);
            const bool first = open_event_log("logs/latest.log").has_value();
            const bool second = open_event_log("other.log").has_value();
            write_event("kept", "");
            std::_Exit(first && second && !event_log_stem() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_THAT(read_file(folder / "logs" / "latest.log"), testing::HasSubstr("event=kept \n"));
    // Needed besides the next check, because read_file gives an empty string for a missing file as
    // well. The second path is created but receives no event.
    EXPECT_TRUE(fs::exists(folder / "other.log"));
    EXPECT_EQ(read_file(folder / "other.log"), "");
}

TEST_F(EventLogFile, StemFollowsThePath)
{
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> want;
    };
    // The default path has no stem even when it is spelled with a backslash or a doubled slash,
    // while latest-host.log does have one. Only the last extension is cut, so "a.b.log" gives
    // "a.b", and a leading dot does not start an extension.
    const Case cases[] = {
        {"backslash default", "logs\\latest.log", std::nullopt},
        {"repeated separators default", "logs//latest.log", std::nullopt},
        {"host default", "logs/latest-host.log", "latest-host"},
        {"only the last extension goes", "a.b.log", "a.b"},
        {"leading dot stays", ".hidden", ".hidden"},
        {"no extension", "plain", "plain"},
    };
    const fs::path folder = fresh_folder("stem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One child per case: an open after the first in the same process would be ignored, and
        // every later case would see the stem of the first.
        EXPECT_EXIT(
            {
                std::error_code error;
                fs::current_path(folder, error);
                if (error)
                    std::_Exit(2);
                const bool opened = open_event_log(c.path).has_value();
                std::_Exit(opened && event_log_stem() == c.want ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST_F(EventLogFile, FolderThatCannotBeCreatedIsAnErrorAndLaterWritesAreDropped)
{
    const fs::path folder = fresh_folder("blocked");
    // A plain file where a folder is needed, so nothing can be created below it.
    std::ofstream(folder / "file") << "x";
    // The write after the failed open must neither crash nor stop the program. The child then
    // checks that there is an error text and no stem.
    EXPECT_EXIT(
        {
            const auto opened = open_event_log(folder / "file" / "sub" / "x.log");
            write_event("dropped", "");
            std::_Exit(!opened && !opened.error().empty() && !event_log_stem() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// A link planted at the log's path would make the run empty the file it names,
// and a pipe there would hang the start with no output: both are refused at once.
TEST_F(EventLogFile, ALinkOrAPipeAtThePathIsRefusedWithoutTouchingAnything)
{
    const fs::path folder = fresh_folder("hostile");
    std::ofstream(folder / "precious.txt") << "keep me";
    fs::create_symlink(folder / "precious.txt", folder / "link.log");
    // No process has the pipe open at its other end, so an ordinary blocking open for writing
    // would wait here.
    ASSERT_EQ(::mkfifo((folder / "pipe.log").c_str(), 0600), 0);
    struct Case {
        const char* file;
        const char* error;
    };
    for (const Case& c : {Case{"link.log", "a symbolic link, not followed"}, Case{"pipe.log", "not a regular file (a pipe)"}}) {
        SCOPED_TRACE(c.file);
        // Called in the test process itself, as both opens have to be refused. The message names
        // what was found, and for the pipe the test also proves that the call returns.
        const auto opened = open_event_log(folder / c.file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
    }
    std::ifstream precious(folder / "precious.txt");
    // Opening a log normally empties the file, so unchanged text shows that the link was refused
    // before anything was truncated.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "keep me");
}

// A "logs" folder in a shared working folder may be a link planted by someone
// else: no folder on the way to the log is followed, so nothing it names is
// emptied, while plain folders (and missing ones, created) still serve.
TEST_F(EventLogFile, ALinkedFolderOnTheWayIsRefusedWithoutTouchingAnything)
{
    const fs::path folder = fresh_folder("linked_folder");
    fs::create_directories(folder / "elsewhere" / "inner");
    fs::create_directories(folder / "work" / "real");
    std::ofstream(folder / "elsewhere" / "latest.log") << "keep me";
    std::ofstream(folder / "elsewhere" / "inner" / "run.log") << "keep me";
    // Two links lead to the same folder: one directly in the working folder and one a level down,
    // below a real folder.
    fs::create_directory_symlink(folder / "elsewhere", folder / "work" / "logs");
    fs::create_directory_symlink(folder / "elsewhere", folder / "work" / "real" / "deep");
    struct Case {
        const char* name;
        const char* path;
        const char* error; // empty: opens
    };
    // The error names only the folder that is the link, not the path up to it:
    // "real/deep/inner/run.log" reports "deep". A leading "./" must not hide the link behind it,
    // and the last case proves that a missing folder is still created.
    const Case cases[] = {
        {"the default log under a linked logs folder", "logs/latest.log", "the folder logs: a symbolic link, not followed"},
        {"a link deeper down", "real/deep/inner/run.log", "the folder deep: a symbolic link, not followed"},
        {"a link behind a dot", "./logs/latest.log", "the folder logs: a symbolic link, not followed"},
        {"plain and missing folders", "real/new/run.log", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Status 2 means the working folder could not be set, 3 that a log opened which had to be
        // refused, and 4 that the error text was not the expected one.
        EXPECT_EXIT(
            {
                std::error_code error;
                fs::current_path(folder / "work", error);
                if (error)
                    std::_Exit(2);
                const auto opened = open_event_log(c.path);
                const bool want_open = std::string_view(c.error).empty();
                std::_Exit(opened ? (want_open ? 0 : 3) : (opened.error() == c.error ? 0 : 4));
            },
            testing::ExitedWithCode(0), "");
    }
    // Both files sit exactly where a followed link would have led, so each would have been emptied
    // by an open.
    for (const fs::path& kept : {folder / "elsewhere" / "latest.log", folder / "elsewhere" / "inner" / "run.log"}) {
        std::ifstream file(kept);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "keep me") << kept;
    }
    // Left by the one case that had to open; "new" did not exist before.
    EXPECT_TRUE(fs::is_regular_file(folder / "work" / "real" / "new" / "run.log"));
}

// A log that cannot be written loses its lines, but not silently: one warning
// on standard error, however many lines fail, and the program goes on.
TEST_F(EventLogFile, AFailedWriteIsReportedOnceOnStandardError)
{
    // Opening /dev/full works, but each write to it fails for lack of space. The pattern is
    // anchored at both ends and covers all of standard error, so five lost lines must give exactly
    // one warning. That warning has to come before "still running", which shows that the failure
    // is noticed while writing and not at exit.
    EXPECT_EXIT(
        {
            if (!open_event_log("/dev/full"))
                std::_Exit(1);
            for (int i = 0; i < 5; ++i)
                write_event("lost", "a=1");
            std::fputs("still running\n", stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        "^warning: could not write the event log /dev/full: No space left on device; its events are lost\n"
        "still running\n$");
}
#endif

TEST_F(EventLogFile, TwoThreadsWriteWholeLines)
{
    const fs::path path = fresh_folder("threads") / "threads.log";
    // A constant expression, so the lambda in the child can use it without capturing it.
    constexpr int lines_per_thread = 2000;
    // Both threads write at the same time to one log. They are joined before std::_Exit, which
    // would otherwise cut them off in the middle of their loops.
    EXPECT_EXIT(
        {
            if (!open_event_log(path))
                std::_Exit(1);
            const auto writer = [](char letter) {
                // A single repeated letter makes mixing visible: a line put together from both
                // threads would hold a and b.
                const std::string fields = "text=" + std::string(300, letter);
                for (int i = 0; i < lines_per_thread; ++i)
                    write_event("burst", fields);
            };
            std::thread a(writer, 'a');
            std::thread b(writer, 'b');
            a.join();
            b.join();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::istringstream text(read_file(path));
    int count = 0;
    // The count rises only after a line has passed its checks, so at the end it equals the number
    // of whole lines.
    for (std::string line; std::getline(text, line); ++count) {
        const std::size_t at = line.find(" event=burst text=");
        ASSERT_NE(at, std::string::npos) << line;
        // 18 is the length of " event=burst text=", so the body starts right after the equals
        // sign. Change both together.
        const std::string body = line.substr(at + 18);
        ASSERT_TRUE(body == std::string(300, 'a') || body == std::string(300, 'b')) << line;
    }
    // 2 threads with 2000 lines each give 4000. The checks above catch broken lines, and this one
    // catches lines that were lost or written twice.
    EXPECT_EQ(count, 2 * lines_per_thread);
}

} // namespace
} // namespace havenrun

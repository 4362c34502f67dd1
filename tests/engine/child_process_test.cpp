// Child processes: the argument list as it stands, inherited folder,
// environment and streams, no other descriptor, no blocked signal.
#include "engine/child_process.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

namespace engine {
namespace {

using Args = std::vector<std::string>;

// Starts /bin/sh, waits for it and returns how it ended. The list includes the program's own name
// as its first entry. A failed spawn or wait is recorded as a test failure and yields a default
// ChildEnd, so the calling test carries on to its own checks.
ChildEnd run_shell(const Args& argv, ChildStreams streams = {})
{
    auto child = spawn_process(ChildSpawn{"/bin/sh", argv, streams});
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
    if (!child)
        return {};
    auto end = finish_process(*child);
    EXPECT_TRUE(end.has_value());
    return end.value_or(ChildEnd{});
}

// After -c and the script, the shell takes "sh" as $0, the quoted text as $1 and the empty string
// as $2. Losing the empty argument would make $# 1 instead of 2, and the script would exit
// nonzero.
TEST(ChildProcess, ArgumentsReachTheChildAsTheyStand)
{
    // No shell reads the list: quotes, blanks and "$(...)" arrive unchanged.
    const Args argv = {"/bin/sh", "-c", "test \"$1\" = 'a b;$(exit 9)\"' && test \"$#\" = 2", "sh",
                       "a b;$(exit 9)\"", ""};
    EXPECT_EQ(run_shell(argv), (ChildEnd{0, std::nullopt}));
}

TEST(ChildProcess, FolderEnvironmentAndStreamsAreInherited)
{
    const pkg_assets::testing::TempDir dir;
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // checks.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ::setenv("HAVENRUN_CHILD_TEST", "value", 1);
    // Close-on-exec means the child cannot simply inherit this number; the output reaches the file
    // only because the spawn makes it the child's standard output.
    const int out = ::open((dir.path() / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ChildStreams streams;
    streams.output = ChildStream::file;
    streams.file = out;
    const ChildEnd end = run_shell({"/bin/sh", "-c", "pwd; echo \"$HAVENRUN_CHILD_TEST\""}, streams);
    ::close(out);
    ::unsetenv("HAVENRUN_CHILD_TEST");
    std::filesystem::current_path(before);
    EXPECT_TRUE(exited_ok(end));
    std::ifstream in(dir.path() / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link, while the shell reports the resolved path.
    EXPECT_EQ(text.str(), std::filesystem::canonical(dir.path()).string() + "\nvalue\n");
}

TEST(ChildProcess, NoDescriptorAboveTheStandardStreamsLeaks)
{
    const int inheritable = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    // Numbers 0 to 2 are the standard streams, which the child does have, so the probe would mean
    // nothing for them.
    ASSERT_GT(inheritable, 2);
    // $$ is the shell's own process id. If the descriptor is open there, its entry under /proc
    // exists and the shell exits with 7; otherwise it exits with 0.
    const ChildEnd end =
        run_shell({"/bin/sh", "-c", "test -e /proc/$$/fd/" + std::to_string(inheritable) + " && exit 7; exit 0"});
    ::close(inheritable);
    EXPECT_EQ(end, (ChildEnd{0, std::nullopt}));
}

TEST(ChildProcess, TheChildHearsSignalsThisThreadBlocks)
{
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A blocked signal mask survives both fork and exec. If the spawn did not clear it, SIGTERM
    // would stay pending in the shell, which would go on to exit 0.
    pthread_sigmask(SIG_BLOCK, &term, &previous);
    const ChildEnd end = run_shell({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
    // The mask is restored before the checks, so later tests in this thread do not run with
    // SIGTERM blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(end, (ChildEnd{std::nullopt, SIGTERM}));
    EXPECT_EQ(exit_status_text(end), fmt::format("signal: {}", SIGTERM));
    EXPECT_FALSE(exited_ok(end));
}

TEST(ChildProcess, EndsAndTheirTexts)
{
    EXPECT_EQ(run_shell({"/bin/sh", "-c", "exit 3"}), (ChildEnd{3, std::nullopt}));
    EXPECT_EQ(exit_status_text(ChildEnd{3, std::nullopt}), "exit code: 3");
    // Read as an unsigned 32-bit value, -2147483647 is 0x80000001, one above 0x80000000; the small
    // code 3 stays decimal.
    EXPECT_EQ(exit_status_text(ChildEnd{-2147483647, std::nullopt}), "exit code: 0x80000001");
    // A program that does not exist is an error of the spawn itself, not an exit code found later
    // by waiting.
    EXPECT_FALSE(spawn_process(ChildSpawn{"/no/such/program", Args{"x"}, {}}).has_value());
    EXPECT_FALSE(spawn_process(ChildSpawn{"/bin/sh", Args{}, {}}).has_value());
    const auto exe = running_executable();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

// A wait with a bound: none while the child runs, its end once it has ended;
// a signal passed to it ends it as the signal does.
TEST(ChildProcess, ABoundedWaitSeesTheChildRunAndEnd)
{
    // The shell blocks in read until a line arrives, so it is still running during the first wait
    // however slow the machine is.
    const Args argv = {"/bin/sh", "-c", "read line; exit 4"};
    ChildStreams streams;
    streams.input = ChildStream::pipe;
    auto child = spawn_process(ChildSpawn{"/bin/sh", argv, streams});
    ASSERT_TRUE(child.has_value());
    const auto running = wait_process_for(*child, std::chrono::milliseconds(50));
    // The outer value says the wait itself worked; the inner one is empty while the child runs.
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->has_value());
    ASSERT_EQ(::write(child->input, "x\n", 2), 2);
    std::optional<ChildEnd> end;
    // Up to 600 waits of 100 ms give the child about a minute. A failed wait counts as not ended
    // yet, so it surfaces as an empty end in the check below.
    for (int i = 0; i < 600 && !end; ++i)
        end = wait_process_for(*child, std::chrono::milliseconds(100)).value_or(std::nullopt);
    EXPECT_EQ(end, (ChildEnd{4, std::nullopt}));
    ::close(child->input);

    // With exec, sleep takes the shell's place under the same process id, so the signal hits sleep
    // itself and no grandchild is left behind.
    auto sleeper = spawn_process(ChildSpawn{"/bin/sh", Args{"/bin/sh", "-c", "exec sleep 60"}, {}});
    ASSERT_TRUE(sleeper.has_value());
    EXPECT_TRUE(signal_process(sleeper->pid, SIGTERM));
    EXPECT_EQ(finish_process(*sleeper), (ChildEnd{std::nullopt, SIGTERM}));
}

// A child in a group of its own does not hear what a terminal sends to ours.
TEST(ChildProcess, AChildOfItsOwnGroupIsOutsideOurs)
{
    struct Case {
        const char* name;
        bool own_group;
        bool same_group;
    };
    for (const Case c : {Case{"inherited group", false, true}, Case{"own group", true, false}}) {
        SCOPED_TRACE(c.name);
        ChildSpawn spawn{"/bin/sh", {}, {}};
        const Args argv = {"/bin/sh", "-c", "exec sleep 60"};
        spawn.argv = argv;
        spawn.own_process_group = c.own_group;
        auto child = spawn_process(spawn);
        ASSERT_TRUE(child.has_value());
        // The group is asked for before the kill and the wait, while the process id still belongs
        // to this child.
        EXPECT_EQ(::getpgid(static_cast<pid_t>(child->pid)) == ::getpgrp(), c.same_group);
        kill_process(child->pid);
        // Waiting after the kill also collects the child, so no sleeping process outlives its
        // case.
        EXPECT_EQ(finish_process(*child), (ChildEnd{std::nullopt, SIGKILL}));
    }
}

} // namespace
} // namespace engine

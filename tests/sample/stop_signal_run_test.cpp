// SIGTERM and SIGINT end the real program as closing its window does, with a
// window and without one (no display): the frame under way finishes, the run
// ends with status 0 and its log closes with "shutdown".
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the program in `folder` through the shell, which execs it, so the
// returned id is the program's own.
pid_t start_program(const fs::path& folder, bool windowed)
{
    const fs::path install = folder / "sample";
    EXPECT_TRUE(write_sample_install(install).has_value());
    const std::string command = fmt::format(
        "cd '{}' && exec env {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' --map Sample --window 160x90 --anisotropy 1 "
        ">out.txt 2>&1",
        folder.string(), windowed ? "" : "-u DISPLAY -u WAYLAND_DISPLAY", install.string(), HAVENRUN_BINARY);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

// Waits until the run's log holds the event, or the run ends, or the bound passes.
bool wait_for_event(const fs::path& folder, pid_t pid, const std::string& event)
{
    for (int i = 0; i < 3000; ++i) {
        if (!fields_of(lines_of(folder / "logs" / "latest.log"), event).empty())
            return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The exit status, or -1 when the run is still going after the bound (then stopped).
int wait_for_exit(pid_t pid)
{
    for (int i = 0; i < 1200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST(StopSignal, EndsAWindowedAndAWindowlessRunLikeAClose)
{
    struct Case {
        const char* name;
        bool windowed;
        int signal;
        const char* word;
    };
    const Case cases[] = {
        {"SIGTERM with a window", true, SIGTERM, "SIGTERM"},
        {"SIGINT with a window", true, SIGINT, "SIGINT"},
        {"SIGTERM without a display", false, SIGTERM, "SIGTERM"},
        {"SIGINT without a display", false, SIGINT, "SIGINT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const pid_t pid = start_program(temp.path(), c.windowed);
        ASSERT_GT(pid, 0);
        // The map is up and frames run: the run would go on for good.
        ASSERT_TRUE(wait_for_event(temp.path(), pid, "frame_stats"));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(wait_for_exit(pid), 0);
        const std::vector<std::string> log = lines_of(temp.path() / "logs" / "latest.log");
        EXPECT_EQ(fields_of(log, "stop_signal"), std::vector<std::string>{fmt::format("signal={}", c.word)});
        EXPECT_EQ(fields_of(log, "shutdown"), std::vector<std::string>{"exit=Success"});
    }
}

} // namespace
} // namespace havenrun::sample

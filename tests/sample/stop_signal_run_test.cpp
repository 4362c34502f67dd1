// SIGTERM, SIGINT and SIGHUP end every kind of run of the real program as
// closing its window does, with a window and without one (no display), as a
// host, as a client (connected, or still asking the host's query port), while
// recording, and through the launcher that started it: the frame under way
// finishes, the run ends with status 0 and its log closes with "shutdown".
// Every wait is bounded: a log line, then the exit, each with a cap.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// Starts the program in `folder` (the sample install written there first, if
// missing) through the shell, which execs it, so the returned id is the
// program's own. `options` is shell-quoted text.
pid_t start_run(const fs::path& folder, bool windowed, const std::string& options)
{
    const fs::path install = folder / "sample";
    if (!fs::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    const std::string command =
        fmt::format("cd '{}' && exec env {} {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
                    folder.string(), windowed ? "" : "-u DISPLAY -u WAYLAND_DISPLAY", FIXED_STEP, install.string(),
                    HAVENRUN_BINARY, options);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

pid_t start_program(const fs::path& folder, bool windowed)
{
    return start_run(folder, windowed, fmt::format("--map {} --window 160x90 --anisotropy 1", SAMPLE_MAP));
}

// Waits until the log holds the event, or the run ends, or the bound passes;
// looks again every `nap`.
bool wait_for_event(const fs::path& log, pid_t pid, const std::string& event,
                    std::chrono::milliseconds nap = std::chrono::milliseconds(100))
{
    for (long i = 0; i < 300s / nap; ++i) {
        if (!fields_of(lines_of(log), event).empty())
            return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(nap);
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

// A process that is neither our child nor ours to reap: whether it still exists.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

std::string signal_field(const char* word)
{
    return fmt::format("signal={}", word);
}

const std::vector<std::string> CLEAN_END{"exit=Success"};

struct SignalCase {
    const char* name;
    bool windowed;
    int signal;
    const char* word;
};

TEST(StopSignal, EndsAWindowedAndAWindowlessRunLikeAClose)
{
    const SignalCase cases[] = {
        {"SIGTERM with a window", true, SIGTERM, "SIGTERM"},
        {"SIGINT with a window", true, SIGINT, "SIGINT"},
        {"SIGHUP with a window", true, SIGHUP, "SIGHUP"},
        {"SIGTERM without a display", false, SIGTERM, "SIGTERM"},
        {"SIGINT without a display", false, SIGINT, "SIGINT"},
        {"SIGHUP without a display", false, SIGHUP, "SIGHUP"},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const pid_t pid = start_program(temp.path(), c.windowed);
        ASSERT_GT(pid, 0);
        const fs::path log = temp.path() / "logs" / "latest.log";
        // The map is up and frames run: the run would go on for good.
        ASSERT_TRUE(wait_for_event(log, pid, "frame_stats"));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(wait_for_exit(pid), 0);
        EXPECT_EQ(fields_of(lines_of(log), "stop_signal"), std::vector<std::string>{signal_field(c.word)});
        EXPECT_EQ(fields_of(lines_of(log), "shutdown"), CLEAN_END);
    }
}

// A recording under way when the terminal closes is finished as at a quit: the
// encoder (in a process group of its own, so the hang-up reaches only the
// program) gets the frames' end and the file is muxed whole.
TEST(StopSignal, FinishesARecordingUnderWay)
{
    const pkg_assets::testing::TempDir temp;
    const pid_t pid = start_run(temp.path(), true,
                                fmt::format("--map {} --window 160x90 --anisotropy 1 --input 5:record", SAMPLE_MAP));
    ASSERT_GT(pid, 0);
    const fs::path log = temp.path() / "logs" / "latest.log";
    ASSERT_TRUE(wait_for_event(log, pid, "record_start"));
    ASSERT_TRUE(wait_for_event(log, pid, "frame_stats"));
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    EXPECT_EQ(wait_for_exit(pid), 0);
    const std::vector<std::string> lines = lines_of(log);
    EXPECT_EQ(fields_of(lines, "stop_signal"), std::vector<std::string>{signal_field("SIGHUP")});
    const std::vector<std::string> stops = fields_of(lines, "record_stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0].find(" reason=quit "), std::string::npos) << stops[0];
    const std::vector<std::string> saved = fields_of(lines, "record_saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find(" mux_status=\"exit code: 0\""), std::string::npos) << saved[0];
    EXPECT_TRUE(fields_of(lines, "record_encoder_killed").empty());
    EXPECT_EQ(fields_of(lines, "shutdown"), CLEAN_END);
}

// A host stopped by a hang-up tells its client, which then ends on its own; a
// client stopped by a signal leaves its host, which goes on.
TEST(StopSignal, EndsAHostAndAClientWithTheirPeersTold)
{
    struct Case {
        const char* name;
        bool stop_host; // else the client
        int signal;
        const char* word;
    };
    const Case cases[] = {
        {"the host hangs up", true, SIGHUP, "SIGHUP"},
        {"the client is terminated", false, SIGTERM, "SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir host_dir;
        const pkg_assets::testing::TempDir client_dir;
        const std::uint16_t port = test_ports::free_game_port();
        const pid_t host = start_run(host_dir.path(), false,
                                     fmt::format("--host {} --map {} --window 160x90 --fps 30", port, SAMPLE_MAP));
        ASSERT_GT(host, 0);
        const fs::path host_log = host_dir.path() / "logs" / "latest-host.log";
        ASSERT_TRUE(wait_for_event(host_log, host, "net_server_started"));
        const pid_t client =
            start_run(client_dir.path(), false, fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30", port));
        ASSERT_GT(client, 0);
        const fs::path client_log = client_dir.path() / "logs" / "latest-client.log";
        ASSERT_TRUE(wait_for_event(client_log, client, "net_connected"));

        const pid_t stopped = c.stop_host ? host : client;
        const pid_t other = c.stop_host ? client : host;
        ASSERT_EQ(::kill(stopped, c.signal), 0);
        EXPECT_EQ(wait_for_exit(stopped), 0);
        const fs::path& stopped_log = c.stop_host ? host_log : client_log;
        EXPECT_EQ(fields_of(lines_of(stopped_log), "stop_signal"), std::vector<std::string>{signal_field(c.word)});
        EXPECT_EQ(fields_of(lines_of(stopped_log), "shutdown"), CLEAN_END);
        if (c.stop_host) {
            // The client hears the host go and ends by itself.
            EXPECT_EQ(wait_for_exit(client), 0);
            const std::vector<std::string> lost = fields_of(lines_of(client_log), "net_disconnected");
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_NE(lost[0].find(" we_left=false"), std::string::npos) << lost[0];
            EXPECT_EQ(fields_of(lines_of(client_log), "shutdown"), CLEAN_END);
        } else {
            // The host sees the client leave and plays on until it is stopped too.
            EXPECT_TRUE(wait_for_event(host_log, host, "net_player_left"));
            EXPECT_TRUE(alive(other));
            ASSERT_EQ(::kill(host, SIGTERM), 0);
            EXPECT_EQ(wait_for_exit(host), 0);
            EXPECT_EQ(fields_of(lines_of(host_log), "shutdown"), CLEAN_END);
        }
    }
}

// A client still asking a host's query port (no host is there) stops at once,
// with its log whole, rather than dying by the signal before its first frame.
TEST(StopSignal, EndsAClientStillAskingTheHost)
{
    const SignalCase cases[] = {
        {"SIGTERM", false, SIGTERM, "SIGTERM"},
        {"SIGINT", false, SIGINT, "SIGINT"},
        {"SIGHUP", false, SIGHUP, "SIGHUP"},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const std::uint16_t port = test_ports::free_game_port();
        const pid_t pid = start_run(temp.path(), false, fmt::format("--join 127.0.0.1:{}", port));
        ASSERT_GT(pid, 0);
        const fs::path log = temp.path() / "logs" / "latest-client.log";
        ASSERT_TRUE(wait_for_event(log, pid, "net_query_sent"));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(wait_for_exit(pid), 0);
        const std::vector<std::string> lines = lines_of(log);
        EXPECT_EQ(fields_of(lines, "stop_signal"), std::vector<std::string>{signal_field(c.word)});
        EXPECT_EQ(fields_of(lines, "shutdown"), CLEAN_END);
        EXPECT_TRUE(fields_of(lines, "net_query_failed").empty()) << "a stop is no failure of the host";
    }
}

// The launcher waiting for the game it started passes a stop on to it once;
// the game ends as at a close and the launcher passes its status on.
TEST(StopSignal, ALauncherPassesItOnToItsGame)
{
    const SignalCase cases[] = {
        {"SIGTERM", true, SIGTERM, "SIGTERM"},
        {"SIGHUP", true, SIGHUP, "SIGHUP"},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const pid_t launcher = start_run(
            temp.path(), true,
            fmt::format("--launcher --settings s.txt --input '1:set:map={},2:set:extra=--window 160x90,"
                        "2:set:anisotropy=1,3:click:launch' --frames 100",
                        SAMPLE_MAP));
        ASSERT_GT(launcher, 0);
        const fs::path launcher_log = temp.path() / "logs" / "launcher.log";
        const fs::path game_log = temp.path() / "logs" / "latest.log";
        ASSERT_TRUE(wait_for_event(launcher_log, launcher, "launcher_child_started"));
        ASSERT_TRUE(wait_for_event(game_log, launcher, "frame_stats"));
        ASSERT_EQ(::kill(launcher, c.signal), 0);
        EXPECT_EQ(wait_for_exit(launcher), 0);
        const std::vector<std::string> log = lines_of(launcher_log);
        EXPECT_EQ(fields_of(log, "stop_signal"), std::vector<std::string>{signal_field(c.word)});
        const std::string started = fields_of(log, "launcher_child_started").at(0);
        const std::string pid = started.substr(4, started.find(' ') - 4);
        EXPECT_EQ(fields_of(log, "launcher_stop_passed"),
                  std::vector<std::string>{fmt::format("pid={} signal={} passed=true grace_ms=20000", pid, c.word)});
        EXPECT_EQ(fields_of(log, "launcher_child_exit"), std::vector<std::string>{"pid=" + pid + " code=0"});
        EXPECT_TRUE(fields_of(log, "launcher_child_killed").empty());
        const std::vector<std::string> game = lines_of(game_log);
        EXPECT_EQ(fields_of(game, "stop_signal"), std::vector<std::string>{signal_field(c.word)});
        EXPECT_EQ(fields_of(game, "shutdown"), CLEAN_END);
        // A game the launcher failed to end is no child of ours: it must not outlive the test.
        const pid_t game_pid = static_cast<pid_t>(std::stol(pid));
        if (alive(game_pid)) {
            ADD_FAILURE() << "the game outlived its launcher";
            ::kill(game_pid, SIGKILL);
        }
    }
}

// `kill -TERM LAUNCHER GAME` (what pkill and killall do) gives the game the
// stop twice, its own and the launcher's copy: one request, so the game still
// ends as at a close, its log whole and its recording muxed. The two copies
// are sent apart, so that the system cannot merge them into one: the second
// comes once the game has acted on the first, while it is still ending.
TEST(StopSignal, ADoubledStopToALauncherAndItsGameIsOneRequest)
{
    const pkg_assets::testing::TempDir temp;
    const pid_t launcher =
        start_run(temp.path(), true,
                  fmt::format("--launcher --settings s.txt --input '1:set:map={},2:set:extra=--window 160x90 "
                              "--input 5:record,2:set:anisotropy=1,3:click:launch' --frames 100",
                              SAMPLE_MAP));
    ASSERT_GT(launcher, 0);
    const fs::path launcher_log = temp.path() / "logs" / "launcher.log";
    const fs::path game_log = temp.path() / "logs" / "latest.log";
    ASSERT_TRUE(wait_for_event(launcher_log, launcher, "launcher_child_started"));
    ASSERT_TRUE(wait_for_event(game_log, launcher, "record_start"));
    ASSERT_TRUE(wait_for_event(game_log, launcher, "frame_stats"));
    const std::string started = fields_of(lines_of(launcher_log), "launcher_child_started").at(0);
    const std::string pid = started.substr(4, started.find(' ') - 4);
    const pid_t game_pid = static_cast<pid_t>(std::stol(pid));
    ASSERT_EQ(::kill(launcher, SIGTERM), 0);
    ASSERT_TRUE(wait_for_event(game_log, launcher, "stop_signal", 1ms));
    ASSERT_TRUE(fields_of(lines_of(game_log), "shutdown").empty()) << "the game ended before the second copy";
    ASSERT_EQ(::kill(game_pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(launcher), 0);
    const std::vector<std::string> log = lines_of(launcher_log);
    EXPECT_EQ(fields_of(log, "launcher_child_exit"), std::vector<std::string>{"pid=" + pid + " code=0"});
    EXPECT_TRUE(fields_of(log, "launcher_child_killed").empty());
    const std::vector<std::string> game = lines_of(game_log);
    EXPECT_EQ(fields_of(game, "stop_signal"), std::vector<std::string>{signal_field("SIGTERM")});
    EXPECT_EQ(fields_of(game, "shutdown"), CLEAN_END);
    const std::vector<std::string> saved = fields_of(game, "record_saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find(" mux_status=\"exit code: 0\""), std::string::npos) << saved[0];
    const fs::path video = temp.path() / saved[0].substr(5, saved[0].find(' ') - 5);
    ASSERT_TRUE(fs::exists(video)) << saved[0];
    const std::string probe = fmt::format("ffprobe -v error -show_entries stream=codec_type -of default=nw=1 '{}' "
                                          "2>/dev/null | grep -q codec_type=video",
                                          video.string());
    EXPECT_EQ(std::system(probe.c_str()), 0) << "ffprobe cannot read " << video;
    if (alive(game_pid)) {
        ADD_FAILURE() << "the game outlived its launcher";
        ::kill(game_pid, SIGKILL);
    }
}

} // namespace
} // namespace havenrun::sample

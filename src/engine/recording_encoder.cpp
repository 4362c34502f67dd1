#include "engine/recording_encoder.hpp"

#include <fmt/format.h>

#include <system_error>

// The Windows child, its pipes and its status live in child_process_windows.cpp.
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace engine {

#ifndef _WIN32
namespace {

std::string error_text(int code)
{
    return std::system_category().message(code);
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The writer blocks SIGPIPE around its writes; the child must not inherit that.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnActions()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Blocks SIGPIPE on this thread while alive, so a gone reader makes a write
// fail with EPIPE instead of ending the process; a raised one is consumed.
class PipeSignalGuard {
public:
    PipeSignalGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    }
    ~PipeSignalGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t previous_;
};

} // namespace

std::expected<ChildProcess, std::string> spawn_process(std::span<const std::string> argv, bool input_pipe,
                                                       int error_fd)
{
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of every other child, so the
    // encoder sees the end of its input when we close it.
    if (input_pipe && pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(error_text(errno));

    SpawnActions spawn;
    if (input_pipe)
        posix_spawn_file_actions_adddup2(&spawn.actions, pipe_fds[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (error_fd >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, error_fd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attributes, args.data(), environ);
    if (input_pipe)
        close(pipe_fds[0]);
    if (failed != 0) {
        if (input_pipe)
            close(pipe_fds[1]);
        return std::unexpected(error_text(failed));
    }
    return ChildProcess{pid, input_pipe ? pipe_fds[1] : -1};
}

std::expected<int, std::string> finish_process(ChildProcess& child)
{
    if (child.input >= 0) {
        close(child.input);
        child.input = -1;
    }
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(error_text(errno));
    }
    return status;
}

std::string exit_status_text(int status)
{
    if (WIFSIGNALED(status))
        return fmt::format("signal: {}", WTERMSIG(status));
    const auto code = static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (code & 0x80000000u)
        return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

bool exited_ok(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    const PipeSignalGuard guard;
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(error_text(errno));
        }
        if (wrote == 0)
            return std::unexpected("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}

void kill_process(pid_t pid)
{
    ::kill(pid, SIGKILL);
}

int open_log_file(const std::filesystem::path& path, bool append)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
}
#endif

bool encoder_runs(const std::string& program)
{
    const std::string argv[] = {program, "-version"};
    auto child = spawn_process(argv, false, -1);
    if (!child)
        return false;
    const auto status = finish_process(*child);
    return status && exited_ok(*status);
}

std::vector<std::string> capture_run_arguments(const std::string& program, std::string_view pix_fmt,
                                               std::uint32_t width, std::uint32_t height,
                                               const std::filesystem::path& video_path)
{
    // Wider pictures shrink to the maximum width; every width becomes even and
    // the height follows the aspect ratio, rounded to even.
    const std::string scale = fmt::format("scale='min({},trunc(iw/2)*2)':-2", max_video_width);
    return {program, "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", std::string(pix_fmt),
            "-s", fmt::format("{}x{}", width, height), "-r", fmt::format("{}", video_fps), "-i", "-", "-vf", scale,
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", video_path.string()};
}

std::vector<std::string> join_run_arguments(const std::string& program, const std::filesystem::path& video_path,
                                            std::uint32_t rate, const std::filesystem::path& raw_path,
                                            const std::filesystem::path& final_path)
{
    return {program, "-hide_banner", "-loglevel", "error", "-y", "-i", video_path.string(), "-f", "f32le", "-ar",
            fmt::format("{}", rate), "-ac", "2", "-i", raw_path.string(), "-map", "0:v", "-map", "1:a", "-c:v",
            "copy", "-c:a", "aac", "-b:a", "192k", final_path.string()};
}

} // namespace engine

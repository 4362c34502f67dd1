/*
 * Starts, waits for and signals child processes through POSIX calls. A spawn turns the request
 * into a list of file actions and attributes that the child works through before its program
 * begins, and hands back a pid together with the write end of the input pipe, if one was asked
 * for. The caller then either blocks in the finishing call, which closes that pipe first, or polls
 * with a time limit. Both waits collect the exit status, so once one has reported an end the pid
 * no longer names this child. Failures come back as the system's text.
 */
#include "engine/child_process.hpp"

// The Windows forms live in child_process_windows.cpp.
#ifndef _WIN32

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace engine {
namespace {

// Takes errno values and also the number posix_spawn returns directly, since both use the same set
// of codes.
std::string error_text(int code)
{
    return std::system_category().message(code);
}

// Owns the two C objects a spawn needs, so every return path frees them. Copying is deleted
// because two owners would destroy the same objects twice.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // A caller may block signals around its own work (the video writer
        // blocks SIGPIPE); the child must not inherit that.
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
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Adds the action that puts one standard stream in place. Inherit needs none, because descriptors
// 0 to 2 stay open across the spawn. A file request with a negative descriptor, such as a log that
// failed to open, falls back to the null device.
void join_stream(SpawnActions& spawn, ChildStream stream, int target, int flags, int file)
{
    switch (stream) {
    case ChildStream::inherit: break;
    case ChildStream::discard:
        posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", flags, 0);
        break;
    case ChildStream::file:
        if (file >= 0)
            posix_spawn_file_actions_adddup2(&spawn.actions, file, target);
        else
            posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", flags, 0);
        break;
    case ChildStream::pipe: break; // set up by the caller
    }
}

} // namespace

std::expected<ChildProcess, std::string> spawn_process(const ChildSpawn& request)
{
    if (request.argv.empty())
        return std::unexpected(std::string("no program to start"));
    const bool input_pipe = request.streams.input == ChildStream::pipe;
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of every other child, so the
    // child sees the end of its input when we close it.
    if (input_pipe && pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(error_text(errno));

    SpawnActions spawn;
    // The duplicate made on descriptor 0 does not carry close-on-exec, so it survives into the
    // program while both original ends close. Actions run in the order they were added, so the
    // closing of descriptors from 3 up has to come after every duplication that reads from one of
    // them.
    if (input_pipe)
        posix_spawn_file_actions_adddup2(&spawn.actions, pipe_fds[0], STDIN_FILENO);
    else
        join_stream(spawn, request.streams.input, STDIN_FILENO, O_RDONLY, -1);
    join_stream(spawn, request.streams.output, STDOUT_FILENO, O_WRONLY, request.streams.file);
    join_stream(spawn, request.streams.error, STDERR_FILENO, O_WRONLY, request.streams.file);
    // Everything above the three standard streams stays with this process,
    // whether or not it was opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    // The pointers lead into the caller's strings, which have to stay unchanged until the spawn
    // call returns. The list ends with a null pointer, as the call requires.
    std::vector<char*> args;
    for (const std::string& arg : request.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    if (request.own_process_group) {
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
        // Setting flags replaces the earlier ones, so the signal mask flag is repeated here;
        // without it the cleared mask would be ignored.
        posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }

    pid_t pid = -1;
    const int failed =
        request.program.empty()
            ? posix_spawnp(&pid, args[0], &spawn.actions, &spawn.attributes, args.data(), environ)
            : posix_spawn(&pid, request.program.c_str(), &spawn.actions, &spawn.attributes, args.data(), environ);
    // The child has its own copy by now. Keeping this one open would let writes go on filling a
    // pipe that nobody reads after the child has ended.
    if (input_pipe)
        close(pipe_fds[0]);
    if (failed != 0) {
        if (input_pipe)
            close(pipe_fds[1]);
        return std::unexpected(error_text(failed));
    }
    return ChildProcess{pid, input_pipe ? pipe_fds[1] : -1};
}

std::expected<ChildEnd, std::string> finish_process(ChildProcess& child)
{
    // Closed before the wait, since a child that reads its input to the end would otherwise not
    // finish, and both sides would wait forever.
    if (child.input >= 0) {
        close(child.input);
        child.input = -1;
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(child.pid), &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(error_text(errno));
    }
    if (WIFSIGNALED(status))
        return ChildEnd{std::nullopt, WTERMSIG(status)};
    return ChildEnd{WEXITSTATUS(status), std::nullopt};
}

std::expected<std::optional<ChildEnd>, std::string> wait_process_for(ChildProcess& child,
                                                                     std::chrono::milliseconds most)
{
    // Polled in short naps: a nap is never resumed after a signal's handler,
    // so a stop is seen at once, whatever the handler's restart flag.
    constexpr auto NAP = std::chrono::milliseconds(10);
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(child.pid), &status, WNOHANG);
        // Zero means still running, and an interrupted call is treated the same way: both go on to
        // the time check below.
        if (done < 0 && errno != EINTR)
            return std::unexpected(error_text(errno));
        if (done == static_cast<pid_t>(child.pid)) {
            if (WIFSIGNALED(status))
                return ChildEnd{std::nullopt, WTERMSIG(status)};
            return ChildEnd{WEXITSTATUS(status), std::nullopt};
        }
        // Checked after the poll, so a limit of zero still looks once. With 25 ms the naps are
        // about 10, 10 and 5 ms.
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return std::nullopt;
        const auto nap = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<std::chrono::steady_clock::duration>(left, NAP));
        const timespec pause{static_cast<time_t>(nap.count() / 1000000000), static_cast<long>(nap.count() % 1000000000)};
        if (nanosleep(&pause, nullptr) != 0 && errno == EINTR)
            return std::nullopt;
    }
}

bool signal_process(std::int64_t pid, int signal)
{
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

std::string exit_status_text(const ChildEnd& end)
{
    if (end.signal)
        return fmt::format("signal: {}", *end.signal);
    const std::int32_t code = end.code.value_or(0);
    // A code of -1 prints as 0xffffffff.
    if (code < 0)
        return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(code));
    return fmt::format("exit code: {}", code);
}

bool exited_ok(const ChildEnd& end)
{
    return !end.signal && end.code == 0;
}

void kill_process(std::int64_t pid)
{
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

int open_log_file(const std::filesystem::path& path, bool append)
{
    // Close-on-exec applies to this descriptor only; the copy made for the child's stream stays
    // open.
    return open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
}

std::expected<std::filesystem::path, std::string> running_executable()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(error.message());
    return path;
}

} // namespace engine
#endif

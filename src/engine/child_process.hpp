#pragma once
// Child processes, started without a shell: the argument list becomes the
// child's arguments one for one, so no text in it can change what runs. The
// child keeps the working folder and environment; each standard stream is
// inherited, discarded, joined to a pipe or to an open file as asked, and no
// other descriptor of this process (window, GPU device, sockets, logs) leaks
// into it. The signal mask is cleared, so a child of a thread that blocks
// signals still hears them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace engine {

// What one standard stream of the child is joined to.
enum class ChildStream : std::uint8_t {
    inherit, // this process's own stream
    discard, // the null device
    pipe,    // standard input only: a pipe whose write end this process keeps
    file,    // the descriptor in `ChildStreams::file`
};

struct ChildStreams {
    ChildStream input = ChildStream::inherit;
    ChildStream output = ChildStream::inherit;
    ChildStream error = ChildStream::inherit;
    int file = -1; // for ChildStream::file (output and error)
};

struct ChildSpawn {
    // The program file; empty: the first argument is looked up on PATH.
    std::filesystem::path program;
    // The child's arguments, its own name first.
    std::span<const std::string> argv;
    ChildStreams streams;
    // In a process group of its own, so a terminal's Ctrl+C and hang-up reach
    // only this process, which decides what the child hears and when (the
    // encoder must outlive the frames still to be written; a game started by
    // the launcher hears a stop once, passed on). No meaning on Windows.
    bool own_process_group = false;
};

struct ChildProcess {
    std::int64_t pid = -1;
    int input = -1; // write end of its standard input pipe, or -1
#ifdef _WIN32
    void* handle = nullptr; // the process, to wait for it
#endif
};

// How a child ended: its exit code, or the signal that killed it (then no code).
struct ChildEnd {
    std::optional<std::int32_t> code;
    std::optional<int> signal;
    friend bool operator==(const ChildEnd&, const ChildEnd&) = default;
};

// Starts the child; the system's error text when it cannot start.
std::expected<ChildProcess, std::string> spawn_process(const ChildSpawn& spawn);

// Closes the child's input pipe, if any, and waits until the child ends.
std::expected<ChildEnd, std::string> finish_process(ChildProcess& child);

// Waits at most `most` for the child to end: how it ended, or none while it
// still runs. A signal arriving meanwhile cuts the wait short, so the caller
// can act on it at once. Its input pipe, if any, stays open.
std::expected<std::optional<ChildEnd>, std::string> wait_process_for(ChildProcess& child,
                                                                     std::chrono::milliseconds most);

// Sends the signal to the child (a stop passed on); false when it could not be
// sent, and always on Windows, which has no signals to pass.
bool signal_process(std::int64_t pid, int signal);

// "exit code: 0", "exit code: 0x80000001" for a negative code, "signal: 9".
std::string exit_status_text(const ChildEnd& end);
bool exited_ok(const ChildEnd& end);

// Ends the child at once (an encoder that holds up the exit).
void kill_process(std::int64_t pid);

// Opens a log for a child's error output, truncated or appended to; only the
// child it is handed to inherits it; -1 on failure.
int open_log_file(const std::filesystem::path& path, bool append);

// The file of the running program, as the system names it.
std::expected<std::filesystem::path, std::string> running_executable();

} // namespace engine

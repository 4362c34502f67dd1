#pragma once
// Runs of the external video encoder: its argument lists, starting it as a
// child process with a pipe for its input, and reading its exit status.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::string_view default_encoder = "ffmpeg";
inline constexpr std::uint32_t video_fps = 30;
inline constexpr std::uint32_t max_video_width = 1280;

struct ChildProcess {
    pid_t pid = -1;
    int input = -1; // write end of its standard input, or -1
#ifdef _WIN32
    void* handle = nullptr; // the process, to wait for it
#endif
};

// Starts `argv` (the program is found on PATH) with standard output discarded
// and standard error into `error_fd` (-1 discards it). With `input_pipe` its
// standard input is a pipe whose write end is returned, else it is discarded.
std::expected<ChildProcess, std::string> spawn_process(std::span<const std::string> argv, bool input_pipe,
                                                       int error_fd);

// Closes the child's input and waits for it; the raw wait status.
std::expected<int, std::string> finish_process(ChildProcess& child);

// Ends the child at once (an encoder that holds up the exit).
void kill_process(pid_t pid);

// Opens the encoder's log for its error output, truncated or appended to; the
// child's own descriptor, so other children do not inherit it; -1 on failure.
int open_log_file(const std::filesystem::path& path, bool append);

// "exit code: 0", "exit code: 0x80000001" when the top bit is set, "signal: 9".
std::string exit_status_text(int status);
bool exited_ok(int status);

// Writes all bytes, repeating interrupted writes; the failure's text otherwise.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// The encoder answers "-version" with status 0.
bool encoder_runs(const std::string& program);

std::vector<std::string> capture_run_arguments(const std::string& program, std::string_view pix_fmt,
                                               std::uint32_t width, std::uint32_t height,
                                               const std::filesystem::path& video_path);

std::vector<std::string> join_run_arguments(const std::string& program, const std::filesystem::path& video_path,
                                            std::uint32_t rate, const std::filesystem::path& raw_path,
                                            const std::filesystem::path& final_path);

} // namespace engine

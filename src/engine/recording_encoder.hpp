#pragma once
// Runs of the external video encoder: its argument lists, starting it as a
// child process with a pipe for its input, and reading its exit status.
#include "engine/child_process.hpp"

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

// Starts `argv` (the program is found on PATH) with standard output discarded
// and standard error into `error_fd` (-1 discards it). With `input_pipe` its
// standard input is a pipe whose write end is returned, else it is discarded.
std::expected<ChildProcess, std::string> spawn_encoder(std::span<const std::string> argv, bool input_pipe,
                                                       int error_fd);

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

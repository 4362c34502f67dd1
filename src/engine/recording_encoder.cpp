/*
 * Builds the encoder's command lines, starts it as a child process and, outside Windows, feeds its
 * input pipe. One command line encodes raw pictures read from standard input into a video; the
 * other joins that finished video with the raw sound file. Failures to start or to write come back
 * as error values, not exceptions.
 */
#include "engine/recording_encoder.hpp"

#include <fmt/format.h>

#include <system_error>

// Windows writes its pipe in child_process_windows.cpp.
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace engine {

#ifndef _WIN32
namespace {

std::string error_text(int code)
{
    return std::system_category().message(code);
}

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
        // The zero timeout only polls. Pending signals must be taken before the old mask returns,
        // or unblocking would deliver SIGPIPE and could end the process.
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
#endif

std::expected<ChildProcess, std::string> spawn_encoder(std::span<const std::string> argv, bool input_pipe,
                                                       int error_fd)
{
    ChildStreams streams;
    streams.input = input_pipe ? ChildStream::pipe : ChildStream::discard;
    streams.output = ChildStream::discard;
    streams.error = ChildStream::file;
    streams.file = error_fd;
    return spawn_process(ChildSpawn{{}, argv, streams, true});
}

#ifndef _WIN32
// A pipe may accept only part of the data, so the rest is offered again until the span is empty;
// an empty span succeeds at once.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    const PipeSignalGuard guard;
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            return std::unexpected(error_text(errno));
        }
        // Without this test, a write that makes no progress would loop for ever.
        if (wrote == 0)
            return std::unexpected("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}
#endif

// True when the program can be started and its version query exits successfully.
bool encoder_runs(const std::string& program)
{
    const std::string argv[] = {program, "-version"};
    auto child = spawn_encoder(argv, false, -1);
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
    // Raw video has no header, so the pixel format, size and rate stand before the input they
    // describe. The second pixel format belongs to the output, whose 4:2:0 colour needs even
    // sides: a width of 1367 becomes 1366 if the maximum allows it.
    return {program, "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", std::string(pix_fmt),
            "-s", fmt::format("{}x{}", width, height), "-r", fmt::format("{}", video_fps), "-i", "-", "-vf", scale,
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", video_path.string()};
}

std::vector<std::string> join_run_arguments(const std::string& program, const std::filesystem::path& video_path,
                                            std::uint32_t rate, const std::filesystem::path& raw_path,
                                            const std::filesystem::path& final_path)
{
    // The sound options match the raw file run_audio_writer leaves: 32-bit little-endian floats in
    // two channels. The pictures are copied without encoding them again; just the sound is
    // compressed.
    return {program, "-hide_banner", "-loglevel", "error", "-y", "-i", video_path.string(), "-f", "f32le", "-ar",
            fmt::format("{}", rate), "-ac", "2", "-i", raw_path.string(), "-map", "0:v", "-map", "1:a", "-c:v",
            "copy", "-c:a", "aac", "-b:a", "192k", final_path.string()};
}

} // namespace engine

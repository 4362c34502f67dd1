/*
 * Turns captured frames into a finished video file. The thread body takes frames from a queue and
 * holds early arrivals in a map until their index is due. Each frame then goes down a pipe into an
 * encoder process started by the first one. When the queue closes or a stop is seen, the waiting
 * frames are drained, the encoder is ended, the sound is fitted and joined, and the result is
 * logged. The state travels in one VideoWriter, whose error, once set, stops further writing,
 * while the shared flags carry the stop request and the pid of the running child.
 */
#include "engine/recording_writer.hpp"

#include "audio/output.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;
namespace text = pkg_assets::text;

namespace {

// The longest the writer sleeps on an empty queue before it looks at the stop flag again.
constexpr auto frame_wait = std::chrono::milliseconds(250);

// Reads errno, so it has to be called right after the failing call, before another library call
// can overwrite it.
std::string last_error_text()
{
    return std::system_category().message(errno);
}

// Owns one descriptor and closes it at scope end, on early returns too. Copying is deleted because
// two owners would close the same number twice, and the second close could hit a descriptor opened
// in between. A negative value stands for no descriptor and is left alone.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The encoder run going on, so that an exit that cannot wait can end it.
void announce_child(const VideoWriter& writer, pid_t pid)
{
    // A pid of -1 means that no child is running. Without shared flags there is nobody to tell.
    if (writer.flags)
        writer.flags->child.store(pid);
}

bool has_expected_size(const CapturedFrame& frame)
{
    // The braces make the first factor 64 bits wide, so the whole product is computed without
    // 32-bit overflow. A 1280 by 720 frame must hold 1280 * 720 * 4 = 3,686,400 bytes.
    return frame.pixels.size() == std::uint64_t{frame.width} * frame.height * 4;
}

// Reports failure through writer.error and leaves writer.encoder empty in that case; write_frame
// checks the error right after the call. On success the first frame's size becomes the size of the
// whole video, since the encoder was told it on its command line.
void start_encoder(VideoWriter& writer, const CapturedFrame& frame)
{
    const Fd log(open_log_file(writer.log_path, false));
    if (log.get() < 0) {
        writer.error = last_error_text();
        return;
    }
    const auto argv =
        capture_run_arguments(writer.program, frame.pix_fmt, frame.width, frame.height, writer.video_path);
    auto child = spawn_encoder(argv, true, log.get());
    if (!child) {
        writer.error = "cannot run ffmpeg (is it on PATH? it comes with the system's ffmpeg package, "
                       "which scripts/setup installs): " +
                       child.error();
        return;
    }
    if (child->input < 0) {
        writer.error = "no ffmpeg stdin";
        return;
    }
    // Keeps the pid and the pipe's write end for write_frame, and for end_encoder, which closes
    // the pipe and waits.
    writer.encoder = *child;
    announce_child(writer, static_cast<pid_t>(child->pid));
    writer.width = frame.width;
    writer.height = frame.height;
}

} // namespace

void send_frame(FrameSender& frames, RecordingFlags& flags, CapturedFrame frame)
{
    if (frames.send(std::move(frame)) == audio::SendResult::full)
        flags.queue_full.fetch_add(1);
}

fs::path side_file(const fs::path& final_path, std::string_view extension)
{
    fs::path side = final_path;
    // Swaps only the last extension and puts in the missing dot itself, so "a.b.mp4" with
    // "ffmpeg.log" becomes "a.b.ffmpeg.log".
    side.replace_extension(extension);
    return side;
}

VideoWriter make_video_writer(const fs::path& final_path, std::string program)
{
    VideoWriter writer;
    writer.program = std::move(program);
    writer.video_path = side_file(final_path, "video.mp4");
    writer.log_path = side_file(final_path, "ffmpeg.log");
    return writer;
}

void write_frame(VideoWriter& writer, const CapturedFrame& frame)
{
    // The first error is final: later frames are ignored, and finish_video still ends the encoder
    // and reports the text.
    if (writer.error)
        return;
    if (!writer.encoder) {
        start_encoder(writer, frame);
        if (writer.error)
            return;
    }
    // A resized window changes the size; the video keeps its first one.
    if (frame.width != writer.width || frame.height != writer.height || !has_expected_size(frame)) {
        // A raw picture of another size would shift the rows of everything after it in the pipe.
        // None of its slots are written, and previous keeps the last picture that fitted.
        ++writer.wrong_size;
        return;
    }
    // With slots = 3 the previous picture is written twice and this one once, so the video keeps
    // pace with the clock. The very first capture has no predecessor and fills its own earlier
    // slots as well.
    for (std::uint32_t i = 1; i <= frame.slots; ++i) {
        const bool own = i == frame.slots || writer.previous.empty();
        const auto written = write_all(writer.encoder->input, own ? frame.pixels : writer.previous);
        if (!written) {
            writer.error = "writing to ffmpeg: " + written.error();
            return;
        }
        // Counted per slot, not per capture, because the sound's length is later derived from this
        // number.
        ++writer.video_frames;
    }
    ++writer.captures_written;
    // Relies on slots being at least 1; a 0 would wrap the unsigned subtraction.
    writer.repeated_slots += frame.slots - 1;
    writer.previous = frame.pixels;
}

namespace {

// Writes the unbroken run of captures that starts at next and stops at the first gap. With next =
// 5 and 5, 6 and 8 waiting, it writes 5 and 6 and leaves next at 7.
void write_ready(VideoWriter& writer)
{
    for (auto found = writer.pending.find(writer.next); found != writer.pending.end();
         found = writer.pending.find(writer.next)) {
        const CapturedFrame frame = std::move(found->second);
        writer.pending.erase(found);
        write_frame(writer, frame);
        // Moves on even when write_frame refused the picture, or the captures behind it would wait
        // for an index that has already been used.
        ++writer.next;
    }
}

} // namespace

void receive_frame(VideoWriter& writer, CapturedFrame frame)
{
    // A capture whose turn has passed would go out of order: drop it.
    if (frame.index < writer.next) {
        ++writer.out_of_order;
        return;
    }
    // Copied out first, because the frame is moved from in the same call that needs its index as
    // the key.
    const std::uint64_t index = frame.index;
    writer.pending.insert_or_assign(index, std::move(frame));
    write_ready(writer);
    // Too many are waiting, so the missing captures are given up. With next = 5 and captures 6 to
    // 36 pending, 31 in number, one is counted as skipped, next becomes 6 and the whole run is
    // written.
    if (writer.pending.size() > max_pending_frames) {
        const std::uint64_t first = writer.pending.begin()->first;
        if (first > writer.next)
            writer.skipped += first - writer.next;
        writer.next = first;
        write_ready(writer);
    }
}

void drain_pending(VideoWriter& writer)
{
    // The map is sorted by index, so taking its first entry each time keeps capture order. With
    // next = 7 and only 9 left, two captures count as skipped and next ends at 10.
    while (!writer.pending.empty()) {
        auto first = writer.pending.begin();
        const CapturedFrame frame = std::move(first->second);
        writer.pending.erase(first);
        if (frame.index > writer.next)
            writer.skipped += frame.index - writer.next;
        write_frame(writer, frame);
        writer.next = frame.index + 1;
    }
}

// Needs input.flags to be set, unlike VideoWriter, whose flags may be empty. The writer shares
// them so that each encoder run it starts can be announced.
void run_video_writer(VideoWriterInput input)
{
    audio::name_current_thread("video-writer");
    VideoWriter writer = make_video_writer(input.final_path, input.program);
    writer.flags = input.flags;
    for (;;) {
        std::optional<CapturedFrame> frame;
        const audio::RecvStatus status = input.frames.recv_for(frame_wait, frame);
        if (status == audio::RecvStatus::closed)
            break;
        if (status == audio::RecvStatus::timeout) {
            // Stop is looked at only after a wait without a frame, so captures still queued when
            // it is set are taken in first.
            if (input.flags->stop.load())
                break;
            continue;
        }
        receive_frame(writer, std::move(*frame));
    }
    // Must come before finish_video, which closes the encoder's input.
    drain_pending(writer);
    finish_video(writer, input.final_path, std::move(input.audio), input.flags->queue_full.load());
}

namespace {

struct EncoderEnd {
    std::string status_text;
    bool ok = false;
};

EncoderEnd end_encoder(VideoWriter& writer)
{
    if (!writer.encoder)
        return {"not started", false};
    // Closing the pipe tells the encoder that the video is complete; the wait lets it finish its
    // file before anyone looks for it.
    const auto status = finish_process(*writer.encoder);
    // Cleared whether or not the wait succeeded, so that a later exit does not aim at a pid the
    // system may have given to another process.
    announce_child(writer, -1);
    if (!status)
        return {"wait failed: " + status.error(), false};
    return {exit_status_text(*status), exited_ok(*status)};
}

// Converts a length in video frames to one in audio frames: 90 video frames are 3 seconds, which
// at a rate of 48000 makes 144000. Rounding picks the nearest whole frame when the division leaves
// a fraction.
std::uint64_t fitted_frames(std::uint64_t video_frames, std::uint32_t rate)
{
    const double seconds = static_cast<double>(video_frames) / video_fps;
    return pkg_assets::saturating_cast<std::uint64_t>(std::round(seconds * static_cast<double>(rate)));
}

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so a leftover side file cannot
    // stop the report.
    fs::remove(path, ignored);
}

struct JoinResult {
    std::string status_text;
    bool ok = false;
};

// Runs the encoder program a second time, now reading files instead of a pipe. The log is opened
// for appending to keep the messages of the capture run.
JoinResult run_join(const VideoWriter& writer, const AudioTrack& track, const fs::path& final_path)
{
    // Without the log the join's error output is discarded.
    const Fd log(open_log_file(writer.log_path, true));
    const auto argv = join_run_arguments(writer.program, writer.video_path, track.rate, track.path, final_path);
    auto child = spawn_encoder(argv, false, log.get());
    if (!child)
        return {child.error(), false};
    announce_child(writer, static_cast<pid_t>(child->pid));
    const auto status = finish_process(*child);
    announce_child(writer, -1);
    if (!status)
        return {status.error(), false};
    return {exit_status_text(*status), exited_ok(*status)};
}

struct SoundOutcome {
    std::string fields;                 // the audio fields of "record_saved"
    std::optional<std::string> problem; // why the video is without its sound
};

// Cuts or pads the sound to the video's length and joins both into the final file.
SoundOutcome add_sound(const VideoWriter& writer, const AudioTrack& track, const fs::path& final_path)
{
    const std::uint64_t fitted = fitted_frames(writer.video_frames, track.rate);
    std::error_code fit_error;
    // One audio frame takes 8 bytes, so 144000 frames make 1,152,000. Shrinking cuts the end;
    // growing appends zero bytes. If this fails the video file is untouched and finish_video still
    // saves it without sound.
    fs::resize_file(track.path, fitted * 8, fit_error);
    if (fit_error)
        return {"audio=" + text::quoted("not added: " + fit_error.message()),
                "the sound could not be fitted: " + fit_error.message()};

    const auto started = std::chrono::steady_clock::now();
    const JoinResult joined = run_join(writer, track, final_path);
    const double mux_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // At most one of the two is above zero. Each subtraction is guarded by its comparison because
    // the values are unsigned.
    const std::uint64_t padded = fitted > track.frames ? fitted - track.frames : 0;
    const std::uint64_t cut = track.frames > fitted ? track.frames - fitted : 0;
    if (joined.ok) {
        // The side files go only after a successful join. After a failed one the partial final
        // file goes instead, which lets finish_video move the silent video to that name.
        remove_quietly(writer.video_path);
        remove_quietly(track.path);
    } else {
        remove_quietly(final_path);
    }
    SoundOutcome outcome;
    outcome.fields = fmt::format("audio_frames={} audio_frames_fitted={} audio_padded_frames={} audio_cut_frames={} "
                                 "mux_ms={:.0f} mux_status={}",
                                 track.frames, fitted, padded, cut, mux_ms, text::quoted(joined.status_text));
    if (!joined.ok)
        outcome.problem = fmt::format("joining it failed ({}); the sound is kept in {}", joined.status_text,
                                      track.path.string());
    return outcome;
}

// Why no video came out of the recording, in words for the console.
std::string why_no_video(const VideoWriter& writer, const EncoderEnd& encoder)
{
    // The writer's own error comes first, as the encoder's exit status is often just its
    // consequence. The last case also covers an encoder that ended well but left no file.
    if (writer.error)
        return *writer.error;
    if (!writer.encoder && writer.captures_written == 0)
        return "nothing was captured";
    return "ffmpeg ended with " + encoder.status_text;
}

// The game's own log is not where a player looks for a lost video: a
// recording that failed says so on standard error too.
void report_failure_on_console(const VideoWriter& writer, const fs::path& final_path, bool video_ok,
                               const EncoderEnd& encoder, const std::optional<std::string>& sound_problem)
{
    std::string line;
    if (!video_ok)
        line = fmt::format("recording: no video saved for {}: {}", final_path.string(), why_no_video(writer, encoder));
    else if (sound_problem)
        line = fmt::format("recording: {} was saved without its sound: {}", final_path.string(), *sound_problem);
    else
        return;
    std::error_code ignored;
    if (fs::exists(writer.log_path, ignored))
        line += fmt::format(" (ffmpeg's messages: {})", writer.log_path.string());
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

void finish_video(VideoWriter& writer, const fs::path& final_path, std::optional<AudioWriter> audio,
                  std::uint64_t queue_full)
{
    // First of all steps: the video file can be checked and joined only after the encoder has
    // ended.
    const EncoderEnd encoder = end_encoder(writer);
    const bool video_ok = !writer.error && encoder.ok && fs::exists(writer.video_path);
    // The track is taken even when there is no video, so that its file is known and can be removed
    // below.
    const std::optional<AudioTrack> track = audio ? take_track(*audio) : std::nullopt;
    const double video_seconds = static_cast<double>(writer.video_frames) / video_fps;

    std::string audio_text = "audio=none";
    std::optional<std::string> sound_problem;
    bool keep_video = video_ok;
    if (track && !video_ok) {
        remove_quietly(track->path);
        audio_text = "audio=" + text::quoted("not added: no video");
    } else if (track) {
        SoundOutcome sound = add_sound(writer, *track, final_path);
        audio_text = std::move(sound.fields);
        sound_problem = std::move(sound.problem);
    }
    // A recording whose sound could not be joined still gets its silent video.
    std::error_code ignored;
    // A successful join has already created the final file, and then there is nothing to rename.
    if (keep_video && !fs::exists(final_path, ignored))
        fs::rename(writer.video_path, final_path, ignored);
    const std::uintmax_t size = fs::file_size(final_path, ignored);
    // A missing or unreadable final file is logged as bytes=0, not as the huge value file_size
    // returns on error.
    const std::uintmax_t bytes = ignored ? 0 : size;

    // Written for failed recordings too, with the counters that tell where captures were lost.
    havenrun::write_event(
        "record_saved",
        fmt::format("file={} captures_written={} repeated_slots={} skipped={} wrong_size={} out_of_order={} "
                    "queue_full={} video_frames={} video_seconds={:.3f} {} bytes={} ffmpeg_status={} error={}",
                    havenrun::field_value(final_path.string()), writer.captures_written, writer.repeated_slots, writer.skipped,
                    writer.wrong_size, writer.out_of_order, queue_full, writer.video_frames, video_seconds,
                    audio_text, bytes, text::quoted(encoder.status_text), text::quoted(writer.error.value_or(""))));
    report_failure_on_console(writer, final_path, video_ok, encoder, sound_problem);
}

} // namespace engine

/*
 * Records the game to an .mp4 file while play goes on, with the slow work on writer threads. Each
 * frame the record system gathers input and calls record_frame, which starts or stops a recording
 * and decides whether a picture is due. A due picture is requested as a screenshot, and its
 * observer passes the pixels into the channel that the video writer reads. Sound takes its own
 * channel from the audio tap to a second thread, whose handle the video writer is given. Stopped
 * recordings wait in the Recorder's finishing list, and its destructor joins them.
 */
#include "engine/recording.hpp"

#include "base/event_log.hpp"
#include "base/input_actions.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_format.hpp>

#include <SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

namespace engine {

namespace fs = std::filesystem;
namespace text = pkg_assets::text;

// The sequence number keeps two recordings begun within the same second apart: map "m1", stem
// "log", second 100 and sequence 2 give "m1-log-100-2", or "m1-100-2" without a log stem.
std::string recording_base_name(std::string_view map, const std::optional<std::string>& log_stem,
                                std::uint64_t wall_secs, std::uint32_t sequence)
{
    if (log_stem)
        return fmt::format("{}-{}-{}-{}", map, *log_stem, wall_secs, sequence);
    return fmt::format("{}-{}-{}", map, wall_secs, sequence);
}

std::uint64_t wall_clock_seconds()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number; it becomes 0 instead.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

namespace {

// Attaches a new channel to the tap and starts the thread that drains it. The generation that
// attach returns goes to the writer and, through the reference, back to the caller for the log.
std::expected<AudioWriter, std::string> start_audio_writer(audio::AudioTap& tap, const fs::path& raw_path,
                                                           audio::Clock::time_point t0, std::uint64_t& generation)
{
    auto [sender, receiver] = audio::make_channel<audio::AudioChunk>(audio_chunk_queue);
    generation = tap.attach(std::move(sender));
    // A packaged task keeps the track, or an exception thrown while writing, in its future, so an
    // exception does not escape the thread and end the process.
    std::packaged_task<std::optional<AudioTrack>()> task(
        [receiver = std::move(receiver), raw_path, rate = tap.rate, generation, t0]() mutable {
            audio::name_current_thread("audio-writer");
            return run_audio_writer(std::move(receiver), raw_path, rate, generation, t0);
        });
    AudioWriter writer;
    // The future has to be taken before the task is moved into the thread.
    writer.track = task.get_future();
    try {
        writer.thread = std::thread(std::move(task));
    } catch (const std::system_error& error) {
        // The tap was attached before the thread existed, so it must be released here or it would
        // keep a sender that nobody reads.
        tap.detach();
        return std::unexpected("cannot start the audio writer thread: " + error.code().message());
    }
    return writer;
}

// The writer must never take the process down; a failure ends only its recording.
void guarded_video_writer(VideoWriterInput input)
{
    // Copied first because the input is moved into the writer, and the flags are still needed
    // after it returns or throws. finish_writer polls the finished flag, so it has to be set on
    // both paths.
    const std::shared_ptr<RecordingFlags> flags = input.flags;
    try {
        run_video_writer(std::move(input));
    } catch (...) {
    }
    flags->finished.store(true);
}

// Waits for one writer until the deadline; past it, ends the encoder run that
// holds it up, so the writer's next write or wait returns.
void finish_writer(FinishingWriter& writer, std::chrono::steady_clock::time_point deadline,
                   std::chrono::milliseconds waited_at_most)
{
    if (!writer.thread.joinable())
        return;
    // std::thread has no timed join, hence the polling every 10 ms. A writer without flags skips
    // both checks and is simply joined.
    while (writer.flags && !writer.flags->finished.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (writer.flags && !writer.flags->finished.load()) {
        // Only a positive pid is killed, but the event is written either way. Its waited_seconds
        // is the limit passed in, not a measured time.
        const pid_t child = writer.flags->child.load();
        if (child > 0)
            kill_process(child);
        havenrun::write_event("record_encoder_killed",
                              fmt::format("file={} waited_seconds={:.1f} pid={}", havenrun::field_value(writer.path.string()),
                                          std::chrono::duration<double>(waited_at_most).count(), child));
    }
    writer.thread.join();
}

} // namespace

// Checks the encoder and the folder before any thread starts, so those failures leave nothing to
// undo. From the audio writer onwards, each failure path has to release what was already started.
std::expected<ActiveRecording, std::string> start_recording(const RecordingStart& start)
{
    // Taken before the encoder check and the folder work, so their duration does not shift the
    // time given to the audio writer; it shows up in slot0_before_log_ms instead.
    const audio::Clock::time_point t0 = audio::Clock::now();
    if (!encoder_runs(start.encoder))
        return std::unexpected(
            "ffmpeg cannot run; start the game where the ffmpeg program is on PATH (scripts/setup installs it)");

    std::error_code created;
    fs::create_directories(start.folder, created);
    if (created)
        return std::unexpected(fmt::format("cannot create {}: {}", start.folder.string(), created.message()));

    const fs::path path =
        start.folder / (recording_base_name(start.map, start.log_stem, start.wall_secs, start.sequence) + ".mp4");

    std::optional<AudioWriter> audio_writer;
    std::uint64_t generation = 0;
    if (start.tap) {
        auto started = start_audio_writer(*start.tap, side_file(path, "audio.raw"), t0, generation);
        if (!started)
            return std::unexpected(started.error());
        audio_writer = std::move(*started);
    }

    auto [sender, receiver] = audio::make_channel<CapturedFrame>(frame_queue);
    auto flags = std::make_shared<RecordingFlags>();
    const std::string audio_text = start.tap ? fmt::format("audio_rate={} audio_generation={}", start.tap->rate,
                                                           generation)
                                             : "audio=none";
    // Shared with the thread so that a failed start still holds the audio writer to end it.
    auto input = std::make_shared<VideoWriterInput>(
        VideoWriterInput{std::move(receiver), path, flags, std::move(audio_writer), start.encoder});
    ActiveRecording recording;
    try {
        recording.writer = std::thread([input] { guarded_video_writer(std::move(*input)); });
    } catch (const std::system_error& error) {
        // Without its sender the audio writer's channel closes and it ends by itself.
        if (start.tap)
            start.tap->detach();
        if (input->audio && input->audio->thread.joinable())
            input->audio->thread.join();
        return std::unexpected("cannot start the writer thread: " + error.code().message());
    }
    // The new thread may be moving out of the shared input at this moment, so this side only drops
    // its pointer and from here on uses its own copies of the path and flags.
    input.reset();

    const double before_log_ms =
        std::chrono::duration<double, std::milli>(audio::Clock::now() - t0).count();
    havenrun::write_event("record_start", fmt::format("file={} fps={} {} slot0_before_log_ms={:.1f}",
                                                      havenrun::field_value(path.string()), video_fps, audio_text, before_log_ms));
    recording.frames.emplace(std::move(sender));
    recording.path = path;
    recording.flags = std::move(flags);
    // The time of the starting frame, not of this line: due_slots counts from it, so the first
    // slot is already due in that same frame.
    recording.start_secs = start.real_secs;
    recording.tap = start.tap;
    return recording;
}

// Ends the supply of sound and pictures but does not wait: the still running thread is handed back
// for finish_writer to join, so a stop does not hold up the frame. The logged length comes from
// the slots, so 45 slots at 30 per second read as 1.50 seconds.
FinishingWriter stop_recording(ActiveRecording recording, std::string_view reason)
{
    const std::uint64_t dropped = recording.tap ? recording.tap->detach() : 0;
    havenrun::write_event("record_stop",
                          fmt::format("file={} reason={} seconds={:.2f} captures={} slots={} audio_chunks_dropped={}",
                                      havenrun::field_value(recording.path.string()), reason,
                                      static_cast<double>(recording.slots) / video_fps, recording.captures,
                                      recording.slots, dropped));
    // The flag goes up before the recording's sender is released, so it is already set when the
    // channel can close.
    recording.flags->stop.store(true);
    recording.frames.reset();
    return {std::move(recording.writer), std::move(recording.flags), std::move(recording.path)};
}

// A moved-from optional still holds a value, so a plain move would leave the source with a hollow
// recording that its destructor would try to stop through null flags. Exchanging with nullopt
// empties it.
Recorder::Recorder(Recorder&& other) noexcept
    : active(std::exchange(other.active, std::nullopt)), finishing(std::exchange(other.finishing, {})),
      started(other.started), encoder(std::move(other.encoder)), exit_wait(other.exit_wait)
{
}

Recorder& Recorder::operator=(Recorder&& other) noexcept
{
    if (this != &other) {
        // Takes over the old recordings so that they are stopped and joined when it goes out of
        // scope, after the new state is in place. Assigning over a joinable std::thread would
        // terminate the process. The assignment can therefore block while writers finish.
        const Recorder retired(std::move(*this));
        active = std::exchange(other.active, std::nullopt);
        finishing = std::exchange(other.finishing, {});
        started = other.started;
        encoder = std::move(other.encoder);
        exit_wait = other.exit_wait;
    }
    return *this;
}

Recorder::~Recorder()
{
    if (active) {
        finishing.push_back(stop_recording(std::move(*active), "quit"));
        active.reset();
    }
    // One deadline serves all writers, so several of them share a single exit_wait. Once it has
    // passed, each remaining unfinished writer has its encoder ended without a further wait.
    const auto deadline = std::chrono::steady_clock::now() + exit_wait;
    for (FinishingWriter& writer : finishing)
        finish_writer(writer, deadline, exit_wait);
}

// Counts the slots that should be filled by now, slot 0 included, rounding to the nearest slot: at
// 30 per second, 0 seconds gives 1, and 0.11 seconds gives floor(3.3 + 0.5) + 1 = 4.
std::uint64_t due_slots(double real_secs, double start_secs)
{
    const double slot = std::floor((real_secs - start_secs) * video_fps + 0.5);
    const auto covered = pkg_assets::saturating_cast<std::uint64_t>(slot);
    // Adding 1 to the largest value would wrap round to 0.
    return covered == std::numeric_limits<std::uint64_t>::max() ? covered : covered + 1;
}

namespace {

void toggle_recording(Recorder& recorder, RecordFrame& frame, RecordStep& step)
{
    if (recorder.active) {
        ActiveRecording stopping = std::move(*recorder.active);
        recorder.active.reset();
        recorder.finishing.push_back(stop_recording(std::move(stopping), "toggle"));
    } else {
        // Counted before the attempt, so a failed start uses up its number too and the next try
        // gets a different name.
        frame.start.sequence = ++recorder.started;
        frame.start.encoder = recorder.encoder;
        auto started = start_recording(frame.start);
        if (started) {
            recorder.active.emplace(std::move(*started));
        } else {
            std::fprintf(stderr, "recording: %s\n", started.error().c_str());
            havenrun::write_event("record_error", "error=" + text::quoted(started.error()));
            step.error = started.error();
        }
    }
    // Taken from the state after the attempt, so a failed start shows the idle title.
    step.title = std::string(recorder.active ? recording_title : idle_title);
}

} // namespace

// A toggle is handled first, so a recording that starts in this frame also captures its first
// picture in it, while one that stops captures nothing more.
RecordStep record_frame(Recorder& recorder, RecordFrame frame)
{
    RecordStep step;
    if (frame.toggle)
        toggle_recording(recorder, frame, step);
    // A frame with a screenshot is passed over without touching the counters; its slots stay due
    // and fall to the next capture.
    if (!recorder.active || frame.screenshot)
        return step;
    ActiveRecording& active = *recorder.active;
    // Games faster than 30 frames per second skip frames in which no slot came due.
    const std::uint64_t due = due_slots(frame.start.real_secs, active.start_secs);
    if (due <= active.slots)
        return step;
    // One picture stands for all the slots that came due since the last capture: with 31 filled
    // and 34 due, it is given 3. The index is the capture count before the increment, so it starts
    // at 0.
    step.capture = CaptureRequest{*active.frames, active.flags, active.captures,
                                  pkg_assets::saturating_cast<std::uint32_t>(due - active.slots)};
    active.slots = due;
    ++active.captures;
    return step;
}

void deliver_capture(CaptureRequest& request, std::vector<std::uint8_t> pixels, std::string_view pix_fmt,
                     std::uint32_t width, std::uint32_t height)
{
    if (pixels.empty())
        return;
    send_frame(request.frames, *request.flags,
               CapturedFrame{std::move(pixels), std::string(pix_fmt), request.index, request.slots, width, height});
}

bool scripted_record(const havenrun::ScriptedInput& scripted, std::uint32_t frame)
{
    const std::vector<std::string_view> actions = havenrun::actions_at(scripted, frame);
    return std::ranges::find(actions, "record") != actions.end();
}

void CaptureObserver::operator()(core::Trigger<render::gpu::ScreenshotCaptured> captured) const
{
    const render::gpu::ScreenshotCaptured& shot = captured.event();
    // Every format the renderer reads back today is 8-bit RGBA; others would need converting.
    if (shot.format != render::gpu::TextureFormat::Rgba8UnormSrgb)
        return;
    deliver_capture(*request, shot.image.rgba, "rgba", shot.image.width, shot.image.height);
}

void RecordPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"record"});
    // A Recorder inserted beforehand is kept, along with its encoder and exit wait.
    if (!app.world().contains_resource<Recorder>())
        app.insert_resource(Recorder{});
    // Has to run after the screenshots, because record compares the screenshot's frame number with
    // the current one to decide whether to skip its capture.
    app.add_systems(core::Update, core::systems(record).after(screenshot::take_screenshots));
}

void record(core::ResMut<Recorder> recorder, core::Res<core::FrameCount> frames,
            core::Res<core::Time<core::Real>> real_time, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
            std::optional<core::Res<havenrun::ScriptedInput>> scripted,
            std::optional<core::Res<world::map::MapRequest>> map, std::optional<core::Res<audio::Audio>> audio,
            std::optional<core::Res<screenshot::ScreenshotFrame>> shot,
            core::Query<core::Mut<render::gpu::WindowState>, core::With<render::gpu::PrimaryWindow>> windows,
            core::Commands commands)
{
    const std::uint32_t frame = frames->value;
    RecordFrame input;
    input.toggle = (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_F9)) ||
                   (scripted && scripted_record(**scripted, frame));
    input.screenshot = shot && (*shot)->frame == frame;
    // Needed on every recorded frame, not just at a start, since the due slots are worked out from
    // it.
    input.start.real_secs = real_time->elapsed_seconds_f64();
    // What a start needs is gathered only when a recording may start.
    if (input.toggle && !recorder.read().active) {
        input.start.map = map ? (*map)->map : std::string();
        // Without audio the tap is null and the recording is made with pictures only.
        input.start.tap = audio ? (*audio)->tap : nullptr;
        input.start.wall_secs = wall_clock_seconds();
        input.start.log_stem = havenrun::event_log_stem();
    }
    const bool may_change = input.toggle || recorder.read().active.has_value();
    if (!may_change)
        return;
    RecordStep step = record_frame(*recorder, std::move(input));
    // Set only by a toggle, so the window title is left alone on other frames; without a single
    // primary window it is not changed.
    if (step.title) {
        if (auto window = windows.single())
            (*window)->title = *step.title;
    }
    // The pixels arrive later through the observer, which holds the request by shared pointer, so
    // the request lives until then even if the recording has been stopped meanwhile.
    if (step.capture) {
        commands.spawn(render::gpu::Screenshot{})
            .observe(CaptureObserver{std::make_shared<CaptureRequest>(std::move(*step.capture))});
    }
}

} // namespace engine

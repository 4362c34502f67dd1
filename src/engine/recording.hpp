#pragma once
// Video recording: F9 or a scripted "record" starts and stops it. While it runs,
// pictures of the window are requested at a steady 30 per second of real time
// and piped into the encoder by the "video-writer" thread, and the mixed sound
// is copied from the output's tap by the "audio-writer" thread.
#include "audio/output.hpp"
#include "core/app.hpp"
#include "engine/recording_writer.hpp"
#include "engine/screenshot.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

inline const std::filesystem::path videos_folder = "work/videos";
inline constexpr std::string_view recording_title = "Havenrun [REC]";
inline constexpr std::string_view idle_title = "Havenrun";

struct ActiveRecording {
    std::optional<FrameSender> frames; // dropped when the recording stops
    std::filesystem::path path;
    std::shared_ptr<RecordingFlags> flags;
    std::thread writer;
    double start_secs = 0.0; // real-time clock of the starting frame
    std::shared_ptr<audio::AudioTap> tap;
    std::uint64_t slots = 0;    // 30-per-second video slots covered by capture requests
    std::uint64_t captures = 0; // capture requests made
};

// What a recording start needs from the frame and the run.
struct RecordingStart {
    double real_secs = 0.0;
    std::string map;
    std::shared_ptr<audio::AudioTap> tap;
    std::uint64_t wall_secs = 0;
    std::optional<std::string> log_stem;
    std::uint32_t sequence = 1; // recordings started in this run, this one included
    std::string encoder{default_encoder};
    std::filesystem::path folder = videos_folder;
};

// The writer thread of a stopped recording that may still be finishing.
struct FinishingWriter {
    std::thread thread;
    std::shared_ptr<RecordingFlags> flags;
    std::filesystem::path path;
};

// How long an exit waits for the writers before it ends their encoder.
inline constexpr std::chrono::seconds writer_exit_wait{20};

// The idle-or-recording state, and the writers of stopped recordings that are
// still finishing. Destroying it stops an active recording ("quit") and waits
// for every writer, so the process ends only after every file is reported; an
// encoder that stops reading cannot hold the exit for ever: after `exit_wait`
// it is killed ("record_encoder_killed") and its writer reports the failure.
struct Recorder {
    Recorder() = default;
    // A moved-from recorder is idle, so only one of the two stops the recording.
    Recorder(Recorder&& other) noexcept;
    // The replaced recorder's recordings are stopped and finished first.
    Recorder& operator=(Recorder&& other) noexcept;
    ~Recorder();

    std::optional<ActiveRecording> active;
    std::vector<FinishingWriter> finishing;
    std::uint32_t started = 0; // numbers the recordings, so two in one second never share files
    std::string encoder{default_encoder};
    std::chrono::milliseconds exit_wait = writer_exit_wait;
};

// "BH-Farm-1700000000-1", or "BH-Farm-run1-1700000000-1" with a log stem.
std::string recording_base_name(std::string_view map, const std::optional<std::string>& log_stem,
                                std::uint64_t wall_secs, std::uint32_t sequence);

// Whole seconds since 1970, 0 for a clock set earlier.
std::uint64_t wall_clock_seconds();

std::expected<ActiveRecording, std::string> start_recording(const RecordingStart& start);
// Detaches the tap, logs "record_stop", lets the writer finish; returns its thread.
FinishingWriter stop_recording(ActiveRecording recording, std::string_view reason);

// A picture the game asks for; its observer sends the capture with this number.
struct CaptureRequest {
    FrameSender frames;
    std::shared_ptr<RecordingFlags> flags;
    std::uint64_t index = 0;
    std::uint32_t slots = 1;
};

// The video slots due by now: slot k falls due (k - 0.5) / 30 s after the start.
std::uint64_t due_slots(double real_secs, double start_secs);

// What this frame asks of the game.
struct RecordFrame {
    bool toggle = false;             // F9 went down, or a scripted "record" for this frame
    bool screenshot = false;         // a screenshot was requested in this frame
    RecordingStart start;            // used only when the toggle starts a recording
};

struct RecordStep {
    std::optional<std::string> title; // only in frames with a toggle
    std::optional<CaptureRequest> capture;
    std::optional<std::string> error; // a start that failed
};

// One frame of the recorder: toggle, then at most one capture request.
RecordStep record_frame(Recorder& recorder, RecordFrame frame);

// The observer's part once the picture arrives: 8-bit RGBA or BGRA rows.
// A picture without pixels is dropped (its index is then skipped).
void deliver_capture(CaptureRequest& request, std::vector<std::uint8_t> pixels, std::string_view pix_fmt,
                     std::uint32_t width, std::uint32_t height);

// Whether a scripted "record" is due in this frame.
bool scripted_record(const havenrun::ScriptedInput& scripted, std::uint32_t frame);

// The observer of one capture request: sends the picture on to the writer.
struct CaptureObserver {
    std::shared_ptr<CaptureRequest> request;
    void operator()(core::Trigger<render::gpu::ScreenshotCaptured> captured) const;
};

// Inserts an idle Recorder unless present and adds `record` to the update schedule.
struct RecordPlugin {
    void build(core::App& app) const;
};

void record(core::ResMut<Recorder> recorder, core::Res<core::FrameCount> frames,
            core::Res<core::Time<core::Real>> real_time, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
            std::optional<core::Res<havenrun::ScriptedInput>> scripted,
            std::optional<core::Res<world::map::MapRequest>> map, std::optional<core::Res<audio::Audio>> audio,
            std::optional<core::Res<screenshot::ScreenshotFrame>> shot,
            core::Query<core::Mut<render::gpu::WindowState>, core::With<render::gpu::PrimaryWindow>> windows,
            core::Commands commands);

} // namespace engine

#pragma once
// Frame pacing and frame statistics: the limiter that holds --fps, the
// once-a-second "frame_stats" line and the --frames stop. The arithmetic is
// kept in pure functions over an injected clock so it can be tested without
// sleeping; the systems only fetch their inputs and hand them over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/app.hpp"
#include "base/args.hpp"
#include "render/gpu/latest_pass_times.hpp"
#include "render/gpu/pass_times.hpp"

namespace havenrun {

using PacingInstant = std::chrono::steady_clock::time_point;

// One frame at `fps` frames per second, rounded to the nearest nanosecond
// (16,666,667 ns at 60 fps). The option parser keeps fps within 1..1000.
std::chrono::nanoseconds frame_period(double fps);

// How the limiter waits when it reaches `now` with its frame due at `deadline`.
struct FrameWait {
    std::chrono::nanoseconds sleep{0}; // slept first, leaving the last millisecond
    bool spin = false;                  // then spun on the clock until the deadline
    friend bool operator==(const FrameWait&, const FrameWait&) = default;
};

// Sleeps all but the last millisecond only when more than 2 ms remain, so the
// deadline is met within a clock read; shorter waits are spun entirely.
FrameWait plan_frame_wait(PacingInstant now, PacingInstant deadline);

// The grid of deadlines: one period per frame, carrying lateness of less than a
// period over to the next frame; a frame that ended more than a period after
// its deadline restarts the grid from its end, so no catch-up burst follows.
PacingInstant next_frame_deadline(PacingInstant deadline, PacingInstant after,
                                  std::chrono::nanoseconds period);

// The clock operations the limiter uses, injected so tests can drive time.
struct PacingClock {
    std::function<PacingInstant()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;
    std::function<void()> pause; // processor hint between clock reads while spinning
};

// The monotonic clock, the thread sleep and the processor's pause hint.
PacingClock real_pacing_clock();

// One limiter step: waits until `deadline` (none: the first frame, which never
// waits) and returns the deadline of the next frame.
PacingInstant pace_frame(std::optional<PacingInstant> deadline,
                         std::chrono::nanoseconds period, const PacingClock& clock);

// What log_frame_stats keeps between frames.
struct FrameStatsState {
    double report_seconds = 0.0;
    std::uint32_t report_frame = 0;
};

struct FrameStats {
    std::uint32_t frame = 0;
    std::uint32_t fps = 0;   // frames of an interval of at least one second
    double frame_ms = 0.0;
    friend bool operator==(const FrameStats&, const FrameStats&) = default;
};

// Once at least a second of real time has passed since the last report, gives
// the next report and moves the state on; otherwise nothing.
std::optional<FrameStats> step_frame_stats(FrameStatsState& state, double real_seconds,
                                           std::uint32_t frame);

// "frame=600 fps=60 frame_ms=16.68"
std::string frame_stats_fields(const FrameStats& stats);

// With --frames N the frames numbered 0 to N run: the stop comes at frame N.
bool frame_limit_reached(std::optional<std::uint32_t> limit, std::uint32_t frame);

// Holds the frame rate to --fps; added to the last schedule so the wait falls
// after all other work of the frame.
void limit_frame_rate(core::Res<Args> args, core::Local<std::optional<PacingInstant>> deadline);

// The GPU part of the frame line: the GPU time of an average frame and of
// each pass in it, 'gpu_ms=20.10 gpu_pass_ms={"cam0_opaque": 15.02, ...}';
// empty without pass times.
std::string gpu_pass_fields(std::span<const render::gpu::PassTime> passes);

// Writes "frame_stats" once a second of real time, with the GPU pass times of
// the frames since the last line where the renderer measures them.
void log_frame_stats(core::Res<core::Time<core::Real>> time, core::Res<core::FrameCount> frames,
                     std::optional<core::ResMut<render::gpu::GpuPassTimes>> gpu_times,
                     core::Local<FrameStatsState> state);

// What log_frame_times keeps between frames: where the last frame ended on
// the wall clock and in the main thread's processor time.
struct FrameTimeState {
    std::optional<PacingInstant> wall;
    double cpu_ms = 0.0;
};

// "frame=12 frame_ms=33.10 cpu_ms=8.20", then the GPU fields of the passes
// the frame brought back, where there are any.
std::string frame_time_fields(std::uint32_t frame, double frame_ms, double cpu_ms,
                              std::span<const render::gpu::PassTime> passes);

// The processor time the calling thread has used, in milliseconds.
double thread_cpu_ms();

// With BH_FRAME_TIMES set, one "frame_time" line a frame: the wall time since
// the last frame ended, the main thread's processor time in it (every system
// runs there; the driver's threads are not counted) and the GPU passes that
// came back, for benchmarks that want a frame's spread rather than the
// once-a-second average.
void log_frame_times(core::Res<core::FrameCount> frames,
                     std::optional<core::Res<render::gpu::LatestPassTimes>> gpu_times,
                     core::Local<FrameTimeState> state);

// Ends the application with success at the frame numbered by --frames.
void quit_after_frame_limit(core::Res<Args> args, core::Res<core::FrameCount> frames,
                            core::MessageWriter<core::AppExit> exit);

} // namespace havenrun

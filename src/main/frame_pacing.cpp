/*
 * Holds the frame rate to a requested value and writes frame timings to the event log. The limiter
 * turns the rate into a period, waits by sleep and spin for a stored deadline, then stores the
 * deadline of the next frame. The reports work on differences from the state each system keeps
 * between frames. Both format GPU passes through one helper, but only the periodic report empties
 * the list it read.
 */
#include "main/frame_pacing.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <cmath>
#include <iterator>
#include <thread>

#include <time.h>

namespace havenrun {

namespace {

using std::chrono::nanoseconds;

// Must stay above spin_margin: the sleep is the remaining time less the margin, so here any
// planned sleep is longer than 1 ms.
constexpr nanoseconds spin_only_up_to{2'000'000};
// sleep_for may return later than asked; this reserve absorbs up to 1 ms of that before the
// deadline is missed.
constexpr nanoseconds spin_margin{1'000'000};

// On other processors this does nothing; the spin loop still ends, as it depends on the clock
// alone.
void pause_processor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

nanoseconds frame_period(double fps)
{
    // A rate of zero has no finite period to round, so fps must be positive.
    return nanoseconds{std::llround(1e9 / fps)};
}

FrameWait plan_frame_wait(PacingInstant now, PacingInstant deadline)
{
    if (now >= deadline)
        return {};
    const nanoseconds remaining = deadline - now;
    // With 10 ms left this sleeps 9 ms and spins the rest; with exactly 2 ms left it only spins.
    if (remaining > spin_only_up_to)
        return {remaining - spin_margin, true};
    return {nanoseconds{0}, true};
}

PacingInstant next_frame_deadline(PacingInstant deadline, PacingInstant after, nanoseconds period)
{
    const PacingInstant on_grid = deadline + period;
    // With a 10 ms period and a deadline at 100 ms, a frame ending at 104 gets 110, while one
    // ending at 115 gets 125.
    return after <= on_grid ? on_grid : after + period;
}

PacingClock real_pacing_clock()
{
    return {
        [] { return std::chrono::steady_clock::now(); },
        [](nanoseconds span) { std::this_thread::sleep_for(span); },
        pause_processor,
    };
}

PacingInstant pace_frame(std::optional<PacingInstant> stored, nanoseconds period,
                         const PacingClock& clock)
{
    const PacingInstant now = clock.now();
    // Without a stored deadline the current instant serves as one, so nothing is waited for and
    // the grid starts here.
    const PacingInstant deadline = stored.value_or(now);
    const FrameWait wait = plan_frame_wait(now, deadline);
    if (wait.sleep > nanoseconds{0})
        clock.sleep(wait.sleep);
    if (wait.spin) {
        while (clock.now() < deadline)
            clock.pause();
    }
    // The clock is read again after the wait, so an overlong sleep counts as lateness too.
    return next_frame_deadline(deadline, clock.now(), period);
}

std::optional<FrameStats> step_frame_stats(FrameStatsState& state, double real_seconds,
                                           std::uint32_t frame)
{
    const double interval = real_seconds - state.report_seconds;
    if (interval < 1.0)
        return std::nullopt;
    // This count is reported as fps without dividing by the interval: 90 frames in 1.5 s give
    // fps=90 and frame_ms=16.67.
    const std::uint32_t frames = frame - state.report_frame;
    const double frame_ms = frames == 0 ? 0.0 : interval * 1000.0 / frames;
    // The state moves only when a report is made, so shorter intervals keep adding up until they
    // reach a second.
    state = {real_seconds, frame};
    return FrameStats{frame, frames, frame_ms};
}

std::string frame_stats_fields(const FrameStats& stats)
{
    return fmt::format("frame={} fps={} frame_ms={:.2f}", stats.frame, stats.fps, stats.frame_ms);
}

bool frame_limit_reached(std::optional<std::uint32_t> limit, std::uint32_t frame)
{
    return limit.has_value() && frame >= *limit;
}

void limit_frame_rate(core::Res<Args> args, core::Local<std::optional<PacingInstant>> deadline)
{
    if (!args->fps)
        return;
    *deadline = pace_frame(*deadline, frame_period(*args->fps), real_pacing_clock());
}

namespace {

// Appends the passes' fields to `out`; nothing without passes.
void append_gpu_pass_fields(fmt::memory_buffer& out, std::span<const render::gpu::PassTime> passes)
{
    if (passes.empty())
        return;
    double frame_ms = 0.0;
    // Each pass is averaged over its own frame count, so 30 ms over 2 frames adds 15 ms; a count
    // of zero adds nothing instead of dividing by zero.
    for (const render::gpu::PassTime& pass : passes)
        frame_ms += pass.frames == 0 ? 0.0 : pass.ms / pass.frames;
    fmt::format_to(std::back_inserter(out), "gpu_ms={:.2f} gpu_pass_ms={{", frame_ms);
    const char* separator = "";
    for (const render::gpu::PassTime& pass : passes) {
        const double ms = pass.frames == 0 ? 0.0 : pass.ms / pass.frames;
        fmt::format_to(std::back_inserter(out), "{}{}: {:.2f}", separator, pkg_assets::text::quoted(pass.name), ms);
        separator = ", ";
    }
    out.push_back('}');
}

} // namespace

std::string gpu_pass_fields(std::span<const render::gpu::PassTime> passes)
{
    fmt::memory_buffer out;
    append_gpu_pass_fields(out, passes);
    return fmt::to_string(out);
}

void log_frame_stats(core::Res<core::Time<core::Real>> time, core::Res<core::FrameCount> frames,
                     std::optional<core::ResMut<render::gpu::GpuPassTimes>> gpu_times,
                     core::Local<FrameStatsState> state)
{
    const auto stats = step_frame_stats(*state, time->elapsed_seconds_f64(), frames->value);
    if (!stats)
        return;
    std::string fields = frame_stats_fields(*stats);
    // The passes are cleared only when a line is due, even if they gave no text, so each line
    // covers just the time since the previous one.
    if (gpu_times) {
        if (const std::string gpu = gpu_pass_fields((*gpu_times)->passes); !gpu.empty())
            fields += " " + gpu;
        (*gpu_times)->passes.clear();
    }
    write_event("frame_stats", fields);
}

std::string frame_time_fields(std::uint32_t frame, double frame_ms, double cpu_ms,
                              std::span<const render::gpu::PassTime> passes)
{
    fmt::memory_buffer out;
    fmt::format_to(std::back_inserter(out), "frame={} frame_ms={:.2f} cpu_ms={:.2f}", frame, frame_ms, cpu_ms);
    if (!passes.empty()) {
        out.push_back(' ');
        append_gpu_pass_fields(out, passes);
    }
    return fmt::to_string(out);
}

double thread_cpu_ms()
{
    timespec now{};
    // A failed clock read gives 0 rather than an error.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0.0;
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void log_frame_times(core::Res<core::FrameCount> frames,
                     std::optional<core::Res<render::gpu::LatestPassTimes>> gpu_times,
                     core::Local<FrameTimeState> state)
{
    const PacingInstant now = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    // The first call has no earlier frame to measure from, so it only stores the starting point.
    if (state->wall) {
        const double frame_ms = std::chrono::duration<double, std::milli>(now - *state->wall).count();
        const std::span<const render::gpu::PassTime> passes =
            gpu_times ? std::span<const render::gpu::PassTime>((*gpu_times)->passes) : std::span<const render::gpu::PassTime>{};
        // The processor time is a difference of per-thread readings, so it holds only while this
        // system stays on the same thread.
        write_event("frame_time", frame_time_fields(frames->value, frame_ms, cpu - state->cpu_ms, passes));
    }
    *state = {now, cpu};
}

void quit_after_frame_limit(core::Res<Args> args, core::Res<core::FrameCount> frames,
                            core::MessageWriter<core::AppExit> exit)
{
    if (!frame_limit_reached(args->frames, frames->value))
        return;
    write_event("frame_limit_reached", fmt::format("frame={}", frames->value));
    exit.write(core::AppExit::success());
}

} // namespace havenrun

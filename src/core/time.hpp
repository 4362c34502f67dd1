#pragma once
// Clocks and the frame counter.
//
// - Time<Real>: wall-clock time between frames, never slowed or paused.
// - Time<Virtual>: the game clock. Advances by the real delta (capped at max_delta, so a long
//   frame such as a map change does not become one huge step) times relative_speed; stands still
//   while paused. Zed time slows it through set_relative_speed.
// - Time<Fixed>: fixed timestep (64 Hz by default) fed by virtual time; FixedUpdate runs once per
//   whole step accumulated, so it also slows with the virtual clock.
// - Time<>: the default clock of the running schedule: Time<Fixed> inside FixedUpdate, Time<Virtual>
//   everywhere else.
// The clocks advance at the start of First, right after the message swap. The real clock reads
// ManualClock instead of the system clock when that resource exists, so timing logic is tested
// without sleeping.
//
// FrameCount: frames fully finished, u32, wrapping. It grows at the very end of a frame (after
// Last), so it reads 0 during Startup and during the whole first frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/world.hpp"

namespace core {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

struct Real {};
struct Virtual {};
struct Fixed {};

class TimeBase {
public:
    Duration delta() const { return delta_; }
    Duration elapsed() const { return elapsed_; }
    float delta_seconds() const { return std::chrono::duration<float>(delta_).count(); }
    double delta_seconds_f64() const { return std::chrono::duration<double>(delta_).count(); }
    float elapsed_seconds() const { return static_cast<float>(elapsed_seconds_f64()); }
    double elapsed_seconds_f64() const { return std::chrono::duration<double>(elapsed_).count(); }
    void advance_by(Duration delta)
    {
        delta_ = delta;
        elapsed_ += delta;
    }
    void copy_clock_from(const TimeBase& other)
    {
        delta_ = other.delta_;
        elapsed_ = other.elapsed_;
    }

private:
    Duration delta_{0};
    Duration elapsed_{0};
};

template <class Kind = void>
class Time : public TimeBase {};

template <>
class Time<Real> : public TimeBase {
public:
    // First update only records the start: the first frame's delta is zero.
    void update_to(Instant now)
    {
        if (!started_) {
            started_ = true;
            startup_ = now;
        } else {
            advance_by(now - last_update_);
        }
        last_update_ = now;
    }
    Instant startup() const { return startup_; }
    Instant last_update() const { return last_update_; }

private:
    bool started_ = false;
    Instant startup_{};
    Instant last_update_{};
};

template <>
class Time<Virtual> : public TimeBase {
public:
    double relative_speed() const { return relative_speed_; }
    void set_relative_speed(double speed) { relative_speed_ = std::max(0.0, speed); }
    bool is_paused() const { return paused_; }
    void pause() { paused_ = true; }
    void unpause() { paused_ = false; }
    Duration max_delta() const { return max_delta_; }
    void set_max_delta(Duration max) { max_delta_ = max; }
    // One frame of virtual time from one frame of real time.
    void advance_from_real(Duration real_delta)
    {
        if (paused_) {
            advance_by(Duration{0});
            return;
        }
        const Duration capped = std::min(real_delta, max_delta_);
        advance_by(Duration{std::llround(static_cast<double>(capped.count()) * relative_speed_)});
    }

private:
    double relative_speed_ = 1.0;
    bool paused_ = false;
    Duration max_delta_ = std::chrono::milliseconds(250);
};

template <>
class Time<Fixed> : public TimeBase {
public:
    void accumulate(Duration virtual_delta) { overstep_ += virtual_delta; }
    // Takes one step out of the accumulated time, if a whole one is there.
    bool expend()
    {
        if (overstep_ < timestep_)
            return false;
        overstep_ -= timestep_;
        advance_by(timestep_);
        return true;
    }

private:
    Duration timestep_ = Duration{15'625'000}; // 1/64 s
    Duration overstep_{0};
};

// A hand-driven real clock for tests: insert it and advance it between updates.
struct ManualClock {
    Duration now{0};
    void advance(Duration d) { now += d; }
};

// The real clock's "now": ManualClock when present, else the system's monotonic clock.
inline Instant real_now(const World& world)
{
    if (const ManualClock* manual = world.get_resource<ManualClock>())
        return Instant{} + manual->now;
    return std::chrono::steady_clock::now();
}

struct FrameCount {
    std::uint32_t value = 0;
};

// Inserts the clocks and the frame counter (absent ones only).
void init_time(World& world);
// Advances real and virtual time to now and points Time<> at the virtual clock.
void update_time(World& world);

} // namespace core

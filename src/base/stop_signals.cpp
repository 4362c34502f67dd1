#include "base/stop_signals.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdint>

namespace havenrun {
namespace {

// Set from a signal handler: lock-free atomics are safe there.
std::atomic<int> arrived_signal{0};
std::atomic<std::int64_t> arrived_at_ns{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// The monotonic clock in nanoseconds: a clock_gettime call on POSIX, which a
// handler may make.
std::int64_t monotonic_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

extern "C" void on_stop_signal(int signal)
{
    const std::int64_t now = monotonic_ns();
    int first = 0;
    if (arrived_signal.compare_exchange_strong(first, signal)) {
        arrived_at_ns.store(now);
        return;
    }
    // One stop often arrives twice: sent to a launcher and its game together
    // (pkill, killall), the game also gets the launcher's passed-on copy.
    const auto grace_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(STOP_GRACE).count();
    if (first == signal && now - arrived_at_ns.load() < grace_ns)
        return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void catch_stop_signals()
{
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
#ifdef SIGHUP
    std::signal(SIGHUP, on_stop_signal);
#endif
}

bool stop_signal_arrived()
{
    return arrived_signal.load() != 0;
}

int arrived_stop_signal()
{
    return arrived_signal.load();
}

std::string_view stop_signal_name(int signal)
{
#ifdef SIGHUP
    if (signal == SIGHUP)
        return "SIGHUP";
#endif
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

void log_stop_signal()
{
    write_event("stop_signal", fmt::format("signal={}", stop_signal_name(arrived_signal.load())));
}

void quit_on_stop_signal(core::MessageWriter<core::AppExit> exit, core::Local<bool> asked)
{
    if (!stop_signal_arrived() || *asked)
        return;
    *asked = true;
    log_stop_signal();
    exit.write(core::AppExit::success());
}

} // namespace havenrun

/*
 * Turns a stop signal into an ordinary application exit. The handler leaves the signal's number in
 * one atomic, and quit_on_stop_signal finds it there on a later call, logs it and writes a success
 * exit once. Nothing clears the number, so it can still be read afterwards.
 */
#include "main/stop_signals.hpp"

#include "main/event_log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <csignal>

namespace havenrun {
namespace {

// Set from a signal handler: a lock-free atomic is safe there.
std::atomic<int> arrived_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal)
{
    // exchange stores and tests in one step: the first signal finds 0 and leaves only its number,
    // a later one finds that number and raises itself with the default action restored.
    if (arrived_signal.exchange(signal) != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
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

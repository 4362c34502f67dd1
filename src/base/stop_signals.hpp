#pragma once
// SIGTERM, SIGINT (Ctrl+C) and SIGHUP (the terminal closed) end a run as
// closing its window does: the frame under way finishes, the run stops with
// success and writes "shutdown". The window system would turn some of them
// into a quit event that nothing reads when there is no window, so the
// program takes them itself, from the moment its log is open: a run still
// asking a host before its first frame stops as well.
#include "core/app.hpp"

#include <chrono>
#include <string_view>

namespace havenrun {

// How long a stopping run may take to end: a launcher kills its game that
// long after passing a stop on, and the same signal again within it is the
// same request.
inline constexpr std::chrono::milliseconds STOP_GRACE{20000};

// Takes SIGTERM, SIGINT and SIGHUP from here on. A second request while the
// first is still waiting to be acted on ends the process at once, as without
// a handler: another of the three signals, or the same one after STOP_GRACE. Blocking waits that can take long (a child process, a host's
// answer) are cut short by the signal and look at stop_signal_arrived.
void catch_stop_signals();

// Whether a stop signal arrived since catch_stop_signals.
bool stop_signal_arrived();

// The number of the first stop signal that arrived, or 0.
int arrived_stop_signal();

// "SIGTERM", "SIGINT" or "SIGHUP".
std::string_view stop_signal_name(int signal);

// Writes "stop_signal" with the signal's name.
void log_stop_signal();

// Ends the application with success at the first frame after a stop signal.
void quit_on_stop_signal(core::MessageWriter<core::AppExit> exit, core::Local<bool> asked);

} // namespace havenrun

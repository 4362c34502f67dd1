#pragma once
// SIGTERM and SIGINT (Ctrl+C) end a run as closing its window does: the frame
// under way finishes, the run stops with success and writes "shutdown". The
// window system would turn them into a quit event that nothing reads when
// there is no window, so the program takes them itself.
#include "core/app.hpp"

namespace havenrun {

// Takes SIGTERM and SIGINT from here on. A second signal while the first is
// still waiting for its frame ends the process at once, as without a handler.
void catch_stop_signals();

// Whether a stop signal arrived since catch_stop_signals.
bool stop_signal_arrived();

// Ends the application with success at the first frame after a stop signal.
void quit_on_stop_signal(core::MessageWriter<core::AppExit> exit, core::Local<bool> asked);

} // namespace havenrun

#pragma once
// "Check host": asks the typed address what it plays on a thread of its own
// and shows the answer as one line; the screen never waits for the network.
#include "core/app.hpp"
#include "launcher/choices.hpp"
#include "net/query.hpp"

#include <string>

namespace launcher {

// The line shown for an answer: the summary, or the version message when the
// host speaks another protocol.
std::string host_answer_text(const net::query::HostInfo& info);

// Starts a check of the trimmed address (an empty one only sets the status
// line); a pending check's slot is dropped and its answer goes nowhere.
void start_host_check(Launcher& launcher);

// One frame: an edited address abandons the check and its line; an arrived
// result becomes the line and "launcher_host_check".
void take_host_check(Launcher& launcher);

void poll_host_check(core::ResMut<Launcher> launcher);

} // namespace launcher

#pragma once
// Options the command line accepts whose subsystem this build does not have
// yet. Each is said out loud instead of being dropped: an option that asks the
// run to do something it cannot (spawn a zed, walk forward) refuses the run,
// so a scripted test never passes without it; a choice that only colours the
// play is noted and the run goes on. A row leaves the table when its subsystem arrives and reads the option.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun {

enum class Unbuilt : std::uint8_t { refused, waiting };

struct UnbuiltOption {
    std::string_view option;    // "--zed"
    std::string_view waits_for; // one word for the log: "zeds"
    std::string_view missing;   // for the console: "this build has no zeds yet"
    Unbuilt how = Unbuilt::waiting;
    friend bool operator==(const UnbuiltOption&, const UnbuiltOption&) = default;
};

// The typed options (program path left out) with no subsystem to act on them,
// each once, in the order typed.
std::vector<UnbuiltOption> unbuilt_options(std::span<const std::string> options);

// Tells `err` and the event log about each: "option_refused" and an "error: "
// line, or "option_waiting" and a "warning: " line. False when the run is refused.
bool report_unbuilt_options(std::span<const std::string> options, std::FILE* err);

} // namespace havenrun

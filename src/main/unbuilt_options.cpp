/*
 * Looks up typed options in a table of those that nothing acts on yet and reports each hit to a
 * stream and the event log; one refused row makes the report return false. The table is empty now,
 * so each lookup misses and the report returns true.
 */
#include "main/unbuilt_options.hpp"

#include "base/args.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace havenrun {
namespace {

// Every option's part is built now; an option added before its part goes here.
constexpr std::array<UnbuiltOption, 0> UNBUILT{};

const UnbuiltOption* find_unbuilt(std::string_view option)
{
    const auto found = std::ranges::find(UNBUILT, option, &UnbuiltOption::option);
    // The pointer aims into the static table, so callers may keep it.
    return found == UNBUILT.end() ? nullptr : &*found;
}

} // namespace

std::vector<UnbuiltOption> unbuilt_options(std::span<const std::string> options)
{
    std::vector<UnbuiltOption> found;
    for (const ScannedOption& scanned : scan_options(options)) {
        const UnbuiltOption* unbuilt = find_unbuilt(scanned.name);
        // Whole rows are compared, so an option typed twice is kept once, at its first place.
        if (unbuilt && std::ranges::find(found, *unbuilt) == found.end())
            found.push_back(*unbuilt);
    }
    return found;
}

bool report_unbuilt_options(std::span<const std::string> options, std::FILE* err)
{
    bool refused = false;
    // A refusal does not end the loop: the remaining options are still reported.
    for (const UnbuiltOption& unbuilt : unbuilt_options(options)) {
        if (unbuilt.how == Unbuilt::refused) {
            refused = true;
            fmt::print(err, "error: {} cannot be used: {}\n", unbuilt.option, unbuilt.missing);
            write_event("option_refused",
                        fmt::format("option={} reason=not_built waits_for={}", unbuilt.option, unbuilt.waits_for));
        } else {
            fmt::print(err, "warning: {} is ignored: {}\n", unbuilt.option, unbuilt.missing);
            write_event("option_waiting", fmt::format("option={} waits_for={}", unbuilt.option, unbuilt.waits_for));
        }
    }
    std::fflush(err);
    return !refused;
}

} // namespace havenrun

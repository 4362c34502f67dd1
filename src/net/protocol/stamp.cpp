/*
 * Decides from a message's travel number whether it belongs to the receiver's map, can still come
 * to match, or is dropped with a log line. The functions only read the travel state;
 * stamp_belongs_here chains the match test and the log.
 */
#include "net/protocol/stamp.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

namespace net {

bool stamp_matches(const NetTravel& travel, std::uint32_t stamp, link::Side receiver)
{
    if (receiver == link::Side::Host)
        return stamp == travel.loaded;
    // With map 4 loaded and travel to 5 pending, stamp 4 fails here, as that map is being left.
    return travel.host_seen && stamp == travel.loaded && (!travel.pending || *travel.pending == stamp);
}

std::optional<std::string_view> stamp_awaited(const NetTravel& travel, std::uint32_t stamp)
{
    if (!travel.host_seen)
        return "host_game";
    // An empty pending equals no stamp: with 3 loaded and the host on 4, stamp 4 gives "travel"
    // first and "loading" once pending holds 4.
    if (travel.pending == stamp)
        return "loading";
    // The host's game names a map the client has not begun to load yet.
    if (stamp == travel.host_travel && stamp != travel.loaded)
        return "travel";
    return std::nullopt;
}

void log_other_map_drop(const NetTravel& travel, std::uint32_t stamp, std::string_view what, link::Side receiver)
{
    if (receiver == link::Side::Host) {
        havenrun::write_event("net_other_map_dropped",
                              fmt::format("what={} from=client travel={} loaded={}", what, stamp, travel.loaded));
        return;
    }
    const std::string pending = travel.pending ? fmt::format("Some({})", *travel.pending) : std::string("None");
    havenrun::write_event("net_other_map_dropped", fmt::format("what={} from=host travel={} loaded={} pending={}", what,
                                                               stamp, travel.loaded, pending));
}

bool stamp_belongs_here(const NetTravel& travel, std::uint32_t stamp, std::string_view what, link::Side receiver)
{
    if (stamp_matches(travel, stamp, receiver))
        return true;
    log_other_map_drop(travel, stamp, what, receiver);
    return false;
}

} // namespace net

// The client's starts that come before their map or the host's game.
#include "net/starts/kept.hpp"

#include "base/event_log.hpp"
#include "net/protocol/stamp.hpp"

#include <fmt/format.h>

namespace net::starts {
namespace {

// Names the message kind in the log when a start for another map is dropped.
constexpr std::string_view WHAT = "player_start";

std::string pending_text(const NetTravel& travel)
{
    return travel.pending ? fmt::format("Some({})", *travel.pending) : std::string("None");
}

// There is one place for a kept start, so a newer one replaces it whatever its map. The respawn
// flag carries over only between equal stamps: a kept respawn for travel 4 followed by a plain
// start for travel 4 stays a respawn, but a start for travel 5 does not inherit it.
void keep(KeptStart& kept, const NetTravel& travel, protocol::Stamped<protocol::PlayerStartMsg> start,
          std::string_view wait)
{
    const bool replaced = kept.start.has_value();
    // As with a pending start: a newer start of the same map still revives
    // the dead player the replaced one would have.
    if (replaced && kept.start->stamp == start.stamp)
        start.msg.respawn = start.msg.respawn || kept.start->msg.respawn;
    const protocol::PlayerStartMsg& msg = start.msg;
    havenrun::write_event(
        "net_start_kept",
        fmt::format("travel={} wait={} loaded={} pending={} host_travel={} at_gu=({:.0f},{:.0f},{:.0f}) yaw={} "
                    "respawn={} reason={} replaced={}",
                    start.stamp, wait, travel.loaded, pending_text(travel), travel.host_travel, msg.location.x,
                    msg.location.y, msg.location.z, msg.yaw, msg.respawn, havenrun::peer_field_value(msg.reason),
                    replaced));
    // Moved only after the log line, because `msg` refers into `start`.
    kept.start = std::move(start);
    kept.wait = std::string(wait);
}

} // namespace

// Sorts an arriving start three ways: one for the current map is returned for use now, one for a
// map still awaited is kept, and any other is logged and dropped.
std::optional<protocol::PlayerStartMsg> receive_start(KeptStart& kept, const NetTravel& travel,
                                                      protocol::Stamped<protocol::PlayerStartMsg> start)
{
    if (stamp_matches(travel, start.stamp, link::Side::Client)) {
        kept.start.reset();
        return std::move(start.msg);
    }
    if (const std::optional<std::string_view> wait = stamp_awaited(travel, start.stamp)) {
        keep(kept, travel, std::move(start), *wait);
        return std::nullopt;
    }
    log_other_map_drop(travel, start.stamp, WHAT, link::Side::Client);
    return std::nullopt;
}

// Meant to be asked repeatedly: the kept start stays while its map is awaited, and leaves the slot
// once it either matches or can no longer match.
std::optional<protocol::PlayerStartMsg> take_kept_start(KeptStart& kept, const NetTravel& travel)
{
    if (!kept.start)
        return std::nullopt;
    // Copied out because the reset below destroys the stamp, which the log lines still need.
    const std::uint32_t stamp = kept.start->stamp;
    const bool matches = stamp_matches(travel, stamp, link::Side::Client);
    if (!matches && stamp_awaited(travel, stamp))
        return std::nullopt;
    protocol::PlayerStartMsg start = std::move(kept.start->msg);
    kept.start.reset();
    if (!matches) {
        log_other_map_drop(travel, stamp, WHAT, link::Side::Client);
        return std::nullopt;
    }
    // The reset cleared only the start, so `kept.wait` still tells what it had been waiting for.
    havenrun::write_event("net_start_taken", fmt::format("travel={} waited={} loaded={} reason={}", stamp, kept.wait,
                                                         travel.loaded, havenrun::peer_field_value(start.reason)));
    return start;
}

} // namespace net::starts

/*
 * Decides when a map hop or a settle report is due and words the log fields of both; due_hop and
 * take_settled keep no state of their own and change what the caller passes in.
 */
#include "world/map_hop.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

namespace world::map_change {

std::optional<std::string> due_hop(MapHop& hop, HopState& state, std::uint32_t load,
                                   std::uint32_t load_frame, std::uint32_t frame)
{
    if (hop.maps.empty() || load == 0 || load == state.last_hop_load)
        return std::nullopt;
    // A frame below `load_frame` counts as 0 elapsed; the bare unsigned difference would be huge
    // and make the hop due at once.
    const std::uint32_t elapsed = frame >= load_frame ? frame - load_frame : 0;
    if (elapsed < hop.every_frames)
        return std::nullopt;
    state.last_hop_load = load;
    // With 3 maps and `next` at 5 this picks index 2; `next` itself is never wrapped.
    std::string to = hop.maps[hop.next % hop.maps.size()];
    ++hop.next;
    return to;
}

std::string hop_fields(std::string_view to, std::uint32_t every_frames, std::uint64_t hop)
{
    return fmt::format("to={} after_frames={} hop={}", havenrun::field_value(to), every_frames, hop);
}

std::optional<SettleRecord> take_settled(std::optional<SettleRecord>& pending, std::uint32_t now)
{
    // Frames since the read, wrapping like the counter, so a record read just
    // before the counter wraps still settles.
    if (!pending || static_cast<std::uint32_t>(now - pending->seen_frame) < settle_frames)
        return std::nullopt;
    std::optional<SettleRecord> settled = std::move(pending);
    // Moving out of an optional leaves it engaged, so without the reset the same record would be
    // taken again.
    pending.reset();
    return settled;
}

std::string settled_fields(const SettleRecord& record, std::uint32_t now, std::string_view memory_report)
{
    return fmt::format("map={} load={} load_seconds={:.2f} frame={} {}", havenrun::field_value(record.map), record.load,
                       record.seconds, now, memory_report);
}

} // namespace world::map_change

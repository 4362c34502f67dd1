#pragma once
// Two watchers of map changes: the map hop test, which loads a list of maps
// one after another for as long as the program runs, and the settle report,
// one "map_settled" line some frames after every load.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace world::map_change {

// Present only when --map-hop was given. The names are already trimmed and
// free of ".rom"; the list cycles without end.
struct MapHop {
    std::vector<std::string> maps;
    std::uint64_t next = 0;          // hops sent so far
    std::uint32_t every_frames = 300; // frames to stay on a loaded map
};

// What map_hop keeps between frames.
struct HopState {
    std::uint32_t last_hop_load = 0; // the map load the last hop left from
};

// The map to hop to now, if a hop is due: once per load, `every_frames`
// frames after the frame of that load. Moves `hop.next` and `state` on.
std::optional<std::string> due_hop(MapHop& hop, HopState& state, std::uint32_t load,
                                   std::uint32_t load_frame, std::uint32_t frame);

// "to=BH-Farm after_frames=5 hop=1"
std::string hop_fields(std::string_view to, std::uint32_t every_frames, std::uint64_t hop);

// A load waiting to be reported as settled.
struct SettleRecord {
    std::string map;
    std::uint32_t load = 0;
    float seconds = 0.0f;
    std::uint32_t seen_frame = 0; // frame in which its MapLoaded was read
};

// A map counts as settled this many frames after its MapLoaded was read.
inline constexpr std::uint32_t settle_frames = 60;

// Takes the pending record out once it has settled at frame `now`.
std::optional<SettleRecord> take_settled(std::optional<SettleRecord>& pending, std::uint32_t now);

// "map=BH-Farm load=2 load_seconds=0.42 frame=65 " followed by the memory report.
std::string settled_fields(const SettleRecord& record, std::uint32_t now, std::string_view memory_report);

} // namespace world::map_change

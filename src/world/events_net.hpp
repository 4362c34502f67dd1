#pragma once
// What the host tells its clients about the map's own effects, beside the
// doors: the trigger counts of the networked map emitters.
#include <cstdint>
#include <optional>
#include <vector>

namespace world::events {

struct MapEffectNet {
    // One count per network index of a networked map emitter. The host
    // rewrites it every frame; on a client it is present once the host's list
    // has arrived.
    std::optional<std::vector<std::uint32_t>> emitter_triggers;
};

} // namespace world::events

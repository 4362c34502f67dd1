#pragma once
// What the host tells its clients about the map's own effects, beside the
// doors: the trigger counts of the networked map emitters, the states of
// the trigger lights, of the window panes and of the smashable props.
#include <cstdint>
#include <optional>
#include <vector>

namespace world::events {

struct MapEffectNet {
    // One count per network index of a networked map emitter. The host
    // rewrites it every frame; on a client it is present once the host's list
    // has arrived.
    std::optional<std::vector<std::uint32_t>> emitter_triggers;
    // One state per trigger light in the light effects' order, true when on:
    // rewritten by the host every frame; on a client, the host's list once
    // it has arrived.
    std::vector<bool> trigger_lights;
    std::optional<std::vector<bool>> received_trigger_lights;
    // One byte per window pane in pane order (0 intact, 1 cracked, 2 broken)
    // and one per smashable prop in prop order (1 broken, 0 not): rewritten
    // by the host every frame; on a client, the host's lists once they have arrived.
    std::vector<std::uint8_t> glass_states;
    std::vector<std::uint8_t> smash_states;
    std::optional<std::vector<std::uint8_t>> received_glass_states;
    std::optional<std::vector<std::uint8_t>> received_smash_states;
};

} // namespace world::events

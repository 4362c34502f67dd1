#pragma once
// "Sample-Waves": a walled arena for a whole match of the sample's wave game.
#include "sample_parts.hpp"

namespace havenrun::sample {

inline constexpr const char* ARENA_MAP = "Sample-Waves";

// The arena's map package: a hall and a yard joined by a corridor whose door
// the welder seals and zeds bash; the player starts and the trader's shop with
// its shopkeepers, teleporters, door and path in the hall; zombie volumes in
// both rooms; path nodes through the door; ammunition and a vest at fixed
// spots and weapons at random ones; lamps and a fountain of sparks; in the
// yard two lifts and a toppled crate with a jump pad at its foot.
ByteVec arena_map_package();

} // namespace havenrun::sample

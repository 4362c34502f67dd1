#pragma once
// "Sample-Waves": a walled arena for a whole match of the sample's wave game.
#include "sample_parts.hpp"

namespace havenrun::sample {

inline constexpr const char* ARENA_MAP = "Sample-Waves";

// The arena's map package: a 40 m square floor inside four walls, the player
// start near the west wall, two open zombie volumes in the far corners and a
// ring of path nodes around the middle.
ByteVec arena_map_package();

} // namespace havenrun::sample

#pragma once
// Glowing materials: the glow material extension's per-map records.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "world/map/glow_record.hpp"

namespace render::glow {

// Per map: the translator's glow records and their index by material key.
struct MapGlow {
    std::vector<world::map::GlowRecord> records;
    std::unordered_map<world::map::MaterialKey, std::size_t> index;
};

} // namespace render::glow

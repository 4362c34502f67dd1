#pragma once
// Pain volumes and kill heights hurting the player and zeds.
#include <string_view>
#include <vector>

#include "core/entity.hpp"

#include "world/physvol.hpp"

namespace player::pain {

// Per map: inserted by the level loader, reset at unload.
struct PainVolumes {
    std::vector<world::physvol::PainVolume> volumes;
};

// Damage the level deals a zed: "fell_out_of_world", "pain_volume", "crushed".
struct LevelDamageZed {
    std::string_view reason;
    core::Entity zed;
    float damage = 0.0f;
};

} // namespace player::pain

#pragma once
// Pain volumes and kill heights hurting the player and zeds.
#include <vector>

#include "world/physvol.hpp"

namespace player::pain {

// Per map: inserted by the level loader, reset at unload.
struct PainVolumes {
    std::vector<world::physvol::PainVolume> volumes;
};

} // namespace player::pain

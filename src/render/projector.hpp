#pragma once
// The level's projectors (decals cast onto BSP, meshes and terrain) as the
// level loader hands them over.
#include <vector>

#include "pkg_assets/level_actors.hpp"

namespace render::projector {

// Per map: inserted by the level loader, in the level's order.
struct MapProjectors {
    std::vector<pkg_assets::level::ProjectorActor> projectors;
};

} // namespace render::projector

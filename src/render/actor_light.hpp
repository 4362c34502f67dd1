#pragma once
// Per-vertex lighting of moving and unbaked meshes from the level's lights.
#include <vector>

#include "pkg_assets/level_actors.hpp"

namespace render::actor_light {

// Per map: the level's light records as read, removed at unload.
struct MapLightList {
    std::vector<pkg_assets::level::LightActor> lights;
};

} // namespace render::actor_light

#pragma once
// Per-vertex lighting of moving and unbaked meshes from the level's lights.
#include <array>
#include <vector>

#include "pkg_assets/level_actors.hpp"

namespace render::actor_light {

// Per map: the level's light records as read, removed at unload.
struct MapLightList {
    std::vector<pkg_assets::level::LightActor> lights;
};

// Per map, only with BH_LIGHT_CALIBRATE: samples of the level's stored vertex
// light to compare the actor lighting with. Each sample is the world position
// (engine units), the world normal (unit or zero) and the stored light's red,
// green and blue as stored sRGB values.
struct CalibrationSamples {
    std::vector<std::array<float, 9>> samples;
};

} // namespace render::actor_light

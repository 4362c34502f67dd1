#pragma once
// The served game's linear distance fog. The renderer's fog library holds both
// forms (fog_lib in the GPU layer's shaders): the engine's, by distance from
// the camera mixed in linear light, and the served game's, by planar depth
// along the view axis mixed as stored (sRGB-encoded) values. FogPlugin makes
// every camera's fog the served game's, unless BH_ENGINE_FOG is set.
#include "core/app.hpp"
#include "render/gpu/components.hpp"

#include <cstdint>

namespace render::fog {

// Set once the served game's fog is in place; counts the frames until then.
struct FogPatchState {
    bool done = false;
    std::uint32_t frames = 0;
};

// Puts the served game's fog in place at its first run and writes "fog_shader".
void patch_engine_fog(core::Local<FogPatchState> state, core::Commands commands);

struct FogPlugin {
    void build(core::App& app) const;
};

} // namespace render::fog

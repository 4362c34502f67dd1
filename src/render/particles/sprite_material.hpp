#pragma once
// The particle sprite material of the regular and alpha-blended draw styles:
// one texture times the particle's colour, unlit and fogged. Drawn with the
// renderer's unlit kind, not the standard one: a software driver runs every
// branch of a shader, so an unlit standard material still paid the light
// loop, the shadow-map reads and the lightmap at each fragment, and flames
// near the camera cover the picture many times over.
#include <cstdint>

#include "core/asset.hpp"
#include "render/gpu/components.hpp"

namespace render::particles {

struct SpriteMaterial {
    core::Handle<render::gpu::Image> texture;
    bool alpha_blend = false; // else alpha-tested at one half
    std::uint32_t version = 0;
    void modified() { ++version; }
};

} // namespace render::particles

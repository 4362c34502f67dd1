#pragma once
// The particle modulate material: the screen multiplied by one texture.
#include <cstdint>

#include "core/asset.hpp"
#include "render/gpu/components.hpp"

namespace render::particles {

struct ModulateMaterial {
    core::Handle<render::gpu::Image> texture;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

} // namespace render::particles

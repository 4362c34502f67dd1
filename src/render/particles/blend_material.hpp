#pragma once
// The particle blend material: one texture drawn with a served-game frame
// buffer blend. Level surfaces that modulate or add use it too.
#include <glm/vec4.hpp>

#include <cstdint>

#include "core/asset.hpp"
#include "render/gpu/components.hpp"

namespace render::particles {

struct BlendMaterial {
    glm::vec4 uv_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 uv_offset{0.0f};
    glm::vec4 params{0.0f}; // x alpha cutoff (0 off), y 1 for the modulate code
    core::Handle<render::gpu::Image> texture;
    // 3 One/One, 4 One/InvSrcAlpha, 5 Zero/InvSrcColor, 6 One/InvSrcColor,
    // 7 SrcAlpha/One, 8 DestColor/SrcColor.
    std::uint8_t blend = 3;
    std::uint8_t z_write = 0;
    std::uint8_t z_test = 1;
    std::uint8_t two_sided = 1;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

} // namespace render::particles

#pragma once
// The per-material record of the glow material extension: what a material
// needs beyond the standard material (glow and mask layers, colour modifier,
// alpha test, detail), made by the material translation of the load pass.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/asset.hpp"
#include "pkg_assets/tex_modifier.hpp"
#include "render/gpu/components.hpp"

namespace world::map {

// A material's identity: the asset id of its standard material.
using MaterialKey = std::uint64_t;

struct GlowRecord {
    std::string name;
    std::optional<std::array<float, 4>> colour_modifier;
    std::vector<pkg_assets::material::TexModifier> base_modifiers;
    std::vector<pkg_assets::material::TexModifier> glow_modifiers;
    std::vector<pkg_assets::material::TexModifier> mask_modifiers;
    core::Handle<render::gpu::Image> glow_image; // empty: none
    core::Handle<render::gpu::Image> mask_image;
    std::array<float, 4> detail_matrix{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 2> detail_offset{0.0f, 0.0f};
    core::Handle<render::gpu::Image> detail_image;
    std::uint32_t alpha_test = 0;
    float alpha_ref = 0.0f;
    // Set by the material sequences: a fade between sequence items, the
    // sequence variants and the environment material the record drives.
    bool fade = false;
    bool sequences = false;
    bool linked_material = false;
};

} // namespace world::map

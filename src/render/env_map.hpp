#pragma once
// Environment-mapped materials: a cube map reflected about the surface and
// blended with the base colour through a mask's alpha, lit only by the baked
// vertex colour, with the glow layer and the colour modifier of the glow
// library on top. The level loader makes the materials; EnvMapPlugin
// registers the kind.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "render/glow.hpp"
#include "render/gpu/plugin.hpp"

namespace render::env_map {

// Bits of EnvExt::flags.
namespace env_flag {
inline constexpr std::uint32_t swap_layers = 1;  // the mask weighs the environment instead of the base colour
inline constexpr std::uint32_t invert_mask = 2;  // one minus the mask alpha
inline constexpr std::uint32_t camera_space = 4; // look the cube up in camera space
} // namespace env_flag

// The extension's fields, bound at 100 (flags), 101 (cube), 103 (mask),
// 110 (the glow block), 111 (glow texture) and 113 (glow mask). Empty image
// handles bind the renderer's white fallback of the binding's kind.
struct EnvExt {
    std::uint32_t flags = 0;
    core::Handle<gpu::Image> cubemap;
    core::Handle<gpu::Image> mask;
    glow::GlowParams glow_params; // no glow flags: no glow layer and no colour modifier
    core::Handle<gpu::Image> glow;
    core::Handle<gpu::Image> glow_mask;
    void append_values(std::vector<gpu::MaterialValue>& values) const;
};

using EnvMaterial = gpu::ExtendedMaterial<EnvExt>;

// The shader with the glow library spliced in at "//GLOW_LIB".
std::string assemble_env_shader();
std::vector<gpu::BindingDesc> env_bindings();

struct EnvMapPlugin {
    void build(core::App& app) const;
};

} // namespace render::env_map

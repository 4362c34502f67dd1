#pragma once
// Baked-light materials: level meshes carry the served game's stored light as
// vertex colours; BakedExt draws that colour with the renderer's own lighting
// of the frame's lights added on top, an optional detail stage mixed on stored
// values, and the terrain layer and decoration modes. A swappable level mesh
// wears its plain standard material while no light sphere reaches it and its
// BakedExt material (with an all-black lightmap) while one does.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/transform.hpp"
#include "render/gpu/plugin.hpp"

namespace render::actor_light {
struct DynamicLights;
}
namespace render::glow {
struct GlowExt;
}
namespace render::light_effects {
struct LightEffects;
}

namespace render::baked {

// Bits of BakedExt::flags.
namespace baked_flag {
inline constexpr std::uint32_t terrain_weighted = 1;  // terrain layer 0: opaque, colour times its weight
inline constexpr std::uint32_t terrain_fog_black = 2; // additive terrain layers: fog toward black
inline constexpr std::uint32_t terrain_deco = 4;      // decoration copy faded by its distance
inline constexpr std::uint32_t detail = 8;            // the detail texture stage
} // namespace baked_flag

// The extension's fields, bound at 100 to 104 (four uniforms and the detail
// texture with its sampler).
struct BakedExt {
    std::uint32_t flags = 0;
    glm::vec4 fade{0.0f};                                // x: fade start, y: gone beyond (engine units)
    glm::vec4 detail_linear{1.0f, 0.0f, 0.0f, 1.0f};     // 2x2 matrix, column by column
    glm::vec4 detail_offset{0.0f};                       // xy offset; z > 0.5: the mesh's own coordinates
    core::Handle<gpu::Image> detail;                     // empty: the fallback image
    void append_values(std::vector<gpu::MaterialValue>& values) const;
};

using BakedMaterial = gpu::ExtendedMaterial<BakedExt>;

// The function spliced into the shader at "//DETAIL_FN":
// detail_stage(stored, detail) = clamp(stored * detail * 2, 0, 1).
std::string_view detail_function();
inline constexpr std::string_view DETAIL_FN_MARKER = "//DETAIL_FN";
std::vector<gpu::BindingDesc> baked_bindings();

// A light's reach this frame (engine units).
struct LightSphere {
    glm::vec3 position{0.0f};
    float radius = 0.0f;
};

// A swappable level mesh: its two materials and its bounding sphere in its
// own space; `lit` tells which material it wears.
struct BakedSwap {
    core::Handle<gpu::StandardMaterial> plain_material;
    core::Handle<BakedMaterial> lit_material;
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    bool lit = false;
};

// The component for a mesh: the centre of its bounds and the length of their
// half extents; a mesh without points counts as a sphere of radius 1,000,000.
BakedSwap baked_swap_for(core::Handle<gpu::StandardMaterial> plain, core::Handle<BakedMaterial> lit,
                         const gpu::MeshData& mesh);

// Whether some sphere reaches the mesh's sphere placed by `global` (strictly
// nearer than the two radii together).
bool reached(const std::vector<LightSphere>& spheres, const core::GlobalTransform& global, const BakedSwap& swap);

// The all-black lightmap a lit baked mesh takes its indirect light from.
struct BlackLightmap {
    core::Handle<gpu::Image> image;
};

// The last logged pair (lit meshes, meshes with both a baked and a glow material).
struct SwapLog {
    std::uint64_t lit_meshes = 0;
    std::uint64_t doubled = 0;
};

// One frame of the swap for these spheres: flips the meshes whose reach
// changed and returns the number of meshes reached.
std::uint64_t swap_meshes(const std::vector<LightSphere>& spheres, const BlackLightmap& black,
                          core::Query<core::Entity, const core::GlobalTransform&, core::Mut<BakedSwap>> meshes,
                          core::Commands& commands);
// Writes "baked_swap" when the pair differs from the last logged one.
void log_swap(SwapLog& log, std::uint64_t lit_meshes, std::uint64_t doubled, std::size_t spheres);

// Each frame: the swappable level meshes that a dynamic light or a light
// effect reaches wear their baked-light material, the others their plain one.
// Without the lights or the black lightmap nothing is swapped.
void swap_baked(core::Commands commands, std::optional<core::Res<actor_light::DynamicLights>> dynamic,
                std::optional<core::Res<light_effects::LightEffects>> effects,
                std::optional<core::Res<BlackLightmap>> black,
                core::Query<core::Entity, const core::GlobalTransform&, core::Mut<BakedSwap>> meshes,
                core::Query<const gpu::MeshMaterial3d<BakedMaterial>&,
                            const gpu::MeshMaterial3d<gpu::ExtendedMaterial<glow::GlowExt>>&>
                    doubled,
                core::Local<SwapLog> log);

// The fragment shader of the baked-light kind as registered: the detail
// function spliced in, before the shared libraries.
std::string baked_kind_source();

struct BakedPlugin {
    void build(core::App& app) const;
};

} // namespace render::baked

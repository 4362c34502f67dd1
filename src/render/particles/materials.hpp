#pragma once
// The particle materials as drawn materials: the modulate and blend kinds,
// their shaders and their pipeline state.
#include "core/app.hpp"
#include "render/gpu/types.hpp"
#include "render/particles/blend_material.hpp"
#include "render/particles/modulate_material.hpp"
#include "render/particles/sprite_material.hpp"

namespace render::particles {

// The blend factors of a served-game frame-buffer blend code: 4 One/InvSrcAlpha,
// 5 Zero/InvSrcColor, 6 One/InvSrcColor, 7 SrcAlpha/One, 8 DestColor/SrcColor,
// any other One/One; alpha blends over (One, InvSrcAlpha).
render::gpu::BlendFactors blend_code_factors(std::uint8_t code);

// The fixed-function state of a blend material: its code's blend equation,
// culling, depth test and write.
render::gpu::PipelineKey blend_pipeline_key(const BlendMaterial& material);
render::gpu::PipelineKey modulate_pipeline_key();

// The modulate and blend kinds: their fragment shaders and bindings.
render::gpu::MaterialKindDesc modulate_kind();
render::gpu::MaterialKindDesc blend_kind();

// A sprite material as the renderer's unlit kind draws it: the texture times
// the vertex colour, fogged, alpha-blended or tested at one half, two-sided.
render::gpu::Material sprite_material(const render::gpu::StandardMaterials& kinds, const SpriteMaterial& material);

// Registers the particle material types (and their kinds where a GPU is present).
void add_particle_materials(core::App& app);

} // namespace render::particles

#pragma once
// The served game's combiner materials: chains of up to eight Direct3D-style
// texture stages. This module holds the stages' uniform block and its byte
// writer, the GLSL library that evaluates the stages per fragment (spliced at
// "//COMB_LIB" into the additive combiner shader and the glow shader), and the
// additive combiner material with its per-frame texture animation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "pkg_assets/tex_modifier.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/std140.hpp"

namespace render::combiner {

// One texture stage. ops: colour operation, colour arguments 1 and 2, texture
// slot; alpha_ops: alpha operation and arguments (w unread); linear: the 2x2
// texture matrix column by column (m00, m10, m01, m11); offset: x, y
// translation (z, w unread).
struct CombStage {
    std::array<std::uint32_t, 4> ops{2, 1, 1, 255};
    std::array<std::uint32_t, 4> alpha_ops{2, 1, 1, 0};
    std::array<float, 4> linear{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> offset{0.0f, 0.0f, 0.0f, 0.0f};
    friend bool operator==(const CombStage&, const CombStage&) = default;
};

inline constexpr std::size_t MAX_STAGES = 8;

// The combiner uniform block. Stage slots beyond `count` hold the neutral
// stage (the default CombStage), which passes the current value through.
struct CombParams {
    std::array<CombStage, MAX_STAGES> stages{};
    std::array<float, 4> tfactor{0.0f, 0.0f, 0.0f, 0.0f}; // stored values, enter the stages unconverted
    std::array<float, 4> cmod{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t count = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const CombParams&, const CombParams&) = default;
};

// Bits of CombParams::flags; the alpha reference sits in bits 8 to 15.
namespace comb_flag {
inline constexpr std::uint32_t colours_base = 1;
inline constexpr std::uint32_t camera_space = 2;
inline constexpr std::uint32_t glow_colour = 4;
inline constexpr std::uint32_t colour_modifier = 8;
inline constexpr std::uint32_t alpha_test = 16;
} // namespace comb_flag

// Texture slots of CombStage::ops w.
inline constexpr std::uint32_t CUBE_SLOT = 4;
inline constexpr std::uint32_t NO_TEXTURE_SLOT = 255;

// The block's GPU layout: these offsets are part of the format.
namespace comb_layout {
namespace s = gpu::std140;
inline constexpr std::size_t stage_ops = 0;
inline constexpr std::size_t stage_alpha_ops = s::place(stage_ops + 16, s::Member::Vec4);
inline constexpr std::size_t stage_linear = s::place(stage_alpha_ops + 16, s::Member::Vec4);
inline constexpr std::size_t stage_offset = s::place(stage_linear + 16, s::Member::Vec4);
inline constexpr std::size_t stage_size = s::align_up(stage_offset + 16, 16);
inline constexpr std::size_t stages = 0;
inline constexpr std::size_t tfactor = s::place(stages + MAX_STAGES * stage_size, s::Member::Vec4);
inline constexpr std::size_t cmod = s::place(tfactor + 16, s::Member::Vec4);
inline constexpr std::size_t count = s::place(cmod + 16, s::Member::Scalar);
inline constexpr std::size_t flags = s::place(count + 4, s::Member::Scalar);
inline constexpr std::size_t size = s::align_up(flags + 4, 16);
static_assert(stage_alpha_ops == 16 && stage_linear == 32 && stage_offset == 48 && stage_size == 64);
static_assert(tfactor == 512 && cmod == 528 && count == 544 && flags == 548 && size == 560);
} // namespace comb_layout

// Writes the block into a uniform buffer's bytes, growing them to 560 bytes.
void write_comb_params(const CombParams& params, std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> comb_params_bytes(const CombParams& params);

// A combiner as the level loader describes it: its texture slots 0 to 3, the
// static block, the cube texture and one texture-modifier list per stage
// (stage i's transform follows list i; an empty list leaves it static).
struct CombSource {
    std::array<core::Handle<gpu::Image>, 4> textures; // empty: none
    CombParams params;
    core::Handle<gpu::Image> cube;
    std::vector<std::vector<pkg_assets::material::TexModifier>> stage_mods;
};

// The GLSL library spliced at "//COMB_LIB" (begins with a line feed). It
// declares the block at binding 120 of set 1 and the textures at 121 and 123
// to 126 (binding 122's sampler is 121's own: the four 2D textures are read
// through it), and comb_encode, comb_decode, comb_env_dir, comb_sample,
// comb_eval and comb_fragment.
std::string_view comb_library();
inline constexpr std::string_view COMB_LIB_MARKER = "//COMB_LIB";

// The bindings the library declares, for a material kind that splices it.
std::vector<gpu::BindingDesc> comb_bindings();
// The values of those bindings, in their order.
void append_comb_values(const CombParams& params, const std::array<core::Handle<gpu::Image>, 4>& textures,
                        const core::Handle<gpu::Image>& cube, std::vector<gpu::MaterialValue>& values);

// ---- the additive combiner material

// Combiner-only surfaces: the stages and nothing else, blended by `blend`
// (4 premultiplied over, 5 darken, 6 screen, 7 alpha-weighted add, 8
// modulate 2x, else add).
struct CombAddMaterial {
    CombParams comb;
    core::Handle<gpu::Image> comb_tex0;
    core::Handle<gpu::Image> comb_tex1;
    core::Handle<gpu::Image> comb_tex2;
    core::Handle<gpu::Image> comb_tex3;
    core::Handle<gpu::Image> comb_cube;
    std::uint8_t blend = 3;
    bool depth_write = false;
    bool depth_test = true;
    bool two_sided = false;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// The pipeline state of the material's key (blend, depth write, depth test, two-sided).
gpu::PipelineKey comb_add_pipeline_key(const CombAddMaterial& material);
// The pipeline constants of a block: its stage count and each counted
// stage's texture slot, so its pipeline reads only those textures.
gpu::PipelineConstants comb_constants(const CombParams& params);
// The fragment shader of the material, with the library spliced in.
std::string comb_add_fragment_source();

// Per map: the additive combiner materials whose stages move, with their
// sources, and the number of "combiner_uv" events written.
struct MapCombAdditive {
    std::vector<std::pair<core::Handle<CombAddMaterial>, CombSource>> entries;
    std::uint64_t uv_logs = 0;
};

// Rewrites each entry's stage transforms for the clock; a material is written
// only when its block changed.
void animate_additive(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapCombAdditive> additive,
                      core::ResMut<core::Assets<CombAddMaterial>> materials);
// The frame's work, for any clock value.
void animate_additive_at(float t, MapCombAdditive& additive, core::Assets<CombAddMaterial>& materials);

struct CombinerPlugin {
    void build(core::App& app) const;
};

} // namespace render::combiner

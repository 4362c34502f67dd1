#pragma once
// Glowing materials: the standard lit material extended by GlowExt (a glow
// layer with an optional mask, a cross-fade of two base textures, a detail
// texture, an alpha test and a colour modifier, all mixed on stored sRGB
// values as the served game mixes its stages), the per-map table of glowing
// materials the level loader fills, the swap of level meshes to their glow
// materials and the per-frame animation of their texture transforms.
#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "pkg_assets/tex_modifier.hpp"
#include "render/combiner.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/std140.hpp"
#include "render/mat_seq.hpp"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace render::env_map {
struct EnvExt;
}

namespace render::glow {

using Modifiers = std::vector<pkg_assets::material::TexModifier>;
using ImageHandle = core::Handle<gpu::Image>; // empty: no texture

// The glow uniform block (binding 110), laid out by the std140 rules. A 2x2
// texture matrix is stored column by column (M00, M10, M01, M11): the shader's
// coordinate is (x*u + z*v + offset.x, y*u + w*v + offset.y).
struct GlowParams {
    glm::vec4 glow_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 mask_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 offsets{0.0f};        // xy: glow offset, zw: mask offset
    glm::vec4 fade_from_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 fade_to_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 fade_offsets{0.0f};   // xy: first fade texture, zw: second
    glm::vec4 cmod{1.0f};           // colour modifier on stored values, and alpha
    std::uint32_t flags = 0;        // GLOW_* bits
    float fade_alpha = 0.0f;        // weight of the second fade texture
    float alpha_ref = 0.0f;         // alpha-test reference, 0..1
    float padding = 0.0f;
    glm::vec4 detail_linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 detail_offset{0.0f};  // xy: offset; z: 1 when the detail follows the mesh's own coordinates
};
static_assert(sizeof(GlowParams) == 160);

inline constexpr std::uint32_t GLOW_LAYER = 1;  // the glow layer is drawn
inline constexpr std::uint32_t GLOW_MASKED = 2; // ... weighted by the mask texture's alpha
inline constexpr std::uint32_t GLOW_FADE = 4;   // the base colour cross-fades two textures
inline constexpr std::uint32_t GLOW_CMOD = 8;   // the colour modifier applies
inline constexpr std::uint32_t GLOW_ALPHA_TEST = 16;
inline constexpr std::uint32_t GLOW_DETAIL = 32;
// The parts a glow look's pipeline has (its constant GLOW_PARTS_ID): the
// flags' texture parts above, the combiner's stages, and the bit that marks
// the set as named (none leaves every part to the flags).
inline constexpr std::uint32_t GLOW_PART_COMB = 64;
inline constexpr std::uint32_t GLOW_PARTS_NAMED = 1u << 31;
inline constexpr std::size_t GLOW_PARTS_ID = 9;

// Floats compare by value, so a NaN never equals anything.
bool same_params(const GlowParams& a, const GlowParams& b);

// The combiner block that switches the combiner off: eight neutral stages,
// zero tfactor and colour modifier, no stages counted, no flags.
combiner::CombParams identity_comb();

// The material extension: the uniform block, the combiner layer and the
// textures beside the standard material's own bindings.
struct GlowExt {
    GlowParams params;
    ImageHandle glow;      // 111
    ImageHandle mask;      // 113
    ImageHandle fade_from; // 115
    ImageHandle fade_to;   // 117
    combiner::CombParams comb = identity_comb(); // 120; bit 1 of its flags colours the base, bit 4 the glow
    ImageHandle comb_tex0; // 121 (its sampler serves all four)
    ImageHandle comb_tex1; // 123
    ImageHandle comb_tex2; // 124
    ImageHandle comb_tex3; // 125
    ImageHandle comb_cube; // 126
    ImageHandle detail;    // 128
    void append_values(std::vector<gpu::MaterialValue>& values) const;
    // The pipeline reads only the textures of the parts this look has.
    void specialize(gpu::PipelineKey& key) const;
};

using GlowMaterial = gpu::ExtendedMaterial<GlowExt>;
// The environment-mapped material, whose glow layer can follow an entry's sequences.
using EnvMaterial = gpu::ExtendedMaterial<env_map::EnvExt>;

// The extension's bindings beside the standard material's, in value order.
std::vector<gpu::BindingDesc> glow_bindings();

// ---- the per-map table

// A texture with the modifier list that moves it.
struct GlowLayer {
    ImageHandle texture;
    Modifiers mods;
};

// What a glow material shows for one combination of material-sequence frames.
struct GlowVariant {
    std::optional<GlowLayer> glow;
    std::optional<GlowLayer> mask;
    std::optional<combiner::CombSource> comb;
    ImageHandle texture; // the base colour texture
    gpu::BlendMode alpha_mode = gpu::BlendMode::Opaque;
    float alpha_cutoff = 0.5f;
    Modifiers base_mods;
    glm::vec4 base_color{1.0f};
};

// An entry's binding to the map's material sequences: the followed
// sequences, the default key and the variant of each key, and the variants.
struct GlowSequence {
    mat_seq::SequenceBinding binding;
    std::vector<GlowVariant> variants;
};

// A detail texture with its transform (offset z: 1 follows the mesh's own
// coordinates, else the base texture's transformed ones).
struct GlowDetail {
    ImageHandle texture;
    glm::vec4 linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 offset{0.0f};
};

// One glowing served-game material, as the level loader records it.
struct GlowEntry {
    std::string name;
    std::optional<combiner::CombSource> comb; // the combiner layer
    Modifiers base_mods;
    Modifiers glow_mods;
    Modifiers mask_mods;
    std::optional<GlowSequence> sequence;
    std::optional<core::Handle<EnvMaterial>> env; // its glow layer follows the sequences too
    // Seeds of the glow material at time zero.
    ImageHandle glow;
    ImageHandle mask;
    std::optional<glm::vec4> cmod;
    std::optional<float> alpha_ref;
    std::optional<GlowDetail> detail;
};

// A glow material whose entry can change after loading.
struct GlowItem {
    core::Handle<GlowMaterial> material;
    std::size_t entry = 0;
};

// The key of a standard material: its asset id as (generation << 32) | index.
using MaterialKey = std::uint64_t;
MaterialKey material_key(core::AssetId<gpu::StandardMaterial> id);

// The last sequence state an entry showed and the "glow_seq_variant" events
// it wrote.
struct VariantLog {
    mat_seq::ResolvedVariant state;
    std::uint32_t events = 0;
};

// Per map (reset on unload): the glowing materials and what the run time made of them.
struct MapGlow {
    std::vector<GlowEntry> entries;
    std::unordered_map<MaterialKey, std::size_t> by_material; // standard material -> entry
    std::unordered_map<MaterialKey, core::Handle<GlowMaterial>> made;
    std::unordered_map<std::size_t, std::uint32_t> mesh_logs; // "glow_mesh_at" events per entry
    std::uint64_t meshes_swapped = 0;
    std::unordered_set<MaterialKey> missing_logged; // standard materials found missing, logged once
    std::vector<GlowItem> items;
    std::optional<float> first_time;
    std::optional<float> last_uv_log;
    std::unordered_map<std::size_t, VariantLog> variant_log; // per entry
};

// Whether the entry's look can change after loading (sequences or moving layers).
bool entry_moves(const GlowEntry& entry);

// The extension that shows `entry` at time zero.
GlowExt glow_params(const GlowEntry& entry);

// The layer slot values of a modifier list at t: the matrix column by column
// and the translation.
struct LayerTransform {
    glm::vec4 linear{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec2 offset{0.0f};
};
LayerTransform layer_at(const Modifiers& mods, float t);
// The standard material's UV transform of a layer transform, and the
// six-number equality of two of them.
gpu::UvTransform uv_transform_of(const LayerTransform& layer);
bool same_uv_transform(const gpu::UvTransform& a, const gpu::UvTransform& b);

// Sets the combiner layer of `ext` for time t: the block of `source` at t and
// its textures, or the identity block and no textures without a source.
void glow_layer_params(GlowExt& ext, const std::optional<combiner::CombSource>& source, float t);

// Equality of two colours: every component equal as a float.
bool variant_eq(const glm::vec4& a, const glm::vec4& b);

// Whether a rebuilt glow material equals the stored one (the fields the
// animation may change; the detail texture is not compared).
bool same_glow_material(const GlowMaterial& a, const GlowMaterial& b);

// ---- shader text

// "//GLOW_LIB": the glow block and textures at 110 to 114 and glow_encode,
// glow_decode, apply_color_mod, apply_glow, apply_glow_colour.
std::string_view glow_library();
// The bindings the library declares (the block at 110, the glow texture at
// 111 and the glow mask at 113, each read through its own sampler), for any
// material kind that splices it; every one must be bound.
std::vector<gpu::BindingDesc> glow_library_bindings();

// Byte offsets of GlowParams in the std140 block.
namespace glow_layout {
namespace s = gpu::std140;
inline constexpr std::size_t glow_linear = 0;
inline constexpr std::size_t mask_linear = s::place(glow_linear + 16, s::Member::Vec4);
inline constexpr std::size_t offsets = s::place(mask_linear + 16, s::Member::Vec4);
inline constexpr std::size_t fade_from_linear = s::place(offsets + 16, s::Member::Vec4);
inline constexpr std::size_t fade_to_linear = s::place(fade_from_linear + 16, s::Member::Vec4);
inline constexpr std::size_t fade_offsets = s::place(fade_to_linear + 16, s::Member::Vec4);
inline constexpr std::size_t cmod = s::place(fade_offsets + 16, s::Member::Vec4);
inline constexpr std::size_t flags = s::place(cmod + 16, s::Member::Scalar);
inline constexpr std::size_t fade_alpha = s::place(flags + 4, s::Member::Scalar);
inline constexpr std::size_t alpha_ref = s::place(fade_alpha + 4, s::Member::Scalar);
inline constexpr std::size_t padding = s::place(alpha_ref + 4, s::Member::Scalar);
inline constexpr std::size_t detail_linear = s::place(padding + 4, s::Member::Vec4);
inline constexpr std::size_t detail_offset = s::place(detail_linear + 16, s::Member::Vec4);
inline constexpr std::size_t size = s::align_up(detail_offset + 16, 16);
static_assert(offsets == 32 && cmod == 96 && flags == 112 && fade_alpha == 116 && alpha_ref == 120);
static_assert(detail_linear == 128 && detail_offset == 144 && size == 160 && size == sizeof(GlowParams));
} // namespace glow_layout

// The block's bytes, written member by member at those offsets.
std::vector<std::uint8_t> glow_block_bytes(const GlowParams& params);
// "//DETAIL_FN": detail_stage(stored, detail) = clamp(stored * detail * 2, 0, 1).
std::string_view detail_library();
// The glow material's fragment stage before its libraries are spliced in.
std::string_view glow_fragment_source();
// Replaces the first occurrence of "//GLOW_LIB", of "//COMB_LIB" and of "//DETAIL_FN".
std::string assemble_glow_shader(std::string_view source);

// ---- systems

// Gives newly added meshes whose standard material glows their glow material.
// The first mesh of a material that follows sequences also gets hidden
// copies showing its other looks, for the renderer's first-frame warm-up.
void apply_glow(core::Query<core::Entity, const gpu::MeshMaterial3d<gpu::StandardMaterial>&,
                            core::Maybe<const core::Transform&>, core::Maybe<const gpu::Mesh3d&>,
                            core::Maybe<const gpu::Lightmap&>, core::Added<gpu::MeshMaterial3d<gpu::StandardMaterial>>>
                    meshes,
                core::ResMut<MapGlow> glow, core::Res<core::Assets<gpu::StandardMaterial>> standards,
                core::ResMut<core::Assets<GlowMaterial>> materials, core::Commands commands);

// Every frame after the sequences ticked: glow materials that follow
// material sequences show their current variant, the others move their
// texture transforms and combiner stages (logged during the first seconds of
// a map).
void animate_glow(core::Res<core::Time<>> time, core::ResMut<MapGlow> glow,
                  core::Res<mat_seq::MapSequences> sequences, core::ResMut<core::Assets<GlowMaterial>> materials,
                  std::optional<core::ResMut<core::Assets<EnvMaterial>>> env_materials);

// One run at clock t: the sequence pass, the environment pass (when the
// environment materials' store exists), then the static pass.
void animate_glow_at(float t, MapGlow& glow, const mat_seq::MapSequences& sequences,
                     core::Assets<GlowMaterial>& materials, core::Assets<EnvMaterial>* env_materials = nullptr);
// The sequence pass: items whose entry follows sequences.
void animate_sequences(MapGlow& glow, const mat_seq::MapSequences& sequences, core::Assets<GlowMaterial>& materials,
                       float t);
// The environment pass: the glow layers of the environment materials of
// entries that follow sequences show the current variant (no cross-fade).
void animate_env(const MapGlow& glow, const mat_seq::MapSequences& sequences,
                 core::Assets<EnvMaterial>& env_materials, float t);
// The static pass: items whose entry follows no sequence.
void animate_static(MapGlow& glow, core::Assets<GlowMaterial>& materials, float t);

// The glow material that shows variant `state` of `sequence` at t, built on
// a copy of `stored`.
GlowMaterial variant_material(const GlowMaterial& stored, const GlowSequence& sequence,
                              const mat_seq::ResolvedVariant& state, float t);

struct GlowPlugin {
    void build(core::App& app) const;
};

} // namespace render::glow

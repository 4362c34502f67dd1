#pragma once
// Material translation: a served-game material reference in, render materials
// out, once per distinct material and load pass, with the blend decisions, the
// glow records and the UV animations the run time needs.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "core/asset.hpp"
#include "pkg_assets/material.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/env_map.hpp"
#include "render/particles/blend_material.hpp"
#include "render/glow.hpp"
#include "render/mat_seq.hpp"
#include "world/map/textures.hpp"
#include "world/uv_anim.hpp"

namespace world::map {

namespace mat = pkg_assets::material;

// A material's identity: the asset id of its standard material.
using MaterialKey = render::glow::MaterialKey;

using StandardHandle = core::Handle<render::gpu::StandardMaterial>;
using BlendHandle = core::Handle<render::particles::BlendMaterial>;
using BakedHandle = core::Handle<render::baked::BakedMaterial>;
using CombAddHandle = core::Handle<render::combiner::CombAddMaterial>;
using EnvHandle = core::Handle<render::env_map::EnvMaterial>;
// A combiner build: the stages' block, images and modifier lists.
using CombProgram = render::combiner::CombSource;

// What a translation gives: the standard material (none: not drawn) and the
// size of the material's texture.
struct TranslatedMaterial {
    std::optional<StandardHandle> material;
    std::uint32_t width = 256;
    std::uint32_t height = 256;
};

// How a material is drawn in place of its standard material.
enum class DrawnAs : std::uint8_t { modulate = 0, additive = 1, env = 2, comb_additive = 3 };
const char* drawn_as_name(std::optional<DrawnAs> kind); // "standard" for none

struct DrawnEntry {
    DrawnAs kind = DrawnAs::modulate;
    BlendHandle blend;  // for modulate and additive
    CombAddHandle comb; // for comb_additive
    EnvHandle env;      // for env
};

// How a texture (or a combiner that was not drawn) is sampled: its coordinate
// text, the combiner's operation byte and the rank (2 fully, 1 approximately, 0 not drawn).
struct CoordinateSource {
    std::string text;
    std::uint8_t operation = 0;
    std::uint8_t rank = 0;
};

// The largest BSP polygon of a material: area in engine units squared, centre
// in served-game units and the stored normal.
struct LargestPolygon {
    float area = 0.0f;
    glm::vec3 centre{0.0f};
    glm::vec3 normal{0.0f};
};

struct BlendOutcome {
    std::string mode;
    std::string drawn;
    std::string why;
    bool exact = false;
};

// One pass's translation state; the load pass creates it and borrows the stores.
struct MaterialTranslator {
    TextureFetch textures;
    core::Assets<render::gpu::StandardMaterial>* standards = nullptr;
    core::Assets<render::particles::BlendMaterial>* blends = nullptr;
    core::Assets<render::baked::BakedMaterial>* baked = nullptr;          // none: no stored-light twins
    core::Assets<render::combiner::CombAddMaterial>* comb_adds = nullptr;
    core::Assets<render::env_map::EnvMaterial>* envs = nullptr; // none: environment maps draw as standard

    std::optional<std::optional<pkg_assets::package::PackageObject>> default_texture; // looked up once
    std::map<std::string, std::uint64_t> default_uses;                              // "owner:reason" -> count
    std::unordered_map<std::string, TranslatedMaterial> memo;
    std::unordered_map<MaterialKey, DrawnEntry> drawn_as;
    std::unordered_map<std::string, bool> opaque_textures;
    std::unordered_map<std::string, bool> mostly_opaque_alpha; // translucent-masked test per texture path
    std::unordered_map<std::string, BlendOutcome> blend_outcomes;
    std::unordered_map<MaterialKey, std::string> material_names;
    std::unordered_map<std::string, std::uint8_t> alpha_tests;
    std::vector<render::glow::GlowEntry> glow_records;
    std::unordered_map<MaterialKey, std::size_t> glow_index;
    std::unordered_set<std::string> glow_seen;
    std::unordered_map<std::string, std::string> glow_outcome;
    std::unordered_map<std::string, std::string> glow_refusal;
    std::unordered_map<std::string, std::string> sequence_outcome;
    std::vector<world::uv_anim::UvAnimEntry> uv_anims;
    std::unordered_map<MaterialKey, std::size_t> uv_index;
    std::unordered_map<std::string, std::string> color_mod_outcome;
    std::unordered_set<MaterialKey> color_modified;
    std::unordered_map<MaterialKey, StandardHandle> unlit_copies;
    std::unordered_map<MaterialKey, StandardHandle> unlit_twins; // colour-modified materials of unlit actors
    std::unordered_map<MaterialKey, BakedHandle> baked_twins;    // stored-light twins of translated materials
    std::uint64_t color_mod_mesh_parts = 0;       // static mesh parts of colour-modified materials
    std::uint64_t color_mod_unlit_mesh_parts = 0; // those of unlit actors whose record has a colour modifier
    std::uint64_t no_texture = 0;
    // Combiners: the additive combiner materials whose stages move, the cube
    // images by cubemap path (none: failed), and how combiner textures are sampled.
    std::vector<std::pair<CombAddHandle, CombProgram>> additive_combiners;
    std::unordered_map<std::string, std::optional<ImageHandle>> cubemaps;
    std::unordered_map<std::string, std::string> coordinate_labels; // material name -> drawing label
    std::unordered_map<std::string, CoordinateSource> coordinate_sources;
    // Details: outcome by material name, drawn details by key, and what the stages drew with them.
    std::unordered_map<std::string, std::string> detail_outcome;
    std::unordered_map<MaterialKey, std::string> detail_materials;
    std::unordered_map<MaterialKey, LargestPolygon> largest_polygons;
    std::uint64_t detail_bsp_polygons = 0;
    std::uint64_t detail_mesh_parts = 0;
    // Material sequences: one entry per sequence name, the additive materials
    // that follow them, and the variants made for them.
    std::vector<mat::MaterialSequence> sequences;
    std::unordered_map<std::string, std::size_t> sequence_names;
    std::vector<render::mat_seq::AdditiveSequence> additive_sequences;
    std::uint64_t variant_total = 0;
};

// The key of a standard material.
MaterialKey material_key(const StandardHandle& handle);

// Translates the material `ref` of `owner`; never fails.
TranslatedMaterial translate_material(MaterialTranslator& translator, const pkg_assets::package::PackageObject& owner,
                                      pkg_assets::package::ObjectRef ref, bool two_sided);
// The material's base image: its texture, combined with its opacity texture when it has one.
FetchResult base_image(MaterialTranslator& translator, const mat::MaterialDesc& desc);
// Registers a material derived from a translated one, so its glow and UV animation follow it.
void alias_material(MaterialTranslator& translator, MaterialKey source, const world::uv_anim::MaterialRef& derived);
// The unlit copy of a standard material, made once per source and aliased to it.
StandardHandle unlit_copy(MaterialTranslator& translator, const StandardHandle& source);
// Whether the material's glow record does something (or asks for the alpha test).
bool glow_test(const MaterialTranslator& translator, MaterialKey key);

// ---- blend modes, opacity and alpha test

struct AlphaMode {
    render::gpu::BlendMode mode = render::gpu::BlendMode::Opaque;
    float cutoff = 0.5f;
};
AlphaMode alpha_mode(const mat::MaterialDesc& desc);
// The frame-buffer blend code of the special material (3 to 8).
std::uint8_t blend_code(const mat::MaterialDesc& desc);
// z write, z test and two-sided bytes of the special material.
std::array<std::uint8_t, 3> special_depth(const mat::MaterialDesc& desc, bool two_sided);

struct BlendTexture {
    FetchResult image;
    bool opacity_dropped = false;
};
BlendTexture blend_texture(MaterialTranslator& translator, const mat::MaterialDesc& desc);
FetchResult tinted_texture(MaterialTranslator& translator, const pkg_assets::package::PackageObject& texture,
                           std::optional<std::array<float, 3>> tint, bool keep_alpha);
FetchResult opacity_texture(MaterialTranslator& translator, const pkg_assets::package::PackageObject& base,
                            const pkg_assets::package::PackageObject& opacity);

// Turns a colour-modifier blend back to opaque when every texture is opaque.
void color_mod_opacity(MaterialTranslator& translator, const std::string& name, mat::MaterialDesc& desc);
// Masked in place of translucent when fewer than 1 % of the alpha texels are partly transparent.
void translucent_masked(MaterialTranslator& translator, mat::MaterialDesc& desc);

struct Exactness {
    bool exact = false;
    std::string why;
};
Exactness translucent_reason(const mat::BlendState& record, const mat::MaterialDesc& desc);
void log_material_blend(MaterialTranslator& translator, const std::string& name,
                        const std::optional<StandardHandle>& standard, const mat::MaterialDesc& desc,
                        bool special_asked, bool opacity_dropped);
void alpha_test_glow(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                     const mat::MaterialDesc& desc, float cutoff);

// ---- combiner stages and limits

// The build of a combiner's layers (with the opacity texture as one more
// stage), or why it cannot be drawn: "too_many_stages", "too_many_textures",
// "texture_not_decoded", "two_cubemaps" or "cubemap_not_decoded".
std::expected<CombProgram, std::string> build_comb_program(MaterialTranslator& translator,
                                                           const pkg_assets::combiner::CombinerStageList& layers,
                                                           const std::optional<pkg_assets::package::PackageObject>& opacity);
render::combiner::CombAddMaterial comb_add_material(const CombProgram& program, std::uint8_t blend, std::uint8_t z_write,
                                                    std::uint8_t z_test, std::uint8_t two_sided);
// "{}/{}" of each combiner's two operation bytes.
std::vector<std::string> collect_material_stages(const std::vector<pkg_assets::combiner::CombinerMet>& combiners);
// The number of the build's four image slots in use.
std::size_t image_slots_used(const CombProgram& program);

// The combiner of a translation, before the base image: the build, and the
// first "material_combiner" event when there is none.
struct CombinerBuilds {
    std::optional<CombProgram> base;        // drawn as the material's base
    std::optional<CombProgram> glow_stages; // colours the glow layer
};
CombinerBuilds combiner_builds(MaterialTranslator& translator, const std::string& name, const mat::MaterialDesc& desc);
// The additive combiner material of a modulated or additive surface (blend code not 8).
void make_comb_additive(MaterialTranslator& translator, MaterialKey key, const CombProgram& build,
                        const mat::MaterialDesc& desc, std::uint8_t code, bool two_sided);
// Attaches the builds to the glow record (or notes why not) with their events.
struct AttachedCombiner {
    std::string name;
    MaterialKey key = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
void attach_combiner_builds(MaterialTranslator& translator, const AttachedCombiner& material,
                            const mat::MaterialDesc& desc, CombinerBuilds builds);

// ---- cubemaps and coordinate sources

// The cubemap's six faces as one cube image, once per path and pass; none when not decoded.
std::optional<ImageHandle> upload_cubemap(MaterialTranslator& translator,
                                          const pkg_assets::package::PackageObject& cubemap,
                                          const std::vector<pkg_assets::package::PackageObject>& faces);
// The environment-mapped material of a translated standard material: its copy
// drawn unlit with the cubemap's reflection through the mask; none when the
// cubemap or the mask does not decode or the standard material is gone.
std::optional<EnvHandle> env_material(MaterialTranslator& translator, const StandardHandle& standard,
                                      const mat::MaskedEnvMap& env);
// The environment map of a description (entered as drawn "env" when made) and its "material_env" event.
void environment_map(MaterialTranslator& translator, const std::string& name, const StandardHandle& standard,
                     const mat::MaterialDesc& desc);
// Records how a combiner drawn (or not) with `label` samples its textures.
void coordinate_sources(MaterialTranslator& translator, const std::string& name,
                        const mat::CombinerStages& combiner, const std::string& label);

// ---- glow

// The glow layer of a drawn material: a glow record, or the logged reason it is not drawn.
void glow_material_step(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                        const mat::MaterialDesc& desc);

// The glow and mask images of a glow layer; a mask that does not decode drops the glow too.
std::pair<FetchResult, FetchResult> glow_layer_images(MaterialTranslator& translator, const mat::GlowDesc& glow);

// ---- material sequences

// The position of the sequence with this name in the pass's list, added on first sight.
std::size_t find_named(MaterialTranslator& translator, const mat::MaterialSequence& sequence);
// Per sequence with items, the item that lasts longest (the first on ties).
std::vector<mat::SequenceChoice> sequence_choices(const mat::MaterialDesc& desc);
// The material's sequence variants, drawn through its glow record or its additive blend material.
void sequence_step(MaterialTranslator& translator, const std::string& name,
                   const pkg_assets::package::PackageObject& owner, pkg_assets::package::ObjectRef ref,
                   MaterialKey key, const mat::MaterialDesc& desc);

// ---- detail textures

// Decides whether the description's detail is drawn, attaches it to the glow record, logs "material_detail".
void detail_step(MaterialTranslator& translator, const std::string& name, MaterialKey key,
                 const mat::MaterialDesc& desc);

// The chain joined with ">".
std::string chain_text(const mat::MaterialDesc& desc);

} // namespace world::map

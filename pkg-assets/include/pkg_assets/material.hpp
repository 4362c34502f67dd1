#pragma once
// Flattens a served-game material graph into one description: base texture,
// blend class and state, modifiers, sequences and the optional extras, with a
// reason word wherever an extra had to be given up. Also material sequences.
#include "pkg_assets/combiner.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/tex_modifier.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg_assets::material {

using package::ObjectRef;
using package::Package;
using package::PackageObject;
using package::SharedPackage;

// ---- modifiers and sequences ----

// The modifier record of a modifier class sized by its texture (USize, VSize), or none.
std::optional<TexModifier> read_modifier(std::string_view class_name, const properties::PropertyList& list,
                                         const Package& package, std::pair<float, float> texture_size);

struct SequenceItem {
    float time = 0;
    bool fade = false; // fade to the item instead of showing it at once
};

struct MaterialSequence {
    std::string path;
    std::vector<SequenceItem> items;
    float total_time = 0;
    bool loop = true;
    bool paused = false;
    std::uint8_t trigger_action = 0;
    std::vector<std::optional<PackageObject>> materials; // one per item
};

struct SequenceChoice {
    std::string path;
    std::size_t item = 0;
};

// What a sequence shows at a time: item `from` (kind 0), or a fade from `from` to `to`.
struct SequenceFrame {
    std::uint8_t kind = 0;
    std::uint8_t fade = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    friend bool operator==(const SequenceFrame&, const SequenceFrame&) = default;
};

// A sequence's clock and what it shows (none until an item is found).
struct SequenceState {
    std::optional<SequenceFrame> pick;
    float current_time = 0;
    float last_time = 0;
    bool paused = false;
};

std::optional<MaterialSequence> read_material_sequence(const package_set::PackageSet& set, const PackageObject& object);
std::optional<std::size_t> initial_sequence_item(const MaterialSequence& sequence);
std::optional<std::size_t> chosen_or_start_item(std::optional<std::size_t> chosen, const MaterialSequence& sequence);
std::optional<SequenceFrame> sample_sequence(const MaterialSequence& sequence, float time);
// Moves the clock to `now` and returns the pick after the step; a paused
// state, or a time in no item, keeps the stored pick.
std::optional<SequenceFrame> advance_sequence(SequenceState& state, const MaterialSequence& sequence, float now);

// ---- the description ----

enum class MaterialBlend : std::uint8_t { Opaque = 0, Masked = 1, AlphaBlend = 2, Additive = 3, Invisible = 4 };

// The blend mode's name in the log: Opaque, Masked, Translucent, Additive, Invisible.
const char* blend_name(MaterialBlend blend);

// Blend factors in GPU numbering.
namespace factor {
inline constexpr std::uint8_t zero = 0;
inline constexpr std::uint8_t one = 1;
inline constexpr std::uint8_t src = 2;
inline constexpr std::uint8_t one_minus_src = 3;
inline constexpr std::uint8_t src_alpha = 4;
inline constexpr std::uint8_t one_minus_src_alpha = 5;
inline constexpr std::uint8_t dst = 6;
} // namespace factor

struct BlendState {
    std::uint8_t enabled = 0;
    std::uint8_t alpha_test = 0;
    std::uint8_t alpha_ref = 0;
    std::uint8_t z_write = 0;
    std::uint8_t z_test = 0;
    std::uint8_t two_sided = 0;
    std::uint8_t source = 0; // 0 Shader, 1 Shader with Opacity, 2 FinalBlend
    std::uint8_t mode = 0;   // the raw FrameBufferBlending or OutputBlending byte
    std::uint8_t fog_mode = 0;
    std::uint8_t src_factor = 0;
    std::uint8_t dst_factor = 0;
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

struct ColorMod {
    ColorBytes color{};
    std::uint32_t count = 0;
    bool alpha_blend = false;
    bool two_sided = false;
    bool made_blended = false;
};

struct GlowDesc {
    std::vector<TexModifier> glow_modifiers;
    std::optional<std::vector<TexModifier>> mask_modifiers;
    std::optional<PackageObject> mask_texture;
    PackageObject glow_texture;
};

struct DetailDesc {
    std::vector<TexModifier> modifiers; // innermost first
    PackageObject texture;
    std::string source; // "texture", "shader" or "shader_diffuse"
    float scale = 8.0f;
};

struct MaskedEnvMap {
    std::vector<PackageObject> faces;
    PackageObject cubemap;
    PackageObject mask_texture;
    bool env_from_material2 = false;
    bool invert_mask = false;
    bool camera_space = false;
};

struct CombinerTint {
    float r = 0, g = 0, b = 0;
};

struct CombinerStages {
    std::string combiner_path;
    combiner::StagesOrRefusal list;
    bool glow = false; // a glowing Shader's self-illumination is this Combiner
    std::uint8_t combine_operation = 0;
};

struct DescribedBlend {
    bool modulate = false;
    MaterialBlend blend = MaterialBlend::Opaque;
    bool two_sided = false;
};

struct MaterialDesc {
    std::vector<std::string> chain;
    std::vector<TexModifier> modifiers;
    std::vector<MaterialSequence> sequences;
    std::vector<SequenceChoice> sequence_choices;
    std::optional<MaskedEnvMap> masked_env_map;
    std::optional<GlowDesc> glow;
    std::optional<CombinerStages> stages;
    std::optional<DetailDesc> detail;
    std::optional<CombinerTint> tint;
    std::optional<PackageObject> texture;
    std::optional<PackageObject> opacity_texture;
    std::optional<std::string> reason;
    std::optional<std::string> detail_reason;
    std::optional<ColorMod> color_mod;
    std::uint32_t inner_color_mods = 0;
    bool two_sided = false;
    bool mask_opacity = false;
    bool modulate = false;
    std::optional<ColorBytes> constant_color;
    bool full = false;
    bool reached_rendered = false;
    bool final_blend_two_sided = false;
    bool in_final_blend = false;
    bool shader_two_sided = false;
    std::optional<BlendState> blend_state;
    std::optional<DescribedBlend> described_blend;
    std::optional<BlendState> final_blend_state;
    std::optional<BlendState> shader_blend_state;
    MaterialBlend blend = MaterialBlend::Opaque;
};

MaterialDesc resolve_material(const package_set::PackageSet& set, const SharedPackage& package, ObjectRef ref);
// As resolve_material, with an Opacity texture that may replace a combined Diffuse.
MaterialDesc resolve_material_with(const package_set::PackageSet& set, const SharedPackage& package, ObjectRef ref);
// Full mode: detail, glow and combiner stages, then the merged blend state.
MaterialDesc material_stages(const package_set::PackageSet& set, const SharedPackage& package, ObjectRef ref,
                             const std::vector<SequenceChoice>& choices);
MaterialDesc material_stages_plain(const package_set::PackageSet& set, const SharedPackage& package, ObjectRef ref);

// The walk: adds what the object shows to the description.
void describe_material(const package_set::PackageSet& set, const PackageObject& object, MaterialDesc& description,
                       int depth);
std::optional<PackageObject> base_texture_of(const package_set::PackageSet& set, const PackageObject& object);
std::uint8_t surface_type(const package_set::PackageSet& set, const SharedPackage& package, ObjectRef ref);
// "FB_Translucent", "OB_Masked", or the prefix and the number outside the tables.
std::string blend_mode_names(const BlendState& state);

// The item the caller chose for the sequence of that path, if any.
std::optional<std::size_t> chosen_item(const MaterialDesc& description, std::string_view sequence_path);
// Records a sequence met unless one of the same path is there already.
void add_sequence(MaterialDesc& description, MaterialSequence sequence);

// Whether two objects are the same export of packages of the same name.
bool same_object(const PackageObject& a, const PackageObject& b);

} // namespace pkg_assets::material

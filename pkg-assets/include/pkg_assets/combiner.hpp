#pragma once
// Flattens a Combiner material graph into at most eight fixed-function blend
// stages, or refuses with a reason word; texts and a software evaluation.
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/tex_modifier.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pkg_assets::material {
struct MaterialDesc;
}

namespace pkg_assets::combiner {

using package::PackageObject;

// Stage arguments (Direct3D 9 numbering); adding `complement` takes 1 - the value.
namespace arg {
inline constexpr std::uint8_t diffuse = 0;
inline constexpr std::uint8_t current = 1;
inline constexpr std::uint8_t texture = 2;
inline constexpr std::uint8_t tfactor = 3;
inline constexpr std::uint8_t complement = 16;
} // namespace arg

// Stage operations (Direct3D 9 numbering).
namespace op {
inline constexpr std::uint8_t select_arg1 = 2;
inline constexpr std::uint8_t select_arg2 = 3;
inline constexpr std::uint8_t modulate = 4;
inline constexpr std::uint8_t modulate2x = 5;
inline constexpr std::uint8_t modulate4x = 6;
inline constexpr std::uint8_t add = 7;
inline constexpr std::uint8_t subtract = 10;
inline constexpr std::uint8_t blend_diffuse_alpha = 12;
inline constexpr std::uint8_t blend_texture_alpha = 13;
inline constexpr std::uint8_t blend_factor_alpha = 14;
inline constexpr std::uint8_t blend_current_alpha = 16;
inline constexpr std::uint8_t modulate_alpha_add_color = 18;
} // namespace op

struct TextureInput {
    std::vector<material::TexModifier> modifiers; // innermost first, then the outer ones
    PackageObject texture;
};

struct EnvInput {
    std::vector<PackageObject> faces; // six cube faces
    PackageObject cubemap;
    bool camera_space = false;
    bool env_transform = false; // modifiers stood outside the TexEnvMap (not kept)
};

using StageInput = std::variant<std::monostate, TextureInput, EnvInput>;

struct CombinerStage {
    StageInput input;
    std::uint8_t color_arg1 = arg::current, color_arg2 = arg::current;
    std::uint8_t alpha_arg1 = arg::current, alpha_arg2 = arg::current;
    std::uint8_t color_op = op::select_arg1, alpha_op = op::select_arg1;
};

struct CombinerMet {
    std::string path;
    std::uint8_t combine_operation = 0;
    std::uint8_t alpha_operation = 0;
};

struct CombinerStageList {
    std::vector<CombinerStage> stages; // at most 8
    std::vector<CombinerMet> combiners;
    std::uint32_t base_u = 0, base_v = 0;
    std::optional<material::ColorBytes> constant_color;
};

inline constexpr std::size_t max_stages = 8;

// The stage list, or the refusal word when the graph cannot be expressed.
using StagesOrRefusal = std::expected<CombinerStageList, std::string>;

// `description` supplies the sequence choices and receives the sequences met.
StagesOrRefusal combiner_stages(const package_set::PackageSet& set, const PackageObject& combiner,
                                const std::vector<material::TexModifier>& outer_modifiers,
                                material::MaterialDesc& description);

// Size of the first texture under a material, (0, 0) when there is none.
std::pair<std::uint32_t, std::uint32_t> base_size(const package_set::PackageSet& set, const PackageObject& object,
                                                  const material::MaterialDesc& description);

// Every stage's text joined by " | ".
std::string stage_list_text(const CombinerStageList& list);
// "env_map_transform" when some environment stage carries outer modifiers.
std::optional<std::string> env_map_label(const CombinerStageList& list);

using Rgba = std::array<float, 4>;
// Runs the stages on colours in 0..1; stage i samples textures[i] (zero beyond the given ones).
Rgba eval_stages(const CombinerStageList& list, std::span<const Rgba> textures, const Rgba& diffuse);

} // namespace pkg_assets::combiner

#pragma once
// Zed class loading: the ten zed kinds built once at start-up from the served
// game's class defaults and skeletal meshes, and the helpers that read single
// pieces of a class (animation names, notifies, the scream's shake, sounds,
// the Patriarch's table, the ragdoll's hinge check).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.hpp"
#include "core/system.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/karma.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/skinned/model.hpp"
#include "world/map.hpp"
#include "game/waves.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::load {

using pkg_assets::class_defaults::ClassIndex;
using pkg_assets::karma::KarmaAssets;
using pkg_assets::package::PackageObject;
using pkg_assets::package_set::PackageSet;
using pkg_assets::skeletal::AnimNotify;
using render::skinned::SkinnedModel;

// The death-hold search and the hinge check pose at most this many frames of
// a sequence: frame counts come from the data and may be absurd.
inline constexpr std::uint32_t MAX_POSED_FRAMES = 1024;

// What a class load reads besides the package set: the ragdoll data and the
// chosen difficulty (which scales melee and scream damage).
struct LoadContext {
    const PackageSet& set;
    const ClassIndex& classes;
    const KarmaAssets& ragdolls;
    std::uint8_t difficulty = 1;
    render::skinned::PartStores stores;
};

// Loads one class; the error is a short text ("bad class path", "package not
// found", "class not found", "no Mesh default", "Mesh is not an object",
// "mesh not found" or the model loader's).
std::expected<ZedClass, std::string> load_zed_class(const LoadContext& context, ZedKind kind,
                                                    std::string_view class_path);

// The ten classes of an install, logging one group of events per class.
ZedClasses read_zed_classes(const std::filesystem::path& install_root, std::uint8_t difficulty,
                            const render::skinned::PartStores& stores);

// Start-up: inserts ZedClasses.
void load_zed_classes(core::Commands commands, core::Res<world::map::MapRequest> request,
                      std::optional<core::Res<game::waves::GameOptions>> options,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

// ---- the stalker's glow

// The object a property of `object` refers to. Errors: "PATH: READ ERROR",
// "PATH has no NAME", "PATH.NAME does not resolve".
std::expected<PackageObject, std::string> resolve_object_property(const PackageSet& set, const PackageObject& object,
                                                                  std::string_view name);
// The first object of class "Texture" from `start` down its Material
// references, eight objects at most ("PATH: no texture" after them).
std::expected<PackageObject, std::string> find_texture(const PackageSet& set, const PackageObject& start);

// A texture's first mip as 8-bit RGBA.
struct TexturePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
// Errors: "PATH: READ ERROR", "PATH: no mips", "PATH: cannot decode" (also for a zero size).
std::expected<TexturePixels, std::string> load_texture_pixels(const PackageObject& texture);

// "BHX.StalkerGlow" as one masked image in an additive material; logs
// "stalker_glow_loaded", or "stalker_glow_error" and none.
std::optional<MaterialHandle> stalker_glow_material(const PackageSet& set, core::Assets<render::gpu::Image>& images,
                                                    core::Assets<render::gpu::StandardMaterial>& materials);

// ---- single properties and derived values

// The zed damage scale of a difficulty code (0.75 for an unknown one).
float zed_damage_scale(std::uint8_t difficulty);
// value × scale, cut toward zero, at least 1.
float scaled_damage(float value, std::uint8_t difficulty);

// The first bone named `name` ignoring ASCII case, else one ending in "_" and the name.
Bone bone_named(const SkinnedModel& model, std::string_view name);

// The frame of "KnockDown" at which the root bone sits lowest (the first of
// equal lowest); 0 without the sequence or with fewer than two frames.
float death_hold_frame(const SkinnedModel& model, Sequence knock_down);

// A sequence's length in seconds: frames / rate (rate at least 0.001),
// 0.033333335 without an animation set, 0 without the sequence.
float sequence_seconds(const SkinnedModel& model, Sequence sequence);

// The siren's scream: damage scaled by the difficulty, radius and force.
ScreamParams read_scream(const ClassIndex& classes, const PackageObject& cls, std::uint8_t difficulty);

// The Patriarch's table; fails only on its two melee attacks.
std::expected<BossAnims, std::string> load_boss_anims(const SkinnedModel& model,
                                                      const std::optional<std::string>& charging_name);

// The class's sounds and volumes; never fails.
ZedSounds load_zed_sounds(const ClassIndex& classes, const PackageObject& cls, ZedKind kind);

// ---- loading helpers

// An animation name at one index of a fixed array and the sequence it names.
struct AnimName {
    std::optional<std::string> name;
    Sequence sequence;
};

// The four hit-reaction properties, each a name looked up as a sequence.
std::array<Sequence, 4> hit_anim_sequences(const ClassIndex& classes, const PackageObject& cls,
                                           const std::array<std::string_view, 4>& properties,
                                           const SkinnedModel& model);
std::vector<AnimName> anim_list_sequences(std::span<const std::optional<std::string>> names,
                                          const SkinnedModel& model);
ScreamShake read_scream_shake(const ClassIndex& classes, const PackageObject& cls);
// Dotted paths of the set, resolving ChallengeSound entries in [first, end).
std::vector<std::string> challenge_sounds(const ClassIndex& classes, const PackageObject& cls, std::uint32_t first,
                                          std::uint32_t end);
std::vector<EffectNotify> effect_notifies(std::span<const AnimNotify> notifies);
// Times of the notifies named "spawntwoshots" (ASCII case ignored).
std::vector<float> two_shot_times(std::span<const AnimNotify> notifies);
// "Name@0.25" per notify.
std::vector<std::string> notify_labels(std::span<const AnimNotify> notifies);
// "Name:12f@30.0" per sequence.
std::vector<std::string> sequence_labels(std::span<const pkg_assets::skeletal::AnimSequence> sequences);
// The name ("-" when unset) and "(missing)" when it names no sequence.
std::vector<std::string> anim_labels(std::span<const AnimName> entries);

// Each hinge joint's first part, its angle in `pose` and its file limits.
std::vector<ragdoll::HingeAngle> hinge_angle_list(const ragdoll::RagdollDesc& ragdoll,
                                                  std::span<const render::skinned::BonePose> pose);

// One hinge's angle range over the walk sequence against its file limits.
struct HingeRange {
    std::string part;
    float min = 0.0f, max = 0.0f;
    std::array<float, 2> limits{};
    bool inside_as_is = false;
    bool inside_mirrored = false;
};
// Poses every frame (at most MAX_POSED_FRAMES) of the walk sequence; empty without it.
std::vector<HingeRange> check_ragdoll_hinges(const ragdoll::RagdollDesc& ragdoll, const SkinnedModel& model,
                                             Sequence walk);

// ---- materials

// A translucent copy (sRGB 0.85, 0.9, 1.0 at alpha 0.15) of a material's texture.
MaterialHandle translucent_copy(const render::gpu::StandardMaterial* source,
                                core::Assets<render::gpu::StandardMaterial>& materials);
// The stalker's cloak: a translucent copy of the first part's material.
MaterialHandle make_cloak_material(const SkinnedModel& model, core::Assets<render::gpu::StandardMaterial>& materials);
// The fleshpound's rage glow from "BHCharacters.FPRedBloomShader", if it loads.
std::optional<MaterialHandle> load_rage_material(const PackageSet& set, const render::skinned::PartStores& stores);

} // namespace zeds::zed::load

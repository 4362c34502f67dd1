#pragma once
// Third-person body models: a character's skinned mesh with its skins, the
// human pawn class's animation names, offsets and bones, and its ragdoll,
// loaded once per character and kept by name for the whole run; and the
// weapon attachments the bodies hold, loaded once per weapon class.
#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/karma.hpp"
#include "pkg_assets/package_set.hpp"
#include "player/character.hpp"
#include "player/pawn.hpp"
#include "core/system.hpp"
#include "render/light_colour.hpp"
#include "render/skinned/model.hpp"
#include "world/map.hpp"
#include "zeds/ragdoll.hpp"

namespace player::body::load {

using pkg_assets::class_defaults::ClassIndex;
using pkg_assets::package::PackageObject;
using pkg_assets::package_set::PackageSet;

inline constexpr std::string_view PAWN_CLASS = "BHMod.BHHumanPawn";
inline constexpr std::string_view RAGDOLL_FILE = zeds::ragdoll::RAGDOLL_FILE;
inline constexpr std::string_view WEAPON_BONE = "WeaponR_Bone";

// Animation sequence names from a class's defaults; empty when absent.
struct AnimSet {
    std::array<std::string, 4> movement;
    std::string turn_left;
    std::string turn_right;
    std::array<std::string, 4> air;
    std::array<std::string, 4> takeoff;
    std::array<std::string, 4> land;
    std::string air_still;
    std::string takeoff_still;
    std::string idle_weapon;
    std::array<std::string, 4> fire;
    std::array<std::string, 4> fire_alt;
    std::array<std::string, 4> hit;
    std::string post_fire_blend_stand;
};

struct BodyModel {
    std::optional<std::size_t> fire_root;
    std::optional<std::size_t> spine1;
    std::optional<std::size_t> spine2;
    std::optional<std::size_t> weapon_bone;
    render::skinned::SkinnedModel model;
    std::string name; // the record's name, which may differ from the name asked for
    AnimSet anims;
    std::optional<zeds::ragdoll::RagdollDesc> ragdoll; // bound to this model's skeleton
    std::array<float, 3> pre_pivot{};                     // served-game units
    float draw_scale = 1.0f;
    float rag_death_vel = 0.0f;     // served-game units
    float rag_death_up_kick = 0.0f; // served-game units
};

// How one fire mode sounds from outside; every field empty or 0 for a mode the
// weapon lacks.
struct FireSounds {
    std::optional<std::string> fire_sound;
    std::optional<std::string> loop_sound; // only for modes that loop while held
    std::optional<std::string> end_sound;  // only with a loop
    float volume = 0.0f;
    float radius = 0.0f; // served-game units
    float random_pitch = 0.0f;
    float loop_radius = 0.0f; // served-game units
    std::uint8_t loop_volume = 0;
};

// The model a body holds for one weapon class, with its animations and how
// its firing looks and sounds from outside.
struct WeaponAttachment {
    std::optional<render::skinned::BonePose> tip; // the "tip" bone in the reference pose, mesh units
    std::optional<AnimSet> anims;                 // only for the served game's weapon attachments
    std::array<FireSounds, 2> fire_sounds;        // primary, alternate
    std::optional<render::actor_light::LightProps> light;
    std::optional<render::skinned::SkinnedModel> model;
    std::string path; // the attachment class
    std::vector<render::skinned::Vec3> points; // reference pose, mesh units; empty without a model
    std::string reload_anim;
    std::optional<std::string> muzzle_flash;
    float draw_scale = 1.0f;
    bool rapid = false;
    bool alt_rapid = false;
    bool fires_effects = false;
    bool alt_fire_no_effects = false;
};

// Resource: every body model and weapon attachment loaded during the run.
// Both lists are only appended, so an index names one entry for good.
struct BodyModels {
    std::vector<BodyModel> models;
    std::vector<WeaponAttachment> attachments;
    // Lower-cased character name -> its model, or none when its load failed
    // (a failed name is not tried again).
    std::map<std::string, std::optional<std::size_t>> model_index;
    // Lower-cased weapon class name -> its attachment, or none when it failed.
    std::map<std::string, std::optional<std::size_t>> attachment_index;
    std::size_t local = 0; // valid only below models.size()
};

// Non-send resource: the one package set all body loading shares, opened at start-up.
struct BodyPackages {
    std::optional<PackageSet> set;
};

// The first bone named `name` ignoring ASCII case, else the first whose
// lower-cased name ends with "_" and the lower-cased name.
std::optional<std::size_t> find_bone(const render::skinned::SkinnedModel& model, std::string_view name);
// The model-space pose of every bone in the reference pose, in skeleton order.
std::vector<render::skinned::BonePose> reference_pose_bones(const render::skinned::SkinnedModel& model);

// A float default along the class chain (an integer converts); `fallback` otherwise.
float class_float(const ClassIndex& classes, const PackageObject& cls, std::string_view property, float fallback);
// A boolean default along the class chain; false when absent or not boolean.
bool class_bool(const ClassIndex& classes, const PackageObject& cls, std::string_view property);
AnimSet read_anim_set(const ClassIndex& classes, const PackageObject& cls);
// The distinct non-empty names of every field, sorted by bytes.
std::vector<std::string> anim_set_names(const AnimSet& anims);

// Builds the body of the character (the default character when none).
std::expected<BodyModel, std::string> load_character_body(const PackageSet& set, const ClassIndex& classes,
                                                           const std::filesystem::path& install_root,
                                                           const std::optional<std::string>& wanted,
                                                           const render::skinned::PartStores& stores);
// Builds the body of a character already resolved to its record.
std::expected<BodyModel, std::string> load_record_body(const PackageSet& set, const ClassIndex& classes,
                                                       const std::filesystem::path& install_root,
                                                       const CharacterLookup& character,
                                                       const render::skinned::PartStores& stores);
// Writes "body_loaded" (and "body_anims_missing") for a model just built.
void report_body_load(const BodyModel& body, std::string_view wanted, double seconds);

struct EnsuredModel {
    bool loaded = false;
    std::size_t index = 0;
};
// The model of a character name, loaded when neither the name nor its record's
// character has been loaded yet; the outcome is remembered under the name.
EnsuredModel ensure_body_model(const PackageSet& set, BodyModels& bodies, const std::filesystem::path& install_root,
                               std::string_view name, const render::skinned::PartStores& stores);

// The local model from the chosen character, and the package set kept for
// every later body load (start-up, once).
void load_local_body(BodyPackages& packages, BodyModels& bodies, const std::filesystem::path& install_root,
                     const std::optional<std::string>& chosen, const render::skinned::PartStores& stores);
void load_body_models(core::NonSendMut<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                      core::Res<world::map::MapRequest> request, core::Res<CharacterChoice> choice,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

// Loads the character of every pawn whose name has not been tried yet.
void load_pawn_characters(core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                          core::Res<world::map::MapRequest> request, core::Query<const pawn::PawnCharacter&> pawns,
                          std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                          std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

// What a changed choice did to the local model.
enum class LocalChange { Kept, Switched, Failed };
// Makes the chosen character's model the local one, loading it when needed.
LocalChange switch_local_model(const PackageSet& set, BodyModels& bodies, const std::filesystem::path& install_root,
                               std::string_view chosen, const render::skinned::PartStores& stores);
// When the choice changes, switches the local model and drops the local pawns'
// bodies so that they are built again with it.
void reload_on_character_change(
    core::Commands commands, core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
    core::Res<world::map::MapRequest> request, core::Res<CharacterChoice> choice,
    core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnBody&> pawns,
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

// The sounds of one fire-mode class.
FireSounds read_fire_sounds(const ClassIndex& classes, const PackageObject& fire_mode);
// The sounds of the weapon class's primary and alternate fire modes.
std::array<FireSounds, 2> read_fire_modes(const ClassIndex& classes, const PackageSet& set,
                                          const PackageObject& weapon);
// Builds the attachment of a weapon class; the error says why it has none.
std::expected<WeaponAttachment, std::string> load_attachment(const PackageSet& set, const ClassIndex& classes,
                                                             std::string_view weapon,
                                                             const render::skinned::PartStores& stores);
// Loads the attachment of every weapon class a pawn carries that has not been tried yet.
void load_attachments(core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                      core::Query<const pawn::PawnState&> pawns,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

} // namespace player::body::load

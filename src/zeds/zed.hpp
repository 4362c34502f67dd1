#pragma once
// One zed, as the cameras see it, and the zed classes loaded from the served
// game's packages that every zed is built from.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "render/skinned/model.hpp"
#include "render/skinned/queries.hpp"
#include "zeds/gore.hpp"
#include "zeds/ragdoll.hpp"

namespace zeds::zed {

enum class AiState : std::uint8_t { Active, Falling, Dead };

// A second vertical collision cylinder: centre in engine units, sizes in served-game units.
struct ZedCylinder {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    float half_height = 0.0f;
};

struct Zed {
    std::uint64_t id = 0;
    glm::vec3 position{0.0f};          // engine units
    std::optional<glm::vec3> head;     // engine units, when tracked
    float collision_radius = 0.0f;     // served-game units
    float collision_height = 0.0f;     // half height, served-game units
    std::optional<ZedCylinder> second_cylinder;
    std::size_t class_index = 0;       // into ZedClasses::list, the slot found by kind at spawn
    float yaw = 0.0f;                  // rotator units
    std::optional<core::Entity> ground{}; // what it stands on
    AiState state = AiState::Active;

    bool is_dead() const { return state == AiState::Dead; }
};

// ---- zed classes

// The ten zed kinds in class-load order; the names are also the logged text.
enum class ZedKind : std::uint8_t { Clot, Gorefast, Crawler, Stalker, Bloat, Siren, Husk, Scrake, Fleshpound, Patriarch };

struct ZedKindRow {
    ZedKind kind;
    std::string_view name;
    std::string_view class_path;
};
inline constexpr std::array<ZedKindRow, 10> ZED_KINDS{{
    {ZedKind::Clot, "Clot", "BHChar.ZombieClot_STANDARD"},
    {ZedKind::Gorefast, "Gorefast", "BHChar.ZombieGorefast_STANDARD"},
    {ZedKind::Crawler, "Crawler", "BHChar.ZombieCrawler_STANDARD"},
    {ZedKind::Stalker, "Stalker", "BHChar.ZombieStalker_STANDARD"},
    {ZedKind::Bloat, "Bloat", "BHChar.ZombieBloat_STANDARD"},
    {ZedKind::Siren, "Siren", "BHChar.ZombieSiren_STANDARD"},
    {ZedKind::Husk, "Husk", "BHChar.ZombieHusk_STANDARD"},
    {ZedKind::Scrake, "Scrake", "BHChar.ZombieScrake_STANDARD"},
    {ZedKind::Fleshpound, "Fleshpound", "BHChar.ZombieFleshPound_STANDARD"},
    {ZedKind::Patriarch, "Patriarch", "BHChar.ZombieBoss_STANDARD"},
}};

inline std::string_view kind_name(ZedKind kind)
{
    return ZED_KINDS[static_cast<std::size_t>(kind) % ZED_KINDS.size()].name;
}

// What a zed's melee hurts with; the class loader yields only the first two.
enum class ZedDamageType : std::uint8_t { ZombieMelee, Slashing, Vomit, SirenScream, Other };
std::string_view damage_type_name(ZedDamageType type);

using Sequence = std::optional<std::size_t>; // into the model's sequences
using Bone = std::optional<std::size_t>;     // into the model's bones
using MaterialHandle = core::Handle<render::gpu::StandardMaterial>;

// The extended collision cylinder, served-game units.
struct ExtCollision {
    glm::vec3 offset{0.0f};
    float radius = 0.0f;
    float height = 0.0f;
};

// The siren's scream; damage already scaled by the difficulty.
struct ScreamParams {
    float damage = 0.0f;
    float radius = 0.0f;
    float force = 0.0f;
};

// How the siren's scream shakes and blurs the view.
struct ScreamShake {
    glm::vec3 rot_mag{150.0f, 150.0f, 150.0f};
    float rot_rate = 500.0f;
    glm::vec3 offset_mag{0.0f, 5.0f, 1.0f};
    float offset_rate = 500.0f;
    float shake_time = 2.0f;
    float shake_fade_time = 0.25f;
    float shake_effect_scalar = 1.0f;
    float min_shake_effect_scale = 0.6f;
    float scream_blur_scale = 0.85f;
};

// A notify that spawns an effect, with its time in the sequence.
struct EffectNotify {
    float time = 0.0f;
    pkg_assets::skeletal::NotifyEffect effect;
};

// A class's sounds by dotted path; absent when unset or unresolved.
struct ZedSounds {
    std::vector<std::string> challenge_sounds;
    std::optional<std::string> moan_voice, hit_sound, death_sound, headless_death_sound, decapitation_sound,
        melee_attack_hit_sound, ambient_sound, saw_attack_loop_sound, chainsaw_off_sound, rocket_fire_sound,
        melee_impale_hit_sound, minigun_fire_sound, minigun_spin_sound;
    float ambient_radius = 0.0f;
    std::uint8_t ambient_volume = 0;
    float moan_volume = 1.5f;
    float hit_volume = 1.25f;
    float death_volume = 1.3f;
    float melee_hit_volume = 2.0f;
    bool heavy_kind = false;
};

// A sequence with its length in seconds.
struct TimedSequence {
    Sequence sequence;
    float seconds = 0.0f;
};

// The Patriarch's sequences and bones; the melee hits' value is their reach.
struct BossAnims {
    Sequence charging, transition;
    bool mg_ready = false;
    TimedSequence mg_pre_fire, mg_fire, mg_fire_end;
    Bone gun_tip;
    bool missile_ready = false;
    TimedSequence missile_pre_fire, missile_fire_end;
    TimedSequence knock_down, heal, entrance, victory_laugh;
    std::array<Bone, 3> syringe_bones{};
    render::skinned::MeleeHits claw;
    render::skinned::MeleeHits impale;
};

// One zed class as loaded from the served game's defaults. Distances in
// served-game units, angles in rotation units, times in seconds.
struct ZedClass {
    ZedKind kind = ZedKind::Clot;
    std::string class_name;
    std::vector<std::string> chain;
    render::skinned::SkinnedModel model;
    float draw_scale = 1.0f;
    glm::vec3 pre_pivot{0.0f};
    float collision_radius = 22.0f, collision_height = 22.0f;
    std::optional<ExtCollision> ext_collision;

    Bone head_bone;
    float head_radius = 7.0f, head_height = 2.0f, head_health = 25.0f;

    float ground_speed = 440.0f, hidden_ground_speed = 300.0f, turn_rate = 20000.0f, jump_z = 320.0f, mass = 100.0f;
    float pounce_speed = 0.0f;

    float health = 100.0f, max_health = 100.0f;
    float melee_range = 50.0f, melee_damage = 4.0f;
    ZedDamageType melee_dam_type = ZedDamageType::ZombieMelee;
    float scoring_value = 0.0f, bleed_out_duration = 5.0f, grapple_duration = 0.0f, rage_damage_threshold = 0.0f;
    float motion_detector_threat = 1.0f, fire_resist = 1.0f;
    float zap_duration = 4.0f, zapped_speed_mod = 0.5f, zap_threshold = 0.25f, zapped_damage_mod = 2.0f,
          zap_resistance_scale = 2.0f;
    float projectile_fire_interval = 0.0f, ranged_range = 250.0f, ranged_chance = 0.0f;
    float kind_scalar = 5.0f, block_scale = 1.0f;
    bool kind_flag = false;
    bool can_distance_attack_doors = false;
    bool left_arm_gibbed = false;
    std::uint8_t intelligence = 3;
    float gore_attack_seconds = 0.0f;
    float severed_head_scale = 1.0f, severed_arm_scale = 1.0f, severed_leg_scale = 1.0f;
    std::optional<ScreamParams> scream;
    std::optional<ScreamShake> scream_shake;

    Sequence idle, walk;
    std::array<Sequence, 4> movement{}, headless{};
    std::array<Sequence, 3> burning{};
    Sequence headless_walk, burning_walk, air, land, turn_left, turn_right;
    Sequence death;
    float death_hold_frame = 0.0f;
    Sequence knock_down, door_bash;
    std::array<Sequence, 4> hit_reactions{};
    std::vector<std::size_t> hit_anims, melee, attack_anims, claw_anims;
    Sequence run, special_attack;
    std::vector<float> special_attack_times;
    std::vector<EffectNotify> special_attack_effects;
    Sequence impale_loop, charge, pound_rage, charging, rage_attack;

    Bone spine_bone, fire_root_bone, spine_bone2, neck_bone, barrel_bone;

    std::optional<ragdoll::RagdollDesc> ragdoll;
    gore::GorePieces gore_pieces;
    ZedSounds sounds;
    std::optional<BossAnims> boss;
    std::optional<MaterialHandle> glow_material, cloak_material, rage_material;
    std::vector<MaterialHandle> boss_materials;
};

// Resource: the classes that loaded, in kind order. A failed class is left
// out, so a position is no kind code: find a kind's class with class_slot.
struct ZedClasses {
    std::vector<ZedClass> list;
};

// The position of the kind's class in the list, if it loaded.
std::optional<std::size_t> class_slot(const ZedClasses& classes, ZedKind kind);

// Adds the zed systems; for now the class loading at start-up.
struct ZedPlugin {
    void build(core::App& app) const;
};

} // namespace zeds::zed

/*
 * Holds a weapon as plain data with working defaults, plus a few functions that turn parts of it
 * into text for event lines. A WeaponDef owns its two FireModes and its feature blocks by value; a
 * block held as std::optional is absent when empty, so readers test it before use. Definition and
 * live state share the same record: the drop code reads ammo, priority and pickup_class, then
 * writes mag, spare, sell_value and removed back into it. A copy of a WeaponDef therefore also
 * copies the rounds left and the entity handles.
 */
#pragma once
// Weapon definitions: one self-contained record per served-game weapon class,
// with its two fire modes and feature blocks, read once and then used by the
// controller and the inventory without touching packages again. A few fields
// are run-time state of the carried weapon.
#include "weapons/weapon/projectiles.hpp"

#include "audio/mixer.hpp"
#include "core/asset.hpp"
#include "core/entity.hpp"
#include "render/gpu/components.hpp"
#include "render/light_colour.hpp"
#include "render/skinned/model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace weapons::weapon {

// ---- fire modes

enum class FireKind : std::uint8_t { Melee, Instant, Pellets, Projectile, None };
std::string_view fire_kind_name(FireKind kind);

// The defaults describe a hit without damage: both damage bounds are 0 and headshot_mult is the
// neutral factor 1.
struct CombatStats {
    bool melee = false;
    float damage_min = 0.0f;
    float damage_max = 0.0f;
    float spread = 0.0f;
    float headshot_mult = 1.0f;
    float range = 0.0f;
    float damage_delay = 0.0f;
    float min_dot = 0.0f;
    DamageTypeRef dam = nullptr;
};
// "CombatStats { melee: false, damage_min: 0.0, ..., dam: None }"
std::string combat_stats_text(const CombatStats& stats);
// "[\"a\", \"b\"]": texts quoted, as event lists print them.
std::string quoted_list(const std::vector<std::string>& items);
// "true" or "false", as event fields print flags.
std::string_view bool_word(bool value);

// First-person fire sounds (the third-person ones belong to the bodies).
struct FireSounds {
    // An empty optional means that the mode has no such sound, which is different from a sound
    // whose name is an empty text.
    std::optional<std::string> fire_sound;
    std::optional<std::string> stereo_fire_sound;
    std::optional<std::string> no_ammo_sound;
    std::optional<std::string> ambient_fire_sound;
    std::optional<std::string> fire_end_sound;
    std::optional<std::string> fire_start_sound;
    std::optional<std::string> charge_up_sound;
    std::optional<std::string> pipe_bomb_sound;
    SoundList melee_hit_sounds; // never null once read
    float transient_volume = 0.0f;
    float transient_radius = 0.0f;
    float random_pitch = 0.0f;
    float ambient_radius = 0.0f;
    float melee_hit_volume = 0.0f;
    float max_charge_time = 0.0f;
    bool chainsaw = false;
    bool flame_burst = false;
    std::uint8_t ambient_volume = 0;
};

struct ZedSphereFire {
    std::optional<std::string> charge_effect;
    float trace_range = 2500.0f;
    float max_charge_time = 3.0f;
    std::array<float, 3> spawn_offset{25.0f, 18.0f, -14.5f};
};

// Holds three complete explosive specs rather than one spec with factors, so changing one strength
// leaves the other two as they are.
struct HuskCharge {
    std::optional<std::string> charge_effect;
    ExplosiveSpec weak;
    ExplosiveSpec normal;
    ExplosiveSpec strong;
    float max_charge_time = 3.0f;
};

// A live value and its base stand side by side, such as fire_rate with base_fire_rate. Scaling
// from the base keeps repeated changes from piling up: 0.5 times 0.9 is 0.45, while scaling the
// live value twice would give 0.405.
struct FireMode {
    std::string class_path = "None";
    // Starts with one entry, so index 0 is valid even before a definition has been read.
    std::vector<std::string> fire_anims = {"Fire"};
    // The text "none" marks an absent animation here and in the names below; a test with empty()
    // would not notice it.
    std::string aimed_anim = "none";
    std::string loop_anim = "none";
    std::string loop_aimed_anim = "none";
    std::string end_anim = "none";
    std::string end_aimed_anim = "none";
    std::string anim2 = "none";
    std::string aimed_anim2 = "none";
    std::string last_anim = "none";
    std::string last_aimed_anim = "none";
    FireSounds sounds;
    std::optional<ZedSphereFire> zed_sphere;
    std::optional<HuskCharge> husk_charge;
    std::optional<float> last_rate;
    std::optional<float> spawn_delay;
    std::optional<ProjectileShot> shot;
    CombatStats combat;
    DamageTypeRef incendiary_dam = nullptr;
    float base_spread = 0.0f;
    float max_spread = 0.0f;
    bool semi_auto_bonus = false;
    float recoil_rate = 0.0f;
    float max_vertical_recoil = 0.0f;
    float max_horizontal_recoil = 0.0f;
    float recoil_velocity_scale = 0.0f;
    bool recoil_right_only = false;
    float anim_rate = 1.0f;
    float loop_anim_rate = 1.0f;
    float end_anim_rate = 1.0f;
    float tween_time = 0.1f;
    std::uint32_t pistol_hits = 1;
    float fire_rate = 0.5f;
    std::uint32_t max_additional_damage = 0;
    float base_fire_rate = 0.5f;
    float base_anim_rate = 1.0f;
    float base_damage_delay = 0.0f;
    bool weld = false;
    bool mode_exclusive = true;
    bool wait_for_release = false;
    bool looping = false;
    bool rifle_or_shotgun = false;
    bool affects_movement = false;
    bool chainsaw = false;
    bool single_shot_launcher = false;
    bool law = false;
    bool perk_fire_speed = false;
    bool perk_recoil_spread = false;
    std::uint8_t boomstick = 0;
    // Melee is the enumerator with value 0, so a zeroed kind would mean melee. A mode without an
    // attack has to say None by name.
    FireKind kind = FireKind::None;
    std::optional<BurnSource> burn;
};

// ---- feature blocks

using render::actor_light::LightProps;

struct IronSights {
    float player_fov = 75.0f;
    float display_fov = 90.0f;
    float zoom_time = 0.25f;
    float fast_zoom_out_time = 0.2f;
    // WeaponDef::idle_anim is lower-cased and this one is not, so comparing the two needs a test
    // that ignores case.
    std::string idle_anim = "Idle"; // case kept
};
// "IronSights { player_fov: 75.0, ..., idle_anim: \"Idle\" }"
std::string iron_sights_text(const IronSights& sights);

struct WeaponScope {
    std::optional<core::Handle<render::gpu::Image>> reticle;
    std::uint64_t lens_part = 0;
    float portal_fov = 12.0f;
};

struct WeaponTorch {
    std::optional<std::size_t> light_bone;
    std::optional<std::string> switch_anim;
    std::array<float, 3> offset{}; // served-game units and axes
    std::optional<std::uint8_t> pick_order;
};

// The bones are optional because 0 is a valid index and could not also stand for "no bone".
struct MuzzleBone {
    std::optional<std::size_t> flash_bone;
    std::optional<std::size_t> shell_bone;
    // Filled by the first-person weapon effects with what they start for this muzzle.
    std::optional<core::Entity> flash_effect;
    std::optional<core::Entity> shell_effect;
};

struct MuzzleBones {
    std::vector<MuzzleBone> bones;
    std::optional<std::string> flash_emitter_class;
    std::optional<std::string> shell_eject_class;
    bool effects_ready = false;
};

enum class HealerKind : std::uint8_t { Syringe, MedicGun };

// With the defaults, a charge of 500 covers one use at self_cost or two uses at heal_other_cost.
struct HealerSettings {
    std::uint32_t charge = 500;
    float regen_interval = 0.3f;
    float next_regen = 0.0f;
    float solo_heal = 50.0f;
    float heal = 20.0f;
    std::uint32_t heal_other_cost = 250;
    std::uint32_t self_cost = 500;
    float inject_delay = 0.36f;
    float alt_inject_delay = 0.1f;
    HealerKind kind = HealerKind::Syringe;
};

// With the defaults, 300 fuel covers 15 uses at fire_cost or 20 at alt_fire_cost, and refills in
// 7.5 seconds at 40 per second.
struct WelderSettings {
    std::uint32_t fire_cost = 20;
    std::uint32_t alt_fire_cost = 15;
    std::uint32_t fuel = 300;
    std::uint32_t max_fuel = 300;
    float regen_per_second = 40.0f;
    // Fuel is a whole number, but 40 per second is only about 0.67 in a frame of 1/60 second; this
    // float can hold the part not yet added.
    float regen_remainder = 0.0f;
};

// ---- the definition

struct Ammo {
    // Rounds in the magazine; spare counts the rest, so the rounds carried are mag plus spare.
    std::uint32_t mag = 0;
    std::uint32_t spare = 0;
    std::uint32_t capacity = 1;
    std::uint32_t initial = 0;
    // Limits mag and spare together, not spare alone: keep_single in drop.cpp cuts the total to
    // this first and then fills the magazine up to capacity.
    std::uint32_t max_total = 0;
    std::uint32_t default_capacity = 1;
    std::uint32_t default_max = 0;
    // Compares the limits and defaults too, so two records with equal rounds but different
    // capacity are unequal.
    friend bool operator==(const Ammo&, const Ammo&) = default;
};
// "Ammo { mag: 30, spare: 10, ... }"
std::string ammo_text(const Ammo& ammo);

// A max of 0 counts as having no alternate ammunition: drop_weapon then leaves the count out of
// the dropped state.
struct AltAmmo {
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    friend bool operator==(const AltAmmo&, const AltAmmo&) = default;
};

struct TossSettings {
    std::string toss_anim;
    float toss_time = 0.366f;
    float toss_spawn_time = 0.2f;
};

// What the alternate-fire key toggles.
enum class FireSwitch : std::uint8_t { Fixed, AutoSemi, Spread };

struct WeaponDef {
    // Identity and inventory.
    std::string class_path;
    std::vector<std::string> class_chain; // lower-cased, the class first
    std::string item_name;
    std::uint8_t inventory_group = 1;
    std::int32_t group_offset = 0;
    // best_weapon picks the highest value among usable weapons when the weapon in hand has left.
    std::int32_t priority = 0;
    float weight = 0.0f;
    bool is_dualies = false;
    // Refuses the throw key through throw_check; the drop on death does not look at it.
    bool never_throw = false;
    // Without it drop_weapon refuses, unless the class is a dual pair whose single brings its own
    // pickup class.
    std::optional<std::string> pickup_class;
    std::optional<std::string> pickup_sound;
    std::uint64_t sleeve_slot = 1;
    std::optional<float> sell_value;
    // Set when the pickups have accepted the drop. The entry stays in its vector, so indices held
    // elsewhere remain valid, and code that picks a weapon has to skip it.
    bool removed = false;

    // View model.
    render::skinned::SkinnedModel mesh;
    std::vector<core::Entity> entities;
    std::vector<core::Entity> warm_ups; // the parts drawn out of sight until the weapon first shows
    std::array<float, 3> view_offset{}; // engine units
    float display_fov = 90.0f;
    float bob_damping = 0.96f;
    std::optional<IronSights> iron_sights;
    std::optional<WeaponScope> scope;
    std::optional<WeaponTorch> torch;
    MuzzleBones muzzle;
    std::optional<LightProps> light;
    bool attachment_fires_effects = false;
    bool pistol_shotgun_attachment = false;
    std::optional<audio::AmbientSound> attachment_sound;

    // Firing and ammunition.
    std::array<FireMode, 2> fire_modes;
    // Empty for a weapon without counted rounds; a drop then carries 0 for both magazine and
    // total.
    std::optional<Ammo> ammo;
    std::array<std::optional<std::vector<std::string>>, 2> ammo_chain;
    std::array<std::optional<std::uint32_t>, 2> ammo_pickup;
    std::optional<AltAmmo> alt_ammo;
    std::uint32_t alt_default_max = 0;
    FireSwitch fire_switch = FireSwitch::Fixed;
    bool wide_spread = false;
    bool mode_zero_can_dry_fire = false;
    std::optional<float> boomstick_reload;
    std::optional<HealerSettings> healer;
    std::optional<WelderSettings> welder;
    std::optional<TossSettings> toss;
    float chop_slow_rate = 1.0f;
    std::optional<float> speed_bonus;

    // Animations (lower-cased) and timing.
    std::string select_anim = "select";
    float select_anim_rate = 1.3636f;
    float bring_up_time = 0.33f;
    std::string put_down_anim = "putdown";
    float put_down_anim_rate = 1.3636f;
    float put_down_time = 0.33f;
    std::string idle_anim = "idle";
    std::string reload_anim = "reload";
    float reload_rate = 1.0f;
    float reload_anim_rate = 1.0f;
    float base_reload_rate = 1.0f;
    float base_reload_anim_rate = 1.0f;
    bool hold_to_reload = false;
    float quick_put_down_time = 0.15f;
    float quick_bring_up_time = 0.15f;

    // Sounds.
    std::optional<std::string> select_sound;
    std::optional<std::string> throw_sound;
    std::optional<std::string> toggle_sound;
    float transient_volume = 0.3f;
};

} // namespace weapons::weapon

#pragma once
// The local player's weapons: the carried list with the whole run-time state of
// the weapon in hand, the module's resources, and WeaponPlugin, which registers
// every weapon system in its frame order.
#include "weapons/weapon.hpp"
#include "weapons/weapon/animate.hpp"
#include "weapons/weapon/def.hpp"

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "game/combat.hpp"
#include "game/hud.hpp"
#include "pkg_assets/package_set.hpp"
#include "player/pawn.hpp"
#include "render/skinned/model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine::camera {
struct FlyCamera;
}

namespace weapons::weapon {

// ---- the action of the weapon in hand

struct GrenadeDown {
    friend bool operator==(const GrenadeDown&, const GrenadeDown&) = default;
};
struct GrenadeToss {
    bool spawned = false; // the grenade has left the hand
    friend bool operator==(const GrenadeToss&, const GrenadeToss&) = default;
};
struct GrenadeUp {
    friend bool operator==(const GrenadeUp&, const GrenadeUp&) = default;
};
using GrenadePhase = std::variant<GrenadeDown, GrenadeToss, GrenadeUp>;

struct ActionSelect {
    friend bool operator==(const ActionSelect&, const ActionSelect&) = default;
};
struct ActionIdle {
    friend bool operator==(const ActionIdle&, const ActionIdle&) = default;
};
struct ActionReload {
    friend bool operator==(const ActionReload&, const ActionReload&) = default;
};
struct ActionPutDown {
    std::size_t next = 0; // selected once the weapon is down
    friend bool operator==(const ActionPutDown&, const ActionPutDown&) = default;
};
struct ActionGrenade {
    GrenadePhase phase;
    std::size_t back_to = 0; // brought up at the end of the toss
    friend bool operator==(const ActionGrenade&, const ActionGrenade&) = default;
};
using WeaponAction = std::variant<ActionSelect, ActionIdle, ActionReload, ActionPutDown, ActionGrenade>;

// The derived debug form events print: "Select", "PutDown { next: 2 }",
// "Grenade { phase: Toss { spawned: false }, back_to: 0 }".
std::string action_text(const WeaponAction& action);
std::string phase_text(const GrenadePhase& phase);

// ---- the controller's smaller records

struct SpreadState {
    bool active = false;
    float last_shot = 0.0f; // elapsed seconds
    std::uint32_t burst = 0;
};

struct BeamState {
    std::uint8_t on = 2; // 0 or 1 while up, 2 off
    float held = 0.0f;
    float next_zap = 0.0f;
    std::array<std::uint8_t, 3> flags{};
};

struct PendingProjectile {
    std::size_t weapon = 0;
    float delay = 0.0f;
    std::uint8_t mode = 0;
};

struct PendingInjection {
    std::size_t weapon = 0;
    float delay = 0.0f;
    std::uint8_t mode = 0;
    std::optional<std::uint64_t> target; // peer id of the player to heal
};

struct QuickHeal {
    std::uint32_t state = 0; // 0 idle, 1 bringing the syringe up, 2 returning
    float timer = 0.0f;
    std::size_t back_to = 0;
};

// A melee swing or a weld waiting for its delay, with the values of the hit it becomes.
struct DelayedSwing {
    float delay = 0.0f;
    std::uint8_t mode = 0;
    std::size_t weapon = 0;
    game::combat::MeleeSwing swing; // lands from the eye of its frame
};
struct DelayedWeld {
    float delay = 0.0f;
    float damage = 0.0f;
    float range = 0.0f; // served-game units
    bool unweld = false;
};

// Weapon sounds and HUD texts leave through the mixer's and the HUD's own records.
using QueuedSound = audio::PlaySound;
using QueuedMessage = game::hud::LocalMessage;

struct MuzzlePoint {
    bool present = false;
    glm::vec3 position{0.0f}; // engine units
};

// The index that names no weapon.
inline constexpr std::size_t NO_WEAPON = std::numeric_limits<std::size_t>::max();

// ---- the weapon state

// Resource, inserted once by the start-up load and never removed. Carried
// weapons are never deleted (a weapon that leaves is marked removed), so
// stored indexes stay valid.
struct Weapons {
    // Carried weapons and the current action.
    std::vector<WeaponDef> weapons;
    std::size_t current = 0;
    core::Entity camera = core::Entity::placeholder();
    WeaponAction action = ActionSelect{};
    float action_timer = 0.0f;
    float reload_elapsed = 0.0f;
    bool put_down_delayed = false;
    std::uint8_t perk = 255;
    std::uint8_t perk_level = 0;
    bool aiming = false;
    float zoom = 0.0f;
    float zoom_time = 0.25f;

    // Firing state.
    std::array<float, 2> fire_timers{};
    std::uint64_t shot_counter = 0;
    std::array<std::uint32_t, 2> shots_in_press{};
    std::array<bool, 2> fire_held{};
    std::array<bool, 2> press_pending{};
    std::array<bool, 2> dual_hand{};
    std::array<SpreadState, 2> spread_state{};
    std::optional<float> charge;
    BeamState beam;
    std::uint64_t rng = 0x2545F4914F6CDD1DULL;
    std::uint32_t sound_rng = 0x1B873593u;

    // Pending work.
    std::optional<PendingProjectile> pending_projectile;
    std::optional<PendingInjection> pending_injection;
    std::vector<DelayedSwing> delayed_swings;
    std::vector<DelayedWeld> delayed_welds;
    QuickHeal quick_heal;
    std::optional<float> boomstick_timer;
    float last_no_target_message = -10.0f;
    float last_weld_message = -10.0f;
    float last_ambient_fire = -10.0f;
    std::optional<std::size_t> flashlight_pending;
    std::uint64_t torch_shots = 0; // the torch's alternate-fire shots of this frame
    // The torch's shine mesh, loaded once.
    std::vector<core::Entity> shine_parts;
    bool shine_loaded = false;

    // Per-frame outputs to the first-person presentation.
    std::vector<bool> fired_modes;
    std::vector<std::uint64_t> fired_hands;
    std::vector<MuzzlePoint> muzzles;
    std::vector<QueuedSound> sounds;
    std::vector<QueuedMessage> messages;
    // What the first-person pose publishes: the sockets of each hand, the
    // flashlight bone and the view model's origin (engine units).
    std::vector<animate::WeaponSocket> hand_sockets;
    animate::LightSocket light_socket;
    std::optional<glm::vec3> view_origin;

    // The first-person animation the view model plays back.
    std::optional<std::size_t> anim;
    std::string anim_name;
    float anim_frame = 0.0f;
    float anim_prev_frame = 0.0f;
    float anim_speed = 30.0f;
    bool anim_looping = false;
    std::vector<render::skinned::BonePose> pose;
    std::size_t pose_weapon = NO_WEAPON;
    std::optional<std::vector<render::skinned::BonePose>> tween_pose;
    float tween_left = 0.0f;
    float tween_time = 0.0f;
    bool tween_started = false;
    // While the zed gun's beam is up; a held trigger (fire_held) keeps a
    // finished one-shot animation on its last frame.
    bool charging = false;
    std::optional<core::Entity> charge_effect;
};

// Main-thread resource: the package set the start-up load opened (every later
// gift reads its class through it) and the chosen character's sleeve texture.
struct WeaponAssets {
    std::optional<pkg_assets::package::PackageObject> sleeve_texture;
    std::optional<pkg_assets::package_set::PackageSet> packages;
};

// The weapon class paths the command line adds to the start loadout.
struct WeaponLoadout {
    std::vector<std::string> classes;
};

// The weapon generator's next draw in [0, 1): xorshift64 (13, 7, 17), the top
// 24 bits of the new state over 2^24.
float draw_fraction(Weapons& weapons);

// How the inventory orders and cycles weapons.
struct WeaponSortKey {
    std::int32_t group_offset = 0;
    std::int32_t priority = 0;
    std::uint8_t inventory_group = 0;
    bool usable = false;
    friend bool operator==(const WeaponSortKey&, const WeaponSortKey&) = default;
};
WeaponSortKey weapon_sort_key(const WeaponDef& weapon);

// Copies the weapon in hand into the local pawn's state.
void publish_pawn_weapon(std::optional<core::Res<Weapons>> weapons,
                         core::Query<player::pawn::PawnState&, core::With<engine::camera::FlyCamera>> pawns,
                         core::Local<bool> was_reloading);

// The pawn-record step of publish_pawn_weapon, for tests.
void publish_to_pawn(const Weapons& weapons, player::pawn::PawnState& pawn, bool& was_reloading);

struct WeaponPlugin {
    void build(core::App& app) const;
};

} // namespace weapons::weapon

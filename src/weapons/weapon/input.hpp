#pragma once
// The weapon in hand: its action (select, idle, reload, put-down, grenade
// toss), the first-person animations the actions play, iron sights, switching,
// and the per-frame advance the weapon controller runs.
#include "weapons/weapon/mod.hpp"

#include "weapons/weapon/firing.hpp"
#include "weapons/weapon/weapon_bar.hpp"
#include "weapons/aim.hpp"

#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/buy_menu.hpp"
#include "game/end_game.hpp"
#include "game/menus.hpp"
#include "render/gpu/components.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace weapons::weapon::input {

// The mixer source of a weapon's own sounds: SipHash-1-3 over the class path
// and one 0xFF byte, lowest bit set, so it is never 0.
std::uint64_t sound_key(std::string_view class_path);

// Starts the named animation on the current weapon (see the view model).
void play_weapon_anim(Weapons& weapons, std::string_view name, float rate, bool looping, float tween);
bool current_weapon_has_anim(const Weapons& weapons, std::string_view name);
void play_idle_anim(Weapons& weapons);
void start_weapon_action(Weapons& weapons, WeaponAction action);

void enter_iron_sights(Weapons& weapons, bool in_air, std::string_view reason, std::string_view mode, bool explicit_ask);
void leave_iron_sights(Weapons& weapons, bool fast, std::string_view reason);
void start_reload(Weapons& weapons, std::string_view reason);
void interrupt_reload(Weapons& weapons, std::string_view reason);
void switch_weapon(Weapons& weapons, std::size_t target);
void play_fire_end_anim(Weapons& weapons, std::uint8_t mode);
void start_grenade_toss(Weapons& weapons);

// The timers of Select, PutDown and Grenade, one frame forward.
void advance_action(Weapons& weapons, float dt);
// The reload cycle, one frame forward (after the reload key).
void advance_reload(Weapons& weapons, float dt);

// ---- the weapon controller

// The fire animation and sound of one shot of fire mode `mode`; `last` marks
// the shot that empties the magazine.
void fire_weapon_mode(Weapons& weapons, std::uint8_t mode, bool last);

// Whether the reload key may start a reload of the current weapon now.
bool reload_allowed(const Weapons& weapons);
// The reload key: starts the reload or logs the refusal.
void reload_key(Weapons& weapons);

// The alternate-fire press of a weapon with a fire-mode switch.
void toggle_fire_mode(Weapons& weapons);

// The weapon slot key `group` (1 to 5) picks, logged; none when no usable
// weapon of the group is carried.
std::optional<std::size_t> slot_choice(const Weapons& weapons, std::uint8_t group);

// Healer charge regained per tick for the perk and its level.
std::uint32_t charge_per_tick(std::uint8_t perk, std::uint8_t level);
// One frame of healer charge and welder fuel regeneration over every carried weapon.
void regenerate(Weapons& weapons, float dt, float now);

// The HUD's weapon line for the current weapon.
game::combat::AmmoDisplay ammo_display(const Weapons& weapons);
// Whether another crossbow bolt can be carried; none without a crossbow.
std::optional<bool> bolt_room(const Weapons& weapons);
// Adds a picked-up bolt to the first crossbow while it has room.
void add_picked_bolt(Weapons& weapons);

// What the controller keeps between frames.
struct ControllerMemory {
    bool scripted_fire_held = false;
    bool scripted_alt_fire_held = false;
    bool scripted_aim_held = false;
    std::optional<std::uint32_t> last_life;
    bool grabbed = false;       // the cursor was captured at the last frame
    std::uint8_t swallowed = 0; // button bits of the capturing click, until released
};

// What the player presses this frame, and what keeps the presses from the weapon (an open menu).
struct WeaponControls {
    static constexpr bool param_group = true;
    core::Res<core::Time<>> time;
    core::Res<core::FrameCount> frame;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<render::gpu::MouseButtons>> buttons;
    std::optional<core::Res<render::gpu::MouseWheel>> wheel;
    core::Query<core::Maybe<const render::gpu::CursorOptions&>, core::With<render::gpu::PrimaryWindow>> windows;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    std::optional<core::Res<aim::AimSetting>> aim;
    std::optional<core::Res<game::menus::MenuState>> menus;
    std::optional<core::Res<game::buy_menu::BuyMenu>> buy_menu;
};

// What the shooter is and sees: its health, the match, its eye and who and what it aims at.
struct ShooterView {
    static constexpr bool param_group = true;
    std::optional<core::Res<game::combat::PlayerHealth>> health;
    std::optional<core::Res<game::end_game::MatchOver>> match_over;
    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>, core::With<engine::camera::FlyCamera>>
        cameras;
    std::optional<core::Res<game::combat::Teammates>> teammates;
    std::optional<core::Res<world::door::WeldView>> weld_view;
};

// The weapons and what the controller publishes of them for the HUD, the walk and the pickups.
struct WeaponState {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<Weapons>> weapons;
    core::ResMut<weapon_bar::WeaponBar> bar;
    core::ResMut<firing::Recoil> recoil;
    std::optional<core::ResMut<game::combat::AmmoDisplay>> ammo;
    std::optional<core::ResMut<projectile::BoltRoom>> bolt_room;
    std::optional<core::ResMut<WeaponEffects>> effects;
};

// What a frame's shots, swings, heals and welds send on.
struct FireEffects {
    static constexpr bool param_group = true;
    core::MessageWriter<game::combat::ShotFired> shots;
    core::MessageWriter<game::combat::MeleeSwing> swings;
    core::MessageWriter<projectile::SpawnPlayerProjectile> projectiles;
    core::MessageWriter<projectile::BeamZap> beams;
    core::MessageWriter<player::walk::PlayerAddVelocity> kicks;
    core::MessageWriter<game::combat::GiveHealth> heals;
    core::MessageWriter<game::combat::HealTeammate> teammate_heals;
    core::MessageWriter<world::door::WeldHit> welds;
};

// The weapon controller: keys, mouse and scripted input into weapon actions
// and shots, once a frame.
void weapon_input(WeaponControls controls, ShooterView shooter, WeaponState weapons,
                  core::MessageReader<projectile::BoltPickedUp> bolts, FireEffects effects,
                  core::Local<ControllerMemory> memory);

} // namespace weapons::weapon::input

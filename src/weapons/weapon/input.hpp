#pragma once
// The weapon in hand: its action (select, idle, reload, put-down, grenade
// toss), the first-person animations the actions play, iron sights, switching,
// and the per-frame advance the weapon controller runs.
#include "weapons/weapon/mod.hpp"

#include "core/time.hpp"

#include <cstdint>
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

// The weapon controller: runs the action one frame forward.
void weapon_input(std::optional<core::ResMut<Weapons>> weapons, core::Res<core::Time<>> time);

} // namespace weapons::weapon::input

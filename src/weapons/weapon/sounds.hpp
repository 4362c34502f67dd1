#pragma once
// The local weapon's queued sounds and HUD texts leave once a frame, and each
// carried weapon class's sounds are loaded ahead once per run.
#include "weapons/weapon/mod.hpp"

#include "audio/sound_bank.hpp"

#include <set>
#include <string>
#include <vector>

namespace weapons::weapon::sounds {

// The sounds a weapon may play, sorted and without repeats.
std::vector<std::string> preload_names(const WeaponDef& weapon);

// Queues the fire sound of fire mode `mode` (0 or 1) of the current weapon:
// the first-person one at 0.85 of its volume, else the plain one, with a
// pitch varied by the fire mode's pitch amount.
void queue_fire_sound(Weapons& weapons, std::uint8_t mode);

void send_weapon_sounds(std::optional<core::ResMut<Weapons>> weapons, core::MessageWriter<audio::PlaySound> sounds,
                        core::MessageWriter<game::hud::LocalMessage> messages,
                        core::MessageWriter<audio::PreloadSounds> preloads, core::Local<std::set<std::string>> preloaded);

} // namespace weapons::weapon::sounds

#pragma once
// The local weapon's queued sounds and HUD texts leave once a frame, and each
// carried weapon class's sounds are loaded ahead once per run.
#include "weapons/weapon/mod.hpp"

#include "audio/sound_bank.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace weapons::weapon::sounds {

// Queues the fire sound of fire mode 0 or 1 of the current weapon, with its
// random pitch: the first-person one at 0.85 of the transient volume, else
// the plain one at full transient volume.
void queue_fire_sound(Weapons& weapons, std::uint8_t mode);

// Queues the sound notifies of the current animation that lie in
// (previous, current], in frames.
void queue_notify_sounds(Weapons& weapons, float previous, float current);

// The sounds a weapon may play, sorted and without repeats.
std::vector<std::string> preload_names(const WeaponDef& weapon);

// The loop sounds of continuous fire, charging and the weapon's own hum: the
// looping fire mode's sounds, the ambient sound set on the sound entity, and
// how long a start or chainsaw end sound still holds the next ambient back.
struct LoopState {
    std::optional<FireSounds> loop;
    std::optional<audio::AmbientSound> ambient;
    float hold = 0.0f;
};

// A sound's length in seconds, or none.
using SoundLength = std::function<std::optional<float>(std::string_view)>;

// One frame of the loop rules: queues start and end sounds and returns the
// ambient sound the weapon should have now.
std::optional<audio::AmbientSound> step_loop(Weapons& weapons, LoopState& state, float dt, const SoundLength& length);

// Runs step_loop and keeps the weapon's sound entity's AmbientSound in step.
void weapon_loop_sound(std::optional<core::ResMut<Weapons>> weapons, core::Commands commands,
                       core::Res<core::Time<core::Virtual>> time, std::optional<core::NonSendMut<audio::SoundBank>> bank,
                       core::Local<LoopState> state);

void send_weapon_sounds(std::optional<core::ResMut<Weapons>> weapons, core::MessageWriter<audio::PlaySound> sounds,
                        core::MessageWriter<game::hud::LocalMessage> messages,
                        core::MessageWriter<audio::PreloadSounds> preloads, core::Local<std::set<std::string>> preloaded);

} // namespace weapons::weapon::sounds

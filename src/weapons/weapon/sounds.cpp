#include "weapons/weapon/sounds.hpp"

#include "weapons/weapon/input.hpp"

#include <algorithm>

namespace weapons::weapon::sounds {

namespace {

void add(std::vector<std::string>& names, const std::optional<std::string>& name)
{
    if (name)
        names.push_back(*name);
}

void add_fire_mode(std::vector<std::string>& names, const FireSounds& sounds)
{
    for (const auto* name : {&sounds.fire_sound, &sounds.stereo_fire_sound, &sounds.no_ammo_sound,
                             &sounds.ambient_fire_sound, &sounds.fire_end_sound, &sounds.fire_start_sound,
                             &sounds.charge_up_sound, &sounds.pipe_bomb_sound})
        add(names, *name);
    if (sounds.melee_hit_sounds)
        names.insert(names.end(), sounds.melee_hit_sounds->begin(), sounds.melee_hit_sounds->end());
}

// The pitch generator's next draw in [0, 1): xorshift32 (13, 17, 5), the top
// 24 bits of the new state over 2^24.
float draw_pitch_fraction(Weapons& weapons)
{
    std::uint32_t x = weapons.sound_rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    weapons.sound_rng = x;
    return static_cast<float>(x >> 8) / 16777216.0f;
}

} // namespace

void queue_fire_sound(Weapons& weapons, std::uint8_t mode)
{
    if (weapons.current >= weapons.weapons.size() || mode > 1)
        return;
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    const FireSounds& sounds = weapon.fire_modes[mode].sounds;
    QueuedSound queued;
    if (sounds.stereo_fire_sound) {
        queued.sound = *sounds.stereo_fire_sound;
        queued.volume = sounds.transient_volume * 0.85f;
    } else if (sounds.fire_sound) {
        queued.sound = *sounds.fire_sound;
        queued.volume = sounds.transient_volume;
    } else {
        return;
    }
    queued.pitch = 1.0f;
    if (sounds.random_pitch > 0.0f) {
        const float amount = sounds.random_pitch * draw_pitch_fraction(weapons);
        queued.pitch = draw_pitch_fraction(weapons) < 0.5f ? 1.0f - amount : 1.0f + amount;
    }
    queued.pos = audio::SoundPos::global();
    queued.owner = input::sound_key(weapon.class_path);
    queued.radius = sounds.transient_radius;
    queued.if_slot_free = false;
    queued.slot = audio::SoundSlot::Interact;
    weapons.sounds.push_back(std::move(queued));
}

std::vector<std::string> preload_names(const WeaponDef& weapon)
{
    std::vector<std::string> names;
    add(names, weapon.select_sound);
    add(names, weapon.pickup_sound);
    add(names, weapon.throw_sound);
    if (weapon.attachment_sound)
        names.push_back(weapon.attachment_sound->sound);
    for (const FireMode& mode : weapon.fire_modes)
        add_fire_mode(names, mode.sounds);
    if (weapon.fire_switch != FireSwitch::Fixed)
        add(names, weapon.toggle_sound);
    if (weapon.mesh.animation)
        for (const auto& sequence : weapon.mesh.animation->sequences)
            for (const auto& notify : sequence.notifies)
                if (notify.sound && !notify.sound->path.empty())
                    names.push_back(notify.sound->path);
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void send_weapon_sounds(std::optional<core::ResMut<Weapons>> weapons, core::MessageWriter<audio::PlaySound> sounds,
                        core::MessageWriter<game::hud::LocalMessage> messages,
                        core::MessageWriter<audio::PreloadSounds> preloads, core::Local<std::set<std::string>> preloaded)
{
    if (!weapons)
        return;
    Weapons& state = **weapons;
    for (QueuedSound& sound : state.sounds)
        sounds.write(std::move(sound));
    state.sounds.clear();
    for (QueuedMessage& message : state.messages)
        messages.write(std::move(message));
    state.messages.clear();
    for (const WeaponDef& weapon : state.weapons)
        if (preloaded->insert(weapon.class_path).second)
            preloads.write(audio::PreloadSounds{weapon.class_path, preload_names(weapon), false});
}

} // namespace weapons::weapon::sounds

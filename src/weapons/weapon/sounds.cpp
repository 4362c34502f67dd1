/*
 * Turns what the local weapon does into sounds. Fire, animation notifies and loop starts or ends
 * append to weapons.sounds, and send_weapon_sounds turns that queue into messages and empties it.
 * step_loop works on a LoopState that lives between frames: it settles whether a looping fire mode
 * runs, then picks the ambient from charge, loop or attachment, in that order. weapon_loop_sound
 * puts the result on the camera entity and remembers it, so the entity changes only when the
 * choice does.
 */
#include "weapons/weapon/sounds.hpp"

#include "base/random.hpp"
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

// The next pitch draw in [0, 1): xorshift32 (13, 17, 5), the top 24 bits.
float draw_pitch_fraction(Weapons& weapons)
{
    // The new state is stored back, so each draw moves weapons.sound_rng on one step. A 24-bit
    // value fits a float exactly, so the result cannot round up to 1.0.
    weapons.sound_rng = base::random::xorshift32(weapons.sound_rng);
    return static_cast<float>(weapons.sound_rng >> 8) / 16777216.0f;
}

// The first draw gives the size of the shift and the second its sign. With amount 0.1, draws of
// 0.5 and 0.3 give 1 - 0.05 = 0.95, while 0.5 and 0.7 give 1.05. An amount of zero, below zero or
// NaN gives 1.0 and leaves the generator where it was.
float fire_pitch(Weapons& weapons, float amount)
{
    if (!(amount > 0.0f))
        return 1.0f;
    const float u1 = draw_pitch_fraction(weapons);
    const float u2 = draw_pitch_fraction(weapons);
    return u2 < 0.5f ? 1.0f - amount * u1 : 1.0f + amount * u1;
}

// Covers each field that fire_ambient sets. One added there must be added here too, or a change in
// that field alone would not reach the entity.
bool ambient_equal(const audio::AmbientSound& a, const audio::AmbientSound& b)
{
    return a.sound == b.sound && a.radius == b.radius && a.volume == b.volume && a.pitch == b.pitch &&
           a.global == b.global && a.rule == b.rule;
}

// Indexes without a check; step_loop has tested weapons.current before any path leads here.
std::uint64_t current_key(const Weapons& weapons)
{
    return input::sound_key(weapons.weapons[weapons.current].class_path);
}

void queue_loop_sound(Weapons& weapons, const std::string& name, const FireSounds& block, audio::SoundSlot slot)
{
    QueuedSound sound;
    sound.sound = name;
    sound.owner = current_key(weapons);
    // An ambient volume of 127 becomes 1.0.
    sound.volume = static_cast<float>(block.ambient_volume) / 127.0f;
    sound.radius = block.ambient_radius;
    sound.slot = slot;
    weapons.sounds.push_back(std::move(sound));
}

std::optional<audio::AmbientSound> fire_ambient(const FireSounds& block, const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    audio::AmbientSound ambient;
    ambient.sound = *name;
    ambient.radius = block.ambient_radius;
    ambient.global = true;
    ambient.rule = audio::VolumeRule::Guess;
    ambient.volume = block.ambient_volume;
    ambient.pitch = 64;
    return ambient;
}

// The looping fire mode whose trigger is held, mode 0 first.
const FireMode* held_loop_mode(const Weapons& weapons, const WeaponDef& weapon)
{
    for (std::size_t m = 0; m < 2; ++m) {
        const FireMode& mode = weapon.fire_modes[m];
        // A held looping mode without an ambient sound is passed over, so mode 1 can still be
        // found after it.
        if (mode.looping && !mode.wait_for_release && weapons.fire_held[m] && mode.sounds.ambient_fire_sound)
            return &mode;
    }
    return nullptr;
}

// Compares the trigger with state.loop to find the edges: a held mode with no loop is a start, a
// loop with no held mode is an end. Going straight from one looping mode to the other is neither,
// so no start or end sound is queued then.
void start_or_end_loop(Weapons& weapons, LoopState& state, const WeaponDef& weapon, const SoundLength& length)
{
    const FireMode* mode = held_loop_mode(weapons, weapon);
    if (mode) {
        if (!state.loop) {
            state.hold = 0.0f;
            if (mode->sounds.fire_start_sound) {
                queue_loop_sound(weapons, *mode->sounds.fire_start_sound, mode->sounds, audio::SoundSlot::Interact);
                state.hold = length(*mode->sounds.fire_start_sound).value_or(0.0f);
            }
        }
        // Copied on each held frame, so the end sound is still known once the trigger is up or
        // another weapon is in hand.
        state.loop = mode->sounds;
        return;
    }
    if (!state.loop)
        return;
    const FireSounds ended = *state.loop;
    state.loop.reset();
    state.hold = 0.0f;
    if (!ended.fire_end_sound)
        return;
    queue_loop_sound(weapons, *ended.fire_end_sound, ended,
                     ended.chainsaw ? audio::SoundSlot::Interact : audio::SoundSlot::None);
    // Only the chainsaw's end sound delays the next ambient; after the others the weapon's own hum
    // may return in the same frame.
    if (ended.chainsaw)
        state.hold = length(*ended.fire_end_sound).value_or(0.0f);
}

bool has_charge_effect(const FireMode& mode)
{
    return (mode.zed_sphere && mode.zed_sphere->charge_effect) || (mode.husk_charge && mode.husk_charge->charge_effect);
}

// The charge-up ambient while a charge runs and no loop is current; none
// when the charging mode has no charge-up sound.
std::optional<std::optional<audio::AmbientSound>> charge_ambient(const Weapons& weapons, const LoopState& state,
                                                                 const WeaponDef& weapon)
{
    if (state.loop || !(weapons.charging || weapons.charge))
        return std::nullopt;
    // With weapons.charging set the mode is 0. Otherwise the charge belongs to mode 0 if that has
    // a charge effect, else to mode 1.
    const FireMode& mode =
        weapons.charging || has_charge_effect(weapon.fire_modes[0]) ? weapon.fire_modes[0] : weapon.fire_modes[1];
    if (!mode.sounds.charge_up_sound)
        return std::nullopt;
    const float charged = weapons.charge.value_or(0.0f);
    // With a max_charge_time of 2, a charge of 1.5 gives the charge-up sound and 2.0 the ambient
    // fire sound. If that name is missing, the inner optional is empty and step_loop goes silent,
    // whereas an empty outer one lets it look further.
    if (charged < mode.sounds.max_charge_time)
        return fire_ambient(mode.sounds, mode.sounds.charge_up_sound);
    return fire_ambient(mode.sounds, mode.sounds.ambient_fire_sound);
}

} // namespace

std::optional<audio::AmbientSound> step_loop(Weapons& weapons, LoopState& state, float dt, const SoundLength& length)
{
    // Runs down before start_or_end_loop, so a hold set in this frame keeps its full length.
    state.hold = std::max(state.hold - dt, 0.0f);
    if (weapons.current >= weapons.weapons.size())
        return state.ambient;
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    start_or_end_loop(weapons, state, weapon, length);
    if (const auto charging = charge_ambient(weapons, state, weapon))
        return *charging;
    // While the start sound still plays, the ambient already on the entity stays; the loop's own
    // follows when the hold is over.
    if (state.loop)
        return state.hold > 0.0f ? state.ambient : fire_ambient(*state.loop, state.loop->ambient_fire_sound);
    if (state.hold > 0.0f)
        return std::nullopt;
    return weapon.attachment_sound;
}

void weapon_loop_sound(std::optional<core::ResMut<Weapons>> weapons, core::Commands commands,
                       core::Res<core::Time<core::Virtual>> time, std::optional<core::NonSendMut<audio::SoundBank>> bank,
                       core::Local<LoopState> state)
{
    // Without a camera entity there is nothing to carry the ambient, and the loop state stands
    // still.
    if (!weapons || (*weapons)->camera == core::Entity::placeholder())
        return;
    Weapons& held = **weapons;
    const SoundLength length = [&](std::string_view name) -> std::optional<float> {
        return bank ? audio::mixer::sound_seconds(**bank, name) : std::nullopt;
    };
    const std::optional<audio::AmbientSound> wanted = step_loop(held, *state, time->delta_seconds(), length);
    // Without this test the component would be inserted again on each frame of a steady sound.
    if (wanted && state->ambient && ambient_equal(*wanted, *state->ambient))
        return;
    if (wanted) {
        commands.entity(held.camera).insert(*wanted);
        state->ambient = wanted;
    } else if (state->ambient) {
        commands.entity(held.camera).remove<audio::AmbientSound>();
        state->ambient.reset();
    }
}

void queue_fire_sound(Weapons& weapons, std::uint8_t mode)
{
    // Both values index arrays below.
    if (weapons.current >= weapons.weapons.size() || mode > 1)
        return;
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    const FireSounds& fire = weapon.fire_modes[mode].sounds;
    QueuedSound sound;
    if (fire.stereo_fire_sound) {
        sound.sound = *fire.stereo_fire_sound;
        sound.volume = fire.transient_volume * 0.85f;
    } else if (fire.fire_sound) {
        sound.sound = *fire.fire_sound;
        sound.volume = fire.transient_volume;
    } else {
        return;
    }
    // Drawn after a sound has been found, so a mode without one does not advance the generator.
    sound.pitch = fire_pitch(weapons, fire.random_pitch);
    sound.owner = input::sound_key(weapon.class_path);
    sound.radius = fire.transient_radius;
    sound.slot = audio::SoundSlot::Interact;
    weapons.sounds.push_back(std::move(sound));
}

void queue_notify_sounds(Weapons& weapons, float previous, float current)
{
    if (weapons.current >= weapons.weapons.size() || !weapons.anim)
        return;
    const render::skinned::SkinnedModel& model = weapons.weapons[weapons.current].mesh;
    if (!model.animation || *weapons.anim >= model.animation->sequences.size())
        return;
    const auto& sequence = model.animation->sequences[*weapons.anim];
    const float frames = static_cast<float>(sequence.frame_count);
    for (const auto& notify : sequence.notifies) {
        if (!notify.sound || notify.sound->path.empty())
            continue;
        const float at = notify.time * frames;
        // Open at the start and closed at the end, so adjoining steps play a notify once. At time
        // 0.5 of 30 frames it lies at 15: the step 14 to 15 plays it, 15 to 16 does not.
        if (!(previous < at && at <= current))
            continue;
        QueuedSound sound;
        sound.sound = notify.sound->path;
        sound.volume = notify.sound->volume;
        sound.radius = notify.sound->radius > 0.0f ? notify.sound->radius : 300.0f;
        weapons.sounds.push_back(std::move(sound));
    }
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
    // std::unique drops only neighbouring repeats, so the sort must come first.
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
    // The entries have been moved from, so the queue must be emptied before anything is added.
    state.sounds.clear();
    for (QueuedMessage& message : state.messages)
        messages.write(std::move(message));
    state.messages.clear();
    // The set outlives the frame, and insert reports true for a new class path only, so two
    // weapons of one class cause a single preload.
    for (const WeaponDef& weapon : state.weapons)
        if (preloaded->insert(weapon.class_path).second)
            preloads.write(audio::PreloadSounds{weapon.class_path, preload_names(weapon), false});
}

} // namespace weapons::weapon::sounds

// Plays the sounds movers and doors queued this frame and keeps the moving
// loop on every mover while it moves.
#include <algorithm>

#include "world/door/sounds.hpp"

namespace world::door {
namespace {

// Turns queued mover sounds into PlaySound messages and adds or removes a looping AmbientSound
// component as movers start and stop. Each run of door_sounds advances the hit cooldowns, empties
// every mover's queue through mover_sound, then asks ambient_change whether the loop must change.
// The ambient_playing flag records whether the loop is on, so the component has to change in step
// with it.
constexpr std::uint8_t METAL = 3;
// The cooldown counts up, and this is where it stops growing.
constexpr float MAX_HIT_SOUND_COOLDOWN = 1'000'000.0f;

const std::optional<std::string>& slot_sound(const MoverRecord& record, std::uint8_t slot)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::optional<std::string> none;
    switch (slot) {
    case 0: return record.opening_sound;
    case 1: return record.opened_sound;
    case 2: return record.closing_sound;
    case 3: return record.closed_sound;
    case 4: return record.move_ambient_sound;
    default: return none;
    }
}

} // namespace

std::optional<audio::PlaySound> mover_sound(const MoverState& mover, const MoverSound& sound)
{
    const MoverRecord& record = mover.record;
    audio::PlaySound play;
    play.pos = audio::SoundPos::at_entity(mover.entity);
    // Any surface type other than METAL gets the wood sounds.
    const bool metal = record.surface_type == METAL;
    switch (sound.kind) {
    case MoverSound::Kind::ZedHit:
        play.sound = metal ? "BH_EnemyGlobalSnd.Zomb_HitDoor_Metal" : "BH_EnemyGlobalSnd.Zomb_HitDoor_Wood";
        play.volume = 2.0f;
        play.radius = 200.0f;
        return play;
    case MoverSound::Kind::Broken:
        play.sound = metal ? "BH_EnvAmbientSnd2.DoorBreak.Door_Break_Metal" : "BH_EnvAmbientSnd2.DoorBreak.Door_Break_Wood";
        play.volume = 2.0f;
        play.radius = 5000.0f;
        return play;
    case MoverSound::Kind::Slot:
        break;
    }
    const std::optional<std::string>& name = slot_sound(record, sound.slot);
    if (!name)
        return std::nullopt;
    play.sound = *name;
    // Scales the record's numbers: volume 255 becomes 1.0, and below, pitch 64 becomes 1.0 and 96
    // becomes 1.5.
    play.volume = static_cast<float>(record.sound_volume) / 255.0f;
    play.radius = record.sound_radius;
    play.pitch = static_cast<float>(record.sound_pitch) / 64.0f;
    return play;
}

std::optional<bool> ambient_change(MoverState& mover)
{
    // Sealing or hiding a mover ends its loop even while it moves. Requiring a sound name here is
    // what lets door_sounds dereference it unchecked.
    const bool wish = mover.moving && mover.kind != MoverKind::ConstantLoop && !mover.sealed && !mover.hidden &&
                      mover.record.move_ambient_sound.has_value();
    if (wish == mover.ambient_playing)
        return std::nullopt;
    // Stored before the caller acts, so a caller that drops the result will not be told again.
    mover.ambient_playing = wish;
    return wish;
}

void door_sounds(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors, core::Commands commands,
                 core::MessageWriter<audio::PlaySound> sounds)
{
    const float dt = time->delta_seconds();
    for (auto* list : {&doors->doors, &doors->trader_doors})
        for (DoorEntry& door : *list)
            door.hit_sound_cooldown = std::min(door.hit_sound_cooldown + dt, MAX_HIT_SOUND_COOLDOWN);
    for_each_mover(*doors, [&](MoverState& mover) {
        // The queue is emptied whether or not a sound is found, so an entry for an unset slot is
        // dropped, not retried.
        for (const MoverSound& queued : std::exchange(mover.sound_queue, {}))
            if (auto play = mover_sound(mover, queued))
                sounds.write(std::move(*play));
        const std::optional<bool> change = ambient_change(mover);
        if (!change)
            return;
        if (*change) {
            const MoverRecord& record = mover.record;
            // The component takes the record's raw volume and pitch, without the scaling
            // mover_sound applies.
            commands.entity(mover.entity)
                .insert(audio::AmbientSound{*record.move_ambient_sound, record.sound_radius, false,
                                            record.full_volume ? audio::VolumeRule::ActorFullVolume
                                                               : audio::VolumeRule::Actor,
                                            record.sound_volume, record.sound_pitch});
        } else {
            commands.entity(mover.entity).remove<audio::AmbientSound>();
        }
    });
}

} // namespace world::door

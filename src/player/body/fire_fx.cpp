/*
 * Turns the state counters of non-local pawns into shot sounds, fire loops, muzzle flashes and
 * muzzle lights. For each pawn with a body, remote_fire_effects finds its FireTrack, which lives
 * on between runs, and hands it to fire_frame. That function compares state with track, updates
 * the track and the light in place, and returns its other wishes as a FireFrame. The system then
 * carries these out in order: old flash, sounds, light, loop, new flash, triggers. Tracks of pawns
 * not met in the run are cleaned up at the end.
 */
#include "player/body/fire_fx.hpp"

#include "base/random.hpp"
#include "core/siphash.hpp"
#include "base/event_log.hpp"
#include "render/particles/map_emitters.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace player::body::fire_fx {
namespace {

std::string optional_mode(const std::optional<std::uint8_t>& mode)
{
    return mode ? fmt::format("Some({})", *mode) : std::string("None");
}

// The sound is tied to the entity rather than to a fixed point, and its owner key mixes pawn and
// sound name, so two sounds of one pawn get different keys.
audio::PlaySound pawn_sound(core::Entity pawn, const std::string& sound, float volume, float radius, float pitch,
                            audio::SoundSlot slot)
{
    audio::PlaySound play;
    play.sound = sound;
    play.pos = audio::SoundPos::at_entity(pawn);
    play.owner = channel_key(pawn, sound);
    play.volume = volume;
    play.radius = radius;
    play.pitch = pitch;
    play.slot = slot;
    return play;
}

// The first draw sets the size of the change and the second its direction. With amount 0.1 and a
// first draw of 0.5, a second draw of 0.7 gives 1.05 and one of 0.2 gives 0.95. An amount that is
// zero, negative or NaN gives 1 and leaves the random state untouched.
float shot_pitch(std::uint32_t& random, float amount)
{
    if (!(amount > 0.0f))
        return 1.0f;
    const float r1 = next_random(random);
    const float r2 = next_random(random);
    return r2 >= 0.5f ? 1.0f + r1 * amount : 1.0f - r1 * amount;
}

// The looping fire of one frame: starts, stops or switches the loop.
void loop_frame(FireTrack& track, FireFrame& frame, core::Entity pawn, const pawn::PawnState& state,
                const pawn::PawnBody& body, const load::WeaponAttachment& held, std::uint8_t mode)
{
    const load::FireSounds& sounds = held.fire_sounds[mode];
    // The wanted loop is worked out afresh from the state each time; firing, alive, active and a
    // loop sound for this mode must all hold.
    const std::optional<std::uint8_t> wanted =
        state.firing && !state.dead && state.active && sounds.loop_sound ? std::optional<std::uint8_t>(mode)
                                                                          : std::nullopt;
    // Acting on changes alone keeps a running loop from being restarted every frame.
    if (wanted == track.loop)
        return;
    // A switch from one mode's loop to the other's asks for a start without a stop; the system
    // inserts the new sound in the place of the old one.
    if (wanted) {
        audio::AmbientSound loop;
        loop.sound = *sounds.loop_sound;
        loop.radius = sounds.loop_radius;
        loop.volume = sounds.loop_volume;
        loop.pitch = 64;
        loop.rule = audio::VolumeRule::Guess;
        frame.loop_start = std::move(loop);
    } else {
        frame.loop_stop = true;
    }
    if (track.loop) {
        // The remembered mode is looked up in the present attachment. That fits because fire_frame
        // clears track.loop when the attachment changes, which also means that no end sound is
        // played for a weapon put away.
        const load::FireSounds& was = held.fire_sounds[*track.loop];
        // The loop's byte volume is scaled by 127, so 127 plays at 1.0 and 255 at about 2.0.
        if (was.end_sound)
            frame.sounds.push_back(pawn_sound(pawn, *was.end_sound, static_cast<float>(was.loop_volume) / 127.0f,
                                              was.loop_radius, 1.0f, audio::SoundSlot::None));
    }
    havenrun::write_event("remote_fire_loop", fmt::format("who={} weapon={} looping={} was={}", body.who,
                                                          havenrun::field_value(body.weapon.value_or("")), optional_mode(wanted),
                                                          optional_mode(track.loop)));
    // Stored last, since the end sound and the event above still need the old value.
    track.loop = wanted;
}

} // namespace

FireTrack new_track(core::Entity pawn)
{
    FireTrack track;
    track.random = static_cast<std::uint32_t>(pawn.to_bits()) ^ 0x61C88646u;
    return track;
}

// An xorshift state of 0 would stay 0 forever, hence the substitute. Dropping the low 8 bits
// leaves 24, which a float holds exactly, so the result runs from 0 up to 16777215/16777216 and
// does not reach 1.
float next_random(std::uint32_t& state)
{
    state = base::random::xorshift32(state == 0 ? 0x2545F491u : state);
    return static_cast<float>(state >> 8) / 16777216.0f;
}

std::uint64_t channel_key(core::Entity pawn, std::string_view sound)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(9 + sound.size());
    const std::uint64_t bits = pawn.to_bits();
    // Shifting the bytes out makes the key independent of the machine's byte order; 0x0102 gives
    // 02, 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    bytes.insert(bytes.end(), sound.begin(), sound.end());
    bytes.push_back(0xFF);
    return core::siphash13(bytes);
}

void setup_muzzle_light(weapons::muzzle_light::MuzzleLight& light, std::string_view weapon,
                        const std::optional<render::actor_light::LightProps>& setting, std::string_view who)
{
    // Returning early for the same weapon matters because this is called every frame, and the
    // reset of time_left below would otherwise put out a flash that is still running.
    if (light.weapon == weapon)
        return;
    light.weapon = std::string(weapon);
    light.light = setting;
    light.time_left = 0.0f;
    havenrun::write_event("muzzle_light_setup",
                          fmt::format("who={} weapon={} light={}", who, havenrun::field_value(weapon),
                                      setting ? render::actor_light::light_description(*setting) : "none"));
}

FireFrame fire_frame(FireTrack& track, core::Entity pawn, const pawn::PawnState& state, const pawn::PawnBody& body,
                     const load::BodyModels& bodies, weapons::muzzle_light::MuzzleLight* light, bool flash_alive,
                     bool effects_available)
{
    FireFrame frame;
    if (track.flash && !flash_alive)
        track.flash.reset(); // the effect ended on its own: a later shot spawns a new one
    // Compared before the track is updated below. A change of attachment, death or inactivity ends
    // the flash, which belongs to the weapon that was held.
    const bool attachment_changed = body.attachment != track.attachment;
    if (attachment_changed || state.dead || !state.active) {
        if (track.flash) {
            frame.kill_flash = true;
            track.flash.reset();
        }
        if (attachment_changed) {
            // A new loop can still be asked for by loop_frame in the same frame; the system then
            // prefers the start over this stop.
            if (track.loop)
                frame.loop_stop = true;
            track.loop.reset();
            track.attachment = body.attachment;
        }
    }
    // A pawn seen for the first time counts no shots, so earlier fire is not replayed. Unsigned
    // subtraction survives a wrap of the counter: from 4294967295 to 2 is 3 shots.
    const std::uint32_t shots = track.last_flashes ? state.flashes - *track.last_flashes : 0;
    // Updated before the early return below, so shots made while no attachment is loaded are
    // dropped and not played later.
    track.last_flashes = state.flashes;
    const std::uint8_t mode = state.alt_fire ? 1 : 0;
    if (!body.attachment || *body.attachment >= bodies.attachments.size())
        return frame;
    const load::WeaponAttachment& held = bodies.attachments[*body.attachment];
    // The upper limit also rejects a counter that went backwards: from 10 to 0 the difference is
    // 4294967286.
    const bool fired = shots >= 1 && shots <= 99 && !state.dead;
    if (light) {
        // Has to run before time_left is set, because a change of weapon resets it to zero.
        setup_muzzle_light(*light, body.weapon.value_or(""), held.light, body.who);
        // Cleared first, so a dead pawn or one without a grip leaves no stale position behind.
        light->position.reset();
        if (body.grip && !state.dead)
            light->position = world::map::engine_point(body.grip->origin);
        if (fired && held.fires_effects && (mode == 0 || !held.alt_fire_no_effects) && light->light)
            light->time_left = weapons::muzzle_light::FLASH_SECONDS;
    } else {
        // The component is asked for now and set up on a later run, so a shot in this very frame
        // gives no muzzle light.
        frame.insert_light = true;
    }
    if (fired) {
        track.total += shots;
        const load::FireSounds& sounds = held.fire_sounds[mode];
        std::string sound_word = sounds.loop_sound ? "loop" : "none";
        // Several shots in one frame play one sound, and a mode with a loop sound plays no single
        // shots at all.
        if (!sounds.loop_sound && sounds.fire_sound) {
            const float pitch = shot_pitch(track.random, sounds.random_pitch);
            frame.sounds.push_back(pawn_sound(pawn, *sounds.fire_sound, sounds.volume, sounds.radius, pitch,
                                              audio::SoundSlot::Interact));
            sound_word = *sounds.fire_sound;
        }
        std::string_view flash_word = "none";
        if (effects_available && held.muzzle_flash && body.grip) {
            // A new flash gets no triggers, while an existing one gets one per shot up to three: 5
            // shots in a frame trigger it 3 times.
            if (!track.flash) {
                frame.spawn_flash = true;
                flash_word = "spawned";
            } else {
                frame.flash_triggers = std::min<std::uint32_t>(shots, 3);
                flash_word = "triggered";
            }
        }
        const std::string tip = body.grip ? fmt::format("({:.0f},{:.0f},{:.0f})", body.grip->origin.x,
                                                        body.grip->origin.y, body.grip->origin.z)
                                          : std::string("none");
        havenrun::write_event("remote_fire",
                              fmt::format("who={} weapon={} mode={} shots={} total={} sound={} flash={} "
                                          "flash_class={} tip_gu={}",
                                          body.who, havenrun::field_value(body.weapon.value_or("")), mode, shots,
                                          track.total, havenrun::field_value(sound_word), flash_word,
                                          havenrun::field_value(held.muzzle_flash.value_or("none")), tip));
    }
    // Runs on frames without a shot too, since that is how a loop ends when firing stops.
    loop_frame(track, frame, pawn, state, body, held, mode);
    return frame;
}

void remote_fire_effects(core::Commands commands, core::Res<load::BodyModels> bodies,
                         std::optional<core::Res<render::particles::EffectLibrary>> library,
                         std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                         core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnBody&,
                                     core::Maybe<weapons::muzzle_light::MuzzleLight&>>
                             pawns,
                         core::Query<core::Entity, render::particles::ParticleEffect&> effects,
                         core::Query<core::Entity> alive, core::MessageWriter<audio::PlaySound> sounds,
                         core::Local<FireTracks> tracks)
{
    std::unordered_set<core::Entity> visited;
    const auto kill = [&](core::Entity flash) {
        if (auto effect = effects.get(flash))
            render::particles::kill_effect(std::get<1>(*effect));
    };
    for (auto [pawn, state, body, light] : pawns) {
        // Skipped pawns are not marked as visited, so a track left from when the pawn was not
        // local is removed in the last loop.
        if (state.local)
            continue;
        visited.insert(pawn);
        auto [slot, fresh] = tracks->pawns.try_emplace(pawn, new_track(pawn));
        FireTrack& track = slot->second;
        // Kept before the call because fire_frame clears track.flash when it asks for a kill, and
        // the id would be lost.
        const std::optional<core::Entity> flash = track.flash;
        const bool flash_alive = flash && effects.contains(*flash);
        FireFrame frame = fire_frame(track, pawn, state, body, *bodies, light, flash_alive,
                                     library.has_value() && meshes.has_value());
        if (frame.kill_flash && flash)
            kill(*flash);
        for (audio::PlaySound& play : frame.sounds)
            sounds.write(std::move(play));
        if (frame.insert_light)
            commands.entity(pawn).insert(weapons::muzzle_light::MuzzleLight{});
        if (frame.loop_start)
            commands.entity(pawn).insert(std::move(*frame.loop_start));
        else if (frame.loop_stop)
            commands.entity(pawn).remove<audio::AmbientSound>();
        const load::WeaponAttachment* held =
            body.attachment && *body.attachment < bodies->attachments.size() ? &bodies->attachments[*body.attachment]
                                                                             : nullptr;
        // The library and meshes are dereferenced without a check here; spawn_flash is set just
        // when effects_available was true.
        if (frame.spawn_flash && held && held->muzzle_flash && body.grip)
            track.flash = render::particles::spawn_effect(commands, **library, **meshes, *held->muzzle_flash,
                                                          body.grip->origin, body.grip->axes, track.random);
        // A live flash is moved to the weapon's tip every frame, with or without a shot. An entity
        // that the query does not find is left alone.
        if (track.flash && body.grip)
            if (auto effect = effects.get(*track.flash)) {
                render::particles::ParticleEffect& live = std::get<1>(*effect);
                live.transform.location = body.grip->origin;
                live.transform.axes = body.grip->axes;
                for (std::uint32_t i = 0; i < frame.flash_triggers; ++i)
                    render::particles::trigger_effect(live);
            }
    }
    for (auto it = tracks->pawns.begin(); it != tracks->pawns.end();) {
        if (visited.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second.flash)
            kill(*it->second.flash);
        // The pawn may still exist without a body or as the local pawn, and then its loop must be
        // taken off. A pawn that is gone must not be given a command.
        if (it->second.loop && alive.contains(it->first))
            commands.entity(it->first).remove<audio::AmbientSound>();
        it = tracks->pawns.erase(it);
    }
}

} // namespace player::body::fire_fx

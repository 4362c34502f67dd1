/*
 * Provides the rules by which sounds become audible voices, and sets up the audio plugin. A voice
 * has a control entry in Audio and, when output is pulled through a mix, a second entry there
 * under the same id; start_voice and stop_voice keep the two in step and touch the mix only under
 * its lock. The attenuation, ambient and pan functions are pure calculations without shared state.
 */
#include "audio/mixer.hpp"

#include "audio/volumes.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "base/input_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace audio {

std::string_view slot_name(SoundSlot slot)
{
    // The order must follow the values of SoundSlot, because the enum is used directly as the
    // index.
    static constexpr std::array<std::string_view, 7> names = {"None", "Misc", "Pain", "Interact",
                                                              "Ambient", "Talk", "Interface"};
    const auto index = static_cast<std::size_t>(slot);
    return index < names.size() ? names[index] : "?";
}

namespace mixer {

std::optional<core::GlobalTransform> listener(const ListenerQuery& cameras)
{
    const auto found = cameras.single();
    if (!found)
        return std::nullopt;
    return *found;
}

// The returned id is valid even when nothing is mixed; the voice then exists only as a control
// entry.
std::uint64_t start_voice(Audio& audio, SharedClip clip, Voice voice, bool looping)
{
    const std::uint64_t id = audio.next_id++;
    voice.id = id;
    // Source samples to advance per output sample: a 22050 Hz clip on a 44100 Hz output at pitch 1
    // gives 0.5. It is computed before voice is moved into the list.
    const double step = static_cast<double>(voice.pitch) *
                        (static_cast<double>(clip->sample_rate) / static_cast<double>(audio.output_rate));
    audio.voices.push_back(std::move(voice));
    if (!audio.pulled || !audio.mix)
        return id;
    const std::lock_guard guard(audio.mix->lock);
    if (!audio.mix->broken)
        audio.mix->voices.push_back(MixVoice{.id = id, .step = step, .clip = std::move(clip), .looping = looping});
    return id;
}

// An unknown id does nothing, so stopping twice is harmless.
void stop_voice(Audio& audio, std::uint64_t id, std::string_view reason)
{
    const auto found = std::ranges::find(audio.voices, id, &Voice::id);
    if (found != audio.voices.end()) {
        havenrun::write_event("sound_stop", fmt::format("id={} sound={} reason={}", id, havenrun::field_value(found->sound), reason));
        audio.voices.erase(found);
    }
    if (!audio.mix)
        return;
    const std::lock_guard guard(audio.mix->lock);
    if (audio.mix->broken)
        return;
    const auto mixed = std::ranges::find(audio.mix->voices, id, &MixVoice::id);
    // The mix entry is only flagged here, not erased, unlike the control entry above.
    if (mixed != audio.mix->voices.end())
        mixed->stop = true;
}

// Full gain up to the radius, then a falloff that approaches zero without reaching it. Radius 100
// and distance 300 give 100 / (200 * 0.5 + 100) = 0.5.
float guess_attenuation(float distance, float radius)
{
    if (radius <= 0.0f)
        return 0.0f;
    if (distance <= radius)
        return 1.0f;
    return radius / ((distance - radius) * 0.5f + radius);
}

// Same curve with a hard cut beyond 100 radii, where the gain is already down to about 0.02.
float actor_attenuation(float distance, float radius)
{
    if (radius <= 0.0f || distance > 100.0f * radius)
        return 0.0f;
    return guess_attenuation(distance, radius);
}

float rule_attenuation(VolumeRule rule, float distance, float radius)
{
    return is_actor_rule(rule) ? actor_attenuation(distance, radius) : guess_attenuation(distance, radius);
}

AmbientVoiceSettings ambient_voice_settings(const AmbientSound& ambient, core::Entity entity, float ini_ambient_volume)
{
    AmbientVoiceSettings settings;
    settings.pitch = static_cast<float>(ambient.pitch) / 64.0f;
    // The two scales differ widely. Under Guess, byte 128 is 1.0 and 255 goes above it, without a
    // clamp. Under the actor rules 255 gives at most 0.5 at full volume, and 128 with an ini
    // volume of 0.25 gives about 0.063.
    if (ambient.rule == VolumeRule::Guess) {
        settings.volume = static_cast<float>(ambient.volume) / 128.0f;
    } else {
        const float f = ambient.rule == VolumeRule::ActorFullVolume ? 1.0f : ini_ambient_volume;
        settings.volume = std::clamp(static_cast<float>(ambient.volume) / 510.0f * f, 0.0f, 1.0f);
    }
    settings.pos = ambient.global ? SoundPos::global() : SoundPos::at_entity(entity);
    return settings;
}

// Panning only lowers the far side: pan 0.5 gives left 0.5 * w and right w, while a centred sound
// keeps w on both. The combined gain is capped at 1 before panning.
std::array<float, 2> pan_gains(float gain, float sound_gain, float pan)
{
    const float w = std::min(gain * sound_gain, 1.0f);
    const float p = std::clamp(pan, -1.0f, 1.0f);
    return {w * std::min(1.0f, 1.0f - p), w * std::min(1.0f, 1.0f + p)};
}

} // namespace mixer

void AudioPlugin::build(core::App& app) const
{
    // The scripted sounds of mixer_play.cpp.
    havenrun::know_input_actions(app, {"sound:", "sound_at:"});
    // Both resources are optional at this point: without them the install path is empty and the
    // settings are defaults.
    const auto* request = app.world().get_resource<world::map::MapRequest>();
    const std::filesystem::path install = request ? request->root : std::filesystem::path();
    const AudioSettings* found = app.world().get_resource<AudioSettings>();
    const AudioSettings settings = found ? *found : AudioSettings{};

    Audio audio = open_output({.muted = settings.muted});
    audio.settings_file = settings.settings_file;
    mixer::set_up_volumes(audio, install, settings);
    app.insert_non_send_resource(mixer::open_sound_bank(install));
    world::map_change::report_sound_bank(app, [](const core::World& world) -> std::optional<world::map_change::SoundBankMemory> {
        const SoundBank* bank = world.get_resource<SoundBank>();
        if (!bank)
            return std::nullopt;
        return mixer::bank_memory(*bank);
    });
    // Moves audio into the app, so the settings file and volumes have to be set before this.
    app.insert_resource(std::move(audio));

    app.add_message<PlaySound>().add_message<PreloadSounds>();
    app.add_systems(core::Update, mixer::test_sounds);
    app.add_systems(world::map_change::MapUnload, mixer::release_map_sounds);
    // Runs after transform propagation so that positions are those of the current frame. The chain
    // fixes the order, with preloading ahead of playing and voice updates last.
    app.add_systems(core::PostUpdate, core::chain(mixer::preload_sounds, mixer::play_sounds,
                                                  mixer::sync_ambient_sounds, mixer::update_voices)
                                          .after(core::TransformSystems::Propagate));
}

} // namespace audio

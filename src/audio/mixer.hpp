#pragma once
// The voice mixer's game side: one-shot sounds asked for with PlaySound,
// looping sounds attached to entities with AmbientSound, and every voice's
// gain, pan and speed handed to the output each frame. AudioPlugin opens the
// output, creates the sound bank and schedules all of it.
#include "audio/output.hpp"
#include "audio/sound_bank.hpp"
#include "core/app.hpp"
#include "base/scripted_input.hpp"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace engine::camera {
struct FlyCamera;
}

namespace audio {

// Plays a sound of the served game once.
struct PlaySound {
    std::string sound; // bank name: "Package.Sound" or "Package.Group.Sound"
    SoundPos pos;
    std::uint64_t owner = 0; // emitter key for the slot rule; 0 for none in particular
    float volume = 1.0f;     // played clamped to 0..1
    float radius = 0.0f;     // served-game units heard at full volume
    float pitch = 1.0f;
    bool if_slot_free = false; // give way to a busy slot instead of replacing it
    SoundSlot slot = SoundSlot::None;
};

// A looping sound that plays while the entity carries this component.
struct AmbientSound {
    std::string sound;
    float radius = 0.0f; // served-game units
    bool global = false; // heard everywhere, centred
    VolumeRule rule = VolumeRule::Guess;
    std::uint8_t volume = 128; // the served game's volume byte
    std::uint8_t pitch = 64;   // the served game's pitch byte; 64 is normal speed
};

struct AudioPlugin {
    void build(core::App& app) const;
};

namespace mixer {

inline constexpr float ENGINE_UNITS_PER_GU = 0.02f;
// One-shot voices beyond this replace the quietest or give way.
inline constexpr std::size_t one_shot_limit = 32;

// The listener's pose: the single camera marked FlyCamera.
using ListenerQuery = core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>>;
std::optional<core::GlobalTransform> listener(const ListenerQuery& cameras);

// Starts a voice (silent until the next regain) and returns its id.
std::uint64_t start_voice(Audio& audio, SharedClip clip, Voice voice, bool looping);
// Removes the voice (logging "sound_stop") and lets the mixer fade it out.
void stop_voice(Audio& audio, std::uint64_t id, std::string_view reason);

// Distance attenuation, distance in served-game units.
float guess_attenuation(float distance, float radius);
// The served game's ambient actor: silent beyond 100 radii.
float actor_attenuation(float distance, float radius);
float rule_attenuation(VolumeRule rule, float distance, float radius);

// What an AmbientSound asks of its voice.
struct AmbientVoiceSettings {
    float volume = 0.0f;
    float pitch = 1.0f;
    SoundPos pos;
};
AmbientVoiceSettings ambient_voice_settings(const AmbientSound& ambient, core::Entity entity, float ini_ambient_volume);

// Left and right gain of a voice with gain × effects gain `w` at pan P.
std::array<float, 2> pan_gains(float gain, float sound_gain, float pan);

// Decides one PlaySound: slot rule, quietness cut, voice limit, variant, start.
struct PlayContext {
    std::optional<glm::vec3> listener;
    std::function<std::optional<glm::vec3>(core::Entity)> entity_position;
};
void play_sound(Audio& audio, SoundBank& bank, const PlaySound& request, const PlayContext& context);

// ---- systems (post-update chain: preload, play, ambient, regain)

using EntityPositions = core::Query<core::Entity, const core::GlobalTransform&>;
void play_sounds(core::MessageReader<PlaySound> requests, core::NonSendMut<SoundBank> bank, core::ResMut<Audio> audio,
                 ListenerQuery cameras, EntityPositions positions);

// What sync_ambient_sounds remembers: the entities that carried the
// component at its previous run, so removals and despawns are noticed.
struct AmbientWatch {
    std::unordered_set<core::Entity> seen;
};
void sync_ambient_sounds(core::NonSendMut<SoundBank> bank, core::ResMut<Audio> audio,
                         core::Query<core::Entity, const AmbientSound&> all,
                         core::Query<core::Entity, const AmbientSound&, core::Changed<AmbientSound>> changed,
                         core::Local<AmbientWatch> watch);

void update_voices(core::ResMut<Audio> audio, ListenerQuery cameras, EntityPositions positions,
                   core::Res<core::Time<core::Virtual>> time, core::Local<std::optional<float>> last_sound_gain);

// "sound:NAME" and "sound_at:NAME@DISTANCE" lines of the scripted input.
void test_sounds(std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
                 core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>> cameras,
                 core::MessageWriter<PlaySound> sounds);
// The PlaySound of one scripted line, or none for other lines (or a missing camera).
std::optional<PlaySound> scripted_sound(std::string_view line, const std::optional<core::GlobalTransform>& camera);

} // namespace mixer
} // namespace audio

// Looping sounds on entities, and every voice's gain, pan and speed each frame.
#include "audio/mixer.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace audio::mixer {
namespace {

namespace text = pkg_assets::text;

std::string loop_text(const SoundClip& clip)
{
    if (!clip.loop_points)
        return "None";
    return fmt::format("Some(({}, {}))", clip.loop_points->first, clip.loop_points->second);
}

std::string rule_text(const AmbientSound& ambient, const AmbientVoiceSettings& settings, float sound_gain)
{
    // Only actor rules log their curve, sampled at multiples of the radius: with radius 300,
    // heard(2.0) is the gain at 600 units, capped at 1 as update_voices caps its loudest gain.
    if (!is_actor_rule(ambient.rule))
        return "rule=guess";
    const float r = ambient.radius;
    const auto heard = [&](float radii) {
        return std::min(settings.volume * actor_attenuation(radii * r, r) * sound_gain, 1.0f);
    };
    return fmt::format("rule=actor full_volume={} pitch_heard={:.3f} max_distance={:.0f} gain_at_radii=[0:{:.4f} "
                       "0.5:{:.4f} 1:{:.4f} 2:{:.4f} 10:{:.4f} 100:{:.5f} 101:{:.4f}]",
                       ambient.rule == VolumeRule::ActorFullVolume, std::clamp(settings.pitch, 0.5f, 2.0f), 100.0f * r,
                       heard(0.0f), heard(0.5f), heard(1.0f), heard(2.0f), heard(10.0f), heard(100.0f), heard(101.0f));
}

// One-shots hold nullopt in ambient and so never match. The pointer goes into audio.voices, so it
// must not be used once a voice has been started or stopped.
Voice* ambient_voice(Audio& audio, core::Entity entity)
{
    const auto found = std::ranges::find(audio.voices, std::optional<core::Entity>(entity), &Voice::ambient);
    return found == audio.voices.end() ? nullptr : &*found;
}

void start_ambient(Audio& audio, SoundBank& bank, core::Entity entity, const AmbientSound& ambient,
                   const AmbientVoiceSettings& settings)
{
    // An unknown sound starts nothing, and sync_ambient_sounds tries again only once the component
    // changes.
    const SharedBankSound sound = bank_sound(bank, ambient.sound);
    if (!sound)
        return;
    const SoundVariant& variant = pick_variant(bank, *sound);
    const std::uint64_t id = start_voice(audio, variant.clip,
                                         Voice{.sound = ambient.sound,
                                               .pos = settings.pos,
                                               .owner = 0,
                                               .ambient = entity,
                                               .volume = settings.volume,
                                               .radius = ambient.radius,
                                               .pitch = settings.pitch,
                                               .sample_rate = variant.clip->sample_rate,
                                               .gain = 0.0f,
                                               .rule = ambient.rule,
                                               .slot = SoundSlot::Ambient},
                                         true);
    havenrun::write_event("sound_ambient",
                          fmt::format("id={} sound={} volume={} voice_volume={:.4f} radius={:.0f} pitch={} "
                                      "length={:.2f} loop={} {}",
                                      id, havenrun::field_value(ambient.sound), ambient.volume, settings.volume, ambient.radius, ambient.pitch,
                                      variant.clip->seconds(), loop_text(*variant.clip),
                                      rule_text(ambient, settings, audio.sound_gain)));
}

void sync_one(Audio& audio, SoundBank& bank, core::Entity entity, const AmbientSound& ambient)
{
    const AmbientVoiceSettings settings = ambient_voice_settings(ambient, entity, audio.ini_ambient_volume);
    if (Voice* voice = ambient_voice(audio, entity)) {
        // The same sound, letter case aside, keeps its voice and takes the new settings, so the
        // loop plays on instead of restarting. Another sound stops the old voice first, and an
        // unknown new name then leaves the entity silent.
        if (text::equals_ignoring_ascii_case(voice->sound, ambient.sound)) {
            voice->volume = settings.volume;
            voice->radius = ambient.radius;
            voice->pitch = settings.pitch;
            voice->pos = settings.pos;
            voice->rule = ambient.rule;
            return;
        }
        stop_voice(audio, voice->id, "ambient_changed");
    }
    start_ambient(audio, bank, entity, ambient, settings);
}

// One voice's values for the mixer, worked out before its lock is taken. step is how many clip
// frames to advance per output frame.
struct Regain {
    std::uint64_t id = 0;
    std::array<float, 2> gains{};
    double step = 0.0;
};

// Both lists are in ascending id order (ids grow with every start and
// removals keep the order), so one merge walk pairs them up.
void hand_over_regains(std::vector<MixVoice>& mixed, const std::vector<Regain>& regains)
{
    // With regains 3, 5, 7 and mixed 2, 3, 7: 2 is passed over, 3 pairs up, 5 finds no partner and
    // the walk waits at 7. Voices absent from regains, such as those fading out after stop_voice,
    // keep their last targets and step.
    auto it = mixed.begin();
    for (const Regain& regain : regains) {
        while (it != mixed.end() && it->id < regain.id)
            ++it;
        if (it == mixed.end())
            return;
        if (it->id == regain.id) {
            it->targets = regain.gains;
            it->step = regain.step;
        }
    }
}

// Attenuation and pan of one voice heard from the listener.
std::pair<float, float> hear(const Voice& voice, const core::GlobalTransform& ear,
                             const std::function<std::optional<glm::vec3>(core::Entity)>& entity_position)
{
    if (voice.pos.kind == SoundPos::Kind::Global)
        return {1.0f, 0.0f};
    std::optional<glm::vec3> position;
    if (voice.pos.kind == SoundPos::Kind::Point)
        position = voice.pos.point;
    else
        position = entity_position(voice.pos.entity);
    // A voice without a position is muted but stays in the list, so it is heard again if the
    // entity regains a transform. distance_to treats the same case as distance 0 instead.
    if (!position)
        return {0.0f, 0.0f};
    const glm::vec3 offset = *position - ear.translation();
    const float length = glm::length(offset);
    float pan = 0.0f;
    if (length > 0.001f) {
        const glm::vec3 right = glm::normalize(glm::vec3(ear.matrix[0]));
        // The cosine of the angle to the right axis: 1 is hard right, -1 hard left, 0 straight
        // ahead or behind. Offset (3, 0, 4) with right (1, 0, 0) has length 5, giving pan 0.6 and
        // a distance of 250 served-game units.
        pan = glm::dot(right, offset) / length;
    }
    return {rule_attenuation(voice.rule, length / ENGINE_UNITS_PER_GU, voice.radius), pan};
}

} // namespace

void sync_ambient_sounds(core::NonSendMut<SoundBank> bank, core::ResMut<Audio> audio,
                         core::Query<core::Entity, const AmbientSound&> all,
                         core::Query<core::Entity, const AmbientSound&, core::Changed<AmbientSound>> changed,
                         core::Local<AmbientWatch> watch)
{
    std::unordered_set<core::Entity> now;
    for (const auto [entity, ambient] : all)
        now.insert(entity);
    std::vector<std::uint64_t> removed;
    std::unordered_set<core::Entity> handled;
    for (const Voice& voice : audio.read().voices) {
        // A voice goes only if its entity carried the component at the previous run and no longer
        // does. The insert stands last because it has a side effect: it must mark only entities
        // that passed the other tests, and it lets one voice per entity through.
        if (voice.ambient && watch->seen.contains(*voice.ambient) && !now.contains(*voice.ambient) &&
            handled.insert(*voice.ambient).second)
            removed.push_back(voice.id);
    }
    // audio is dereferenced for writing only when there is work. The ids were collected beforehand
    // since stop_voice changes the list walked above.
    if (!removed.empty() || !changed.empty()) {
        Audio& a = *audio;
        for (const std::uint64_t id : removed)
            stop_voice(a, id, "ambient_removed");
        for (const auto [entity, ambient] : changed)
            sync_one(a, *bank, entity, ambient);
    }
    // Replaced on every run, even with nothing removed, or the next run would compare against an
    // old set.
    watch->seen = std::move(now);
}

void update_voices(core::ResMut<Audio> audio, ListenerQuery cameras, EntityPositions positions,
                   core::Res<core::Time<core::Virtual>> time, core::Local<std::optional<float>> last_sound_gain)
{
    // Gains are rewritten each frame; going round change detection keeps that from marking Audio
    // as changed every time.
    Audio& a = audio.bypass_change_detection();
    const std::optional<core::GlobalTransform> ear = listener(cameras);
    const auto speed = static_cast<float>(time->relative_speed());
    const auto entity_position = [&](core::Entity entity) -> std::optional<glm::vec3> {
        const auto found = positions.get(entity);
        if (!found)
            return std::nullopt;
        return std::get<1>(*found).translation();
    };
    std::vector<Regain> regains;
    regains.reserve(a.voices.size());
    float loudest = 0.0f;
    for (Voice& voice : a.voices) {
        // Without a listener every voice plays centred at its own volume.
        const auto [attenuation, pan] = ear ? hear(voice, *ear, entity_position) : std::pair{1.0f, 0.0f};
        voice.gain = attenuation * voice.volume;
        float pitch = voice.pitch * speed;
        // The clamp follows the speed factor: at a quarter speed an actor loop of pitch 1 plays at
        // 0.5, while a voice under another rule drops to 0.25.
        if (is_actor_rule(voice.rule))
            pitch = std::clamp(pitch, 0.5f, 2.0f);
        loudest = std::max(loudest, std::min(voice.gain * a.sound_gain, 1.0f));
        // A 22050 Hz clip on a 48000 Hz output at pitch 1 steps 22050 / 48000 = 0.459375 frames.
        // Walking a.voices in order keeps regains in the id order hand_over_regains needs.
        regains.push_back({voice.id, pan_gains(voice.gain, a.sound_gain, pan),
                           static_cast<double>(pitch) *
                               (static_cast<double>(voice.sample_rate) / static_cast<double>(a.output_rate))});
    }
    if (*last_sound_gain && **last_sound_gain != a.sound_gain) {
        havenrun::write_event("voices_regain",
                              fmt::format("sound_gain={:.4f} was={:.4f} voices={} loudest_gain={:.3f}", a.sound_gain,
                                          **last_sound_gain, a.voices.size(), loudest));
    }
    *last_sound_gain = a.sound_gain;
    if (!a.mix)
        return;
    std::vector<std::uint64_t> finished;
    {
        // The lock covers just the hand-over and a swap, as the gains are already worked out.
        // Swapping with an empty vector takes the finished ids and clears the shared list, even
        // when mix is broken.
        const std::lock_guard guard(a.mix->lock);
        if (!a.mix->broken)
            hand_over_regains(a.mix->voices, regains);
        finished.swap(a.mix->finished);
    }
    if (finished.empty())
        return;
    const std::unordered_set<std::uint64_t> ended(finished.begin(), finished.end());
    // Dropping a voice frees its slot and its place under the one-shot limit. Ids that stop_voice
    // already removed match nothing, and erase_if keeps the remaining order.
    std::erase_if(a.voices, [&](const Voice& voice) { return ended.contains(voice.id); });
}

} // namespace audio::mixer

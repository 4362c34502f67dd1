// One-shot sounds: the slot rule, the quietness cut, the voice limit and the
// frame-scripted sound test.
#include "audio/mixer.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace audio::mixer {
namespace {

namespace text = pkg_assets::text;

// Whether two voices belong to the same emitter for the slot rule.
bool same_emitter(const Voice& voice, const PlaySound& request)
{
    // Slot, position kind and owner must all agree before positions are compared. claim_slot lets
    // SoundSlot::None requests through earlier, so unslotted sounds never match here.
    if (voice.slot != request.slot || voice.pos.kind != request.pos.kind || voice.owner != request.owner)
        return false;
    switch (request.pos.kind) {
    case SoundPos::Kind::Entity:
        return voice.pos.entity == request.pos.entity;
    case SoundPos::Kind::Point:
        // A point carries no identity, so a slotted Point request never replaces or yields to a
        // voice, even one at the same coordinates with the same owner.
        return false;
    case SoundPos::Kind::Global:
        return true;
    }
    return false;
}

// IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
bool total_order_less(float a, float b)
{
    // As signed integers, positive floats already sort by value but negative ones sort backwards,
    // so every bit except the sign is flipped for them. -0 has the bits 0x80000000, which become
    // -1 and land just below +0, whose key is 0.
    const auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
    };
    return key(a) < key(b);
}

// NaN counts as silence.
float clamp_volume(float volume)
{
    return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
}

void skip(const PlaySound& request, std::string_view why)
{
    havenrun::write_event("sound_skip", fmt::format("sound={} reason={}", havenrun::field_value(request.sound), why));
}

// Applies the slot rule; false when the sound gives way to a busy slot.
bool claim_slot(Audio& audio, const PlaySound& request)
{
    if (request.slot == SoundSlot::None)
        return true;
    const auto first = std::ranges::find_if(audio.voices, [&](const Voice& v) { return same_emitter(v, request); });
    if (first == audio.voices.end())
        return true;
    if (request.if_slot_free) {
        skip(request, fmt::format("slot_busy slot={} playing={}", slot_name(request.slot), havenrun::field_value(first->sound)));
        return false;
    }
    // Ids are gathered first because stop_voice takes elements out of audio.voices, which would
    // invalidate these iterators halfway through the walk.
    std::vector<std::uint64_t> ids;
    for (auto it = first; it != audio.voices.end(); ++it)
        if (same_emitter(*it, request))
            ids.push_back(it->id);
    for (const std::uint64_t id : ids)
        stop_voice(audio, id, "slot_override");
    return true;
}

// The result is in served-game units: 3 engine units apart gives 3 / 0.02 = 150. Without a
// listener, for a Global sound, or when the entity has no position, it is 0, so the sound is
// judged as if at the ear.
float distance_to(const PlaySound& request, const PlayContext& context)
{
    if (!context.listener)
        return 0.0f;
    std::optional<glm::vec3> position;
    if (request.pos.kind == SoundPos::Kind::Point)
        position = request.pos.point;
    else if (request.pos.kind == SoundPos::Kind::Entity && context.entity_position)
        position = context.entity_position(request.pos.entity);
    if (!position)
        return 0.0f;
    return glm::length(*position - *context.listener) / ENGINE_UNITS_PER_GU;
}

// Makes room under the one-shot limit; false when the new sound is not louder
// than the quietest one-shot.
bool make_room(Audio& audio, const PlaySound& request, float gain)
{
    const Voice* quietest = nullptr;
    std::size_t one_shots = 0;
    for (const Voice& voice : audio.voices) {
        // Loops neither count towards the limit nor get thrown out for a one-shot.
        if (voice.ambient)
            continue;
        ++one_shots;
        // Ties keep the earlier voice in the list, and the total order gives a NaN gain a fixed
        // place in the search.
        if (!quietest || total_order_less(voice.gain, quietest->gain))
            quietest = &voice;
    }
    if (one_shots < one_shot_limit)
        return true;
    // With at least 32 one-shots counted, quietest cannot be null. An equal gain loses to the
    // voice already playing.
    if (gain > quietest->gain) {
        stop_voice(audio, quietest->id, "voice_limit");
        return true;
    }
    skip(request, "voice_limit");
    return false;
}

} // namespace

void play_sound(Audio& audio, SoundBank& bank, const PlaySound& request, const PlayContext& context)
{
    // A pitch that is not above 0 would hold its voice (and slot) for ever.
    if (!(request.pitch > 0.0f)) {
        skip(request, fmt::format("bad_pitch pitch={}", text::plain(request.pitch)));
        return;
    }
    // The name is looked up before the slot is claimed, so an unknown sound leaves the voice in
    // that slot playing. The slot in turn is claimed before the loudness checks: a request they
    // drop has already stopped the voice it was to replace.
    const SharedBankSound sound = bank_sound(bank, request.sound);
    if (!sound || !claim_slot(audio, request))
        return;
    const float distance = distance_to(request, context);
    const float volume = clamp_volume(request.volume);
    float attenuation = 1.0f;
    if (request.pos.kind != SoundPos::Kind::Global) {
        attenuation = guess_attenuation(distance, request.radius);
        // Loudness after the global sound gain: attenuation 0.01, volume 0.5 and sound_gain 0.3
        // give 0.0015, under the cut. The negated comparison drops NaN as well. Global sounds skip
        // the cut, even at volume 0.
        const float heard = std::min(attenuation * volume * audio.sound_gain, 1.0f);
        if (!(heard >= 0.002f)) {
            skip(request, fmt::format("too_quiet distance={:.0f} radius={:.0f}", distance, request.radius));
            return;
        }
    }
    // audio.sound_gain is left out here, as in the gain update_voices stores, so make_room
    // compares like with like.
    const float gain = attenuation * volume;
    if (!make_room(audio, request, gain))
        return;
    const SoundVariant& variant = pick_variant(bank, *sound);
    const std::uint64_t id = start_voice(audio, variant.clip,
                                         Voice{.sound = request.sound,
                                               .pos = request.pos,
                                               .owner = request.owner,
                                               .ambient = std::nullopt,
                                               .volume = volume,
                                               .radius = request.radius,
                                               .pitch = request.pitch,
                                               .sample_rate = variant.clip->sample_rate,
                                               .gain = gain,
                                               .rule = VolumeRule::Guess,
                                               .slot = request.slot},
                                         false);
    havenrun::write_event(
        "sound_play",
        fmt::format("id={} sound={} slot={} volume={:.2f} radius={:.0f} pitch={:.2f} distance={:.0f} gain={:.3f} "
                    "length={:.2f} voices={}",
                    id, havenrun::field_value(request.sound), slot_name(request.slot), request.volume, request.radius, request.pitch, distance,
                    std::min(gain * audio.sound_gain, 1.0f), variant.clip->seconds(), audio.voices.size()));
}

void play_sounds(core::MessageReader<PlaySound> requests, core::NonSendMut<SoundBank> bank, core::ResMut<Audio> audio,
                 ListenerQuery cameras, EntityPositions positions)
{
    if (requests.is_empty())
        return;
    const std::optional<core::GlobalTransform> ear = listener(cameras);
    PlayContext context;
    if (ear)
        context.listener = ear->translation();
    // Captures positions by reference, so the context must not outlive this call. An entity that
    // is gone or has no transform yields nullopt, which distance_to turns into 0.
    context.entity_position = [&](core::Entity entity) -> std::optional<glm::vec3> {
        const auto found = positions.get(entity);
        if (!found)
            return std::nullopt;
        return std::get<1>(*found).translation();
    };
    // Each request sees the voices left by the one before: of two for the same entity, owner and
    // slot in one frame, the later replaces the earlier unless it set if_slot_free.
    for (const PlaySound& request : requests.read())
        play_sound(*audio, *bank, request, context);
}

std::optional<PlaySound> scripted_sound(std::string_view line, const std::optional<core::GlobalTransform>& camera)
{
    if (line.starts_with("sound:")) {
        return PlaySound{.sound = std::string(line.substr(6)),
                         .pos = SoundPos::global(),
                         .owner = 0,
                         .volume = 1.8f,
                         .radius = 300.0f,
                         .pitch = 1.0f,
                         .if_slot_free = false,
                         .slot = SoundSlot::None};
    }
    if (!line.starts_with("sound_at:") || !camera)
        return std::nullopt;
    // For "sound_at:Pkg.Door@500" the name is Pkg.Door and the distance 500. Without an '@', find
    // returns npos and substr takes the whole rest as the name; the distance stays 0, as it does
    // for an unreadable number.
    const std::string_view rest = line.substr(9);
    const std::size_t at = rest.find('@');
    const std::string_view name = rest.substr(0, at);
    float distance = 0.0f;
    if (at != std::string_view::npos)
        distance = text::read_f32(text::trim(rest.substr(at + 1))).value_or(0.0f);
    const glm::vec3 right = glm::normalize(glm::vec3(camera->matrix[0]));
    // The sound goes to the camera's right: 500 units become 10 engine units. A radius of twice
    // the distance, here 1000, with a floor of 300, keeps the camera within half the radius for
    // distances from 0 up.
    const glm::vec3 position = camera->translation() + right * (distance * ENGINE_UNITS_PER_GU);
    return PlaySound{.sound = std::string(name),
                     .pos = SoundPos::at_point(position),
                     .owner = 0,
                     .volume = 1.8f,
                     .radius = std::max(2.0f * distance, 300.0f),
                     .pitch = 1.0f,
                     .if_slot_free = false,
                     .slot = SoundSlot::None};
}

void test_sounds(std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
                 core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>> cameras,
                 core::MessageWriter<PlaySound> sounds)
{
    if (!input)
        return;
    for (const std::string_view action : havenrun::actions_at(**input, frame->value)) {
        std::optional<core::GlobalTransform> camera;
        // With no single matching camera the optional stays empty, and scripted_sound then ignores
        // "sound_at:" lines while "sound:" lines still play.
        if (const auto found = cameras.single())
            camera = *found;
        if (auto sound = scripted_sound(action, camera))
            sounds.write(std::move(*sound));
    }
}

} // namespace audio::mixer

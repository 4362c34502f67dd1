#pragma once
// What a playing sound is made of: the decoded clip the output thread reads,
// and the game side's record of a voice (where it is heard, how loud, which
// slot it holds).
#include "core/entity.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audio {

// Decoded samples; immutable once built and shared by the bank, the voices
// and the mixer.
struct SoundClip {
    std::vector<float> samples; // interleaved by channel, 16-bit value × 2^-15
    std::uint32_t channels = 1; // 1 or 2
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop_points; // frames (start, end)
    std::uint32_t sample_rate = 44100;                                  // never 0

    std::size_t frames() const { return samples.size() / channels; }
    // Whole frames over the rate.
    float seconds() const { return static_cast<float>(frames()) / static_cast<float>(sample_rate); }
};
using SharedClip = std::shared_ptr<const SoundClip>;

// Where a sound is heard: following an entity, at a fixed point (engine
// units), or everywhere without attenuation or panning.
struct SoundPos {
    enum class Kind : std::uint32_t { Entity = 0, Point = 1, Global = 2 };
    Kind kind = Kind::Global;
    core::Entity entity;
    glm::vec3 point{0.0f};

    static SoundPos at_entity(core::Entity e) { return {Kind::Entity, e, glm::vec3(0.0f)}; }
    static SoundPos at_point(glm::vec3 p) { return {Kind::Point, core::Entity{}, p}; }
    static SoundPos global() { return {}; }
    friend bool operator==(const SoundPos&, const SoundPos&) = default;
};

// The served game's sound slots: one emitter plays one sound per slot.
enum class SoundSlot : std::uint8_t { None = 0, Misc = 1, Pain = 2, Interact = 3, Ambient = 4, Talk = 5, Interface = 6 };
std::string_view slot_name(SoundSlot slot);

// How distance and volume turn into gain: the served game's ambient actor
// rule (with or without its full-volume flag) or the plainer guess.
enum class VolumeRule : std::uint8_t { Actor = 0, ActorFullVolume = 1, Guess = 2 };
inline bool is_actor_rule(VolumeRule rule)
{
    return rule != VolumeRule::Guess;
}

// One playing voice as the game side sees it.
struct Voice {
    std::string sound; // the bank name asked for
    SoundPos pos;
    std::uint64_t id = 0;
    std::uint64_t owner = 0;             // emitter key of a one-shot; 0 for loops
    std::optional<core::Entity> ambient; // the entity whose AmbientSound owns a loop
    float volume = 1.0f;
    float radius = 0.0f; // served-game units
    float pitch = 1.0f;
    std::uint32_t sample_rate = 44100;
    float gain = 0.0f; // attenuation × volume, before the effects gain
    VolumeRule rule = VolumeRule::Guess;
    SoundSlot slot = SoundSlot::None;
};

// The player's own volume choices from the settings file.
struct VolumeChoices {
    float master = 1.0f;
    std::optional<float> effects; // none: the served game's sound volume
    std::optional<float> music;   // none: the served game's music volume
    friend bool operator==(const VolumeChoices&, const VolumeChoices&) = default;
};

} // namespace audio

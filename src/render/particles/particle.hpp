#pragma once
// One particle of an emitter, the effect's random generator, and the birth of
// a particle from the served game's emitter ranges. Served-game units and axes.
#include "pkg_assets/emitter.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace render::particles {

using EmitterRecord = pkg_assets::emitter::ParticleEmitterDesc;
using pkg_assets::emitter::MinMax;
using pkg_assets::emitter::MinMax3;

struct Particle {
    glm::vec3 location{};
    glm::vec3 velocity{};
    glm::vec3 size{};
    float age = 0.0f;
    float lifetime = 0.0f;
    glm::vec3 spin{};
    glm::vec3 spin_rate{};
    glm::vec3 damping{};
    glm::vec3 velocity_loss{};
    std::uint32_t frame = 0;
    glm::vec3 colour_multiplier{};
    glm::vec3 velocity_scale{1.0f};
    glm::vec3 revolution_centre{};
    glm::vec3 revolution_rate{};
    glm::vec3 revolution_scale{1.0f};
    std::uint32_t serial = 0;
    std::uint8_t alive = 0;
};

// Where an effect is: its location and the images of the unit x, y, z axes.
struct EffectTransform {
    glm::vec3 location{};
    std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
};

// Values that replace the drawn ones at birth when set.
struct SpawnOverrides {
    std::optional<glm::vec3> velocity;
    std::optional<float> lifetime;
};

// One xorshift32 step (shifts 13, 17, 5); the new value is also the state.
std::uint32_t random_step(std::uint32_t& state);
// One step, then (x mod 100000) / 100000: 0..0.99999 in steps of 0.00001.
float random_fraction(std::uint32_t& state);
float range_sample(MinMax range, std::uint32_t& state);
glm::vec3 range_vector_sample(const MinMax3& range, std::uint32_t& state);

// The axes of a served-game rotator (pitch, yaw, roll in 65536ths of a turn).
std::array<glm::vec3, 3> rotator_axes(const std::array<std::int32_t, 3>& rotator);
glm::vec3 rotate_by(const std::array<glm::vec3, 3>& axes, glm::vec3 v);

// A new live particle at age 0 (serial left to the caller); every draw comes
// from `state`, in the fixed order that decides the effect's later values.
Particle spawn_particle(const EmitterRecord& record, const EffectTransform& effect,
                        std::optional<glm::vec3> other_location, const SpawnOverrides& overrides,
                        std::uint32_t& state);

} // namespace render::particles

#pragma once
// One time step of one emitter: birth pacing, movement, ageing, collision and
// rebirth of its particles.
#include "core/asset.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/particle.hpp"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace render::particles {

struct TraceHit {
    float fraction = 0.0f;
    glm::vec3 normal{};
};
// A segment test against the level, served-game units; none means no hit.
using TraceSegment = std::function<std::optional<TraceHit>(glm::vec3 start, glm::vec3 end)>;

// One point of a beam's polyline: where it is and how far along the beam (0..1).
struct BeamPoint {
    glm::vec3 position{};
    float u = 0.0f;
};

struct BeamEntry {
    std::uint32_t serial = 0;
    std::vector<BeamPoint> points;
};

struct EmitterState {
    std::vector<Particle> particles;
    std::vector<core::Handle<render::gpu::Mesh>> particle_meshes;
    std::vector<BeamEntry> beam_entries;
    SpawnOverrides overrides;
    std::uint64_t ring_slot = 0;
    std::uint32_t pending_burst = 0;
    std::uint32_t spawned = 0;
    float spawn_fraction = 0.0f;
    float rate = 0.0f;
    float delay = 0.0f;
    std::int32_t owed_trigger_spawns = 0;
    float reset_time = 0.0f;
    bool warmed_up = false;
    bool disabled = false;
    bool finished = false;
};

// What one step needs besides the record and the state.
struct StepInput {
    EffectTransform effect;
    glm::vec3 previous_location{};
    float dt = 0.0f;
    bool stop = false;
    std::optional<std::span<const glm::vec3>> other_positions;
    const TraceSegment* trace = nullptr; // none: no collision test
};

// A fresh emitter state: its delay, then its reset time, drawn from `random`.
EmitterState start_emitter_state(const EmitterRecord& record, std::uint32_t& random);

// Value of a scale table at x (0 <= x < 1); `current` when no entry reaches x.
glm::vec3 scale_table_value(std::span<const pkg_assets::emitter::VectorScaleKey> table, float x, glm::vec3 current);

// Advances the emitter by input.dt; returns whether it has finished.
bool step_emitter(const EmitterRecord& record, EmitterState& state, const StepInput& input,
                  std::uint32_t& random);

} // namespace render::particles

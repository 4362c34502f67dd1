#pragma once
// Effect templates and the library they live in, live effects, and spawning,
// stopping and simulating them frame by frame.
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/blend_material.hpp"
#include "render/particles/emitter_step.hpp"
#include "render/particles/modulate_material.hpp"
#include "render/particles/particle_mesh.hpp"
#include "render/particles/sprite_material.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace render::particles {

// How an emitter's sprites or ribbons are drawn; monostate draws nothing.
using ParticleMaterial =
    std::variant<std::monostate, core::Handle<render::gpu::StandardMaterial>, core::Handle<ModulateMaterial>,
                 core::Handle<BlendMaterial>, core::Handle<SpriteMaterial>>;

struct MeshSection {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    core::Handle<render::gpu::StandardMaterial> material;
};

struct ResolvedEndPoint {
    bool found = false;
    glm::vec3 position{};
};

struct EmitterTemplate {
    ParticleMaterial material;
    EmitterRecord record;
    std::vector<MeshSection> mesh_sections;
    std::vector<ResolvedEndPoint> end_points;
};

struct EffectTemplate {
    std::string class_name;
    std::vector<EmitterTemplate> emitters;
    float life_span = 0.0f;
    float cull_distance = 0.0f;
    bool auto_destroy = false;
};

// Templates by class path (as the class table writes it) and by "map:" key.
struct EffectLibrary {
    std::unordered_map<std::string, std::shared_ptr<const EffectTemplate>> templates;
};

struct ParticleEffect {
    std::vector<EmitterState> emitters;
    std::optional<glm::vec3> previous_location;
    std::shared_ptr<const EffectTemplate> effect_template;
    EffectTransform transform;
    std::uint32_t id = 0;
    float age = 0.0f;
    std::uint32_t random = 1;
    float status_timer = 0.0f;
    float life_span = 0.0f; // 0 or less: unlimited
    bool persistent = false;
    bool stop_spawning = false;
    bool sky = false;
    bool culled = false;
};

struct SpawnOptions {
    std::optional<std::uint32_t> render_layer;
    std::optional<float> life_span;
    bool persistent = false;
};

// The exact key, else the first key equal under ASCII case folding.
std::shared_ptr<const EffectTemplate> find_template(const EffectLibrary& library, std::string_view name);

// The random state of a new effect: never 0.
std::uint32_t effect_seed(std::uint32_t seed, std::uint32_t id);

// The process-wide spawn counter's next id.
std::uint32_t next_effect_id();

// A new, empty particle mesh (rewritten every frame).
core::Handle<render::gpu::Mesh> new_particle_mesh(core::Assets<render::gpu::Mesh>& meshes);

// Starts an effect of the library at `origin` (served-game units); nothing
// when the class is not in the library.
std::optional<core::Entity> spawn_effect(core::Commands& commands, const EffectLibrary& library,
                                         core::Assets<render::gpu::Mesh>& meshes, std::string_view class_name,
                                         glm::vec3 origin, const std::array<glm::vec3, 3>& axes, std::uint32_t seed,
                                         const SpawnOptions& options = {});

// Draws every material of the library's effects once, out of sight, from the
// first frame on (one draw per material, of one small shared mesh): effects
// spawn mid-game, and a driver that builds its shader variants at a
// material's first draw would stall that frame. The number of draws made.
std::size_t spawn_warm_ups(core::Commands& commands, const EffectLibrary& library,
                           core::Assets<render::gpu::Mesh>& meshes);

// Ends births; live particles finish their lives.
void kill_effect(ParticleEffect& effect);

enum class RemovalReason : std::uint8_t { LifeSpan, Killed, AllEmittersDone };
std::string_view removal_word(RemovalReason reason);

// What one simulation run sees of the world.
struct SimulationView {
    CameraBasis camera;
    glm::vec3 viewer{};                    // served-game units
    std::optional<glm::vec3> sky_viewer;   // served-game units
    float fov_factor = 1.0f;
    float dt = 0.0f;
    bool cull = true;
    bool beams = true;
    const TraceSegment* trace = nullptr;
};

// One frame of one effect: emitters, meshes, cull and status; the removal
// reason when the effect is over. `visible` is the cull result to show.
struct EffectFrame {
    std::optional<RemovalReason> removal;
    std::optional<bool> visible_change;
};
EffectFrame simulate_effect(ParticleEffect& effect, const SimulationView& view, core::Assets<render::gpu::Mesh>* meshes);

// World positions of an emitter's live particles, in slot order.
std::vector<glm::vec3> live_positions(const EmitterRecord& record, std::span<const Particle> particles,
                                      const EffectTransform& transform);

// Per emitter: live count "/" spawned count "@" rate with one decimal.
std::vector<std::string> emitter_counts(const ParticleEffect& effect);

// The steps of an emitter's one-time warm-up, before the cap.
std::uint32_t warmup_steps(const EmitterRecord& record);
// Warm-up steps are capped: a data value must not stall the first frame.
inline constexpr std::uint32_t max_warmup_steps = 10000;

// Field-of-view factor: tan(fov * pi / 360) with fov clamped to 10..85 degrees.
float fov_factor(float fov_degrees);

} // namespace render::particles

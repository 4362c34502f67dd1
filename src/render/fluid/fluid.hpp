#pragma once
// Fluid surfaces: square or hexagonal grids whose heights ripple by a damped
// wave equation driven by random drops, stepped at each surface's own rate
// while it is in view, and written back into the mesh the level loader built.
#include "core/app.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "pkg_assets/level_actors.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/components.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace render::fluid {

using FluidRecord = pkg_assets::level::FluidSurfaceActor;

struct FluidGrid {
    std::array<std::vector<float>, 2> heights; // row-major, cell x + X*y
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint8_t> clamped;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    float noise_min = 0.0f;
    float noise_max = 0.0f;
    std::uint32_t current = 0;
    std::uint64_t steps = 0;
    float spacing = 24.0f;
    float speed = 0.0f;
    float damping = 0.0f;
    float update_rate = 50.0f;
    float noise_frequency = 0.0f;
    float alpha_curve_scale = 0.0f;
    float alpha_height_scale = 0.0f;
    std::uint32_t random = 1;
    double accumulator = 0.0; // simulated seconds not yet stepped
    float time_scale = 1.0f;
    float warm_up_time = 0.0f;
    bool hexagonal = false;
    bool warmed_up = false;
    std::uint8_t alpha_max = 128;
};

struct Fluid {
    FluidRecord record;
    FluidGrid grid;
    std::vector<glm::vec3> base_positions; // engine units, as the loader built the mesh
    bool seen = false;
    float last_seen = 0.0f;
    bool sampled = false;
    float last_sample = 0.0f;
    core::Handle<render::gpu::Mesh> mesh;
    std::uint32_t sample_cell = 0;
    std::uint64_t mesh_writes = 0;
    float mesh_peak = 0.0f;
    glm::vec3 light_mean{0.0f};
    bool dirty = true;
};

// Per map: reset at every unload.
struct FluidStats {
    bool sampling_started = false;
    float sampling_start = 0.0f;
    double update_microseconds = 0.0;
    std::uint64_t steps = 0;
    std::uint32_t frames = 0;
};

// Limits that keep a data value from stalling a frame: the step rate, the
// steps one frame or the warm-up may take, and the drops of one step.
inline constexpr float max_update_rate = 500.0f;
inline constexpr std::uint32_t max_steps_per_frame = 20;
inline constexpr std::uint32_t max_warm_up_steps = 2000;
inline constexpr std::uint32_t max_drops_per_step = 1024;

FluidGrid fluid_grids(const FluidRecord& record);
Fluid build_fluid(const FluidRecord& record, core::Handle<render::gpu::Mesh> mesh, const render::gpu::Mesh& data);
void step_ripples(FluidGrid& grid, float h);

// The length of one step (seconds).
float step_length(const FluidGrid& grid);
// Steps the warm-up once and then the accumulated time while active; the number of steps taken.
std::uint32_t advance(FluidGrid& grid, float dt, bool active);

// Light at a world point and normal (engine units and axes), for lit surfaces.
using LightAt = std::function<glm::vec3(glm::vec3 point, glm::vec3 normal)>;

// The surface's new positions, normals and (lit) colours from its heights.
struct FluidMeshLists {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::optional<std::vector<glm::vec4>> colours;
};
FluidMeshLists fluid_mesh_lists(Fluid& fluid, const core::GlobalTransform& transform, const LightAt* light);

void update_fluids(core::Res<core::Time<core::Virtual>> time,
                   core::Query<const engine::camera::FlyCamera&, const core::GlobalTransform&> cameras,
                   core::Query<Fluid&, const core::GlobalTransform&, const render::gpu::ViewVisibility&,
                               render::gpu::Visibility&, core::Maybe<const render::actor_light::ActorLight&>>
                       fluids,
                   core::ResMut<FluidStats> stats, core::ResMut<core::Assets<render::gpu::Mesh>> meshes);

struct FluidPlugin {
    void build(core::App& app) const;
};

} // namespace render::fluid

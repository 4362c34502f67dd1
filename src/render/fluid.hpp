#pragma once
// Rippling fluid surfaces: the simulation state of one surface and the
// component the level loader puts on the surface's entity. The loader builds
// the surface's mesh itself (one vertex per grid cell, row-major).
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

#include "core/asset.hpp"
#include "pkg_assets/level_actors.hpp"
#include "render/gpu/components.hpp"

namespace render::fluid {

// Grids are at most this many cells a side.
inline constexpr std::uint32_t max_grid_side = 255;

// The simulation state of one surface; cell (x, y) is entry x + X·y.
struct FluidGrid {
    std::vector<float> heights_a;
    std::vector<float> heights_b;
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint8_t> clamped; // 1: the cell never moves
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    float noise_min = 0.0f;
    float noise_max = 0.0f;
    std::uint32_t current = 0;
    std::uint64_t steps = 0;
    float spacing = 0.0f;
    float speed = 0.0f;
    float damping = 0.0f;
    float update_rate = 0.0f;
    float noise_frequency = 0.0f;
    float alpha_curve_scale = 0.0f;
    float alpha_height_scale = 0.0f;
    std::uint32_t random = 1;
    float time_accumulator = 0.0f;
    float time_scale = 0.0f;
    float warm_up_time = 0.0f;
    bool hexagonal = false;
    bool warmed_up = false;
    std::uint8_t alpha_max = 0;
};

// Component of a fluid surface entity.
struct Fluid {
    pkg_assets::level::FluidSurfaceActor record;
    FluidGrid grid;
    std::vector<glm::vec3> base_positions; // the mesh's positions when built, engine units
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

// The grid of a surface record: sizes clamped to 0..255, zeroed buffers and
// the clamp bits (bit x + FluidXSize·y of ClampBitmap, 0 beyond the list).
FluidGrid fluid_grids(const pkg_assets::level::FluidSurfaceActor& record);
// The component of a surface whose mesh the loader has built and stored.
Fluid build_fluid(const pkg_assets::level::FluidSurfaceActor& record, core::Handle<render::gpu::Mesh> mesh,
                  const render::gpu::Mesh& built);

} // namespace render::fluid

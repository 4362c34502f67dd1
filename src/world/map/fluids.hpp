#pragma once
// The stage of the load pass after the terrain: the level's fluid surfaces as
// meshes with their simulation, and the sky-zone report.
// Internal to the level loader; tests call the stage directly.
#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "render/gpu/components.hpp"
#include "world/map.hpp"
#include "world/map/load.hpp"

namespace world::map {

struct MaterialTranslator;

// The flat grid mesh of a fluid surface, local to the actor, one vertex per
// grid cell (row-major).
struct FluidGridMesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<std::uint32_t> indices;
};

struct FluidGridShape {
    std::uint32_t x = 0; // vertices per row
    std::uint32_t y = 0; // rows
    float spacing = 0.0f;
    bool hexagonal = false;
    float u_tiles = 1.0f;
    float u_offset = 0.0f;
    float v_tiles = 1.0f;
    float v_offset = 0.0f;
};

// Empty for a grid narrower than two cells either way: it has no cell to draw.
FluidGridMesh fluid_grid_mesh(const FluidGridShape& shape);

// Every fluid surface of the level ("fluid_surface" each); the drawable ones
// are spawned with their Fluid component.
void load_fluids(const LoadPass& pass, MaterialTranslator& translator, core::Commands& commands,
                 core::Assets<render::gpu::Mesh>& meshes);

// "sky_zone": the sky zone, its actor, the sky camera and what lies in the sky.
void log_sky_zone(const LoadPass& pass, const SkyInfo& sky);

} // namespace world::map

#pragma once
// The BSP stage of the load pass: the level's brush polygons as per-material,
// per-lightmap-page meshes, their collision, and the baked light pages.
// Internal to the level loader; tests call the stage directly.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "pkg_assets/bsp.hpp"
#include "render/gpu/components.hpp"
#include "world/collision.hpp"
#include "world/map/load.hpp"
#include "world/map/textures.hpp"

namespace world::map {

struct MaterialTranslator;

// Lightmap texels times this are the indirect light of a lit BSP surface:
// 2^2.2 over the camera's photometric exposure at EV100 9.7, 1 / (1.2 * 2^9.7).
inline constexpr float lightmap_exposure = 4586.0443f;

// The lighting part of the model and one image (or none) per page.
struct BspPages {
    std::optional<pkg_assets::bsp::BspLighting> lighting;
    std::vector<std::optional<ImageHandle>> pages;
};

// Reads the lighting part ("bsp_lighting_error" when it does not read),
// decodes the current pages and rebuilds the stale ones ("bsp_lightmaps_built").
// Needs the model.
BspPages bsp_lightmap_pages(const LoadPass& pass, core::Assets<render::gpu::Image>& images);
// "bsp_lightmaps" after the polygon pass.
void log_bsp_lightmaps(const BspPages& pages, std::uint64_t lightmapped, std::uint64_t unlit);

// An engine mesh of level geometry; colours and second coordinates only when given.
render::gpu::Mesh build_level_mesh(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals,
                                   std::vector<glm::vec2> uv0, std::vector<glm::vec4> colors,
                                   std::vector<glm::vec2> uv1, std::vector<std::uint32_t> indices);

// Where the stage puts what it makes.
struct BspTargets {
    core::Assets<render::gpu::Image>& images;
    core::Assets<render::gpu::Mesh>& meshes;
    world::collision::CollisionGeometry& collision;
};

// The whole BSP stage after the zones: pages, polygons, collision, entities,
// "bsp_lightmaps" and "bsp_loaded" (zeros without a model).
void load_bsp(LoadPass& pass, MaterialTranslator& translator, core::Commands& commands, const BspTargets& targets);

} // namespace world::map

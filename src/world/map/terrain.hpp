#pragma once
// The terrain stage of the load pass: every TerrainInfo of the level as a
// height grid drawn in one mesh per texture layer (the base opaque, the others
// added over it at equal depth), its collision triangles, and its decoration.
// Internal to the level loader; tests call the stage directly.
#include <glm/glm.hpp>

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/terrain.hpp"
#include "render/gpu/components.hpp"
#include "world/collision.hpp"
#include "world/map/textures.hpp"

namespace world::map {

struct MaterialTranslator;

// Larger heightmaps are refused before anything is sized by them.
inline constexpr std::uint32_t max_terrain_side = 2049;
// Texture layers drawn per terrain; the served game's terrains hold 32.
inline constexpr std::size_t max_terrain_layers = 32;
// Layer weights kept per terrain (layers times vertices); layers past it are dropped.
inline constexpr std::uint64_t max_layer_weights = std::uint64_t(1) << 25;

// The grid of one terrain, vertex v = y·W + x.
struct TerrainGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<glm::vec3> served;  // served-game positions
    std::vector<glm::vec3> engine;  // engine positions
    std::vector<glm::vec3> normals; // engine normals
    std::vector<std::array<std::uint32_t, 3>> triangles; // two per drawn quad, quad order
};

// Positions, normals and the drawn, oriented triangles of a terrain record.
TerrainGrid terrain_grid(const pkg_assets::terrain::TerrainData& terrain);

// A layer's alpha map sampled at every vertex: 0 without a map, 1 when the map
// cannot be read or decoded, else the nearest lower texel's alpha / 255.
std::vector<float> texture_pixels(const pkg_assets::package_set::PackageSet& set,
                                  const pkg_assets::package::PackageObject& owner, pkg_assets::package::ObjectRef alpha_map,
                                  const pkg_assets::terrain::TerrainData& terrain);

// The visible weight of every layer at every vertex, from the alpha weights
// (layer 0's alpha is not used); the weights of a vertex sum to 1.
std::vector<std::vector<float>> visible_weights(const std::vector<std::vector<float>>& alphas, std::size_t vertices);

// Per triangle, the layer whose visible weights over the corners sum highest
// (ties to the later layer); 0 for every triangle without layers.
std::vector<std::size_t> dominant_layers(const TerrainGrid& grid, const std::vector<std::vector<float>>& weights);

// Whether a terrain is lit by its stored light.
bool lit_by_stored_light(bool black_lightmap, bool stored_light, bool in_sky, bool baked_unlit);

// Where the stage puts what it makes.
struct TerrainTargets {
    core::Assets<render::gpu::Mesh>& meshes;
    world::collision::TriangleSoup& collision; // the level's terrain soup
};

// The sky zone as the terrain stage tests it.
struct SkyZoneTest {
    bool present = false;
    std::uint8_t zone = 0;
};

// Every terrain of the level: "terrain_error", "terrain_light", "terrain_loaded",
// their entities, collision and decoration.
void load_terrain(core::Commands& commands, MaterialTranslator& translator,
                  const pkg_assets::package_set::PackageSet& set, const pkg_assets::package::SharedPackage& level,
                  SkyZoneTest sky, const std::optional<ImageHandle>& black_lightmap, const TerrainTargets& targets);

// ---- decoration

// What the decoration of one terrain needs from the terrain stage.
struct DecoTerrain {
    std::size_t number = 0; // the terrain's "terrain=" number
    const pkg_assets::terrain::TerrainData* record = nullptr;
    bool in_sky = false;
};

// Instances merged into one mesh past this many vertices are left out (the
// mesh's indices stay 32-bit).
inline constexpr std::uint64_t max_deco_mesh_vertices = std::uint64_t(1) << 22;

// The decoration layers of one terrain ("terrain_deco_layer" per layer, then
// "terrain_deco"); nothing with BH_NO_DECO set.
void load_terrain_decoration(core::Commands& commands, MaterialTranslator& translator,
                             const pkg_assets::package_set::PackageSet& set,
                             const pkg_assets::package::SharedPackage& level, const DecoTerrain& terrain,
                             core::Assets<render::gpu::Mesh>& meshes);

// "{name}=none", "{name}={path}:unreadable" or "{name}={path}:{format}:{w}x{h}".
std::string describe_deco_map(const char* name, const pkg_assets::package::SharedPackage& level,
                              pkg_assets::package::ObjectRef ref, const std::optional<pkg_assets::texture::TopMip>& map);

} // namespace world::map

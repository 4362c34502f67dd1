#pragma once
// Terrains of a map package (height grid, texture layers, visibility and
// edge-turn bitmaps, baked vertex colours, decoration layers) and the
// reproducible scatter of decoration instances over them. Values stay in
// served-game units.
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/texture.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace pkg_assets::terrain {

using package::ObjectRef;
using package::Package;

struct TerrainLayer {
    ObjectRef texture;
    ObjectRef alpha_map;
    std::array<float, 16> matrix{};  // XPlane, YPlane, ZPlane, WPlane, each x y z w
};

struct FloatRange {
    float min = 0.0f;
    float max = 0.0f;
    friend bool operator==(const FloatRange&, const FloatRange&) = default;
};

struct DecoLayer {
    ObjectRef scale_map;
    ObjectRef density_map;
    ObjectRef color_map;
    ObjectRef static_mesh;
    std::array<FloatRange, 3> scale_multiplier{};  // X, Y, Z
    FloatRange fadeout_radius;
    FloatRange density_multiplier;
    std::int32_t max_per_quad = 0;
    std::int32_t seed = 0;
    bool show_on_terrain = false;
    bool align_to_terrain = false;
    bool show_on_invisible_terrain = false;
    bool lit_directional = false;
    bool disregard_terrain_lighting = false;
    bool random_yaw = false;
    bool force_draw = false;
    std::uint8_t draw_order = 0;
    std::uint8_t detail_mode = 0;
};

using Colour3 = std::array<std::uint8_t, 3>;

struct TerrainData {
    std::vector<std::uint16_t> heights;  // grid_width x grid_height, row by row
    std::vector<TerrainLayer> layers;
    std::vector<std::uint32_t> quad_visibility;
    std::vector<std::uint32_t> edge_turn;
    std::vector<Colour3> vertex_colours;  // same order as heights, or empty
    std::vector<DecoLayer> deco_layers;
    std::size_t export_index = 0;
    std::uint32_t grid_width = 0;
    std::uint32_t grid_height = 0;
    std::uint32_t colour_array_length = 0;
    glm::vec3 location{};
    glm::vec3 scale{64.0f, 64.0f, 64.0f};
    std::int32_t sector_size = 16;
    float deco_offset = 0.0f;
    std::optional<std::uint8_t> zone_number;
    bool inverted = false;
};

// A terrain's record, or the message saying why it could not be read.
using TerrainResult = std::variant<TerrainData, std::string>;

struct VertexColours {
    std::vector<Colour3> colours;
    std::uint32_t array_length = 0;
};

struct TerrainSector {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const TerrainSector&, const TerrainSector&) = default;
};

struct DecoInstance {
    std::uint64_t sector = 0;
    glm::vec3 position{};
    glm::ivec3 rotation{};  // pitch, yaw, roll
    glm::vec3 scale{};
    std::array<std::uint8_t, 4> colour{};
};

// Largest grid side split into sectors: the side limit of a texture mip.
inline constexpr std::uint32_t max_grid_side = 8192;
// Attempts per quad and instances per layer are bounded so that hostile layers stay finite.
inline constexpr std::int32_t max_attempts_per_quad = 255;
inline constexpr std::size_t max_instances_per_layer = 1'000'000;

std::vector<TerrainResult> terrain_actors(const package_set::PackageSet& packages, const package::SharedPackage& package);
TerrainResult read_terrain(const package_set::PackageSet& packages, const package::SharedPackage& package,
                           std::size_t export_index);
DecoLayer read_deco_layer(const Package& package, const properties::PropertyList& element);
// The counted array of 4-byte colours that ends the export data, for n vertices.
std::optional<VertexColours> read_vertex_colours(std::span<const std::uint8_t> data, std::uint64_t n);
// Compact-index bytes of a non-negative count.
std::vector<std::uint8_t> compact_index_bytes(std::uint32_t count);

// The decoration generator: s <- s * 196314165 + 907633515, drawn as (s & 0x7FFFFF) / 2^23.
struct DecoRandom {
    std::uint32_t state = 0;
    float next();
};

std::vector<TerrainSector> split_sectors(std::uint32_t grid_width, std::uint32_t grid_height,
                                         std::int32_t sector_size);
std::vector<DecoInstance> scatter_decorations(const TerrainData& terrain, const DecoLayer& layer,
                                              const std::optional<texture::TopMip>& density_map,
                                              const std::optional<texture::TopMip>& scale_map,
                                              const std::optional<texture::TopMip>& color_map, float offset);

} // namespace pkg_assets::terrain

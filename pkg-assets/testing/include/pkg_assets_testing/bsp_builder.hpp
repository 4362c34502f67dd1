#pragma once
// Writes the serial data of Model, Polys and static mesh instance exports for
// tests: the BSP tree's lists field by field, the lighting tail (sections,
// lightmaps, lightmap pages) and brush polygons. Object references are the
// file's signed form (0 null, +n export n-1, -n import n-1).
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pkg_assets::testing {

using Vec3 = std::array<float, 3>;

struct NodeSpec {
    std::array<float, 4> plane{0.0f, 0.0f, 1.0f, 0.0f};
    std::int32_t vertex_pool = 0;
    std::int32_t surface = 0;
    std::int32_t back = -1;
    std::int32_t front = -1;
    std::uint8_t zone_back = 0;
    std::uint8_t zone_front = 0;
    std::uint8_t vertex_count = 0;
    std::int32_t section = -1;
    std::int32_t first_section_vertex = 0;
    std::int32_t third_index = 0;
};

struct SurfaceSpec {
    std::int32_t material = 0;
    std::uint32_t flags = 0;
    std::int32_t base = 0;
    std::int32_t normal = 0;
    std::int32_t texture_u = 0;
    std::int32_t texture_v = 0;
    std::int32_t ignored = 0;
    std::int32_t actor = 0;
};

struct SectionSpec {
    std::vector<std::array<float, 10>> vertices;  // vector, two coordinate pairs, vector
    std::int32_t material = 0;
    std::uint32_t kept_value = 0;
    std::int32_t lightmap_texture = -1;
};

struct LightmapLightSpec {
    std::int32_t actor = 0;
    ByteVec shadow_bits;
    std::uint32_t first_value = 0;
    std::int32_t mask_rows = 0;
    std::int32_t row_bytes = 0;
    std::int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

struct LightmapSpec {
    std::int32_t first_index = 0;
    std::int32_t surface = 0;
    std::int32_t zone = 0;
    std::int32_t offset_x = 0, offset_y = 0;
    std::int32_t width = 1, height = 1;
    Vec3 origin{}, axis_x{1.0f, 0.0f, 0.0f}, axis_y{0.0f, 1.0f, 0.0f};
    std::vector<LightmapLightSpec> lights;
};

struct LightmapTextureSpec {
    std::vector<std::int32_t> lightmaps;
    std::uint32_t stamp = 1;
    std::array<ByteVec, 2> mips;
    std::uint8_t format = 5;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t data_stamp = 2;
};

struct LightingSpec {
    std::int32_t bounds = 0;     // blocks of 25 bytes
    std::optional<std::int32_t> bounds_count;  // written instead of bounds
    std::int32_t leaf_hulls = 0; // blocks of 4 bytes
    std::int32_t leaves = 0;
    std::int32_t lights = 0;
    std::vector<SectionSpec> sections;
    std::vector<LightmapSpec> lightmaps;
    std::vector<LightmapTextureSpec> textures;
};

struct ModelSpec {
    std::vector<Vec3> vectors;
    std::vector<Vec3> points;
    std::vector<NodeSpec> nodes;
    std::vector<SurfaceSpec> surfaces;
    std::vector<std::int32_t> vertex_pool;  // point index per entry (may be negative)
    std::vector<std::int32_t> zones;        // zone actor reference per zone
    std::optional<std::uint32_t> zone_count;  // written instead of zones.size()
    std::int32_t polys = 0;
    std::optional<LightingSpec> lighting;   // the tail after the polys reference
};

struct PolygonSpec {
    Vec3 normal{0.0f, 0.0f, 1.0f};
    std::vector<Vec3> vertices;
    std::uint32_t flags = 0;
    std::optional<std::int32_t> vertex_count;  // written instead of vertices.size()
};

// Model export data: an empty property list, the geometry and the optional tail.
ByteVec model_data(PackageWriter& package, const ModelSpec& model);
// The lighting tail alone.
ByteVec lighting_bytes(const LightingSpec& lighting);
// Polys export data: an empty property list, count, polygons.
ByteVec polys_data(PackageWriter& package, const std::vector<PolygonSpec>& polygons,
                   std::optional<std::uint32_t> count = std::nullopt);
// Static mesh instance data: an empty property list, a count and the colours.
ByteVec instance_colours_data(PackageWriter& package, const std::vector<std::array<std::uint8_t, 4>>& colours,
                              std::optional<std::int32_t> count = std::nullopt);

// A valid model of `count` nodes chained through their front children, one
// triangle each, over one surface, in zone 0 with no zones stored.
ModelSpec front_chain_model(int count);
// A hand-made tree for the point query: root x >= 0 splits into node 1
// (y >= 0: zone 1 front, zone 2 back) and node 2 (z >= 0: zone 3 front, zone 4 back).
ModelSpec three_node_tree();

} // namespace pkg_assets::testing

#pragma once
// The level's BSP model: geometry of the tree (nodes, surfaces, vertex pool,
// zones), brush polygons, the lighting tail of the Model export (render
// sections, lightmaps, lightmap pages), the point-to-zone query and the baked
// vertex colours of static mesh instances.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pkg_assets::bsp {

using package::ObjectRef;
using package::Package;

struct BspNode {
    glm::vec4 plane{};  // front side: x*p.x + y*p.y + z*p.z >= w
    std::uint64_t vertex_pool = 0;
    std::uint64_t surface = 0;
    std::uint64_t vertex_count = 0;
    std::int32_t back = -1;
    std::int32_t front = -1;
    std::int32_t section = -1;
    std::int32_t first_section_vertex = 0;
    std::int32_t third_index = 0;
    std::uint8_t zone_back = 0;
    std::uint8_t zone_front = 0;
};

struct BspSurface {
    ObjectRef material;
    ObjectRef actor;
    std::uint64_t base = 0;
    std::uint64_t normal = 0;
    std::uint64_t texture_u = 0;
    std::uint64_t texture_v = 0;
    std::uint32_t flags = 0;
};

struct BspModel {
    ObjectRef polys;
    std::vector<glm::vec3> vectors;
    std::vector<glm::vec3> points;
    std::vector<BspNode> nodes;
    std::vector<BspSurface> surfaces;
    std::vector<std::uint64_t> vertices;  // point index per pool entry
    std::vector<ObjectRef> zones;          // zone actor per zone (Null: none)
    std::uint32_t zone_count = 0;          // 0 to 64, equals zones.size()
    std::size_t end_position = 0;          // where the lighting tail starts
};

struct BspPolygon {
    std::vector<glm::vec3> vertices;  // at most 64
    glm::vec3 normal{};
    std::uint32_t flags = 0;
};

struct BspSectionVertex {
    glm::vec3 position{};
    glm::vec2 texture_coords{};
    glm::vec2 lightmap_coords{};
    glm::vec3 trailing{};
};

struct BspSection {
    ObjectRef material;
    std::vector<BspSectionVertex> vertices;
    std::uint32_t kept_value = 0;
    std::int32_t lightmap_texture = -1;  // negative: none
};

struct LightmapLight {
    ObjectRef actor;
    std::vector<std::uint8_t> shadow_bits;  // mask_rows rows of row_bytes bytes, LSB first
    std::uint32_t first_value = 0;
    std::int32_t mask_rows = 0;
    std::int32_t row_bytes = 0;
    std::int32_t min_x = 0;
    std::int32_t min_y = 0;
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;
};

struct Lightmap {
    std::vector<LightmapLight> lights;
    std::int32_t first_index = 0;
    std::int32_t surface = -1;
    std::int32_t zone = 0;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    glm::vec3 origin{};
    glm::vec3 axis_x{};
    glm::vec3 axis_y{};
};

struct LightmapTexture {
    std::vector<std::vector<std::uint8_t>> mips;  // two blocks, or empty when not current
    std::vector<std::int32_t> lightmaps;
    std::uint8_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stamp = 0;
    std::uint32_t data_stamp = 0;
};

struct BspLighting {
    std::vector<BspSection> sections;
    std::vector<LightmapTexture> lightmap_textures;
    std::vector<Lightmap> lightmaps;
};

using reader::ByteReader;
using reader::ReadError;

// Geometry of a Model export; the export index must be inside the table.
std::expected<BspModel, ReadError> read_model(const Package& package, std::size_t export_index);
// Polygons of a Polys export, in file order.
std::expected<std::vector<BspPolygon>, ReadError> read_polys(const Package& package,
                                                             std::size_t export_index);
// The rest of the Model export after `model.end_position`.
std::expected<BspLighting, ReadError> read_model_tail(const Package& package, std::size_t export_index,
                                                      const BspModel& model);

// List count tested against the bytes left: fails with "<label> count <n> does not fit".
std::expected<std::int32_t, ReadError> read_count(ByteReader& in, std::string_view label,
                                                  std::size_t min_element_size);
std::expected<glm::vec3, ReadError> read_vector(ByteReader& in);
std::expected<BspNode, ReadError> read_node(ByteReader& in);
std::expected<BspSurface, ReadError> read_surface(ByteReader& in);
// First index that points outside its list, as an error at the reader's position.
std::expected<void, ReadError> validate_model(const BspModel& model, const ByteReader& at);

// Zone number of the leaf holding `point`; 0 for an empty or broken tree.
std::uint8_t point_zone(const BspModel& model, const glm::vec3& point);
std::uint8_t point_zone(std::span<const BspNode> nodes, std::uint32_t zone_count, const glm::vec3& point);

// Per-vertex colours of a static mesh instance, four stored bytes each.
std::expected<std::vector<std::array<std::uint8_t, 4>>, ReadError> read_instance_colors(
    const Package& package, std::size_t export_index);

} // namespace pkg_assets::bsp

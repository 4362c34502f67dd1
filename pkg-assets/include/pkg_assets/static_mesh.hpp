#pragma once
// StaticMesh exports: materials, sections, vertex, UV and index streams, and
// the collision data of newer packages.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pkg_assets::static_mesh {

using package::ObjectRef;
using Vec3 = glm::vec3;

struct MeshSection {
    std::uint16_t first_index = 0;
    std::uint16_t triangle_count = 0;
};

struct CollisionTriangle {
    std::array<std::uint16_t, 3> vertices{};
    std::uint16_t section = 0;
};

struct BoundingBox {
    Vec3 min{};
    Vec3 max{};
};

struct StaticMesh {
    ObjectRef collision_model;
    std::vector<MeshSection> sections;
    std::vector<ObjectRef> materials;
    std::vector<bool> section_collision;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::vector<std::array<float, 2>>> uv_streams;
    std::vector<std::uint16_t> indices;
    std::optional<std::vector<CollisionTriangle>> collision_triangles;
    std::optional<std::int32_t> mesh_version;
    BoundingBox bounding_box;
    bool simple_box_collision = true;
    bool simple_line_collision = false;
};

// Packages from this version on store the collision part.
inline constexpr std::uint16_t collision_part_version = 126;

reader::Result<StaticMesh> read_static_mesh(const package::Package& package, std::size_t export_index);

using Triangle = std::array<std::uint16_t, 3>;
// The collision triangles of each section, in section order.
std::vector<std::vector<Triangle>> section_collision_triangles(const StaticMesh& mesh);

// One polygon per node of a mesh's collision model with more than two vertices.
std::vector<std::vector<Vec3>> collision_polygons(const bsp::BspModel& model);

} // namespace pkg_assets::static_mesh

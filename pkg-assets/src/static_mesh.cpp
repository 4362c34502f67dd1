/*
 * Reads a static mesh export in two stages, first its tagged properties and then the binary
 * streams that follow them, and derives collision geometry from the result. read_static_mesh
 * drives the stages on a single ByteReader, so each helper must consume exactly its own bytes for
 * the next one to start in the right place. Checks that span several streams wait for validate at
 * the end. The two public functions after it work on finished records: one sorts triangles by
 * section, the other turns BSP nodes into polygons.
 */
#include "pkg_assets/static_mesh.hpp"

#include "asset_reads.hpp"
#include "asset_properties.hpp"
#include "asset_try.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pkg_assets::static_mesh {
namespace {

using asset_reads::read_fitting_count;
using asset_reads::read_vec3;
using asset_reads::skip_elements;
using package::Package;
using reader::ByteReader;
using reader::Result;

// The UV stream count is read with an element size of just 1, which bounds it loosely, so this cap
// does the real limiting.
constexpr std::size_t max_uv_streams = 8;

struct MaterialEntry {
    ObjectRef material;
    bool enable_collision = true;
};

// An element without a Material still yields an entry. Entries are matched to mesh sections by
// position, so leaving one out would shift the collision flags of all later sections.
std::vector<MaterialEntry> material_entries(const properties::PropertyList& list, const Package& package)
{
    std::vector<MaterialEntry> entries;
    const auto* array = asset_properties::property_as<properties::StructArray>(list, package, "Materials");
    if (!array)
        return entries;
    for (const properties::PropertyList& element : array->elements) {
        MaterialEntry entry;
        if (const auto* material = asset_properties::property_as<properties::Object>(element, package, "Material"))
            entry.material = material->ref;
        entry.enable_collision = asset_properties::bool_or(element, package, "EnableCollision", true);
        entries.push_back(entry);
    }
    return entries;
}

// Consumes one byte after the two corners, which is dropped but must be read to keep the reader
// aligned.
Result<BoundingBox> read_box(ByteReader& reader)
{
    BoundingBox box;
    ASSET_TRY_ASSIGN(box.min, read_vec3(reader));
    ASSET_TRY_ASSIGN(box.max, read_vec3(reader));
    ASSET_TRY(reader::read_u8(reader));
    return box;
}

// Consumes 4 + 2 + 3 * 2 + 2 = 14 bytes, the element size read_streams passes for the section
// count. Change both together.
Result<MeshSection> read_section(ByteReader& reader)
{
    MeshSection section;
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY_ASSIGN(section.first_index, reader::read_u16(reader));
    for (int i = 0; i < 3; ++i)
        ASSET_TRY(reader::read_u16(reader));
    ASSET_TRY_ASSIGN(section.triangle_count, reader::read_u16(reader));
    return section;
}

// A counted stream of fixed-size elements that is read past: count, bytes, u32 trailer.
Result<void> skip_stream(ByteReader& reader, std::size_t element_size, std::string_view label)
{
    ASSET_TRY_ASSIGN(const std::size_t count, read_fitting_count(reader, element_size, label));
    ASSET_TRY(skip_elements(reader, count, element_size));
    ASSET_TRY(reader::read_u32(reader));
    return {};
}

// Positions and normals are interleaved, 24 bytes a pair, and are split here into two lists of
// equal length. positions.size() is the vertex count that the later checks rely on.
Result<void> read_vertices(ByteReader& reader, StaticMesh& mesh)
{
    ASSET_TRY_ASSIGN(const std::size_t count, read_fitting_count(reader, 24, "vertex"));
    mesh.positions.reserve(count);
    mesh.normals.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(const Vec3 position, read_vec3(reader));
        ASSET_TRY_ASSIGN(const Vec3 normal, read_vec3(reader));
        mesh.positions.push_back(position);
        mesh.normals.push_back(normal);
    }
    ASSET_TRY(reader::read_u32(reader));
    return {};
}

// Each stream carries its own count and ends with two u32 values, where the other streams have
// one. The counts are not compared with the vertex count here; validate does that.
Result<void> read_uv_streams(ByteReader& reader, StaticMesh& mesh)
{
    ASSET_TRY_ASSIGN(const std::size_t streams, read_fitting_count(reader, 1, "UV stream"));
    if (streams > max_uv_streams)
        return std::unexpected(reader.error(fmt::format("implausible UV stream count {}", streams)));
    for (std::size_t s = 0; s < streams; ++s) {
        ASSET_TRY_ASSIGN(const std::size_t count, read_fitting_count(reader, 8, "UV"));
        std::vector<std::array<float, 2>> uvs;
        uvs.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSET_TRY_ASSIGN(const float u, reader::read_f32(reader));
            ASSET_TRY_ASSIGN(const float v, reader::read_f32(reader));
            uvs.push_back({u, v});
        }
        ASSET_TRY(reader::read_u32(reader));
        ASSET_TRY(reader::read_u32(reader));
        mesh.uv_streams.push_back(std::move(uvs));
    }
    return {};
}

// Stores the indices unchecked; validate compares them with the vertex count later.
Result<void> read_indices(ByteReader& reader, StaticMesh& mesh)
{
    ASSET_TRY_ASSIGN(const std::size_t count, read_fitting_count(reader, 2, "index"));
    mesh.indices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(const std::uint16_t index, reader::read_u16(reader));
        mesh.indices.push_back(index);
    }
    ASSET_TRY(reader::read_u32(reader));
    return {};
}

// Collected apart from the mesh, so that a part which fails halfway leaves nothing behind in it.
struct CollisionPart {
    ObjectRef model;
    std::vector<CollisionTriangle> triangles;
    std::optional<std::int32_t> mesh_version;
};

std::string triangle_text(const CollisionTriangle& t)
{
    return text::list({std::to_string(t.vertices[0]), std::to_string(t.vertices[1]), std::to_string(t.vertices[2]),
                       std::to_string(t.section)});
}

// All four numbers are read before any is checked, so that the error text can show the whole
// triangle. The section number is not checked here; section_collision_triangles limits it when it
// is used.
Result<CollisionTriangle> read_collision_triangle(ByteReader& reader, std::size_t vertex_count)
{
    CollisionTriangle triangle;
    for (std::uint16_t& v : triangle.vertices) {
        ASSET_TRY_ASSIGN(v, reader::read_u16(reader));
    }
    ASSET_TRY_ASSIGN(triangle.section, reader::read_u16(reader));
    for (const std::uint16_t v : triangle.vertices)
        if (v >= vertex_count)
            return std::unexpected(reader.error(
                fmt::format("collision triangle vertex {} >= {}", triangle_text(triangle), vertex_count)));
    return triangle;
}

// The mesh version that row 18's absolute file offset points at, if it lies inside the export.
std::optional<std::int32_t> mesh_version_at(ByteReader reader, std::uint32_t file_offset, std::size_t serial_offset)
{
    // Both offsets count from the start of the file. With the export at 1000, an offset of 1500
    // means byte 500 of the export; a smaller offset than 1000 would wrap in the subtraction
    // below.
    if (file_offset < serial_offset)
        return std::nullopt;
    const std::uint64_t at = file_offset - serial_offset;
    // The first test keeps the subtraction in the second from wrapping. In a 504-byte export, 500
    // still leaves the four bytes needed and 501 does not.
    if (at > reader.size() || reader.size() - at < 4)
        return std::nullopt;
    // The reader was passed by value, so this seek does not move the caller's position.
    if (!reader::seek(reader, static_cast<std::size_t>(at)))
        return std::nullopt;
    const auto version = reader::read_i32(reader);
    return version ? std::optional(*version) : std::nullopt;
}

// Needs the final vertex count, so it can run only after read_vertices. The wireframe indices and
// the 32-byte nodes are stepped over; the model reference, the triangles and the version are kept.
Result<CollisionPart> read_collision_part(ByteReader& reader, std::size_t vertex_count, std::size_t serial_offset)
{
    CollisionPart part;
    ASSET_TRY(skip_stream(reader, 2, "wireframe index"));
    ASSET_TRY_ASSIGN(part.model, package::read_object_ref(reader));
    ASSET_TRY_ASSIGN(const std::size_t nodes, read_fitting_count(reader, 32, "collision node"));
    ASSET_TRY(skip_elements(reader, nodes, 32));
    ASSET_TRY_ASSIGN(const std::size_t triangles, read_fitting_count(reader, 8, "collision triangle"));
    part.triangles.reserve(triangles);
    for (std::size_t i = 0; i < triangles; ++i) {
        ASSET_TRY_ASSIGN(const CollisionTriangle triangle, read_collision_triangle(reader, vertex_count));
        part.triangles.push_back(triangle);
    }
    ASSET_TRY_ASSIGN(const std::uint32_t version_offset, reader::read_u32(reader));
    // An offset outside the export is no error: the version just stays empty and the triangles are
    // kept.
    part.mesh_version = mesh_version_at(reader, version_offset, serial_offset);
    return part;
}

// Checks what no single stream can show by itself: indices against vertices, sections against
// indices, UV sets against vertices. The reader serves only to build the error.
Result<void> validate(const StaticMesh& mesh, const ByteReader& reader)
{
    const std::size_t vertices = mesh.positions.size();
    for (const std::uint16_t index : mesh.indices)
        if (index >= vertices)
            return std::unexpected(reader.error(fmt::format("index {} >= vertex count {}", index, vertices)));
    for (std::size_t i = 0; i < mesh.sections.size(); ++i) {
        const MeshSection& s = mesh.sections[i];
        // A section that starts at index 6 with 4 triangles needs 6 + 3 * 4 = 18 indices. Widening
        // before the arithmetic keeps large 16-bit values from being cut.
        if (std::size_t{s.first_index} + 3 * std::size_t{s.triangle_count} > mesh.indices.size())
            return std::unexpected(reader.error(fmt::format("section {} (first index {}, {} triangles) exceeds {} indices",
                                                            i, s.first_index, s.triangle_count, mesh.indices.size())));
    }
    for (std::size_t i = 0; i < mesh.uv_streams.size(); ++i)
        if (mesh.uv_streams[i].size() != vertices)
            return std::unexpected(reader.error(
                fmt::format("UV set {} has {} entries for {} vertices", i, mesh.uv_streams[i].size(), vertices)));
    return {};
}

// The order of these calls is the layout of the export and can't be changed. The 16 bytes after
// the first box, the second box, and the colour and alpha streams are consumed but not kept.
Result<void> read_streams(ByteReader& reader, StaticMesh& mesh)
{
    ASSET_TRY_ASSIGN(mesh.bounding_box, read_box(reader));
    ASSET_TRY(reader::read_bytes(reader, 16));
    ASSET_TRY_ASSIGN(const std::size_t sections, read_fitting_count(reader, 14, "section"));
    mesh.sections.reserve(sections);
    for (std::size_t i = 0; i < sections; ++i) {
        ASSET_TRY_ASSIGN(const MeshSection section, read_section(reader));
        mesh.sections.push_back(section);
    }
    ASSET_TRY(read_box(reader));
    ASSET_TRY(read_vertices(reader, mesh));
    ASSET_TRY(skip_stream(reader, 4, "colour"));
    ASSET_TRY(skip_stream(reader, 4, "alpha"));
    ASSET_TRY(read_uv_streams(reader, mesh));
    ASSET_TRY(read_indices(reader, mesh));
    return {};
}

} // namespace

Result<StaticMesh> read_static_mesh(const Package& package, std::size_t export_index)
{
    ASSET_TRY_ASSIGN(const properties::PropertyList list, properties::export_properties(package, export_index));
    StaticMesh mesh;
    const std::vector<MaterialEntry> entries = material_entries(list, package);
    for (const MaterialEntry& entry : entries)
        mesh.materials.push_back(entry.material);
    mesh.simple_box_collision = asset_properties::bool_or(list, package, "UseSimpleBoxCollision", true);
    mesh.simple_line_collision = asset_properties::bool_or(list, package, "UseSimpleLineCollision", false);

    // The binary streams begin where the property list ended, which is why the properties have to
    // be read first.
    ByteReader reader(package::export_data(package, export_index), list.end);
    ASSET_TRY(read_streams(reader, mesh));
    // Older packages skip this step, and section_collision_triangles then falls back on the drawn
    // triangles when no collision triangles are set.
    if (package.version >= collision_part_version) {
        // A damaged collision part only costs the collision data, never the mesh.
        auto part = read_collision_part(reader, mesh.positions.size(), package.exports[export_index].serial_offset);
        if (part) {
            mesh.collision_model = part->model;
            mesh.collision_triangles = std::move(part->triangles);
            mesh.mesh_version = part->mesh_version;
            // Version 10 loses its triangles and 11 keeps them. An unknown version keeps them too,
            // and the model reference stays in either case.
            if (mesh.mesh_version && *mesh.mesh_version < 11)
                mesh.collision_triangles.reset();
        }
    }
    // The section count comes from the streams and the entries from the properties, so they may
    // differ. A section without an entry collides; surplus entries add only a material.
    for (std::size_t i = 0; i < mesh.sections.size(); ++i)
        mesh.section_collision.push_back(i < entries.size() ? entries[i].enable_collision : true);
    ASSET_TRY(validate(mesh, reader));
    return mesh;
}

// Returns one list for each section, empty where nothing collides. Stored collision triangles win
// as soon as they are present, even if there are none in the list, and then the section_collision
// flags are not consulted.
std::vector<std::vector<Triangle>> section_collision_triangles(const StaticMesh& mesh)
{
    std::vector<std::vector<Triangle>> lists(mesh.sections.size());
    // Without this return, lists.size() - 1 below would wrap for a mesh with no sections.
    if (lists.empty())
        return lists;
    if (mesh.collision_triangles) {
        // A section number that is too high goes to the last list: with 3 sections, 9 lands in
        // list 2.
        for (const CollisionTriangle& t : *mesh.collision_triangles)
            lists[std::min<std::size_t>(t.section, lists.size() - 1)].push_back(t.vertices);
        return lists;
    }
    for (std::size_t s = 0; s < mesh.sections.size(); ++s) {
        if (s < mesh.section_collision.size() && !mesh.section_collision[s])
            continue;
        const MeshSection& section = mesh.sections[s];
        // Cuts the range at the end of the indices, so a mesh that never went through validate is
        // not read out of bounds. The loop then drops an incomplete last triangle.
        const std::size_t end = std::min(mesh.indices.size(), std::size_t{section.first_index} + 3 * std::size_t{section.triangle_count});
        for (std::size_t i = section.first_index; i + 3 <= end; i += 3)
            lists[s].push_back({mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]});
    }
    return lists;
}

// Gives one polygon for each node with at least three declared vertices. Skipped nodes leave no
// gap, so a polygon's position is not its node number.
std::vector<std::vector<Vec3>> collision_polygons(const bsp::BspModel& model)
{
    std::vector<std::vector<Vec3>> polygons;
    for (const bsp::BspNode& node : model.nodes) {
        if (node.vertex_count <= 2)
            continue;
        std::vector<Vec3> polygon;
        // Bounded by the model's vertices, so that an overlarge vertex_count does not cause a huge
        // allocation.
        polygon.reserve(std::min<std::uint64_t>(node.vertex_count, model.vertices.size()));
        for (std::uint64_t k = 0; k < node.vertex_count; ++k) {
            // The model reader checked these; a record built elsewhere must still not read out of bounds.
            const std::uint64_t pool = node.vertex_pool + k;
            // Stops at the first bad reference. The points found so far are still returned, so a
            // polygon from such a record may hold fewer than three.
            if (pool >= model.vertices.size() || model.vertices[pool] >= model.points.size())
                break;
            polygon.push_back(model.points[model.vertices[pool]]);
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

} // namespace pkg_assets::static_mesh

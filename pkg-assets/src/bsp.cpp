// Model and Polys exports: the BSP tree's geometry and the brush polygons.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/properties.hpp"
#include "try_result.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

namespace pkg_assets::bsp {

using reader::Result;

namespace {

constexpr std::uint32_t max_zone_count = 64;
constexpr std::uint32_t max_polygon_count = 100000;
constexpr std::uint32_t max_polygon_vertices = 64;
// Fewest bytes one stored polygon takes: a one-byte count, 12 floats, flags,
// five one-byte compacts and a trailing 32-bit value.
constexpr std::uint64_t min_polygon_size = 1 + 12 * 4 + 4 + 5 + 4;

Result<float> read_float(ByteReader& in)
{
    return reader::read_f32(in);
}

Result<void> skip(ByteReader& in, std::size_t count)
{
    PKG_TRY(ignored, reader::read_bytes(in, count));
    (void)ignored;
    return {};
}

// The export's data with the reader placed just after its property list.
Result<ByteReader> open_after_properties(const Package& package, std::size_t export_index)
{
    PKG_TRY(list, properties::export_properties(package, export_index));
    ByteReader in(package::export_data(package, export_index));
    PKG_TRY_VOID(reader::seek(in, list.end));
    return in;
}

Result<ObjectRef> read_ref(ByteReader& in)
{
    return package::read_object_ref(in);
}

template <typename T, typename ReadOne>
Result<std::vector<T>> read_list(ByteReader& in, std::string_view label, std::size_t min_size, ReadOne read_one)
{
    PKG_TRY(count, read_count(in, label, min_size));
    std::vector<T> items;
    items.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        PKG_TRY(item, read_one(in));
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::uint64_t> read_pool_entry(ByteReader& in)
{
    PKG_TRY(point, reader::read_compact_index(in));
    PKG_TRY(ignored, reader::read_compact_index(in));
    (void)ignored;
    return point < 0 ? 0 : static_cast<std::uint64_t>(point);
}

Result<ObjectRef> read_zone(ByteReader& in)
{
    PKG_TRY(actor, read_ref(in));
    PKG_TRY_VOID(skip(in, 16));
    PKG_TRY(ignored, reader::read_u32(in));
    (void)ignored;
    return actor;
}

Result<std::vector<ObjectRef>> read_zones(ByteReader& in, std::uint32_t& zone_count)
{
    PKG_TRY(ignored, reader::read_u32(in));
    (void)ignored;
    PKG_TRY(count, reader::read_u32(in));
    if (count > max_zone_count)
        return std::unexpected(in.error(fmt::format("implausible zone count {}", count)));
    std::vector<ObjectRef> zones;
    zones.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PKG_TRY(zone, read_zone(in));
        zones.push_back(zone);
    }
    zone_count = count;
    return zones;
}

Result<BspPolygon> read_polygon(ByteReader& in)
{
    PKG_TRY(vertex_count, reader::read_compact_index(in));
    if (static_cast<std::uint32_t>(vertex_count) > max_polygon_vertices)
        return std::unexpected(in.error(fmt::format("implausible polygon vertex count {}", vertex_count)));
    BspPolygon polygon;
    PKG_TRY_VOID(skip(in, 12));
    PKG_TRY(normal, read_vector(in));
    polygon.normal = normal;
    PKG_TRY_VOID(skip(in, 24));
    polygon.vertices.reserve(static_cast<std::size_t>(vertex_count));
    for (std::int32_t i = 0; i < vertex_count; ++i) {
        PKG_TRY(vertex, read_vector(in));
        polygon.vertices.push_back(vertex);
    }
    PKG_TRY(flags, reader::read_u32(in));
    polygon.flags = flags;
    for (int i = 0; i < 5; ++i) {
        PKG_TRY(ignored, reader::read_compact_index(in));
        (void)ignored;
    }
    PKG_TRY(trailing, reader::read_u32(in));
    (void)trailing;
    return polygon;
}

} // namespace

Result<std::int32_t> read_count(ByteReader& in, std::string_view label, std::size_t min_element_size)
{
    PKG_TRY(count, reader::read_compact_index(in));
    const std::uint64_t needed = static_cast<std::uint64_t>(count < 0 ? 0 : count) * min_element_size;
    if (count < 0 || needed > in.remaining())
        return std::unexpected(in.error(fmt::format("{} count {} does not fit", label, count)));
    return count;
}

Result<glm::vec3> read_vector(ByteReader& in)
{
    PKG_TRY(x, read_float(in));
    PKG_TRY(y, read_float(in));
    PKG_TRY(z, read_float(in));
    return glm::vec3{x, y, z};
}

Result<BspNode> read_node(ByteReader& in)
{
    BspNode node;
    for (int i = 0; i < 4; ++i) {
        PKG_TRY(value, read_float(in));
        node.plane[i] = value;
    }
    PKG_TRY_VOID(skip(in, 8));
    PKG_TRY(flags, reader::read_u8(in));
    (void)flags;
    PKG_TRY(vertex_pool, reader::read_compact_index(in));
    PKG_TRY(surface, reader::read_compact_index(in));
    PKG_TRY(back, reader::read_compact_index(in));
    PKG_TRY(front, reader::read_compact_index(in));
    node.back = back;
    node.front = front;
    for (int i = 0; i < 3; ++i) {
        PKG_TRY(ignored, reader::read_compact_index(in));
        (void)ignored;
    }
    PKG_TRY_VOID(skip(in, 16));
    PKG_TRY(zone_back, reader::read_u8(in));
    PKG_TRY(zone_front, reader::read_u8(in));
    PKG_TRY(vertex_count, reader::read_u8(in));
    node.zone_back = zone_back;
    node.zone_front = zone_front;
    node.vertex_count = vertex_count;
    PKG_TRY_VOID(skip(in, 8));
    PKG_TRY(section, reader::read_i32(in));
    PKG_TRY(first_vertex, reader::read_i32(in));
    PKG_TRY(third, reader::read_i32(in));
    node.section = section;
    node.first_section_vertex = first_vertex;
    node.third_index = third;
    if (vertex_pool < 0 || surface < 0)
        return std::unexpected(
            in.error(fmt::format("node has negative vertex pool {} or surface {}", vertex_pool, surface)));
    node.vertex_pool = static_cast<std::uint64_t>(vertex_pool);
    node.surface = static_cast<std::uint64_t>(surface);
    return node;
}

Result<BspSurface> read_surface(ByteReader& in)
{
    BspSurface surface;
    PKG_TRY(material, read_ref(in));
    surface.material = material;
    PKG_TRY(flags, reader::read_u32(in));
    surface.flags = flags;
    std::array<std::int32_t, 6> indices{};
    for (std::int32_t& index : indices) {
        PKG_TRY(value, reader::read_compact_index(in));
        index = value;
    }
    surface.actor = package::object_ref_from_index(indices[5]);
    PKG_TRY_VOID(skip(in, 16));
    PKG_TRY(ignored, reader::read_u32(in));
    (void)ignored;
    if (indices[0] < 0 || indices[1] < 0 || indices[2] < 0 || indices[3] < 0)
        return std::unexpected(
            in.error(fmt::format("surface has negative index in [{}]", fmt::join(indices, ", "))));
    surface.base = static_cast<std::uint64_t>(indices[0]);
    surface.normal = static_cast<std::uint64_t>(indices[1]);
    surface.texture_u = static_cast<std::uint64_t>(indices[2]);
    surface.texture_v = static_cast<std::uint64_t>(indices[3]);
    return surface;
}

Result<void> validate_model(const BspModel& model, const ByteReader& at)
{
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const BspNode& node = model.nodes[i];
        if (node.surface >= model.surfaces.size())
            return std::unexpected(
                at.error(fmt::format("node {} surface {} >= {}", i, node.surface, model.surfaces.size())));
        if (node.vertex_pool > model.vertices.size() || node.vertex_count > model.vertices.size() - node.vertex_pool)
            return std::unexpected(at.error(fmt::format("node {} vertices run past the pool", i)));
        for (std::uint64_t k = 0; k < node.vertex_count; ++k) {
            const std::uint64_t point = model.vertices[node.vertex_pool + k];
            if (point >= model.points.size())
                return std::unexpected(
                    at.error(fmt::format("node {} uses point {} >= {}", i, point, model.points.size())));
        }
    }
    const std::uint32_t zone_limit = model.zone_count == 0 ? 1 : model.zone_count;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const BspNode& node = model.nodes[i];
        if (node.zone_back >= zone_limit || node.zone_front >= zone_limit)
            return std::unexpected(at.error(fmt::format("node {} zone [{}, {}] >= zone count {}", i, node.zone_back,
                                                        node.zone_front, model.zone_count)));
    }
    for (std::size_t i = 0; i < model.surfaces.size(); ++i) {
        const BspSurface& s = model.surfaces[i];
        const std::size_t vectors = model.vectors.size();
        if (s.base >= model.points.size() || s.normal >= vectors || s.texture_u >= vectors || s.texture_v >= vectors)
            return std::unexpected(at.error(fmt::format("surface {} index out of range", i)));
    }
    return {};
}

Result<BspModel> read_model(const Package& package, std::size_t export_index)
{
    PKG_TRY(in, open_after_properties(package, export_index));
    PKG_TRY_VOID(skip(in, 41));
    BspModel model;
    PKG_TRY(vectors, (read_list<glm::vec3>(in, "vector", 12, read_vector)));
    PKG_TRY(points, (read_list<glm::vec3>(in, "point", 12, read_vector)));
    PKG_TRY(nodes, (read_list<BspNode>(in, "node", 60, read_node)));
    PKG_TRY(surfaces, (read_list<BspSurface>(in, "surf", 30, read_surface)));
    PKG_TRY(vertices, (read_list<std::uint64_t>(in, "vert", 2, read_pool_entry)));
    model.vectors = std::move(vectors);
    model.points = std::move(points);
    model.nodes = std::move(nodes);
    model.surfaces = std::move(surfaces);
    model.vertices = std::move(vertices);
    PKG_TRY(zones, read_zones(in, model.zone_count));
    model.zones = std::move(zones);
    PKG_TRY(polys, read_ref(in));
    model.polys = polys;
    model.end_position = in.position();
    PKG_TRY_VOID(validate_model(model, in));
    return model;
}

Result<std::vector<BspPolygon>> read_polys(const Package& package, std::size_t export_index)
{
    PKG_TRY(in, open_after_properties(package, export_index));
    PKG_TRY(count, reader::read_u32(in));
    PKG_TRY_VOID(skip(in, 4));
    if (count > max_polygon_count)
        return std::unexpected(in.error(fmt::format("implausible polygon count {}", count)));
    if (std::uint64_t{count} * min_polygon_size > in.remaining())
        return std::unexpected(in.error(fmt::format("polygon count {} does not fit", count)));
    std::vector<BspPolygon> polygons;
    polygons.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PKG_TRY(polygon, read_polygon(in));
        polygons.push_back(std::move(polygon));
    }
    if (!in.at_end())
        return std::unexpected(in.error(fmt::format("{} bytes left after polygons", in.remaining())));
    return polygons;
}

} // namespace pkg_assets::bsp

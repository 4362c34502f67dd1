// Model and Polys exports: the BSP tree's geometry and the brush polygons.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/properties.hpp"
#include "asset_try.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

namespace pkg_assets::bsp {

using reader::Result;

namespace {

constexpr std::uint32_t max_zone_count = 64;
// read_polys tests this limit before the size test, so an absurd count gets its own message.
// 100000 polygons would take at least 6,200,000 bytes at the 62-byte minimum below.
constexpr std::uint32_t max_polygon_count = 100000;
constexpr std::uint32_t max_polygon_vertices = 64;
// Fewest bytes one stored polygon takes: a one-byte count, 12 floats, flags,
// five one-byte compacts and a trailing 32-bit value.
constexpr std::uint64_t min_polygon_size = 1 + 12 * 4 + 4 + 5 + 4;

Result<float> read_float(ByteReader& in)
{
    return reader::read_f32(in);
}

// Passes over bytes whose content is not kept. It goes through read_bytes, so running out of data
// is reported as a failure, not as a position past the end.
Result<void> skip(ByteReader& in, std::size_t count)
{
    ASSET_TRY(reader::read_bytes(in, count));
    return {};
}

// The export's data with the reader placed just after its property list.
Result<ByteReader> open_after_properties(const Package& package, std::size_t export_index)
{
    // list.end is where the property list stops and the object's own fields begin, so an export
    // whose properties do not parse fails here as a whole.
    ASSET_TRY_ASSIGN(auto list, properties::export_properties(package, export_index));
    ByteReader in(package::export_data(package, export_index));
    ASSET_TRY(reader::seek(in, list.end));
    return in;
}

Result<ObjectRef> read_ref(ByteReader& in)
{
    return package::read_object_ref(in);
}

// Reads a compact count, then that many elements through `read_one`, which must consume exactly
// one stored element per call. `min_size` is a lower bound on an element's stored size: it lets
// read_count refuse a count before the reserve, while an element cut short still fails in its own
// read. The first failure drops the items read so far.
template <typename T, typename ReadOne>
Result<std::vector<T>> read_list(ByteReader& in, std::string_view label, std::size_t min_size, ReadOne read_one)
{
    ASSET_TRY_ASSIGN(auto count, read_count(in, label, min_size));
    std::vector<T> items;
    items.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // The macro expands to several statements, so a loop body that uses it needs its braces.
        ASSET_TRY_ASSIGN(auto item, read_one(in));
        items.push_back(std::move(item));
    }
    return items;
}

// A pool entry is two compact indices; the first is the point, the second is read to reach the
// next entry. A negative point is stored as 0 instead of failing, so -1 becomes point 0, which
// validate_model then tests like other points.
Result<std::uint64_t> read_pool_entry(ByteReader& in)
{
    ASSET_TRY_ASSIGN(auto point, reader::read_compact_index(in));
    ASSET_TRY(reader::read_compact_index(in));
    return point < 0 ? 0 : static_cast<std::uint64_t>(point);
}

// Keeps a zone's actor reference and passes over the 20 bytes after it, so that the next zone
// starts at the right place.
Result<ObjectRef> read_zone(ByteReader& in)
{
    ASSET_TRY_ASSIGN(auto actor, read_ref(in));
    ASSET_TRY(skip(in, 16));
    ASSET_TRY(reader::read_u32(in));
    return actor;
}

// The first 32-bit value is dropped and the second is the count. `zone_count` is written after the
// last zone has been read, so a failure leaves the caller's value unchanged.
Result<std::vector<ObjectRef>> read_zones(ByteReader& in, std::uint32_t& zone_count)
{
    ASSET_TRY(reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto count, reader::read_u32(in));
    if (count > max_zone_count)
        return std::unexpected(in.error(fmt::format("implausible zone count {}", count)));
    std::vector<ObjectRef> zones;
    zones.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(auto zone, read_zone(in));
        zones.push_back(zone);
    }
    zone_count = count;
    return zones;
}

Result<BspPolygon> read_polygon(ByteReader& in)
{
    ASSET_TRY_ASSIGN(auto vertex_count, reader::read_compact_index(in));
    // The cast turns a negative count into a large one, -1 into 4294967295, so one comparison
    // refuses both ends. Zero vertices pass.
    if (static_cast<std::uint32_t>(vertex_count) > max_polygon_vertices)
        return std::unexpected(in.error(fmt::format("implausible polygon vertex count {}", vertex_count)));
    BspPolygon polygon;
    // Twelve floats stand between the count and the vertices: three skipped, three for the normal,
    // six skipped. That is 12 + 12 + 24 = 48 bytes, as min_polygon_size counts them.
    ASSET_TRY(skip(in, 12));
    ASSET_TRY_ASSIGN(auto normal, read_vector(in));
    polygon.normal = normal;
    ASSET_TRY(skip(in, 24));
    polygon.vertices.reserve(static_cast<std::size_t>(vertex_count));
    for (std::int32_t i = 0; i < vertex_count; ++i) {
        ASSET_TRY_ASSIGN(auto vertex, read_vector(in));
        polygon.vertices.push_back(vertex);
    }
    ASSET_TRY_ASSIGN(auto flags, reader::read_u32(in));
    polygon.flags = flags;
    for (int i = 0; i < 5; ++i) {
        ASSET_TRY(reader::read_compact_index(in));
    }
    ASSET_TRY(reader::read_u32(in));
    return polygon;
}

} // namespace

// Tests a count against the bytes left before a caller reserves memory or loops by it.
// `min_element_size` may be smaller than the real size, so passing does not prove that the
// elements are complete. The returned count is never negative, which makes the callers' casts to
// size_t lossless.
Result<std::int32_t> read_count(ByteReader& in, std::string_view label, std::size_t min_element_size)
{
    ASSET_TRY_ASSIGN(auto count, reader::read_compact_index(in));
    // The product is taken in 64 bits so that it cannot wrap. Three elements of 12 bytes need 36,
    // so 35 bytes left is a failure and 36 is not.
    const std::uint64_t needed = static_cast<std::uint64_t>(count < 0 ? 0 : count) * min_element_size;
    if (count < 0 || needed > in.remaining())
        return std::unexpected(in.error(fmt::format("{} count {} does not fit", label, count)));
    return count;
}

Result<glm::vec3> read_vector(ByteReader& in)
{
    ASSET_TRY_ASSIGN(auto x, read_float(in));
    ASSET_TRY_ASSIGN(auto y, read_float(in));
    ASSET_TRY_ASSIGN(auto z, read_float(in));
    return glm::vec3{x, y, z};
}

// Reads one node field by field in stored order; the skipped fields still have to be read, because
// compact indices vary in length. `back` and `front` are kept with their sign and are not
// range-tested here or in validate_model.
Result<BspNode> read_node(ByteReader& in)
{
    BspNode node;
    for (int i = 0; i < 4; ++i) {
        ASSET_TRY_ASSIGN(auto value, read_float(in));
        node.plane[i] = value;
    }
    ASSET_TRY(skip(in, 8));
    ASSET_TRY(reader::read_u8(in));
    ASSET_TRY_ASSIGN(auto vertex_pool, reader::read_compact_index(in));
    ASSET_TRY_ASSIGN(auto surface, reader::read_compact_index(in));
    ASSET_TRY_ASSIGN(auto back, reader::read_compact_index(in));
    ASSET_TRY_ASSIGN(auto front, reader::read_compact_index(in));
    node.back = back;
    node.front = front;
    for (int i = 0; i < 3; ++i) {
        ASSET_TRY(reader::read_compact_index(in));
    }
    ASSET_TRY(skip(in, 16));
    ASSET_TRY_ASSIGN(auto zone_back, reader::read_u8(in));
    ASSET_TRY_ASSIGN(auto zone_front, reader::read_u8(in));
    ASSET_TRY_ASSIGN(auto vertex_count, reader::read_u8(in));
    node.zone_back = zone_back;
    node.zone_front = zone_front;
    node.vertex_count = vertex_count;
    ASSET_TRY(skip(in, 8));
    ASSET_TRY_ASSIGN(auto section, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto first_vertex, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto third, reader::read_i32(in));
    node.section = section;
    node.first_section_vertex = first_vertex;
    node.third_index = third;
    // Tested after the last field, so the error's position is the end of the node. The casts below
    // would turn a negative index into a huge one.
    if (vertex_pool < 0 || surface < 0)
        return std::unexpected(
            in.error(fmt::format("node has negative vertex pool {} or surface {}", vertex_pool, surface)));
    node.vertex_pool = static_cast<std::uint64_t>(vertex_pool);
    node.surface = static_cast<std::uint64_t>(surface);
    return node;
}

// Six compact indices follow the flags: base, normal, texture U, texture V, one that is not kept,
// and the actor.
Result<BspSurface> read_surface(ByteReader& in)
{
    BspSurface surface;
    ASSET_TRY_ASSIGN(auto material, read_ref(in));
    surface.material = material;
    ASSET_TRY_ASSIGN(auto flags, reader::read_u32(in));
    surface.flags = flags;
    std::array<std::int32_t, 6> indices{};
    for (std::int32_t& index : indices) {
        ASSET_TRY_ASSIGN(auto value, reader::read_compact_index(in));
        index = value;
    }
    surface.actor = package::object_ref_from_index(indices[5]);
    ASSET_TRY(skip(in, 16));
    ASSET_TRY(reader::read_u32(in));
    // The fifth and sixth values may be negative; the first four index arrays of the model and may
    // not.
    if (indices[0] < 0 || indices[1] < 0 || indices[2] < 0 || indices[3] < 0)
        return std::unexpected(
            in.error(fmt::format("surface has negative index in [{}]", fmt::join(indices, ", "))));
    surface.base = static_cast<std::uint64_t>(indices[0]);
    surface.normal = static_cast<std::uint64_t>(indices[1]);
    surface.texture_u = static_cast<std::uint64_t>(indices[2]);
    surface.texture_v = static_cast<std::uint64_t>(indices[3]);
    return surface;
}

// Checks the indices that link the model's arrays, so code that follows a node to its surface,
// vertices and points can index without testing again. It needs the complete model, since nodes
// are stored before the surfaces and vertices they name. `at` supplies the position for error
// messages.
Result<void> validate_model(const BspModel& model, const ByteReader& at)
{
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const BspNode& node = model.nodes[i];
        if (node.surface >= model.surfaces.size())
            return std::unexpected(
                at.error(fmt::format("node {} surface {} >= {}", i, node.surface, model.surfaces.size())));
        // The first test keeps the subtraction from wrapping. With 12 vertices, a node that starts
        // at 10 may have 2 but not 3; one that starts at 12 passes if it has none.
        if (node.vertex_pool > model.vertices.size() || node.vertex_count > model.vertices.size() - node.vertex_pool)
            return std::unexpected(at.error(fmt::format("node {} vertices run past the pool", i)));
        for (std::uint64_t k = 0; k < node.vertex_count; ++k) {
            const std::uint64_t point = model.vertices[node.vertex_pool + k];
            if (point >= model.points.size())
                return std::unexpected(
                    at.error(fmt::format("node {} uses point {} >= {}", i, point, model.points.size())));
        }
    }
    // A model without zones still has nodes that carry zone numbers; a limit of 1 accepts zone 0
    // for them.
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
    ASSET_TRY_ASSIGN(auto in, open_after_properties(package, export_index));
    ASSET_TRY(skip(in, 41));
    BspModel model;
    ASSET_TRY_ASSIGN(auto vectors, (read_list<glm::vec3>(in, "vector", 12, read_vector)));
    ASSET_TRY_ASSIGN(auto points, (read_list<glm::vec3>(in, "point", 12, read_vector)));
    ASSET_TRY_ASSIGN(auto nodes, (read_list<BspNode>(in, "node", 60, read_node)));
    ASSET_TRY_ASSIGN(auto surfaces, (read_list<BspSurface>(in, "surf", 30, read_surface)));
    // Two one-byte compacts are the least a pool entry takes. The minimum sizes in these calls
    // must never exceed what an element can take, or valid data would be refused.
    ASSET_TRY_ASSIGN(auto vertices, (read_list<std::uint64_t>(in, "vert", 2, read_pool_entry)));
    model.vectors = std::move(vectors);
    model.points = std::move(points);
    model.nodes = std::move(nodes);
    model.surfaces = std::move(surfaces);
    model.vertices = std::move(vertices);
    ASSET_TRY_ASSIGN(auto zones, read_zones(in, model.zone_count));
    model.zones = std::move(zones);
    ASSET_TRY_ASSIGN(auto polys, read_ref(in));
    model.polys = polys;
    // read_model_tail resumes at this position, so it must be taken right after the last field
    // read here.
    model.end_position = in.position();
    ASSET_TRY(validate_model(model, in));
    return model;
}

// Reads the whole export or fails: one bad polygon drops the list. The count here is a plain
// 32-bit value, not a compact one, so read_count does not apply and the limits are tested by hand.
Result<std::vector<BspPolygon>> read_polys(const Package& package, std::size_t export_index)
{
    ASSET_TRY_ASSIGN(auto in, open_after_properties(package, export_index));
    ASSET_TRY_ASSIGN(auto count, reader::read_u32(in));
    ASSET_TRY(skip(in, 4));
    if (count > max_polygon_count)
        return std::unexpected(in.error(fmt::format("implausible polygon count {}", count)));
    if (std::uint64_t{count} * min_polygon_size > in.remaining())
        return std::unexpected(in.error(fmt::format("polygon count {} does not fit", count)));
    std::vector<BspPolygon> polygons;
    polygons.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(auto polygon, read_polygon(in));
        polygons.push_back(std::move(polygon));
    }
    // Leftover bytes mean that the layout was not followed exactly, so the polygons are refused
    // even though each one parsed.
    if (!in.at_end())
        return std::unexpected(in.error(fmt::format("{} bytes left after polygons", in.remaining())));
    return polygons;
}

} // namespace pkg_assets::bsp

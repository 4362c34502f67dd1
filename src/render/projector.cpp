/*
 * Supplies the geometry for casting a texture onto nearby triangles. A projector becomes a frustum
 * in served-game units, and its engine-space box is entered into a cell grid. Offered triangles
 * are kept only when their bounds overlap an entered box, so the boxes must go in before the
 * triangles. A triangle is painted by projecting its corners, clipping them against six planes and
 * deriving positions, texture coordinates and fan indices from the remaining polygon. The only
 * state is in the grids and receivers the caller passes in.
 */
#include "render/projector.hpp"

#include "pkg_assets/numeric.hpp"
#include "world/map.hpp"

#include <algorithm>
#include <cmath>

namespace render::projectors {
namespace {

// Degrees to radians as the served game writes it.
constexpr float DEGREES = 0.017453292f;
// How far a painted surface floats in front of the one it paints.
constexpr float PULL = 0.4f;

// The inside is a·x + b·y + c·z <= e, with the normal pointing outwards. The normal need not have
// unit length, because clipping uses only signs and ratios of the distances.
struct Plane {
    float a, b, c, e;
};

float distance_to(const Plane& plane, const ProjectedVertex& v)
{
    return plane.a * v.x + plane.b * v.y + plane.c * v.z - plane.e;
}

ProjectedVertex between(const ProjectedVertex& v, const ProjectedVertex& w, float t)
{
    ProjectedVertex out;
    out.surface_uv = v.surface_uv + (w.surface_uv - v.surface_uv) * t;
    out.x = v.x + (w.x - v.x) * t;
    out.y = v.y + (w.y - v.y) * t;
    out.z = v.z + (w.z - v.z) * t;
    out.strength = v.strength + (w.strength - v.strength) * t;
    return out;
}

std::vector<ProjectedVertex> clip_by(const Plane& plane, const std::vector<ProjectedVertex>& polygon)
{
    std::vector<ProjectedVertex> out;
    out.reserve(polygon.size() + 1);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const ProjectedVertex& v = polygon[i];
        // The index wraps, so the edge from the last vertex back to the first is clipped too.
        const ProjectedVertex& w = polygon[(i + 1) % polygon.size()];
        const float dv = distance_to(plane, v);
        const float dw = distance_to(plane, w);
        if (dv <= 0.0f)
            out.push_back(v);
        // Differing signs mean dv and dw cannot be equal, so the divisor is not zero. With dv = -1
        // and dw = 3 the cut lies at t = 0.25 from v.
        if ((dv < 0.0f) != (dw < 0.0f))
            out.push_back(between(v, w, dv / (dv - dw)));
    }
    return out;
}

bool finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

std::int32_t cell_of(float coordinate)
{
    // Rounding down rather than towards zero keeps the cells equally wide across the origin: -1
    // falls in cell -1 and 3.9 in cell 0.
    return pkg_assets::saturating_cast<std::int32_t>(std::floor(coordinate * 0.25f));
}

std::size_t CellKeyHash::operator()(const CellKey& key) const noexcept
{
    // Each coordinate is made unsigned at 32 bits first, so a negative one does not fill the upper
    // half with ones. The last shift folds high bits into the low ones.
    std::uint64_t h = static_cast<std::uint32_t>(key.x);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.y);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.z);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

CellRange cell_range(glm::vec3 lo, glm::vec3 hi)
{
    return {{cell_of(lo.x), cell_of(lo.y), cell_of(lo.z)}, {cell_of(hi.x), cell_of(hi.y), cell_of(hi.z)}};
}

std::uint64_t cell_count(const CellRange& range)
{
    const auto span = [](std::int32_t lo, std::int32_t hi) -> std::uint64_t {
        // Widened before subtracting, since the full 32-bit range would overflow. Both ends count:
        // -1 to 2 holds 4 cells.
        return hi < lo ? 0 : static_cast<std::uint64_t>(std::int64_t{hi} - std::int64_t{lo}) + 1;
    };
    const std::uint64_t x = span(range.min.x, range.max.x);
    const std::uint64_t y = span(range.min.y, range.max.y);
    const std::uint64_t z = span(range.min.z, range.max.z);
    // An inverted axis empties the range. Leaving here also keeps the division inside the product
    // below from meeting zero.
    if (x == 0 || y == 0 || z == 0)
        return 0;
    const auto times = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX / b ? UINT64_MAX : a * b; };
    return times(times(x, y), z);
}

bool ranges_meet(const CellRange& a, const CellRange& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

void file_item(CellGrid& grid, const CellRange& range, std::uint32_t item)
{
    const std::uint64_t count = cell_count(range);
    if (count == 0)
        return;
    // A range of 16 × 16 × 16 cells is exactly 4096 and is still filed cell by cell; 17 × 16 × 16
    // goes to the oversized list.
    if (count > MAX_CELLS_PER_ITEM) {
        grid.oversized.emplace_back(item, range);
        return;
    }
    // The counters are 64-bit because a 32-bit one could not step past a maximum of INT32_MAX to
    // end the loop.
    for (std::int64_t x = range.min.x; x <= range.max.x; ++x)
        for (std::int64_t y = range.min.y; y <= range.max.y; ++y)
            for (std::int64_t z = range.min.z; z <= range.max.z; ++z)
                grid.cells[CellKey{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                   static_cast<std::int32_t>(z)}]
                    .push_back(item);
}

std::vector<std::uint32_t> items_in(const CellGrid& grid, const CellRange& range)
{
    std::vector<std::uint32_t> items;
    for_each_cell_list(grid, range,
                       [&](const std::vector<std::uint32_t>& list) { items.insert(items.end(), list.begin(), list.end()); });
    // An item filed in several cells is collected once for each of them. Sorting brings the copies
    // together, which unique needs in order to drop them.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// Zero angles give the unit axes. A yaw of 16384, a quarter turn, gives x = (0, 1, 0) and y = (-1,
// 0, 0).
ProjectorAxes rotation_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll)
{
    const float p = static_cast<float>(pitch) * world::map::rotator_radians;
    const float w = static_cast<float>(yaw) * world::map::rotator_radians;
    const float r = static_cast<float>(roll) * world::map::rotator_radians;
    const float sp = std::sin(p), cp = std::cos(p);
    const float sy = std::sin(w), cy = std::cos(w);
    const float sr = std::sin(r), cr = std::cos(r);
    ProjectorAxes axes;
    axes.x = {cp * cy, cp * sy, sp};
    axes.y = {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp};
    axes.z = {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp};
    return axes;
}

float spread_of_fov(float degrees)
{
    // NaN and negative fields of view give a parallel projection.
    const float fov = degrees > 0.0f ? std::min(degrees, MAX_FOV_DEGREES) : 0.0f;
    // 90 degrees gives 1, so each half size grows by one unit per unit of distance.
    return std::tan(fov * 0.5f * DEGREES);
}

ProjectorFrustum projector_frustum(const pkg_assets::level::ProjectorActor& projector, float width, float height)
{
    // The size takes the magnitude and the sign goes to mirror, so a negative scale flips the
    // picture without turning the volume inside out. A 128 × 64 texture at scale -0.5 has half
    // sizes 32 and 16 and a mirror of -1.
    const float scale = std::abs(projector.draw_scale);
    const ProjectorAxes axes =
        rotation_axes(projector.rotation.pitch, projector.rotation.yaw, projector.rotation.roll);
    ProjectorFrustum f;
    f.half_size = {width * 0.5f * scale, height * 0.5f * scale};
    f.origin = projector.location;
    f.x_axis = axes.x;
    f.y_axis = axes.y;
    f.z_axis = axes.z;
    f.depth = static_cast<float>(projector.max_trace_distance);
    f.spread = spread_of_fov(static_cast<float>(projector.field_of_view));
    f.mirror = projector.draw_scale < 0.0f ? -1.0f : 1.0f;
    f.kinds = static_cast<std::uint8_t>((projector.project_bsp ? 1 : 0) | (projector.project_static_mesh ? 2 : 0) |
                                        (projector.project_terrain ? 4 : 0));
    f.backfaces = projector.project_on_backfaces;
    return f;
}

bool has_area(const ProjectorFrustum& frustum)
{
    // NaN fails the comparisons with zero, and infinity is left to the finite tests.
    return frustum.half_size.x > 0.0f && frustum.half_size.y > 0.0f && std::isfinite(frustum.half_size.x) &&
           std::isfinite(frustum.half_size.y);
}

Box frustum_bounds(const ProjectorFrustum& f)
{
    constexpr std::array<glm::vec2, 4> signs = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    // Half size 32 with spread 1 and depth 100 reaches 132 at the far end.
    const float far_w = f.half_size.x + f.spread * f.depth;
    const float far_h = f.half_size.y + f.spread * f.depth;
    // Starts inverted, so the first corner added sets both ends.
    Box box{glm::vec3(INFINITY), glm::vec3(-INFINITY)};
    const auto add = [&](float distance, float half_w, float half_h) {
        for (const glm::vec2 s : signs) {
            const glm::vec3 corner =
                f.origin + f.x_axis * distance + f.y_axis * (s.x * half_w) + f.z_axis * (s.y * half_h);
            const glm::vec3 engine = world::map::engine_point(corner);
            box.min = glm::min(box.min, engine);
            box.max = glm::max(box.max, engine);
        }
    };
    add(0.0f, f.half_size.x, f.half_size.y);
    add(f.depth, far_w, far_h);
    return box;
}

glm::vec3 to_projector_space(const ProjectorFrustum& f, glm::vec3 served)
{
    const glm::vec3 d = served - f.origin;
    // The axes are perpendicular unit vectors, so each dot product is directly a coordinate.
    return {glm::dot(d, f.x_axis), glm::dot(d, f.y_axis), glm::dot(d, f.z_axis)};
}

std::array<ProjectedVertex, 3> project_triangle(const ProjectorFrustum& f, const ReceiverTriangle& triangle)
{
    std::array<ProjectedVertex, 3> out;
    for (std::size_t i = 0; i < 3; ++i) {
        const glm::vec3 p = to_projector_space(f, world::map::served_point(triangle.positions[i]));
        float strength = 1.0f;
        // Without backfaces the strength is the cosine between the normal and the direction back
        // to the projector: 1 head on, 0.5 at a tilt of 60 degrees, 0 when turned away. Dividing
        // by the length lets normals of other lengths through, and an unusable one gives 0.
        if (!f.backfaces) {
            const glm::vec3 n = triangle.normals[i];
            const glm::vec3 served_normal{-n.z, n.x, n.y};
            const float length = glm::length(served_normal);
            strength = length == 0.0f || !std::isfinite(length)
                           ? 0.0f
                           : std::max(0.0f, -glm::dot(served_normal, f.x_axis) / length);
        }
        out[i] = {triangle.uvs[i], p.x, p.y, p.z, strength};
    }
    return out;
}

std::vector<ProjectedVertex> clip_to_frustum(const ProjectorFrustum& f, std::vector<ProjectedVertex> polygon)
{
    // The side planes lean outwards with distance: y <= half_size.x + spread·x becomes -spread·x +
    // y <= half_size.x. For half size 32 and spread 1, the point x = 10, y = 40 gives -2 and lies
    // inside.
    const Plane planes[6] = {
        {-1.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, f.depth},
        {-f.spread, 1.0f, 0.0f, f.half_size.x},
        {-f.spread, -1.0f, 0.0f, f.half_size.x},
        {-f.spread, 0.0f, 1.0f, f.half_size.y},
        {-f.spread, 0.0f, -1.0f, f.half_size.y},
    };
    if (polygon.size() < 3)
        return {};
    for (const Plane& plane : planes) {
        polygon = clip_by(plane, polygon);
        if (polygon.size() < 3)
            return {};
    }
    return polygon;
}

glm::vec3 painted_position(const ProjectorFrustum& f, const ProjectedVertex& v)
{
    // x runs along the painting direction, so subtracting moves the vertex back towards the
    // projector and keeps it from sharing the depth of the surface it covers.
    const glm::vec3 served = f.origin + f.x_axis * (v.x - PULL) + f.y_axis * v.y + f.z_axis * v.z;
    return world::map::engine_point(served);
}

glm::vec2 projected_uv(const ProjectorFrustum& f, const ProjectedVertex& v)
{
    // The divisor is the full width at the vertex's own depth, so the picture widens with the
    // volume. With half size 32 and no spread, y = 16 gives 0.75, or 0.25 when mirrored. The
    // second coordinate runs against z, so the upper edge is 0.
    const float u = f.mirror * v.y / (2.0f * (f.half_size.x + f.spread * v.x)) + 0.5f;
    const float w = 0.5f - v.z / (2.0f * (f.half_size.y + f.spread * v.x));
    return {u, w};
}

void append_fan(std::vector<std::uint32_t>& indices, std::uint32_t base, std::size_t count)
{
    // Written as a sum because count - 2 would wrap for counts below 2. Four vertices from base 10
    // give (10, 11, 12) and (10, 12, 13).
    for (std::size_t k = 0; k + 2 < count; ++k) {
        indices.push_back(base);
        indices.push_back(base + static_cast<std::uint32_t>(k) + 1);
        indices.push_back(base + static_cast<std::uint32_t>(k) + 2);
    }
}

void enter_projector_box(ProjectorReceivers& receivers, const Box& box)
{
    const auto index = static_cast<std::uint32_t>(receivers.projectors_with_volume.size());
    receivers.projectors_with_volume.push_back(box);
    // A box that is not finite keeps its place in the list, so indices stay aligned, but it is not
    // filed and therefore meets nothing.
    if (finite(box.min) && finite(box.max))
        file_item(receivers.projector_cells, cell_range(box.min, box.max), index);
}

bool box_meets_projector(const ProjectorReceivers& receivers, const Box& box)
{
    bool met = false;
    const auto& boxes = receivers.projectors_with_volume;
    for_each_cell_list(receivers.projector_cells, cell_range(box.min, box.max),
                       [&](const std::vector<std::uint32_t>& list) {
                           for (const std::uint32_t i : list) {
                               const Box& p = boxes[i];
                               // Sharing a cell only shows that two boxes are near each other, so
                               // the exact overlap is tested here. A box seen through several
                               // cells is tested again without changing the result.
                               met = met || (box.min.x <= p.max.x && box.max.x >= p.min.x && box.min.y <= p.max.y &&
                                             box.max.y >= p.min.y && box.min.z <= p.max.z && box.max.z >= p.min.z);
                           }
                       });
    return met;
}

void offer_triangle(ProjectorReceivers& receivers, const ReceiverTriangle& triangle)
{
    const auto& p = triangle.positions;
    // Checked before any cells are computed, since an infinite corner would saturate into an
    // enormous range.
    if (!finite(p[0]) || !finite(p[1]) || !finite(p[2]))
        return;
    const Box bounds{glm::min(glm::min(p[0], p[1]), p[2]), glm::max(glm::max(p[0], p[1]), p[2])};
    if (!box_meets_projector(receivers, bounds))
        return;
    // The index is the place the triangle takes when it is appended at the end, so nothing may be
    // added to the list in between.
    const auto index = static_cast<std::uint32_t>(receivers.triangles.size());
    file_item(receivers.grid, cell_range(bounds.min, bounds.max), index);
    if (triangle.kind == 1)
        ++receivers.triangles_bsp;
    else if (triangle.kind == 2)
        ++receivers.triangles_meshes;
    else
        ++receivers.triangles_terrain;
    receivers.triangles.push_back(triangle);
}

} // namespace render::projectors

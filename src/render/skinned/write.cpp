#include "render/skinned/write.hpp"

#include "zeds/zed/animate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if SKINNED_LANES_WIDE
#include <immintrin.h> // the eight-lane square roots of the AVX2 loops
#endif

namespace render::skinned {
namespace {

// Rotator units (65536 per turn) to radians.
float radians_of(std::int32_t units)
{
    return static_cast<float>(units) * world::map::rotator_radians;
}

// v at unit length, or zero when 1 / |v| is not a positive finite number.
inline Vec3 unit_or_zero(Vec3 v)
{
    const float reciprocal = 1.0f / std::sqrt(glm::dot(v, v));
    if (!(reciprocal > 0.0f) || !std::isfinite(reciprocal))
        return Vec3{0.0f};
    return v * reciprocal;
}

// glm::cross(u, v) with its lanes rotated one place, as (z, x, y): two
// shuffles fewer per triangle. Shuffles only move lanes and sums work lane by
// lane, so each vertex's sum is rotated back once instead, to the same values.
inline lanes::F4 rotated_cross(lanes::F4 u, lanes::F4 v)
{
    return u * __builtin_shufflevector(v, v, 1, 2, 0, 3) - __builtin_shufflevector(u, u, 1, 2, 0, 3) * v;
}
inline lanes::F4 unrotated(lanes::F4 sum)
{
    return __builtin_shufflevector(sum, sum, 1, 2, 0, 3);
}

// transform_point then to_engine, lane by lane in the same order.
struct EngineLanes {
    lanes::F4 origin, scale, row0, row1, row2, draw_scale, location;
    explicit EngineLanes(const MeshTransform& t)
        : origin(lanes::load3(t.origin)), scale(lanes::load3(t.scale)), row0(lanes::load3(t.rows[0])),
          row1(lanes::load3(t.rows[1])), row2(lanes::load3(t.rows[2])), draw_scale(lanes::splat(t.draw_scale)),
          location(lanes::load3(t.location))
    {
    }
    lanes::F4 operator()(lanes::F4 p) const
    {
        const lanes::F4 q = (p - origin) * scale;
        const lanes::F4 r = (lanes::splat(q[0]) * row0 + lanes::splat(q[1]) * row1) + lanes::splat(q[2]) * row2;
        const lanes::F4 served = r * draw_scale + location;
        constexpr float unit = world::map::unit_scale;
        return __builtin_shufflevector(served, served, 1, 2, 0, 3) * lanes::F4{unit, unit, -unit, 0.0f};
    }
};

// The least and greatest of each coordinate as bounds_of takes them: a
// coordinate that is not a number is passed over, and kept only from the first point.
struct Box {
    lanes::F4 lo, hi;
    void add(lanes::F4 p)
    {
        lo = p < lo ? p : lo;
        hi = hi < p ? p : hi;
    }
    void add(lanes::F4 other_lo, lanes::F4 other_hi)
    {
        lo = other_lo < lo ? other_lo : lo;
        hi = hi < other_hi ? other_hi : hi;
    }
    // Another box of two points at a time (one in each half).
    template <class Pair>
    void add_halves(const Pair& pair)
    {
        add(pair.lo_low(), pair.hi_low());
        add(pair.lo_high(), pair.hi_high());
    }
};

// Point i of `count` as lanes. A packed point before the last is read as four
// floats, one load instead of three: the to-engine steps never read lane 3.
inline lanes::F4 read_lanes(const lanes::F4* points, std::uint64_t i, std::uint64_t)
{
    return points[i];
}
inline lanes::F4 read_lanes(const Vec3* points, std::uint64_t i, std::uint64_t count)
{
    if (i + 1 >= count)
        return lanes::load3(points[i]);
    lanes::F4 p;
    std::memcpy(&p, points + i, sizeof p);
    return p;
}

// Posed points carried to engine space as they are read.
template <class Point>
struct PosedToEngine {
    const Point* posed;
    std::uint64_t count;
    EngineLanes to_engine;
    lanes::F4 operator()(std::uint64_t i) const { return to_engine(read_lanes(posed, i, count)); }
};

#if SKINNED_LANES_WIDE
// Two points or triangles at a time, one in each half of a 32-byte register,
// each half doing what the four-lane form does for one. Built for AVX2 only:
// elsewhere such code is far slower than the four-lane form.
#pragma GCC push_options
#pragma GCC target("avx2")
using F8 = float __attribute__((vector_size(32)));

inline F8 pair(lanes::F4 low, lanes::F4 high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
inline lanes::F4 low(F8 v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
inline lanes::F4 high(F8 v)
{
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

inline F8 rotated_cross(F8 u, F8 v)
{
    return u * __builtin_shufflevector(v, v, 1, 2, 0, 3, 5, 6, 4, 7) -
           __builtin_shufflevector(u, u, 1, 2, 0, 3, 5, 6, 4, 7) * v;
}

inline F8 to_engine_pair(const EngineLanes& e, F8 p)
{
    const F8 q = (p - pair(e.origin, e.origin)) * pair(e.scale, e.scale);
    const F8 x = __builtin_shufflevector(q, q, 0, 0, 0, 0, 4, 4, 4, 4);
    const F8 y = __builtin_shufflevector(q, q, 1, 1, 1, 1, 5, 5, 5, 5);
    const F8 z = __builtin_shufflevector(q, q, 2, 2, 2, 2, 6, 6, 6, 6);
    const F8 r = (x * pair(e.row0, e.row0) + y * pair(e.row1, e.row1)) + z * pair(e.row2, e.row2);
    const F8 served = r * pair(e.draw_scale, e.draw_scale) + pair(e.location, e.location);
    constexpr float unit = world::map::unit_scale;
    return __builtin_shufflevector(served, served, 1, 2, 0, 3, 5, 6, 4, 7) *
           F8{unit, unit, -unit, 0.0f, unit, unit, -unit, 0.0f};
}

// Box for two points at a time, one in each half.
struct Box8 {
    F8 lo, hi;
    void add(F8 p)
    {
        lo = p < lo ? p : lo;
        hi = hi < p ? p : hi;
    }
    lanes::F4 lo_low() const { return low(lo); }
    lanes::F4 lo_high() const { return high(lo); }
    lanes::F4 hi_low() const { return low(hi); }
    lanes::F4 hi_high() const { return high(hi); }
};

// lanes::Columns for two groups of four points, one group in each half.
struct Columns8 {
    F8 x, y, z;
};
inline Columns8 columns8(F8 p0, F8 p1, F8 p2, F8 p3)
{
    const F8 xy01 = __builtin_shufflevector(p0, p1, 0, 8, 1, 9, 4, 12, 5, 13); // x0 x1 y0 y1 in each half
    const F8 xy23 = __builtin_shufflevector(p2, p3, 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 z01 = __builtin_shufflevector(p0, p1, 2, 10, 3, 11, 6, 14, 7, 15); // z0 z1 . .
    const F8 z23 = __builtin_shufflevector(p2, p3, 2, 10, 3, 11, 6, 14, 7, 15);
    return {__builtin_shufflevector(xy01, xy23, 0, 1, 8, 9, 4, 5, 12, 13),
            __builtin_shufflevector(xy01, xy23, 2, 3, 10, 11, 6, 7, 14, 15),
            __builtin_shufflevector(z01, z23, 0, 1, 8, 9, 4, 5, 12, 13)};
}

// lanes::store_packed for two groups: the low halves' four points at out[0 .. 3],
// the high halves' at out[4 .. 7].
inline void store_packed8(Vec3* out, const Columns8& c)
{
    const F8 xy01 = __builtin_shufflevector(c.x, c.y, 0, 8, 1, 9, 4, 12, 5, 13);   // x0 y0 x1 y1
    const F8 xy23 = __builtin_shufflevector(c.x, c.y, 2, 10, 3, 11, 6, 14, 7, 15); // x2 y2 x3 y3
    const F8 yz12 = __builtin_shufflevector(c.y, c.z, 1, 9, 2, 10, 5, 13, 6, 14);  // y1 z1 y2 z2
    const F8 a = __builtin_shufflevector(xy01, c.z, 0, 1, 8, 2, 4, 5, 12, 6);
    const F8 b = __builtin_shufflevector(yz12, xy23, 0, 1, 8, 9, 4, 5, 12, 13);
    const F8 d = __builtin_shufflevector(c.z, xy23, 2, 10, 11, 3, 6, 14, 15, 7);
    lanes::store_packed(out, low(a), low(b), low(d));
    lanes::store_packed(out + 4, high(a), high(b), high(d));
}

// normals_of_four for two groups side by side: s_k holds vertex k of the
// first group in its low half and of the second in its high half.
inline void normals_of_eight(F8 s0, F8 s1, F8 s2, F8 s3, F8 turn, Vec3* out)
{
    using I8 = std::int32_t __attribute__((vector_size(32)));
    const Columns8 w = columns8(s0, s1, s2, s3);
    const Columns8 c{w.y * turn, w.z * turn, w.x * turn};
    const F8 one{1, 1, 1, 1, 1, 1, 1, 1};
    const F8 length_squared = (c.x * c.x + c.y * c.y) + c.z * c.z;
    const F8 r = one / reinterpret_cast<F8>(_mm256_sqrt_ps(reinterpret_cast<__m256>(length_squared)));
    constexpr float inf = std::numeric_limits<float>::infinity();
    const I8 keep = (r > F8{}) & (r < F8{inf, inf, inf, inf, inf, inf, inf, inf});
    const auto kept = [keep](F8 v) { return reinterpret_cast<F8>(reinterpret_cast<I8>(v) & keep); };
    store_packed8(out, {kept(c.x * r), kept(c.y * r), kept(c.z * r)});
}

// Points i and j side by side.
template <class PointAt>
inline F8 point_pair(const PointAt& point, std::uint64_t i, std::uint64_t j)
{
    return pair(point(i), point(j));
}
template <class Point>
inline F8 point_pair(const PosedToEngine<Point>& point, std::uint64_t i, std::uint64_t j)
{
    return to_engine_pair(point.to_engine,
                          pair(read_lanes(point.posed, i, point.count), read_lanes(point.posed, j, point.count)));
}
#pragma GCC pop_options
#endif

// The two-at-a-time forms below are only ever inlined into the AVX2 entry
// points, so the note on passing 32-byte vectors elsewhere does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The rotated cross product of each triangle of the part, then one entry of -0 in
// every lane: adding it changes no sum (not even the sign of a zero), so
// corner rows can be padded with its index.
template <bool Wide, class PositionAt>
const lanes::F4* triangle_crosses(const SkinnedPart& part, const PositionAt& position, std::vector<lanes::F4>& scratch)
{
    const std::size_t triangles = part.indices.size() / 3;
    lanes::F4* crosses = lanes::room(scratch, triangles + 1);
    const std::uint32_t* corner = part.indices.data();
    std::size_t t = 0;
#if SKINNED_LANES_WIDE
    if constexpr (Wide) {
        const std::uint32_t* bytes = part.corner_bytes.data();
        for (; t + 2 <= triangles; t += 2, corner += 6, bytes += 6) {
            const F8 a = pair(position.at_byte(bytes[0]), position.at_byte(bytes[3]));
            const F8 b = pair(position.at_byte(bytes[1]), position.at_byte(bytes[4]));
            const F8 c = pair(position.at_byte(bytes[2]), position.at_byte(bytes[5]));
            const F8 cross = rotated_cross(b - a, c - a);
            std::memcpy(crosses + t, &cross, sizeof cross);
        }
    }
#endif
    for (; t < triangles; ++t, corner += 3) {
        const lanes::F4 a = position(corner[0]);
        crosses[t] = rotated_cross(position(corner[1]) - a, position(corner[2]) - a);
    }
    crosses[triangles] = lanes::splat(-0.0f);
    return crosses;
}

// Per vertex v, the sum of the crosses of the triangles at its corners, in triangle order.
lanes::F4 corner_sum(const std::uint32_t* start, const std::uint32_t* of, const lanes::F4* crosses, std::size_t v)
{
    lanes::F4 sum{};
    for (std::uint32_t k = start[v]; k < start[v + 1]; ++k)
        sum += crosses[of[k]];
    return sum;
}

// A rotated sum rotated back, turned by -orientation and brought to unit length
// (zero when that has no length).
Vec3 normal_of_sum(lanes::F4 rotated_sum, lanes::F4 turn)
{
    const lanes::F4 sum = unrotated(rotated_sum) * turn;
    const float r = 1.0f / std::sqrt(lanes::dot3(sum));
    return r > 0.0f && std::isfinite(r) ? lanes::store3(sum * lanes::splat(r)) : Vec3{0.0f};
}

// normal_of_sum for four sums side by side, each lane doing what it does for
// one, into out[0 .. 3].
inline void normals_of_four(lanes::F4 s0, lanes::F4 s1, lanes::F4 s2, lanes::F4 s3, lanes::F4 turn, Vec3* out)
{
    const lanes::Columns w = lanes::columns(s0, s1, s2, s3);
    const lanes::Columns c{w.y * turn, w.z * turn, w.x * turn};
    const lanes::F4 r = lanes::splat(1.0f) / lanes::sqrt4((c.x * c.x + c.y * c.y) + c.z * c.z);
    const lanes::I4 keep = (r > lanes::splat(0.0f)) & (r < lanes::splat(std::numeric_limits<float>::infinity()));
    lanes::store_packed(out, {lanes::kept(c.x * r, keep), lanes::kept(c.y * r, keep), lanes::kept(c.z * r, keep)});
}

// Each vertex's sum made a normal, four at a time.
void normals_of_sums(std::span<const lanes::F4> sums, float orientation, std::vector<Vec3>& normals)
{
    const std::size_t n = sums.size();
    const lanes::F4 turn = lanes::splat(-orientation);
    normals.resize(n);
    Vec3* out = normals.data();
    std::size_t v = 0;
    for (; v + 4 <= n; v += 4)
        normals_of_four(sums[v], sums[v + 1], sums[v + 2], sums[v + 3], turn, out + v);
    for (; v < n; ++v)
        out[v] = normal_of_sum(sums[v], turn);
}

// The sums of the four vertices of group g, side by side along its corner rows.
struct GroupSums {
    lanes::F4 s0, s1, s2, s3;
};
inline GroupSums group_sums(const std::uint32_t* group_start, const std::array<std::uint32_t, 4>* rows,
                            const lanes::F4* crosses, std::size_t g)
{
    GroupSums sums{};
    for (std::uint32_t k = group_start[g]; k < group_start[g + 1]; ++k) {
        const std::array<std::uint32_t, 4>& row = rows[k];
        sums.s0 += lanes::at_byte(crosses, row[0]);
        sums.s1 += lanes::at_byte(crosses, row[1]);
        sums.s2 += lanes::at_byte(crosses, row[2]);
        sums.s3 += lanes::at_byte(crosses, row[3]);
    }
    return sums;
}

bool has_corner_lists(const SkinnedPart& part, std::size_t n, std::size_t triangles)
{
    return part.corner_start.size() == n + 1 && part.corner_triangles.size() == triangles * 3 &&
           part.corner_bytes.size() == triangles * 3 && part.group_start.size() == n / 4 + 1 &&
           part.group_start.back() == part.corner_rows.size();
}

// Per vertex, the sum of the cross products of the triangles at its corners
// in triangle order, made a normal. Adding straight into per-vertex sums would
// chain each triangle to the one before through their shared vertices; with
// the part's corner rows four vertices sum side by side instead, and their
// normals are made while the sums are still in registers. `sums` may be the
// positions' own storage: they are no longer read once the crosses are made.
template <bool Wide, class PositionAt>
void recompute_normals(const SkinnedPart& part, std::size_t n, const PositionAt& position, float orientation,
                       std::vector<lanes::F4>& crosses_scratch, std::vector<lanes::F4>& sums,
                       std::vector<Vec3>& normals)
{
    const lanes::F4* crosses = triangle_crosses<Wide>(part, position, crosses_scratch);
    const std::size_t triangles = part.indices.size() / 3;
    if (!has_corner_lists(part, n, triangles)) {
        lanes::F4* sum = lanes::room(sums, n);
        std::fill(sum, sum + n, lanes::F4{});
        const std::uint32_t* corner = part.indices.data();
        for (std::size_t t = 0; t < triangles; ++t, corner += 3)
            for (int k = 0; k < 3; ++k)
                sum[corner[k]] += crosses[t];
        normals_of_sums(std::span(sum, n), orientation, normals);
        return;
    }
    const lanes::F4 turn = lanes::splat(-orientation);
    normals.resize(n);
    Vec3* out = normals.data();
    const std::uint32_t* group_start = part.group_start.data();
    const std::array<std::uint32_t, 4>* rows = part.corner_rows.data();
    const std::size_t groups = n / 4;
    std::size_t g = 0;
#if SKINNED_LANES_WIDE
    if constexpr (Wide) {
        const F8 turn8 = pair(turn, turn);
        for (; g + 2 <= groups; g += 2) {
            const GroupSums a = group_sums(group_start, rows, crosses, g);
            const GroupSums b = group_sums(group_start, rows, crosses, g + 1);
            normals_of_eight(pair(a.s0, b.s0), pair(a.s1, b.s1), pair(a.s2, b.s2), pair(a.s3, b.s3), turn8,
                             out + 4 * g);
        }
    }
#endif
    for (; g < groups; ++g) {
        const GroupSums a = group_sums(group_start, rows, crosses, g);
        normals_of_four(a.s0, a.s1, a.s2, a.s3, turn, out + 4 * g);
    }
    const std::uint32_t* start = part.corner_start.data();
    const std::uint32_t* of = part.corner_triangles.data();
    for (std::size_t v = 4 * groups; v < n; ++v)
        out[v] = normal_of_sum(corner_sum(start, of, crosses, v), turn);
}

// The part's positions as lanes, read by index or by byte offset.
struct PartPoints {
    const lanes::F4* points;
    lanes::F4 operator()(std::uint32_t i) const { return points[i]; }
    lanes::F4 at_byte(std::uint32_t offset) const { return lanes::at_byte(points, offset); }
};

// The normals from the part's written positions (when the model has them),
// then the parts marked changed and the positions' box noted, here on the
// skinning threads rather than on the renderer's.
template <bool Wide>
void write_normals_and_mark(const SkinnedModel& model, const SkinnedPart& part, const lanes::F4* positions,
                            gpu::Mesh& mesh, lanes::Scratch& scratch, const gpu::Bounds& box)
{
    gpu::MeshParts changed = gpu::mesh_part::positions;
    if (model.with_normals) {
        recompute_normals<Wide>(part, part.vertex_points.size(), PartPoints{positions}, model.orientation,
                                scratch.crosses, scratch.part_points, mesh.data.normals);
        changed |= gpu::mesh_part::normals;
    }
    mesh.modified(changed);
    mesh.note_bounds(box);
}

// The part's vertices from the engine-space points (`point(i)` gives point i as lanes).
template <bool Wide, class PointAt>
void write_part(const SkinnedModel& model, const SkinnedPart& part, const PointAt& point, gpu::Mesh& mesh,
                lanes::Scratch& scratch)
{
    std::vector<Vec3>& positions = mesh.data.positions;
    const std::size_t n = part.vertex_points.size();
    positions.resize(n);
    const std::uint64_t* vertex_point = part.vertex_points.data();
    Vec3* out = positions.data();
    lanes::F4* lanes_out = lanes::room(scratch.part_points, n);
    if (n == 0) {
        write_normals_and_mark<Wide>(model, part, lanes_out, mesh, scratch, gpu::Bounds{});
        return;
    }
    // The box as bounds_of works it out from the positions, while they are in registers.
    const lanes::F4 first = point(vertex_point[0]);
    Box box{first, first};
    std::size_t v = 0;
#if SKINNED_LANES_WIDE
    if constexpr (Wide) {
        Box8 box01{pair(first, first), pair(first, first)}, box23 = box01;
        for (; v + 4 <= n; v += 4) {
            const F8 p01 = point_pair(point, vertex_point[v], vertex_point[v + 1]);
            const F8 p23 = point_pair(point, vertex_point[v + 2], vertex_point[v + 3]);
            std::memcpy(lanes_out + v, &p01, sizeof p01);
            std::memcpy(lanes_out + v + 2, &p23, sizeof p23);
            lanes::store_points(out + v, low(p01), high(p01), low(p23), high(p23));
            box01.add(p01);
            box23.add(p23);
        }
        box.add_halves(box01);
        box.add_halves(box23);
    }
#endif
    Box odd = box; // a second box, so each takes two points of the four in turn
    for (; v + 4 <= n; v += 4) {
        const lanes::F4 p0 = point(vertex_point[v]), p1 = point(vertex_point[v + 1]);
        const lanes::F4 p2 = point(vertex_point[v + 2]), p3 = point(vertex_point[v + 3]);
        lanes_out[v] = p0;
        lanes_out[v + 1] = p1;
        lanes_out[v + 2] = p2;
        lanes_out[v + 3] = p3;
        lanes::store_points(out + v, p0, p1, p2, p3);
        box.add(p0);
        odd.add(p1);
        box.add(p2);
        odd.add(p3);
    }
    box.add(odd.lo, odd.hi);
    for (; v < n; ++v) {
        const lanes::F4 p = point(vertex_point[v]);
        lanes_out[v] = p;
        out[v] = lanes::store3(p);
        box.add(p);
    }
    write_normals_and_mark<Wide>(model, part, lanes_out, mesh, scratch,
                                 gpu::bounds_between(lanes::store3(box.lo), lanes::store3(box.hi)));
}
#pragma GCC diagnostic pop

template <bool Wide = false, class PointAt>
void write_parts(const SkinnedModel& model, std::span<const MeshHandle> targets, const PointAt& point,
                 core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
    const std::size_t n = std::min(model.parts.size(), targets.size());
    for (std::size_t i = 0; i < n; ++i)
        if (gpu::Mesh* mesh = meshes.get_mut(targets[i]))
            write_part<Wide>(model, model.parts[i], point, *mesh, scratch);
}



// An attachment's point: transform_without_location by its own transform,
// laid along the socket's axes from the socket's world point, then to_engine;
// lane by lane in the same order.
struct SocketLanes {
    lanes::F4 origin, scale, row0, row1, row2, draw_scale, world, axis0, axis1, axis2;
    SocketLanes(const MeshTransform& own, Vec3 socket_world, const std::array<Vec3, 3>& axes)
        : origin(lanes::load3(own.origin)), scale(lanes::load3(own.scale)), row0(lanes::load3(own.rows[0])),
          row1(lanes::load3(own.rows[1])), row2(lanes::load3(own.rows[2])), draw_scale(lanes::splat(own.draw_scale)),
          world(lanes::load3(socket_world)), axis0(lanes::load3(axes[0])), axis1(lanes::load3(axes[1])),
          axis2(lanes::load3(axes[2]))
    {
    }
    lanes::F4 operator()(lanes::F4 p) const
    {
        const lanes::F4 q = (p - origin) * scale;
        const lanes::F4 r =
            ((lanes::splat(q[0]) * row0 + lanes::splat(q[1]) * row1) + lanes::splat(q[2]) * row2) * draw_scale;
        const lanes::F4 served =
            ((world + lanes::splat(r[0]) * axis0) + lanes::splat(r[1]) * axis1) + lanes::splat(r[2]) * axis2;
        constexpr float unit = world::map::unit_scale;
        return __builtin_shufflevector(served, served, 1, 2, 0, 3) * lanes::F4{unit, unit, -unit, 0.0f};
    }
};

} // namespace

MeshTransform rotator_transform(const SkinnedModel& model, Vec3 location, float draw_scale)
{
    const auto& rotation = model.mesh.origin_rotation;
    const float pitch = radians_of(rotation[0]);
    const float yaw = radians_of(rotation[1]);
    const float roll = radians_of(rotation[2]);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    MeshTransform transform;
    transform.location = location;
    transform.draw_scale = draw_scale;
    transform.rows = {Vec3{cp * cy, cp * sy, sp}, Vec3{sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
                      Vec3{-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
    transform.origin = model.mesh.origin;
    transform.scale = model.mesh.scale;
    return transform;
}

std::vector<MeshHandle> copy_part_meshes(const SkinnedModel& model, core::Assets<gpu::Mesh>& meshes)
{
    std::vector<MeshHandle> copies;
    copies.reserve(model.parts.size());
    for (const SkinnedPart& part : model.parts) {
        const gpu::Mesh* mesh = meshes.get(part.mesh);
        copies.push_back(mesh ? meshes.add(gpu::Mesh{mesh->data}) : MeshHandle{});
    }
    return copies;
}

std::vector<MeshHandle> own_part_meshes(const SkinnedModel& model)
{
    std::vector<MeshHandle> meshes;
    meshes.reserve(model.parts.size());
    for (const SkinnedPart& part : model.parts)
        meshes.push_back(part.mesh);
    return meshes;
}

SKINNED_LANES_ENTRY
bool write_engine_points(const SkinnedModel& model, std::span<const MeshHandle> targets,
                         std::span<const Vec3> engine_points, core::Assets<gpu::Mesh>& meshes)
{
    if (engine_points.size() < model.mesh.points.size())
        return false;
    lanes::Scratch scratch;
    write_parts(
        model, targets, [engine_points](std::uint64_t i) { return lanes::load3(engine_points[i]); }, meshes,
        scratch);
    return true;
}

bool write_vertex_attribute(const SkinnedModel& model, std::span<const MeshHandle> instance,
                            std::span<const Vec3> posed, const FullMeshToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes)
{
    lanes::Scratch scratch;
    return write_vertex_attribute(model, instance, posed, to_engine_space, meshes, scratch);
}

namespace {

// Each vertex's point is carried to engine space as it is written.
template <bool Wide, class Point>
void write_posed(const SkinnedModel& model, std::span<const MeshHandle> instance, std::span<const Point> posed,
                 const MeshTransform& transform, core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
    write_parts<Wide>(model, instance, PosedToEngine<Point>{posed.data(), posed.size(), EngineLanes(transform)}, meshes, scratch);
}

template <class Point>
__attribute__((flatten)) void write_posed_narrow(const SkinnedModel& model, std::span<const MeshHandle> instance,
                                                 std::span<const Point> posed, const MeshTransform& transform,
                                                 core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
    write_posed<false>(model, instance, posed, transform, meshes, scratch);
}

#if SKINNED_LANES_WIDE
template <class Point>
__attribute__((target("avx2"), flatten)) void write_posed_wide(const SkinnedModel& model,
                                                               std::span<const MeshHandle> instance,
                                                               std::span<const Point> posed, const MeshTransform& transform,
                                                               core::Assets<gpu::Mesh>& meshes,
                                                               lanes::Scratch& scratch)
{
    write_posed<true>(model, instance, posed, transform, meshes, scratch);
}
#endif

template <class Point>
void write_posed_points(const SkinnedModel& model, std::span<const MeshHandle> instance, std::span<const Point> posed,
                        const MeshTransform& transform, core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
#if SKINNED_LANES_WIDE
    if (lanes::wide_registers())
        return write_posed_wide(model, instance, posed, transform, meshes, scratch);
#endif
    write_posed_narrow(model, instance, posed, transform, meshes, scratch);
}

} // namespace

bool write_vertex_attribute(const SkinnedModel& model, std::span<const MeshHandle> instance,
                            std::span<const Vec3> posed, const FullMeshToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
    if (posed.size() < model.mesh.points.size())
        return false;
    write_posed_points(model, instance, posed, to_engine_space.transform, meshes, scratch);
    return true;
}

bool skin_into(const SkinnedModel& model, std::span<const MeshHandle> instance, std::span<const BonePose> poses,
               std::span<const std::size_t> frozen, const MeshTransform& transform, core::Assets<gpu::Mesh>& meshes,
               lanes::Scratch& scratch)
{
    if (!posed_lanes(model, poses, frozen, scratch))
        return false;
    write_posed_points(model, instance, std::span<const lanes::F4>(scratch.points), transform, meshes, scratch);
    return true;
}

Vec3 socket_axis(const MeshTransform& transform, Vec3 origin, Vec3 axis, Vec3 world_origin)
{
    return unit_or_zero(transform_point(transform, origin + axis) - world_origin);
}

void attach_at_socket(AttachmentTable table, std::uint8_t kind, const SkinnedModel& zed,
                      std::span<const BonePose> zed_poses, const MeshTransform& zed_transform, std::string_view alias,
                      float attachment_draw_scale, std::span<const MeshHandle> instance,
                      core::Assets<gpu::Mesh>& meshes)
{
    if (kind >= table.size() || !table[kind])
        return;
    const SocketAttachment& attachment = *table[kind];
    attach_model_at_socket(attachment.model, attachment.reference_points, zed, zed_poses, zed_transform, alias,
                           attachment_draw_scale, instance, meshes);
}

void attach_model_at_socket(const SkinnedModel& attachment, std::span<const Vec3> reference_points,
                            const SkinnedModel& zed, std::span<const BonePose> zed_poses,
                            const MeshTransform& zed_transform, std::string_view alias, float attachment_draw_scale,
                            std::span<const MeshHandle> instance, core::Assets<gpu::Mesh>& meshes)
{
    lanes::Scratch scratch;
    attach_model_at_socket(attachment, reference_points, zed, zed_poses, zed_transform, alias, attachment_draw_scale,
                           instance, meshes, scratch);
}

SKINNED_LANES_ENTRY
void attach_model_at_socket(const SkinnedModel& attachment, std::span<const Vec3> reference_points,
                            const SkinnedModel& zed, std::span<const BonePose> zed_poses,
                            const MeshTransform& zed_transform, std::string_view alias, float attachment_draw_scale,
                            std::span<const MeshHandle> instance, core::Assets<gpu::Mesh>& meshes,
                            lanes::Scratch& scratch)
{
    const auto socket = zeds::zed::animate::socket_frame(zed, zed_poses, alias);
    if (!socket || reference_points.size() < attachment.mesh.points.size())
        return;
    const Vec3 world = transform_point(zed_transform, socket->origin);
    std::array<Vec3, 3> axes;
    for (std::size_t k = 0; k < 3; ++k)
        axes[k] = socket_axis(zed_transform, socket->origin, socket->axes[k], world);
    const SocketLanes place(rotator_transform(attachment, Vec3{0.0f}, attachment_draw_scale), world, axes);
    lanes::F4* points = lanes::room(scratch.attached, reference_points.size());
    for (std::size_t i = 0; i < reference_points.size(); ++i)
        points[i] = place(lanes::load3(reference_points[i]));
    write_parts(
        attachment, instance, [points](std::uint64_t i) { return points[i]; }, meshes, scratch);
}

} // namespace render::skinned

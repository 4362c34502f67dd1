#include "render/skinned/write.hpp"

#include "zeds/zed/animate.hpp"

#include <algorithm>
#include <cmath>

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

// The cross product of each triangle of the part.
template <class PositionAt>
void triangle_crosses(const SkinnedPart& part, const PositionAt& position, std::vector<lanes::F4>& crosses)
{
    const std::size_t triangles = part.indices.size() / 3;
    crosses.resize(triangles);
    const std::uint32_t* corner = part.indices.data();
    for (std::size_t t = 0; t < triangles; ++t, corner += 3) {
        const lanes::F4 a = position(corner[0]);
        crosses[t] = lanes::cross(position(corner[1]) - a, position(corner[2]) - a);
    }
}

// Per vertex v, the sum of the crosses of the triangles at its corners, in triangle order.
lanes::F4 corner_sum(const std::uint32_t* start, const std::uint32_t* of, const lanes::F4* crosses, std::size_t v)
{
    lanes::F4 sum{};
    for (std::uint32_t k = start[v]; k < start[v + 1]; ++k)
        sum += crosses[of[k]];
    return sum;
}

// Each sum turned by -orientation and brought to unit length (zero when that
// has no length). The squared length rides in lane 3 while the roots and
// divisions run four at a time, side by side.
void normals_of_sums(std::span<lanes::F4> sums, float orientation, std::vector<Vec3>& normals)
{
    const std::size_t n = sums.size();
    const lanes::F4 turn = lanes::splat(-orientation);
    for (lanes::F4& sum : sums) {
        sum *= turn;
        sum[3] = lanes::dot3(sum);
    }
    std::size_t v = 0;
    for (; v + 4 <= n; v += 4) {
        const lanes::F4 lengths{sums[v][3], sums[v + 1][3], sums[v + 2][3], sums[v + 3][3]};
        const lanes::F4 r = lanes::splat(1.0f) / lanes::sqrt4(lengths);
        for (std::size_t k = 0; k < 4; ++k)
            sums[v + k][3] = r[k];
    }
    for (; v < n; ++v)
        sums[v][3] = 1.0f / std::sqrt(sums[v][3]);
    normals.resize(n);
    Vec3* out = normals.data();
    for (std::size_t i = 0; i < n; ++i) {
        const float r = sums[i][3];
        out[i] = r > 0.0f && std::isfinite(r) ? lanes::store3(sums[i] * lanes::splat(r)) : Vec3{0.0f};
    }
}

// Per vertex, the sum of the cross products of the triangles at its corners
// in triangle order, made a normal. Adding straight into per-vertex sums would
// chain each triangle to the one before through their shared vertices; with
// the part's corner lists four vertices sum side by side instead. `sums` may
// be the positions' own storage: they are no longer read once the crosses are made.
template <class PositionAt>
void recompute_normals(const SkinnedPart& part, std::size_t n, const PositionAt& position, float orientation,
                       std::vector<lanes::F4>& crosses_scratch, std::vector<lanes::F4>& sums,
                       std::vector<Vec3>& normals)
{
    triangle_crosses(part, position, crosses_scratch);
    const lanes::F4* crosses = crosses_scratch.data();
    const std::size_t triangles = crosses_scratch.size();
    if (part.corner_start.size() != n + 1 || part.corner_triangles.size() != triangles * 3) {
        sums.assign(n, lanes::F4{});
        const std::uint32_t* corner = part.indices.data();
        for (std::size_t t = 0; t < triangles; ++t, corner += 3)
            for (int k = 0; k < 3; ++k)
                sums[corner[k]] += crosses[t];
        normals_of_sums(sums, orientation, normals);
        return;
    }
    sums.resize(n);
    const std::uint32_t* start = part.corner_start.data();
    const std::uint32_t* of = part.corner_triangles.data();
    std::size_t v = 0;
    for (; v + 4 <= n; v += 4) {
        const std::uint32_t b0 = start[v], b1 = start[v + 1], b2 = start[v + 2], b3 = start[v + 3], e3 = start[v + 4];
        const std::uint32_t longest = std::max(std::max(b1 - b0, b2 - b1), std::max(b3 - b2, e3 - b3));
        lanes::F4 s0{}, s1{}, s2{}, s3{};
        for (std::uint32_t k = 0; k < longest; ++k) {
            if (b0 + k < b1)
                s0 += crosses[of[b0 + k]];
            if (b1 + k < b2)
                s1 += crosses[of[b1 + k]];
            if (b2 + k < b3)
                s2 += crosses[of[b2 + k]];
            if (b3 + k < e3)
                s3 += crosses[of[b3 + k]];
        }
        sums[v] = s0;
        sums[v + 1] = s1;
        sums[v + 2] = s2;
        sums[v + 3] = s3;
    }
    for (; v < n; ++v)
        sums[v] = corner_sum(start, of, crosses, v);
    normals_of_sums(sums, orientation, normals);
}

// The part's vertices from the engine-space points (`point(i)` gives point i as lanes).
template <class PointAt>
void write_part(const SkinnedModel& model, const SkinnedPart& part, const PointAt& point, gpu::Mesh& mesh,
                lanes::Scratch& scratch)
{
    std::vector<Vec3>& positions = mesh.data.positions;
    const std::size_t n = part.vertex_points.size();
    positions.resize(n);
    scratch.part_points.resize(n);
    const std::uint64_t* vertex_point = part.vertex_points.data();
    Vec3* out = positions.data();
    lanes::F4* lanes_out = scratch.part_points.data();
    for (std::size_t v = 0; v < n; ++v) {
        const lanes::F4 p = point(vertex_point[v]);
        lanes_out[v] = p;
        out[v] = lanes::store3(p);
    }
    gpu::MeshParts changed = gpu::mesh_part::positions;
    if (model.with_normals) {
        recompute_normals(part, n, [lanes_out](std::uint32_t i) { return lanes_out[i]; }, model.orientation,
                          scratch.crosses, scratch.part_points, mesh.data.normals);
        changed |= gpu::mesh_part::normals;
    }
    mesh.modified(changed);
}

template <class PointAt>
void write_parts(const SkinnedModel& model, std::span<const MeshHandle> targets, const PointAt& point,
                 core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch)
{
    const std::size_t n = std::min(model.parts.size(), targets.size());
    for (std::size_t i = 0; i < n; ++i)
        if (gpu::Mesh* mesh = meshes.get_mut(targets[i]))
            write_part(model, model.parts[i], point, *mesh, scratch);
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
    if (posed.size() < model.mesh.points.size())
        return false;
    // Each vertex's point is carried to engine space as it is written.
    lanes::Scratch scratch;
    const EngineLanes to_engine_lanes(to_engine_space.transform);
    write_parts(
        model, instance, [&](std::uint64_t i) { return to_engine_lanes(lanes::load3(posed[i])); }, meshes,
        scratch);
    return true;
}

bool skin_into(const SkinnedModel& model, std::span<const MeshHandle> instance, std::span<const BonePose> poses,
               std::span<const std::size_t> frozen, const MeshTransform& transform, core::Assets<gpu::Mesh>& meshes,
               lanes::Scratch& scratch)
{
    if (!posed_lanes(model, poses, frozen, scratch))
        return false;
    // Each vertex's point is carried to engine space as it is written.
    const EngineLanes to_engine_lanes(transform);
    const lanes::F4* posed = scratch.points.data();
    write_parts(
        model, instance, [&](std::uint64_t i) { return to_engine_lanes(posed[i]); }, meshes, scratch);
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
    const auto socket = zeds::zed::animate::socket_frame(zed, zed_poses, alias);
    if (!socket)
        return;
    const Vec3 world = transform_point(zed_transform, socket->origin);
    std::array<Vec3, 3> axes;
    for (std::size_t k = 0; k < 3; ++k)
        axes[k] = socket_axis(zed_transform, socket->origin, socket->axes[k], world);
    const MeshTransform own = rotator_transform(attachment, Vec3{0.0f}, attachment_draw_scale);
    std::vector<Vec3> engine;
    engine.reserve(reference_points.size());
    for (const Vec3& p : reference_points) {
        const Vec3 r = transform_without_location(own, p);
        engine.push_back(to_engine(world + r.x * axes[0] + r.y * axes[1] + r.z * axes[2]));
    }
    write_engine_points(attachment, instance, engine, meshes);
}

} // namespace render::skinned

#include "render/skinned/write.hpp"

#include "zeds/zed/animate.hpp"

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

// Per-vertex sums of the cross products of the whole triangles, turned by
// -orientation and brought to unit length.
void recompute_normals(const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices, float orientation,
                       std::vector<Vec3>& normals)
{
    normals.assign(positions.size(), Vec3{0.0f});
    const std::size_t triangles = indices.size() / 3;
    const Vec3* p = positions.data();
    Vec3* sums = normals.data();
    const std::uint32_t* corner = indices.data();
    for (std::size_t t = 0; t < triangles; ++t, corner += 3) {
        const std::uint32_t a = corner[0], b = corner[1], c = corner[2];
        const Vec3 n = glm::cross(p[b] - p[a], p[c] - p[a]);
        sums[a] += n;
        sums[b] += n;
        sums[c] += n;
    }
    const float turn = -orientation;
    for (Vec3& n : normals)
        n = unit_or_zero(n * turn);
}

void write_part(const SkinnedModel& model, const SkinnedPart& part, std::span<const Vec3> engine, gpu::Mesh& mesh)
{
    std::vector<Vec3>& positions = mesh.data.positions;
    const std::size_t n = part.vertex_points.size();
    positions.resize(n);
    const std::uint64_t* point = part.vertex_points.data();
    Vec3* out = positions.data();
    for (std::size_t v = 0; v < n; ++v)
        out[v] = engine[point[v]];
    gpu::MeshParts changed = gpu::mesh_part::positions;
    if (model.with_normals) {
        recompute_normals(positions, part.indices, model.orientation, mesh.data.normals);
        changed |= gpu::mesh_part::normals;
    }
    mesh.modified(changed);
}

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
    const std::size_t n = std::min(model.parts.size(), targets.size());
    for (std::size_t i = 0; i < n; ++i)
        if (gpu::Mesh* mesh = meshes.get_mut(targets[i]))
            write_part(model, model.parts[i], engine_points, *mesh);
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

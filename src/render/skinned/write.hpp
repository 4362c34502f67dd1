#pragma once
// Writing posed points into render meshes: the served game's mesh-to-actor
// transform, per-instance copies of a model's part meshes, positions and
// recomputed normals, and rigid attachments placed at a skeleton's socket.
// Only positions and normals change; indices, UVs and materials never do.
#include "render/skinned/model.hpp"
#include "render/skinned/pose.hpp"
#include "world/map.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace render::skinned {

using MeshHandle = core::Handle<gpu::Mesh>;

// The mesh's placement: location in served-game units, draw scale, and the
// rows of its rotation origin with its origin and scale.
struct MeshTransform {
    Vec3 location{0.0f};
    float draw_scale = 1.0f;
    std::array<Vec3, 3> rows{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    Vec3 origin{0.0f};
    Vec3 scale{1.0f};
};

MeshTransform rotator_transform(const SkinnedModel& model, Vec3 location, float draw_scale);

// (p - origin) scaled, rotated by the rows, times the draw scale. Inline:
// it runs for every point of every posed body.
inline Vec3 transform_without_location(const MeshTransform& transform, Vec3 point)
{
    const Vec3 q = (point - transform.origin) * transform.scale;
    const Vec3 r = q.x * transform.rows[0] + q.y * transform.rows[1] + q.z * transform.rows[2];
    return r * transform.draw_scale;
}
// The same plus the location: a served-game world point.
inline Vec3 transform_point(const MeshTransform& transform, Vec3 point)
{
    return transform_without_location(transform, point) + transform.location;
}

// Served-game units and axes to the engine's: (y, z, -x) * 0.02.
inline Vec3 to_engine(Vec3 served)
{
    return world::map::engine_point(served);
}

// Ready-made point transforms from served-game model space to engine space.
struct FullMeshToEngine {
    MeshTransform transform;
    Vec3 operator()(Vec3 p) const { return to_engine(transform_point(transform, p)); }
};
struct MeshToEngineWithoutLocation {
    MeshTransform transform;
    Vec3 operator()(Vec3 p) const { return to_engine(transform_without_location(transform, p)); }
};
// (p - origin) * scale, then engine units (first-person weapons, the flashlight shine).
struct OriginScaleToEngine {
    Vec3 origin{0.0f};
    Vec3 scale{1.0f};
    Vec3 operator()(Vec3 p) const { return to_engine((p - origin) * scale); }
};

// A full copy of each part mesh, aligned with the parts: a part whose mesh is
// not in the store keeps an empty handle, so part i is always written into copy i.
std::vector<MeshHandle> copy_part_meshes(const SkinnedModel& model, core::Assets<gpu::Mesh>& meshes);

// Writes engine-space points into the meshes: part i into targets[i] (for i
// below both counts). A target missing from the store is skipped. Nothing is
// written when fewer points than mesh points are given.
bool write_engine_points(const SkinnedModel& model, std::span<const MeshHandle> targets,
                         std::span<const Vec3> engine_points, core::Assets<gpu::Mesh>& meshes);

template <class ToEngine>
std::vector<Vec3> engine_points(std::span<const Vec3> posed, const ToEngine& to_engine_space)
{
    std::vector<Vec3> out(posed.size());
    for (std::size_t i = 0; i < posed.size(); ++i)
        out[i] = to_engine_space(posed[i]);
    return out;
}

std::vector<MeshHandle> own_part_meshes(const SkinnedModel& model);

// Into the model's own part meshes (users that draw one copy).
template <class ToEngine>
bool write_skinned_vertices(const SkinnedModel& model, std::span<const Vec3> posed, const ToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes)
{
    const std::vector<MeshHandle> targets = own_part_meshes(model);
    return write_engine_points(model, targets, engine_points(posed, to_engine_space), meshes);
}

// Into an instance's copies (made by copy_part_meshes); the full transform
// has its own faster form, with the same results.
bool write_vertex_attribute(const SkinnedModel& model, std::span<const MeshHandle> instance,
                            std::span<const Vec3> posed, const FullMeshToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes);
// The same working in `scratch`, which keeps its buffers for the next call.
bool write_vertex_attribute(const SkinnedModel& model, std::span<const MeshHandle> instance,
                            std::span<const Vec3> posed, const FullMeshToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes, lanes::Scratch& scratch);
template <class ToEngine>
bool write_vertex_attribute(const SkinnedModel& model, std::span<const MeshHandle> instance,
                            std::span<const Vec3> posed, const ToEngine& to_engine_space,
                            core::Assets<gpu::Mesh>& meshes)
{
    return write_engine_points(model, instance, engine_points(posed, to_engine_space), meshes);
}

// posed_points, FullMeshToEngine and write_vertex_attribute in one pass over
// the points, working in `scratch`; false (nothing written) for a short pose list.
bool skin_into(const SkinnedModel& model, std::span<const MeshHandle> instance, std::span<const BonePose> poses,
               std::span<const std::size_t> frozen, const MeshTransform& transform, core::Assets<gpu::Mesh>& meshes,
               lanes::Scratch& scratch);

// ---- socket attachments

// A rigid mesh carried at a socket, with its points in its reference pose.
struct SocketAttachment {
    SkinnedModel model;
    std::vector<Vec3> reference_points;
};

// Per zed kind (the index), the attachment it carries, if any.
using AttachmentTable = std::span<const std::optional<SocketAttachment>>;

// The unit direction from W to the transformed o + axis; zero when it has no length.
Vec3 socket_axis(const MeshTransform& transform, Vec3 origin, Vec3 axis, Vec3 world_origin);

// Places the kind's attachment at the zed's socket and writes it into the
// attachment's instance meshes. Nothing happens without an attachment or socket.
void attach_at_socket(AttachmentTable table, std::uint8_t kind, const SkinnedModel& zed,
                      std::span<const BonePose> zed_poses, const MeshTransform& zed_transform, std::string_view alias,
                      float attachment_draw_scale, std::span<const MeshHandle> instance,
                      core::Assets<gpu::Mesh>& meshes);
// The same for any rigid model with its reference-pose points.
void attach_model_at_socket(const SkinnedModel& attachment, std::span<const Vec3> reference_points,
                            const SkinnedModel& zed, std::span<const BonePose> zed_poses,
                            const MeshTransform& zed_transform, std::string_view alias, float attachment_draw_scale,
                            std::span<const MeshHandle> instance, core::Assets<gpu::Mesh>& meshes);
// The same working in `scratch`, which keeps its buffers for the next call.
void attach_model_at_socket(const SkinnedModel& attachment, std::span<const Vec3> reference_points,
                            const SkinnedModel& zed, std::span<const BonePose> zed_poses,
                            const MeshTransform& zed_transform, std::string_view alias, float attachment_draw_scale,
                            std::span<const MeshHandle> instance, core::Assets<gpu::Mesh>& meshes,
                            lanes::Scratch& scratch);

} // namespace render::skinned

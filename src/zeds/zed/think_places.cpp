// The zed AI's lookups of places and bodies: the governing physics volume,
// who stands in a volume, the living zeds' cylinders, bone matrices, where a
// zed's mesh stands, and the log labels.
#include <fmt/format.h>

#include "render/skinned/pose.hpp"
#include "render/skinned/write.hpp"
#include "world/map.hpp"
#include "world/zvolume.hpp"
#include "zeds/zed/labels.hpp"
#include "zeds/zed/think.hpp"

namespace zeds::zed {

std::string label_text(const ActorLabel& label)
{
    // The kind's numeric value picks the name, so this order has to follow the enumerators of
    // ActorLabel::Kind.
    static constexpr std::string_view NAMES[] = {"player", "peer", "zed", "actor"};
    const std::string_view name = NAMES[static_cast<std::size_t>(label.kind)];
    // The player's label drops the number; any other kind appends it, so the name "zed" with
    // number 12 gives "zed12".
    return label.kind == ActorLabel::Kind::Player ? std::string(name) : fmt::format("{}{}", name, label.number);
}

std::string label_text(const HitTargetLabel& label)
{
    static constexpr std::string_view NAMES[] = {"door", "mover", "trigger", "smashable"};
    return fmt::format("{}{}", NAMES[static_cast<std::size_t>(label.kind)], label.number);
}

} // namespace zeds::zed

namespace zeds::zed::think {
namespace {

constexpr float UNIT = world::map::unit_scale;

// Served axes to engine axes: (X, Y, Z) becomes (Y, Z, -X).
const glm::mat3 SERVED_TO_ENGINE(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));

} // namespace

const world::physvol::PhysicsVolume& volume_at_zed(const Zed& zed, const world::physvol::PhysicsVolumes& volumes)
{
    return world::physvol::volume_at(volumes, world::map::served_point(zed.position));
}

float gravity_at_zed(const Zed& zed, const world::physvol::PhysicsVolumes* volumes)
{
    // Without volumes the fixed -950 stands in, a downward pull along served Z.
    return volumes ? volume_at_zed(zed, *volumes).gravity.z : -950.0f;
}

// The returned view borrows the volume's name, so it must not outlive the volume.
std::string_view volume_name(const world::physvol::PhysicsVolume* volume)
{
    return volume ? std::string_view(volume->name) : std::string_view("none");
}

// Adds to the set without clearing it, so one set can gather the bodies of several brushes; an id
// found twice is kept once.
void entities_in_volume(const world::zvolume::VolumeBrush& brush, const std::vector<VolumeBody>& bodies,
                        std::unordered_set<std::uint64_t>& inside)
{
    for (const VolumeBody& body : bodies) {
        // Three points stand for the body: centre, top and bottom of its axis. A brush that only
        // clips its side, or passes between two of these points, does not count.
        const glm::vec3 up(0.0f, 0.0f, body.half_height);
        if (world::zvolume::inside_brush(brush, body.centre) ||
            world::zvolume::inside_brush(brush, body.centre + up) ||
            world::zvolume::inside_brush(brush, body.centre - up))
            inside.insert(body.id);
    }
}

std::vector<ZedBody> live_zed_bodies(std::span<const std::pair<core::Entity, const Zed*>> zeds)
{
    std::vector<ZedBody> bodies;
    // Position is already in engine axes; only the cylinder's sizes need scaling by UNIT.
    for (const auto& [entity, zed] : zeds)
        if (!zed->is_dead())
            bodies.push_back({entity, zed->position, zed->collision_radius * UNIT, zed->collision_height * UNIT,
                              zed->id});
    return bodies;
}

std::optional<BoneMatrix> bone_matrix(std::span<const render::skinned::BonePose> bones, std::size_t index)
{
    if (index >= bones.size())
        return std::nullopt;
    const render::skinned::BonePose& bone = bones[index];
    // mat3_cast gives a pure rotation only for a unit quaternion, hence the normalizing. The
    // glm::quat constructor takes w first.
    const render::skinned::Quat q = render::skinned::normalized(bone.rotation);
    return BoneMatrix{bone.translation, glm::mat3_cast(glm::quat(q.w, q.x, q.y, q.z))};
}

ragdoll::MeshPlacement mesh_to_world(const MeshPose& pose)
{
    const glm::mat3 turn = glm::mat3_cast(pose.rotation) * SERVED_TO_ENGINE;
    const glm::mat3& m = pose.mesh_axes;
    ragdoll::MeshPlacement placement;
    placement.basis = turn * m;
    placement.scale = pose.draw_scale * UNIT * pose.mesh_scale;
    // This is where the mesh-space zero point lands. With a point p placed at basis * (scale * p)
    // + origin, p = mesh_origin ends up at turn * (UNIT * pre_pivot) + translation, so the pivot
    // shift is not multiplied by the draw scale.
    placement.origin =
        turn * (UNIT * (pose.pre_pivot - pose.draw_scale * (m * (pose.mesh_scale * pose.mesh_origin)))) +
        pose.translation;
    return placement;
}

MeshPose zed_mesh_pose(const ZedClass& zed_class, const core::Transform& transform)
{
    // Zero offset and scale 1 keep pre_pivot and draw_scale out of this transform; mesh_to_world
    // applies them from the pose, and would otherwise count them twice.
    const render::skinned::MeshTransform mesh = render::skinned::rotator_transform(zed_class.model, glm::vec3(0.0f), 1.0f);
    MeshPose pose;
    pose.rotation = transform.rotation;
    pose.translation = transform.translation;
    // glm takes columns, so the rows become the images of the mesh's X, Y and Z axes.
    pose.mesh_axes = glm::mat3(mesh.rows[0], mesh.rows[1], mesh.rows[2]);
    pose.mesh_scale = mesh.scale.x;
    pose.mesh_origin = mesh.origin;
    pose.draw_scale = zed_class.draw_scale;
    pose.pre_pivot = zed_class.pre_pivot;
    return pose;
}

} // namespace zeds::zed::think

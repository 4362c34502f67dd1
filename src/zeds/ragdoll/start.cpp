// A dying zed becomes one physics body per ragdoll part, placed where the
// part's bone is drawn and moving as the zed moved, joined as the Karma data
// says.
#include "zeds/ragdoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/hierarchy.hpp"
#include "world/map_change.hpp"

namespace zeds::ragdoll {
namespace {

constexpr float PI = 3.14159265f;

// Engine-axis local coordinates (x, y, z) as served-axis ones (-z, x, y).
const glm::mat3 ENGINE_TO_SERVED(glm::vec3(0, 1, 0), glm::vec3(0, 0, 1), glm::vec3(-1, 0, 0));

// A frame F turned by this has F's y axis as its x axis: Bullet's ball joints
// twist about x, the trackers measure about the primary axis on y.
const glm::quat Y_TO_X(0.5f, 0.5f, 0.5f, 0.5f);

glm::vec3 engine_axes(const Vec3& v)
{
    return {v[1], v[2], -v[0]};
}

glm::quat quat(const render::skinned::Quat& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

// A bone the pose does not reach takes a default pose; it is static so that the returned reference
// stays valid.
const render::skinned::BonePose& pose_of(std::span<const render::skinned::BonePose> pose, std::size_t bone)
{
    static const render::skinned::BonePose rest{};
    return bone < pose.size() ? pose[bone] : rest;
}

// The primary axis, and the orthogonal one made square to it (zero when it cannot be).
std::pair<glm::vec3, glm::vec3> square_axes(const Vec3& primary, const Vec3& orthogonal)
{
    const glm::vec3 p = to_engine_direction(primary);
    glm::vec3 o = to_engine_direction(orthogonal);
    // Removes the part of o that runs along p, which works because p has unit length. With p = (1,
    // 0, 0) and o = (0.6, 0.8, 0) this leaves (0, 0.8, 0), then (0, 1, 0) once normalised. An o
    // parallel to p has nothing left and becomes zero.
    o -= p * glm::dot(o, p);
    const float length = glm::length(o);
    o = length > 0.0f && std::isfinite(length) ? o / length : glm::vec3(0.0f);
    return {p, o};
}

// x and y must be unit vectors square to each other; the cross product then completes a
// right-handed frame, which a quaternion can represent.
glm::quat frame_of(glm::vec3 x, glm::vec3 y)
{
    return glm::normalize(glm::quat_cast(glm::mat3(x, y, glm::cross(x, y))));
}

world::physics::DynamicBody body_of(const RagdollPart& part, const std::vector<world::physics::ChildShape>& shapes,
                                    const RagdollDesc& desc, const MeshPlacement& placement)
{
    world::physics::DynamicBody body;
    // Masses below the minimum are raised here, before the inertia is worked out, so the two
    // agree.
    body.mass = std::max(part.mass, MIN_PART_MASS) * KILOGRAMS_PER_MASS;
    if (!shapes.empty()) {
        // Inertia grows in step with mass, so it is computed once for unit density and scaled by
        // the ratio of the masses: a unit mass of 0.02 and a body of 4 give a factor of 200. The
        // centre of mass and the inertia frame do not depend on it. The 1e-9 floor avoids dividing
        // by zero for shapes without volume.
        const world::physics::MassProperties unit = world::physics::mass_properties(shapes, 1.0f);
        body.principal_inertia = unit.principal_inertia * (body.mass / std::max(unit.mass, 1e-9f));
        body.inertia_frame = unit.inertia_frame;
        body.centre_of_mass = unit.centre_of_mass;
    } else {
        // A solid ball of 8 cm.
        body.principal_inertia = glm::vec3(body.mass * 0.4f * 0.08f * 0.08f);
        // Without shapes to derive it from, the centre of mass is the part's own offset, scaled as
        // the anchors are.
        body.centre_of_mass = engine_axes(part.mass_offset) * desc.inv_scale * placement.scale;
    }
    body.layers = world::physics::Layers{0x2, 0x245};
    body.linear_damping = 0.15f;
    body.angular_damping = 0.05f;
    body.friction = 1.3f;
    body.restitution = 0.2f;
    body.sleep_linear = 0.3f;
    body.sleep_angular = 1.0f;
    body.collision_events = true;
    return body;
}

// The ball joint takes one round cone, so the wider half angle is used: 0.3 and 0.6 give 0.6. A
// NaN second limit leaves the first to decide alone.
float cone_of(const RagdollJoint& joint)
{
    return std::isnan(joint.limits[1]) ? joint.limits[0] : std::max(joint.limits[0], joint.limits[1]);
}

// Half a turn to either side leaves the twist free, flag 1 uses the joint's own limit, and any
// other flag locks it at 0.
float twist_of(const RagdollJoint& joint)
{
    switch (joint.flag) {
    case 0: return PI;
    case 1: return joint.twist_half_angle;
    default: return 0.0f;
    }
}

} // namespace

glm::vec3 to_engine_direction(const Vec3& served)
{
    const glm::vec3 v = engine_axes(served);
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

// Puts the primary axis on x, the axis the hinge turns about and the one hinge_rest_angle reads
// its angle from.
glm::quat hinge_joint_frame(const Vec3& primary, const Vec3& orthogonal)
{
    const auto [p, o] = square_axes(primary, orthogonal);
    return frame_of(p, o);
}

// Puts the primary axis on y and the orthogonal one on x, the layout the trackers measure in. The
// ball joint needs the primary axis on x, so start_ragdoll turns this frame by Y_TO_X for it.
glm::quat skeletal_joint_frame(const Vec3& primary, const Vec3& orthogonal)
{
    const auto [p, o] = square_axes(primary, orthogonal);
    return frame_of(o, p);
}

BoneTransform bone_body_transform(const MeshPlacement& placement, const render::skinned::BonePose& bone)
{
    BoneTransform out;
    // Scaled in mesh space first, then turned, then moved to the placement's origin; the origin
    // itself is not scaled.
    out.translation = placement.basis * (bone.translation * placement.scale) + placement.origin;
    // ENGINE_TO_SERVED mirrors space, so the product is a true rotation only if placement.basis
    // mirrors too. quat_cast cannot represent a matrix with a single mirror in it.
    out.rotation =
        glm::normalize(glm::quat_cast(placement.basis * glm::mat3_cast(quat(bone.rotation)) * ENGINE_TO_SERVED));
    return out;
}

// Spawns every body before any joint, because a joint names its two bodies by part index.
// state.bodies therefore has to keep the order of desc.parts. A description without parts returns
// just the placement and spawns nothing.
RagdollState start_ragdoll(core::Commands& commands, const RagdollDesc& desc,
                           std::span<const render::skinned::BonePose> pose, const MeshPlacement& placement,
                           const DeathMotion& motion, core::Entity zed)
{
    RagdollState state;
    state.placement = placement;
    if (desc.parts.empty())
        return state;
    // Karma length to world length: with a placement scale of 0.02 and an inv_scale of 2, a radius
    // of 10 becomes 0.4. Shapes and joint anchors must share this factor, or the joints would sit
    // off the bodies.
    const float k = placement.scale * desc.inv_scale;
    const glm::vec3 root = bone_body_transform(placement, pose_of(pose, desc.parts[desc.root].bone)).translation;
    // The point the body turned about; the root part's bone stands in when the motion gives none.
    const glm::vec3 centre = motion.centre.value_or(root);
    for (const RagdollPart& part : desc.parts) {
        const BoneTransform at = bone_body_transform(placement, pose_of(pose, part.bone));
        std::vector<world::physics::ChildShape> shapes = part_shapes(part.geometries, k);
        // Each part gets the speed its place had on the turning zed. A turn of (0, 0, 2) adds (0,
        // 1, 0) to a part 0.5 along x from the centre, so the parts start out moving as one piece.
        const glm::vec3 linear = motion.linear_velocity + glm::cross(motion.angular_velocity, at.translation - centre);
        core::EntityCommands body = commands.spawn(
            body_of(part, shapes, desc, placement), core::Transform{at.translation, at.rotation, glm::vec3(1.0f)},
            world::physics::LinearVelocity{linear}, world::physics::AngularVelocity{motion.angular_velocity},
            RagdollBody{}, core::Name{fmt::format("ragdoll {} {}", zed.to_bits(), part.name)},
            world::map_change::MapScoped{});
        // The shapes are moved away only here, after body_of has read them. A part without shapes
        // gets no collider.
        if (!shapes.empty())
            commands.entity(body.id()).insert(world::physics::CompoundCollider{std::move(shapes)});
        state.bodies.push_back(body.id());
    }
    for (const RagdollJoint& joint : desc.joints) {
        const float to_world = desc.inv_scale * placement.scale;
        const AnchorPair anchors{joint.part1, joint.part2, engine_axes(joint.pos1) * to_world,
                                 engine_axes(joint.pos2) * to_world};
        state.anchors.push_back(anchors);
        const core::Entity body1 = state.bodies[joint.part1];
        const core::Entity body2 = state.bodies[joint.part2];
        const world::physics::JointDamping damping{0.0f, 1.0f};
        // Each joint is an entity of its own, and gets its hinge or ball component below.
        core::EntityCommands entity = commands.spawn(damping, world::map_change::MapScoped{});
        if (joint.kind == HINGE) {
            world::physics::HingeJoint hinge{{body1, body2, anchors.anchor1, anchors.anchor2,
                                              hinge_joint_frame(joint.primary_axis1, joint.orthogonal_axis1),
                                              hinge_joint_frame(joint.primary_axis2, joint.orthogonal_axis2)},
                                             std::nullopt};
            // An unlimited hinge keeps the empty limit and turns freely.
            if (joint.flag == 1)
                hinge.limit = world::physics::AngleLimit{joint.limits[0], joint.limits[1]};
            entity.insert(hinge);
        } else {
            JointTracker tracker;
            tracker.frame1 = skeletal_joint_frame(joint.primary_axis1, joint.orthogonal_axis1);
            tracker.frame2 = skeletal_joint_frame(joint.primary_axis2, joint.orthogonal_axis2);
            tracker.part1 = joint.part1;
            tracker.part2 = joint.part2;
            tracker.cone_limit = cone_of(joint);
            tracker.twist_limit = twist_of(joint);
            // The joint gets the turned frames while the tracker keeps the plain ones. Both carry
            // the same cone and twist limits, so measured angles can be held against what the
            // joint enforces.
            entity.insert(world::physics::SphericalJoint{{body1, body2, anchors.anchor1, anchors.anchor2,
                                                          glm::normalize(tracker.frame1 * Y_TO_X),
                                                          glm::normalize(tracker.frame2 * Y_TO_X)},
                                                         tracker.cone_limit,
                                                         tracker.twist_limit});
            state.trackers.push_back(tracker);
        }
        // Hinges and ball joints both land here, but trackers holds ball joints alone, so one
        // index does not fit both lists.
        state.joints.push_back(entity.id());
    }
    std::vector<BoneTransform> world_bones;
    // Clipped to the shorter list, since bone_offsets indexes both by bone.
    const std::size_t bones = std::min(pose.size(), desc.bone_parts.size());
    for (std::size_t b = 0; b < bones; ++b)
        world_bones.push_back(bone_body_transform(placement, pose[b]));
    // Taken from the pose at death, which fixes how each bone sits on its carrier from then on.
    state.bone_offsets = bone_offsets(world_bones, desc, 0, bones);
    return state;
}

} // namespace zeds::ragdoll

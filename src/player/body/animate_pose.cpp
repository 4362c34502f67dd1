// A body's final pose and what hangs on it: the spine bent by the view
// pitch, the weapon bone and the held weapon in actor space, the weapon's tip
// in the world, and the skinned points written into the body's own meshes.
#include "player/body/animate.hpp"

#include "pkg_assets/numeric.hpp"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace player::body::animate {
namespace {

constexpr float MAX_AIM = 1.0471976f; // 60 degrees
constexpr float TWO_PI = 6.2831853f;

// A zero, NaN or infinite length gives the zero vector instead of a division that would spread
// NaN. The test is written as a negated comparison because NaN > 0 is false, so NaN takes the
// early return as well.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return v / length;
}

// Zero counts as positive, so no component is 0 and the diagonal matrix that aim_rotation builds
// from the result can be inverted.
glm::vec3 sign_of(glm::vec3 v)
{
    return {v.x < 0.0f ? -1.0f : 1.0f, v.y < 0.0f ? -1.0f : 1.0f, v.z < 0.0f ? -1.0f : 1.0f};
}

// The glm constructor takes columns, so t.rows[i] becomes column i of the result.
glm::mat3 rotation_rows(const render::skinned::MeshTransform& t)
{
    return glm::mat3(t.rows[0], t.rows[1], t.rows[2]);
}

// Served-game actor space, turned by the pawn's yaw and placed at its
// location, back in served-game world units.
glm::vec3 to_world(glm::vec3 actor, const PawnState& state)
{
    // The turn and the addition happen in engine space, where state.location lives; served_point
    // converts the sum back.
    const glm::quat yaw = glm::angleAxis(state.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    return world::map::served_point(yaw * world::map::engine_point(actor) + state.location);
}

// Directions get the axis swap (x, y, z) to (y, z, -x), the yaw turn and the inverse swap, with
// neither location nor unit scale, so a unit axis stays unit. With a yaw of 90 degrees, (1, 0, 0)
// becomes (0, 0, -1), turns to (-1, 0, 0) and comes back as (0, -1, 0).
glm::vec3 to_world_axis(glm::vec3 axis, const PawnState& state)
{
    const glm::quat yaw = glm::angleAxis(state.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 engine = yaw * glm::vec3(axis.y, axis.z, -axis.x);
    return {-engine.z, engine.x, engine.y};
}

} // namespace

// Expresses a pitch in actor space as a rotation in the mesh's own space: a goes from mesh to
// actor, p pitches there, and the inverse of a goes back. Pivot zero and scale 1 are enough
// because just the rotation and the scale's signs are used.
render::skinned::Quat aim_rotation(const SkinnedModel& model, float radians)
{
    const render::skinned::MeshTransform t = render::skinned::rotator_transform(model, glm::vec3(0.0f), 1.0f);
    const glm::vec3 sign = sign_of(t.scale);
    const glm::mat3 a = rotation_rows(t) * glm::mat3(glm::vec3(sign.x, 0, 0), glm::vec3(0, sign.y, 0),
                                                     glm::vec3(0, 0, sign.z));
    const float c = std::cos(radians), s = std::sin(radians);
    // The columns turn +x towards +z for a positive angle and leave y alone.
    const glm::mat3 p(glm::vec3(c, 0.0f, s), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(-s, 0.0f, c));
    // A mirrored mesh makes a's determinant negative, but the product keeps p's determinant of 1,
    // so it is still a rotation that a quaternion can hold.
    const glm::quat q = glm::normalize(glm::quat_cast(glm::inverse(a) * p * a));
    return {q.x, q.y, q.z, q.w};
}

Pose final_pose(const load::BodyModel& body, const PawnState& state, const Pose& local)
{
    const float aim = state.dead ? 0.0f : std::clamp(state.pitch, -MAX_AIM, MAX_AIM);
    std::vector<render::skinned::BoneOverride> overrides;
    std::vector<std::size_t> bones;
    // Either spine bone may be absent, and those present share the pitch equally: 60 degrees is 30
    // on each of two bones, or 60 on one.
    for (const auto& bone : {body.spine1, body.spine2})
        if (bone)
            bones.push_back(*bone);
    if (!bones.empty() && aim != 0.0f) {
        const float per_bone = aim / static_cast<float>(bones.size());
        // The angle is cut to whole units of 1/65536 turn and then converted back, so the bend
        // moves in those steps; 30 degrees becomes 5461 units.
        const std::int32_t units = pkg_assets::saturating_cast<std::int32_t>(per_bone * 65536.0f / TWO_PI);
        const render::skinned::Quat q = aim_rotation(body.model, static_cast<float>(units) * TWO_PI / 65536.0f);
        for (const std::size_t bone : bones)
            overrides.push_back({bone, q});
    }
    auto pose = render::skinned::bone_pose_list(body.model, local, overrides);
    if (pose)
        return std::move(*pose);
    // When the overridden pose cannot be built, the skeleton without any local pose stands in, so
    // callers get a pose either way.
    return render::skinned::pose_skeleton(body.model, {}, {}).poses;
}

// Shared by weapon_placement and skin_body; both must use the same transform or the held weapon
// would drift from the skinned hand.
render::skinned::MeshTransform body_transform(const load::BodyModel& body)
{
    const glm::vec3 pivot(body.pre_pivot[0], body.pre_pivot[1], body.pre_pivot[2]);
    return render::skinned::rotator_transform(body.model, pivot, body.draw_scale);
}

std::optional<Placement> weapon_placement(const load::BodyModel& body, const Pose& pose)
{
    if (!body.weapon_bone || *body.weapon_bone >= pose.size())
        return std::nullopt;
    const render::skinned::BonePose& bone = pose[*body.weapon_bone];
    const render::skinned::MeshTransform m = body_transform(body);
    Placement placement;
    placement.origin = render::skinned::transform_point(m, bone.translation);
    const glm::vec3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each axis is the difference between two transformed points, which cancels the translation
    // but keeps rotation and mirroring. Normalizing removes the body's draw scale, so the weapon
    // is sized by its own scale alone.
    for (std::size_t i = 0; i < 3; ++i)
        placement.axes[i] = unit_or_zero(
            render::skinned::transform_point(m, bone.translation + render::skinned::rotate(bone.rotation, units[i])) -
            placement.origin);
    return placement;
}

glm::vec3 AttachmentTransform::operator()(glm::vec3 q) const
{
    const glm::vec3 a = render::skinned::transform_without_location(own, q);
    return bone.origin + a.x * bone.axes[0] + a.y * bone.axes[1] + a.z * bone.axes[2];
}

// An attachment that has no mesh gives no transform, and through it no grip and no weapon points.
std::optional<AttachmentTransform> attachment_transform(const std::optional<Placement>& bone,
                                                        const load::WeaponAttachment* attachment)
{
    if (!bone || !attachment || !attachment->model)
        return std::nullopt;
    return AttachmentTransform{*bone,
                               render::skinned::rotator_transform(*attachment->model, glm::vec3(0.0f),
                                                                  attachment->draw_scale)};
}

std::optional<pawn::Grip> grip_of(const std::optional<AttachmentTransform>& transform,
                                  const load::WeaponAttachment* attachment, const PawnState& state)
{
    if (!transform || !attachment || !attachment->tip)
        return std::nullopt;
    const render::skinned::BonePose& tip = *attachment->tip;
    const glm::vec3 origin = (*transform)(tip.translation);
    pawn::Grip grip;
    // The origin needs the pawn's location while the axes below must not have it, hence the two
    // conversion functions.
    grip.origin = to_world(origin, state);
    const glm::vec3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        const glm::vec3 axis =
            unit_or_zero((*transform)(tip.translation + render::skinned::rotate(tip.rotation, units[i])) - origin);
        grip.axes[i] = to_world_axis(axis, state);
    }
    return grip;
}

void skin_body(const PawnBody& body, const load::BodyModel& model, const load::WeaponAttachment* attachment,
               const std::optional<AttachmentTransform>& weapon, core::Assets<render::gpu::Mesh>& meshes,
               render::skinned::lanes::Scratch& scratch)
{
    // Writes into the meshes owned by this body, so body.pose has to be up to date before the
    // call.
    render::skinned::skin_into(model.model, body.part_meshes, body.pose, {}, body_transform(model), meshes, scratch);
    if (weapon && attachment && attachment->model)
        render::skinned::write_vertex_attribute(
            *attachment->model, body.attachment_meshes, attachment->points,
            [&](glm::vec3 q) { return render::skinned::to_engine((*weapon)(q)); }, meshes);
}

} // namespace player::body::animate

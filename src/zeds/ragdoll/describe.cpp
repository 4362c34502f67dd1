// A Karma ragdoll asset bound to a skeleton, with a line saying how well the
// joint data fits the mesh's reference pose.
#include "zeds/ragdoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/skinned/pose.hpp"

namespace zeds::ragdoll {
namespace {

// Compares names without regard to ASCII case and returns the index of the first match, so a later
// entry with the same name is not found. name_of picks the field that holds an entry's name, which
// lets build_ragdoll search bones and parts with the same loop.
template <class List, class Name>
std::optional<std::size_t> find_named(const List& list, std::string_view name, Name name_of)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (pkg_assets::text::equals_ignoring_ascii_case(name_of(list[i]), name))
            return i;
    return std::nullopt;
}

// part1 and part2 must already be indices into RagdollDesc::parts, as measure_joints and
// start_ragdoll use them without a check. flag and limits change meaning with kind: a hinge stores
// limited or not and its low and high angle, a skeletal joint its twist type and two cone half
// angles.
RagdollJoint joint_record(const pkg_assets::karma::KarmaJoint& joint, std::size_t part1, std::size_t part2)
{
    RagdollJoint out;
    out.part1 = part1;
    out.part2 = part2;
    if (const auto* hinge = std::get_if<pkg_assets::karma::Hinge>(&joint.kind)) {
        out.kind = HINGE;
        out.flag = hinge->limited ? 1 : 0;
        out.limits = {hinge->low_limit, hinge->high_limit};
    } else {
        const auto& skeletal = std::get<pkg_assets::karma::Skeletal>(joint.kind);
        out.kind = 2;
        // Capped before it is narrowed to a byte: a twist type of 256 would wrap to 0, which
        // twist_of reads as a free twist, while 255 stays among the values that allow no twist.
        out.flag = static_cast<std::uint8_t>(std::min<std::uint32_t>(skeletal.twist_type, 255));
        out.limits = {skeletal.cone_half_angle_x, skeletal.cone_half_angle_y};
        out.twist_half_angle = skeletal.twist_half_angle;
        out.cone_type = skeletal.cone_type;
    }
    out.pos1 = joint.pos1;
    out.pos2 = joint.pos2;
    out.primary_axis1 = joint.primary_axis1;
    out.primary_axis2 = joint.primary_axis2;
    out.orthogonal_axis1 = joint.orthogonal_axis1;
    out.orthogonal_axis2 = joint.orthogonal_axis2;
    return out;
}

glm::vec3 vec(const Vec3& v)
{
    return {v[0], v[1], v[2]};
}

glm::quat quat(const render::skinned::Quat& q)
{
    // glm's constructor takes w first.
    return glm::quat(q.w, q.x, q.y, q.z);
}

// Degrees between two directions; a zero direction measures 0.
float axis_angle_degrees(glm::vec3 a, glm::vec3 b)
{
    const float lengths = glm::length(a) * glm::length(b);
    // Written as a negated test so that a NaN length is caught too, along with zero, before the
    // division below.
    if (!(lengths > 0.0f) || !std::isfinite(lengths))
        return 0.0f;
    return clamped_acos(glm::dot(a, b) / lengths) * 57.29578f;
}

// The worst values start at 0 and give way only to a larger one, so both names stay empty when
// nothing is out of place. orthogonal holds one entry for each joint that could be measured, not
// just the worst.
struct JointFit {
    float worst_gap = 0.0f;
    std::string gap_at;
    float worst_angle = 0.0f;
    std::string angle_at;
    std::vector<std::string> orthogonal;
};

// Places both ends of each joint by the reference pose of their bones and compares them; with data
// that fits, the two anchors meet and the axes line up. It reads desc.parts, desc.joints and
// desc.inv_scale, so build_ragdoll has to fill those first.
JointFit measure_joints(const RagdollDesc& desc, std::span<const render::skinned::BonePose> reference)
{
    JointFit fit;
    for (const RagdollJoint& joint : desc.joints) {
        const RagdollPart& p1 = desc.parts[joint.part1];
        const RagdollPart& p2 = desc.parts[joint.part2];
        if (p1.bone >= reference.size() || p2.bone >= reference.size())
            continue; // a model that could not be posed
        const glm::quat r1 = quat(reference[p1.bone].rotation);
        const glm::quat r2 = quat(reference[p2.bone].rotation);
        // Anchors are stored in the asset's own scale. inv_scale brings them to mesh units before
        // the bone's turn and place are applied: with an asset scale of 0.5, an anchor 3 from its
        // bone lies 6 mesh units away.
        const glm::vec3 a1 = r1 * (vec(joint.pos1) * desc.inv_scale) + reference[p1.bone].translation;
        const glm::vec3 a2 = r2 * (vec(joint.pos2) * desc.inv_scale) + reference[p2.bone].translation;
        const float gap = glm::length(a1 - a2);
        // A NaN gap fails this comparison and leaves the worst joint as it was.
        if (gap > fit.worst_gap) {
            fit.worst_gap = gap;
            fit.gap_at = p1.name;
        }
        const float primary = axis_angle_degrees(r1 * vec(joint.primary_axis1), r2 * vec(joint.primary_axis2));
        if (primary > fit.worst_angle) {
            fit.worst_angle = primary;
            fit.angle_at = p1.name;
        }
        // The orthogonal axes mark where a joint's twist or hinge angle counts from, so they may
        // differ at rest without a bad fit. That is why each angle is listed instead of being
        // folded into worst_angle.
        const float orthogonal = axis_angle_degrees(r1 * vec(joint.orthogonal_axis1), r2 * vec(joint.orthogonal_axis2));
        fit.orthogonal.push_back(fmt::format("{}:{:.0f}", havenrun::field_value(p1.name), orthogonal));
    }
    return fit;
}

// A part's name from the asset as a field value; no worst part yet stays empty.
std::string part_field(std::string_view name)
{
    // An empty name skips field_value, so the log shows nothing after "at=".
    return name.empty() ? std::string() : havenrun::field_value(name);
}

std::string summary_line(const RagdollDesc& desc, const JointFit& fit)
{
    return fmt::format("ragdoll={} parts={} joints={} masses_raised_to_minimum=[{}] worst_anchor_gap_mesh_units={:.2f} "
                       "at={} worst_primary_axis_angle_deg={:.1f} at={} orthogonal_axis_angles_deg=[{}]",
                       havenrun::field_value(desc.name), desc.parts.size(), desc.joints.size(),
                       fmt::join(format_pairs(desc.parts), " "), fit.worst_gap, part_field(fit.gap_at), fit.worst_angle,
                       part_field(fit.angle_at), fmt::join(fit.orthogonal, " "));
}

} // namespace

// A polynomial in |c| times sqrt(1 - |c|) gives the angle for the positive half; the negative half
// follows from acos(-x) = pi - acos(x). At c = 0 the result is 1.5707963, at 1 it is 0 and at -1
// it is 3.14159265. The max keeps the root from turning NaN when |c| is a little above 1.
float polynomial_acos(float c)
{
    const float x = std::abs(c);
    const float a = (((((((-0.0012624911f * x + 0.00667009f) * x - 0.017088126f) * x + 0.03089188f) * x -
                         0.050174303f) * x + 0.08897899f) * x - 0.2145988f) * x + 1.5707963f) *
                    std::sqrt(std::max(0.0f, 1.0f - x));
    return c >= 0.0f ? a : 3.14159265f - a;
}

float clamped_acos(float cosine)
{
    // Tested first because std::clamp would pass a NaN through.
    if (std::isnan(cosine))
        return 0.0f;
    return polynomial_acos(std::clamp(cosine, -1.0f, 1.0f));
}

// Gives each bone in [first, end) the index of the part on it or on its nearest ancestor that has
// one. With a part on the forearm and none on the hand or fingers, those all map to the forearm's
// part. Entry k of the result belongs to bone first + k, so it lines up with bone indices only
// when first is 0.
std::vector<std::size_t> map_bones_to_parts(std::span<const RagdollPart> parts, std::size_t root,
                                            std::span<const pkg_assets::skeletal::MeshBone> bones, std::size_t first,
                                            std::size_t end)
{
    std::vector<std::size_t> out;
    for (std::size_t b = first; b < end && b < bones.size(); ++b) {
        std::size_t c = b;
        std::optional<std::size_t> owner;
        // Parents sit before their bones, so the walk ends; the step count guards bad data.
        for (std::size_t steps = 0; steps <= bones.size(); ++steps) {
            // The bone itself is tried before its parents, so a bone with its own part maps to
            // that part. If two parts sit on one bone, the first wins.
            const auto on_bone =
                std::find_if(parts.begin(), parts.end(), [&](const RagdollPart& p) { return p.bone == c; });
            if (on_bone != parts.end()) {
                owner = static_cast<std::size_t>(on_bone - parts.begin());
                break;
            }
            // Bone 0 ends the walk whatever its parent field says, and so does a parent index
            // outside the mesh.
            if (c == 0 || bones[c].parent >= bones.size())
                break;
            c = bones[c].parent;
        }
        // Bones above every part, or on a branch without one, ride on the root part.
        out.push_back(owner.value_or(root));
    }
    return out;
}

// Lists just the parts lighter than MIN_PART_MASS, as name:mass with the mass the asset gave.
// body_of raises those same parts to the minimum, so the log shows which ones behave heavier than
// authored.
std::vector<std::string> format_pairs(std::span<const RagdollPart> parts)
{
    std::vector<std::string> out;
    for (const RagdollPart& part : parts)
        if (part.mass < MIN_PART_MASS)
            out.push_back(havenrun::field_value(part.name) + ":" + pkg_assets::text::plain(part.mass));
    return out;
}

// Resolves names to indices, then derives the scale, the bone map and the summary, each step using
// the ones before it. The first failure ends the build with a message, so a caller gets a complete
// description or none.
std::expected<RagdollDesc, std::string> build_ragdoll(const pkg_assets::karma::KarmaAsset& asset,
                                                      const render::skinned::SkinnedModel& model)
{
    const pkg_assets::skeletal::SkeletalMeshData& mesh = model.mesh;
    RagdollDesc desc;
    desc.name = asset.id;
    const auto bone_name = [](const pkg_assets::skeletal::MeshBone& bone) -> std::string_view { return bone.name; };
    for (const pkg_assets::karma::KarmaPart& part : asset.parts) {
        const std::optional<std::size_t> bone = find_named(mesh.bones, part.id, bone_name);
        if (!bone)
            return std::unexpected("part " + part.id + " has no bone in the mesh");
        // One part is added per asset part, in the same order, so an index into asset.parts is
        // also valid in desc.parts. The root index below relies on this.
        desc.parts.push_back(RagdollPart{part.id, part.primitives, *bone, part.mass, part.mass_offset});
    }
    const auto part_name = [](const RagdollPart& part) -> std::string_view { return part.name; };
    for (const pkg_assets::karma::KarmaJoint& joint : asset.joints) {
        const std::optional<std::size_t> part1 = find_named(desc.parts, joint.part1, part_name);
        if (!part1)
            return std::unexpected("joint part " + joint.part1 + " is not a part");
        const std::optional<std::size_t> part2 = find_named(desc.parts, joint.part2, part_name);
        if (!part2)
            return std::unexpected("joint part " + joint.part2 + " is not a part");
        desc.joints.push_back(joint_record(joint, *part1, *part2));
    }
    // The first part without a parent is the root; later ones without a parent are not looked at.
    const auto root = std::find_if(asset.parts.begin(), asset.parts.end(),
                                   [](const pkg_assets::karma::KarmaPart& part) { return !part.parent; });
    if (root == asset.parts.end())
        return std::unexpected(std::string("ragdoll has no root part"));
    desc.root = static_cast<std::size_t>(root - asset.parts.begin());
    // A scale of zero, below zero or without a finite inverse would give
    // bodies and anchors of no size, turned inside out or of endless size.
    desc.inv_scale = 1.0f / asset.scale;
    // The inverse needs its own test: a scale of 1e-39 is positive and finite, yet its inverse is
    // too large for a float.
    if (!(asset.scale > 0.0f) || !std::isfinite(asset.scale) || !std::isfinite(desc.inv_scale))
        return std::unexpected("ragdoll scale " + pkg_assets::text::plain(asset.scale) +
                               " is not a positive finite number");
    // Starting at bone 0 makes bone_parts indexable by bone, which bone_offsets depends on.
    desc.bone_parts = map_bones_to_parts(desc.parts, desc.root, mesh.bones, 0, mesh.bones.size());
    const render::skinned::PosedSkeleton reference = render::skinned::pose_skeleton(model, {}, {});
    // Comes last, as it measures the finished joints and parts.
    desc.summary = summary_line(desc, measure_joints(desc, reference.poses));
    return desc;
}

} // namespace zeds::ragdoll

/*
 * Binds a Karma ragdoll asset to a model's skeleton by matching part names to bone names, and
 * measures how well the two fit. build_ragdoll fills the description in a fixed order: parts
 * first, because joints refer to them by index, then the root, which bones without a part of their
 * own fall back to, then the scale, which the fit measurement needs. The first name that cannot be
 * resolved, or a missing root, ends the build with a message and no description.
 */
#include "zeds/ragdoll.hpp"

#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/skinned/pose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <optional>
#include <variant>

namespace zeds::ragdoll {
namespace {

namespace karma = pkg_assets::karma;
namespace text = pkg_assets::text;
using render::skinned::BonePose;
using render::skinned::Vec3;

// Parts lighter than this are raised to it when their bodies are made.
constexpr float MIN_PART_MASS = 0.05f;
constexpr float PI = 3.14159265f;

// Letter case is ignored for ASCII only, and the first match wins when names repeat.
template <class List, class Name>
std::optional<std::size_t> first_named(const List& items, std::string_view name, Name name_of)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (name_of(items[i]).size() == name.size() && text::equals_ignoring_ascii_case(name_of(items[i]), name))
            return i;
    return std::nullopt;
}

// Folds both joint kinds into one record. Whatever is not a hinge is read as skeletal, and
// std::get throws if the variant holds something else. A hinge leaves the twist angle and cone
// type at their defaults.
DescJoint desc_joint(const karma::KarmaJoint& joint, std::size_t part1, std::size_t part2)
{
    DescJoint out;
    out.part1 = part1;
    out.part2 = part2;
    if (const auto* hinge = std::get_if<karma::Hinge>(&joint.kind)) {
        out.kind = 1;
        out.flag = hinge->limited ? 1 : 0;
        out.limits = {hinge->low_limit, hinge->high_limit};
    } else {
        const auto& skeletal = std::get<karma::Skeletal>(joint.kind);
        out.kind = 2;
        out.flag = static_cast<std::uint8_t>(skeletal.twist_type);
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

Vec3 vec(const std::array<float, 3>& v)
{
    return {v[0], v[1], v[2]};
}

// Dividing by both lengths means the axes need not be unit vectors.
float axis_angle_degrees(Vec3 a, Vec3 b)
{
    return polynomial_acos(glm::dot(a, b) / (glm::length(a) * glm::length(b))) * 57.29578f;
}

// The worst value met so far and the first part of its joint.
struct Worst {
    float value = 0.0f;
    std::string at;
    // Only a strictly greater value replaces the old one, so the first part wins a tie. When
    // nothing exceeds 0 the name stays empty, and a NaN is passed over because its comparison is
    // false.
    void offer(float candidate, const std::string& part)
    {
        if (candidate > value) {
            value = candidate;
            at = part;
        }
    }
};

std::string fit_summary(const RagdollDesc& desc, std::span<const BonePose> poses)
{
    Worst gap;
    Worst primary;
    std::vector<std::string> orthogonal;
    for (const DescJoint& joint : desc.joints) {
        // Skipped joints are missing from the measurements but still counted in the joints= figure
        // of the summary.
        const RagdollPart& p1 = desc.parts[joint.part1];
        if (p1.bone >= poses.size() || desc.parts[joint.part2].bone >= poses.size())
            continue; // a model that could not be posed
        const BonePose& t1 = poses[p1.bone];
        const BonePose& t2 = poses[desc.parts[joint.part2].bone];
        // Takes an attachment point from karma units in the bone's frame to mesh units in model
        // space. With inv_scale 50, a point at 0.1 lies 5 mesh units from the bone. In a perfect
        // fit both ends of a joint land on the same point.
        const auto anchor = [&](const BonePose& t, const std::array<float, 3>& pos) {
            return render::skinned::rotate(t.rotation, vec(pos) * desc.inv_scale) + t.translation;
        };
        gap.offer(glm::length(anchor(t1, joint.pos1) - anchor(t2, joint.pos2)), p1.name);
        primary.offer(axis_angle_degrees(render::skinned::rotate(t1.rotation, vec(joint.primary_axis1)),
                                         render::skinned::rotate(t2.rotation, vec(joint.primary_axis2))),
                      p1.name);
        const float angle = axis_angle_degrees(render::skinned::rotate(t1.rotation, vec(joint.orthogonal_axis1)),
                                               render::skinned::rotate(t2.rotation, vec(joint.orthogonal_axis2)));
        orthogonal.push_back(fmt::format("{}:{:.0f}", p1.name, angle));
    }
    return fmt::format("ragdoll={} parts={} joints={} masses_raised_to_minimum=[{}] worst_anchor_gap_mesh_units={:.2f} "
                       "at={} worst_primary_axis_angle_deg={:.1f} at={} orthogonal_axis_angles_deg=[{}]",
                       desc.name, desc.parts.size(), desc.joints.size(), fmt::join(format_pairs(desc.parts), " "),
                       gap.value, gap.at, primary.value, primary.at, fmt::join(orthogonal, " "));
}

} // namespace

// The polynomial covers only 0 to 1, so a negative cosine is mirrored: -0.5 is worked out as 0.5,
// about 1.0472, and returned as PI minus that, about 2.0944. The max keeps a cosine that rounding
// pushed just past 1 from reaching sqrt as a negative number, so the result is 0 or PI there.
float polynomial_acos(float c)
{
    const float x = std::abs(c);
    const float a = (((((((-0.0012624911f * x + 0.00667009f) * x - 0.017088126f) * x + 0.03089188f) * x -
                         0.050174303f) * x + 0.08897899f) * x - 0.2145988f) * x + 1.5707963f) *
                    std::sqrt(std::max(0.0f, 1.0f - x));
    return c >= 0.0f ? a : PI - a;
}

// Climbs from each bone towards the skeleton's root until it meets a bone with a part. In a chain
// 0-1-2-3 with a part only on bone 1, bones 1 to 3 get that part and bone 0 gets the root part.
// Entry i of the result belongs to bone first + i.
std::vector<std::size_t> map_bones_to_parts(const std::vector<RagdollPart>& parts, std::size_t root,
                                            const std::vector<pkg_assets::skeletal::MeshBone>& bones,
                                            std::size_t first, std::size_t end)
{
    std::vector<std::size_t> out;
    for (std::size_t b = first; b < end; ++b) {
        std::size_t c = b;
        std::optional<std::size_t> part;
        // A skeleton's parents lie before their bones, so the walk ends at bone 0;
        // the step limit only guards a skeleton that was never checked.
        for (std::size_t step = 0; step <= bones.size() && !part; ++step) {
            // Parts are tried in order, so the earlier one wins when two share a bone.
            for (std::size_t p = 0; p < parts.size() && !part; ++p)
                if (parts[p].bone == c)
                    part = p;
            // A parent index outside the skeleton also ends the climb, and the bone then falls
            // back to the root part.
            if (part || c == 0 || bones[c].parent >= bones.size())
                break;
            c = bones[c].parent;
        }
        out.push_back(part.value_or(root));
    }
    return out;
}

// Lists the masses as the data gives them and changes none. A part of exactly 0.05 is not listed.
std::vector<std::string> format_pairs(const std::vector<RagdollPart>& parts)
{
    std::vector<std::string> out;
    for (const RagdollPart& part : parts)
        if (part.mass < MIN_PART_MASS)
            out.push_back(part.name + ":" + text::plain(part.mass));
    return out;
}

std::expected<RagdollDesc, std::string> build_ragdoll(const karma::KarmaAsset& asset,
                                                      const render::skinned::SkinnedModel& model)
{
    const auto& bones = model.mesh.bones;
    RagdollDesc desc;
    desc.name = asset.id;
    for (const karma::KarmaPart& part : asset.parts) {
        const auto bone = first_named(bones, part.id, [](const auto& b) -> const std::string& { return b.name; });
        if (!bone)
            return std::unexpected("part " + part.id + " has no bone in the mesh");
        desc.parts.push_back({part.id, part.primitives, *bone, part.mass, part.mass_offset});
    }
    // Searches the parts already in the description, so the loop above must have finished before
    // joints are resolved.
    const auto part_named = [&](std::string_view name) {
        return first_named(desc.parts, name, [](const RagdollPart& p) -> const std::string& { return p.name; });
    };
    for (const karma::KarmaJoint& joint : asset.joints) {
        const auto part1 = part_named(joint.part1);
        if (!part1)
            return std::unexpected("joint part " + joint.part1 + " is not a part");
        const auto part2 = part_named(joint.part2);
        if (!part2)
            return std::unexpected("joint part " + joint.part2 + " is not a part");
        desc.joints.push_back(desc_joint(joint, *part1, *part2));
    }
    // The first part without a parent becomes the root. Its index in the asset also holds in
    // desc.parts, because the loop above added one entry per asset part in the same order.
    std::optional<std::size_t> root;
    for (std::size_t i = 0; i < asset.parts.size() && !root; ++i)
        if (!asset.parts[i].parent)
            root = i;
    if (!root)
        return std::unexpected(std::string("ragdoll has no root part"));
    desc.root = *root;
    desc.bone_parts = map_bones_to_parts(desc.parts, desc.root, bones, 0, bones.size());
    // An asset scale of 0.02 gives 50 mesh units per karma unit. It must be set before
    // fit_summary, which scales the joint anchors by it.
    desc.inv_scale = 1.0f / asset.scale;
    const render::skinned::PosedSkeleton reference = render::skinned::pose_skeleton(model, {}, {});
    desc.summary = fit_summary(desc, reference.poses);
    return desc;
}

} // namespace zeds::ragdoll

// How far a ragdoll's joints bend and drift apart, for the log lines that
// watch ragdolls and the class loader's hinge check.
#include "zeds/ragdoll.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/event_log.hpp"
#include "player/body/animate.hpp"

namespace zeds::ragdoll {
namespace {

constexpr float PI = 3.14159265f;
// 50 served units to the metre, so anchors 0.1 m apart are reported as a gap of 5.
constexpr float SERVED_PER_METRE = 1.0f / 0.02f;

// Gives null both for a part without a spawned body, as in the state start_ragdoll returns for a
// description with no parts, and for a body the lookup cannot find. Callers need just one test.
const core::Transform* body_at(const RagdollState& state, std::size_t part, const BodyLookup& bodies)
{
    return part < state.bodies.size() ? bodies(state.bodies[part]) : nullptr;
}

// The gap of one joint's anchors in served units, or nothing when a body is gone.
std::optional<float> joint_gap(const AnchorPair& pair, const RagdollState& state, const BodyLookup& bodies)
{
    const core::Transform* a = body_at(state, pair.part1, bodies);
    const core::Transform* b = body_at(state, pair.part2, bodies);
    if (!a || !b)
        return std::nullopt;
    // The anchors are local to their bodies, so each is turned and moved by its body's present
    // transform. A joint that holds brings both ends to the same point.
    const glm::vec3 end1 = a->translation + a->rotation * pair.anchor1;
    const glm::vec3 end2 = b->translation + b->rotation * pair.anchor2;
    return glm::length(end1 - end2) * SERVED_PER_METRE;
}

} // namespace

// Updates each skeletal joint's largest swing and twist so far. The maxima only grow, and a joint
// missing a body keeps its earlier readings. Hinges have no tracker and are not measured here.
void track_joint_angles(RagdollState& state, const BodyLookup& bodies)
{
    for (JointTracker& tracker : state.trackers) {
        const core::Transform* a = body_at(state, tracker.part1, bodies);
        const core::Transform* b = body_at(state, tracker.part2, bodies);
        if (!a || !b)
            continue;
        const auto [swing, twist] =
            player::body::animate::rotation_angle(a->rotation, tracker.frame1, b->rotation, tracker.frame2);
        // A NaN reading leaves the maximum unchanged.
        if (!std::isnan(swing))
            tracker.max_swing = std::max(tracker.max_swing, swing);
        if (!std::isnan(twist))
            tracker.max_twist = std::max(tracker.max_twist, twist);
        tracker.last_twist = twist;
    }
}

std::optional<std::pair<std::string, float>>
worst_joint_gap(const RagdollState& state, std::span<const RagdollPart> parts, const BodyLookup& bodies)
{
    std::optional<std::pair<std::string, float>> worst;
    for (const AnchorPair& pair : state.anchors) {
        const std::optional<float> gap = joint_gap(pair, state, bodies);
        // One missing body voids the whole answer, so a partly removed ragdoll is not reported by
        // its remaining joints. A ragdoll without joints also gives nothing.
        if (!gap)
            return std::nullopt;
        // The first gap is taken even when it is 0, so a ragdoll whose joints all hold still names
        // a part.
        if (!worst || *gap > worst->second)
            worst = std::pair{pair.part1 < parts.size() ? parts[pair.part1].name : std::string(), *gap};
    }
    return worst;
}

std::optional<std::string> format_joint_gap(const AnchorPair& pair, const RagdollState& state,
                                            std::span<const RagdollPart> parts, const BodyLookup& bodies)
{
    const std::optional<float> gap = joint_gap(pair, state, bodies);
    // Both indices are checked before the names are read below.
    if (!gap || pair.part1 >= parts.size() || pair.part2 >= parts.size())
        return std::nullopt;
    // The names come from the ragdoll file; quoted as the log needs, so none can start a field.
    return fmt::format("{}->{}:{:.1f}", havenrun::field_value(parts[pair.part1].name),
                       havenrun::field_value(parts[pair.part2].name), *gap);
}

// A joint goes by the name of its first part, matched with exact case. substr(4) drops "chr_" and
// the factor turns radians into degrees: a last twist of 0.5 on chr_spine2 is listed as
// "spine2=29".
std::vector<std::string> format_named_twists(std::span<const JointTracker> trackers, std::span<const RagdollPart> parts)
{
    std::vector<std::string> out;
    for (const JointTracker& tracker : trackers) {
        if (tracker.part1 >= parts.size())
            continue;
        const std::string& name = parts[tracker.part1].name;
        if (name == "chr_spine2" || name == "chr_lthigh" || name == "chr_neck")
            out.push_back(fmt::format("{}={:.0f}", name.substr(4), tracker.last_twist * 57.29578f));
    }
    return out;
}

// Gives the angle a hinge already has in the given pose, together with its limits, so a caller can
// tell whether it would start outside them. Other joint kinds and indices out of range give
// nothing.
std::optional<HingeAngle> hinge_rest_angle(const RagdollJoint& joint, const MeshPlacement& placement,
                                           std::span<const render::skinned::BonePose> pose,
                                           std::span<const RagdollPart> parts)
{
    if (joint.kind != HINGE || joint.part1 >= parts.size() || joint.part2 >= parts.size())
        return std::nullopt;
    const std::size_t bone1 = parts[joint.part1].bone;
    const std::size_t bone2 = parts[joint.part2].bone;
    if (bone1 >= pose.size() || bone2 >= pose.size())
        return std::nullopt;
    // The same body rotation and hinge frame that start_ragdoll uses, so the angle is measured
    // about the axis the spawned hinge turns on.
    const glm::quat w1 = bone_body_transform(placement, pose[bone1]).rotation *
                         hinge_joint_frame(joint.primary_axis1, joint.orthogonal_axis1);
    const glm::quat w2 = bone_body_transform(placement, pose[bone2]).rotation *
                         hinge_joint_frame(joint.primary_axis2, joint.orthogonal_axis2);
    // The part of the relative turn about W1's x axis.
    const glm::quat relative = glm::conjugate(w1) * w2;
    // A turn by t about x has x = sin(t/2) and w = cos(t/2), so twice the atan2 recovers t, but
    // over a range of two full turns. The wrap below brings it into (-pi, pi]: 4.0 becomes about
    // -2.28, and w = -1 with x = 0, which is no turn at all, goes from 2 pi to 0.
    float angle = 2.0f * std::atan2(relative.x, relative.w);
    if (angle > PI)
        angle -= 2.0f * PI;
    else if (angle <= -PI)
        angle += 2.0f * PI;
    return HingeAngle{parts[joint.part1].name, angle, joint.limits};
}

} // namespace zeds::ragdoll

// Single pieces of a zed class: animation names and their sequences, notify
// data, the scream's shake, challenge sounds, the texts of the loader's
// events, the death-hold frame and the ragdoll's hinge check.
#include "zeds/zed/load.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/body/load.hpp"
#include "render/skinned/pose.hpp"
#include "render/skinned/queries.hpp"
#include "zeds/zed/animate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zeds::zed::load {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;

// Slack added at both ends of a hinge's limits, in the same unit as the angles, so that a pose
// resting right on a limit still counts as inside.
constexpr float HINGE_TOLERANCE = 0.05f;

// A float, or an integer converted; none for anything else.
std::optional<float> number_of(const std::optional<cd::FoundDefault>& found)
{
    if (!found)
        return std::nullopt;
    if (const auto* value = std::get_if<props::Float>(&found->value))
        return value->value;
    if (const auto* value = std::get_if<props::Int>(&found->value))
        return static_cast<float>(value->value);
    return std::nullopt;
}

// Whole frames of a sequence's track time, 1 without animation, capped.
std::uint32_t posed_frames(const SkinnedModel& model, std::size_t sequence)
{
    // A negative count is raised to 0 before the cast. The cap bounds the work of the callers,
    // which pose the whole skeleton once per frame.
    const float frames = render::skinned::anim_frame_count(model, sequence);
    return std::min(pkg_assets::saturating_cast<std::uint32_t>(std::max(frames, 0.0f)), MAX_POSED_FRAMES);
}

// Height of bone 0 in the model's own axes, where z is the coordinate compared. A pose without
// bones gives 0.
float root_height(const SkinnedModel& model, std::size_t sequence, std::uint32_t frame)
{
    const auto posed = render::skinned::pose_skeleton(model, {sequence, static_cast<float>(frame)}, {});
    return posed.poses.empty() ? 0.0f : posed.poses[0].translation.z;
}

// Served axes to engine axes, at the served game's scale.
ragdoll::MeshPlacement served_placement()
{
    ragdoll::MeshPlacement placement;
    // The vectors are the matrix's columns, that is, the images of served x, y and z. Served (100,
    // 0, 50) becomes (0, 50, -100), and the 0.02 scale makes it (0, 1, -2). The determinant is -1,
    // so the basis also changes handedness.
    placement.basis = glm::mat3(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    placement.scale = 0.02f;
    placement.origin = glm::vec3(0.0f);
    return placement;
}

// Tests the range against the limits and against the limits with their sign flipped. For limits
// -0.1 to 1.2 and angles -1.0 to 0.05, the first test fails as -1.0 is below -0.15, but the
// mirrored span -1.25 to 0.15 holds them. Such a result points to an angle measured with the
// opposite sign.
HingeRange finished_range(HingeRange range)
{
    const auto [lower, upper] = range.limits;
    range.inside_as_is = lower - HINGE_TOLERANCE <= range.min && range.max <= upper + HINGE_TOLERANCE;
    range.inside_mirrored = -upper - HINGE_TOLERANCE <= range.min && range.max <= -lower + HINGE_TOLERANCE;
    return range;
}

} // namespace

Bone bone_named(const SkinnedModel& model, std::string_view name)
{
    return player::body::load::find_bone(model, name);
}

// Frame count divided by rate, so 30 frames at 15 per second last 2 seconds. No sequence gives 0,
// and a model without animation gets the length of one frame at 30 per second.
float sequence_seconds(const SkinnedModel& model, Sequence sequence)
{
    if (!sequence)
        return 0.0f;
    if (!model.animation)
        return 0.033333335f;
    // The floor keeps a zero or negative rate from dividing by zero or giving a negative time; 30
    // frames at rate 0 come out as 30000 seconds.
    return render::skinned::anim_frame_count(model, *sequence) /
           std::max(render::skinned::anim_rate(model, *sequence), 0.001f);
}

// Finds the frame of the knock-down in which the root bone is lowest. Without a sequence, or with
// fewer than two frames, the answer is frame 0.
float death_hold_frame(const SkinnedModel& model, Sequence knock_down)
{
    if (!knock_down)
        return 0.0f;
    const std::uint32_t frames = posed_frames(model, *knock_down);
    std::uint32_t held = 0;
    if (frames < 2)
        return 0.0f;
    float lowest = root_height(model, *knock_down, 0);
    for (std::uint32_t frame = 1; frame < frames; ++frame) {
        const float z = root_height(model, *knock_down, frame);
        // The strict comparison keeps the earliest of equal heights: 40, 12, 5, 5 holds frame 2,
        // not 3.
        if (z < lowest) {
            lowest = z;
            held = frame;
        }
    }
    return static_cast<float>(held);
}

// Slot i of the result belongs to properties[i]. A property without a value, or a name the model
// lacks, leaves its slot empty instead of shifting the others.
std::array<Sequence, 4> hit_anim_sequences(const ClassIndex& classes, const PackageObject& cls,
                                           const std::array<std::string_view, 4>& properties,
                                           const SkinnedModel& model)
{
    std::array<Sequence, 4> out{};
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (const auto name = cd::default_value_as(classes, cls, properties[i]))
            out[i] = animate::sequence_index(model, *name);
    return out;
}

// Gives one entry per input, absent names included, so indexes match the input list. Keeping the
// name beside an empty sequence lets anim_labels show which animation is missing.
std::vector<AnimName> anim_list_sequences(std::span<const std::optional<std::string>> names,
                                          const SkinnedModel& model)
{
    std::vector<AnimName> out;
    for (const auto& name : names)
        out.push_back({name, name ? animate::sequence_index(model, *name) : std::nullopt});
    return out;
}

// Each field keeps its ScreamShake default unless the class has a value of a fitting type. Scalars
// may be floats or integers, since number_of accepts both.
ScreamShake read_scream_shake(const ClassIndex& classes, const PackageObject& cls)
{
    ScreamShake shake;
    const auto number = [&](std::string_view name, float& field) {
        if (const auto value = number_of(cd::default_property(classes, cls, name)))
            field = *value;
    };
    if (const auto found = cd::default_property(classes, cls, "RotMag"))
        if (const auto* r = std::get_if<props::Rotator>(&found->value))
            shake.rot_mag = {static_cast<float>(r->pitch), static_cast<float>(r->yaw), static_cast<float>(r->roll)};
    number("RotRate", shake.rot_rate);
    if (const auto found = cd::default_property(classes, cls, "OffsetMag"))
        if (const auto* v = std::get_if<props::Vector>(&found->value))
            shake.offset_mag = {v->x, v->y, v->z};
    number("OffsetRate", shake.offset_rate);
    number("ShakeTime", shake.shake_time);
    number("ShakeFadeTime", shake.shake_fade_time);
    number("ShakeEffectScalar", shake.shake_effect_scalar);
    number("MinShakeEffectScale", shake.min_shake_effect_scale);
    number("ScreamBlurScale", shake.scream_blur_scale);
    return shake;
}

// Collects indexes first up to but not including end, leaving out those that are unset or do not
// resolve. An empty range or a missing package set gives an empty list.
std::vector<std::string> challenge_sounds(const ClassIndex& classes, const PackageObject& cls, std::uint32_t first,
                                          std::uint32_t end)
{
    std::vector<std::string> out;
    for (std::uint32_t i = first; i < end && classes.set; ++i) {
        const auto found = cd::default_property_at(classes, cls, "ChallengeSound", i);
        const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
        if (!object)
            continue;
        // As in sound_at, the reference belongs to the package where the default was found, which
        // can differ from the package of cls.
        if (const auto sound = pkg_assets::package_set::resolve_object(*classes.set, found->found_in.package, object->ref))
            out.push_back(pkg_assets::package::object_path(*sound));
    }
    return out;
}

// Notifies without an effect are dropped; the rest keep their order and times.
std::vector<EffectNotify> effect_notifies(std::span<const AnimNotify> notifies)
{
    std::vector<EffectNotify> out;
    for (const AnimNotify& notify : notifies)
        if (notify.effect)
            out.push_back({notify.time, *notify.effect});
    return out;
}

std::vector<float> two_shot_times(std::span<const AnimNotify> notifies)
{
    std::vector<float> out;
    // The name is matched without regard to case, and each match adds its own time, so a sequence
    // with several such notifies yields several entries.
    for (const AnimNotify& notify : notifies)
        if (props::eq_ignore_case(notify.notify_name, "spawntwoshots"))
            out.push_back(notify.time);
    return out;
}

std::vector<std::string> notify_labels(std::span<const AnimNotify> notifies)
{
    std::vector<std::string> out;
    // Times are shown with two decimals, so a notify at 0.5 ends in @0.50.
    for (const AnimNotify& notify : notifies)
        out.push_back(fmt::format("{}@{:.2f}", havenrun::field_value(notify.notify_name), notify.time));
    return out;
}

std::vector<std::string> sequence_labels(std::span<const pkg_assets::skeletal::AnimSequence> sequences)
{
    std::vector<std::string> out;
    for (const auto& sequence : sequences)
        out.push_back(fmt::format("{}:{}f@{:.1f}", havenrun::field_value(sequence.name), sequence.frame_count, sequence.rate));
    return out;
}

std::vector<std::string> anim_labels(std::span<const AnimName> entries)
{
    std::vector<std::string> out;
    // An absent name is shown as a dash. Since anim_list_sequences gives it no sequence either, it
    // reads -(missing).
    for (const AnimName& entry : entries)
        out.push_back((entry.name ? havenrun::field_value(*entry.name) : std::string("-")) +
                      (entry.sequence ? "" : "(missing)"));
    return out;
}

// Joints for which hinge_rest_angle gives nothing are left out, so a position in this list is not
// an index into ragdoll.joints.
std::vector<ragdoll::HingeAngle> hinge_angle_list(const ragdoll::RagdollDesc& ragdoll,
                                                  std::span<const render::skinned::BonePose> pose)
{
    const ragdoll::MeshPlacement placement = served_placement();
    std::vector<ragdoll::HingeAngle> out;
    for (const ragdoll::RagdollJoint& joint : ragdoll.joints)
        if (auto angle = ragdoll::hinge_rest_angle(joint, placement, pose, ragdoll.parts))
            out.push_back(std::move(*angle));
    return out;
}

// Poses each frame of the walk and records the smallest and largest angle of every hinge, then
// compares those with the hinge's limits. Without a walk sequence the result is empty.
std::vector<HingeRange> check_ragdoll_hinges(const ragdoll::RagdollDesc& ragdoll, const SkinnedModel& model,
                                             Sequence walk)
{
    if (!walk)
        return {};
    // At least one frame is posed, so a walk with a frame count of 0 still yields ranges.
    const std::uint32_t frames = std::max<std::uint32_t>(posed_frames(model, *walk), 1);
    std::vector<HingeRange> ranges;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const auto posed = render::skinned::pose_skeleton(model, {*walk, static_cast<float>(frame)}, {});
        const std::vector<ragdoll::HingeAngle> hinges = hinge_angle_list(ragdoll, posed.poses);
        for (std::size_t k = 0; k < hinges.size(); ++k) {
            const ragdoll::HingeAngle& hinge = hinges[k];
            // A hinge seen for the first time starts with its own angle as both ends. Ranges are
            // matched to hinges by position, which relies on hinge_angle_list returning the same
            // joints in the same order for each frame.
            if (k == ranges.size())
                ranges.push_back({hinge.part, hinge.angle, hinge.angle, hinge.limits});
            if (!std::isnan(hinge.angle)) {
                ranges[k].min = std::min(ranges[k].min, hinge.angle);
                ranges[k].max = std::max(ranges[k].max, hinge.angle);
            }
        }
    }
    // The limit flags are set last because they depend on the complete minimum and maximum.
    std::ranges::transform(ranges, ranges.begin(), finished_range);
    return ranges;
}

} // namespace zeds::zed::load

/*
 * Looks up sequences by index with fallbacks for missing ones, picks out melee hit times, and
 * measures a decoration's box by posing it at sampled frames. The rate and length queries all go
 * through sequence_at, so a bad index gives a default rather than a read outside the list. The box
 * is kept in a slot the caller owns.
 */
#include "render/skinned/queries.hpp"

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "render/skinned/pose.hpp"
#include "zeds/zed/animate.hpp"

#include <algorithm>
#include <cmath>

namespace render::skinned {
namespace {

constexpr std::size_t most_played_steps = 64;

void append_played(const SkinnedModel& model, std::size_t sequence, std::vector<SampledPose>& poses)
{
    // At least 1, so the step count below is never zero and the division by n is sound; fmax also
    // turns a NaN length into 1.
    const float frames = model.animation ? std::fmax(anim_frame_count(model, sequence), 1.0f) : 1.0f;
    const std::size_t steps =
        std::min(pkg_assets::saturating_cast<std::size_t>(std::ceil(frames)), most_played_steps);
    const float last = anim_last_frame(model, sequence);
    const float n = static_cast<float>(steps);
    // Both ends are included, giving steps + 1 poses. With a track length and frame count of 200,
    // 64 steps lie 3.125 frames apart, and the final 200 is clamped to frame 199.
    for (std::size_t i = 0; i <= steps; ++i)
        poses.push_back({sequence, std::min(frames * static_cast<float>(i) / n, last)});
}

} // namespace

const AnimSequence* sequence_at(const SkinnedModel& model, std::optional<std::size_t> sequence)
{
    if (!sequence || !model.animation || *sequence >= model.animation->sequences.size())
        return nullptr;
    return &model.animation->sequences[*sequence];
}

// An index outside the list also gets the fallback of 30.
float anim_rate(const SkinnedModel& model, std::size_t sequence)
{
    const AnimSequence* found = sequence_at(model, sequence);
    return found ? found->rate : 30.0f;
}

float anim_frame_count(const SkinnedModel& model, std::size_t sequence)
{
    const AnimSequence* found = sequence_at(model, sequence);
    return found ? found->track_length : 1.0f;
}

float anim_last_frame(const SkinnedModel& model, std::size_t sequence)
{
    const AnimSequence* found = sequence_at(model, sequence);
    // Checked before subtracting, so an empty sequence yields frame 0 and not a value below it.
    if (!found || found->frame_count == 0)
        return 0.0f;
    return static_cast<float>(found->frame_count - 1);
}

std::vector<float> claw_hit_times(std::span<const AnimNotify> notifies)
{
    std::vector<float> times;
    for (const AnimNotify& notify : notifies)
        if (pkg_assets::properties::eq_ignore_case(notify.notify_name, "ClawDamageTarget"))
            times.push_back(notify.time);
    return times;
}

std::expected<MeleeHits, std::string> melee_hit_times(const SkinnedModel& model, std::string_view sequence_name,
                                                      float value)
{
    const std::optional<std::size_t> sequence = zeds::zed::animate::sequence_index(model, sequence_name);
    if (!sequence)
        return std::unexpected("no " + std::string(sequence_name) + " animation");
    const AnimSequence* found = sequence_at(model, *sequence);
    // A sequence that can't be found leaves the list empty and so ends in the same error as one
    // without the notify.
    std::vector<float> times = found ? claw_hit_times(found->notifies) : std::vector<float>{};
    if (times.empty())
        return std::unexpected(std::string(sequence_name) + " has no ClawDamageTarget notify");
    return MeleeHits{std::move(times), *sequence, value};
}

std::vector<SampledPose> decor_poses(const SkinnedModel& model, const DecorAnimation& animation,
                                     std::optional<std::size_t> second_sequence)
{
    std::vector<SampledPose> poses;
    if (const auto* played = std::get_if<PlayedSequence>(&animation))
        append_played(model, played->sequence, poses);
    else if (const auto* fixed = std::get_if<FixedFrame>(&animation))
        poses.push_back({fixed->sequence, fixed->frame});
    else
        poses.push_back({std::nullopt, 0.0f});
    // Appended whatever the first animation is, so the box covers both.
    if (second_sequence)
        append_played(model, *second_sequence, poses);
    return poses;
}

PoseBounds pose_decor_mesh(std::optional<PoseBounds>& slot, const SkinnedModel& model,
                           const DecorAnimation& animation, std::optional<std::size_t> second_sequence)
{
    // The slot is not compared with the model or animation, so each combination needs its own.
    if (slot)
        return *slot;
    PoseBounds bounds;
    for (const SampledPose& pose : decor_poses(model, animation, second_sequence)) {
        for (const Vec3& p : pose_skeleton(model, {pose.sequence, pose.frame}, {}).points) {
            bounds.min = glm::min(bounds.min, p);
            bounds.max = glm::max(bounds.max, p);
        }
    }
    // A model without points stores the inverted starting box, min above max.
    slot = bounds;
    return bounds;
}

} // namespace render::skinned

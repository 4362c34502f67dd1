#pragma once
// Animation questions about a skinned model: sequence rates and lengths, the
// frames at which a melee animation's claws hit, and a box that holds a
// decoration in every pose it can take.
#include "render/skinned/model.hpp"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace render::skinned {

using pkg_assets::skeletal::AnimNotify;

// The sequence at an index; none without an index, without animation or for an
// index outside the list.
const AnimSequence* sequence_at(const SkinnedModel& model, std::optional<std::size_t> sequence);

// Frames per second; 30 without animation.
float anim_rate(const SkinnedModel& model, std::size_t sequence);
// The sequence's track time in frames; 1 without animation.
float anim_frame_count(const SkinnedModel& model, std::size_t sequence);
// max(frame count - 1, 0); 0 without animation.
float anim_last_frame(const SkinnedModel& model, std::size_t sequence);

// Times of the "ClawDamageTarget" notifies (ASCII case ignored), in list order.
std::vector<float> claw_hit_times(std::span<const AnimNotify> notifies);

struct MeleeHits {
    std::vector<float> times; // frames, in notify order
    std::size_t sequence = 0;
    float value = 0; // the caller's, passed through
};
std::expected<MeleeHits, std::string> melee_hit_times(const SkinnedModel& model, std::string_view sequence_name,
                                                      float value);

// How a decoration animates: a played sequence (looping or once alike), a
// fixed frame of a sequence, or not at all.
struct PlayedSequence {
    std::size_t sequence = 0;
};
struct FixedFrame {
    std::size_t sequence = 0;
    float frame = 0;
};
struct NoAnimation {};
using DecorAnimation = std::variant<PlayedSequence, FixedFrame, NoAnimation>;

struct PoseBounds {
    Vec3 min{std::numeric_limits<float>::max()};
    Vec3 max{-std::numeric_limits<float>::max()};
    friend bool operator==(const PoseBounds&, const PoseBounds&) = default;
};

// The poses whose points the bounds hold (at most 65 per played sequence).
struct SampledPose {
    std::optional<std::size_t> sequence;
    float frame = 0;
    friend bool operator==(const SampledPose&, const SampledPose&) = default;
};
std::vector<SampledPose> decor_poses(const SkinnedModel& model, const DecorAnimation& animation,
                                     std::optional<std::size_t> second_sequence);

// Computed once per cache slot; later calls return the slot's bounds.
PoseBounds pose_decor_mesh(std::optional<PoseBounds>& slot, const SkinnedModel& model,
                           const DecorAnimation& animation, std::optional<std::size_t> second_sequence);

} // namespace render::skinned

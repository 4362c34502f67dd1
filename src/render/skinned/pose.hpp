#pragma once
// Skeleton posing: sampling animation tracks, composing bones into model
// space, blends and bone turns, and moving mesh points by their weighted bone
// influences. Pure functions in served-game units and axes; each allocates
// only its result (posed_points and subtree blends also small per-bone tables),
// and the `_into` forms work in buffers their caller keeps.
//
// Quaternions are (x, y, z, w) with Hamilton products. The served game stores
// every orientation but the root's inverted, so a stored or sampled
// orientation becomes a local rotation by conjugation, except for bone 0.
#include "render/skinned/lanes.hpp"
#include "render/skinned/model.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace render::skinned {

using pkg_assets::skeletal::AnimTrack;

// A bone turn in model space about the bone's own origin, inherited by its children.
struct BoneOverride {
    std::size_t bone = 0;
    Quat rotation;
};

// A sequence and a frame in its key-time units; no sequence is the reference pose.
struct PoseChoice {
    std::optional<std::size_t> sequence;
    float frame = 0;
};

struct PosedSkeleton {
    std::vector<Vec3> points;      // one per mesh point
    std::vector<BonePose> poses;   // model space, one per bone
};

Quat multiply(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
// Scaled to unit length; a zero or non-finite length gives the identity.
Quat normalized(const Quat& q);
Vec3 rotate(const Quat& q, Vec3 v);
// From q0 towards q1 by u along the shorter arc (both taken at unit length).
Quat interpolate(const Quat& q0, const Quat& q1, float u);

// The track's pose at `frame`, `end` being the sequence's track time; the
// rotation is the stored, unconjugated one. `turns` are the track's key turns
// when it has them.
BonePose sample_track(const AnimTrack& track, float frame, float end, std::span<const KeyTurn> turns = {});
// Per key time of the track, its turn towards the key sample_track goes on
// to (the next, or key 0 after the last); none for a track sample_track holds
// at its first keys.
std::vector<KeyTurn> key_turns(const AnimTrack& track);

// Local poses, one per bone: the sampled sequence or the reference pose.
std::vector<BonePose> collect_bone_entries(const SkinnedModel& model, PoseChoice choice);
// The same into `local` (sized to the bones), for only the bones `only` marks
// (every bone when it is empty); the others keep what they held.
void collect_bone_entries_into(const SkinnedModel& model, PoseChoice choice, std::span<const std::uint8_t> only,
                               std::vector<BonePose>& local);

// Model-space poses. A list shorter than the bones is refused.
std::expected<std::vector<BonePose>, std::string> to_model_space(std::span<const MeshBone> bones,
                                                                  std::span<const BonePose> local);
// Model space with bone turns applied after each bone is composed.
std::expected<std::vector<BonePose>, std::string> bone_pose_list(const SkinnedModel& model,
                                                                  std::span<const BonePose> local,
                                                                  std::span<const BoneOverride> overrides);

// Blends `source` into `target` by weight (clamped to at most 1; nothing at 0
// or below), for every bone or only the subtree under `subtree_root`.
void blend_rotations(const SkinnedModel& model, std::span<BonePose> target, std::span<const BonePose> source,
                     float weight, bool subtree_only, std::size_t subtree_root);

// Whether `ancestor` is `bone` or lies above it (at most 64 steps up).
bool is_self_or_ancestor(std::span<const MeshBone> bones, std::size_t ancestor, std::size_t bone);
// Per bone below `count`: 1 when is_self_or_ancestor(bones, root, bone).
std::vector<std::uint8_t> subtree_of(std::span<const MeshBone> bones, std::size_t root, std::size_t count);

// Mesh points moved by their influences; points hanging on or below a frozen
// bone sit at that bone's origin. Pose lists shorter than the bones are refused.
std::expected<std::vector<Vec3>, std::string> posed_points(const SkinnedModel& model, std::span<const BonePose> poses,
                                                           std::span<const std::size_t> frozen);

// posed_points into `scratch.points` as lanes; false (nothing written) for a short pose list.
bool posed_lanes(const SkinnedModel& model, std::span<const BonePose> poses, std::span<const std::size_t> frozen,
                 lanes::Scratch& scratch);

// collect_bone_entries, to_model_space and posed_points in one call.
PosedSkeleton pose_skeleton(const SkinnedModel& model, PoseChoice choice, std::span<const std::size_t> frozen);
// The same into `posed`, whose buffers (and the scratch's) are kept for the
// next call, so that posing every frame allocates only the first time.
void pose_skeleton_into(const SkinnedModel& model, PoseChoice choice, std::span<const std::size_t> frozen,
                        PosedSkeleton& posed, lanes::Scratch& scratch);

} // namespace render::skinned

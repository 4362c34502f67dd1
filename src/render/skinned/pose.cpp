#include "render/skinned/pose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace render::skinned {
namespace {

// Beyond this dot product two rotations are too close for sin θ to divide by.
constexpr float nearly_parallel = 1.0f - 1.0f / 8388608.0f; // 1 - 2^-23
constexpr int ancestor_steps = 64;

Vec3 stored_position(const std::vector<Vec3>& keys, std::size_t i)
{
    return keys.empty() ? Vec3{0.0f} : keys[std::min(i, keys.size() - 1)];
}

Quat stored_rotation(const std::vector<pkg_assets::skeletal::Quat>& keys, std::size_t i)
{
    return keys.empty() ? Quat{} : normalized(stored_quat(keys[std::min(i, keys.size() - 1)]));
}

// The highest key whose time the frame has reached, searching from the end; 0 when none (or NaN).
std::size_t key_at(const std::vector<float>& times, float frame)
{
    for (std::size_t i = times.size(); i-- > 0;)
        if (frame >= times[i])
            return i;
    return 0;
}

Quat scaled(const Quat& q, float s)
{
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}

Quat added(const Quat& a, const Quat& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

float dot(const Quat& a, const Quat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Rotation matrix columns of a unit quaternion, for moving many points by one bone.
struct Rotation3 {
    Vec3 c0, c1, c2;
    Vec3 apply(Vec3 v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
};

Rotation3 rotation_of(const Quat& q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {{1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)},
            {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)},
            {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)}};
}

std::optional<std::string> short_pose_list(std::size_t poses, std::size_t bones)
{
    if (poses >= bones)
        return std::nullopt;
    return fmt::format("pose list of {} entries for {} bones", poses, bones);
}

BonePose compose(const BonePose& parent, const BonePose& local)
{
    return {multiply(parent.rotation, local.rotation), parent.translation + rotate(parent.rotation, local.translation)};
}

// The steps from `bone` up to `ancestor` (0 for the bone itself), at most 64;
// -1 when the walk up ends at bone 0 or leaves the list first.
int steps_up_to(std::span<const MeshBone> bones, std::size_t ancestor, std::size_t bone)
{
    std::size_t current = bone;
    for (int step = 0;; ++step) {
        if (current == ancestor)
            return step;
        if (current == 0 || current >= bones.size() || step == ancestor_steps)
            return -1;
        current = bones[current].parent;
    }
}

// The frozen bone that holds a point hanging on `bone`, first in list order.
std::optional<std::size_t> frozen_holder(std::span<const MeshBone> bones, std::span<const std::size_t> frozen,
                                         std::size_t bone)
{
    for (const std::size_t e : frozen)
        if (is_self_or_ancestor(bones, e, bone))
            return e;
    return std::nullopt;
}

// Local poses made model-space in place: a bone's parent comes before it, so
// the parent is already composed when the bone reads it.
std::optional<std::string> compose_in_place(std::span<const MeshBone> bones, std::span<BonePose> poses,
                                            std::span<const BoneOverride> overrides)
{
    for (std::size_t b = 0; b < bones.size(); ++b) {
        const std::size_t parent = bones[b].parent;
        if (b != 0) {
            if (parent >= b)
                return fmt::format("bone {} parent {} is not a lower index", b, parent);
            poses[b] = compose(poses[parent], poses[b]);
        }
        for (const BoneOverride& turn : overrides)
            if (turn.bone == b)
                poses[b].rotation = multiply(turn.rotation, poses[b].rotation);
    }
    return std::nullopt;
}

std::expected<std::vector<BonePose>, std::string> bone_pose_list_of(std::span<const MeshBone> bones,
                                                                     std::span<const BonePose> local,
                                                                     std::span<const BoneOverride> overrides)
{
    if (const auto refused = short_pose_list(local.size(), bones.size()))
        return std::unexpected(*refused);
    std::vector<BonePose> poses(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(bones.size()));
    if (auto refused = compose_in_place(bones, poses, overrides))
        return std::unexpected(std::move(*refused));
    return poses;
}

} // namespace

Quat multiply(const Quat& a, const Quat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat conjugate(const Quat& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

Quat normalized(const Quat& q)
{
    const float length = std::sqrt(dot(q, q));
    // A zero stored rotation would turn every point below it into NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return Quat{};
    return scaled(q, 1.0f / length);
}

Vec3 rotate(const Quat& q, Vec3 v)
{
    // q v q^-1 for a unit q, in the form with two cross products.
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = 2.0f * glm::cross(u, v);
    return v + q.w * t + glm::cross(u, t);
}

namespace {

// Two rotations at unit length, the second on the first's side, and the
// cosine of the angle between them.
struct ArcEnds {
    Quat q0, q1;
    float d = 1;
};

ArcEnds arc_ends(const Quat& from, const Quat& towards)
{
    ArcEnds ends{normalized(from), normalized(towards)};
    ends.d = dot(ends.q0, ends.q1);
    if (ends.d < 0.0f) {
        ends.q1 = scaled(ends.q1, -1.0f);
        ends.d = -ends.d;
    }
    return ends;
}

KeyTurn turn_between(const ArcEnds& ends)
{
    if (ends.d > nearly_parallel)
        return {};
    const float theta = std::acos(ends.d);
    return {theta, std::sin(theta)};
}

Quat along_arc(const ArcEnds& ends, const KeyTurn& turn, float u)
{
    if (ends.d > nearly_parallel)
        return normalized(added(scaled(ends.q0, 1.0f - u), scaled(ends.q1, u)));
    return scaled(added(scaled(ends.q0, std::sin((1.0f - u) * turn.angle)), scaled(ends.q1, std::sin(u * turn.angle))),
                  1.0f / turn.sine);
}

// The key a track goes on to from key i of n: the next, or key 0 after the last.
std::size_t key_after(std::size_t i, std::size_t n)
{
    return i + 1 < n ? i + 1 : 0;
}

bool interpolates(const AnimTrack& track)
{
    return track.key_times.size() >= 2 && (track.rotation_keys.size() >= 2 || track.position_keys.size() >= 2);
}

} // namespace

Quat interpolate(const Quat& from, const Quat& towards, float u)
{
    const ArcEnds ends = arc_ends(from, towards);
    return along_arc(ends, turn_between(ends), u);
}

std::vector<KeyTurn> key_turns(const AnimTrack& track)
{
    std::vector<KeyTurn> turns;
    if (!interpolates(track))
        return turns;
    const std::size_t n = track.key_times.size();
    turns.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        turns.push_back(turn_between(arc_ends(stored_rotation(track.rotation_keys, i),
                                              stored_rotation(track.rotation_keys, key_after(i, n)))));
    return turns;
}

BonePose sample_track(const AnimTrack& track, float frame, float end, std::span<const KeyTurn> turns)
{
    const auto& rotations = track.rotation_keys;
    const auto& positions = track.position_keys;
    const auto& times = track.key_times;
    if (!interpolates(track))
        return {stored_rotation(rotations, 0), stored_position(positions, 0)};
    const std::size_t i = key_at(times, frame);
    const std::size_t j = key_after(i, times.size());
    // Past the last key the track runs back to key 0, reached at the end time.
    const float next_time = j != 0 ? times[j] : std::fmax(end, times[i] + 0.001f);
    float u = (frame - times[i]) / std::fmax(next_time - times[i], 0.0001f);
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    const ArcEnds ends = arc_ends(stored_rotation(rotations, i), stored_rotation(rotations, j));
    const Quat rotation = along_arc(ends, turns.size() == times.size() ? turns[i] : turn_between(ends), u);
    const Vec3 translation = (1.0f - u) * stored_position(positions, i) + u * stored_position(positions, j);
    return {rotation, translation};
}

void collect_bone_entries_into(const SkinnedModel& model, PoseChoice choice, std::span<const std::uint8_t> only,
                               std::vector<BonePose>& local)
{
    const std::vector<MeshBone>& bones = model.mesh.bones;
    const AnimSequence* sequence = nullptr;
    if (model.animation && choice.sequence && *choice.sequence < model.animation->sequences.size())
        sequence = &model.animation->sequences[*choice.sequence];
    local.resize(bones.size());
    const std::vector<std::vector<KeyTurn>>* turns = nullptr;
    if (sequence && *choice.sequence < model.animation->turns.size())
        turns = &model.animation->turns[*choice.sequence];
    for (std::size_t b = 0; b < bones.size(); ++b) {
        if (!only.empty() && (b >= only.size() || !only[b]))
            continue;
        const std::optional<std::uint32_t> track = b < model.bone_tracks.size() ? model.bone_tracks[b] : std::nullopt;
        if (sequence && track && *track < sequence->tracks.size())
            local[b] = sample_track(sequence->tracks[*track], choice.frame, sequence->track_length,
                                    turns && *track < turns->size() ? std::span((*turns)[*track])
                                                                    : std::span<const KeyTurn>());
        else
            local[b] = {normalized(stored_quat(bones[b].orientation)), bones[b].position};
        if (b != 0)
            local[b].rotation = conjugate(local[b].rotation);
    }
}

std::vector<BonePose> collect_bone_entries(const SkinnedModel& model, PoseChoice choice)
{
    std::vector<BonePose> local;
    collect_bone_entries_into(model, choice, {}, local);
    return local;
}

std::expected<std::vector<BonePose>, std::string> to_model_space(std::span<const MeshBone> bones,
                                                                  std::span<const BonePose> local)
{
    return bone_pose_list_of(bones, local, {});
}

std::expected<std::vector<BonePose>, std::string> bone_pose_list(const SkinnedModel& model,
                                                                  std::span<const BonePose> local,
                                                                  std::span<const BoneOverride> overrides)
{
    return bone_pose_list_of(model.mesh.bones, local, overrides);
}

bool is_self_or_ancestor(std::span<const MeshBone> bones, std::size_t ancestor, std::size_t bone)
{
    return steps_up_to(bones, ancestor, bone) >= 0;
}

std::vector<std::uint8_t> subtree_of(std::span<const MeshBone> bones, std::size_t root, std::size_t count)
{
    // Steps from each bone up to the root, -1 when not below it; a bone whose
    // parent comes first takes its parent's count plus one.
    std::vector<int> steps(count, -1);
    std::vector<std::uint8_t> inside(count, 0);
    for (std::size_t b = 0; b < count; ++b) {
        if (b != root && b != 0 && b < bones.size() && bones[b].parent < b) {
            const int above = steps[bones[b].parent];
            steps[b] = above >= 0 && above < ancestor_steps ? above + 1 : -1;
        } else {
            steps[b] = steps_up_to(bones, root, b);
        }
        inside[b] = steps[b] >= 0;
    }
    return inside;
}

void blend_rotations(const SkinnedModel& model, std::span<BonePose> target, std::span<const BonePose> source,
                     float weight, bool subtree_only, std::size_t subtree_root)
{
    if (!(weight > 0.0f))
        return;
    weight = std::min(weight, 1.0f);
    const std::size_t n = std::min(target.size(), source.size());
    const std::vector<std::uint8_t> inside =
        subtree_only ? subtree_of(model.mesh.bones, subtree_root, n) : std::vector<std::uint8_t>();
    for (std::size_t b = 0; b < n; ++b) {
        if (subtree_only && !inside[b])
            continue;
        if (weight == 1.0f) {
            target[b] = source[b];
            continue;
        }
        target[b].rotation = interpolate(target[b].rotation, source[b].rotation, weight);
        target[b].translation = (1.0f - weight) * target[b].translation + weight * source[b].translation;
    }
}

namespace {

// The bones' matrices (and frozen holders) in the scratch.
void bone_matrices(const SkinnedModel& model, std::span<const BonePose> poses, std::span<const std::size_t> frozen,
                   lanes::Scratch& scratch)
{
    const std::vector<MeshBone>& bones = model.mesh.bones;
    scratch.bones.resize(bones.size());
    for (std::size_t b = 0; b < bones.size(); ++b) {
        const Rotation3 r = rotation_of(poses[b].rotation);
        scratch.bones[b] = {lanes::load3(r.c0), lanes::load3(r.c1), lanes::load3(r.c2),
                            lanes::load3(poses[b].translation)};
    }
    // A bone under a frozen one puts its points at that bone's origin.
    scratch.held.assign(frozen.empty() ? 0 : bones.size(), 0);
    for (std::size_t b = 0; b < scratch.held.size(); ++b)
        if (const auto holder = frozen_holder(bones, frozen, b)) {
            scratch.held[b] = 1;
            scratch.bones[b].t = lanes::load3(poses[*holder].translation);
        }
}

inline lanes::F4 lanes_of(const lanes::F4& v)
{
    return v;
}
inline lanes::F4 lanes_of(const Vec3& v)
{
    return lanes::load3(v);
}
inline void store_lanes(lanes::F4& out, lanes::F4 v)
{
    out = v;
}
inline void store_lanes(Vec3& out, lanes::F4 v)
{
    out = lanes::store3(v);
}

// Adds each listed influence's weighted point into `point(i)` (zeroed by the
// caller), in list order: influence_at(k) for k < count. A point's influences
// usually follow each other: their sum stays in a register until the point
// changes (the same additions in the same order).
template <bool AnyHeld, bool Checked, class PointRef, class InfluenceAt>
void accumulate_influences(const SkinnedModel& model, const lanes::Scratch& scratch, const PointRef& point,
                           std::size_t count, const InfluenceAt& influence_at)
{
    const std::size_t point_count = model.mesh.points.size();
    const std::size_t bone_count = model.mesh.bones.size();
    const lanes::Affine4* matrices = scratch.bones.data();
    const std::uint8_t* held = scratch.held.data();
    const auto* influences = model.mesh.influences.data();
    const Vec3* offsets = model.influence_offsets.data();
    std::size_t run_point = point_count;
    lanes::F4 sum{};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = influence_at(k);
        const auto& influence = influences[i];
        if (!Checked && (influence.point >= point_count || influence.bone >= bone_count))
            continue; // refused at load; kept safe for hand-made models
        const lanes::Affine4& m = matrices[influence.bone];
        const Vec3& o = offsets[i];
        const lanes::F4 position =
            AnyHeld && held[influence.bone]
                ? m.t
                : m.t + ((m.c0 * lanes::splat(o.x) + m.c1 * lanes::splat(o.y)) + m.c2 * lanes::splat(o.z));
        if (influence.point != run_point) {
            if (run_point < point_count)
                store_lanes(point(run_point), sum);
            run_point = influence.point;
            sum = lanes_of(point(run_point));
        }
        sum += lanes::splat(influence.weight) * position;
    }
    if (run_point < point_count)
        store_lanes(point(run_point), sum);
}

// Eight points side by side; only ever inlined into the entry points below,
// so the warning on returning 32-byte vectors without AVX does not apply. It
// is given at the end of the file, so it stays off to there; arguments go by
// reference, as GCC notes their passing whatever the pragma says.
#pragma GCC diagnostic ignored "-Wpsabi"
using F8 = float __attribute__((vector_size(32)));

inline F8 load8(const std::array<float, 8>& v)
{
    F8 lanes;
    std::memcpy(&lanes, v.data(), sizeof lanes);
    return lanes;
}

// One coordinate of eight offsets moved by a bone, in the order the
// one-influence loop works it out: t + ((c0 x + c1 y) + c2 z). A float with a
// vector takes the float in every lane, read straight from memory into all eight.
inline F8 moved(const lanes::Affine4& m, int axis, const F8& x, const F8& y, const F8& z)
{
    return m.t[axis] + ((m.c0[axis] * x + m.c1[axis] * y) + m.c2[axis] * z);
}

struct Sums8 {
    F8 x{}, y{}, z{};
};

// A group's points, each the sum of its weighted influences from zero in
// influence order, as the one-influence loop adds them.
template <bool AnyHeld>
Sums8 group_sums(const InfluenceGroups& all, const InfluenceGroup& group, const lanes::Scratch& scratch)
{
    Sums8 sums;
    for (std::uint32_t j = group.first; j < group.first + group.influences; ++j) {
        const std::uint32_t bone = all.bones[j];
        const lanes::Affine4& m = scratch.bones[bone];
        const InfluenceLanes& lanes = all.lanes[j];
        const F8 weight = load8(lanes.weight);
        if (AnyHeld && scratch.held[bone]) {
            sums.x += weight * m.t[0];
            sums.y += weight * m.t[1];
            sums.z += weight * m.t[2];
            continue;
        }
        const F8 x = load8(lanes.x), y = load8(lanes.y), z = load8(lanes.z);
        sums.x += weight * moved(m, 0, x, y, z);
        sums.y += weight * moved(m, 1, x, y, z);
        sums.z += weight * moved(m, 2, x, y, z);
    }
    return sums;
}

// Four points from their coordinates side by side, lane 3 zero.
std::array<lanes::F4, 4> points_of(lanes::F4 x, lanes::F4 y, lanes::F4 z)
{
    const lanes::F4 zero{};
    const lanes::F4 xy01 = __builtin_shufflevector(x, y, 0, 4, 1, 5); // x0 y0 x1 y1
    const lanes::F4 xy23 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    const lanes::F4 z01 = __builtin_shufflevector(z, zero, 0, 4, 1, 5); // z0 0 z1 0
    const lanes::F4 z23 = __builtin_shufflevector(z, zero, 2, 6, 3, 7);
    return {__builtin_shufflevector(xy01, z01, 0, 1, 4, 5), __builtin_shufflevector(xy01, z01, 2, 3, 6, 7),
            __builtin_shufflevector(xy23, z23, 0, 1, 4, 5), __builtin_shufflevector(xy23, z23, 2, 3, 6, 7)};
}

// Points first .. first + 3 of a group, from the half of its sums they sit in.
template <class PointRef>
void store_four(const InfluenceGroup& group, std::uint32_t first, lanes::F4 x, lanes::F4 y, lanes::F4 z,
                const PointRef& point)
{
    using Point = std::remove_reference_t<decltype(point(0))>;
    if constexpr (std::is_same_v<Point, Vec3>) {
        if (group.consecutive) {
            lanes::store_packed(&point(group.points[0]) + first, lanes::Columns{x, y, z});
            return;
        }
    }
    const std::array<lanes::F4, 4> points = points_of(x, y, z);
    for (std::uint32_t k = 0; k < 4 && first + k < group.used; ++k)
        store_lanes(point(group.points[first + k]), points[k]);
}

template <class PointRef>
void store_group(const InfluenceGroup& group, const Sums8& sums, const PointRef& point)
{
    const auto low = [](const F8& v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); };
    const auto high = [](const F8& v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); };
    store_four(group, 0, low(sums.x), low(sums.y), low(sums.z), point);
    if (group.used > 4)
        store_four(group, 4, high(sums.x), high(sums.y), high(sums.z), point);
}

// A built model's points group by group, then the ungrouped ones an influence at a time.
template <bool AnyHeld, class PointRef>
void accumulate_grouped(const SkinnedModel& model, const lanes::Scratch& scratch, const PointRef& point)
{
    const InfluenceGroups& all = model.influence_groups;
    for (const InfluenceGroup& group : all.groups)
        store_group(group, group_sums<AnyHeld>(all, group, scratch), point);
    const std::uint32_t* ungrouped = all.ungrouped.data();
    accumulate_influences<AnyHeld, true>(model, scratch, point, all.ungrouped.size(),
                                         [ungrouped](std::size_t k) { return ungrouped[k]; });
}

// Every influence in list order.
template <bool AnyHeld, bool Checked, class PointRef>
void accumulate_all(const SkinnedModel& model, const lanes::Scratch& scratch, const PointRef& point)
{
    const std::size_t n = std::min(model.mesh.influences.size(), model.influence_offsets.size());
    accumulate_influences<AnyHeld, Checked>(model, scratch, point, n, [](std::size_t k) { return k; });
}

// Without frozen bones no point needs the test for a held bone, and a built
// model's influences need no test of their indices and come in groups.
template <class PointRef>
void accumulate_points(const SkinnedModel& model, std::span<const BonePose> poses,
                       std::span<const std::size_t> frozen, lanes::Scratch& scratch, const PointRef& point)
{
    bone_matrices(model, poses, frozen, scratch);
    const bool checked = model.influences_checked == SkinnedModel::CheckedCounts{
                                                         model.mesh.influences.size(), model.mesh.points.size(),
                                                         model.mesh.bones.size()};
    const InfluenceGroups& groups = model.influence_groups;
    const bool grouped = checked && (!groups.groups.empty() || !groups.ungrouped.empty());
    const bool any_held = !scratch.held.empty();
    if (grouped)
        any_held ? accumulate_grouped<true>(model, scratch, point) : accumulate_grouped<false>(model, scratch, point);
    else if (checked)
        any_held ? accumulate_all<true, true>(model, scratch, point) : accumulate_all<false, true>(model, scratch, point);
    else
        any_held ? accumulate_all<true, false>(model, scratch, point)
                 : accumulate_all<false, false>(model, scratch, point);
}

} // namespace

SKINNED_LANES_ENTRY
bool posed_lanes(const SkinnedModel& model, std::span<const BonePose> poses, std::span<const std::size_t> frozen,
                 lanes::Scratch& scratch)
{
    if (poses.size() < model.mesh.bones.size())
        return false;
    scratch.points.assign(model.mesh.points.size(), lanes::F4{});
    lanes::F4* points = scratch.points.data();
    accumulate_points(model, poses, frozen, scratch, [points](std::size_t i) -> lanes::F4& { return points[i]; });
    return true;
}

SKINNED_LANES_ENTRY
std::expected<std::vector<Vec3>, std::string> posed_points(const SkinnedModel& model, std::span<const BonePose> poses,
                                                           std::span<const std::size_t> frozen)
{
    if (const auto refused = short_pose_list(poses.size(), model.mesh.bones.size()))
        return std::unexpected(*refused);
    lanes::Scratch scratch;
    std::vector<Vec3> points(model.mesh.points.size(), Vec3{0.0f});
    accumulate_points(model, poses, frozen, scratch,
                      [&points](std::size_t i) -> Vec3& { return points[i]; });
    return points;
}

SKINNED_LANES_ENTRY
void pose_skeleton_into(const SkinnedModel& model, PoseChoice choice, std::span<const std::size_t> frozen,
                        PosedSkeleton& posed, lanes::Scratch& scratch)
{
    collect_bone_entries_into(model, choice, {}, posed.poses);
    // Zeroed as bytes: a fill of 12-byte points is a loop of two stores each.
    posed.points.resize(model.mesh.points.size());
    std::memset(static_cast<void*>(posed.points.data()), 0, posed.points.size() * sizeof(Vec3));
    if (compose_in_place(model.mesh.bones, posed.poses, {})) {
        posed.poses.clear();
        return;
    }
    Vec3* points = posed.points.data();
    accumulate_points(model, posed.poses, frozen, scratch, [points](std::size_t i) -> Vec3& { return points[i]; });
}

PosedSkeleton pose_skeleton(const SkinnedModel& model, PoseChoice choice, std::span<const std::size_t> frozen)
{
    PosedSkeleton posed;
    lanes::Scratch scratch;
    pose_skeleton_into(model, choice, frozen, posed, scratch);
    return posed;
}

} // namespace render::skinned

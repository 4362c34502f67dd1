/*
 * Generates a skinned mesh and matching animation from plain arithmetic, so every run gets the
 * same input without reading any asset. tube_mesh lays out the bones, then rings of points with
 * their wedges and influences, then the faces that join neighbouring rings. walk makes one track
 * per bone and repeats the set under each requested name. The two share only the bone names and
 * the bone count, so a mesh of another size needs that count passed to walk as well.
 */
#pragma once
// A tube-shaped skinned model for the skinning benchmarks: points in rings
// around a branching skeleton, each point on the two bones nearest along the
// tube, and looping sequences in which every bone swings through ten keys.
#include "render/skinned/model.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace bench_tube {

using namespace render::skinned;
using pkg_assets::skeletal::AnimTrack;

// Needs at least two bones, as each point is also tied to the bone after its own, and two rings
// for there to be any faces.
struct TubeSize {
    std::uint32_t bones = 60;
    std::uint32_t rings = 100;      // along the body
    std::uint32_t ring_points = 40; // around it
};

// Quaternion, w last, for a rotation about the axis (x, y, z). The axis must have length 1, as (0,
// 0.6, 0.8) has, or the result is not a unit quaternion.
inline pkg_assets::skeletal::Quat turn(float x, float y, float z, float radians)
{
    const float s = std::sin(radians / 2);
    return {x * s, y * s, z * s, std::cos(radians / 2)};
}

// A tube around a branching skeleton: by default 4,000 points on 60 bones.
inline SkeletalMeshData tube_mesh(const TubeSize& size = {})
{
    const std::uint32_t bone_count = size.bones, rings = size.rings, ring_points = size.ring_points;
    SkeletalMeshData mesh;
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        // The root is its own parent. Every seventh bone branches off bone b / 2 (14 hangs on 7,
        // 21 on 10), the others continue the chain; a parent's index is below its child's.
        const std::uint32_t parent = b == 0 ? 0 : (b % 7 == 0 ? b / 2 : b - 1);
        mesh.bones.push_back({"bone" + std::to_string(b), turn(0, 0, 1, 0.01f * static_cast<float>(b)), parent,
                              {b == 0 ? 0.0f : 2.0f, 0.0f, 0.0f}});
    }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t p = 0; p < ring_points; ++p) {
            const float angle = 6.2831853f * static_cast<float>(p) / ring_points;
            mesh.points.push_back({static_cast<float>(r) * 1.2f, 5 * std::cos(angle), 5 * std::sin(angle)});
            const auto point = static_cast<std::uint32_t>(mesh.points.size() - 1);
            // Integer division keeps bone + 1 in range: with the defaults, ring 99 gives 99 * 59 /
            // 100 = 58, so its second bone is 59, the last.
            const std::uint32_t bone = r * (bone_count - 1) / rings;
            mesh.wedges.push_back({point, static_cast<float>(p) / ring_points, static_cast<float>(r) / rings});
            mesh.influences.push_back({point, bone, 0.75f});
            mesh.influences.push_back({point, bone + 1, 0.25f});
        }
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t p = 0; p < ring_points; ++p) {
            // The modulo closes the ring: for r = 0 and p = 39, a is 39, b is 0, c is 79 and d is
            // 40. There is one wedge per point, so these numbers serve as indices of both.
            const std::uint32_t a = r * ring_points + p, b = r * ring_points + (p + 1) % ring_points;
            const std::uint32_t c = a + ring_points, d = b + ring_points;
            const std::uint32_t material = r < rings / 2 ? 0 : 1;
            mesh.faces.push_back({{a, b, d}, material});
            mesh.faces.push_back({{a, d, c}, material});
        }
    mesh.material_textures = {0, 1};
    mesh.scale = {1, 1, 1};
    return mesh;
}

// Sequences of 30 frames, every bone swinging through ten keys.
inline MeshAnimationData walk(const std::vector<std::string>& names = {"Walk"}, std::uint32_t bone_count = 60)
{
    MeshAnimationData animation;
    AnimSequence sequence;
    sequence.frame_count = 30;
    sequence.rate = 30;
    sequence.track_length = 30;
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        animation.bone_names.push_back("bone" + std::to_string(b));
        AnimTrack track;
        for (int k = 0; k < 10; ++k) {
            // Neighbouring bones are 0.6 radians apart in phase, so the swing travels down the
            // skeleton.
            const float phase = static_cast<float>(k + b) * 0.6f;
            track.rotation_keys.push_back(turn(0, 0.6f, 0.8f, 0.3f * std::sin(phase)));
            track.position_keys.push_back({b == 0 ? 0.0f : 2.0f, 0.1f * std::cos(phase), 0.0f});
            track.key_times.push_back(static_cast<float>(k) * 3.0f);
        }
        sequence.tracks.push_back(std::move(track));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // One sequence is renamed and copied in for each name, so they differ in name only; an
        // empty list leaves the bone names without sequences.
        sequence.name = names[i];
        animation.sequences.push_back(sequence);
    }
    return animation;
}

} // namespace bench_tube

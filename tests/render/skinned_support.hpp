#pragma once
// Hand-made skeletal meshes and animations for the skinned-model tests.
#include "render/skinned/model.hpp"
#include "render/skinned/pose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace render::skinned::testing {

using pkg_assets::skeletal::AnimTrack;
using pkg_assets::skeletal::BoneInfluence;
using pkg_assets::skeletal::MeshFace;
using pkg_assets::skeletal::MeshWedge;

inline MeshBone bone(std::string name, std::uint32_t parent, Vec3 position,
                     pkg_assets::skeletal::Quat orientation = {0, 0, 0, 1})
{
    return MeshBone{std::move(name), orientation, parent, position};
}

// A quaternion of `degrees` about a unit axis, in stored (x, y, z, w) order.
inline pkg_assets::skeletal::Quat turn(Vec3 axis, float degrees)
{
    const double half = degrees * 3.14159265358979323846 / 360.0;
    const auto s = static_cast<float>(std::sin(half));
    return {axis.x * s, axis.y * s, axis.z * s, static_cast<float>(std::cos(half))};
}

// One wedge per point, UV (0, 0).
inline std::vector<MeshWedge> wedge_per_point(std::size_t points)
{
    std::vector<MeshWedge> wedges;
    for (std::size_t i = 0; i < points; ++i)
        wedges.push_back({static_cast<std::uint32_t>(i), 0.0f, 0.0f});
    return wedges;
}

// Root at the origin and Arm 10 units along x; points 0 and 1 hang on the
// root, 2 and 3 on the arm.
inline SkeletalMeshData two_bone_mesh()
{
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0}), bone("Arm", 0, {10, 0, 0})};
    mesh.points = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    mesh.wedges = wedge_per_point(4);
    mesh.faces = {MeshFace{{0, 1, 2}, 0}, MeshFace{{1, 3, 2}, 0}};
    mesh.influences = {{0, 0, 1.0f}, {1, 0, 1.0f}, {2, 1, 1.0f}, {3, 1, 1.0f}};
    mesh.material_textures = {0};
    mesh.scale = {1, 1, 1};
    return mesh;
}

// A track that holds one rotation and position for every frame.
inline AnimTrack still_track(pkg_assets::skeletal::Quat rotation, Vec3 position)
{
    return AnimTrack{{rotation}, {position}, {0.0f}};
}

inline AnimSequence sequence(std::string name, std::vector<AnimTrack> tracks, float length = 10.0f)
{
    AnimSequence s;
    s.name = std::move(name);
    s.tracks = std::move(tracks);
    s.frame_count = 10;
    s.rate = 30.0f;
    s.track_length = length;
    return s;
}

// Builds the model without engine meshes that matter (a private store).
inline SkinnedModel model_of(SkeletalMeshData mesh, std::optional<MeshAnimationData> animation = std::nullopt,
                             bool with_normals = true)
{
    core::Assets<gpu::Mesh> meshes;
    auto built = build_skinned_model(std::move(mesh), std::move(animation), with_normals, "Test.Mesh", meshes, {});
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : SkinnedModel{};
}

inline void expect_vec_near(Vec3 got, Vec3 want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace render::skinned::testing

#pragma once
// A package of animated skeletal meshes for decoration tests and the sample
// install: a double-sided banner whose free edge swings about the vertical.
#include "pkg_assets_testing/bytes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace pkg_assets::testing {

struct BannerPackageSpec {
    std::string mesh = "Banner";
    std::string animation = "BannerAnims";
    // Bones in order: the root, the pole (child of the root), the swinging
    // edge and a spare bone (children of the pole).
    std::vector<std::string> bones = {"Root", "Helicopter", "Object01", "back_blades"};
    std::vector<std::string> sequences = {"Fly"};
    std::int32_t frames = 8;
    float rate = 8.0f;
    float width = 64.0f, height = 48.0f;
    // The texture of its one material: an import "Package.Texture", or none.
    std::string texture_package;
    std::string texture;
    // With a texture: a second material of this texture (same package) on the
    // back side, so that the mesh has two parts.
    std::string second_texture;
    // The skin slot of the back side's material (slots below it repeat the
    // second texture).
    std::uint32_t second_slot = 1;
    // Further skeletal meshes of the same skeleton, animation and materials.
    std::vector<std::string> more_meshes;
};

// One MeshAnimation export and the SkeletalMesh exports driven by it.
ByteVec banner_package(const BannerPackageSpec& spec);

} // namespace pkg_assets::testing

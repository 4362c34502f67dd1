#pragma once
// Zed ragdolls as other modules see them: a karma ragdoll bound to a
// skeleton, the bodies of a ragdoll and the entity that owns them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/entity.hpp"
#include "pkg_assets/karma.hpp"
#include "render/skinned/model.hpp"

namespace zeds::ragdoll {

// One joint of a ragdoll: its part, its limits and the largest angles it
// reached (radians).
struct RagdollJoint {
    std::size_t part = 0; // into the ragdoll's parts
    float swing_limit = 0.0f;
    float twist_limit = 0.0f;
    float max_swing = 0.0f;
    float max_twist = 0.0f;
};

// One part (body) of a ragdoll, bound to the skeleton bone of its name.
struct RagdollPart {
    std::string name;
    std::vector<pkg_assets::karma::KarmaPrimitive> geometries;
    std::size_t bone = 0;
    float mass = 0.0f; // as the karma data gives it
    std::array<float, 3> mass_offset{};
};

// One karma joint of a description, its parts bound by index. Served-game axes,
// karma units.
struct DescJoint {
    std::size_t part1 = 0;
    std::size_t part2 = 0;
    std::uint8_t kind = 0;     // 1 hinge, else skeletal
    std::uint8_t flag = 0;     // a hinge's limited flag, a skeletal joint's twist type
    std::array<float, 2> limits{}; // hinge low/high, or the cone half angles about x and y
    float twist_half_angle = 0.0f;
    std::uint32_t cone_type = 0;
    std::array<float, 3> pos1{}, pos2{}, primary_axis1{}, primary_axis2{}, orthogonal_axis1{}, orthogonal_axis2{};
};

// A karma ragdoll bound to one skeleton; never changed after it is built.
struct RagdollDesc {
    std::string name;
    std::vector<RagdollPart> parts;
    std::vector<DescJoint> joints;
    std::vector<std::size_t> bone_parts; // per skeleton bone: the part that drives it
    std::size_t root = 0;
    float inv_scale = 1.0f; // mesh units per karma unit
    std::string summary;    // how well the joints fit the mesh, for the loaders' log lines
};

// Binds the asset to the model's skeleton and measures the fit in its
// reference pose; the error names the first part or joint that cannot bind.
std::expected<RagdollDesc, std::string> build_ragdoll(const pkg_assets::karma::KarmaAsset& asset,
                                                      const render::skinned::SkinnedModel& model);
// For each bone of [first, end): the part on it, else on its nearest ancestor, else the root part.
std::vector<std::size_t> map_bones_to_parts(const std::vector<RagdollPart>& parts, std::size_t root,
                                            const std::vector<pkg_assets::skeletal::MeshBone>& bones,
                                            std::size_t first, std::size_t end);
// "name:mass" for every part lighter than the physics minimum.
std::vector<std::string> format_pairs(const std::vector<RagdollPart>& parts);
// arccos by the eight-coefficient polynomial (Abramowitz and Stegun 4.4.46).
float polynomial_acos(float c);

// Component of each physics body of a zed ragdoll.
struct RagdollBody {};

// Component of the entity that owns a ragdoll: its body entities.
struct RagdollState {
    std::vector<core::Entity> bodies;
};

} // namespace zeds::ragdoll

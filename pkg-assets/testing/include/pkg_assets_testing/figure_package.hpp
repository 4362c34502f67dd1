#pragma once
// Packages of solid human-like figures for the sample install: a skeleton of
// seventeen bones (pelvis, spine, chest, neck, head, upper and lower arms,
// hands, thighs, shins, feet) with tapered, bevelled textured blocks on each
// bone (shoulders over a narrower trunk, the arms hanging clear of it, the
// legs apart, a neck and a jaw), and sequences that move it: idle, walk and
// run cycles, attack swings, flinches, deaths, jumps and a weapon hold, with
// named notifies.
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/zed_package.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pkg_assets::testing {

enum class FigureBone : std::uint8_t {
    Pelvis, Spine, Chest, Neck, Head,
    LeftUpperArm, LeftForearm, LeftHand, RightUpperArm, RightForearm, RightHand,
    LeftThigh, LeftShin, LeftFoot, RightThigh, RightShin, RightFoot,
};
inline constexpr std::size_t FIGURE_BONES = 17;

enum class FigureMotion : std::uint8_t { Still, Idle, Walk, Run, Attack, Flinch, Death, Jump, Hold, Scream };

struct FigureSequenceSpec {
    std::string name;
    FigureMotion motion = FigureMotion::Still;
    std::int32_t frames = 8;
    float rate = 10;
    std::vector<ZedNotifySpec> notifies;
    std::vector<float> root_drops; // per key: how far the pelvis sinks below its rest height
    // Whether the right arm holds a weapon forward through the motion.
    bool holding = false;
};

// The shape: the figure stands with its soles at `feet_z` and its crown
// `height` above them, facing +x.
struct FigureBuild {
    float height = 84;
    float feet_z = -34;
    float girth = 1;      // the limbs' and trunk's thickness
    float belly = 1;      // the spine's and chest's extra width and depth
    float arm_length = 1; // arms longer or shorter than a person's
    float head = 1;       // the head's size
    float stoop = 0;      // radians the chest leans forward at rest
};

struct FigureSpec {
    std::string mesh;
    std::string animation;
    // The bones' names in FigureBone order.
    std::array<std::string, FIGURE_BONES> bones;
    // Further bones, each (name, parent name, place from the parent), standing still, with no box.
    std::vector<std::pair<std::string, std::pair<std::string, std::array<float, 3>>>> extra_bones;
    FigureBuild build;
    std::vector<FigureSequenceSpec> sequences;
    std::vector<std::pair<std::string, std::string>> tags; // (alias, bone)
    // The skin: an import "Package.Texture" laid out as `figure_skin_texel` paints.
    std::string texture_package;
    std::string texture;
    bool bare_arms = false; // the forearms take the skin's columns rather than the shirt's
    // When named, the gut is a bone of its own under the spine with its own
    // box bulging forward, so that it can burst apart from the figure.
    std::string gut_bone;
};

// Where each bone's boxes take their texels in the 64 x 64 skin: columns 0-15
// skin, 16-31 the shirt, 32-47 the trousers, 48-55 the boots, 56-63 the face
// (the head's front); each box's height runs down the rows.
struct FigureColours {
    std::array<std::uint8_t, 3> skin, shirt, trousers, boots, eyes; // r, g, b
    std::uint32_t seed = 1; // the stains' and weave's pattern
    float stains = 0;       // share of the clothes darkened by dark red stains
};
// One texel of the skin as r, g, b, a.
std::array<std::uint8_t, 4> figure_skin_texel(const FigureColours& colours, std::uint32_t x, std::uint32_t y);
// The figures' MeshAnimation and SkeletalMesh exports, one pair per figure,
// and one notify object export per notify.
ByteVec figure_package(const std::vector<FigureSpec>& figures);

// ---- rigid models: boxes on bones, such as a weapon held in first person ----

// A box about `centre` (x forward, y right, z up) with `half` extents; its
// +x end's y and z extents scaled by `taper`; turned by `turn` (pitch about
// y, then yaw about z, radians) about its centre; drawn with `material`.
struct PartBox {
    std::uint16_t bone = 0;
    std::array<float, 3> centre{}, half{1, 1, 1};
    float taper = 1;
    std::array<float, 2> turn{};
    std::uint16_t material = 0;
};

struct RigidBone {
    std::string name;
    std::uint32_t parent = 0;
    std::array<float, 3> place{}; // from the parent, at rest
};

// One key of a rigid sequence: per bone a turn (pitch, roll, yaw; positive
// pitch lifts the bone's +x end) and a shift from its rest place.
struct RigidPose {
    std::vector<std::array<float, 3>> turn, shift;
};

struct RigidSequenceSpec {
    std::string name;
    std::int32_t frames = 8;
    float rate = 10;
    // Fills the pose at `ramp` (0 at the first key, 1 at the last) and `phase` (key / frames).
    std::function<void(float ramp, float phase, RigidPose& pose)> pose;
};

struct RigidMeshSpec {
    std::string mesh;
    std::string animation;
    std::vector<RigidBone> bones;
    std::vector<PartBox> boxes;
    std::vector<RigidSequenceSpec> sequences;
    // The skin slots' textures, each an import of `texture_package`; every
    // slot is one material of the mesh.
    std::string texture_package;
    std::vector<std::string> textures;
};

// The corners of `box` in model space: index bit 0 the x end (1: +x), bit 1
// the y side, bit 2 the z side.
std::array<std::array<float, 3>, 8> part_box_corners(const PartBox& box);
// Each side of a part box as four corner indices, counter-clockwise about its outward normal.
inline constexpr std::array<std::array<std::size_t, 4>, 6> PART_BOX_SIDES{
    {{1, 3, 7, 5}, {2, 0, 4, 6}, {3, 2, 6, 7}, {0, 1, 5, 4}, {4, 5, 7, 6}, {2, 3, 1, 0}}};

// Each mesh's MeshAnimation and SkeletalMesh exports.
ByteVec rigid_package(const std::vector<RigidMeshSpec>& meshes);

} // namespace pkg_assets::testing

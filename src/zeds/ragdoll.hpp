#pragma once
// Zed ragdolls: a Karma ragdoll asset bound to a skeleton (the description),
// the physics bodies and joints a dying zed becomes, and the measurements
// that watch them (joint angles, joint gaps, hinge angles).
//
// Mesh space is the served game's (X forward, Y right, Z up); bodies live in
// engine axes, where a served vector (x, y, z) is (y, z, -x).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.hpp"
#include "core/entity.hpp"
#include "core/transform.hpp"
#include "pkg_assets/karma.hpp"
#include "pkg_assets/skeletal.hpp"
#include "render/skinned/model.hpp"
#include "world/physics_dynamics.hpp"

namespace zeds::ragdoll {

using pkg_assets::karma::KarmaPrimitive;
using Vec3 = std::array<float, 3>;

// ---- the characters' ragdoll file

// Under the install folder.
inline constexpr std::string_view RAGDOLL_FILE = "KarmaData/BH_Characters_Fenn.ka";
// The served game's file is a few hundred kilobytes; larger files are refused unread.
inline constexpr std::uintmax_t RAGDOLL_FILE_LIMIT = std::uintmax_t{16} << 20;

// The whole file as UTF-8 (invalid sequences replaced by U+FFFD) parsed, or
// why it could not be read or parsed.
std::expected<pkg_assets::karma::KarmaAssets, std::string> read_ragdoll_file(const std::filesystem::path& path);

// ---- the description

struct RagdollPart {
    std::string name;
    std::vector<KarmaPrimitive> geometries;
    std::size_t bone = 0; // into the skeleton
    float mass = 0.0f;    // as the data gives it
    Vec3 mass_offset{};   // served axes, karma units
};

inline constexpr std::uint8_t HINGE = 1;

struct RagdollJoint {
    std::size_t part1 = 0; // into the parts
    std::size_t part2 = 0;
    std::uint8_t kind = 0;         // HINGE, anything else skeletal
    std::uint8_t flag = 0;         // hinge: limited; skeletal: twist type
    std::array<float, 2> limits{}; // hinge: low, high; skeletal: cone half angles about X and Y
    float twist_half_angle = 0.0f;
    std::uint32_t cone_type = 0;
    Vec3 pos1{}, pos2{}; // karma units
    Vec3 primary_axis1{}, primary_axis2{}, orthogonal_axis1{}, orthogonal_axis2{};
};

// A Karma ragdoll bound to one skeleton; never changed after it is built.
struct RagdollDesc {
    std::string name;
    std::vector<RagdollPart> parts;
    std::vector<RagdollJoint> joints;
    std::vector<std::size_t> bone_parts; // per skeleton bone: the part that drives it
    std::size_t root = 0;
    float inv_scale = 1.0f; // mesh units per karma unit
    std::string summary;    // the diagnostics line
};

// The description of `asset` on the skeleton of `model`, its fit measured in
// the reference pose, or why it cannot be made ("part P has no bone in the
// mesh", "joint part P is not a part", "ragdoll has no root part", "ragdoll
// scale S is not a positive finite number").
std::expected<RagdollDesc, std::string> build_ragdoll(const pkg_assets::karma::KarmaAsset& asset,
                                                      const render::skinned::SkinnedModel& model);

// The driving part of each bone in [first, end): the first part on the bone or
// on its nearest ancestor, else the root part.
std::vector<std::size_t> map_bones_to_parts(std::span<const RagdollPart> parts, std::size_t root,
                                            std::span<const pkg_assets::skeletal::MeshBone> bones, std::size_t first,
                                            std::size_t end);

// "name:mass" for every part lighter than the body minimum.
std::vector<std::string> format_pairs(std::span<const RagdollPart> parts);

// arccos by the eight-coefficient polynomial (Abramowitz and Stegun 4.4.46),
// error below 1e-7 rad; the cosine is expected in [-1, 1].
float polynomial_acos(float c);
// The same of a cosine clamped to [-1, 1]; not a number measures 0.
float clamped_acos(float cosine);

// ---- collider shapes and bone offsets

// One child of a part's collider from one Karma geometry, with the length
// scale K (mesh-to-world scale times the description's inv_scale).
std::vector<world::physics::ChildShape> part_shapes(std::span<const KarmaPrimitive> geometries, float k);

// A bone's rotation and translation relative to another bone.
struct BoneOffset {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
};

// A bone's world transform (engine axes and units).
struct BoneTransform {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
};

// For bones [first, end): each bone relative to the bone of the part that
// drives it.
std::vector<BoneOffset> bone_offsets(std::span<const BoneTransform> bones, const RagdollDesc& desc, std::size_t first,
                                     std::size_t end);

// ---- starting a ragdoll

// Where a skeletal mesh stands in the world.
struct MeshPlacement {
    glm::mat3 basis{1.0f}; // mesh space (served axes) to world (engine axes)
    float scale = 0.02f;   // mesh units to metres
    glm::vec3 origin{0.0f};
};

// How the zed moved when it died (engine axes).
struct DeathMotion {
    std::optional<glm::vec3> centre; // the spin turns about it; else about the root body
    glm::vec3 linear_velocity{0.0f};
    glm::vec3 angular_velocity{0.0f};
};

// Component of each physics body of a ragdoll.
struct RagdollBody {};

// One joint's attachment points in its two bodies' frames (metres, engine axes).
struct AnchorPair {
    std::size_t part1 = 0;
    std::size_t part2 = 0;
    glm::vec3 anchor1{0.0f};
    glm::vec3 anchor2{0.0f};
};

// A skeletal joint's frames in its two bodies and the largest angles it
// reached about its primary axis (the frames' y), radians.
struct JointTracker {
    glm::quat frame1{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat frame2{1.0f, 0.0f, 0.0f, 0.0f};
    std::size_t part1 = 0;
    std::size_t part2 = 0;
    float cone_limit = 0.0f;
    float twist_limit = 0.0f;
    float max_swing = 0.0f;
    float max_twist = 0.0f;
    float last_twist = 0.0f;
};

// Component of a dead zed: its ragdoll.
struct RagdollState {
    std::vector<core::Entity> bodies;     // per part
    std::vector<core::Entity> joints;     // per joint
    std::vector<BoneOffset> bone_offsets; // per bone, from the pose at death
    std::vector<AnchorPair> anchors;      // per joint
    std::vector<JointTracker> trackers;   // per skeletal joint
    MeshPlacement placement;
    std::optional<float> rested_at; // the age when the ragdoll came to rest
    float age = 0.0f;
};

// Body mass in kilograms for a part's karma mass, and the lightest karma mass
// a body takes.
inline constexpr float MIN_PART_MASS = 0.05f;
inline constexpr float KILOGRAMS_PER_MASS = 100.0f;

// Queues one body per part and one joint per joint of `desc`, placed by the
// pose at death (model space, one per bone) and moving with `motion`.
RagdollState start_ragdoll(core::Commands& commands, const RagdollDesc& desc,
                           std::span<const render::skinned::BonePose> pose, const MeshPlacement& placement,
                           const DeathMotion& motion, core::Entity zed);

// The world transform of a body on a bone with this model-space transform;
// the body's local axes are engine axes.
BoneTransform bone_body_transform(const MeshPlacement& placement, const render::skinned::BonePose& bone);

// Joint frames from served-axis primary and orthogonal axes: a skeletal
// frame has the orthogonal axis as x and the primary as y, a hinge frame the
// primary as x and the orthogonal as y.
glm::quat skeletal_joint_frame(const Vec3& primary, const Vec3& orthogonal);
glm::quat hinge_joint_frame(const Vec3& primary, const Vec3& orthogonal);

// (y, z, -x) at unit length; zero without a finite non-zero length.
glm::vec3 to_engine_direction(const Vec3& served);

// ---- measurements

// A body's transform, or null when the body is gone.
using BodyLookup = std::function<const core::Transform*(core::Entity)>;

// Grows every tracker's largest swing and twist from the bodies as they stand.
void track_joint_angles(RagdollState& state, const BodyLookup& bodies);

// The first part's name of the joint whose ends lie farthest apart, and that
// gap in served units; nothing without joints or when a body is gone.
std::optional<std::pair<std::string, float>>
worst_joint_gap(const RagdollState& state, std::span<const RagdollPart> parts, const BodyLookup& bodies);

// "first->second:gap" of one joint, served units, or nothing when a body is gone.
std::optional<std::string> format_joint_gap(const AnchorPair& pair, const RagdollState& state,
                                            std::span<const RagdollPart> parts, const BodyLookup& bodies);

// "spine2=12" and the like for the trackers of the spine, thigh and neck.
std::vector<std::string> format_named_twists(std::span<const JointTracker> trackers,
                                             std::span<const RagdollPart> parts);

// A hinge's angle in a pose.
struct HingeAngle {
    std::string part;   // the first part's name
    float angle = 0.0f; // radians
    std::array<float, 2> limits{};
};
// The signed angle of a hinge joint in `pose`; nothing for a skeletal joint.
std::optional<HingeAngle> hinge_rest_angle(const RagdollJoint& joint, const MeshPlacement& placement,
                                           std::span<const render::skinned::BonePose> pose,
                                           std::span<const RagdollPart> parts);

} // namespace zeds::ragdoll

#pragma once
// The served game's Karma ragdoll text data: assets of parts with collision
// shapes and mass properties, joints with limits, and no-collision pairs.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pkg_assets::karma {

struct Sphere {
    float radius = 0;
};
struct Sphyl {
    float radius = 0;
    float height = 0;
};
struct Box {
    std::array<float, 3> dims{};
};
using KarmaShape = std::variant<Sphere, Sphyl, Box>;

struct KarmaPrimitive {
    KarmaShape shape;
    std::array<float, 16> tm{};
};

struct KarmaPart {
    std::string id;
    std::vector<KarmaPrimitive> primitives;
    std::optional<std::string> parent;
    std::array<float, 6> inertia{};
    float mass = 1;
    std::array<float, 3> mass_offset{};
};

struct Hinge {
    bool limited = false;
    float low_limit = 0;
    float high_limit = 0;
};
struct Skeletal {
    std::uint32_t twist_type = 1; // 0, 1 or 2
    float cone_half_angle_x = 0;
    float cone_half_angle_y = 0;
    float twist_half_angle = 0;
    std::uint32_t cone_type = 1;
};
using KarmaJointKind = std::variant<Hinge, Skeletal>;

using Vec3 = std::array<float, 3>;

struct KarmaJoint {
    std::string part1;
    std::string part2;
    KarmaJointKind kind;
    Vec3 pos1{}, pos2{}, primary_axis1{}, primary_axis2{}, orthogonal_axis1{}, orthogonal_axis2{};
};

struct KarmaAsset {
    std::string id;
    std::vector<KarmaPart> parts;
    std::vector<KarmaJoint> joints;
    std::vector<std::pair<std::string, std::string>> no_collision;
    float scale = 1;
};

// Assets by id, compared exactly.
using KarmaAssets = std::map<std::string, KarmaAsset>;

// Parses a whole Karma file; the first error ends the parse with its message.
std::expected<KarmaAssets, std::string> parse_karma(std::string_view text);

} // namespace pkg_assets::karma

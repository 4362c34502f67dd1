#pragma once
// Helpers of the body animation that other modules use: how far a ragdoll
// joint is bent, the joints as one log text, squad codes, and how far a
// player-sized shape can be moved from a point while every spot stays free.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "world/physics.hpp"
#include "world/zvolume.hpp"
#include "zeds/ragdoll.hpp"

namespace player::body::animate {

// The swing and twist (radians, both in 0..pi) between the joint frames of two
// bodies; the joint's own axis is y.
std::pair<float, float> rotation_angle(glm::quat body_a, glm::quat frame_a, glm::quat body_b, glm::quat frame_b);

// The shortest-arc rotation from unit `from` to unit `to`.
glm::quat shortest_arc(glm::vec3 from, glm::vec3 to);

// "part:swing=S/L,twist=T/L" per tracked joint in degrees, joined by blanks.
std::string joined_names(std::span<const zeds::ragdoll::JointTracker> joints,
                         std::span<const zeds::ragdoll::RagdollPart> parts);

// A key of the squad table (normally one letter) and the zed class it stands for.
struct SquadKey {
    std::string key;
    std::optional<std::string> zed_class;
};
struct SquadEntry {
    std::optional<std::string> zed_class; // none for a count of 0
    std::uint64_t count = 0;
};
// A squad code such as "4A1B": counts before letters, in the code's order.
std::vector<SquadEntry> parse_squad(std::string_view code, std::span<const SquadKey> table);

// What the clear-distance probe tests with. Points are served-game units and axes.
struct ProbeContext {
    const world::physics::PhysicsWorld& physics;
    world::physics::Cylinder shape; // engine units
    world::physics::QueryFilter filter;
    const world::zvolume::VolumeBrush& brush;
};

// The first free spot at `point` raised by 0, 2, ... 44 units, when the brush holds it.
std::optional<glm::vec3> spot_free_above(const ProbeContext& context, glm::vec3 point);
// 0, 100, ... 1000: how far along `direction` (per served unit) the spots stay free.
float clear_distance(const ProbeContext& context, glm::vec3 start, glm::vec3 direction);

} // namespace player::body::animate

#pragma once
// The pawn's collision primitives against the level: a vertical cylinder
// swept along a direction (with the contact normal corrected for its flat caps
// and rim, and a retry when it starts in contact), the hop test, and the walk
// probe that asks whether a pawn could walk from one point to another.
// Positions are the cylinder's centre, in engine units.
#include <glm/glm.hpp>

#include <expected>
#include <optional>
#include <string>

#include "core/entity.hpp"
#include "world/physics.hpp"

namespace world::nav {

// What a caller sweeps with, for the duration of its moves.
struct SweepContext {
    const physics::PhysicsWorld& physics;
    physics::QueryFilter filter;
    physics::Cylinder cylinder; // radius and half height
};

struct SweepHit {
    core::Entity entity = core::Entity::placeholder();
    float distance = 0.0f;  // how far the centre travels along the unit direction before contact
    glm::vec3 normal{0.0f}; // unit, against the motion; zero when it cannot be normalised
};

// Layer masks of the probes: level geometry, volumes that block zeds, mesh
// hulls; and those plus doors and glass panes for zed routes.
inline constexpr physics::LayerMask LINK_PROBE_LAYERS = 0x115;
inline constexpr physics::LayerMask ZED_ROUTE_LAYERS = 0x155;
// What the walking player collides with: level geometry, volumes that block
// players, doors and mesh hulls.
inline constexpr physics::LayerMask WALKER_LAYERS = 0x14D;

// Sweeps the cylinder from `start` along `direction` up to `max_distance`.
// None when nothing is in the way or the direction has no length. A distance
// after a retry from a nudged start is measured from that start.
std::optional<SweepHit> sweep_cylinder(const SweepContext& context, glm::vec3 start, glm::vec3 direction,
                                       float max_distance);

// Whether the cylinder can hop `height` up and move by `motion` onto something
// it can stand on: where it lands, or none.
std::optional<glm::vec3> jump_test(const SweepContext& context, glm::vec3 position, glm::vec3 motion, float height);

// Walks a probe cylinder (radius and half height in served-game units) from
// `start` towards `goal` in short steps, hopping where it must. Fails with
// "too_far", "too_many_steps", "no_floor at (X, Y, Z)",
// "wrong_height dz=N at (X, Y, Z)" or "blocked at (X, Y, Z) left=N", where
// positions are in served-game units and axes.
struct WalkProbe {
    glm::vec3 start{0.0f};
    glm::vec3 goal{0.0f};
    float arrival_radius = 0.0f; // served-game units
    float radius = 0.0f;         // served-game units
    float half_height = 0.0f;    // served-game units
};
std::expected<void, std::string> probe_walk(const physics::PhysicsWorld& physics, const physics::QueryFilter& filter,
                                            const WalkProbe& probe);

// "(X, Y, Z)" of an engine position in served-game units and axes, no decimals.
std::string served_position(glm::vec3 position);

} // namespace world::nav

#pragma once
// The physics layer in the application: the collision world as a resource,
// kept in step with the entities its colliders stand for.
#include <glm/glm.hpp>

#include <vector>

#include "core/app.hpp"
#include "world/physics.hpp"

namespace world::physics {

// Resource: the world's gravity, engine units per second squared.
struct Gravity {
    glm::vec3 acceleration{0.0f, -19.0f, 0.0f};
    friend bool operator==(const Gravity&, const Gravity&) = default;
};

// Component: the linear velocity of a moving body, engine units per second.
struct LinearVelocity {
    glm::vec3 value{0.0f};
};

// Message: the colliders of two entities began to touch this step.
struct CollisionStarted {
    core::Entity first;
    core::Entity second;
};

// One contact manifold of a touching pair: its unit normal, pointing from the
// pair's first collider towards its second, and its contact points (world
// space, engine units).
struct ContactManifold {
    glm::vec3 normal{0.0f};
    std::vector<glm::vec3> points;
};

// Resource: the touching pairs of the last step with their manifolds, each
// pair kept once in the order (first, second) of the physics engine.
struct ContactGraph {
    struct Pair {
        core::Entity first;
        core::Entity second;
        std::vector<ContactManifold> manifolds;
    };
    std::vector<Pair> pairs;
    // The pair of the two entities in either order, or null.
    const Pair* pair_of(core::Entity a, core::Entity b) const;
};

// Drops the colliders of despawned entities and of entities that lost their
// Collider component.
void forget_despawned_colliders(core::ResMut<PhysicsWorld> physics,
                                core::Query<core::Entity, core::With<Collider>> colliders);

// Writes this frame's world pose of every kinematic collider's entity into
// the collision world, for the next frame's queries.
void pose_kinematic_colliders(core::ResMut<PhysicsWorld> physics,
                              core::Query<const Collider&, const core::GlobalTransform&> colliders);

// A collider pose from a world matrix: its translation and the rotation of
// its normalised axes.
Pose pose_from_matrix(const glm::mat4& matrix);

struct PhysicsPlugin {
    void build(core::App& app) const;
};

} // namespace world::physics

#pragma once
// The physics layer in the application: the collision world as a resource,
// kept in step with the entities its colliders stand for.
#include <glm/glm.hpp>

#include "core/app.hpp"
#include "world/physics.hpp"

namespace world::physics {

// Resource: the world's gravity, engine units per second squared.
struct Gravity {
    glm::vec3 acceleration{0.0f, -19.0f, 0.0f};
    friend bool operator==(const Gravity&, const Gravity&) = default;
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

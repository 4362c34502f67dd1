#pragma once
// Dynamic rigid bodies and the joints between them, on top of the collision
// world. A body is an entity with a DynamicBody, a Transform and optionally a
// CompoundCollider and velocities; the physics plugin hands it to Bullet in
// FixedUpdate and from then on writes its Transform and velocities back after
// every step. The body's mass, principal inertia and centre of mass are given,
// never computed by Bullet: Bullet's body frame sits on the principal axes at
// the centre of mass and the collider's children are offset to match.
// Bodies collide with the level's colliders under the same membership and
// filter masks the queries use; friction and restitution of a contact are the
// averages of both sides.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "world/physics.hpp"
#include "world/physics_plugin.hpp"

namespace world::physics {

struct Ball {
    float radius = 0.0f;
};
// Around its local y axis; the straight segment runs from -half_length to +half_length.
struct Capsule {
    float radius = 0.0f;
    float half_length = 0.0f;
};
struct Cuboid {
    glm::vec3 half_extents{0.0f};
};
using ChildGeometry = std::variant<Ball, Capsule, Cuboid>;

// One child of a compound collider, placed in its body's frame.
struct ChildShape {
    ChildGeometry geometry;
    glm::vec3 offset{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// Component: the collider of a dynamic body, in the body's frame.
struct CompoundCollider {
    std::vector<ChildShape> children;
};

// Mass, principal moments of inertia with the frame of their axes, and the
// centre of mass, all in the collider's frame.
struct MassProperties {
    float mass = 0.0f;
    glm::vec3 principal_inertia{0.0f};
    glm::quat inertia_frame{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 centre_of_mass{0.0f};
};

// The mass properties of a solid compound of uniform density.
MassProperties mass_properties(std::span<const ChildShape> children, float density);

// Component: a dynamic rigid body.
struct DynamicBody {
    float mass = 1.0f; // kilograms
    glm::vec3 principal_inertia{0.4f};
    glm::quat inertia_frame{1.0f, 0.0f, 0.0f, 0.0f}; // in the body's frame
    glm::vec3 centre_of_mass{0.0f};                  // in the body's frame
    Layers layers;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    float friction = 0.5f;
    float restitution = 0.0f;
    float sleep_linear = 0.8f;     // engine units per second
    float sleep_angular = 1.0f;    // radians per second
    bool collision_events = false; // report CollisionStarted for this body's contacts
};

// Component: the angular velocity of a body, radians per second, world axes.
struct AngularVelocity {
    glm::vec3 value{0.0f};
};

// Component: present while a dynamic body sleeps.
struct Sleeping {};

struct AngleLimit {
    float low = 0.0f;
    float high = 0.0f;
};

// The two bodies a joint links, with its anchor and frame in each body's frame.
struct JointEnds {
    core::Entity body1 = core::Entity::placeholder();
    core::Entity body2 = core::Entity::placeholder();
    glm::vec3 anchor1{0.0f};
    glm::vec3 anchor2{0.0f};
    glm::quat frame1{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat frame2{1.0f, 0.0f, 0.0f, 0.0f};
};

// Component: a hinge between two bodies. It turns about the frames' local x
// axis, and its angle is body 2's frame turned against body 1's about it.
struct HingeJoint {
    JointEnds ends;
    std::optional<AngleLimit> limit;
};

// Component: a ball joint with a swing cone about the frames' local x axis
// (the twist axis) and a twist range about it, both symmetric (radians).
struct SphericalJoint {
    JointEnds ends;
    float swing_limit = 3.14159265f;
    float twist_limit = 3.14159265f;
};

// Component of a joint entity: damping of the two bodies' relative motion.
// The angular part resists their relative turning (newton metres per radian
// per second).
struct JointDamping {
    float linear = 0.0f;
    float angular = 0.0f;
};

// What the world hands Bullet for a new body: its frame, velocities and
// collider (none: it collides with nothing).
struct BodySetup {
    DynamicBody body;
    Pose pose;
    glm::vec3 linear_velocity{0.0f};
    glm::vec3 angular_velocity{0.0f};
    std::optional<CompoundCollider> collider;
};

using JointSetup = std::variant<HingeJoint, SphericalJoint>;

// A body's frame and motion after a step.
struct BodyMotion {
    Pose pose;
    glm::vec3 linear_velocity{0.0f};
    glm::vec3 angular_velocity{0.0f};
    bool sleeping = false;
};

// The contacts of one step: pairs that began touching (each once, with a body
// that reports events) and every touching pair with its manifolds.
struct StepContacts {
    std::vector<CollisionStarted> started;
    std::vector<ContactGraph::Pair> touching;
};

// ---- the systems of the physics plugin (FixedUpdate, in this order)

// Hands new bodies, colliders and joints to Bullet and drops those whose
// entities are gone.
void sync_dynamics(
    core::ResMut<PhysicsWorld> physics,
    core::Query<core::Entity, const DynamicBody&, const core::Transform&, core::Maybe<const LinearVelocity&>,
                core::Maybe<const AngularVelocity&>, core::Maybe<const CompoundCollider&>>
        bodies,
    core::Query<core::Entity, const CompoundCollider&, core::Added<CompoundCollider>> new_colliders,
    core::Query<core::Entity, core::Maybe<const HingeJoint&>, core::Maybe<const SphericalJoint&>,
                core::Maybe<const JointDamping&>>
        joints,
    core::Query<core::Entity, core::With<HingeJoint>> hinges, core::Query<core::Entity, core::With<SphericalJoint>> balls);

// Steps the dynamics by the fixed clock's delta under the world's gravity,
// reports collision starts and refills the contact graph.
void step_dynamics(core::Res<core::Time<>> time, core::Res<Gravity> gravity, core::ResMut<PhysicsWorld> physics,
                   core::ResMut<ContactGraph> contacts, core::MessageWriter<CollisionStarted> started);

// Writes every body's frame and velocities back to its entity, and marks the
// sleeping ones.
void write_back_bodies(core::Commands commands, core::Res<PhysicsWorld> physics,
                       core::Query<core::Entity, core::Mut<core::Transform>, core::Maybe<LinearVelocity&>,
                                   core::Maybe<AngularVelocity&>, core::Maybe<const Sleeping&>, core::With<DynamicBody>>
                           bodies);

} // namespace world::physics

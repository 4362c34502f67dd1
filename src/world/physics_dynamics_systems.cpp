// The dynamics in the application: bodies and joints follow their entities,
// and every fixed step moves them and reports their contacts.
#include "world/physics_dynamics.hpp"

#include <algorithm>
#include <set>

namespace world::physics {
namespace {

// Null pointers stand for components the entity lacks: a missing velocity becomes zero and a
// missing collider leaves the optional empty. sync_dynamics calls this only when it adds a body,
// so these are starting values.
BodySetup setup_of(const DynamicBody& body, const core::Transform& transform, const LinearVelocity* linear,
                   const AngularVelocity* angular, const CompoundCollider* collider)
{
    BodySetup setup;
    setup.body = body;
    setup.pose = Pose{transform.translation, transform.rotation};
    setup.linear_velocity = linear ? linear->value : glm::vec3(0.0f);
    setup.angular_velocity = angular ? angular->value : glm::vec3(0.0f);
    if (collider)
        setup.collider = *collider;
    return setup;
}

// The entities with a joint Bullet does not have yet, in entity order: the
// order the joints are added in.
std::vector<core::Entity> unlinked_joints(const PhysicsWorld& world,
                                          const core::Query<core::Entity, core::With<HingeJoint>>& hinges,
                                          const core::Query<core::Entity, core::With<SphericalJoint>>& balls)
{
    const std::vector<core::Entity> linked = world.joint_entities();
    const std::set<core::Entity> jointed(linked.begin(), linked.end());
    std::vector<core::Entity> unlinked;
    auto collect = [&](core::Entity entity) {
        if (!jointed.contains(entity))
            unlinked.push_back(entity);
    };
    hinges.each(collect);
    balls.each(collect);
    // Bullet's solver works through constraints in sequence, so their order can affect the result.
    // An entity with both joint components was collected twice: indices 7, 3, 7 sort to 3, 7, 7,
    // and dropping the repeat leaves 3, 7.
    std::ranges::sort(unlinked, {}, &core::Entity::index);
    const auto repeated = std::ranges::unique(unlinked, {}, &core::Entity::index);
    unlinked.erase(repeated.begin(), repeated.end());
    return unlinked;
}

} // namespace

// Stale joints go before stale bodies, and new bodies come before new joints, because a Bullet
// constraint holds references to the bodies it links.
void sync_dynamics(
    core::ResMut<PhysicsWorld> physics,
    core::Query<core::Entity, const DynamicBody&, const core::Transform&, core::Maybe<const LinearVelocity&>,
                core::Maybe<const AngularVelocity&>, core::Maybe<const CompoundCollider&>>
        bodies,
    core::Query<core::Entity, const CompoundCollider&, core::Added<CompoundCollider>> new_colliders,
    core::Query<core::Entity, core::Maybe<const HingeJoint&>, core::Maybe<const SphericalJoint&>,
                core::Maybe<const JointDamping&>>
        joints,
    core::Query<core::Entity, core::With<HingeJoint>> hinges, core::Query<core::Entity, core::With<SphericalJoint>> balls)
{
    PhysicsWorld& world = physics.bypass_change_detection();
    for (const core::Entity joint : world.joint_entities()) {
        const auto found = joints.get(joint);
        // Every component in this query is optional, so a live entity that lost its joint is still
        // found; the two null tests catch that case.
        if (!found || (!std::get<1>(*found) && !std::get<2>(*found)))
            world.remove_joint(joint);
    }
    for (const core::Entity body : world.body_entities())
        if (!bodies.contains(body))
            world.remove_body(body);

    // Taken after the removals and before the additions. A body added below already gets its
    // collider from setup_of, so the new_colliders loop passes it over and only swaps the collider
    // of bodies that were here before.
    const std::vector<core::Entity> known = world.body_entities();
    const std::set<core::Entity> had(known.begin(), known.end());
    for (auto [entity, body, transform, linear, angular, collider] : bodies)
        if (!had.contains(entity))
            world.add_body(entity, setup_of(body, transform, linear, angular, collider));
    for (auto [entity, collider] : new_colliders)
        if (had.contains(entity))
            world.set_body_collider(entity, collider);

    // Only the entities with a joint are walked: a query of optional parts alone walks them all.
    for (const core::Entity entity : unlinked_joints(world, hinges, balls)) {
        // The entity came from the hinge or the ball query, so at least one pointer is set and
        // ball is non-null in the else branch. With both present, the hinge wins.
        const auto [_, hinge, ball, damping] = *joints.get(entity);
        const JointDamping use = damping ? *damping : JointDamping{};
        if (hinge)
            world.add_joint(entity, *hinge, use);
        else
            world.add_joint(entity, *ball, use);
    }
}

void step_dynamics(core::Res<core::Time<>> time, core::Res<Gravity> gravity, core::ResMut<PhysicsWorld> physics,
                   core::ResMut<ContactGraph> contacts, core::MessageWriter<CollisionStarted> started)
{
    StepContacts step = physics.bypass_change_detection().step(time->delta_seconds(), gravity->acceleration);
    for (const CollisionStarted& pair : step.started)
        started.write(pair);
    // Skipped only when both lists are empty. If the last step left two pairs and this one has
    // none, the empty list is still assigned, which clears them.
    if (!step.touching.empty() || !contacts->pairs.empty())
        contacts->pairs = std::move(step.touching);
}

void write_back_bodies(core::Commands commands, core::Res<PhysicsWorld> physics,
                       core::Query<core::Entity, core::Mut<core::Transform>, core::Maybe<LinearVelocity&>,
                                   core::Maybe<AngularVelocity&>, core::Maybe<const Sleeping&>, core::With<DynamicBody>>
                           bodies)
{
    for (auto [entity, transform, linear, angular, sleeping] : bodies) {
        const std::optional<BodyMotion> motion = physics->body_motion(entity);
        // An entity the physics world has no motion for keeps its transform and velocities.
        if (!motion)
            continue;
        // Starts from the current transform so that fields other than translation and rotation
        // survive; set_if_neq then leaves a body that has not moved unwritten.
        core::Transform moved = transform.read();
        moved.translation = motion->pose.translation;
        moved.rotation = motion->pose.rotation;
        transform.set_if_neq(moved);
        if (linear)
            linear->value = motion->linear_velocity;
        if (angular)
            angular->value = motion->angular_velocity;
        // Acts only when the marker and the body's state disagree, so a body that stays asleep
        // queues no command.
        if (motion->sleeping && !sleeping)
            commands.entity(entity).insert(Sleeping{});
        else if (!motion->sleeping && sleeping)
            commands.entity(entity).remove<Sleeping>();
    }
}

} // namespace world::physics

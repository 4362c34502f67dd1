/*
 * Connects the collision world to the application's schedule. Colliders of vanished entities are
 * dropped at the start of a frame and again during a map load, dynamic bodies advance on the fixed
 * clock, and kinematic colliders take their entities' poses late in the frame. The systems share
 * the PhysicsWorld resource and reach it past change detection.
 */
#include "world/physics_plugin.hpp"

#include "world/map_change.hpp"
#include "world/physics_dynamics.hpp"

#include <glm/gtc/quaternion.hpp>

namespace world::physics {

void forget_despawned_colliders(core::ResMut<PhysicsWorld> physics,
                                core::Query<core::Entity, core::With<Collider>> colliders)
{
    physics.bypass_change_detection().remove_dead([&](core::Entity entity) { return colliders.contains(entity); });
}

Pose pose_from_matrix(const glm::mat4& matrix)
{
    glm::mat3 axes(matrix);
    for (int i = 0; i < 3; ++i) {
        // Scale has to go before quat_cast, which expects a pure rotation: an axis (0, 0, 3)
        // becomes (0, 0, 1). A zero axis stays as it is, avoiding a division by zero.
        const float length = glm::length(axes[i]);
        if (length > 0.0f)
            axes[i] /= length;
    }
    return Pose{glm::vec3(matrix[3]), glm::normalize(glm::quat_cast(axes))};
}

void pose_kinematic_colliders(core::ResMut<PhysicsWorld> physics,
                              core::Query<const Collider&, const core::GlobalTransform&> colliders)
{
    PhysicsWorld& world = physics.bypass_change_detection();
    for (auto [collider, transform] : colliders) {
        const auto info = world.info(collider.id);
        if (!info || info->motion != Motion::Kinematic)
            continue;
        const Pose pose = pose_from_matrix(transform.matrix);
        // An exact comparison, so a collider that has not moved costs no update.
        if (pose != info->pose)
            world.set_pose(collider.id, pose);
    }
}

// The result points into pairs and goes stale once step_dynamics replaces that list.
const ContactGraph::Pair* ContactGraph::pair_of(core::Entity a, core::Entity b) const
{
    for (const Pair& pair : pairs)
        if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a))
            return &pair;
    return nullptr;
}

void PhysicsPlugin::build(core::App& app) const
{
    app.init_resource<PhysicsWorld>().init_resource<Gravity>().init_resource<ContactGraph>();
    app.add_message<CollisionStarted>();
    app.add_systems(core::First, forget_despawned_colliders);
    // Right after a map's entities went, before its loaders add colliders.
    app.add_systems(map_change::MapLoad, forget_despawned_colliders);
    // On the fixed clock, which the virtual clock feeds, so zed time slows bodies too.
    app.add_systems(core::FixedUpdate, core::chain(sync_dynamics, step_dynamics, write_back_bodies));
    // Runs after propagation so that the matrices read are this frame's.
    app.add_systems(core::PostUpdate,
                    core::systems(pose_kinematic_colliders).after(core::TransformSystems::Propagate));
}

} // namespace world::physics

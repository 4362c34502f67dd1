// Runs every mover's timers and moves each frame and hands the new poses to
// their entities and to the collision world.
#include "core/query.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"

namespace world::door {

void for_each_mover(Doors& doors, const std::function<void(MoverState&)>& visit)
{
    for (DoorEntry& door : doors.doors)
        visit(door.mover);
    for (DoorEntry& door : doors.trader_doors)
        visit(door.mover);
    for (MoverState& mover : doors.movers)
        visit(mover);
}

bool is_busy(const MoverState& mover)
{
    const auto& rate = mover.record.rotation_rate;
    const bool spinning = (rate.pitch != 0 || rate.yaw != 0 || rate.roll != 0) && mover.record.fixed_rotation_direction;
    return mover.phase != MoverPhase::Idle || mover.moving || spinning;
}

void advance_movers(Doors& doors, float dt, const std::function<void(const MoverState&)>& place)
{
    bool any_busy = false;
    for_each_mover(doors, [&](MoverState& mover) {
        mover.clock += dt;
        if (is_busy(mover))
            any_busy = true;
        else
            mover.velocity = glm::vec3(0.0f);
    });
    if (!any_busy)
        return;
    const MotionHooks free_hooks;
    for_each_mover(doors, [&](MoverState& mover) {
        if (!is_busy(mover))
            return;
        const glm::vec3 start = mover.pos;
        tick_mover(mover, dt);
        step_mover(mover, dt, free_hooks);
        step_rotating_mover(mover, dt, free_hooks);
        tick_mover(mover, 0.0f);
        if (dt > 0.0f)
            mover.velocity = (mover.pos - start) / dt;
        if (mover.traced && mover.clock >= mover.next_trace_log) {
            mover.next_trace_log = mover.clock + 0.1f;
            log_mover_event(mover, "trace", "frame");
        }
        place(mover);
    });
}

void move_doors(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors,
                core::Query<core::Transform&> transforms)
{
    advance_movers(*doors, time->delta_seconds(), [&](const MoverState& mover) {
        const physics::Pose pose = engine_pose(mover.pos, mover.rot);
        const auto put = [&](core::Entity entity) {
            if (core::Transform* transform = transforms.get(entity)) {
                transform->translation = pose.translation;
                transform->rotation = pose.rotation;
            }
        };
        put(mover.entity);
        if (mover.collider)
            put(*mover.collider);
    });
}

namespace {

template <class Colliders>
void sync_poses(physics::PhysicsWorld& world, Colliders& colliders)
{
    for (auto [collider, transform] : colliders) {
        const auto info = world.info(collider.id);
        if (!info)
            continue;
        physics::Pose pose = info->pose;
        if (pose.translation != transform.translation)
            pose.translation = transform.translation;
        if (pose.rotation != transform.rotation)
            pose.rotation = transform.rotation;
        if (pose != info->pose)
            world.set_pose(collider.id, pose);
    }
}

} // namespace

void sync_mover_poses(
    core::ResMut<physics::PhysicsWorld> physics,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>, core::With<DoorCollider>>
        doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<TraderDoorCollider>>
        trader_doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<MoverCollider>>
        movers)
{
    physics::PhysicsWorld& world = physics.bypass_change_detection();
    sync_poses(world, doors);
    sync_poses(world, trader_doors);
    sync_poses(world, movers);
}

} // namespace world::door

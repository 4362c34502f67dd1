#pragma once
// The door and mover systems and the pieces of them that tests drive directly.
#include <functional>
#include <optional>

#include "core/app.hpp"
#include "core/transform.hpp"
#include "net/session.hpp"
#include "world/door.hpp"
#include "world/physics.hpp"

namespace world::door {

// Collision layers of a mover's collider: Door, plus DoorTraces when it
// blocks zero-extent traces; filters on all layers.
physics::Layers mover_layers(const MoverRecord& record);
// Engine pose of a served-game position and rotation (rotation rounded to
// whole rotator units).
physics::Pose engine_pose(glm::vec3 pos, glm::vec3 rot);
// On a network client every mover but ClientMovers and looping ones waits for the host.
bool is_host_driven(const MoverState& mover, bool client);

// Spawns the collider entity of a mover with collision; gets the index of
// its entry in its list.
using ColliderSpawner = std::function<core::Entity(const MoverSetup&, std::size_t)>;
// Empties the setup into the run-time doors, links use triggers, seals the
// doors that start sealed and logs the load summaries.
Doors build_doors(DoorSetup& setup, bool client, const ColliderSpawner& spawn_collider);

void spawn_doors(core::ResMut<DoorSetup> setup, core::ResMut<Doors> doors, core::ResMut<physics::PhysicsWorld> physics,
                 std::optional<core::Res<net::NetMode>> net, core::Commands commands);

// Every mover in mover-number order: doors, trader doors, plain movers.
void for_each_mover(Doors& doors, const std::function<void(MoverState&)>& visit);

// Any phase but Idle, a move under way, or a constant spin.
bool is_busy(const MoverState& mover);

// One frame of every mover's timers and motion (no pawns in the way). The
// pose each moved mover ends at is handed to `place`.
void advance_movers(Doors& doors, float dt, const std::function<void(const MoverState&)>& place);

void move_doors(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors,
                core::Query<core::Transform&> transforms);

void sync_mover_poses(
    core::ResMut<physics::PhysicsWorld> physics,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>, core::With<DoorCollider>>
        doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<TraderDoorCollider>>
        trader_doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<MoverCollider>>
        movers);

} // namespace world::door

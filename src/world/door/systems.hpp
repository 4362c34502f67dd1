#pragma once
// The door and mover systems and the pieces of them that tests drive directly.
#include <functional>
#include <optional>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "base/net_session.hpp"
#include "player/pain.hpp"
#include "player/walk.hpp"
#include "world/door.hpp"
#include "world/door/mover_machine.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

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
                 core::Res<DoorNet> net, core::Commands commands);

// Every mover in mover-number order: doors, trader doors, plain movers.
void for_each_mover(Doors& doors, const std::function<void(MoverState&)>& visit);

// Any phase but Idle, a move under way, or a constant spin.
bool is_busy(const MoverState& mover);

// A pawn that movers carry and push, for one frame (positions in engine
// units, sizes in served-game units).
struct PawnEntry {
    bool is_player = false;
    std::uint64_t zed_id = 0;
    core::Entity entity = core::Entity::placeholder(); // the walker's or the zed's
    std::optional<std::size_t> carried_by;            // mover number, during its step
    std::string label;                                // "player" or "zed<id>"
    std::optional<core::Entity> ground;
    glm::vec3 pos{0.0f}; // centre
    float radius = 0.0f;
    float height = 0.0f; // centre to top
    float crush_damage = 0.0f;
    float yaw_delta = 0.0f; // rotator units
    glm::vec3 carried{0.0f}; // how far the last carry moved it
    bool hurt = false;      // squeezed by a returning mover
};

// A mover's collider as the pawn tests see it.
struct MoverBody {
    const physics::PhysicsWorld& physics;
    physics::ColliderId collider;
    core::Entity entity; // the collider entity
    std::size_t number;  // mover number
};

// Pushes the pawns in the way of the mover's next pose; true when one could
// not be cleared and the mover must react.
bool push_pawns(const MoverBody& body, const MoverState& mover, std::vector<PawnEntry>& pawns, glm::vec3 new_pos,
                glm::vec3 new_rot);
// Moves the pawns standing on the mover with it; true when one ended inside it.
bool carry_riders(const MoverBody& body, const MoverState& mover, std::vector<PawnEntry>& pawns, const MoverPose& from,
                  const MoverPose& to);
// Moves the riders back after a failed step with this position change
// (served-game units): each by what the carry moved it, as far as the level
// allows, so a rider the level stopped short is not pushed through the mover.
void uncarry_riders(const MoverBody& body, std::vector<PawnEntry>& pawns, glm::vec3 change);

// The hooks of a mover by its number; the free hooks when it meets nothing.
using HooksFor = std::function<MotionHooks(MoverState&, std::size_t)>;
// One frame of every mover's timers and motion. After each busy mover's
// step, `moved` gets it and its number.
void advance_movers(Doors& doors, float dt, const HooksFor& hooks_for,
                    const std::function<void(MoverState&, std::size_t)>& moved);

using WalkerQuery = core::Query<core::Entity, player::walk::Walker&, core::Maybe<engine::camera::FlyCamera&>>;
using ZedQuery = core::Query<core::Entity, zeds::zed::Zed&>;

void move_doors(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors, core::Res<DoorNet> net,
                core::Res<physics::PhysicsWorld> physics, std::optional<core::Res<player::walk::MoveMode>> mode,
                WalkerQuery walkers, ZedQuery zeds, core::Query<const physics::Collider&> colliders,
                core::Query<core::Transform&> transforms, core::MessageWriter<game::combat::PlayerDamaged> player_damage,
                core::MessageWriter<player::pain::LevelDamageZed> zed_damage,
                core::MessageWriter<audio::PlaySound> sounds);

// Stands first (each pawn once per mover), then bumps, in message order.
void apply_mover_contacts(Doors& doors, const std::vector<MoverStand>& stands, const std::vector<MoverBump>& bumps);
void mover_contacts(core::MessageReader<MoverStand> stands, core::MessageReader<MoverBump> bumps,
                    core::Res<DoorNet> net, core::ResMut<Doors> doors);

// Empties the per-map lists of DoorNet, requests for other systems included.
void forget_net_doors(core::ResMut<DoorNet> net);
// The door role from the network role chosen at start-up.
void set_door_role(std::optional<core::Res<net::NetMode>> mode, core::ResMut<DoorNet> net);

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

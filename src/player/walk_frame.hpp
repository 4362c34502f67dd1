#pragma once
// One frame of the walk as a system: what it reads and writes.
#include "core/app.hpp"
#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "net/pawns.hpp"
#include "base/net_session.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"
#include "player/walk_step.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "weapons/weapon.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/nav.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "zeds/zed.hpp"

namespace player::walk {

using WalkerQuery = core::Query<core::Entity, core::Transform&, const engine::camera::FlyCamera&, Walker&>;
using ZedQuery = core::Query<core::Entity, const zeds::zed::Zed&>;
using RemotePawnQuery = core::Query<const pawn::PawnState&, const net::pawns::RemotePawn&>;

// The frame, the move mode and what the player presses.
struct WalkInputs {
    static constexpr bool param_group = true;
    core::Res<core::Time<>> time;
    core::Res<core::FrameCount> frame;
    core::Res<MoveMode> mode;
    core::Res<WalkSettings> settings;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
};

// The player's own condition as other modules keep it: the match, its link, its health, what its
// weapons ask of the walk and whether a zed pins it (both taken once read).
struct WalkerStatus {
    static constexpr bool param_group = true;
    std::optional<core::Res<game::end_game::MatchOver>> match_over;
    std::optional<core::Res<net::NetMode>> net_mode;
    std::optional<core::Res<net::NetLobby>> lobby;
    std::optional<core::Res<game::combat::PlayerHealth>> health;
    std::optional<core::ResMut<weapons::weapon::WeaponEffects>> effects;
    std::optional<core::ResMut<game::combat::PlayerPinned>> pinned;
};

// What the walkers collide with and stand on.
struct WalkWorld {
    static constexpr bool param_group = true;
    core::Res<world::physics::PhysicsWorld> physics;
    core::Res<world::physvol::PhysicsVolumes> volumes;
    std::optional<core::Res<world::nav::NavNetwork>> nav;
    std::optional<core::Res<world::door::Doors>> doors;
    core::Query<const core::Name&> names;
    ZedQuery zeds;
    RemotePawnQuery remote_pawns;
    core::Query<const world::glass::GlassCollider&> panes;
    core::Query<const world::door::MoverCollider&> movers;
};

// What the walkers' touches tell the world: falls, glass bumped, movers bumped and stood on.
struct WalkContacts {
    static constexpr bool param_group = true;
    core::MessageWriter<game::combat::PlayerDamaged> damage;
    core::MessageWriter<world::glass::GlassBump> glass;
    core::MessageWriter<world::door::MoverBump> bumps;
    core::MessageWriter<world::door::MoverStand> stands;
};

// Moves every walker one frame and puts its camera at its eye.
void walk(WalkInputs inputs, WalkerStatus status, WalkWorld level, WalkerQuery walkers, core::ResMut<ViewBob> bob,
          core::MessageReader<PlayerPush> pushes, core::MessageReader<PlayerAddVelocity> kicks,
          WalkContacts contacts, core::Local<WalkMemory> memory);

} // namespace player::walk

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
#include "net/session.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"
#include "player/walk_step.hpp"
#include "render/gpu/components.hpp"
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

// Moves every walker one frame and puts its camera at its eye.
void walk(core::Res<core::Time<>> time, core::Res<core::FrameCount> frame, core::Res<MoveMode> mode,
          core::Res<WalkSettings> settings, core::Res<world::physics::PhysicsWorld> physics,
          core::Res<world::physvol::PhysicsVolumes> volumes, core::ResMut<ViewBob> bob,
          std::optional<core::Res<render::gpu::Keyboard>> keyboard,
          std::optional<core::Res<weapons::weapon::ScriptedInput>> input,
          std::optional<core::Res<game::end_game::MatchOver>> match_over,
          std::optional<core::Res<net::NetMode>> net_mode, std::optional<core::Res<net::NetLobby>> lobby,
          std::optional<core::Res<game::combat::PlayerHealth>> health,
          std::optional<core::ResMut<weapons::weapon::WeaponEffects>> effects,
          std::optional<core::ResMut<game::combat::PlayerPinned>> pinned,
          std::optional<core::Res<world::nav::NavNetwork>> nav, std::optional<core::Res<world::door::Doors>> doors,
          WalkerQuery walkers, core::Query<const core::Name&> names, ZedQuery zeds, RemotePawnQuery remote_pawns,
          core::Query<const world::glass::GlassCollider&> panes,
          core::Query<const world::door::MoverCollider&> movers, core::MessageReader<PlayerPush> pushes,
          core::MessageReader<PlayerAddVelocity> kicks, core::MessageWriter<game::combat::PlayerDamaged> damage,
          core::MessageWriter<world::glass::GlassBump> glass, core::MessageWriter<world::door::MoverBump> bumps,
          core::MessageWriter<world::door::MoverStand> stands, core::Local<WalkMemory> memory);

} // namespace player::walk

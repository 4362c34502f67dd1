#pragma once
// The zed AI's system: every zed's brain, once a frame.
#include <optional>

#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "player/pain.hpp"
#include "player/hit_cam.hpp"
#include "player/walk.hpp"
#include "weapons/bullet_fx.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/nav.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"
#include "zeds/ragdoll.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::think {

// What the attacks write, the local player's pin and the local player's perk.
struct AttackWriters {
    static constexpr bool param_group = true;
    core::MessageWriter<game::combat::PlayerDamaged> damage;
    core::MessageWriter<player::walk::PlayerPush> push;
    core::MessageWriter<vomit::SpawnVomit> vomit;
    core::MessageWriter<fireball::SpawnFireball> fireballs;
    core::MessageWriter<weapons::bullet_fx::BulletFx> bullets;
    core::MessageWriter<player::hit_cam::SirenScreamShake> shakes;
    core::MessageWriter<world::door::ZedDoorHit> door_hits;
    core::MessageWriter<world::door::DoorBlast> door_blasts;
    core::MessageWriter<game::combat::RemoteGrab> grabs;
    std::optional<core::ResMut<game::combat::PlayerPinned>> pinned;
    std::optional<core::Res<game::perks::Veterancy>> veterancy;
};

using ZedQuery = core::Query<core::Entity, Zed&, core::Transform&, core::Maybe<const ZedParts&>,
                             core::Maybe<const ragdoll::RagdollState&>>;
using PlayerQuery =
    core::Query<const core::Transform&, const engine::camera::FlyCamera&, core::Maybe<const player::walk::Walker&>>;

// The players the zeds hunt: the local one and the remote ones.
struct ZedTargets {
    static constexpr bool param_group = true;
    PlayerQuery players;
    std::optional<core::Res<game::combat::PlayerHealth>> health;
    std::optional<core::Res<game::combat::RemotePlayers>> remote;
};

// What the zeds move through: the level, its paths, doors, glass, volumes and fog.
struct ZedWorld {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    std::optional<core::Res<world::nav::NavNetwork>> nav;
    std::optional<core::Res<world::door::Doors>> doors;
    core::Query<const world::door::DoorCollider&> door_colliders;
    core::Query<const world::glass::GlassCollider&> glass_colliders;
    std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes;
    std::optional<core::Res<world::zones::PlayerZone>> zone;
};

// What orders the zeds from outside: the waves, the level's hurts, the match's end and scripted keys.
struct ZedOrders {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frames;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    core::MessageReader<game::waves::ClearZeds> clear;
    core::MessageReader<game::waves::KillStuckZed> kill_stuck;
    core::MessageReader<player::pain::LevelDamageZed> level_damage;
    core::MessageReader<game::waves::BossDied> boss_death;
    std::optional<core::Res<game::end_game::MatchOver>> match_over;
};

// Targets, awareness, movement, animation choice, death and removal of every zed.
void think_and_move(core::Res<core::Time<core::Virtual>> time, core::Res<ZedsActive> active,
                    std::optional<core::Res<ZedClasses>> classes, core::Commands commands, ZedQuery zeds,
                    ZedTargets targets, ZedWorld level, ZedOrders orders,
                    std::optional<core::ResMut<game::combat::KillCount>> kills,
                    core::MessageWriter<world::glass::GlassBump> glass_bumps, AttackWriters attacks,
                    core::Local<float> gate_clock);

} // namespace zeds::zed::think

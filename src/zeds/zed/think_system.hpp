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
#include "weapons/weapon.hpp"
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

// What the attacks write, and the local player's perk: one system parameter.
struct AttackWriters {
    core::MessageWriter<game::combat::PlayerDamaged> damage;
    core::MessageWriter<player::walk::PlayerPush> push;
    core::MessageWriter<vomit::SpawnVomit> vomit;
    core::MessageWriter<fireball::SpawnFireball> fireballs;
    core::MessageWriter<weapons::bullet_fx::BulletFx> bullets;
    core::MessageWriter<player::hit_cam::SirenScreamShake> shakes;
    core::MessageWriter<world::door::ZedDoorHit> door_hits;
    core::MessageWriter<world::door::DoorBlast> door_blasts;
    core::MessageWriter<game::combat::RemoteGrab> grabs;
    std::optional<core::Res<game::perks::Veterancy>> veterancy;
};

using ZedQuery = core::Query<core::Entity, Zed&, core::Transform&, core::Maybe<const ZedParts&>,
                             core::Maybe<const ragdoll::RagdollState&>>;
using PlayerQuery =
    core::Query<const core::Transform&, const engine::camera::FlyCamera&, core::Maybe<const player::walk::Walker&>>;

// Targets, awareness, movement, animation choice, death and removal of every zed.
void think_and_move(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frames,
                    core::Res<ZedsActive> active, std::optional<core::Res<ZedClasses>> classes,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    std::optional<core::ResMut<game::combat::KillCount>> kills,
                    std::optional<core::ResMut<game::combat::PlayerPinned>> pinned,
                    std::optional<core::Res<game::combat::PlayerHealth>> health,
                    std::optional<core::Res<world::nav::NavNetwork>> nav,
                    std::optional<core::Res<weapons::weapon::ScriptedInput>> script, core::Commands commands,
                    ZedQuery zeds, PlayerQuery players, std::optional<core::Res<world::door::Doors>> doors,
                    core::Query<const world::door::DoorCollider&> door_colliders,
                    core::Query<const world::glass::GlassCollider&> glass_colliders,
                    core::MessageWriter<world::glass::GlassBump> glass_bumps,
                    core::MessageReader<game::waves::ClearZeds> clear,
                    core::MessageReader<game::waves::KillStuckZed> kill_stuck,
                    core::MessageReader<player::pain::LevelDamageZed> level_damage,
                    core::MessageReader<game::waves::BossDied> boss_death,
                    std::optional<core::Res<world::zones::PlayerZone>> zone,
                    std::optional<core::Res<game::end_game::MatchOver>> match_over,
                    std::optional<core::Res<game::combat::RemotePlayers>> remote,
                    std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes, AttackWriters attacks,
                    core::Local<float> gate_clock);

} // namespace zeds::zed::think

// AttackWriters as a system parameter; its messages must be registered.
template <>
struct core::SystemParam<zeds::zed::think::AttackWriters> {
    using State = Empty;
    static State init(World& world, SystemMeta& meta);
    static zeds::zed::think::AttackWriters get(State& state, World& world, const SystemMeta& meta, Tick this_run);
};

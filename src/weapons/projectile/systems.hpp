#pragma once
// The projectile module's systems, for its plugin, its tests and benchmarks.
#include "audio/mixer.hpp"
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "game/zed_time.hpp"
#include "player/walk.hpp"
#include "render/decals.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/effect.hpp"
#include "weapons/bullet_fx.hpp"
#include "weapons/projectile.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/glass.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "world/shootable.hpp"
#include "zeds/zed.hpp"

namespace weapons::projectile {

using MeshStore = core::Assets<render::gpu::Mesh>;

template <class Kind>
using Bodies = core::Query<core::Transform&, const BodyScale&, const Kind&>;

void load_models(core::Commands commands, core::Res<world::map::MapRequest> request,
                 std::optional<core::ResMut<MeshStore>> meshes,
                 std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                 std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

void sync_bodies(Bodies<PlayerProjectile> bullets, Bodies<PlayerExplosive> explosives, Bodies<PlayerDart> darts,
                 Bodies<PlayerThrown> thrown);

// The spawner's projectile counter: the last id given.
struct SpawnCounter {
    std::uint32_t last = 0;
};

void spawn_projectiles(core::MessageReader<SpawnPlayerProjectile> requests, core::Commands commands,
                       std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                       std::optional<core::Res<ProjectileModels>> models,
                       std::optional<core::Res<render::particles::EffectLibrary>> library,
                       std::optional<core::ResMut<MeshStore>> meshes, core::Query<const zeds::zed::Zed&> zeds,
                       core::MessageWriter<bullet_fx::BulletFx> fx, core::Local<SpawnCounter> counter);

void kill_effects_after(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                        core::Query<core::Entity, KillEffectAfter&> timers,
                        core::Query<render::particles::ParticleEffect&> effects);

// The mover's random state.
struct FlightRandom {
    std::uint32_t state = 0;
};

using MainCamera = core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>>;
using ZedBodies = core::Query<core::Entity, zeds::zed::Zed&>;

// What a projectile flies through: the level, its volumes and its glass.
struct FlightLevel {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes;
    core::Query<const world::glass::GlassCollider&> panes;
};

// What a projectile's hits tell: kills, impact effects, glass and map actors struck, sounds and
// the level's triggers swept.
struct FlightHits {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<game::combat::KillCount>> kills;
    core::MessageWriter<bullet_fx::BulletFx> fx;
    core::MessageWriter<world::glass::GlassDamage> glass;
    world::shootable::MapHits map_hits;
    core::MessageWriter<audio::PlaySound> sounds;
    core::MessageWriter<world::events::ProjectileSweep> sweeps;
};

void move_projectiles(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                      core::Query<core::Entity, PlayerProjectile&> projectiles, ZedBodies zeds, MainCamera cameras,
                      std::optional<core::Res<game::perks::Veterancy>> veterancy, FlightLevel level, FlightHits hits,
                      core::Local<FlightRandom> random);

// The local player's camera with its walking body, when it has one.
using PlayerCamera =
    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>, core::With<engine::camera::FlyCamera>>;
// The local player's standing point in served-game coordinates, when exactly one camera exists.
std::optional<glm::vec3> player_point(const PlayerCamera& cameras);

// What a blast reads and writes besides its description.
struct BlastWorld {
    core::Commands& commands;
    const world::physics::PhysicsWorld* physics;
    ZedBodies& zeds;
    std::uint32_t& kills;
    std::optional<glm::vec3> player; // served-game units
    const render::particles::EffectLibrary* library;
    MeshStore* meshes;
    core::MessageWriter<render::decals::SpawnDecal>& decals;
    core::MessageWriter<game::combat::PlayerDamaged>& hurt;
    core::MessageWriter<world::door::DoorBlast>& doors;
};

// Shows, marks and deals one explosion.
BlastResult apply_blast(BlastWorld& w, const BlastSpec& spec);

// Zed time from the kills of one explosion: none below 2.
std::optional<game::zed_time::DramaticEvent> blast_drama(std::uint32_t killed);

// One frame's step of a projectile through the level's solid geometry.
struct LevelStep {
    glm::vec3 u{0.0f};      // the step's direction, served axes
    glm::vec3 d{0.0f};      // the same, engine axes
    glm::vec3 origin{0.0f}; // the start, engine units
    float length = 0.0f;    // served units
    std::optional<world::physics::RayHit> wall;
    float reach = 0.0f; // engine units to the wall, else the whole step
};

// The step from `position` (served units) cast against the level; none for a
// step without length or direction.
std::optional<LevelStep> cast_level_step(const world::physics::PhysicsWorld* physics, glm::vec3 position,
                                         glm::vec3 step);

// A wall's normal in served axes, turned to face against the engine-axes ray `u_engine`.
glm::vec3 served_normal(glm::vec3 normal, glm::vec3 u_engine);

// The random state of the explosive and grenade movers.
struct BlastRandom {
    std::uint32_t state = 0;
};

using Effects = core::Query<render::particles::ParticleEffect&>;

// What a blast is judged and shown with: the level, its volumes, the effects and the local perk.
struct BlastSurroundings {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes;
    std::optional<core::Res<render::particles::EffectLibrary>> library;
    std::optional<core::Res<game::perks::Veterancy>> veterancy;
};

// What a blast leaves: kills, meshes of its effects, scorch marks, hurt players, blasted doors,
// zed time and sounds.
struct BlastMarks {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<game::combat::KillCount>> kills;
    std::optional<core::ResMut<MeshStore>> meshes;
    core::MessageWriter<render::decals::SpawnDecal> decals;
    core::MessageWriter<game::combat::PlayerDamaged> hurt;
    core::MessageWriter<world::door::DoorBlast> doors;
    core::MessageWriter<game::zed_time::DramaticEvent> drama;
    core::MessageWriter<audio::PlaySound> sounds;
};

// A blast's world for one frame from the groups it is fetched in.
BlastWorld blast_world(core::Commands& commands, ZedBodies& zeds, const PlayerCamera& cameras,
                       BlastSurroundings& around, BlastMarks& marks, std::uint32_t& uncounted);

void move_explosives(core::Commands commands, core::Query<core::Entity, PlayerExplosive&> explosives, ZedBodies zeds,
                     PlayerCamera cameras, Effects effects, core::Res<core::Time<core::Virtual>> time,
                     BlastSurroundings around, BlastMarks marks, core::Local<BlastRandom> random);

// What a healing cloud heals with.
struct HealParams {
    const game::combat::Teammates* teammates;
    const game::combat::PlayerHealth* health;
    core::MessageWriter<game::combat::HealTeammate>& heal_out;
    core::MessageWriter<game::combat::GiveHealth>& give;
    game::dosh::Dosh* dosh;
};

struct PulseResult {
    std::uint32_t zeds_hit = 0;
    std::uint32_t zeds_killed = 0;
    std::uint32_t players_healed = 0;
};

// One pulse of a healing cloud: hurts the zeds around it, heals the players.
PulseResult medic_pulse(BlastWorld& w, HealParams& heal, const game::perks::Veterancy& perk,
                        const PlayerThrown& cloud, float heal_amount);

// The class names a grenade touches the level's triggers as.
std::vector<std::string> thrown_class_chain(const PlayerThrown& grenade);

// Whom a healing cloud heals and what the heals write: teammates, the local player and its dosh.
struct CloudHeals {
    static constexpr bool param_group = true;
    std::optional<core::Res<game::combat::Teammates>> teammates;
    std::optional<core::Res<game::combat::PlayerHealth>> health;
    core::MessageWriter<game::combat::HealTeammate> heal_out;
    core::MessageWriter<game::combat::GiveHealth> give;
    std::optional<core::ResMut<game::dosh::Dosh>> dosh;
};

void move_thrown(core::Commands commands, core::Query<core::Entity, PlayerThrown&> grenades, ZedBodies zeds,
                 PlayerCamera cameras, core::Res<core::Time<core::Virtual>> time, BlastSurroundings around,
                 BlastMarks marks, core::MessageWriter<world::events::MapToucher> touchers, CloudHeals heals,
                 core::Local<BlastRandom> random);

void scream_explosives(std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                       core::MessageReader<world::door::DoorBlast> blasts, core::Commands commands,
                       core::Query<core::Entity, const PlayerExplosive&> explosives,
                       core::Query<core::Entity, const PlayerThrown&> grenades, Effects effects,
                       std::optional<core::ResMut<MeshStore>> meshes,
                       std::optional<core::Res<render::particles::EffectLibrary>> library,
                       core::MessageWriter<audio::PlaySound> sounds);

// The flames' random state.
struct FlameRandom {
    std::uint32_t state = 0;
};

void move_flames(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                 core::Query<core::Entity, PlayerFlame&> flames, ZedBodies zeds, PlayerCamera cameras,
                 core::Query<render::particles::ParticleEffect&> effects, BlastSurroundings around,
                 std::optional<core::ResMut<game::combat::KillCount>> kills,
                 std::optional<core::ResMut<MeshStore>> meshes, core::MessageWriter<render::decals::SpawnDecal> decals,
                 core::MessageWriter<game::combat::PlayerDamaged> hurt, core::Local<FlameRandom> random);

// The medic perk's raise of a dart's heal.
float dart_heal_multiplier(const game::perks::Veterancy& perk); // also a healing cloud's

void move_darts(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                core::Query<core::Entity, PlayerDart&> darts, ZedBodies zeds,
                core::MessageWriter<bullet_fx::BulletFx> fx,
                std::optional<core::Res<game::combat::Teammates>> teammates,
                std::optional<core::Res<game::perks::Veterancy>> veterancy,
                core::MessageWriter<game::combat::HealTeammate> heals);

// Whether a stuck bolt (served point) lies within the player's pick-up reach.
bool bolt_in_reach(glm::vec3 bolt, glm::vec3 player);

void pick_up_bolts(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                   core::Query<core::Entity, StuckBolt&> bolts, PlayerCamera cameras,
                   std::optional<core::Res<BoltRoom>> room, core::MessageWriter<BoltPickedUp> picked,
                   core::MessageWriter<audio::PlaySound> sounds);

// Traces one zed-gun shot, zapping what it strikes, and leaves it in the view.
void trace_beam(const BeamZap& shot, const world::physics::PhysicsWorld* physics, ZedBodies& zeds, BeamView& view);

void beam_zap(core::MessageReader<BeamZap> shots, core::ResMut<BeamView> view,
              std::optional<core::Res<world::physics::PhysicsWorld>> physics, ZedBodies zeds);

} // namespace weapons::projectile

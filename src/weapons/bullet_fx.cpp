/*
 * Turns each BulletFx message into an impact, a tracer or both. An impact probes the level for its
 * surface kind, and the table row of that kind picks the decal, particle effect and sound. A
 * tracer reuses one long-lived effect per shooter, kept in Tracers: the first shot spawns it and
 * waits in the pending list, and a later run fires the shot once the effect can be queried.
 * Waiting shots are taken up ahead of newly read ones. Unloading a map removes the zeds' effects
 * and empties the pending list.
 */
#include "weapons/bullet_fx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/mixer.hpp"
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "base/event_log.hpp"
#include "render/particles/effect.hpp"
#include "render/particles/particle.hpp"
#include "weapons/projectile.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"

namespace weapons::bullet_fx {
namespace {

using render::decals::DecalKind;
using render::particles::EffectLibrary;
using render::particles::ParticleEffect;

// Writers put the hit two units back from the surface, so a head-on probe still reaches about 14
// units past it.
constexpr float PROBE_LENGTH = 0.32f; // engine units: 16 served units
// Taken off the path length both when deciding whether a tracer shows and when working out its
// lifetime, so the streak ends 50 units before the hit point.
constexpr float TRACER_SHORTFALL = 50.0f;
constexpr std::uint32_t IMPACT_SEED = 13;
constexpr std::uint32_t TRACER_SEED = 11;
constexpr std::array<glm::vec3, 3> IDENTITY_AXES{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

// Indexed directly by surface kind, so row order matters: Water must stay at index 9 to match
// WATER, and the last row also serves every kind past the end.
constexpr SurfaceImpact SURFACE_IMPACTS[] = {
    {"Default", "Impact_Dirt", "QVBulletHitRockEffect", DecalKind::BulletHole},
    {"Rock", "Impact_Asphalt", "QVBulletHitRockEffect", DecalKind::BulletHoleConcrete},
    {"Dirt", "Impact_Dirt", "QVBulletHitDirtEffect", DecalKind::BulletHole},
    {"Metal", "Impact_Metal", "QVBulletHitMetalEffect", DecalKind::BulletHoleMetal},
    {"Wood", "Impact_Wood", "QVBulletHitWoodEffect", DecalKind::BulletHoleWood},
    {"Plant", "Impact_Grass", "QVBulletHitGrassEffect", DecalKind::BulletHole},
    {"Flesh", "Impact_Mud", "QVBulletHitFleshEffect", DecalKind::BulletHoleFlesh},
    {"Ice", "Impact_Glass", "QVBulletHitIceEffect", DecalKind::BulletHoleIce},
    {"Snow", "Impact_Snow", "QVBulletHitSnowEffect", DecalKind::BulletHoleSnow},
    {"Water", "Impact_Snow", "QVBulletHitWaterEffect", std::nullopt},
    {"Glass", "Impact_Glass", "QVBreakingGlass", DecalKind::BulletHoleIce},
    {"Gravel", "Impact_Gravel", "QVBulletHitGravelEffect", DecalKind::BulletHoleConcrete},
    {"Concrete", "Impact_Asphalt", "QVBulletHitConcreteEffect", DecalKind::BulletHoleConcrete},
    {"HollowWood", "Impact_Wood", "QVBulletHitWoodEffect", DecalKind::BulletHoleWood},
    {"Mud", "Impact_Mud", "QVBulletHitMudEffect", DecalKind::BulletHoleSnow},
    {"MetalArmor", "Impact_Metal", "QVBulletHitMetalArmorEffect", DecalKind::BulletHoleMetalArmor},
    {"Paper", "Impact_Wood", "QVBulletHitPaperEffect", DecalKind::BulletHoleConcrete},
    {"Cloth", "Impact_Dirt", "QVBulletHitClothEffect", DecalKind::BulletHoleCloth},
    {"Rubber", "Impact_Dirt", "QVBulletHitRubberEffect", DecalKind::BulletHoleMetal},
    {"Poop", "Impact_Mud", "QVBulletHitMudEffect", DecalKind::BulletHole},
    {"Custom", "Impact_Dirt", "QVBulletHitRockEffect", DecalKind::BulletHole},
};
constexpr std::uint8_t WATER = 9;

std::string point_text(glm::vec3 p)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

// Engine axes (x, y, z) back to served axes.
glm::vec3 served_axes(glm::vec3 engine)
{
    // Axes are swapped but nothing is scaled, so this suits directions, not positions. Engine up
    // (0, 1, 0) becomes served up (0, 0, 1).
    return {-engine.z, engine.x, engine.y};
}

// The actor's surface kind when it has one, else the material's.
std::uint8_t surface_kind(const world::collision::SurfacePair& pair)
{
    // Zero means the actor sets no kind: {3, 0} gives Metal and {3, 9} gives Water. An actor
    // therefore can't force Default over its material.
    return pair[1] != 0 ? pair[1] : pair[0];
}

// Expects dir at unit length or zero, because the hit distance is multiplied straight onto it.
// With no physics world, a zero direction or a miss, the result keeps the hit point, the shot's
// direction and kind 0, and the caller still shows a Default impact from it.
Probe probe_surface(const world::physics::PhysicsWorld* physics, const world::collision::SurfaceQuery& surfaces,
                    glm::vec3 hit, glm::vec3 dir)
{
    Probe probe{false, hit, dir, 0};
    if (!physics || dir == glm::vec3(0.0f))
        return probe;
    const glm::vec3 origin = world::map::engine_point(hit);
    const glm::vec3 direction = world::map::engine_direction(dir);
    const auto ray = physics->cast_ray(origin, direction, PROBE_LENGTH, world::collision::level_trace_filter(),
                                       world::physics::RayMode::Solid);
    if (!ray)
        return probe;
    // The normal is flipped when it points along the shot, so the effect faces back toward the
    // shooter whichever side of the face was struck.
    glm::vec3 normal = projectile::unit_or_zero(served_axes(ray->normal));
    if (glm::dot(normal, dir) > 0.0f)
        normal = -normal;
    probe.found = true;
    // The ray distance is in engine units and is divided back to served ones: at 0.02 per unit, a
    // distance of 0.04 moves the point 2 units along dir.
    probe.point = hit + dir * (ray->distance / world::map::unit_scale);
    probe.facing = normal;
    // Repeats the same ray against the entity just hit to learn its surface; no answer counts as
    // Default.
    const auto pair = world::collision::surface_under(*physics, surfaces, ray->entity, origin, direction, PROBE_LENGTH);
    probe.kind = pair ? surface_kind(*pair) : 0;
    return probe;
}

// Holds references to the running system's parameters, so it must not outlive that run.
struct ImpactOut {
    core::Commands& commands;
    const EffectLibrary& library;
    core::Assets<render::gpu::Mesh>& meshes;
    core::MessageWriter<render::decals::SpawnDecal>& decals;
    core::MessageWriter<audio::PlaySound>& sounds;
};

void show_impact(const BulletFx& fx, const Probe& probe, ImpactOut& out)
{
    const glm::vec3 dir = projectile::unit_or_zero(fx.dir);
    const SurfaceImpact& row = surface_impact(probe.kind);
    // The bullet hole is placed from the hit point and shot direction, while the effect and sound
    // use the probed point. A row without a decal kind leaves no hole.
    if (probe.kind != WATER && row.decal)
        out.decals.write({fx.hit, dir, *row.decal, false});
    render::particles::spawn_effect(out.commands, out.library, out.meshes, fmt::format("QVEffects.{}", row.effect),
                                    probe.point, impact_axes(probe.facing), IMPACT_SEED);
    havenrun::write_event("bullet_impact", fmt::format("shooter={} at_gu={} surface_found={} surface={}",
                                                       shooter_text(fx.shooter), point_text(probe.point),
                                                       probe.found, row.surface));
    audio::PlaySound sound;
    sound.sound = fmt::format("ProjectileSounds.Bullets.{}", row.sound_group);
    // Sound positions are in engine units, unlike the served point handed to the particle effect.
    sound.pos = audio::SoundPos::at_point(world::map::engine_point(probe.point));
    sound.volume = 1.0f;
    sound.radius = 100.0f;
    out.sounds.write(std::move(sound));
}

using Effects = core::Query<ParticleEffect&>;

// A shooter's effect that was spawned a run ago and is still not live is gone.
bool effect_gone(Tracers& tracers, const Shooter& shooter)
{
    // No spawn record means the effect has already been seen live, so its absence now means it is
    // gone. One spawned in run 5 may still be missing in run 6 and is given up in run 7.
    const auto spawned = tracers.spawned_at.find(shooter);
    return spawned == tracers.spawned_at.end() || tracers.runs > spawned->second + 1;
}

// One work-list entry: fire it, keep it waiting, or drop it.
void run_tracer(const BulletFx& fx, Tracers& tracers, Effects& effects, ImpactOut& out)
{
    // Every entry must have a tracer start, since it is dereferenced below; bullet_fx queues no
    // others.
    auto entry = tracers.by_shooter.find(fx.shooter);
    if (entry != tracers.by_shooter.end() && !effects.get(entry->second) && effect_gone(tracers, fx.shooter)) {
        out.commands.entity(entry->second).despawn();
        tracers.by_shooter.erase(entry);
        tracers.spawned_at.erase(fx.shooter);
        // Resetting the entry lets the block below spawn a replacement for this same shot.
        entry = tracers.by_shooter.end();
    }
    if (entry == tracers.by_shooter.end()) {
        render::particles::SpawnOptions options;
        options.persistent = true;
        const auto spawned = render::particles::spawn_effect(out.commands, out.library, out.meshes, TRACER_CLASS,
                                                             *fx.tracer_start, IDENTITY_AXES, TRACER_SEED,
                                                             options);
        // A failed spawn drops this shot and records nothing, so the shooter's next tracer tries
        // again.
        if (!spawned) {
            havenrun::write_event("tracer_missing", fmt::format("class={}", TRACER_CLASS));
            return;
        }
        tracers.by_shooter.emplace(fx.shooter, *spawned);
        tracers.spawned_at[fx.shooter] = tracers.runs;
        // The new effect can't be fired in the run that spawns it, so the shot waits. Pending is a
        // separate list from the one being walked, so adding to it doesn't disturb the loop.
        tracers.pending.push_back(fx);
        return;
    }
    ParticleEffect* effect = effects.get(entry->second);
    if (!effect) {
        tracers.pending.push_back(fx);
        return;
    }
    // Seen live, so the waiting period is over; if the effect vanishes later, it is replaced at
    // the next shot.
    tracers.spawned_at.erase(fx.shooter);
    if (const auto shot = tracer_shot(fx))
        fire_tracer(*effect, fx, *shot);
}

void bullet_fx(core::MessageReader<BulletFx> messages, std::optional<core::Res<EffectLibrary>> library,
               std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
               std::optional<core::Res<world::physics::PhysicsWorld>> physics,
               world::collision::SurfaceQuery surfaces, core::MessageWriter<render::decals::SpawnDecal> decals,
               core::MessageWriter<audio::PlaySound> sounds, core::ResMut<Tracers> tracers, core::Commands commands,
               Effects effects)
{
    // Messages that arrive before the library and meshes exist are discarded, so they don't all
    // play at once later. The run count stands still too, so waiting effects don't age.
    if (!library || !meshes) {
        messages.clear();
        return;
    }
    Tracers& state = *tracers;
    ++state.runs;
    ImpactOut out{commands, **library, **meshes, decals, sounds};
    // A moved-from vector has unspecified contents, so it is cleared before run_tracer adds
    // entries for the next run.
    std::vector<BulletFx> work = std::move(state.pending);
    state.pending.clear();
    const world::physics::PhysicsWorld* world = physics ? &**physics : nullptr;
    for (const BulletFx& fx : messages.read()) {
        if (fx.impact)
            show_impact(fx, probe_surface(world, surfaces, fx.hit, projectile::unit_or_zero(fx.dir)), out);
        if (fx.tracer_start)
            work.push_back(fx);
    }
    for (const BulletFx& fx : work)
        run_tracer(fx, state, effects, out);
}

// Zed shooters' effects go with the map; so do tracers still waiting, which
// would otherwise streak across the next map.
void forget_zed_tracers(core::ResMut<Tracers> tracers, core::Commands commands)
{
    Tracers& state = *tracers;
    for (auto it = state.by_shooter.begin(); it != state.by_shooter.end();) {
        if (it->first.kind != Shooter::Kind::Zed) {
            ++it;
            continue;
        }
        commands.entity(it->second).despawn();
        // Must come before the erase below, which destroys the key that the iterator refers to.
        state.spawned_at.erase(it->first);
        it = state.by_shooter.erase(it);
    }
    // Drops waiting shots of every shooter, while the player's and pellets' effects stay
    // registered for reuse.
    state.pending.clear();
}

} // namespace

std::string shooter_text(const Shooter& shooter)
{
    switch (shooter.kind) {
    case Shooter::Kind::PlayerPellet:
        return fmt::format("PlayerPellet({})", shooter.payload);
    case Shooter::Kind::Zed:
        return fmt::format("Zed({})", shooter.payload);
    default:
        return "Player";
    }
}

const SurfaceImpact& surface_impact(std::uint8_t kind)
{
    // The last index is 20, so kinds 20 and 255 both give Custom, while 9 gives Water.
    constexpr std::size_t last = std::size(SURFACE_IMPACTS) - 1;
    return SURFACE_IMPACTS[kind < last ? kind : last];
}

std::array<glm::vec3, 3> impact_axes(glm::vec3 facing)
{
    // Rounding can push a unit vector's z just past 1, where asin gives NaN, hence the clamp.
    // Facing (0, 0, 1) gives a quarter-turn pitch and zero yaw; roll is always zero.
    const std::int32_t pitch = projectile::rotation_units(std::asin(std::clamp(facing.z, -1.0f, 1.0f)));
    const std::int32_t yaw = projectile::rotation_units(std::atan2(facing.y, facing.x));
    return render::particles::rotator_axes({pitch, yaw, 0});
}

std::optional<TracerShot> tracer_shot(const BulletFx& fx)
{
    if (!fx.tracer_start)
        return std::nullopt;
    const glm::vec3 span = fx.hit - *fx.tracer_start;
    const float length = glm::length(span);
    // With a margin of 100, a length of 150 shows nothing and 151 does. The negated test also
    // rejects a NaN length.
    if (!(fx.tracer_margin < length - TRACER_SHORTFALL))
        return std::nullopt;
    TracerShot shot;
    const glm::vec3 unit = span / length;
    if (std::isfinite(unit.x) && std::isfinite(unit.y) && std::isfinite(unit.z))
        shot.velocity = unit * fx.tracer_speed;
    // A 1050-unit path at speed 10000 gives a lifetime of 0.1, in which the streak covers 1000
    // units.
    shot.lifetime = (length - TRACER_SHORTFALL) / fx.tracer_speed;
    return shot;
}

void fire_tracer(ParticleEffect& effect, const BulletFx& fx, const TracerShot& shot)
{
    effect.transform = {*fx.tracer_start, IDENTITY_AXES};
    // Velocity and lifetime go to the first emitter alone, but the loop below restarts all of
    // them: each gets one more burst and is reopened if an earlier shot had finished it.
    if (!effect.emitters.empty()) {
        effect.emitters.front().overrides.velocity = shot.velocity;
        effect.emitters.front().overrides.lifetime = shot.lifetime;
    }
    for (render::particles::EmitterState& emitter : effect.emitters) {
        emitter.pending_burst += 1;
        emitter.finished = false;
    }
    havenrun::write_event("tracer", fmt::format("shooter={} start_gu={} hit_gu={} lifetime={:.3f}",
                                                shooter_text(fx.shooter), point_text(*fx.tracer_start),
                                                point_text(fx.hit), shot.lifetime));
}

void BulletFxPlugin::build(core::App& app) const
{
    app.add_message<BulletFx>()
        .init_resource<Tracers>()
        .add_systems(core::Update, bullet_fx)
        .add_systems(world::map_change::MapUnload, forget_zed_tracers);
}

} // namespace weapons::bullet_fx

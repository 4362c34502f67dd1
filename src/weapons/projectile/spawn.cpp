// Turning the weapon controller's spawn messages into projectiles, and
// stopping effects after a while.
#include <fmt/format.h>

#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"
#include "world/map_change.hpp"

namespace weapons::projectile {
namespace {

using pkg_assets::text::plain;

// Engine length of one served unit: multiply to go from served to engine, divide to come back.
constexpr float UNIT = world::map::unit_scale;
constexpr std::string_view FLAME_EFFECT = "BHMod.FlameThrowerFlameB";

// Distance to the nearest level surface, in engine units, with origin and length in the same units
// and direction of length 1. No physics world and no hit both give nullopt, so callers treat a
// missing world as open space.
std::optional<float> level_distance(const world::physics::PhysicsWorld* physics, glm::vec3 origin,
                                    glm::vec3 direction, float length)
{
    if (!physics)
        return std::nullopt;
    const auto hit = physics->cast_ray(origin, direction, length, world::collision::level_trace_filter(),
                                       world::physics::RayMode::Solid);
    return hit ? std::optional(hit->distance) : std::nullopt;
}

// A muzzle behind a wall starts the projectile on the wall's near face.
glm::vec3 start_point(const world::physics::PhysicsWorld* physics, const SpawnPlayerProjectile& request)
{
    const glm::vec3 eye = world::map::engine_point(request.eye);
    const glm::vec3 span = world::map::engine_point(request.start) - eye;
    const float length = glm::length(span);
    // The muzzle is at the eye, or the length is NaN; either way there is no line to trace.
    if (!(length > 0.0f))
        return request.start;
    const auto hit = level_distance(physics, eye, span / length, length);
    if (!hit)
        return request.start;
    // The hit distance is in engine units and is divided back into served units here. With the
    // muzzle 40 units from the eye and a wall at 25, the projectile starts 25 units out on the
    // same line.
    return request.eye + unit_or_zero(request.start - request.eye) * (*hit / UNIT);
}

std::optional<audio::AmbientSound> ambient_of(const weapon::SoundPath& sound, float radius, std::uint8_t volume)
{
    if (!sound)
        return std::nullopt;
    return audio::AmbientSound{*sound, radius, false, audio::VolumeRule::Guess, volume, 64};
}

// What the spawn functions share during one run of spawn_projectiles. It holds references and
// pointers into that function's locals and resources, so it must not be kept. Null pointers mark
// absent resources: without library or meshes effects are skipped, and without physics nothing
// blocks.
struct Spawning {
    core::Commands& commands;
    const ProjectileModels& models;
    const render::particles::EffectLibrary* library;
    MeshStore* meshes;
    const world::physics::PhysicsWorld* physics;
    const std::vector<const zeds::zed::Zed*>& zeds;
    core::MessageWriter<bullet_fx::BulletFx>& fx;
};

std::optional<core::Entity> start_effect(Spawning& s, std::string_view name, glm::vec3 at, glm::vec3 u,
                                         std::uint32_t seed)
{
    // Effects are optional: the projectile is still spawned, just without a trail or flame effect
    // entity.
    if (!s.library || !s.meshes)
        return std::nullopt;
    return render::particles::spawn_effect(s.commands, *s.library, *s.meshes, name, at, bullet_fx::impact_axes(u),
                                           seed);
}

void spawn_thrown(Spawning& s, const SpawnPlayerProjectile& r, const ThrownSpec& spec, std::uint32_t id,
                  glm::vec3 at, glm::vec3 u)
{
    const float speed = spec.speed + r.extra_speed;
    PlayerThrown thrown;
    thrown.spec = spec;
    thrown.weapon = r.weapon;
    thrown.position = at;
    thrown.velocity = u * speed;
    const auto* timer = std::get_if<weapon::TimerFuse>(&spec.fuse);
    // Only a timer fuse brings its own time; a grenade with any other fuse starts with 1 second on
    // its timer.
    thrown.timer = timer ? timer->seconds : 1.0f;
    thrown.aim = u;
    thrown.id = id;
    // The component is moved away here, so the code after this line reads from spec and r and no
    // longer from thrown.
    const core::Entity entity = s.commands.spawn(std::move(thrown), world::map_change::MapScoped{}).id();
    spawn_body(s.commands, s.models, entity, spec.class_path, at, u);
    havenrun::write_event("thrown_spawned", fmt::format("id={} weapon={} speed={:.0f} vel_z={:.1f} damage={} radius={}",
                                                        id, havenrun::field_value(r.weapon), speed, speed * u.z, plain(spec.damage),
                                                        plain(spec.damage_radius)));
}

void spawn_dart(Spawning& s, const SpawnPlayerProjectile& r, const DartSpec& spec, std::uint32_t id, glm::vec3 at,
                glm::vec3 u)
{
    PlayerDart dart{spec, r.weapon, at, u * spec.speed, 0.0f, id};
    auto entity = s.commands.spawn(std::move(dart), world::map_change::MapScoped{});
    // The ambient sound is attached only when the spec names one, so a silent dart has no sound
    // component at all.
    if (auto ambient = ambient_of(spec.ambient_sound, spec.ambient_radius, spec.sound_volume))
        entity.insert(std::move(*ambient));
    spawn_body(s.commands, s.models, entity.id(), spec.class_path, at, u);
    havenrun::write_event("dart_fired", fmt::format("id={} weapon={} speed={} heal={}", id, havenrun::field_value(r.weapon),
                                                    plain(spec.speed), plain(spec.heal_boost)));
}

void spawn_flame(Spawning& s, const SpawnPlayerProjectile& r, const FlameSpec& spec, std::uint32_t id, glm::vec3 at,
                 glm::vec3 u)
{
    PlayerFlame flame;
    flame.weapon = r.weapon;
    // Damage type and burn come from the request's bullet spec, since the code takes neither from
    // the flame spec.
    flame.damage_type = r.projectile.dam;
    flame.effect = start_effect(s, FLAME_EFFECT, at, u, id);
    flame.position = at;
    // The toss is added to the vertical part after scaling, so the flame leaves faster than its
    // speed alone. A level shot along +x with speed 800 and toss 100 starts at (800, 0, 100).
    // Speed and lift are also stored separately below, as they can't be read back from the sum.
    flame.velocity = {u.x * spec.speed, u.y * spec.speed, u.z * spec.speed + spec.toss_z};
    flame.speed = spec.speed;
    flame.lift = spec.toss_z;
    flame.damage = spec.damage;
    flame.damage_radius = spec.damage_radius;
    flame.life_span = spec.life_span;
    flame.id = id;
    flame.burn = fire_byte(r.projectile.burn);
    s.commands.spawn(std::move(flame), world::map_change::MapScoped{});
}

void spawn_explosive(Spawning& s, const SpawnPlayerProjectile& r, const ExplosiveSpec& spec, std::uint32_t id,
                     glm::vec3 at, glm::vec3 u)
{
    PlayerExplosive explosive;
    explosive.spec = spec;
    explosive.weapon = r.weapon;
    // The id seeds the trail effect. The effect entity is kept in the component so that the trail
    // can be stopped when the explosive goes.
    if (!spec.trail_effect.empty())
        explosive.trail = start_effect(s, spec.trail_effect, at, u, id);
    explosive.position = at;
    explosive.velocity = u * spec.speed;
    explosive.id = id;
    auto entity = s.commands.spawn(std::move(explosive), world::map_change::MapScoped{});
    const weapon::ProjectileSounds& sounds = spec.sounds;
    if (auto ambient = ambient_of(sounds.ambient_sound, sounds.ambient_radius, sounds.sound_volume))
        entity.insert(std::move(*ambient));
    spawn_body(s.commands, s.models, entity.id(), spec.class_path, at, u);
    havenrun::write_event("explosive_fired",
                          fmt::format("id={} weapon={} at_gu=({:.0f}, {:.0f}, {:.0f}) speed={} damage={} radius={} "
                                      "momentum={}",
                                      id, havenrun::field_value(r.weapon), at.x, at.y, at.z, plain(spec.speed), plain(spec.damage),
                                      plain(spec.damage_radius), plain(spec.momentum)));
}

// Where a bullet-like projectile's tracer ends: where it will stop, in the
// level or in the zed it cannot pass; served units.
std::optional<glm::vec3> tracer_end(const Spawning& s, const BulletSpec& spec, glm::vec3 at, glm::vec3 u)
{
    // The ray is cast in engine space while the returned point is in served units, so both d and u
    // are needed. A zero direction gives no tracer.
    const glm::vec3 d = unit_or_zero(world::map::engine_direction(u));
    if (d == glm::vec3(0.0f))
        return std::nullopt;
    const glm::vec3 origin = world::map::engine_point(at);
    // The furthest the bullet can fly, speed times life span, is the limit until a wall shortens
    // it. Zed hits are then collected only in front of that limit.
    float limit = spec.speed * spec.life_span * UNIT;
    if (const auto wall = level_distance(s.physics, origin, d, limit))
        limit = *wall;
    const std::vector<float> entries = tracer_hit_distances(s.zeds, origin, d, limit, spec.crossbow);
    float end = limit;
    if (!spec.crossbow) {
        const std::size_t n = tracer_stop_index(spec.pen_damage_reduction, spec.max_penetrations);
        // The index equals the number of hits the bullet passes through, so with n = 2 it goes
        // through two and stops at the third. With n hits or fewer it reaches the wall or the end
        // of its range. A crossbow bolt skips this, and its tracer runs to the limit whatever it
        // meets.
        if (entries.size() > n)
            end = entries[n];
    }
    return at + u * (end / UNIT);
}

void spawn_bullet(Spawning& s, const SpawnPlayerProjectile& r, std::uint32_t id, glm::vec3 at, glm::vec3 u)
{
    const BulletSpec& spec = r.projectile;
    if (r.tracer_start)
        if (const auto end = tracer_end(s, spec, at, u))
            s.fx.write({r.tracer_start, bullet_fx::Shooter::pellet(static_cast<std::uint8_t>(id % 32)), *end,
                        r.direction, spec.speed, 0.0f, false});
    PlayerProjectile bullet;
    bullet.spec = spec;
    bullet.weapon = r.weapon;
    bullet.position = at;
    bullet.velocity = u * spec.speed;
    bullet.damage = spec.damage;
    bullet.bounces_left = spec.bounces;
    bullet.id = id;
    const core::Entity entity = s.commands.spawn(std::move(bullet), world::map_change::MapScoped{}).id();
    spawn_body(s.commands, s.models, entity, spec.class_path, at, r.direction);
}

// The first spec present decides the kind, in the order thrown, dart, flame, explosive; a request
// with none of them is a bullet. A zero direction leaves u zero, so the projectile gets no speed
// from its direction.
void spawn_one(Spawning& s, const SpawnPlayerProjectile& r, std::uint32_t id)
{
    const glm::vec3 at = start_point(s.physics, r);
    const glm::vec3 u = unit_or_zero(r.direction);
    if (r.thrown)
        spawn_thrown(s, r, *r.thrown, id, at, u);
    else if (r.dart)
        spawn_dart(s, r, *r.dart, id, at, u);
    else if (r.flame)
        spawn_flame(s, r, *r.flame, id, at, u);
    else if (r.explosive)
        spawn_explosive(s, r, *r.explosive, id, at, u);
    else
        spawn_bullet(s, r, id, at, u);
}

} // namespace

// How many hits a bullet passes before the one that stops it. With p the share of damage kept at
// each hit and q the divisor for the floor, it is the largest k, up to 15, for which p to the
// power k stays above p / q. For p = 0.5 and q = 10 the floor is 0.05: the fourth power, 0.0625,
// is above it and the fifth, 0.03125, is not, so the result is 4.
std::size_t tracer_stop_index(float p, float q)
{
    // Zero means the first hit stops the bullet. The last test covers p = 0 and any q of 1 or
    // less, and it also ensures that p itself clears the floor, which is why n can start at 1.
    if (p < 0.0f || p >= 1.0f || q <= 0.0f || p <= p / q)
        return 0;
    const float floor = p / q;
    std::size_t n = 1;
    float power = p;
    // The cap matters when damage fades slowly: p = 0.9 with q = 100 has a floor of 0.009, and the
    // fifteenth power is still about 0.21, so the result is 15.
    for (std::size_t k = 2; k <= 15; ++k) {
        power *= p;
        if (!(power > floor))
            break;
        n = k;
    }
    return n;
}

std::vector<float> tracer_hit_distances(const std::vector<const zeds::zed::Zed*>& zeds, glm::vec3 origin,
                                        glm::vec3 direction, float limit, bool first_only)
{
    std::vector<float> out;
    for (const zeds::zed::Zed* zed : zeds)
        for (const CylinderHit& hit : zed_segment_hits(*zed, origin, direction, first_only))
            if (hit.distance < limit)
                out.push_back(hit.distance);
    // Hits are gathered zed by zed, in no order of distance. tracer_end picks by index and would
    // stop at the wrong one without the sort.
    std::ranges::sort(out);
    return out;
}

void spawn_projectiles(core::MessageReader<SpawnPlayerProjectile> requests, core::Commands commands,
                       std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                       std::optional<core::Res<ProjectileModels>> models,
                       std::optional<core::Res<render::particles::EffectLibrary>> library,
                       std::optional<core::ResMut<MeshStore>> meshes, core::Query<const zeds::zed::Zed&> zeds,
                       core::MessageWriter<bullet_fx::BulletFx> fx, core::Local<SpawnCounter> counter)
{
    if (requests.is_empty())
        return;
    // Pointers into the zed query, used only during this run. Dead zeds are left out so that a
    // tracer does not stop at a corpse.
    std::vector<const zeds::zed::Zed*> living;
    for (const zeds::zed::Zed& zed : zeds)
        if (zed.health > 0.0f)
            living.push_back(&zed);
    // A named empty list that outlives s, because Spawning holds the models by reference.
    const ProjectileModels none;
    Spawning s{commands,
               models ? **models : none,
               library ? &**library : nullptr,
               meshes ? &**meshes : nullptr,
               physics ? &**physics : nullptr,
               living,
               fx};
    // Every kind of projectile draws from the same counter, which is raised before use and kept
    // between runs, so ids keep rising from one batch to the next.
    for (const SpawnPlayerProjectile& request : requests.read())
        spawn_one(s, request, ++counter->last);
}

void kill_effects_after(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                        core::Query<core::Entity, KillEffectAfter&> timers,
                        core::Query<render::particles::ParticleEffect&> effects)
{
    const float dt = time->delta_seconds();
    for (auto [entity, timer] : timers) {
        timer.left -= dt;
        // A timer that lands exactly on zero has expired, as has one that a long frame took below
        // it.
        if (timer.left > 0.0f)
            continue;
        // The effect may have ended by itself before its time. The timer entity is despawned in
        // either case, so an expired timer does not come round again.
        if (render::particles::ParticleEffect* effect = effects.get(timer.effect))
            render::particles::kill_effect(*effect);
        commands.entity(entity).despawn();
    }
}

} // namespace weapons::projectile

// Flamethrower flames: gobs of fuel that fall, are pushed back to their
// launch speed every 0.2 s, and burst on the level, on a zed or when their
// run of pushes is used up, burning the zeds (and the player) around them.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"

namespace weapons::projectile {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr float MAX_STEP = 0.1f;
// Seconds between two pushes. It must stay longer than MAX_STEP, because fly_flame handles at most
// one push per frame.
constexpr float RENEWAL = 0.2f;
constexpr std::uint8_t FIREBUG_PERK = 5;
// Taken off the player's distance before the burst is measured. With a radius of 100 the player is
// reached up to 120 units away and takes full damage within 20.
constexpr float PLAYER_REACH_BONUS = 20.0f;
constexpr std::string_view FUEL_FIRE = "BHMod.FuelFlame";

// Returns the next state without storing it, so the caller has to write it back. The unsigned
// arithmetic wraps around by design of the language.
std::uint32_t step_random(std::uint32_t s)
{
    return s * 1103515245u + 12345u;
}

// Maps 16 bits from the middle of the state onto -1 to 1: 0 becomes -1 and 65535 becomes 1.
float random_component(std::uint32_t s)
{
    return static_cast<float>((s >> 8) & 0xFFFFu) / 65535.0f * 2.0f - 1.0f;
}

// What one frame of flames reads and writes besides the flame.
struct Burning {
    core::Commands& commands;
    // Null when there is no physics world. Flames then meet no walls and a burst is not blocked by
    // anything.
    const world::physics::PhysicsWorld* physics;
    ZedBodies& zeds;
    std::uint32_t& kills;
    // In served units, and empty when there is not exactly one player camera to take it from.
    std::optional<glm::vec3> player;
    core::Query<render::particles::ParticleEffect&>& effects;
    const render::particles::EffectLibrary* library;
    MeshStore* meshes;
    core::MessageWriter<render::decals::SpawnDecal>& decals;
    core::MessageWriter<game::combat::PlayerDamaged>& hurt;
    const world::physvol::PhysicsVolumes* volumes;
    game::perks::Veterancy perk;
    std::uint32_t& random;
};

// Number of the timer run on which a flame bursts: 2 as a rule, 3 for the fire perk at levels 3
// and 4, and 4 from level 5 up. The perk is read again every frame, so a change also affects
// flames already in the air.
std::uint32_t renewals_lived(const game::perks::Veterancy& perk)
{
    if (perk.perk != FIREBUG_PERK || perk.level < 3)
        return 2;
    return perk.level < 5 ? 3 : 4;
}

// Makes a random direction for a burst in mid-air, where no surface gives one. The flame's id is
// mixed in, and the last state is stored for the next flame. If the three parts come out as zero,
// straight up is used instead.
glm::vec3 timer_normal(std::uint32_t& random, std::uint32_t id)
{
    const std::uint32_t s0 = step_random(random) + id;
    const std::uint32_t s1 = step_random(s0), s2 = step_random(s1), s3 = step_random(s2);
    random = s3;
    const glm::vec3 n = unit_or_zero({random_component(s1), random_component(s2), random_component(s3)});
    return n == glm::vec3(0.0f) ? glm::vec3(0.0f, 0.0f, 1.0f) : n;
}

// Null both for a flame that has no effect and for one whose effect is already gone, so callers
// need a single check.
render::particles::ParticleEffect* live_effect(Burning& b, const PlayerFlame& flame)
{
    return flame.effect ? b.effects.get(*flame.effect) : nullptr;
}

// Burns the living zeds the burst can see; the number burnt.
std::uint32_t burn_zeds(Burning& b, const PlayerFlame& flame, glm::vec3 at)
{
    std::uint32_t hit = 0;
    // Both forms of the point are needed: distances and radii are in served units, while sight
    // lines and hit records use engine space.
    const glm::vec3 at_engine = world::map::engine_point(at);
    for (auto [entity, zed] : b.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        const glm::vec3 centre = world::map::served_point(zed.position);
        // Held at 1 or more so that the division for u below cannot be by zero, even when the
        // burst is at the zed's centre.
        const float dist = std::max(glm::distance(centre, at), 1.0f);
        // Reach is measured to the side of the cylinder and not to its centre, so a wide zed is
        // caught from farther away.
        if (dist - zed.collision_radius > flame.damage_radius)
            continue;
        if (b.physics && !line_of_sight(*b.physics, at_engine, zed.position))
            continue;
        const glm::vec3 u = (centre - at) / dist;
        // The hit is placed on the side facing the burst, at the mean of radius and half height
        // from the centre. A radius of 20 and a height of 40 put it 30 units out.
        const float k = (zed.collision_radius + zed.collision_height) / 2.0f;
        const glm::vec3 point = world::map::engine_point(centre - u * k);
        zed.last_hit = zeds::zed::LastHit{point, world::map::engine_direction(u)};
        // Damage falls in a line from full at the zed's side to none at the edge of the radius.
        // With a damage_radius of 100, a collision radius of 20 and a distance of 70, the factor
        // is 1 - 50 / 100 = 0.5. A burst inside the cylinder is held at full damage.
        const float falloff = 1.0f - std::max((dist - zed.collision_radius) / flame.damage_radius, 0.0f);
        const ZedHit record{std::nullopt, flame.damage_type, point, at_engine, b.perk.perk, b.perk.level, 0, flame.burn};
        zeds::zed::damage_zed(zed, flame.damage * falloff, false, 1.0f, flame.weapon, dist * UNIT, record, b.kills);
        ++hit;
    }
    return hit;
}

// The burst's damage to the local player: the amount sent, 0 for none.
float burn_player(Burning& b, const PlayerFlame& flame, glm::vec3 at)
{
    if (!b.player)
        return 0.0f;
    // May be negative for a player close by; the falloff below then treats it as zero.
    const float d = std::max(glm::distance(*b.player, at), 1.0f) - PLAYER_REACH_BONUS;
    if (d > flame.damage_radius)
        return 0.0f;
    if (b.physics &&
        !line_of_sight(*b.physics, world::map::engine_point(at), world::map::engine_point(*b.player)))
        return 0.0f;
    // Only whole points are sent. A damage of 10 over a radius of 100 gives 5 to a player 70 units
    // away, as 20 of those are taken off, while a result under 1 is dropped and sends no message.
    const float amount = std::floor(flame.damage * (1.0f - std::max(d / flame.damage_radius, 0.0f)));
    if (!(amount > 0.0f))
        return 0.0f;
    game::combat::PlayerDamaged hurt;
    hurt.from = world::map::engine_point(at);
    hurt.zed = game::combat::SELF_INFLICTED;
    if (flame.damage_type)
        hurt.damage_type = game::combat::DamageType(flame.damage_type->names, flame.damage_type->flag);
    hurt.amount = amount;
    hurt.armour_applies = true;
    hurt.kind = game::combat::DamageKind::Fire;
    hurt.hurt_type = game::combat::HurtType::Other;
    b.hurt.write(std::move(hurt));
    return amount;
}

// Ends a flame: stops its effect, marks the surface, lights the fuel fire and burns what is near.
// Callers must return straight after it, since the flame is despawned at its end.
void burst(Burning& b, core::Entity entity, const PlayerFlame& flame, std::string_view reason, glm::vec3 at,
           glm::vec3 normal)
{
    if (render::particles::ParticleEffect* effect = live_effect(b, flame)) {
        effect->transform.location = at;
        render::particles::kill_effect(*effect);
    }
    // The decal takes the direction into the surface, hence the reversed normal.
    b.decals.write({at, -normal, render::decals::DecalKind::Scorch, false});
    // The fuel fire is only for show and is skipped if its library or meshes are absent; the
    // damage below is dealt regardless.
    if (b.library && b.meshes)
        if (const auto fire = render::particles::spawn_effect(b.commands, *b.library, *b.meshes, FUEL_FIRE, at,
                                                              {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0),
                                                               glm::vec3(0, 0, 1)},
                                                              flame.id))
            b.commands.spawn(KillEffectAfter{*fire, 1.0f});
    const std::uint32_t zeds_hit = burn_zeds(b, flame, at);
    const float self = burn_player(b, flame, at);
    havenrun::write_event("flame_burst", fmt::format("id={} weapon={} hit={} at_gu=({:.0f}, {:.0f}, {:.0f}) age={:.2f} "
                                                     "timer_runs={} zeds_hit={} self_damage={}",
                                                     flame.id, havenrun::field_value(flame.weapon), reason, at.x, at.y, at.z, flame.age,
                                                     flame.timer_runs, zeds_hit, self));
    b.commands.entity(entity).despawn();
}

void gravity_and_drift(const Burning& b, glm::vec3 position, glm::vec3& gravity, glm::vec3& drift)
{
    gravity = {0.0f, 0.0f, -950.0f};
    drift = glm::vec3(0.0f);
    if (!b.volumes)
        return;
    const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*b.volumes, position);
    gravity = volume.gravity;
    drift = volume.zone_velocity;
}

struct Struck {
    float distance = 0.0f;
    bool found = false;
};

// Nearest living zed within reach. As reach ends at the wall, a zed found here was met before the
// level.
Struck nearest_zed(Burning& b, glm::vec3 origin, glm::vec3 d, float reach)
{
    Struck best;
    for (auto [entity, zed] : b.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        for (const CylinderHit& hit : zed_segment_hits(zed, origin, d, true))
            if (hit.distance <= reach && (!best.found || hit.distance < best.distance))
                best = {hit.distance, true};
    }
    return best;
}

void follow(Burning& b, const PlayerFlame& flame)
{
    if (render::particles::ParticleEffect* effect = live_effect(b, flame))
        effect->transform.location = flame.position;
}

// Moves the flame along this frame's step, bursting it on what it meets.
void travel(Burning& b, core::Entity entity, PlayerFlame& flame, float dt)
{
    glm::vec3 gravity, drift;
    gravity_and_drift(b, flame.position, gravity, drift);
    // Gravity is added before the step is taken, so it already bends this frame's path. Drift goes
    // into the step alone and leaves the stored velocity untouched.
    flame.velocity += gravity * dt;
    const glm::vec3 step = (flame.velocity + drift) * dt;
    const std::optional<LevelStep> cast = cast_level_step(b.physics, flame.position, step);
    // Without a usable step the flame stays in place, but its effect is still set to its position.
    if (!cast)
        return follow(b, flame);
    const auto& [u, d, origin, length, wall, reach] = *cast;
    if (const Struck zed = nearest_zed(b, origin, d, reach); zed.found)
        return burst(b, entity, flame, "zed", flame.position + u * (zed.distance / UNIT), -u);
    if (wall) {
        return burst(b, entity, flame, "level", flame.position + u * (wall->distance / UNIT),
                     served_normal(wall->normal, d));
    }
    flame.position += step;
    follow(b, flame);
}

void fly_flame(Burning& b, core::Entity entity, PlayerFlame& flame, float dt)
{
    flame.age += dt;
    // Old age ends a flame without a burst: no scorch mark, no fire and no damage.
    if (flame.age >= flame.life_span) {
        // Its effect stops with it, else it would go on burning where the flame died.
        if (render::particles::ParticleEffect* effect = live_effect(b, flame))
            render::particles::kill_effect(*effect);
        b.commands.entity(entity).despawn();
        return;
    }
    flame.timer -= dt;
    if (flame.timer <= 0.0f) {
        // Adding the period keeps the overrun: a timer at -0.03 is set to 0.17, so pushes stay 0.2
        // s apart on average whatever the frame rate.
        flame.timer += RENEWAL;
        flame.timer_runs += 1;
        // Restores the launch speed along the current direction, so the bend made by gravity
        // remains. A flame with no velocity has no direction to be pushed in and stays at zero.
        flame.velocity = unit_or_zero(flame.velocity) * flame.speed;
        // Checked before travel, so a flame whose runs are used up bursts where it is and does not
        // move in that frame.
        if (flame.timer_runs >= renewals_lived(b.perk))
            return burst(b, entity, flame, "timer", flame.position, timer_normal(b.random, flame.id));
    }
    travel(b, entity, flame, dt);
}

} // namespace

std::optional<glm::vec3> player_point(const PlayerCamera& cameras)
{
    const auto camera = cameras.single();
    if (!camera)
        return std::nullopt;
    const auto& [transform, walker] = *camera;
    // Prefers the walker's centre; without a walker the point is taken 0.88 engine units below the
    // camera.
    const glm::vec3 engine = walker ? walker->center : transform.translation - glm::vec3(0.0f, 0.88f, 0.0f);
    return world::map::served_point(engine);
}

void move_flames(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                 core::Query<core::Entity, PlayerFlame&> flames, ZedBodies zeds, PlayerCamera cameras,
                 core::Query<render::particles::ParticleEffect&> effects, BlastSurroundings around,
                 std::optional<core::ResMut<game::combat::KillCount>> kills,
                 std::optional<core::ResMut<MeshStore>> meshes, core::MessageWriter<render::decals::SpawnDecal> decals,
                 core::MessageWriter<game::combat::PlayerDamaged> hurt, core::Local<FlameRandom> random)
{
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    // Takes the kills of this frame when no kill counter exists, and is dropped afterwards.
    std::uint32_t uncounted = 0;
    // The names are bound by position, so they must follow the order of the fields in
    // BlastSurroundings.
    const auto& [physics, volumes, library, veterancy] = around;
    Burning b{commands,
              physics ? &**physics : nullptr,
              zeds,
              kills ? (*kills)->kills : uncounted,
              player_point(cameras),
              effects,
              library ? &**library : nullptr,
              meshes ? &**meshes : nullptr,
              decals,
              hurt,
              volumes ? &**volumes : nullptr,
              veterancy ? **veterancy : game::perks::Veterancy{},
              random->state};
    for (auto [entity, flame] : flames)
        fly_flame(b, entity, flame, dt);
}

} // namespace weapons::projectile

// The flight of bullet-like projectiles: straight until the first bounce,
// then falling under half the volume's gravity; zeds are struck along each
// frame's segment before the level is.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/interned_names.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"
#include "world/map_change.hpp"

namespace weapons::projectile {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr float EYE_ABOVE_ATTACKER = 0.88f;
constexpr std::uint8_t SUPPORT_PERK = 1;
// Indexed by the part number of a cylinder hit, so the order matters. Part 1, the extended
// cylinder, is also treated apart in hit_key and in the headshot damage.
constexpr const char* CYLINDER_NAMES[] = {"main", "extended", "any"};
constexpr std::string_view FLESH_SOUNDS[] = {"BHWeaponSound.bullethitflesh2", "BHWeaponSound.bullethitflesh3",
                                             "BHWeaponSound.bullethitflesh4"};

// What one frame of flight reads and writes besides the projectile.
// A zed that can be struck this frame, with the box around its cylinders.
struct Target {
    zeds::zed::Zed* zed;
    // The box is in engine space, like the rays it is compared with.
    glm::vec3 lo;
    glm::vec3 hi;
};

struct Flight {
    core::Commands& commands;
    std::vector<Target> zeds; // in the zeds' iteration order
    const world::physics::PhysicsWorld* physics;
    const world::physvol::PhysicsVolumes* volumes;
    // Engine-space point that damage is said to come from, taken once per frame and shared by all
    // projectiles.
    glm::vec3 attacker;
    game::perks::Veterancy perk;
    std::uint32_t& kills;
    std::uint32_t& random;
    core::MessageWriter<bullet_fx::BulletFx>& fx;
    core::MessageWriter<world::glass::GlassDamage>& glass;
    world::shootable::MapHits& map_hits;
    core::MessageWriter<audio::PlaySound>& sounds;
    core::MessageWriter<world::events::ProjectileSweep>& sweeps;
    core::Query<const world::glass::GlassCollider&>& panes;
};

// One cylinder met by the segment. A zed with two cylinders can appear twice, once for each part.
struct Candidate {
    zeds::zed::Zed* zed;
    std::uint64_t id = 0;
    float distance = 0.0f;
    std::uint8_t part = 0;
};

// Advances the shared state and returns its upper 16 bits, from 0 to 65535, which vary better than
// the low ones.
std::uint32_t next_random(std::uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return state / 65536u;
}

// A weapon name that outlives the projectile, for messages that keep a view of it.
std::string_view lasting(const std::string& name)
{
    return game::interned_names::intern_name_list({name}, false).names.front();
}

void play(Flight& f, std::string_view sound, glm::vec3 served, float volume)
{
    audio::PlaySound play;
    play.sound = std::string(sound);
    play.pos = audio::SoundPos::at_point(world::map::engine_point(served));
    play.volume = volume;
    play.radius = 300.0f;
    f.sounds.write(std::move(play));
}

// Gravity is halved in both cases: -475 is half of the -950 that explosives and flames fall back
// on.
void gravity_and_drift(const Flight& f, glm::vec3 position, glm::vec3& gravity, glm::vec3& drift)
{
    gravity = {0.0f, 0.0f, -475.0f};
    drift = glm::vec3(0.0f);
    if (!f.volumes)
        return;
    const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*f.volumes, position);
    gravity = volume.gravity * 0.5f;
    drift = volume.zone_velocity;
}

bool already_hit(const PlayerProjectile& p, std::uint64_t key)
{
    return std::ranges::find(p.hits, key) != p.hits.end();
}

// Gives the extended cylinder a key of its own: zed 7 has 14 for its main body and 15 for the
// extended part. A projectile can therefore strike each of the two once, but neither of them
// twice.
std::uint64_t hit_key(std::uint64_t zed, std::uint8_t part)
{
    return zed * 2 + (part == 1 ? 1 : 0);
}

void grow_box(glm::vec3& lo, glm::vec3& hi, glm::vec3 centre, float radius, float half_height)
{
    // Height goes into y because y is up in engine space. Radius and half height arrive in served
    // units, the centre already in engine units.
    const glm::vec3 size(radius * UNIT, half_height * UNIT, radius * UNIT);
    lo = glm::min(lo, centre - size);
    hi = glm::max(hi, centre + size);
}

// The zeds alive at the start of the frame with the boxes around their
// cylinders: a cheap test rules out most zeds before the exact one.
std::vector<Target> targets(ZedBodies& zeds)
{
    std::vector<Target> out;
    for (auto [entity, zed] : zeds) {
        if (!(zed.health > 0.0f))
            continue;
        // Starts inside out, so the first grow_box sets both corners outright.
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
        grow_box(lo, hi, zed.position, zed.collision_radius, zed.collision_height);
        if (zed.extended)
            grow_box(lo, hi, zed.extended->centre, zed.extended->radius, zed.extended->half_height);
        out.push_back({&zed, lo, hi});
    }
    return out;
}

// Lists the cylinders on the segment that this projectile has not struck yet, nearest first. Boxes
// that do not overlap the segment's own box are passed over before the exact test.
std::vector<Candidate> zed_candidates(Flight& f, const PlayerProjectile& p, glm::vec3 origin, glm::vec3 u,
                                      float reach)
{
    std::vector<Candidate> found;
    const glm::vec3 end = origin + u * reach;
    const glm::vec3 lo = glm::min(origin, end), hi = glm::max(origin, end);
    for (const Target& target : f.zeds) {
        const zeds::zed::Zed& zed = *target.zed;
        // Health is checked again because the list was made at the start of the frame, and an
        // earlier projectile may have killed the zed since.
        if (!(zed.health > 0.0f) || glm::any(glm::greaterThan(lo, target.hi)) ||
            glm::any(glm::lessThan(hi, target.lo)))
            continue;
        for (const CylinderHit& hit : zed_segment_hits(zed, origin, u, p.spec.crossbow))
            if (hit.distance <= reach && !already_hit(p, hit_key(zed.id, hit.part)))
                found.push_back({target.zed, zed.id, hit.distance, hit.part});
    }
    // Hits at equal distance keep the zeds' iteration order, so the result does not depend on how
    // the sort treats ties.
    std::ranges::stable_sort(found, {}, &Candidate::distance);
    return found;
}

bool head_struck(const zeds::zed::Zed& zed, glm::vec3 at, glm::vec3 u)
{
    if (!zed.head_point)
        return false;
    const float length = 2.0f * (zed.collision_height + zed.collision_radius) * UNIT;
    const glm::vec3 centre = zed.head_point->point;
    // How far past the entry point the path comes nearest to the head. It is held within the
    // cylinder's longest crossing, so neither a head behind the entry nor one far beyond the zed
    // can match.
    const float along = std::clamp(glm::dot(centre - at, u), 0.0f, length);
    return glm::distance(at + u * along, centre) < zed.head_radius * UNIT;
}

// The shotgun perk lets pellets keep more of their damage through each zed.
float penetration_factor(const Flight& f, const PlayerProjectile& p)
{
    // Share of damage a projectile keeps after a zed. The perk fills part of the gap up to 1: a
    // base of 0.5 becomes 0.55 at level 0 and about 0.95 at level 5, where the gain stops growing.
    const float base = p.spec.pen_damage_reduction;
    if (f.perk.perk != SUPPORT_PERK)
        return base;
    // A negative base counts as zero here, so the gap to fill is never more than 1.
    const float room = 1.0f - std::max(base, 0.0f);
    const float raised = f.perk.level == 0 ? base + room / 10.0f
                                           : base + static_cast<float>(std::min<std::uint8_t>(f.perk.level, 5)) *
                                                        room / 5.5555f;
    if (raised != base)
        havenrun::write_event("perk_mod", fmt::format("kind=shotgun_penetration perk={} weapon={} "
                                                      "pen_damage_reduction={}->{:.4f}",
                                                      game::perks::perk_label(f.perk), havenrun::field_value(p.weapon),
                                                      pkg_assets::text::plain(base), raised));
    return raised;
}

// Strikes the zeds on the segment in order; true when the projectile stops in one.
bool strike_zeds(Flight& f, PlayerProjectile& p, glm::vec3 origin, glm::vec3 u, float reach)
{
    for (const Candidate& c : zed_candidates(f, p, origin, u, reach)) {
        zeds::zed::Zed* zed = c.zed; // zeds leave the world only between systems
        const glm::vec3 at = origin + u * c.distance;
        const bool headshot = head_struck(*zed, at, u);
        // The multiplier applies to this hit alone; the projectile's own damage is left as it was
        // for the next zed. The extended cylinder gives no extra damage for the head.
        const float damage = headshot && c.part != 1 ? p.damage * p.spec.headshot_mult : p.damage;
        zed->last_hit = zeds::zed::LastHit{at, u};
        // Remembered across frames, so a projectile still inside a zed in the next frame does not
        // strike it again.
        p.hits.push_back(hit_key(c.id, c.part));
        havenrun::write_event("projectile_hit",
                              fmt::format("id={} weapon={} zed={} cylinder={} hit_number={} damage={:.1f} "
                                          "headshot={} flight_gu={:.0f}",
                                          p.id, havenrun::field_value(p.weapon), c.id, CYLINDER_NAMES[c.part], p.hits.size(), damage,
                                          headshot, p.age * p.spec.speed));
        const ZedHit hit{std::nullopt, p.spec.dam, at, f.attacker, f.perk.perk, f.perk.level, 0, fire_byte(p.spec.burn)};
        zeds::zed::damage_zed(*zed, damage, headshot, p.spec.type_headshot_mult, p.weapon, c.distance, hit, f.kills);
        // Such a projectile is not stopped by zeds. Each hit costs it damage and speed: 300 goes
        // to 240 and then to 192. The lower speed counts from the next frame, because this frame's
        // segment was fixed before the strikes.
        if (p.spec.crossbow) {
            play(f, FLESH_SOUNDS[2], world::map::served_point(at), 0.3f);
            p.damage /= 1.25f;
            p.velocity *= 0.85f;
            continue;
        }
        const float factor = penetration_factor(f, p);
        p.damage *= factor;
        const float left = p.spec.damage != 0.0f ? p.damage / p.spec.damage : 0.0f;
        // Stops once the remaining share of damage is down to factor / max_penetrations. With a
        // factor of 0.5 and 4 penetrations the limit is 0.125, and shares of 0.5, 0.25 and 0.125
        // end the flight in the third zed. The small floor avoids a division by zero, and a
        // maximum of 0 stops the projectile in the first zed for any ordinary factor.
        if (factor / std::max(p.spec.max_penetrations, 0.001f) >= left)
            return true;
    }
    return false;
}


// Reports a hit on a pane and on a map target as two separate checks, as one entity may be both.
// It sends the damage still left after any zeds on the way.
void hit_level_actor(Flight& f, const PlayerProjectile& p, core::Entity entity)
{
    if (const world::glass::GlassCollider* pane = f.panes.get(entity))
        f.glass.write({lasting(p.weapon), pane->pane, p.damage});
    if (const auto target = f.map_hits.target_of(entity)) {
        havenrun::write_event("map_actor_hit", fmt::format("weapon={} target={} damage={:.1f} how=projectile id={}",
                                                           havenrun::field_value(p.weapon), world::shootable::target_text(*target),
                                                           p.damage, p.id));
        f.map_hits.out.write({lasting(p.weapon), "projectile", p.damage, *target, false});
    }
}

// Ends the projectile in the wall; a sticking one leaves a bolt there.
void end_in_wall(Flight& f, const PlayerProjectile& p, core::Entity entity, glm::vec3 wall, glm::vec3 n)
{
    if (p.spec.crossbow)
        play(f, FLESH_SOUNDS[next_random(f.random) % 3], wall, 0.75f);
    // The effect is placed 2 units out from the wall and faces into it, so it does not start
    // inside the surface.
    f.fx.write({std::nullopt, bullet_fx::Shooter::player(), wall + 2.0f * n, -n, p.spec.speed, 0.0f, true});
    havenrun::write_event("projectile_wall", fmt::format("id={} weapon={} flight_gu={:.0f} zeds_hit={}", p.id,
                                                         havenrun::field_value(p.weapon), p.age * p.spec.speed, p.hits.size()));
    // The bolt gets only the time the projectile had left, so flight and sticking together last
    // one life span. It is a new entity, as the projectile itself is despawned below.
    if (p.spec.crossbow)
        f.commands.spawn(StuckBolt{wall + n, p.spec.life_span - p.age, p.id}, world::map_change::MapScoped{});
    f.commands.entity(entity).despawn();
}

// Reflects the projectile off the wall; the caller makes sure a bounce is left, so the count does
// not drop below zero. Whatever remained of this frame's step is given up.
void bounce(Flight& f, PlayerProjectile& p, glm::vec3 wall, glm::vec3 n)
{
    if (next_random(f.random) % 100 < 40)
        play(f, "ProjectileSounds.Bullets.Impact_Metal", wall, 0.3f);
    p.bounces_left -= 1;
    // One unit off the surface, so that the next frame's ray does not begin in the wall.
    p.position = wall + n;
    // Mirrors the velocity about the surface and keeps 65 percent of it. On a floor with normal
    // (0, 0, 1), a velocity of (100, 0, -200) becomes (65, 0, 130).
    p.velocity = (p.velocity - 2.0f * glm::dot(p.velocity, n) * n) * 0.65f;
    p.falling = true;
    havenrun::write_event("projectile_bounce",
                          fmt::format("id={} weapon={} bounces_left={}", p.id, havenrun::field_value(p.weapon), p.bounces_left));
}

// One projectile's frame: expire, step, cast, strike zeds, then deal with the wall. The level is
// cast first only to learn how far the zeds may be searched; its own hit is handled after them.
void fly(Flight& f, core::Entity entity, PlayerProjectile& p, float dt)
{
    p.age += dt;
    if (p.age >= p.spec.life_span) {
        havenrun::write_event("projectile_expired", fmt::format("id={} weapon={} age={:.2f}", p.id, havenrun::field_value(p.weapon), p.age));
        f.commands.entity(entity).despawn();
        return;
    }
    glm::vec3 gravity, drift;
    gravity_and_drift(f, p.position, gravity, drift);
    glm::vec3 step = p.velocity;
    // Before its first bounce a projectile takes neither gravity nor drift and keeps its launch
    // line.
    if (p.falling) {
        p.velocity += gravity * dt;
        step = p.velocity + drift;
    }
    const glm::vec3 d = step * dt;
    const float q = glm::length(d);
    // Guards the division below and also rejects a NaN step. The projectile has aged by then, so
    // one that cannot move still expires.
    if (!(q > 0.0f))
        return;
    const glm::vec3 u = d / q;
    const glm::vec3 u_engine = world::map::engine_direction(u);
    if (!std::isfinite(u_engine.x) || glm::length(u_engine) == 0.0f)
        return;
    const glm::vec3 origin = world::map::engine_point(p.position);
    std::optional<world::physics::RayHit> wall;
    if (f.physics)
        wall = f.physics->cast_ray(origin, u_engine, q * UNIT, world::collision::level_trace_filter(),
                                   world::physics::RayMode::Solid);
    const float reach = wall ? wall->distance : q * UNIT;
    const bool stopped = strike_zeds(f, p, origin, u_engine, reach);
    // Sent before the stop is handled, so a projectile that ends in a zed reports its sweep too.
    // The segment runs to the wall or the step's end, and the damage is what the strikes have
    // left.
    f.sweeps.write({{"Projectile", "Actor"}, p.id, p.position, p.position + u * (reach / UNIT), p.damage});
    if (stopped) {
        f.commands.entity(entity).despawn();
        return;
    }
    if (!wall) {
        p.position += d;
        return;
    }
    // Runs for bounces as well as for the final hit, so one projectile can damage several level
    // actors.
    hit_level_actor(f, p, wall->entity);
    const glm::vec3 n = served_normal(wall->normal, u_engine);
    const glm::vec3 at = p.position + u * (reach / UNIT);
    if (p.bounces_left == 0)
        end_in_wall(f, p, entity, at, n);
    else
        bounce(f, p, at, n);
}

glm::vec3 attacker_point(const MainCamera& cameras)
{
    std::optional<glm::vec3> found;
    std::size_t count = 0;
    for (const core::Transform& transform : cameras) {
        found = transform.translation;
        ++count;
    }
    // With no camera, or more than one, there is no single attacker, and the engine origin is
    // used.
    if (count != 1)
        return glm::vec3(0.0f);
    return *found - glm::vec3(0.0f, EYE_ABOVE_ATTACKER, 0.0f);
}

} // namespace

void move_projectiles(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                      core::Query<core::Entity, PlayerProjectile&> projectiles, ZedBodies zeds, MainCamera cameras,
                      std::optional<core::Res<game::perks::Veterancy>> veterancy, FlightLevel level, FlightHits hits,
                      core::Local<FlightRandom> random)
{
    // The whole frame: each step's segment is cast end to end, so a long one
    // skips nothing, and the projectile's age keeps to the clock.
    const float dt = time->delta_seconds();
    std::uint32_t uncounted = 0;
    Flight f{commands,
             targets(zeds),
             level.physics ? &**level.physics : nullptr,
             level.volumes ? &**level.volumes : nullptr,
             attacker_point(cameras),
             veterancy ? **veterancy : game::perks::Veterancy{},
             hits.kills ? (*hits.kills)->kills : uncounted,
             random->state,
             hits.fx,
             hits.glass,
             hits.map_hits,
             hits.sounds,
             hits.sweeps,
             level.panes};
    for (auto [entity, projectile] : projectiles)
        fly(f, entity, projectile, dt);
}

// Turns an engine surface normal into a served one that faces against the flight. Engine up (0, 1,
// 0) becomes served up (0, 0, 1). Flames and explosives use it as well, so one convention holds
// for all bursts and bounces.
glm::vec3 served_normal(glm::vec3 normal, glm::vec3 u_engine)
{
    if (glm::dot(normal, u_engine) > 0.0f)
        normal = -normal;
    return unit_or_zero({-normal.z, normal.x, normal.y});
}

// The level cast shared by explosives and flames. The result holds the direction in both spaces,
// the step's length in served units and the reach in engine units; callers must not mix the last
// two.
std::optional<LevelStep> cast_level_step(const world::physics::PhysicsWorld* physics, glm::vec3 position,
                                         glm::vec3 step)
{
    const float length = glm::length(step);
    if (!(length > 0.0f))
        return std::nullopt;
    LevelStep s;
    s.u = step / length;
    s.d = unit_or_zero(world::map::engine_direction(s.u));
    // A step whose direction does not survive the change of space is treated like no step at all.
    if (s.d == glm::vec3(0.0f))
        return std::nullopt;
    s.length = length;
    s.origin = world::map::engine_point(position);
    if (physics)
        s.wall = physics->cast_ray(s.origin, s.d, length * UNIT, world::collision::level_trace_filter(),
                                   world::physics::RayMode::Solid);
    // Ends at the wall if there is one, so callers can use it directly as the limit when they look
    // for zeds. Without physics it is the full step.
    s.reach = s.wall ? s.wall->distance : length * UNIT;
    return s;
}

} // namespace weapons::projectile

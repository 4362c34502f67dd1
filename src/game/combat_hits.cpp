// Hitscan shots and melee swings: zeds along the ray (heads, penetration,
// backstabs, the wide sweep of a swing), then the level's shootable actors,
// glass and the impact effect.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "game/combat_systems.hpp"
#include "game/interned_names.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/collision.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "zeds/zed/damage.hpp"

namespace game::combat {
namespace {

using pkg_assets::text::plain;
using world::shootable::MapShotTarget;
using zeds::zed::Zed;

// Resolves each queued shot and swing against living zeds and the level, and writes the damage,
// sounds, glass hits and effects that follow. level_stop first finds where the level ends the ray,
// then zeds_on_ray lists the zeds it enters, and those beyond the stop are dropped. A shot goes
// through its zeds in order with falling damage, while a swing takes the nearest one and may then
// sweep the others in front. Both share the cylinder and head tests and count kills in a local
// number that the two systems write back at the end. Rays run in engine units; zed and trigger
// sizes are in served-game units and are scaled by UNIT.
constexpr float UNIT = world::map::unit_scale;
constexpr float SHOT_REACH = 200.0f; // engine units: 10000 served units
constexpr float EYE_ABOVE_FEET = 0.88f;
constexpr float TRACER_SPEED = 7500.0f;
constexpr std::uint8_t SHOOT_TRIGGER = 4;
// Swings carry no damage class of their own, so swing_zed passes this in the place where a shot
// passes its class.
constexpr std::uint8_t NO_DAMAGE_CLASS = 255;

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

// A weapon name that outlives the message, for records that keep a view of it.
std::string_view lasting(const std::string& name)
{
    // Interning gives equal names one shared record, so the view stays good after the message and
    // its string are gone.
    return game::interned_names::intern_name_list({name}, false).names.front();
}

std::optional<glm::vec3> unit(glm::vec3 v)
{
    const float length = glm::length(v);
    // A zero, NaN or infinite length gives none, so callers choose their own fallback and no
    // division by zero can spread NaN through the ray tests.
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    return v / length;
}

// The zed's entry distance through its body or its extended cylinder, the nearer.
std::optional<float> zed_entry(const Zed& zed, glm::vec3 origin, glm::vec3 dir)
{
    std::optional<float> best =
        ray_enters_cylinder(origin, dir, zed.position, zed.collision_radius * UNIT, zed.collision_height * UNIT);
    if (zed.extended) {
        const auto extra = ray_enters_cylinder(origin, dir, zed.extended->centre, zed.extended->radius * UNIT,
                                               zed.extended->half_height * UNIT);
        // The extended cylinder counts even when the ray misses the body, so a zed can be hit
        // through it alone.
        if (extra && (!best || *extra < *best))
            best = extra;
    }
    return best;
}

// Points at the zed in the query's storage, so it is meant for use within the one shot or swing
// that collected it.
struct Candidate {
    Zed* zed;
    float distance;
};

// The living zeds the ray enters, nearest first (query order among equals).
std::vector<Candidate> zeds_on_ray(ZedQuery& zeds, glm::vec3 origin, glm::vec3 dir)
{
    std::vector<Candidate> found;
    for (Zed& zed : zeds) {
        // Checked anew for each shot and swing, so a zed whose health an earlier one took to 0 no
        // longer stops a ray.
        if (!(zed.health > 0.0f))
            continue;
        if (const auto entry = zed_entry(zed, origin, dir))
            found.push_back({&zed, *entry});
    }
    std::ranges::stable_sort(found, {}, &Candidate::distance);
    return found;
}

// Whether the segment from the hit point along the ray passes the head
// within `radius` (engine units).
bool head_struck(const Zed& zed, glm::vec3 at, glm::vec3 dir, float radius)
{
    // Twice the sum of height and radius, which is long enough to cross the whole body from the
    // entry point. The caller must have checked head_point, which is read here without a test.
    const float length = 2.0f * (zed.collision_height + zed.collision_radius) * UNIT;
    const glm::vec3 centre = zed.head_point->point;
    // Finds the nearest point of the segment to the head's centre; a head behind the entry point
    // is measured from that point itself. With the entry at 0, a direction of -z and the head
    // centre at (0.05, 0, -0.3), along is 0.3 and the gap 0.05, a headshot for a radius of 0.1.
    const float along = std::clamp(glm::dot(centre - at, dir), 0.0f, length);
    return radius > glm::distance(at + dir * along, centre);
}

void log_head_check(const Zed& zed, glm::vec3 origin, glm::vec3 dir)
{
    const glm::vec3 centre = zed.head_point->point;
    const glm::vec3 off = centre - origin;
    // Removes the part of the offset that runs along the ray and leaves the distance at right
    // angles to it. This is taken from the eye along an endless line, so it can differ from the
    // gap head_struck tests.
    const float line = glm::length(off - dir * glm::dot(off, dir));
    havenrun::write_event("headshot_check",
                          fmt::format("zed={} eye_z_gu={:.1f} head_centre_z_gu={:.1f} line_to_head_centre_gu={:.1f} "
                                      "head_radius_gu={:.1f}",
                                      zed.id, origin.y / UNIT, centre.y / UNIT, line / UNIT, zed.head_radius));
}

std::optional<world::physics::RayHit> world_ray(const world::physics::PhysicsWorld* physics, glm::vec3 origin,
                                                glm::vec3 dir, float reach)
{
    // Without a physics world nothing stops a ray: shots run their full reach and no sight is
    // blocked.
    if (!physics)
        return std::nullopt;
    return physics->cast_ray(origin, dir, reach, world::collision::level_trace_filter(),
                             world::physics::RayMode::Solid);
}

// What stopped a ray in the level: a shootable trigger, else the world hit.
struct LevelStop {
    float distance = 0.0f;
    // Kept even when a trigger lies in front, since a missed shot still shows its effect at the
    // wall.
    std::optional<world::physics::RayHit> hit;
    std::optional<MapShotTarget> target;
    bool trigger = false;
};

LevelStop level_stop(const world::shootable::MapHits& map_hits, const world::physics::PhysicsWorld* physics,
                     glm::vec3 origin, glm::vec3 dir, float reach)
{
    LevelStop stop;
    stop.hit = world_ray(physics, origin, dir, reach);
    stop.distance = stop.hit ? stop.hit->distance : reach;
    const auto* triggers = map_hits.events ? &(*map_hits.events)->triggers : nullptr;
    // Triggers are sought only up to the world hit, so a wall hides those behind it. A trigger
    // found shortens the distance, which also keeps the ray from zeds behind the trigger.
    if (const auto trigger = nearest_trigger_hit(triggers, origin, dir, stop.distance)) {
        stop.target = MapShotTarget{MapShotTarget::Kind::Trigger, trigger->index};
        stop.distance = trigger->distance;
        stop.trigger = true;
    } else if (stop.hit) {
        stop.target = map_hits.target_of(stop.hit->entity);
    }
    return stop;
}

// The message keeps views of weapon and how, so the callers pass an interned name and a literal.
void hit_map_actor(world::shootable::MapHits& map_hits, std::string_view weapon, std::string_view how,
                   const MapShotTarget& target, float distance, float damage)
{
    havenrun::write_event("map_actor_hit",
                          fmt::format("weapon={} target={} distance_gu={:.0f} damage={:.1f} how={}", havenrun::field_value(weapon),
                                      world::shootable::target_text(target), distance / UNIT, damage, how));
    map_hits.out.write({weapon, how, damage, target, false});
}

struct ShotContext {
    ZedQuery& zeds;
    const world::physics::PhysicsWorld* physics;
    // Refers to the system's local count, which resolve_shots writes to the resource after the
    // last shot.
    std::uint32_t& kills;
    perks::Veterancy perk;
    core::MessageWriter<weapons::bullet_fx::BulletFx>& fx;
    core::MessageWriter<world::glass::GlassDamage>& glass;
    world::shootable::MapHits& map_hits;
    core::Query<const world::glass::GlassCollider&>& panes;
    core::Query<const core::Name&>& names;
};

std::string collider_name(ShotContext& c, const std::optional<world::physics::RayHit>& hit)
{
    if (!hit)
        return "none";
    const core::Name* name = c.names.get(hit->entity);
    return name ? name->value : "unnamed";
}

void strike_zed(ShotContext& c, Zed& zed, float damage, bool headshot, const ShotFired& shot, glm::vec3 at,
                float distance, glm::vec3 origin)
{
    // The attacker's place is given as the feet, 0.88 below the eye the ray started from.
    const zeds::zed::ZedHit hit{std::nullopt,
                                shot.damage_type ? shot.damage_type->info() : nullptr,
                                at,
                                origin - glm::vec3(0.0f, EYE_ABOVE_FEET, 0.0f),
                                c.perk.perk,
                                c.perk.level,
                                0,
                                shot.damage_class};
    zeds::zed::damage_zed(zed, damage, headshot, shot.head_mult, shot.weapon, distance, hit, c.kills);
}

// The impact on the level: glass, then the effect at the wall.
void shot_missed(ShotContext& c, const ShotFired& shot, const LevelStop& stop, glm::vec3 dir)
{
    const glm::vec3 at = stop.hit ? world::map::served_point(stop.hit->point) : glm::vec3(0.0f);
    // Whole units, never a "-0".
    const auto whole = [](float v) { return std::round(v) + 0.0f; };
    havenrun::write_event("miss", fmt::format("weapon={} world_hit_distance_gu={:.0f} collider={} at_gu=({:.0f}, "
                                              "{:.0f}, {:.0f})",
                                              havenrun::field_value(shot.weapon), stop.distance / UNIT,
                                              havenrun::field_value(collider_name(c, stop.hit)), whole(at.x),
                                              whole(at.y), whole(at.z)));
    // Without a surface there is no glass to break and no place for an effect; the miss is logged
    // all the same.
    if (!stop.hit)
        return;
    // A trigger in front takes the shot, so glass behind it is spared.
    if (!stop.trigger)
        if (const world::glass::GlassCollider* pane = c.panes.get(stop.hit->entity))
            c.glass.write({lasting(shot.weapon), pane->pane, shot.damage});
    glm::vec3 normal = stop.hit->normal;
    // Turns the normal towards the shooter, so the offset below lifts the effect off the near side
    // of the surface.
    if (glm::dot(normal, dir) > 0.0f)
        normal = -normal;
    // Brings the normal into served-game axes, where x is the engine's -z, y its x and z its y;
    // the hit point was converted above and the two must match.
    const glm::vec3 n = unit(glm::vec3(-normal.z, normal.x, normal.y)).value_or(glm::vec3(0.0f));
    // Starts 2 served units off the surface and points into it.
    c.fx.write({shot.tracer_start, weapons::bullet_fx::Shooter::player(), at + 2.0f * n, -n, TRACER_SPEED, 0.0f,
                true});
}

void resolve_shot(ShotContext& c, const ShotFired& shot)
{
    // A shot without a usable direction goes along -z and is still resolved, while such a swing is
    // dropped.
    const glm::vec3 dir = unit(shot.dir).value_or(glm::vec3(0.0f, 0.0f, -1.0f));
    const LevelStop stop = level_stop(c.map_hits, c.physics, shot.origin, dir, SHOT_REACH);
    std::vector<Candidate> candidates = zeds_on_ray(c.zeds, shot.origin, dir);
    // A zed at the same distance as the level's stop is not hit; a swing does accept that case.
    std::erase_if(candidates, [&](const Candidate& z) { return !(z.distance < stop.distance); });
    // A count of 0 is raised to 1, so a shot can strike at least one zed.
    const std::size_t limit = std::max<std::uint32_t>(shot.penetrations, 1);
    const bool piercing = shot.penetrations >= 2;
    float damage = shot.damage;
    const std::size_t struck = std::min(candidates.size(), limit);
    for (std::size_t i = 0; i < struck; ++i) {
        Zed& zed = *candidates[i].zed;
        const glm::vec3 at = shot.origin + dir * candidates[i].distance;
        // Set before the damage is dealt, so that code run by damage_zed can already read where
        // and from which side the zed was struck.
        zed.last_hit = zeds::zed::LastHit{at, dir};
        bool headshot = false;
        if (zed.head_point) {
            headshot = head_struck(zed, at, dir, zed.head_radius * UNIT);
            log_head_check(zed, shot.origin, dir);
        }
        // A piercing shot deals whole points while the running value keeps its fraction: 35 damage
        // deals 35, 17 and 8 from 35, 17.5 and 8.75.
        float zed_damage = damage;
        if (piercing) {
            zed_damage = std::trunc(damage);
            havenrun::write_event("penetration", fmt::format("weapon={} zed={} hit_number={} damage={}", havenrun::field_value(shot.weapon),
                                                             zed.id, i + 1, plain(zed_damage)));
        }
        strike_zed(c, zed, zed_damage, headshot, shot, at, candidates[i].distance, shot.origin);
        damage *= 0.5f;
    }
    // The level's actor is hit when no zed was struck, or when a piercing shot has strikes left.
    // With 3 penetrations and 40 damage, two zeds take 40 and 20 and the actor 10; a third zed
    // would use up the shot.
    if (stop.target && (struck == 0 || (piercing && struck < limit))) {
        const float value = piercing || struck > 0 ? std::trunc(damage) : damage;
        hit_map_actor(c.map_hits, lasting(shot.weapon), "shot", *stop.target, stop.distance, value);
    }
    // One struck zed is enough to leave out the glass and the wall effect, even for a piercing
    // shot. A shot that hit just a level actor still counts as a miss.
    if (struck == 0)
        shot_missed(c, shot, stop, dir);
}

// ---- swings

struct SwingContext {
    ZedQuery& zeds;
    const world::physics::PhysicsWorld* physics;
    std::uint32_t& kills;
    perks::Veterancy perk;
    core::MessageWriter<audio::PlaySound>& sounds;
    core::MessageWriter<world::glass::GlassDamage>& glass;
    world::shootable::MapHits& map_hits;
    core::Query<const world::glass::GlassCollider&>& panes;
    // Refers to the system's own lasting state, so the sound sequence goes on from swing to swing
    // and does not restart each frame.
    std::uint32_t& random;
};

// The zed faces away from the one who swings.
bool backstab(const Zed& zed, glm::vec3 feet)
{
    const glm::vec3 d = zed.position - feet;
    // Height is left out, so the test depends on the ground direction alone. Standing exactly
    // above or below the zed gives a zero vector, and that is no backstab.
    const glm::vec3 flat = unit(glm::vec3(d.x, 0.0f, d.z)).value_or(glm::vec3(0.0f));
    // A full turn is 65536 yaw units, so 16384 is a quarter turn.
    const float theta = zed.yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
    // The dot product of the zed's facing, (sin, -cos) in engine x and z, with the direction from
    // the swinger to the zed. At yaw 16384 the zed faces +x; standing on its -x side gives 1, a
    // backstab, and on its +x side -1.
    return flat.x * std::sin(theta) - flat.z * std::cos(theta) > 0.0f;
}

void hit_sound(SwingContext& c, const MeleeSwing& swing, audio::SoundPos pos)
{
    // An empty list must leave here, as its size is the divisor below.
    if (!swing.hit_sounds || swing.hit_sounds->empty())
        return;
    c.random = c.random * 1103515245u + 12345u;
    audio::PlaySound play;
    // Picks by the generator's high half, which is less regular than its low bits.
    play.sound = (*swing.hit_sounds)[(c.random >> 16) % swing.hit_sounds->size()];
    play.pos = pos;
    play.volume = swing.hit_volume;
    play.radius = 300.0f;
    play.pitch = 1.0f;
    c.sounds.write(std::move(play));
}

void swing_zed(SwingContext& c, Zed& zed, const MeleeSwing& swing, float damage, bool headshot, glm::vec3 at,
               float distance, glm::vec3 feet)
{
    // Differs from a shot's hit in the feet handed in by the caller and in the last two values,
    // which are fixed for all swings.
    const zeds::zed::ZedHit hit{std::nullopt,
                                swing.damage_type ? swing.damage_type->info() : nullptr,
                                at,
                                feet,
                                c.perk.perk,
                                c.perk.level,
                                1,
                                NO_DAMAGE_CLASS};
    zeds::zed::damage_zed(zed, damage, headshot, swing.head_mult, swing.weapon, distance, hit, c.kills);
}

bool melee_head(const Zed& zed, glm::vec3 at, glm::vec3 dir)
{
    // The head counts as a quarter larger than for a shot. A zed without a head point cannot take
    // a headshot.
    return zed.head_point && head_struck(zed, at, dir, zed.head_radius * 1.25f * UNIT);
}

// Whether the level lies between the eye and the zed.
bool sight_blocked(const SwingContext& c, glm::vec3 origin, glm::vec3 to)
{
    const glm::vec3 v = to - origin;
    const auto u = unit(v);
    // The ray ends at the zed's position, so walls behind it do not matter. When the eye is
    // exactly there no direction exists and the sight counts as open.
    return u && world_ray(c.physics, origin, *u, glm::length(v)).has_value();
}

// The sweep of every other zed in front within the cone; returns how many it struck.
std::size_t wide_hits(SwingContext& c, const MeleeSwing& swing, glm::vec3 dir, glm::vec3 feet, float reach,
                      float base, const Zed* traced)
{
    std::size_t struck = 0;
    for (Zed& zed : c.zeds) {
        // The traced zed has already taken the full blow and must not be struck twice by one
        // swing.
        if (!(zed.health > 0.0f) || &zed == traced)
            continue;
        const glm::vec3 d = zed.position - feet;
        const float side = zed.collision_radius * UNIT;
        // Compares squares to spare a root, with a tenth more reach and the zed's radius added as
        // a square: a reach of 2 and a radius of 0.5 allow 4.84 + 0.25 = 5.09, a distance of about
        // 2.26.
        if (glm::dot(d, d) > (reach * 1.1f) * (reach * 1.1f) + side * side)
            continue;
        if (sight_blocked(c, swing.origin, zed.position))
            continue;
        // Measured from the feet against the full swing direction, so looking up or down changes
        // it. A zed exactly at the feet gets 0 and fails the test below, as sweeps run only with
        // min_dot above 0.
        const float cosine = unit(d) ? glm::dot(*unit(d), dir) : 0.0f;
        if (!(cosine > swing.min_dot))
            continue;
        // No ray was traced to this zed, so the strike point is set above its centre, at 0.7 of
        // the collision height.
        const glm::vec3 at = zed.position + glm::vec3(0.0f, zed.collision_height * 0.7f * UNIT, 0.0f);
        zed.last_hit = zeds::zed::LastHit{at, dir};
        const bool headshot = melee_head(zed, at, dir);
        // Zeds further to the side take less: a base of 50 at a cosine of 0.8 deals 40. The base
        // is already doubled if the traced zed was struck from behind.
        const float damage = base * cosine;
        havenrun::write_event("melee_hit",
                              fmt::format("weapon={} zed={} kind=wide angle_cos={:.2f} damage={:.1f} headshot={}",
                                          havenrun::field_value(swing.weapon), zed.id, cosine, damage,
                                          bool_text(headshot)));
        swing_zed(c, zed, swing, damage, headshot, at, glm::length(d), feet);
        hit_sound(c, swing, audio::SoundPos::at_point(at));
        ++struck;
    }
    return struck;
}

void swing_level(SwingContext& c, const MeleeSwing& swing, const LevelStop& stop)
{
    // Nothing within reach; resolve_swing logs the miss if the sweep finds no zed either.
    if (!stop.hit && !stop.trigger)
        return;
    havenrun::write_event("melee_hit_world",
                          fmt::format("weapon={} distance_gu={:.0f}", havenrun::field_value(swing.weapon),
                                      stop.distance / UNIT));
    // As with shots, a trigger in front spares the glass behind it.
    if (stop.hit && !stop.trigger)
        if (const world::glass::GlassCollider* pane = c.panes.get(stop.hit->entity))
            c.glass.write({lasting(swing.weapon), pane->pane, swing.damage});
    if (stop.target)
        hit_map_actor(c.map_hits, lasting(swing.weapon), "melee", *stop.target, stop.distance, swing.damage);
}

void resolve_swing(SwingContext& c, const MeleeSwing& swing)
{
    const auto dir = unit(swing.dir);
    if (!dir)
        return;
    const glm::vec3 feet = swing.origin - glm::vec3(0.0f, EYE_ABOVE_FEET, 0.0f);
    const float reach = swing.range * UNIT;
    // The swing's own range limits the level ray, so without an obstacle the stop is the reach
    // itself and also bounds the traced zed.
    const LevelStop stop = level_stop(c.map_hits, c.physics, swing.origin, *dir, reach);
    std::optional<Candidate> traced;
    // The list is sorted by distance, so the first zed up to the stop is the nearest and the
    // search can end there.
    for (const Candidate& z : zeds_on_ray(c.zeds, swing.origin, *dir))
        if (z.distance <= stop.distance) {
            traced = z;
            break;
        }
    float base = swing.damage;
    if (traced) {
        Zed& zed = *traced->zed;
        const bool from_behind = backstab(zed, feet);
        // Changes base itself and not a copy, so the sweep below also works with the doubled
        // damage.
        if (from_behind)
            base *= 2.0f;
        const glm::vec3 at = swing.origin + *dir * traced->distance;
        zed.last_hit = zeds::zed::LastHit{at, *dir};
        const bool headshot = melee_head(zed, at, *dir);
        havenrun::write_event("melee_hit",
                              fmt::format("weapon={} zed={} kind=traced backstab={} damage={:.1f} headshot={}",
                                          havenrun::field_value(swing.weapon), zed.id, bool_text(from_behind), base,
                                          bool_text(headshot)));
        // The traced zed takes the full base; no cosine weakens it as in the sweep.
        swing_zed(c, zed, swing, base, headshot, at, traced->distance, feet);
        hit_sound(c, swing, audio::SoundPos::global());
    } else {
        swing_level(c, swing, stop);
    }
    std::size_t wide = 0;
    // The sweep runs with or without a traced zed, even when the swing met a wall.
    if (swing.min_dot > 0.0f)
        wide = wide_hits(c, swing, *dir, feet, reach, base, traced ? traced->zed : nullptr);
    // Striking a wall or level actor alone still logs a miss, as the test counts zeds.
    if (!traced && wide == 0)
        havenrun::write_event("miss", fmt::format("weapon={} melee=true", havenrun::field_value(swing.weapon)));
}

} // namespace

// Solves the ray against the round side and then against the two flat ends, and keeps the smallest
// crossing at or ahead of the origin. The distance is in units of d, so d must have length 1 for a
// true distance.
std::optional<float> ray_enters_cylinder(glm::vec3 o, glm::vec3 d, glm::vec3 c, float r, float h)
{
    std::optional<float> best;
    const auto consider = [&](float t) {
        if (t >= 0.0f && (!best || t < *best))
            best = t;
    };
    const float a = d.x * d.x + d.z * d.z;
    const glm::vec3 rel = o - c;
    // A ray that is nearly vertical has no sideways part to divide by; it can cross the ends only.
    if (a > 1e-9f) {
        const float b = 2.0f * (rel.x * d.x + rel.z * d.z);
        const float k = rel.x * rel.x + rel.z * rel.z - r * r;
        const float disc = b * b - 4.0f * a * k;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            // From (0, 0, 5) along -z at a cylinder of radius 1 around 0: b is -10, k 24 and the
            // root 2, which gives 4 and 6, so the entry is 4. From the centre the roots are -1 and
            // 1, and 1 is where it leaves.
            for (const float t : {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)})
                if (t >= 0.0f && std::fabs(rel.y + t * d.y) <= h)
                    consider(t);
        }
    }
    if (std::fabs(d.y) > 1e-9f) {
        for (const float t : {(h - rel.y) / d.y, (-h - rel.y) / d.y}) {
            // A crossing of an end's plane counts only within the radius; elsewhere the ray passes
            // beside the disc.
            const float x = rel.x + t * d.x, z = rel.z + t * d.z;
            if (t >= 0.0f && x * x + z * z <= r * r)
                consider(t);
        }
    }
    return best;
}

std::optional<TriggerRayHit> nearest_trigger_hit(const std::vector<world::events::MapTrigger>* triggers,
                                                 glm::vec3 origin, glm::vec3 d, float limit)
{
    if (!triggers)
        return std::nullopt;
    // The origin moves to served-game space, where the triggers are, but the direction keeps its
    // engine axes. The formulas below therefore pair served x with -d.z, served y with d.x and
    // served z with d.y.
    const glm::vec3 o = world::map::served_point(origin);
    const float reach = limit / UNIT;
    std::optional<TriggerRayHit> nearest;
    float nearest_entry = 0.0f;
    // The index is stored in 16 bits, so entries beyond 65535 are not looked at.
    for (std::size_t i = 0; i < triggers->size() && i <= UINT16_MAX; ++i) {
        const world::events::MapTrigger& trigger = (*triggers)[i];
        if (!trigger.collide || trigger.trigger_type != SHOOT_TRIGGER)
            continue;
        const glm::vec3 delta = o - trigger.location;
        const float r = trigger.collision_radius, h = trigger.collision_height;
        // The stretch of the ray inside the cylinder, at first endless; the round side and the two
        // ends each narrow it.
        float near = -std::numeric_limits<float>::infinity(), far = std::numeric_limits<float>::infinity();
        const float a = d.x * d.x + d.z * d.z;
        if (a >= 1e-9f) {
            const float b = 2.0f * (delta.y * d.x - delta.x * d.z);
            const float c = delta.x * delta.x + delta.y * delta.y - r * r;
            const float disc = b * b - 4.0f * a * c;
            if (disc < 0.0f)
                continue;
            near = (-b - std::sqrt(disc)) / (2.0f * a);
            far = (std::sqrt(disc) - b) / (2.0f * a);
        } else if (delta.x * delta.x + delta.y * delta.y > r * r) {
            continue;
        }
        if (std::fabs(d.y) >= 1e-9f) {
            const float t0 = (-h - delta.z) / d.y, t1 = (h - delta.z) / d.y;
            // A side stretch of 3 to 7 and an end stretch of 5 to 9 leave 5 to 7. The lower and
            // higher crossing are sorted first, as they swap when the ray points down.
            near = std::max(near, std::min(t0, t1));
            far = std::min(far, std::max(t0, t1));
        } else if (std::fabs(delta.z) > h) {
            continue;
        }
        // Drops a cylinder wholly behind the origin, and one whose two stretches do not overlap,
        // such as 3 to 7 with 8 to 9.
        if (!(far >= 0.0f) || near > far)
            continue;
        // From inside the entry is 0, unlike ray_enters_cylinder, which gives the way out.
        const float entry = std::max(near, 0.0f);
        // The strict comparison keeps the earlier trigger among equals. The limit itself still
        // counts, so a trigger at the same distance as the wall is found.
        if (entry > reach || (nearest && !(entry < nearest_entry)))
            continue;
        nearest_entry = entry;
        nearest = TriggerRayHit{entry * UNIT, static_cast<std::uint16_t>(i)};
    }
    return nearest;
}

void resolve_shots(core::MessageReader<ShotFired> shots, ZedQuery zeds,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                   std::optional<core::ResMut<KillCount>> kills, std::optional<core::Res<perks::Veterancy>> veterancy,
                   core::MessageWriter<weapons::bullet_fx::BulletFx> fx,
                   core::MessageWriter<world::glass::GlassDamage> glass, world::shootable::MapHits map_hits,
                   core::Query<const world::glass::GlassCollider&> panes, core::Query<const core::Name&> names)
{
    // Kills are counted in a local number, so shots also work without a KillCount resource; the
    // count is then dropped.
    std::uint32_t counted = kills ? (*kills)->kills : 0;
    const std::uint32_t before = counted;
    ShotContext c{zeds, physics ? &**physics : nullptr, counted, veterancy ? **veterancy : perks::Veterancy{},
                  fx, glass, map_hits, panes, names};
    for (const ShotFired& shot : shots.read())
        resolve_shot(c, shot);
    // Written back only after a change, so a frame without kills does not write to the resource.
    if (kills && counted != before)
        (*kills)->kills = counted;
}

void resolve_swings(core::MessageReader<MeleeSwing> swings, ZedQuery zeds,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    std::optional<core::ResMut<KillCount>> kills, std::optional<core::Res<perks::Veterancy>> veterancy,
                    core::MessageWriter<audio::PlaySound> sounds, core::MessageWriter<world::glass::GlassDamage> glass,
                    world::shootable::MapHits map_hits, core::Query<const world::glass::GlassCollider&> panes,
                    core::Local<SwingSounds> random)
{
    std::uint32_t counted = kills ? (*kills)->kills : 0;
    const std::uint32_t before = counted;
    // The context holds references to this function's parameters and locals, so it must not
    // outlive the call. A missing perk resource gives a default Veterancy.
    SwingContext c{zeds, physics ? &**physics : nullptr, counted, veterancy ? **veterancy : perks::Veterancy{},
                   sounds, glass, map_hits, panes, random->state};
    for (const MeleeSwing& swing : swings.read())
        resolve_swing(c, swing);
    if (kills && counted != before)
        (*kills)->kills = counted;
}

} // namespace game::combat

// Shots of the zeds that shoot: the husk's fireball and the boss's rocket
// with their lead and aim, the boss's chaingun bullets and burst rhythm, the
// siren's scream, and the hit moments of attack animations.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "render/skinned/queries.hpp"
#include "weapons/projectile.hpp"
#include "world/map.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/think_attack.hpp"

namespace zeds::zed::think {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr world::physics::LayerMask SHOT_LAYERS = 0x6A1;

using world::map::engine_point;
using world::map::served_point;

// A served-axes direction in engine axes.
glm::vec3 engine_direction(glm::vec3 d)
{
    return {d.y, d.z, -d.x};
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    // A zero vector comes back as zero instead of turning into NaN through the division.
    const float length = glm::length(v);
    return length > 0.0f ? v / length : glm::vec3(0.0f);
}

bool clear(const world::physics::PhysicsWorld* physics, glm::vec3 from_served, glm::vec3 to_served)
{
    // With no physics world every line counts as clear.
    return !physics || boss_ai::clear_line(*physics, engine_point(from_served), engine_point(to_served));
}

std::string point_text(glm::vec3 p)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

// (state mod 10000) / 10000 of the next draw.
float fine_roll(Zed& zed)
{
    return static_cast<float>(next_random(zed) % 10000u) / 10000.0f;
}

// Ground below a served point within 60 units: its distance in served units.
std::optional<float> floor_below(const world::physics::PhysicsWorld* physics, glm::vec3 served)
{
    if (!physics)
        return std::nullopt;
    // Served down (-Z) is -Y in engine axes. The ray works in engine lengths, so 60 is scaled on
    // the way in and the hit distance is scaled back on the way out.
    const auto hit = physics->cast_ray(engine_point(served), {0.0f, -1.0f, 0.0f}, 60.0f * UNIT, {SHOT_LAYERS, {}},
                                       world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    return hit->distance / UNIT;
}

float mg_base_damage(std::uint8_t level)
{
    switch (level) {
    case game::difficulty::BEGINNER: return 2.25f;
    case game::difficulty::NORMAL: return 4.5f;
    case game::difficulty::HARD: return 6.9f;
    case game::difficulty::SUICIDAL:
    case game::difficulty::HELL_ON_EARTH: return 7.8f;
    // An unlisted level deals the same damage as NORMAL.
    default: return 4.5f;
    }
}

// Three draws mapped into the unit ball, redrawn until inside it and not at its centre.
glm::vec3 spread_vector(Zed& zed)
{
    const auto axis = [&zed] { return static_cast<float>(next_random(zed) % 20001u) / 10000.0f - 1.0f; };
    while (true) {
        // Named locals fix the order of the three draws; as constructor arguments they could be
        // evaluated in any order and change the result for a given random state.
        const float a = axis();
        const float b = axis();
        const float c = axis();
        const glm::vec3 v(a, b, c);
        const float length2 = glm::dot(v, v);
        // The lower bound matters to boss_mg_shot, which divides by this vector's length.
        if (length2 > 0.0001f && length2 <= 1.0f)
            return v;
    }
}

} // namespace

std::vector<float> hit_notify_times(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!sequence || !animation || *sequence >= animation->sequences.size())
        return {};
    std::vector<float> times = render::skinned::claw_hit_times(animation->sequences[*sequence].notifies);
    // count_new_hits ties each index to a mask bit, so the times are put in ascending order to
    // make bit 0 the earliest hit.
    std::ranges::sort(times);
    return times;
}

// Each bit of the mask remembers one hit already reported, so the caller has to hand the returned
// mask back on the next call. With times {0.3, 0.6}, progress 0.7 and mask 0b01, only index 1 is
// passed and the mask becomes 0b11. A jump over several times reports them all at once.
NewHits count_new_hits(std::span<const float> times, std::size_t count, float progress, std::uint8_t mask)
{
    NewHits out{mask, {}};
    // The mask has eight bits, so hits past the eighth are ignored.
    for (std::size_t i = 0; i < count && i < 8 && i < times.size(); ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if (progress >= times[i] && (out.mask & bit) == 0) {
            out.mask |= bit;
            out.passed.push_back(i);
        }
    }
    return out;
}

std::string_view ranged_shot(Zed& zed, Muzzle muzzle, bool rocket, glm::vec3 target, glm::vec3 target_velocity,
                             const world::physics::PhysicsWorld* physics,
                             core::MessageWriter<fireball::SpawnFireball>* out)
{
    const glm::vec3 self = served_point(zed.position);
    const glm::vec3 start = muzzle.point.value_or(self);
    const glm::vec3 goal = served_point(target);
    // Scales how much of the flight time is led: a roll of 0.2 gives 0.82, and from 0.5 upwards
    // the lead is full.
    const float k = std::min(0.7f + 0.6f * roll(zed), 1.0f);
    // Distance over projectile speed gives the flight time. For a fireball at 1800 units with k =
    // 0.82, t is 0.82, so a target moving at 200 is led by 164 units.
    const float t = glm::length(goal - self) * k / (rocket ? 2600.0f : 1800.0f);
    const glm::vec2 lead(goal.x + t * target_velocity.x, goal.y + t * target_velocity.y);
    std::string_view label;
    glm::vec3 aim(0.0f);
    // The roll comes after the rocket test, so a rocket does not use up this draw. Aiming at the
    // feet also needs a target no more than 19 units above the shooter.
    if (!rocket && roll(zed) > 0.5f && goal.z <= self.z + 19.0f) {
        // Only downward motion is led vertically; a rising target keeps its present height.
        const float z0 = std::min(goal.z + t * target_velocity.z, goal.z);
        if (const auto g = floor_below(physics, {lead.x, lead.y, z0})) {
            // Aims 3 units above the ground found: z0 = 100 with the floor 44 below gives a height
            // of 59.
            const glm::vec3 feet(lead.x, lead.y, z0 - *g + 3.0f);
            if (clear(physics, start, feet)) {
                label = "feet";
                aim = feet;
            }
        }
    }
    // An empty label means the feet were not chosen, had no floor within reach or were not in
    // clear view. Since floor_below finds nothing without physics, such shots always end up here.
    if (label.empty()) {
        label = "middle";
        aim = {lead.x, lead.y, goal.z};
        if (!clear(physics, start, aim)) {
            // The head is the last resort and its line is not tested, so the shot goes out even if
            // this one is blocked too.
            label = "head";
            aim.z = goal.z + 45.0f;
        }
    }
    const glm::vec3 direction = unit_or_zero(aim - start);
    if (out)
        out->write({rocket ? fireball::FireballKind::BossRocket : fireball::FireballKind::HuskFire, zed.id, start,
                    direction});
    std::string fields = fmt::format("id={} aim={} start_gu={} spot_gu={}", zed.id, label, point_text(start),
                                     point_text(aim));
    // Logs the cooldown as it stands now, so a caller that wants the new value here must set it
    // before the call.
    if (!rocket)
        fields += fmt::format(" next_in={:.1f}", zed.ranged_cooldown);
    havenrun::write_event(rocket ? "boss_rocket_shot" : "husk_shot", fields);
    return label;
}

// The muzzle is in served axes and the target in engine axes. Aim and spread are worked out in
// served axes, the hit tests in engine axes.
void boss_mg_shot(Zed& zed, const MgShot& shot, const world::physics::PhysicsWorld* physics, AttackOut& out)
{
    constexpr float TURN = 65536.0f;
    // Yaw runs 65536 to a turn. Wrapping the difference into one turn makes both directions
    // comparable: yaw_to 1000 and yaw 64536 give -63536, then 2000, which just counts as turning.
    // That is about 11 degrees off.
    float off = std::fmod(shot.yaw_to - zed.yaw, TURN);
    if (off < 0.0f)
        off += TURN;
    const bool turning = off >= 2000.0f && off <= 63535.0f;
    glm::vec3 base(0.0f);
    // While still turning, the boss fires level along its current yaw rather than at the target.
    if (turning) {
        const float y = zed.yaw * 2.0f * std::numbers::pi_v<float> / TURN;
        base = {std::cos(y), std::sin(y), 0.0f};
    } else {
        base = unit_or_zero(served_point(shot.target) - shot.muzzle);
    }
    const glm::vec3 v = spread_vector(zed);
    // The spread adds a vector of fixed length 0.06 to the unit aim, so a shot strays by at most
    // about 3.4 degrees.
    const glm::vec3 direction = unit_or_zero(base + 0.06f * v / glm::length(v));
    const glm::vec3 origin = engine_point(shot.muzzle);
    const glm::vec3 ray = engine_direction(direction);
    constexpr float MAX_METRES = 200.0f;
    std::optional<float> world_hit;
    if (physics && direction != glm::vec3(0.0f))
        if (const auto hit = physics->cast_ray(origin, ray, MAX_METRES, {SHOT_LAYERS, {}}, world::physics::RayMode::Solid))
            world_hit = hit->distance;
    std::optional<float> player_hit;
    if (direction != glm::vec3(0.0f))
        player_hit = weapons::projectile::segment_hits_cylinder(origin, ray, shot.target, 0.4f, 1.0f);
    // The player is hit only if nothing solid lies nearer; with no wall found, the ray's full
    // length is the limit.
    const bool hits_player = player_hit && *player_hit <= world_hit.value_or(MAX_METRES);
    std::string hit_text = "nothing";
    std::optional<float> end;
    if (hits_player) {
        // The draw adds 0, 1 or 2 before rounding down, so HARD gives 6, 7 or 8. It is taken only
        // on a player hit.
        const float damage = std::floor(mg_base_damage(game::difficulty::difficulty_level()) +
                                        static_cast<float>(next_random(zed) % 3u));
        if (out.damage)
            out.damage->write({shot.remote, origin, zed.id, std::nullopt, damage, true, game::combat::DamageKind::Plain,
                               game::combat::HurtType::Other});
        if (out.push)
            out.push->write({shot.remote, 500.0f * direction});
        hit_text = fmt::format("player damage={}", damage);
        end = *player_hit;
    } else if (world_hit) {
        hit_text = "world";
        end = *world_hit;
    }
    if (end) {
        // The hit distance is in engine lengths, so it is divided by UNIT before stepping along
        // the served direction.
        const glm::vec3 stop = shot.muzzle + direction * (*end / UNIT);
        if (out.bullets) {
            weapons::bullet_fx::BulletFx fx;
            fx.tracer_start = shot.muzzle;
            fx.shooter = weapons::bullet_fx::Shooter::zed(zed.id);
            fx.hit = stop;
            fx.dir = unit_or_zero(stop - shot.muzzle);
            fx.tracer_speed = 10000.0f;
            fx.tracer_margin = 10.0f;
            fx.impact = true;
            out.bullets->write(fx);
        }
        // Counts shots that ended on something, even when there is no bullet writer; a shot into
        // the open leaves no tracer and no count.
        ++zed.chaingun_tracers;
    }
    havenrun::write_event("boss_mg_shot", fmt::format("id={} left={} hit={} turning={}", zed.id, shot.shots_left,
                                                      hit_text, turning));
}

// Advances the burst by dt and returns what happened, in order. The first phase_timer has to run
// out before any shot is fired; then loops repeat until the shots are spent or the target stays
// unseen, and a closing phase follows.
std::vector<BurstEvent> chaingun_burst(ChaingunBurst& burst, float dt, bool sees_target, ChaingunLengths lengths,
                                       Zed& zed)
{
    std::vector<BurstEvent> events;
    const auto close = [&] {
        burst.finished = true;
        burst.phase = 0;
        burst.phase_timer = lengths.closing;
        events.push_back(BurstEvent::Close);
    };
    burst.elapsed += dt;
    burst.phase_timer -= dt;
    // Over repeats on each call once the closing time is up, so the caller has to drop the burst
    // on seeing it.
    if (burst.finished) {
        if (burst.phase_timer <= 0.0f)
            events.push_back(BurstEvent::Over);
        return events;
    }
    if (burst.phase_timer <= 0.0f) {
        if (burst.shots_left <= 0) {
            close();
            return events;
        }
        // Sight is judged anew at the start of each loop: a target back in view cancels a pending
        // stop, an unseen one sets it 0.25 to 0.6 later.
        burst.stop_at.reset();
        if (!sees_target)
            burst.stop_at = burst.elapsed + 0.25f + 0.35f * fine_roll(zed);
        if (!burst.started) {
            burst.next_pause = burst.elapsed + 0.75f + 0.5f * fine_roll(zed);
            burst.started = true;
        }
        // Adding instead of assigning carries the overshoot into the next loop, so the rhythm does
        // not drift with dt.
        burst.phase_timer += lengths.loop;
        events.push_back(BurstEvent::Loop);
    }
    burst.shot_timer -= dt;
    if (burst.shot_timer > 0.0f)
        return events;
    // Checked only when the shot timer has run out, so a stop that falls due during a pause waits
    // for the pause to end. Shots still left are not fired.
    if (burst.stop_at && burst.elapsed > *burst.stop_at) {
        if (burst.pausing)
            burst.next_pause = burst.elapsed + 0.75f + 0.5f * fine_roll(zed);
        burst.pausing = false;
        close();
        return events;
    }
    bool was_pausing = burst.pausing;
    // Catches up on a long step: a timer at -0.12 fires at -0.12, -0.07 and -0.02, then leaves at
    // 0.03 with three Shot events.
    while (true) {
        burst.pausing = false;
        // A pause that has just ended needs a new next_pause; otherwise elapsed would still be
        // past the old one and the pause would start again.
        if (was_pausing)
            burst.next_pause = burst.elapsed + 0.75f + 0.5f * fine_roll(zed);
        if (burst.shots_left <= 0) {
            close();
            return events;
        }
        if (burst.elapsed > burst.next_pause) {
            burst.shot_timer += 0.5f + 0.75f * fine_roll(zed);
            burst.pausing = true;
            was_pausing = true;
            if (burst.started)
                burst.phase = 2;
        } else {
            // Before the first loop the timer keeps ticking, but no shot is spent or reported.
            if (burst.started) {
                --burst.shots_left;
                burst.phase = 1;
                events.push_back(BurstEvent::Shot);
            }
            burst.shot_timer += 0.05f;
            was_pausing = false;
        }
        if (burst.shot_timer > 0.0f)
            return events;
    }
}

void siren_scream(const Zed& siren, const ScreamHit& hit, const world::physics::PhysicsWorld* physics, AttackOut& out)
{
    const glm::vec3 delta = served_point(hit.player) - served_point(siren.position);
    const float length = glm::length(delta);
    // The floor of 1 keeps the division by d below defined when both stand on the same spot.
    const float d = std::max(length, 1.0f);
    // The first 20 units are not counted, so the scream reaches 20 beyond its radius.
    if (d - 20.0f > hit.radius)
        return;
    // At zero distance there is no direction to cast along, so the blocking test is skipped.
    if (physics && length > 0.0f) {
        const glm::vec3 towards = hit.player - siren.position;
        const float metres = glm::length(towards);
        if (physics->cast_ray(siren.position, towards / metres, metres, {boss_ai::SIGHT_LAYERS, {}},
                              world::physics::RayMode::Solid)) {
            havenrun::write_event("siren_scream", fmt::format("id={} distance_gu={:.0f} blocked=true", siren.id, d));
            return;
        }
    }
    // Full strength within 20 units, then a linear fall to zero at the edge. With radius 700 and d
    // = 370, s is 0.5 and a damage of 8 becomes 4. The range check above keeps s from going
    // negative.
    const float s = 1.0f - std::max(hit.radius > 0.0f ? (d - 20.0f) / hit.radius : 0.0f, 0.0f);
    const float damage = std::floor(hit.damage * s);
    if (damage > 0.0f && out.damage)
        out.damage->write({hit.remote, siren.position, siren.id, std::nullopt, damage, false,
                           game::combat::DamageKind::Plain, game::combat::HurtType::SirenScream});
    // Points from the siren to the player in served axes and weakens with the same scale. It is
    // sent even when the damage rounds down to zero.
    const glm::vec3 momentum = hit.force * s * delta / d;
    if (out.push)
        out.push->write({hit.remote, momentum});
    havenrun::write_event("siren_scream",
                          fmt::format("id={} distance_gu={:.0f} scale={:.2f} damage={} momentum_gu={} target={}",
                                      siren.id, d, s, damage, point_text(momentum),
                                      hit.remote ? fmt::format("{}", *hit.remote) : std::string("local")));
}

} // namespace zeds::zed::think

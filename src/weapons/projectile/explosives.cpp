// Explosive rounds: straight (or drag-slowed) flight while propelled, then a
// fall under the volume's gravity; an armed hit explodes, a hit too close to
// the player leaves a dud that lies still for a second.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"

namespace weapons::projectile {
namespace {

// Engine units per served unit. Positions and velocities here are in served units with z up, while
// ray and cylinder distances come back in engine units, so a length is multiplied by this going in
// and divided by it coming out.
constexpr float UNIT = world::map::unit_scale;
constexpr float MAX_STEP = 0.1f;
constexpr float MAX_FALL_SPEED = 2500.0f;
// Pull along served z used by drag_flight alone. A round in drag flight ignores the volume's
// gravity until its propellant is out.
constexpr float DRAG_GRAVITY = 591.4496f;
constexpr float DUD_SECONDS = 1.0f;

// One row of the drag table. Rows must stay in rising order of Mach number, because
// g1_drag_coefficient stops at the first row above the speed it looks up.
struct G1Point {
    float mach;
    float cd;
};

// The standard G1 drag function.
constexpr std::array<G1Point, 79> G1_TABLE = {{
    {0.00f, 0.2629f},  {0.05f, 0.2558f},  {0.10f, 0.2487f},  {0.15f, 0.2413f}, {0.20f, 0.2344f}, {0.25f, 0.2278f},
    {0.30f, 0.2214f},  {0.35f, 0.2155f},  {0.40f, 0.2104f},  {0.45f, 0.2061f}, {0.50f, 0.2032f}, {0.55f, 0.2020f},
    {0.60f, 0.2034f},  {0.70f, 0.2165f},  {0.725f, 0.2230f}, {0.75f, 0.2313f}, {0.775f, 0.2417f}, {0.80f, 0.2546f},
    {0.825f, 0.2706f}, {0.85f, 0.2901f},  {0.875f, 0.3136f}, {0.90f, 0.3415f}, {0.925f, 0.3734f}, {0.95f, 0.4084f},
    {0.975f, 0.4448f}, {1.00f, 0.4805f},  {1.025f, 0.5136f}, {1.05f, 0.5427f}, {1.075f, 0.5677f}, {1.10f, 0.5883f},
    {1.125f, 0.6053f}, {1.15f, 0.6191f},  {1.20f, 0.6393f},  {1.25f, 0.6518f}, {1.30f, 0.6589f}, {1.35f, 0.6621f},
    {1.40f, 0.6625f},  {1.45f, 0.6607f},  {1.50f, 0.6573f},  {1.55f, 0.6528f}, {1.60f, 0.6474f}, {1.65f, 0.6413f},
    {1.70f, 0.6347f},  {1.75f, 0.6280f},  {1.80f, 0.6210f},  {1.85f, 0.6141f}, {1.90f, 0.6072f}, {1.95f, 0.6003f},
    {2.00f, 0.5934f},  {2.05f, 0.5867f},  {2.10f, 0.5804f},  {2.15f, 0.5743f}, {2.20f, 0.5685f}, {2.25f, 0.5630f},
    {2.30f, 0.5577f},  {2.35f, 0.5527f},  {2.40f, 0.5481f},  {2.45f, 0.5438f}, {2.50f, 0.5397f}, {2.60f, 0.5325f},
    {2.70f, 0.5264f},  {2.80f, 0.5211f},  {2.90f, 0.5168f},  {3.00f, 0.5133f}, {3.10f, 0.5105f}, {3.20f, 0.5084f},
    {3.30f, 0.5067f},  {3.40f, 0.5054f},  {3.50f, 0.5040f},  {3.60f, 0.5030f}, {3.70f, 0.5022f}, {3.80f, 0.5016f},
    {3.90f, 0.5010f},  {4.00f, 0.5006f},  {4.20f, 0.4998f},  {4.40f, 0.4995f}, {4.60f, 0.4992f}, {4.80f, 0.4990f},
    {5.00f, 0.4988f},
}};

// What one frame of explosives reads and writes besides the explosive.
struct Launch {
    BlastWorld blast;
    Effects& effects;
    core::MessageWriter<game::zed_time::DramaticEvent>& drama;
    core::MessageWriter<audio::PlaySound>& sounds;
    // Null when the level has no volumes loaded; gravity_and_drift then uses its fixed gravity and
    // no drift.
    const world::physvol::PhysicsVolumes* volumes;
    game::perks::Veterancy perk;
    // Refers to the system's own stored state, so the sequence runs on from one explosion to the
    // next and across frames.
    std::uint32_t& random;
};

std::string at_text(glm::vec3 p)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

void play_at(core::MessageWriter<audio::PlaySound>& sounds, std::string_view sound, glm::vec3 served, float volume,
             float radius)
{
    audio::PlaySound play;
    play.sound = std::string(sound);
    play.pos = audio::SoundPos::at_point(world::map::engine_point(served));
    play.volume = volume;
    play.radius = radius;
    sounds.write(std::move(play));
}

// The trail is an entity of its own and may be gone before the round is, so both the optional
// handle and the lookup are checked.
void stop_trail(Launch& l, const PlayerExplosive& e)
{
    if (e.trail)
        if (render::particles::ParticleEffect* effect = l.effects.get(*e.trail))
            render::particles::kill_effect(*effect);
}

// Common end for a round that exploded, ran out of life or lay out its time as a dud. The trail
// has to be stopped here, since nothing holds its handle once the round is despawned.
void finish(Launch& l, core::Entity entity, const PlayerExplosive& e)
{
    stop_trail(l, e);
    l.blast.commands.entity(entity).despawn();
}

void gravity_and_drift(const Launch& l, glm::vec3 position, glm::vec3& gravity, glm::vec3& drift)
{
    gravity = {0.0f, 0.0f, -950.0f};
    drift = glm::vec3(0.0f);
    if (!l.volumes)
        return;
    const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*l.volumes, position);
    gravity = volume.gravity;
    drift = volume.zone_velocity;
}

// Integrates free fall over dt, updates the round's velocity and returns the distance moved. Steps
// are at most 0.05 s long: a dt of 0.08 is split into 0.04 and 0.04, and one of 0.1 into 0.05 and
// 0.05.
glm::vec3 fall(PlayerExplosive& e, glm::vec3 gravity, glm::vec3 drift, float dt)
{
    glm::vec3 moved(0.0f);
    // Written as a negated test so that a NaN dt also gives a zero step, which cast_level_step
    // then turns into no movement.
    if (!(dt > 0.000001f))
        return moved;
    glm::vec3 v = e.velocity;
    float left = dt;
    while (left > 0.000001f) {
        const float h = left <= 0.05f ? left : std::min(left * 0.5f, 0.05f);
        glm::vec3 next = v + gravity * h;
        // The cap acts on total speed and keeps the direction. Normalizing cannot divide by zero
        // here, as the length is above the cap.
        if (glm::length(next) > MAX_FALL_SPEED)
            next = glm::normalize(next) * MAX_FALL_SPEED;
        // Uses the velocity from before this step plus half the gained speed, the exact path under
        // constant gravity. From rest with gravity -950 and h 0.05 the round drops 1.1875 units
        // and ends at -47.5. Drift moves the round but is kept out of its velocity, so it does not
        // build up.
        moved += (v + 0.5f * gravity * h + drift) * h;
        v = next;
        left -= h;
    }
    e.velocity = v;
    return moved;
}

// Moves a propelled round that has ballistics; the caller must have checked that they are set.
// Velocity is slowed first and the step is taken with the slowed value.
glm::vec3 drag_flight(PlayerExplosive& e, float dt)
{
    const weapon::Ballistics& b = *e.spec.ballistics;
    // Scale that climbs in a line from min_fudge_scale to speed_fudge_scale during the first
    // moments of flight. With 0.2, 1.0 and a time of 0.5 s, a round 0.25 s into its flight gets
    // 0.8 / 0.5 * 0.25 + 0.2 = 0.6. An acceleration time of zero goes straight to the full scale,
    // so the division is not reached.
    const float s = e.flight_time < b.initial_acceleration_time
                        ? (b.speed_fudge_scale - b.min_fudge_scale) / b.initial_acceleration_time * e.flight_time +
                              b.min_fudge_scale
                        : b.speed_fudge_scale;
    e.flight_time += dt;
    const float speed = glm::length(e.velocity);
    const float feet = speed * 0.0543f;
    const float mach = feet * 0.0008958246f;
    // Drag grows with the square of the speed and with the table's coefficient. The frame time is
    // already included here, so k is a loss of speed and must not be multiplied by dt again.
    const float k = b.drag * feet * feet * g1_drag_coefficient(mach) * dt * 0.003840841f;
    const float inverse = 1.0f / speed;
    // At zero speed the inverse is infinite and the direction becomes zero, which leaves gravity
    // alone to act and keeps NaN out of the velocity.
    const glm::vec3 u = std::isfinite(inverse) && inverse > 0.0f ? e.velocity * inverse : glm::vec3(0.0f);
    e.velocity.x -= u.x * k * s;
    e.velocity.y -= u.y * k * s;
    // The same scale s is applied to drag, to gravity and to the returned step, so a round still
    // building up speed also falls more slowly.
    e.velocity.z -= u.z * k * s + DRAG_GRAVITY * dt * s;
    return e.velocity * dt * s;
}

// Switches the round from propelled flight to falling, once, when its age passes
// straight_flight_time. A round without that time keeps its propelled flight for life. It must run
// before displacement, which reads the flag.
void note_propellant(PlayerExplosive& e)
{
    if (!e.spec.straight_flight_time || !(e.age > *e.spec.straight_flight_time) || e.propellant_out)
        return;
    e.propellant_out = true;
    // A dud's propellant runs out as well, so that it can drop from where it lies, but only a
    // round still in flight is worth an event.
    if (e.state != 0)
        return;
    havenrun::write_event("explosive_propellant_out",
                          fmt::format("id={} weapon={} at_gu={} age={:.3f} speed={:.0f} vel_z={:.0f}", e.id, havenrun::field_value(e.weapon),
                                      at_text(e.position), e.age, glm::length(e.velocity), e.velocity.z));
}

// Picks the kind of flight for this frame. Spent propellant takes precedence over ballistics, so a
// drag-slowed round also ends in a plain fall. Except in straight flight, the call changes the
// round's velocity and must be made once per frame.
glm::vec3 displacement(const Launch& l, PlayerExplosive& e, float dt)
{
    if (e.propellant_out) {
        glm::vec3 gravity, drift;
        gravity_and_drift(l, e.position, gravity, drift);
        return fall(e, gravity, drift, dt);
    }
    if (e.spec.ballistics)
        return drag_flight(e, dt);
    return e.velocity * dt;
}

struct Struck {
    zeds::zed::Zed* zed = nullptr;
    float distance = 0.0f;
};

// Finds the nearest living zed on the step. The caller passes the distance to the wall as the
// limit, so a zed behind a wall cannot be struck, while one exactly at the wall's distance still
// counts.
Struck first_zed(Launch& l, glm::vec3 origin, glm::vec3 d, float allowed)
{
    Struck best;
    for (auto [entity, zed] : l.blast.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        for (const CylinderHit& hit : zed_segment_hits(zed, origin, d, true))
            if (hit.distance <= allowed && (!best.zed || hit.distance < best.distance))
                best = {&zed, hit.distance};
    }
    return best;
}

// The served game's headshot rule for a projectile striking at `at` along `d` (engine units).
bool headshot_at(const zeds::zed::Zed& zed, glm::vec3 at, glm::vec3 d)
{
    if (!zed.head_point)
        return false;
    // Twice the sum of half height and radius is at least as long as any straight path through the
    // zed's main cylinder, so the search for the head covers the whole crossing.
    const float length = 2.0f * (zed.collision_height + zed.collision_radius) * UNIT;
    const glm::vec3 centre = zed.head_point->point;
    // Finds the point of the path nearest the head's centre, with d as a unit vector. The lower
    // bound of 0 stops a head that lies behind the striking point from being matched by running
    // the path backwards.
    const float along = std::clamp(glm::dot(centre - at, d), 0.0f, length);
    return zed.head_radius * UNIT > glm::distance(at + d * along, centre);
}

// One hit, built in fly and handed to every step that deals with it. A null zed means the level
// was struck.
struct Impact {
    zeds::zed::Zed* zed;
    glm::vec3 at;     // served
    glm::vec3 d;      // engine direction
    float distance;   // engine units along the step
    glm::vec3 origin; // engine: where the shot came from
};

// Deals the round's direct hit, apart from any blast; hit.zed must not be null. It carries
// impact_dam as its damage type and no fire, while the blast uses dam and the round's own burn.
void strike(Launch& l, const PlayerExplosive& e, const Impact& hit, float damage, bool headshot)
{
    const glm::vec3 at = world::map::engine_point(hit.at);
    hit.zed->last_hit = zeds::zed::LastHit{at, hit.d};
    const ZedHit record{std::nullopt, e.spec.impact_dam, at, hit.origin, l.perk.perk, l.perk.level, 0, NO_FIRE};
    zeds::zed::damage_zed(*hit.zed, damage, headshot, e.spec.impact_headshot_mult, e.weapon, hit.distance, record,
                          l.blast.kills);
}

// Turns a round that struck too close to the player into one that lies still. The entity stays
// alive: state 1 makes fly count dud_timer down, skip zeds and finish the round without a blast.
void become_dud(Launch& l, core::Entity entity, PlayerExplosive& e, const Impact& hit, float from_player)
{
    // A dud deals the plain impact_damage even to the head; headshot_mult is applied in
    // impact_damage alone, for armed rounds.
    if (hit.zed)
        strike(l, e, hit, e.spec.impact_damage, headshot_at(*hit.zed, world::map::engine_point(hit.at), hit.d));
    havenrun::write_event("explosive_dud", fmt::format("id={} weapon={} hit={} distance_from_player_gu={:.0f}", e.id,
                                                       havenrun::field_value(e.weapon), hit.zed ? "zed" : "level", from_player));
    e.state = 1;
    e.dud_timer = DUD_SECONDS;
    e.velocity = glm::vec3(0.0f);
    e.position = hit.at;
    l.blast.commands.entity(entity).remove<audio::AmbientSound>();
    // A rocket's dud in a wall makes no sound: only its propellant can fail it there.
    const bool silent = !hit.zed && e.spec.straight_flight_time;
    if (e.spec.sounds.impact_sound && !silent)
        play_at(l.sounds, *e.spec.sounds.impact_sound, hit.at, 2.0f, 300.0f);
}

// Direct hit of an armed round, dealt before its blast. Only rounds with a headshot_mult have one;
// for others the blast does all the harm. With an impact_damage of 100 and a multiplier of 2, a
// hit on the head sends 200.
void impact_damage(Launch& l, const PlayerExplosive& e, const Impact& hit)
{
    if (!hit.zed || !e.spec.headshot_mult)
        return;
    const bool headshot = headshot_at(*hit.zed, world::map::engine_point(hit.at), hit.d);
    const float damage = headshot ? e.spec.impact_damage * *e.spec.headshot_mult : e.spec.impact_damage;
    havenrun::write_event("explosive_impact", fmt::format("id={} weapon={} zed={} damage={:.1f} headshot={}", e.id,
                                                          havenrun::field_value(e.weapon), hit.zed->id, damage, headshot));
    strike(l, e, hit, damage, headshot);
}

BlastSpec blast_of(const Launch& l, const PlayerExplosive& e, glm::vec3 at, glm::vec3 normal)
{
    BlastSpec spec;
    spec.scale_override = e.spec.frag_factor;
    spec.zap_amount = e.spec.zap_amount;
    // Only rounds with a propelled phase set a momentum; for others the BlastSpec default stands.
    if (e.spec.straight_flight_time)
        spec.momentum = e.spec.momentum;
    spec.explosion_effect = e.spec.explosion_effect;
    spec.weapon = e.weapon;
    spec.blast_damage_type = e.spec.dam;
    spec.point = at;
    spec.normal = normal;
    spec.effect_setback = 20.0f;
    spec.damage = e.spec.damage;
    spec.damage_radius = e.spec.damage_radius;
    spec.seed = e.id;
    spec.perk = l.perk.perk;
    spec.perk_level = l.perk.level;
    // The blast may hurt the player only if the round is a plain shell.
    spec.hurts_player = e.spec.plain_shell;
    spec.door_flag = false;
    spec.burn = fire_byte(e.spec.burn);
    spec.decal_kind = e.spec.decal;
    return spec;
}

void explode(Launch& l, core::Entity entity, PlayerExplosive& e, const Impact& hit, glm::vec3 normal)
{
    l.random = l.random * 1103515245u + 12345u;
    // An empty list that outlives the call, so the reference below has something to bind to when
    // the round has no explosion sounds.
    static const std::vector<std::string> none;
    const std::vector<std::string>& sounds = e.spec.sounds.explode_sounds ? *e.spec.sounds.explode_sounds : none;
    // The choice uses the upper bits because the low bits of this kind of generator repeat after
    // short cycles. If they give 7 and there are 3 sounds, 7 % 3 picks the one at index 1.
    if (!sounds.empty())
        play_at(l.sounds, sounds[(l.random >> 16) % sounds.size()], hit.at, e.spec.sounds.explosion_volume,
                e.spec.sounds.transient_radius);
    const BlastResult result = apply_blast(l.blast, blast_of(l, e, hit.at, normal));
    if (auto drama = blast_drama(result.zeds_killed))
        l.drama.write(std::move(*drama));
    havenrun::write_event("explosive_exploded",
                          fmt::format("id={} weapon={} hit={} at_gu={} flight={:.2f}s zeds_hit={} zeds_killed={} "
                                      "self_damage={}",
                                      e.id, havenrun::field_value(e.weapon), hit.zed ? "zed" : "level", at_text(hit.at), e.age,
                                      result.zeds_hit, result.zeds_killed,
                                      pkg_assets::text::plain(result.self_damage)));
    // Comes last, because the event above still reads the round.
    finish(l, entity, e);
}

void follow(Launch& l, const PlayerExplosive& e)
{
    if (e.trail)
        if (render::particles::ParticleEffect* effect = l.effects.get(*e.trail))
            effect->transform.location = e.position;
}

// Runs one round through one frame: timers first, then the step, then what the step met. The step
// is worked out before the cast, so the velocity has already changed when a hit is handled.
void fly(Launch& l, core::Entity entity, PlayerExplosive& e, float dt)
{
    e.age += dt;
    if (e.state == 1) {
        e.dud_timer -= dt;
        if (e.dud_timer <= 0.0f)
            return finish(l, entity, e);
    }
    // A round that outlives its life span vanishes without exploding, and this holds for duds too.
    if (e.age >= e.spec.life_span)
        return finish(l, entity, e);
    note_propellant(e);
    const glm::vec3 step = displacement(l, e, dt);
    const std::optional<LevelStep> cast = cast_level_step(l.blast.physics, e.position, step);
    // No step means nothing to hit and nowhere to move the trail. A dud at rest usually ends its
    // frame here.
    if (!cast)
        return;
    const auto& [u, d, origin, length, wall, allowed] = *cast;
    // Zeds are tested only while the round is in flight; a dud passes through them.
    const Struck zed = e.state == 0 ? first_zed(l, origin, d, allowed) : Struck{};
    if (!wall && !zed.zed) {
        e.position += step;
        return follow(l, e);
    }
    // When both were met the zed is the nearer one, or level with the wall, since first_zed looked
    // no farther than the wall.
    const float t = zed.zed ? zed.distance : wall->distance;
    const glm::vec3 at = e.position + u * (t / UNIT);
    glm::vec3 normal = -u;
    if (!zed.zed)
        normal = served_normal(wall->normal, d);
    // A falling dud that meets the level loses its speed and keeps its position from before the
    // step. It starts from rest again in the next frame.
    if (e.state == 1) {
        e.velocity = glm::vec3(0.0f);
        return;
    }
    const std::optional<glm::vec3> player = l.blast.player;
    // Without a known player the distance is the largest float, so the round counts as armed.
    const float from_player = player ? glm::distance(at, *player) : std::numeric_limits<float>::max();
    const Impact hit{zed.zed, at, d, t, player ? world::map::engine_point(*player) : world::map::engine_point(at)};
    // Arming depends on how far the hit is from where the player stands now, not on the distance
    // flown. With an arm_distance of 300 a hit at 250 leaves a dud and one at exactly 300
    // explodes.
    if (e.spec.arm_distance > from_player)
        return become_dud(l, entity, e, hit, from_player);
    impact_damage(l, e, hit);
    explode(l, entity, e, hit, normal);
}

} // namespace

// Looks the coefficient up in steps, without blending between rows: the last row not above the
// given Mach number is used. Mach 0.72 takes the row for 0.70 and gives 0.2165, and anything from
// 5 up gives 0.4988.
float g1_drag_coefficient(float mach)
{
    // Covers values under the second row and also NaN, which would otherwise pass every comparison
    // in the loop and come out with the last row's coefficient.
    if (!(mach >= G1_TABLE[1].mach))
        return G1_TABLE.front().cd;
    float cd = G1_TABLE.front().cd;
    for (const G1Point& point : G1_TABLE) {
        if (point.mach > mach)
            break;
        cd = point.cd;
    }
    return cd;
}

// Gathers what a blast needs and turns each absent resource into a null pointer. The caller
// supplies uncounted as the place for kills to go when there is no kill counter, and must keep it
// alive as long as the result.
BlastWorld blast_world(core::Commands& commands, ZedBodies& zeds, const PlayerCamera& cameras,
                       BlastSurroundings& around, BlastMarks& marks, std::uint32_t& uncounted)
{
    return BlastWorld{commands,
                      around.physics ? &**around.physics : nullptr,
                      zeds,
                      marks.kills ? (*marks.kills)->kills : uncounted,
                      player_point(cameras),
                      around.library ? &**around.library : nullptr,
                      marks.meshes ? &**marks.meshes : nullptr,
                      marks.decals,
                      marks.hurt,
                      marks.doors};
}

void move_explosives(core::Commands commands, core::Query<core::Entity, PlayerExplosive&> explosives, ZedBodies zeds,
                     PlayerCamera cameras, Effects effects, core::Res<core::Time<core::Virtual>> time,
                     BlastSurroundings around, BlastMarks marks, core::Local<BlastRandom> random)
{
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    std::uint32_t uncounted = 0;
    Launch l{blast_world(commands, zeds, cameras, around, marks, uncounted),
             effects,
             marks.drama,
             marks.sounds,
             around.volumes ? &**around.volumes : nullptr,
             around.veterancy ? **around.veterancy : game::perks::Veterancy{},
             random->state};
    // All rounds share one Launch, and first_zed reads health anew for each, so a zed killed by
    // one round no longer stops the next.
    for (auto [entity, explosive] : explosives)
        fly(l, entity, explosive, dt);
}

} // namespace weapons::projectile

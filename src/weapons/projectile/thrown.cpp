// Thrown grenades and pipe bombs: a fall under half the volume's gravity,
// damped bounces, a fuse or a motion detector, and an explosion that is a
// blast or, for the medic's grenade, a healing cloud that pulses.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"

namespace weapons::projectile {
namespace {

// Engine units in one served unit: served lengths are multiplied by it, and engine distances such
// as a ray hit's are divided by it to come back.
constexpr float UNIT = world::map::unit_scale;
// Seconds. A longer frame is cut to this, so flight, fuses and pulses lose the excess time instead
// of catching up in one leap.
constexpr float MAX_STEP = 0.1f;
// This is 2^29, added to a grenade's id to form its toucher id, which keeps it apart from touchers
// numbered below that.
constexpr std::uint32_t TOUCHER_BASE = 536870912u;
constexpr float BEEP_GAP = 0.15f;
constexpr std::uint8_t MEDIC_PERK = 0;
// Served units a cloud's centre is raised above the grenade before distance and sight are
// measured, so that the floor it lies on is less likely to block them.
constexpr float CLOUD_LIFT = 15.0f;
constexpr float PLAYER_REACH_BONUS = 20.0f;
constexpr float RAISED_SIGHT = 40.0f;
constexpr float FULL_HEALTH = 100.0f;

// Everything one frame of grenade movement shares. Apart from the perk, which is a copy, it
// borrows from move_thrown's parameters and locals, so it must not outlive that call.
struct Throwing {
    BlastWorld blast;
    core::MessageWriter<game::zed_time::DramaticEvent>& drama;
    core::MessageWriter<audio::PlaySound>& sounds;
    core::MessageWriter<world::events::MapToucher>& touchers;
    const world::physvol::PhysicsVolumes* volumes;
    game::perks::Veterancy perk;
    HealParams& heal;
    std::uint32_t& random;
};

std::string at_text(glm::vec3 p)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

bool is_pipe(const PlayerThrown& g)
{
    return std::holds_alternative<weapon::PipeBombFuse>(g.spec.fuse);
}

// Seconds that depend on the fuse kind: a pipe bomb's arming delay, counted from rest, or a
// timer's full run. std::get throws if the variant holds neither kind.
float fuse_time(const PlayerThrown& g)
{
    if (const auto* pipe = std::get_if<weapon::PipeBombFuse>(&g.spec.fuse))
        return pipe->arming;
    return std::get<weapon::TimerFuse>(g.spec.fuse).seconds;
}

// An unset sound path is silently skipped, so callers pass optional sounds without checking. The
// position comes in served units and is converted here.
void play(Throwing& t, const weapon::SoundPath& sound, glm::vec3 served, float volume, float radius, bool misc_slot)
{
    if (!sound)
        return;
    audio::PlaySound play;
    play.sound = *sound;
    play.pos = audio::SoundPos::at_point(world::map::engine_point(served));
    play.volume = volume;
    play.radius = radius;
    if (misc_slot)
        play.slot = audio::SoundSlot::Misc;
    t.sounds.write(std::move(play));
}

// Without a physics world nothing can block the view, so every line counts as open.
bool clear(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 to)
{
    return !physics || line_of_sight(*physics, from, to);
}

// 0, 0.5 or 1: how much of a standing player at `p` the point `c` sees (served units).
float sight_value(const world::physics::PhysicsWorld* physics, glm::vec3 c, glm::vec3 p)
{
    const glm::vec3 from = world::map::engine_point(c);
    // Each open line adds half, so a player with only the feet or only the upper body in view
    // gives 0.5. The healing code asks only for more than zero, so one open line is enough.
    return 0.5f * static_cast<float>(clear(physics, from, world::map::engine_point(p + glm::vec3(0, 0, RAISED_SIGHT)))) +
           0.5f * static_cast<float>(clear(physics, from, world::map::engine_point(p)));
}

// Sent before the frame's flight, so the position is where the grenade starts the frame. Resting
// grenades keep sending it; clouds do not.
void touch_triggers(Throwing& t, const PlayerThrown& g)
{
    t.touchers.write({thrown_class_chain(g), g.id + TOUCHER_BASE, g.position, 0.0f, 0.0f});
}

// Bounces the grenade off the level; one left slower than 20 units a second comes to rest.
void bounce(Throwing& t, PlayerThrown& g, const world::physics::RayHit& wall, glm::vec3 u, glm::vec3 d, float dt,
            glm::vec3 gravity, float start_vz)
{
    // The wall's normal may face either way, so it is turned against the ray. Otherwise the push
    // below would move the grenade into the wall.
    glm::vec3 n = glm::dot(wall.normal, d) > 0.0f ? -wall.normal : wall.normal;
    // Engine axes to served axes: the engine's up (0, 1, 0) becomes (0, 0, 1).
    n = unit_or_zero({-n.z, n.x, n.y});
    // Goes to the point of contact and then one served unit out along the normal, so the next
    // frame's ray starts clear of the surface.
    g.position += u * (wall.distance / UNIT) + n;
    const float accel = dt > 0.0f ? (g.velocity.z - start_vz) / dt : 0.0f;
    havenrun::write_event("thrown_bounce",
                          fmt::format("id={} weapon={} at_gu={} age={:.2f} speed_in={:.0f} vel_z_in={:.1f} "
                                      "gravity_z={} vertical_accel_this_step={:.1f}",
                                      g.id, havenrun::field_value(g.weapon), at_text(g.position), g.age, glm::length(g.velocity),
                                      g.velocity.z, pkg_assets::text::plain(gravity.z), accel));
    // Splits the velocity into a part into the wall, which is reversed and damped, and a part
    // along it, which is only damped. With dampen 0.25 and dampen_parallel 0.5, (100, 0, -200) on
    // a floor leaves as (50, 0, 50).
    const glm::vec3 across = glm::dot(g.velocity, n) * n;
    g.velocity = (g.velocity - across) * g.spec.dampen_parallel - across * g.spec.dampen;
    const float speed = glm::length(g.velocity);
    if (speed > 50.0f)
        play(t, g.spec.sounds.impact_sound, g.position, g.spec.sounds.transient_volume, 300.0f, true);
    // The first bounce sets a timed fuse to its full length again. Later bounces leave it alone,
    // or a grenade that kept bouncing would put off its explosion.
    if (!is_pipe(g) && !g.bounced)
        g.timer = fuse_time(g);
    g.bounced = true;
    if (!(speed < 20.0f))
        return;
    // run stops calling fly once this is set, and nothing here clears it, so the grenade stays put
    // from now on.
    g.resting = true;
    g.velocity = glm::vec3(0.0f);
    // A pipe bomb's arming delay starts only at rest; until then the empty value tells pipe_bomb
    // that it is still in the air.
    if (is_pipe(g))
        g.arming = fuse_time(g);
    havenrun::write_event("thrown_rest", fmt::format("id={} weapon={} at_gu={} age={:.2f}", g.id, havenrun::field_value(g.weapon),
                                                     at_text(g.position), g.age));
}

// An upright cylinder along the engine's y axis. The half height is in engine units too.
struct Cylinder {
    glm::vec3 centre; // engine units
    float radius;     // engine units
    float half_height;
};

bool holds(const Cylinder& c, glm::vec3 p)
{
    const glm::vec3 o = p - c.centre;
    return std::abs(o.y) <= c.half_height && o.x * o.x + o.z * o.z <= c.radius * c.radius;
}

// How a grenade's step meets a zed.
enum class ZedTouch { None, Stops, FallsPast };

// Where the step (engine units) enters the cylinder within `reach`. A grenade
// already inside (the zed walked into it) flies on out of it; one coming down
// onto the top would stop there every frame and hover on the zed's head, so it
// falls past instead.
std::optional<std::pair<float, ZedTouch>> cylinder_entry(const Cylinder& c, glm::vec3 origin, glm::vec3 d, float reach)
{
    if (holds(c, origin))
        return std::nullopt;
    const auto t = segment_hits_cylinder(origin, d, c.centre, c.radius, c.half_height);
    // Written as a negated comparison so that a NaN distance counts as a miss too.
    if (!t || !(*t <= reach))
        return std::nullopt;
    const glm::vec3 o = origin + d * *t - c.centre;
    // The small tolerance absorbs rounding at the cap: with a half height of 0.9, an entry at
    // 0.89995 while falling still counts as the top. Rising grenades and side hits stop instead.
    const bool on_top = d.y < 0.0f && o.y >= c.half_height - 1e-4f;
    return std::pair{*t, on_top ? ZedTouch::FallsPast : ZedTouch::Stops};
}

// How the step meets the nearer of the zed's body and extended cylinders.
ZedTouch zed_touch(const zeds::zed::Zed& zed, glm::vec3 origin, glm::vec3 d, float reach)
{
    auto best = cylinder_entry({zed.position, zed.collision_radius * UNIT, zed.collision_height * UNIT}, origin, d,
                               reach);
    // The search for the second cylinder ends where the first was entered, so a hit found here is
    // at least as near and may replace it. If the body was missed, the whole reach is searched.
    if (zed.extended)
        if (auto other = cylinder_entry(
                {zed.extended->centre, zed.extended->radius * UNIT, zed.extended->half_height * UNIT}, origin, d,
                best ? best->first : reach))
            best = other;
    return best ? best->second : ZedTouch::None;
}

// Moves a grenade by one step: speeds it up, casts the step against the level, lets living zeds
// stop it, then either takes the whole step or hands the wall to bounce.
void fly(Throwing& t, PlayerThrown& g, float dt)
{
    glm::vec3 gravity(0.0f, 0.0f, -950.0f), drift(0.0f);
    if (t.volumes) {
        const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*t.volumes, g.position);
        gravity = volume.gravity;
        drift = volume.zone_velocity;
    }
    // Kept from before gravity is added, as bounce logs the vertical acceleration of this step
    // from it.
    const float start_vz = g.velocity.z;
    // Half the gravity goes into the velocity: at -950 and a step of 0.1 seconds the vertical
    // speed changes by -47.5.
    g.velocity += 0.5f * gravity * dt;
    // The volume's drift carries the grenade along but is not added to its velocity, so it ends
    // when the grenade leaves the volume.
    const glm::vec3 step = (g.velocity + drift) * dt;
    const std::optional<LevelStep> cast = cast_level_step(t.blast.physics, g.position, step);
    if (!cast)
        return;
    const auto& [u, d, origin, length, wall, allowed] = *cast;
    // The first zed the step meets stops the grenade dead: it drops from there.
    for (auto [entity, zed] : t.blast.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        const ZedTouch touch = zed_touch(zed, origin, d, allowed);
        if (touch == ZedTouch::Stops) {
            g.velocity = glm::vec3(0.0f);
            // The step is not taken, so the grenade stays where the frame began and falls from
            // there with only gravity to move it.
            return;
        }
        // The search goes on, since another zed may still stop it. The step was worked out earlier
        // and keeps its sideways part this frame; the change shows from the next one.
        if (touch == ZedTouch::FallsPast) // stopped dead across, it drops on
            g.velocity.x = g.velocity.y = 0.0f;
    }
    if (!wall) {
        g.position += step;
        return;
    }
    bounce(t, g, *wall, u, d, dt, gravity, start_vz);
}

void drama(Throwing& t, std::uint32_t killed)
{
    if (auto event = blast_drama(killed))
        t.drama.write(std::move(*event));
}

void pulse_log(const PlayerThrown& g, const PulseResult& r)
{
    havenrun::write_event("medic_nade_pulse",
                          fmt::format("id={} pulse={} of={} zeds_hit={} zeds_killed={} players_healed={}", g.id,
                                      g.medic_state->heals, g.spec.medic->max_heals, r.zeds_hit, r.zeds_killed,
                                      r.players_healed));
}

// Turns the medic's grenade into a cloud in place of a blast: effect, mark and a first pulse at
// once. The entity is kept, because the later pulses need it.
void become_cloud(Throwing& t, PlayerThrown& g)
{
    if (t.blast.library && t.blast.meshes)
        render::particles::spawn_effect(t.blast.commands, *t.blast.library, *t.blast.meshes, g.spec.explosion_effect,
                                        g.position, {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)},
                                        g.id);
    t.blast.decals.write({g.position, glm::vec3(0.0f, 0.0f, -1.0f), g.spec.decal, false});
    const PulseResult r = medic_pulse(t.blast, t.heal, t.perk, g, g.spec.medic->heal);
    drama(t, r.zeds_killed);
    havenrun::write_event("thrown_exploded",
                          fmt::format("id={} weapon={} class={} at_gu={} age={:.2f} zeds_hit={} zeds_killed={} "
                                      "players_healed={} medic_cloud=true",
                                      g.id, havenrun::field_value(g.weapon), havenrun::field_value(g.spec.class_path), at_text(g.position), g.age, r.zeds_hit,
                                      r.zeds_killed, r.players_healed));
    // Setting this sends run to cloud from the next frame on. The first pulse is not counted, so a
    // max_heals of 3 gives four pulses in all.
    g.medic_state = MedicState{0, g.spec.medic->interval};
}

// Describes the grenade's explosion for apply_blast. The grenade's id seeds it and the local perk
// and level go with it.
BlastSpec blast_of(const Throwing& t, const PlayerThrown& g)
{
    BlastSpec spec;
    spec.explosion_effect = g.spec.explosion_effect;
    spec.weapon = g.weapon;
    spec.blast_damage_type = g.spec.dam;
    spec.point = g.position;
    spec.normal = {0.0f, 0.0f, 1.0f};
    spec.effect_setback = 0.0f;
    spec.damage = g.spec.damage;
    spec.damage_radius = g.spec.damage_radius;
    spec.seed = g.id;
    spec.perk = t.perk.perk;
    spec.perk_level = t.perk.level;
    spec.hurts_player = true;
    spec.burn = fire_byte(g.spec.burn);
    spec.decal_kind = g.spec.decal;
    // Only a blast without fire takes the grenade's own scale, momentum and door flag; a burning
    // one keeps the defaults of BlastSpec. Among those without fire, pipe bombs leave the door
    // flag false.
    if (spec.burn == NO_FIRE) {
        spec.scale_override = g.spec.frag_factor;
        spec.momentum = g.spec.momentum;
        spec.door_flag = !is_pipe(g);
    }
    return spec;
}

void explode(Throwing& t, core::Entity entity, PlayerThrown& g)
{
    // A linear congruential step that wraps at 32 bits. The pick below uses the bits from 16 up,
    // as the low bits of such a generator repeat quickly. From state 1 the shifted value is 16838,
    // which picks index 2 of three sounds.
    t.random = t.random * 1103515245u + 12345u;
    static const std::vector<std::string> none;
    const std::vector<std::string>& sounds = g.spec.sounds.explode_sounds ? *g.spec.sounds.explode_sounds : none;
    if (!sounds.empty()) {
        const weapon::SoundPath pick = std::make_shared<const std::string>(sounds[(t.random >> 16) % sounds.size()]);
        play(t, pick, g.position, 2.0f, g.spec.sounds.transient_radius, false);
    }
    // Leaves before the despawn at the end: the entity lives on as the cloud, and cloud removes it
    // after the last pulse.
    if (g.spec.medic)
        return become_cloud(t, g);
    const BlastResult r = apply_blast(t.blast, blast_of(t, g));
    drama(t, r.zeds_killed);
    havenrun::write_event("thrown_exploded",
                          fmt::format("id={} weapon={} at_gu={} age={:.2f} bounced={} zeds_hit={} zeds_killed={} "
                                      "self_damage={}",
                                      g.id, havenrun::field_value(g.weapon), at_text(g.position), g.age, g.bounced, r.zeds_hit,
                                      r.zeds_killed, pkg_assets::text::plain(r.self_damage)));
    t.blast.commands.entity(entity).despawn();
}

// One look of an armed pipe bomb: adds up the threat of living zeds in range and in sight, then
// starts the countdown or sets the next look. With a threshold of 1, zeds of 0.4 and 0.7 set it
// off, while the 0.4 alone does not.
void scan(Throwing& t, PlayerThrown& g, const weapon::PipeBombFuse& fuse)
{
    play(t, g.spec.sounds.beep_sound, g.position, 0.5f, 50.0f, false);
    float threat = 0.0f;
    const glm::vec3 at = world::map::engine_point(g.position);
    for (auto [entity, zed] : t.blast.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        // The zed's radius is added so that its edge, not its centre, has to come within range.
        const float reach = fuse.detection_radius + zed.collision_radius;
        if (glm::distance(world::map::served_point(zed.position), g.position) > reach)
            continue;
        if (clear(t.blast.physics, at, zed.position))
            threat += zed.threat;
    }
    if (threat >= fuse.threat_threshold) {
        g.countdown = fuse.count_down;
        g.timer = BEEP_GAP;
        havenrun::write_event("pipebomb_detected", fmt::format("id={} threat={:.2f}", g.id, threat));
        return;
    }
    // Some threat in sight, though too little, doubles the rate of looking: every half second
    // instead of every second.
    g.timer = threat > 0.0f ? 0.5f : 1.0f;
}

// Takes a pipe bomb through its stages: in flight, arming, looking for zeds, counting down,
// exploding. Arming comes first because it is set only at rest, and the timer serves both the
// looks and the countdown.
void pipe_bomb(Throwing& t, core::Entity entity, PlayerThrown& g, float dt)
{
    if (g.arming) {
        *g.arming -= dt;
        if (*g.arming <= 0.0f) {
            g.arming.reset();
            // A timer at zero makes the first look happen on the next frame.
            g.timer = 0.0f;
            havenrun::write_event("pipebomb_armed", fmt::format("id={}", g.id));
        }
        return;
    }
    if (!g.resting)
        return;
    g.timer -= dt;
    if (g.timer > 0.0f)
        return;
    if (g.countdown) {
        // The value before the decrease decides. A countdown of 3 beeps twice and explodes on the
        // third expiry, about 0.45 seconds after detection; 0 and 1 both explode on the first. The
        // guard below keeps zero from wrapping round.
        const std::uint32_t before = *g.countdown;
        g.countdown = before > 0 ? before - 1 : 0;
        g.timer = BEEP_GAP;
        if (before <= 1)
            return explode(t, entity, g);
        play(t, g.spec.sounds.beep_sound, g.position, 2.0f, 150.0f, true);
        return;
    }
    scan(t, g, std::get<weapon::PipeBombFuse>(g.spec.fuse));
}

// Runs a cloud between pulses. It needs both medic_state and the medic spec, which run checks
// first. At most one pulse falls in a frame, and time past the interval is dropped.
void cloud(Throwing& t, core::Entity entity, PlayerThrown& g, float dt)
{
    MedicState& state = *g.medic_state;
    state.next -= dt;
    if (state.next > 0.0f)
        return;
    // Counted before the log, so the pulses after the explosion are numbered from 1.
    state.heals += 1;
    const PulseResult r = medic_pulse(t.blast, t.heal, t.perk, g, g.spec.medic->heal);
    pulse_log(g, r);
    if (state.heals >= g.spec.medic->max_heals)
        t.blast.commands.entity(entity).despawn();
    else
        state.next = g.spec.medic->interval;
}

// One grenade's frame. A cloud is handled first and neither moves nor touches triggers. Otherwise
// flight comes before the fuse, so a first bounce resets the timer before this frame's time is
// taken off it.
void run(Throwing& t, core::Entity entity, PlayerThrown& g, float dt)
{
    g.age += dt;
    if (g.medic_state && g.spec.medic)
        return cloud(t, entity, g, dt);
    touch_triggers(t, g);
    if (!g.resting)
        fly(t, g, dt);
    if (is_pipe(g))
        return pipe_bomb(t, entity, g, dt);
    // Timed fuses run in the air as well, so a grenade that never lands still explodes.
    g.timer -= dt;
    if (g.timer <= 0.0f)
        explode(t, entity, g);
}

// A missing health record counts as not alive, which is what lets heal_self use the pointer
// unchecked.
bool alive(const game::combat::PlayerHealth* health)
{
    return health && !health->dead && health->health > 0.0f;
}

// Pays up to 60 for the part of a heal that fits under full health, counting health still on its
// way. At 60 health with 15 pending, a heal of 50 counts as 25 and pays 15. Nothing fits above
// 100, so the reward is then zero.
float reward_for(float heal, const game::combat::PlayerHealth& health)
{
    const float pending = health.health + std::max(health.to_give, 0.0f);
    const float given = heal + pending > FULL_HEALTH ? std::max(FULL_HEALTH - pending, 0.0f) : heal;
    return std::trunc(std::min(given, FULL_HEALTH) / FULL_HEALTH * 60.0f);
}

// Heals the local player if within reach, in sight and below full health. The whole amount is
// sent, while the reward counts only what fits. Returns 1 or 0 to be added to the healed count.
std::uint32_t heal_self(BlastWorld& w, HealParams& heal, const game::perks::Veterancy& perk, glm::vec3 c, float reach,
                        float amount)
{
    const game::combat::PlayerHealth& health = *heal.health;
    if (!w.player || glm::distance(*w.player, c) > reach || !(sight_value(w.physics, c, *w.player) > 0.0f) ||
        !(health.health < FULL_HEALTH))
        return 0;
    heal.give.write({"medic_nade", amount, FULL_HEALTH});
    const float reward = reward_for(amount, health);
    if (heal.dosh) {
        heal.dosh->total += reward;
        heal.dosh->team += reward;
    }
    havenrun::write_event("perk_effect", fmt::format("perk={} effect=medic_nade_heal who=self heal={} reward={}",
                                                     game::perks::perk_label(perk), pkg_assets::text::plain(amount),
                                                     pkg_assets::text::plain(reward)));
    return 1;
}

std::uint32_t heal_teammates(BlastWorld& w, HealParams& heal, glm::vec3 c, float reach, float amount)
{
    if (!heal.teammates)
        return 0;
    std::uint32_t healed = 0;
    for (const game::combat::Teammate& mate : heal.teammates->players) {
        const glm::vec3 at = world::map::served_point(mate.position);
        // Positions arrive in engine units and are compared in served units. Dead, invalid and
        // fully healed teammates are passed over, and these heals add no dosh here.
        if (!mate.valid || !(mate.health > 0.0f) || !(mate.health < FULL_HEALTH) || glm::distance(at, c) > reach ||
            !(sight_value(w.physics, c, at) > 0.0f))
            continue;
        heal.heal_out.write({"medic_nade", mate.peer, amount});
        ++healed;
    }
    return healed;
}

} // namespace

// Starts with the part of the class path after the last dot, or the whole path without one, then
// adds the base names. "Pkg.Nade" gives Nade, Grenade, Projectile, Actor.
std::vector<std::string> thrown_class_chain(const PlayerThrown& grenade)
{
    const std::string& path = grenade.spec.class_path;
    const std::size_t dot = path.rfind('.');
    std::vector<std::string> names{dot == std::string::npos ? path : path.substr(dot + 1)};
    const auto add = [&](std::string_view name) {
        // Names are compared without regard to ASCII case, so a grenade whose own class is one of
        // the bases is not listed twice.
        for (const std::string& have : names)
            if (pkg_assets::text::equals_ignoring_ascii_case(have, name))
                return;
        names.emplace_back(name);
    };
    if (!is_pipe(grenade)) {
        add("Nade");
        add("Grenade");
    }
    add("Projectile");
    add("Actor");
    return names;
}

// Used for the pulse at the explosion and for each later one. Zeds are hurt first; the healing
// half needs the local player alive, so without one the teammates get nothing from it either.
PulseResult medic_pulse(BlastWorld& w, HealParams& heal, const game::perks::Veterancy& perk,
                        const PlayerThrown& cloud, float heal_amount)
{
    PulseResult r;
    const glm::vec3 c = cloud.position + glm::vec3(0.0f, 0.0f, CLOUD_LIFT);
    const glm::vec3 c_engine = world::map::engine_point(c);
    for (auto [entity, zed] : w.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        const float dist = glm::distance(world::map::served_point(zed.position), c);
        if (dist > cloud.spec.damage_radius + zed.collision_radius)
            continue;
        // The exposed share scales the damage; a zed wholly in cover is skipped and not counted as
        // hit. Distance does not reduce the damage here, it is only passed on in engine units.
        const float e = blast_exposure(w.physics, zed, c_engine);
        if (!(e > 0.0f))
            continue;
        const ZedHit hit{cloud.spec.frag_factor, cloud.spec.dam, zed.position, c_engine, perk.perk, perk.level, 0,
                         NO_FIRE};
        zeds::zed::damage_zed(zed, cloud.spec.damage * e, false, 1.0f, cloud.weapon, dist * UNIT, hit, w.kills);
        ++r.zeds_hit;
        // Zeds already dead were skipped above, so a kill is counted in one pulse only.
        if (zed.health <= 0.0f)
            ++r.zeds_killed;
    }
    if (!alive(heal.health))
        return r;
    // Fractions are dropped after the perk's raise: 10 at a multiplier of 1.25 heals 12.
    const float amount = std::trunc(heal_amount * dart_heal_multiplier(perk));
    const float reach = cloud.spec.damage_radius + PLAYER_REACH_BONUS;
    r.players_healed += heal_self(w, heal, perk, c, reach, amount);
    r.players_healed += heal_teammates(w, heal, c, reach, amount);
    return r;
}

void move_thrown(core::Commands commands, core::Query<core::Entity, PlayerThrown&> grenades, ZedBodies zeds,
                 PlayerCamera cameras, core::Res<core::Time<core::Virtual>> time, BlastSurroundings around,
                 BlastMarks marks, core::MessageWriter<world::events::MapToucher> touchers, CloudHeals heals,
                 core::Local<BlastRandom> random)
{
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    // blast_world takes this by reference, so it has to live as long as the blast world built
    // below.
    std::uint32_t uncounted = 0;
    // Missing resources become null pointers, which the healing code checks. It is declared before
    // the Throwing that keeps a reference to it.
    HealParams heal{heals.teammates ? &**heals.teammates : nullptr, heals.health ? &**heals.health : nullptr,
                    heals.heal_out, heals.give, heals.dosh ? &**heals.dosh : nullptr};
    Throwing t{blast_world(commands, zeds, cameras, around, marks, uncounted),
               marks.drama,
               marks.sounds,
               touchers,
               around.volumes ? &**around.volumes : nullptr,
               around.veterancy ? **around.veterancy : game::perks::Veterancy{},
               heal,
               random->state};
    for (auto [entity, grenade] : grenades)
        run(t, entity, grenade, dt);
}

} // namespace weapons::projectile

// The zed AI's frame: what is read once, then each zed's stages in order,
// and death, corpses and removal.
#include "zeds/zed/think_system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "render/skinned/pose.hpp"
#include "world/map.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed::think {
namespace {

// Runs one frame of the zed AI. think_and_move fills a ThinkFrame with the clock, world, players
// and bodies, turns messages and test commands into Orders, and sends each zed with a valid class
// down one of three paths: dead_path, puppet_frame or live_frame. The steps hand work to one
// another through fields of the Zed, so their order in live_frame matters. Cleared and test-killed
// zeds go on to dead_path in the same frame; those that die in other steps of live_frame reach it
// when the loop next meets them.
constexpr float UNIT = world::map::unit_scale;
constexpr float MAX_STEP = 0.1f;
constexpr float CORPSE_SECONDS = 30.0f;
// Compared with the reason in a damage message and reused as the reason logged at removal.
constexpr std::string_view FELL_OUT = "fell_out_of_world";

// The frame's test commands and messages.
struct Orders {
    bool cleared = false; // a restart removes every zed, uncredited
    bool kill_all = false, kill_near = false, kill_boss = false, hurt = false, zap = false;
    // Holds the reason when zeds must stop thinking, and is empty otherwise; the reason goes into
    // the release and the log.
    std::optional<std::string_view> braindead;
    std::vector<player::pain::LevelDamageZed> level_damage;
    std::vector<core::Entity> stuck;
};

bool has(const std::vector<std::string_view>& actions, std::string_view action)
{
    return std::ranges::find(actions, action) != actions.end();
}

// A clock at CLOCK_CAP means at least that long ago, not an exact age.
void advance_clock(float& clock, float dt)
{
    clock = std::min(clock + dt, CLOCK_CAP);
}

// The zed is marked as counted even when there is no counter to raise.
void credit_kill(Zed& zed, game::combat::KillCount* kills)
{
    if (kills)
        ++kills->kills;
    zed.kill_counted = true;
}

// The zed held the local player: let go.
void release_if_holding(const Zed& zed, game::combat::PlayerPinned* pinned, std::string_view reason)
{
    // The id must match, so a zed cannot end a hold that belongs to another.
    if (pinned && pinned->by_zed == zed.id)
        release_player(*pinned, reason);
}

// Game code moves zed.position and zed.yaw; the entity's transform follows only when this is
// called, so a path that moves the zed must end here. The yaw is in rotator units, and a plain
// cast of a float outside the integer's range would be undefined in C++.
void sync_transform(const Zed& zed, core::Transform& transform)
{
    transform.translation = zed.position;
    transform.rotation = world::map::rotator_to_quat(0, pkg_assets::saturating_cast<std::int32_t>(zed.yaw), 0);
}

std::string sequence_name(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!sequence || !animation || *sequence >= animation->sequences.size())
        return "none";
    return animation->sequences[*sequence].name;
}

// One zed's components for a single pass of the loop. has_ragdoll is a copy taken at the start of
// the pass, so first_dead_frame sets it by hand after starting a ragdoll; otherwise dead_path
// could log a death sequence for it in that frame.
struct ZedRefs {
    core::Entity entity;
    Zed& zed;
    core::Transform& transform;
    const ZedParts* parts;
    bool has_ragdoll;
};

// What the stages of all zeds share in a frame. kills and pinned may be null and are tested before
// use; the orders are read-only, so one zed cannot use up a message meant for another.
struct Shared {
    ThinkFrame& frame;
    const Orders& orders;
    core::Commands& commands;
    game::combat::KillCount* kills;
    game::combat::PlayerPinned* pinned;
};

bool fell_out(const Orders& orders, core::Entity entity)
{
    return std::ranges::any_of(orders.level_damage, [&](const player::pain::LevelDamageZed& damage) {
        return damage.zed == entity && damage.reason == FELL_OUT;
    });
}

// A vector no longer than `limit`.
glm::vec3 capped(glm::vec3 v, float limit)
{
    // A vector of length 100 with limit 50 is scaled by 0.5 and keeps its direction. With a limit
    // of zero or more, a zero vector takes the other branch and is not divided by its length.
    const float length = glm::length(v);
    return length > limit ? v * (limit / length) : v;
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    // A zero momentum would give NaN if divided by its length, and that would spread into the
    // ragdoll's motion.
    const float length = glm::length(v);
    return length > 0.0f ? v / length : glm::vec3(0.0f);
}

// A float in [-1, 1) from the zed's generator.
float signed_draw(Zed& zed)
{
    // The factor 2^-32 turns the draw into a fraction: 0x40000000 gives 0.25, and 0.25 * 2 - 1 =
    // -0.5. Each call moves the zed's generator on.
    return static_cast<float>(next_random(zed)) * 0x1p-32f * 2.0f - 1.0f;
}

// How the zed moved as it died (engine axes): its walk slowed, pushed along
// the last hit and spun about its centre by where the hit struck, or spun at
// random without one.
ragdoll::DeathMotion death_motion(Zed& zed)
{
    // A full turn is 65536 rotator units, so 16384 units become a quarter turn, about 1.57
    // radians.
    constexpr float ROTATOR_RADIANS = 2.0f * std::numbers::pi_v<float> / 65536.0f;
    ragdoll::DeathMotion motion;
    motion.centre = zed.position;
    // Only the horizontal parts are slowed; the vertical speed is kept whole, so a zed that dies
    // in the air goes on falling at its speed.
    glm::vec3 linear(zed.velocity.x * 0.6f, zed.velocity.y, zed.velocity.z * 0.6f);
    // Only the direction of the hit counts here: the push is 100 served units per second however
    // large the momentum was.
    if (zed.last_hit)
        linear += unit_or_zero(zed.last_hit->momentum) * (100.0f * UNIT);
    motion.linear_velocity = capped(linear, 50.0f);
    if (zed.last_hit) {
        // The lever from the centre to the hit is scaled by 7.5 and clamped on each axis, so 10
        // served units give 75, while 20 give 150 and are cut to 100.
        const glm::vec3 arm = glm::clamp((zed.last_hit->point - zed.position) / UNIT * 7.5f, -100.0f, 100.0f);
        const glm::vec3 push = unit_or_zero(zed.last_hit->momentum) * 100.0f;
        // A hit straight through the centre gives no spin, as the cross product is zero. An arm of
        // 75 at right angles to the push of 100 gives 7500 * 4 = 30000 rotator units per second,
        // about 2.9 radians, below the cap of 10.
        motion.angular_velocity = capped(glm::cross(arm, push) * 4.0f * ROTATOR_RADIANS, 10.0f);
        return motion;
    }
    glm::vec3 spin(0.0f);
    // Draws points in a cube until one lies inside the unit ball, so the cube's corners do not
    // favour some directions. length holds the squared length: it starts at 0 to force a first
    // draw, and the lower bound keeps normalize away from a near-zero vector.
    for (float length = 0.0f; !(length > 0.0001f && length <= 1.0f); length = glm::dot(spin, spin))
        spin = {signed_draw(zed), signed_draw(zed), signed_draw(zed)};
    motion.angular_velocity = capped(glm::normalize(spin) * (18000.0f * ROTATOR_RADIANS), 10.0f);
    return motion;
}

// The class ragdoll takes over the body, posed as the body animation stands.
void start_zed_ragdoll(ZedRefs& z, const ZedClass& zed_class, Shared& s)
{
    Zed& zed = z.zed;
    // This may draw from the zed's generator, so calling it a second time could give another spin.
    const ragdoll::DeathMotion motion = death_motion(zed);
    // The pose is taken from the body animation as it stands at death, so the bodies start where
    // the mesh was last posed instead of jumping to a rest pose.
    const render::skinned::PosedSkeleton posed =
        render::skinned::pose_skeleton(zed_class.model, {zed.body_anim, zed.body_anim_time}, {});
    // The class must have a ragdoll, which first_dead_frame has tested. The speed is turned back
    // into served units for the log.
    havenrun::write_event("ragdoll_started",
                          fmt::format("id={} ragdoll={} velocity_gu={:.0f} angular_velocity={:.1f} hit={}", zed.id,
                                      havenrun::field_value(zed_class.ragdoll->name),
                                      glm::length(motion.linear_velocity) / UNIT, glm::length(motion.angular_velocity),
                                      zed.last_hit.has_value()));
    ragdoll::RagdollState state = ragdoll::start_ragdoll(s.commands, *zed_class.ragdoll, posed.poses,
                                                         mesh_to_world(zed_mesh_pose(zed_class, z.transform)),
                                                         motion, z.entity);
    s.commands.entity(z.entity).insert(std::move(state));
}

// A zed that fell out of the world, or whose class has no ragdoll, plays its
// death sequence; any other becomes its ragdoll.
void first_dead_frame(ZedRefs& z, const ZedClass& zed_class, Shared& s, bool fell)
{
    // The hold is ended before either way of dying is chosen, so a dead zed does not keep the
    // player pinned.
    release_if_holding(z.zed, s.pinned, "grabber_died");
    havenrun::write_event("zed_died", fmt::format("id={} decapitated={}", z.zed.id, z.zed.decapitated));
    if (!fell && zed_class.ragdoll) {
        start_zed_ragdoll(z, zed_class, s);
        z.has_ragdoll = true;
        return;
    }
    // The death sequence replaces whatever the body was playing: it starts at time zero with a
    // short blend, and looping is switched off so that the corpse does not die over and over.
    z.zed.body_anim = zed_class.death;
    z.zed.body_anim_time = 0.0f;
    z.zed.tween = 0.1f;
    z.zed.body_anim_rate = 1.0f;
    z.zed.anim.looping = false;
}

// Corpse time: the first frame's work once, the death sound, the trace and removal.
void dead_path(ZedRefs& z, const ZedClass& zed_class, Shared& s)
{
    Zed& zed = z.zed;
    const bool fell = fell_out(s.orders, z.entity);
    // The flag makes first_dead_frame run once per zed, however many frames the corpse lasts.
    if (!zed.death_handled) {
        zed.death_handled = true;
        first_dead_frame(z, zed_class, s, fell);
    }
    // The state before the step is kept to catch the one frame in which dead_for passes 0.2. From
    // 0.15 a step of 0.1 gives 0.25 and asks for the sound; in the next frame was_quiet is false.
    const bool was_quiet = zed.dead_for <= 0.2f;
    zed.dead_for += s.frame.dt;
    if (was_quiet && zed.dead_for > 0.2f)
        zed.sound_requests.push_back({1.0f, 3});
    if (s.frame.gate && !z.has_ragdoll)
        havenrun::write_event("zed_corpse", fmt::format("id={} dead_for={:.1f} sequence={} frame={:.1f}", zed.id,
                                                        zed.dead_for, sequence_name(zed_class, zed.body_anim),
                                                        zed.body_anim_time));
    // A corpse stays for 30 seconds of frame steps, but a zed reported as fallen out in this frame
    // goes at once. Its parts are entities of their own, so they are despawned one by one before
    // the zed that lists them.
    if (zed.dead_for > CORPSE_SECONDS || fell) {
        if (z.parts)
            for (const core::Entity part : z.parts->children)
                s.commands.entity(part).despawn();
        s.commands.entity(z.entity).despawn();
        havenrun::write_event("zed_removed",
                              fmt::format("id={} why={}", zed.id, fell ? FELL_OUT : std::string_view("corpse_time")));
    }
}

// A Commando's sight of cloaked zeds.
void spotting(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame, bool puppet)
{
    if (zed_class.kind == ZedKind::Stalker) {
        // The host's stalker is updated even without a spotter, since it must still lose its glow
        // and cloak again. A puppet is left as it is when there is no local spotter.
        if (!puppet)
            spotted::update_stalker(zed, frame.spotter, frame.dt);
        else if (frame.spotter)
            spotted::update_stalker_puppet(zed, frame.spotter, frame.dt);
    } else if (zed.boss) {
        spotted::update_boss_spotting(zed, frame.spotter, frame.physics, frame.dt);
    }
}

// A puppet makes no decisions here and takes no damage or movement from this code; its frame
// covers just the release, the voice, the spotting and the transform.
void puppet_frame(ZedRefs& z, const ZedClass& zed_class, Shared& s)
{
    if (z.zed.decapitated)
        release_if_holding(z.zed, s.pinned, "grabber_decapitated");
    schedule_idle_voice(z.zed, s.frame.now);
    spotting(z.zed, zed_class, s.frame, true);
    sync_transform(z.zed, z.transform);
}

bool test_killed(const Zed& zed, const Shared& s)
{
    if (s.orders.kill_all)
        return true;
    if (s.orders.kill_boss && zed.boss)
        return true;
    // Distance is measured from the first target, which is the local player when there is one.
    // Without targets the command does nothing.
    if (s.orders.kill_near && !s.frame.targets.empty())
        return glm::length(zed.position - s.frame.targets.front().feet) / UNIT < 500.0f;
    return false;
}

// Mover crushing, pain volumes and falling out: true when the zed died here.
bool level_damage(ZedRefs& z, Shared& s)
{
    Zed& zed = z.zed;
    for (const player::pain::LevelDamageZed& damage : s.orders.level_damage) {
        // A zed can have several messages in one frame. With health 30 and three hits of 20 it
        // goes to 10, then -10 and is marked dead; the third is skipped, so the death is marked
        // once.
        if (damage.zed != z.entity || zed.health <= 0.0f)
            continue;
        zed.health -= damage.damage;
        havenrun::write_event("zed_level_damage", fmt::format("id={} cause={} damage={} health={:.0f}", zed.id,
                                                              havenrun::field_value(damage.reason), damage.damage, zed.health));
        if (zed.health <= 0.0f)
            mark_dead(zed);
    }
    return zed.is_dead();
}

void braindead(Zed& zed, Shared& s)
{
    // Works once per zed: the order may stand for many frames, but the flag set below ends the
    // later calls here.
    if (!s.orders.braindead || zed.braindead)
        return;
    zed.braindead = true;
    zed.attack_phase = 2;
    // Pending actions are dropped along with the state, or an animation or door attack already
    // asked for could still go ahead.
    zed.anim_request.reset();
    zed.door_bash.reset();
    release_if_holding(zed, s.pinned, *s.orders.braindead);
    // A zed in the air stays Falling and is not set to Idle halfway down.
    if (zed.state != ZedState::Falling)
        zed.state = ZedState::Idle;
    havenrun::write_event("zed_braindead", fmt::format("id={} reason={}", zed.id, *s.orders.braindead));
}

// True when the zed bled to death this frame.
bool bleed(Zed& zed, Shared& s)
{
    if (!zed.bleed_out)
        return false;
    *zed.bleed_out -= s.frame.dt;
    if (*zed.bleed_out > 0.0f)
        return false;
    // The zed died of blood loss, so an old hit must not shape its fall; without one, death_motion
    // picks a random spin.
    zed.last_hit.reset();
    zed.bled_out = true;
    mark_dead(zed);
    // The kill is credited only when the local player was the last attacker, yet the zed is marked
    // as counted in either case.
    if (zed.last_attacker == TargetRef::local() && s.kills)
        ++s.kills->kills;
    zed.kill_counted = true;
    havenrun::write_event("zed_bled_out", fmt::format("id={} health_left={:.1f}", zed.id, zed.health));
    return true;
}

void sight_sound(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame)
{
    // The timer runs down in every state and may go far below zero, so a zed that enters Chase or
    // Melee after a long wait is checked at once. From then on the test runs about twice a second.
    zed.sight_timer -= frame.dt;
    if (zed.sight_timer > 0.0f || (zed.state != ZedState::Chase && zed.state != ZedState::Melee))
        return;
    zed.sight_timer = 0.5f;
    // The voice needs more than 7 seconds since the last one and a clear line between the eyes.
    // The time is stored only when the voice is asked for, so a blocked line is tried again at the
    // next check.
    if (frame.now - zed.sight_voice_time > 7.0f && frame.physics &&
        boss_ai::clear_line(*frame.physics, eye_point(zed, zed_class), frame.player_eye)) {
        zed.sight_voice_time = frame.now;
        zed.sound_requests.push_back({1.0f, 8});
    }
}

void test_damage(Zed& zed, const Orders& orders)
{
    if (orders.zap && zed.health > 0.0f)
        update_zap(zed, 10.0f);
    // The test hit cannot kill: a zed with 101 health is left with 1, and one with 100 is not
    // touched.
    if (orders.hurt && zed.health > 100.0f) {
        zed.health -= 100.0f;
        // The rage window takes it as it takes real damage.
        if (zed.rage_threshold > 0.0f) {
            // Damage adds up while the last hit is at most 2 seconds old. With 80 stored, a test
            // hit after 1.5 s makes 180, while one after 2.5 s starts again at 100.
            zed.two_sec_damage = 100.0f + (zed.damage_window <= 2.0f ? zed.two_sec_damage : 0.0f);
            zed.damage_window = 0.0f;
            if (zed.two_sec_damage > zed.rage_threshold && !zed.decapitated && !zed.rage && zed.block_time <= 0.0f)
                zed.rage_trigger = true;
        }
        havenrun::write_event("zed_hurt_test", fmt::format("id={} health={:.0f}", zed.id, zed.health));
        check_boss_knockdown(zed);
    }
}

void state_rules(Zed& zed, Shared& s)
{
    // dazed counts up from when it was set, while stun_time below counts down and stops at zero.
    if (zed.dazed)
        *zed.dazed += s.frame.dt;
    if (zed.decapitated)
        release_if_holding(zed, s.pinned, "grabber_decapitated");
    zed.stun_time = std::max(zed.stun_time - s.frame.dt, 0.0f);
}

void bash_door(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    // Without a target the zed's own position stands in, so the door step still gets a valid
    // point.
    const Target* target = target_of(zed, frame);
    door_and_notify(zed, zed_class, frame.dt, frame.doors, frame.physics, target ? target->feet : zed.position,
                    frame.out.door_hits);
}

// The local player as the spotting of cloaked zeds sees him.
std::optional<spotted::Spotter> local_spotter(const std::vector<Target>& targets,
                                              const game::perks::Veterancy* veterancy)
{
    // Relies on read_targets putting the local player first. When a remote player is at the front,
    // there is no local spotter.
    if (targets.empty() || targets.front().ref != TargetRef::local())
        return std::nullopt;
    spotted::Spotter spotter;
    spotter.position = targets.front().feet;
    spotter.alive = targets.front().alive;
    // Without veterancy the perk keeps its default of 255, which qualifies turns down.
    if (veterancy) {
        spotter.perk = veterancy->perk;
        spotter.level = veterancy->level;
    }
    return spotter;
}

// One living zed that is not a puppet.
void live_frame(ZedRefs& z, const ZedClass& zed_class, Shared& s)
{
    Zed& zed = z.zed;
    ThinkFrame& frame = s.frame;
    // Clearing comes before every other cause of death, so a zed removed by a restart cannot be
    // credited by the test commands below. The last hit is dropped so that it does not push the
    // ragdoll.
    if (s.orders.cleared) {
        zed.last_hit.reset();
        mark_dead(zed);
        havenrun::write_event("zed_cleared", fmt::format("id={}", zed.id));
        dead_path(z, zed_class, s);
        return;
    }
    if (test_killed(zed, s)) {
        zed.last_hit.reset();
        mark_dead(zed);
        credit_kill(zed, s.kills);
        havenrun::write_event("zed_killed_test", fmt::format("id={}", zed.id));
        dead_path(z, zed_class, s);
        return;
    }
    if (level_damage(z, s)) {
        sync_transform(zed, z.transform);
        return;
    }
    // A stuck zed dies without credit and without its last hit.
    if (std::ranges::find(s.orders.stuck, z.entity) != s.orders.stuck.end()) {
        zed.last_hit.reset();
        mark_dead(zed);
        havenrun::write_event("zed_killed_stuck", fmt::format("id={}", zed.id));
        return;
    }
    // This comes before the zed chooses a target or moves, so the order takes effect in the frame
    // it arrives.
    braindead(zed, s);
    choose_target(zed, zed_class, frame);
    update_hidden(zed, zed_class, frame);
    if (bleed(zed, s))
        return;
    advance_clock(zed.since_flinch, frame.dt);
    advance_clock(zed.since_hit, frame.dt);
    advance_clock(zed.since_hit_effect, frame.dt);
    // Only classes with this rage advance the window that test_damage compares with 2 seconds.
    if (zed_class.pound_rage)
        advance_clock(zed.damage_window, frame.dt);
    schedule_idle_voice(zed, frame.now);
    sight_sound(zed, zed_class, frame);
    // Test damage goes ahead of fleshpound_rage, so a rage_trigger it sets is in place when that
    // step runs.
    test_damage(zed, s.orders);
    fleshpound_rage(zed, zed_class, frame.dt);
    spotting(zed, zed_class, frame, false);
    state_rules(zed, s);
    boss_ai::boss_shows_and_knockdown(zed, zed_class);
    // A reaction that takes over the frame skips movement and attacks, but the transform is still
    // brought up to date.
    if (reaction_states(zed, zed_class, frame.dt)) {
        sync_transform(zed, z.transform);
        return;
    }
    // Door bashing and the boss's busy state take the place of movement. When the AI is inactive
    // or the zed is braindead, a zed in either state neither moves nor acts.
    if (zed.state != ZedState::DoorBashing && zed.state != ZedState::BossBusy)
        move_zed(zed, zed_class, frame);
    else if (zed.state == ZedState::DoorBashing && frame.active && !zed.braindead)
        bash_door(zed, zed_class, frame);
    else if (zed.state == ZedState::BossBusy && frame.active && !zed.braindead)
        boss_ai::boss_busy_frame(zed, zed_class, frame);
    queue_notify_effects(zed, zed_class);
    sync_transform(zed, z.transform);
}

Orders read_orders(const std::vector<std::string_view>& actions, core::MessageReader<game::waves::ClearZeds>& clear,
                   core::MessageReader<game::waves::BossDied>& boss_death,
                   core::MessageReader<player::pain::LevelDamageZed>& level_damage,
                   core::MessageReader<game::waves::KillStuckZed>& kill_stuck,
                   const std::optional<core::Res<game::end_game::MatchOver>>& match_over)
{
    Orders orders;
    orders.kill_all = has(actions, "kill_zeds");
    orders.kill_near = has(actions, "kill_near_zeds");
    orders.kill_boss = has(actions, "kill_boss");
    orders.hurt = has(actions, "hurt_zeds");
    orders.zap = has(actions, "zap_zeds");
    // A cleared zed goes uncredited, like a stuck one: a restart pays no dosh.
    orders.cleared = !clear.is_empty();
    // is_empty only looks at the messages; clearing them keeps the same restart from removing zeds
    // again in the next frame.
    clear.clear();
    const bool boss_died = !boss_death.is_empty();
    boss_death.clear();
    // The boss's death wins over the end of the match as the logged reason. Its message counts for
    // one frame, while the match-over flag is read anew in each, so zeds that appear later stop as
    // well.
    if (boss_died)
        orders.braindead = "boss_died";
    else if (match_over && (*match_over)->over)
        orders.braindead = "game_ended";
    // The messages are copied because every living zed searches the whole list, and fell_out
    // searches it again for the dead.
    for (const player::pain::LevelDamageZed& damage : level_damage.read())
        orders.level_damage.push_back(damage);
    for (const game::waves::KillStuckZed& stuck : kill_stuck.read())
        orders.stuck.push_back(stuck.zed);
    return orders;
}

std::vector<Target> read_targets(const PlayerQuery& players, const std::optional<core::Res<game::combat::PlayerHealth>>& health,
                                 const std::optional<core::Res<game::combat::RemotePlayers>>& remote,
                                 glm::vec3& eye, glm::vec3& view)
{
    std::vector<Target> targets;
    // The break below means that just the first player entity is read. It is pushed before the
    // remote players, an order that test_killed and local_spotter depend on. If there is none, eye
    // and view keep the caller's values.
    for (auto [transform, fly, walker] : players) {
        Target local;
        local.eye = transform.translation;
        local.feet = walker ? walker->center : transform.translation - glm::vec3(0.0f, 0.88f, 0.0f);
        local.velocity = walker ? walker->velocity : glm::vec3(0.0f);
        // A missing health resource counts as alive.
        local.alive = !health || (!(*health)->dead && (*health)->health > 0.0f);
        local.present = walker != nullptr;
        eye = local.eye;
        view = transform.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        targets.push_back(local);
        break;
    }
    // A remote player's position is the body's centre, so the eye is placed 0.88 above it, the
    // reverse of the local fallback. Velocity is set to zero.
    if (remote)
        for (const game::combat::RemotePlayer& player : (*remote)->players)
            targets.push_back({TargetRef::remote(player.client), player.position,
                               player.position + glm::vec3(0.0f, 0.88f, 0.0f), glm::vec3(0.0f), player.alive, true});
    return targets;
}

} // namespace

// Gathers the frame's input before any zed is handled, so that all of them work from the same
// targets and orders.
void think_and_move(core::Res<core::Time<core::Virtual>> time, core::Res<ZedsActive> active,
                    std::optional<core::Res<ZedClasses>> classes, core::Commands commands, ZedQuery zeds,
                    ZedTargets targets, ZedWorld level, ZedOrders orders,
                    std::optional<core::ResMut<game::combat::KillCount>> kills,
                    core::MessageWriter<world::glass::GlassBump> glass_bumps, AttackWriters attacks,
                    core::Local<float> gate_clock)
{
    if (!classes)
        return;
    const float delta = time->delta_seconds();
    ThinkFrame frame{.classes = **classes};
    // A long frame is cut to 0.1 s, so a hitch of 0.5 s moves the zeds by 0.1 s. now still follows
    // the full elapsed time, so timers based on it and those fed by dt can drift apart.
    frame.dt = delta >= MAX_STEP ? MAX_STEP : delta;
    frame.now = static_cast<float>(time->elapsed_seconds());
    *gate_clock += frame.dt;
    // Opens the gate for one frame about once a second, which keeps the repeated corpse trace from
    // being logged in every frame.
    if (*gate_clock >= 1.0f) {
        frame.gate = true;
        *gate_clock = 0.0f;
    }
    frame.active = active->active;
    frame.physics = level.physics ? &**level.physics : nullptr;
    frame.nav = level.nav ? &**level.nav : nullptr;
    frame.volumes = level.volumes ? &**level.volumes : nullptr;
    frame.doors = level.doors ? &**level.doors : nullptr;
    frame.door_colliders = &level.door_colliders;
    frame.glass_colliders = &level.glass_colliders;
    frame.glass_bumps = &glass_bumps;
    if (level.zone)
        frame.fog_end = (*level.zone)->fog_end;
    const auto actions = orders.script ? havenrun::actions_at(**orders.script, orders.frames->value)
                                       : std::vector<std::string_view>{};
    const Orders read = read_orders(actions, orders.clear, orders.boss_death, orders.level_damage, orders.kill_stuck,
                                    orders.match_over);
    frame.targets =
        read_targets(targets.players, targets.health, targets.remote, frame.player_eye, frame.player_view);
    auto& pinned = attacks.pinned;
    const game::perks::Veterancy* veterancy = attacks.veterancy ? &**attacks.veterancy : nullptr;
    // The values are matched to the fields by position, so this order must follow the declaration.
    frame.out = {&attacks.damage,     &attacks.push,        &attacks.vomit,
                 &attacks.fireballs,  &attacks.bullets,     &attacks.shakes,
                 &attacks.door_hits,  &attacks.door_blasts, &attacks.grabs,
                 pinned ? &**pinned : nullptr, veterancy};
    frame.spotter = local_spotter(frame.targets, veterancy);
    // Players enter the body list without an id, while living zeds are added below with theirs.
    // The list is built before the loop moves any zed.
    for (const Target& target : frame.targets)
        frame.pawns.push_back({{target.feet, 0.4f, 0.5f}, std::nullopt});
    std::vector<std::pair<core::Entity, const Zed*>> all;
    for (auto [entity, zed, transform, parts, ragdoll] : zeds)
        all.emplace_back(entity, &zed);
    for (const ZedBody& body : live_zed_bodies(all))
        frame.pawns.push_back({{body.centre, body.radius, body.half_height}, body.id});

    Shared shared{frame, read, commands, kills ? &**kills : nullptr, pinned ? &**pinned : nullptr};
    for (auto [entity, zed, transform, parts, ragdoll] : zeds) {
        // A bad class index would read past the class list, so the zed is logged and left out of
        // this frame, dead or alive.
        if (zed.class_index >= frame.classes.list.size()) {
            havenrun::write_event("zed_skipped", fmt::format("id={} reason=class_index_out_of_range class_index={}",
                                                             zed.id, zed.class_index));
            continue;
        }
        const ZedClass& zed_class = frame.classes.list[zed.class_index];
        ZedRefs refs{entity, zed, transform, parts, ragdoll != nullptr};
        // Death is tested before puppet, so a dead puppet also gets its corpse time and removal.
        if (zed.is_dead())
            dead_path(refs, zed_class, shared);
        else if (zed.puppet)
            puppet_frame(refs, zed_class, shared);
        else
            live_frame(refs, zed_class, shared);
    }
}

} // namespace zeds::zed::think

// The boss's BossBusy frame: it ends its shows, waits out the knock-down and
// runs off, plays the heal, launches its rocket and fires its chaingun.
#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/boss_ai_frame.hpp"

namespace zeds::zed::boss_ai {
namespace {

using think::ThinkFrame;

constexpr float UNIT = world::map::unit_scale;

// Where the boss aims this frame: its target, or the door it bashes.
struct Aim {
    glm::vec3 position{0.0f};  // engine units
    glm::vec3 velocity{0.0f};  // served units per second
    std::optional<std::uint64_t> remote;
    bool door = false;
};

// The door test comes last, so a door being bashed replaces the target as the aim point. With
// neither, the boss aims at its own position with zero velocity, and callers need no empty case.
Aim aim_of(const Zed& zed, const ThinkFrame& frame)
{
    Aim aim;
    if (const think::Target* target = think::target_of(zed, frame)) {
        aim.position = target->feet;
        aim.velocity = world::map::served_point(target->velocity);
        if (target->ref.tag == TargetRef::Tag::Remote)
            aim.remote = target->ref.player;
    } else {
        aim.position = zed.position;
    }
    // The door index is checked against this frame's door list before it is used; an index past
    // the end leaves the target as the aim.
    if (zed.door_bash && frame.doors && zed.door_bash->door < frame.doors->doors.size()) {
        aim.position = world::map::engine_point(frame.doors->doors[zed.door_bash->door].mover.pos);
        aim.velocity = glm::vec3(0.0f);
        aim.door = true;
    }
    return aim;
}

// Without a physics world nothing can block the view, so every segment counts as seen.
bool sees(const ThinkFrame& frame, glm::vec3 from, glm::vec3 to)
{
    return !frame.physics || clear_line(*frame.physics, from, to);
}

void back_to_chase(Zed& zed)
{
    zed.state = ZedState::Chase;
    zed.body_anim.reset();
}

// A zapped boss stays visible. The brain's sneak_cloak wish is set separately by the callers.
void show_cloak(Zed& zed)
{
    zed.cloaked = zed.zapped_time <= 0.0f;
    zed.look_changed = true;
}

// Like the other four actions, this returns false before touching any clock when it has nothing to
// do, and true once it has stepped the clocks. The caller's chain therefore runs boss_timers_step
// at most once a frame.
bool entrance_or_laugh(Zed& zed, float dt)
{
    BossBrain& brain = *zed.boss;
    if (!brain.entrance_timer && !brain.victory_timer)
        return false;
    (void)boss_timers_step(brain, dt);
    if (brain.entrance_timer) {
        *brain.entrance_timer -= dt;
        if (*brain.entrance_timer > 0.0f)
            return true;
        brain.entrance_timer.reset();
        brain.sneak_seconds = 0.0f;
        brain.sneak_tick = 0.5f;
        // Value 1 is the initial sneak: sneak_machine ends it when the target is in sight on a
        // tick, not after a set time. The first such tick comes half a second from here.
        brain.sneak = 1;
        brain.sneak_cloak = true;
        back_to_chase(zed);
        show_cloak(zed);
        zed.route = {};
        havenrun::write_event("boss_entrance", fmt::format("id={} end next=InitialSneak", zed.id));
        return true;
    }
    *brain.victory_timer -= dt;
    if (*brain.victory_timer <= 0.0f) {
        brain.victory_timer.reset();
        back_to_chase(zed);
        havenrun::write_event("boss_entrance", fmt::format("id={} end of=VictoryLaugh", zed.id));
    }
    return true;
}

// Waits out escape_delay, which knockdown set to the length of its sequence, then hands over to
// boss_escape by choosing FindSpot and going back to Chase.
bool escape_start(Zed& zed, float dt)
{
    BossBrain& brain = *zed.boss;
    if (!brain.escape_pending)
        return false;
    (void)boss_timers_step(brain, dt);
    brain.escape_delay -= dt;
    // Close hits taken while lying down are forgotten here, so they can't break off a later burst.
    brain.hurt_close = false;
    if (brain.escape_delay > 0.0f)
        return true;
    brain.escape_pending = false;
    brain.escapes += 1;
    brain.sneak_cloak = true;
    brain.boss_mode = BossMode::FindSpot;
    brain.escape_seconds = 0.0f;
    brain.cloak_tick = 0.5f;
    zed.sound_requests.push_back({2.0f, 1, std::string(SAVE_ME), 500.0f, 1});
    back_to_chase(zed);
    show_cloak(zed);
    // The old route led to the fight; clearing it keeps a stale no_route from ending the escape
    // early.
    zed.route = {};
    havenrun::write_event("boss_escape", fmt::format("id={} start health={:.0f}", zed.id, zed.health));
    return true;
}

// Runs on p, the fraction of the heal sequence played. For a 4 second sequence the syringe goes at
// 0.27 s, the health comes at 1.86 s and the boss is back in Chase at 4 s.
bool heal(Zed& zed, const BossAnims& anims, float dt)
{
    BossBrain& brain = *zed.boss;
    if (brain.heal_phase == 2 || !anims.heal.sequence)
        return false;
    (void)boss_timers_step(brain, dt);
    brain.heal_time += dt;
    // The floor keeps a sequence of zero length from dividing by zero; it then simply finishes
    // almost at once.
    const float p = brain.heal_time / std::max(anims.heal.seconds, 0.001f);
    if (p >= 0.068f && !brain.syringe_mark) {
        brain.syringe_mark = true;
        // The count is also the index of the next syringe bone, so it is read before it goes up.
        // After the third syringe, heals go on without hiding another bone.
        if (brain.syringes_used < 3) {
            const Bone bone = anims.syringe_bones[brain.syringes_used];
            brain.syringes_used += 1;
            if (bone)
                zed.hidden_bones.push_back(*bone);
            havenrun::write_event("boss_heal", fmt::format("id={} syringe={}", zed.id, brain.syringes_used));
        }
    }
    if (p >= 0.464f && brain.heal_phase == 0) {
        brain.heal_phase = 1;
        const float before = zed.health;
        // The gain is the brain's knock-down level at index 3, and moving heal_phase to 1 makes
        // sure it is given once per heal.
        zed.health += brain.knockdown_levels[3];
        havenrun::write_event("boss_heal", fmt::format("id={} health={:.0f}->{:.0f}", zed.id, before, zed.health));
    }
    if (p >= 1.0f) {
        brain.heal_phase = 2;
        back_to_chase(zed);
        havenrun::write_event("boss_heal", fmt::format("id={} done health={:.0f} syringes={}", zed.id, zed.health,
                                                       brain.syringes_used));
    }
    brain.hurt_close = false;
    return true;
}

// Phase 0 is the wind-up, phase 1 the follow-through after the shot, and phase 2 means no missile
// action. One countdown, missile_fire_at, serves both running phases.
bool missile(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Aim& aim)
{
    BossBrain& brain = *zed.boss;
    const BossAnims& anims = *zed_class.boss;
    if (brain.missile_phase == 2 || !anims.missile_ready)
        return false;
    (void)boss_timers_step(brain, frame.dt);
    think::turn_toward(zed, zed_class.turn_rate, aim.position.x, aim.position.z, frame.dt);
    const float t = brain.missile_fire_at - frame.dt;
    if (t > 0.0f) {
        brain.missile_fire_at = t;
    } else if (brain.missile_phase == 1) {
        brain.missile_phase = 2;
        // A boss that was bashing a door goes back to it, which is why back_to_chase is not used
        // here.
        zed.state = zed.door_bash ? ZedState::DoorBashing : ZedState::Chase;
        zed.body_anim.reset();
        havenrun::write_event("boss_missile",
                              fmt::format("id={} done next_in={:.1f}", zed.id, brain.missile_cooldown));
    } else {
        zed.sound_requests.push_back({1.0f, 10, {}, 0.0f, 0});
        think::ranged_shot(zed, think::bone_muzzle(zed, zed_class, anims.gun_tip), true, aim.position, aim.velocity,
                           frame.physics, frame.out.fireballs);
        zed.body_anim.reset();
        animate::play_sequence(zed, anims.missile_fire_end.sequence, false);
        // t is zero or negative here, so the overshoot comes off the follow-through: with 0.01 s
        // left and a 0.03 s frame, t is -0.02 and the end is 0.02 s shorter. Slow frames don't
        // stretch the action.
        brain.missile_fire_at = anims.missile_fire_end.seconds + t;
        brain.missile_phase = 1;
    }
    brain.hurt_close = false;
    return true;
}

// Sets the body back to time zero even if the same sequence is already playing, which the repeated
// firing loop needs.
void restart_body(Zed& zed, Sequence sequence)
{
    zed.body_anim = sequence;
    zed.body_anim_time = 0.0f;
    zed.anim.tween.reset();
    zed.tween = 0.1f;
    zed.body_anim_rate = 1.0f;
}

// A close hit breaks the burst off into a charge.
void shot_from_close(Zed& zed, const ZedClass& zed_class)
{
    BossBrain& brain = *zed.boss;
    const BossAnims& anims = *zed_class.boss;
    brain.hurt_close = false;
    const std::uint32_t s1 = next_random(zed);
    // Gives 5 to just under 15 seconds in steps of 0.01: a remainder of 500 makes 10 s.
    brain.chaingun_cooldown = 5.0f + 10.0f * static_cast<float>(s1 % 1000u) / 1000.0f;
    const std::uint32_t s2 = next_random(zed);
    // Read before the reset below, because the event line still reports it.
    const std::int32_t shots_left = brain.burst->shots_left;
    brain.burst.reset();
    brain.charging = true;
    brain.charge_seconds = 0.0f;
    // The lowest bit of the second draw decides: odd gives two charge attacks, even gives one.
    brain.charge_attacks_left = (s2 & 1u) ? 2u : 1u;
    back_to_chase(zed);
    if (anims.charging && zed_class.spine_bone)
        zed.anim_request = AnimRequest{*anims.charging, 0.0f, zed_class.spine_bone};
    havenrun::write_event("boss_chaingun",
                          fmt::format("id={} end reason=shot_from_close shots_left={}", zed.id, shots_left));
    havenrun::write_event("boss_charge", fmt::format("id={} start attacks={} reason=shot_from_close", zed.id,
                                                     brain.charge_attacks_left));
}

// Advances the running burst by one frame and plays the events it returns, in order. A close hit
// is tested first, so no shot is fired in the frame that turns the burst into a charge.
bool chaingun(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Aim& target)
{
    BossBrain& brain = *zed.boss;
    const BossAnims& anims = *zed_class.boss;
    if (!brain.burst || !anims.mg_ready)
        return false;
    (void)boss_timers_step(brain, frame.dt);
    if (brain.hurt_close) {
        shot_from_close(zed, zed_class);
        return true;
    }
    // Once stop_at is set the boss no longer follows the target and keeps firing at the last point
    // remembered below.
    const glm::vec3 aim = brain.burst->stop_at ? brain.chaingun_aim : target.position;
    const think::Turn turn = think::turn_toward(zed, zed_class.turn_rate, aim.x, aim.z, frame.dt);
    const think::Muzzle bone = think::bone_muzzle(zed, zed_class, anims.gun_tip);
    // The muzzle is in served units while the aim is in engine units, so it is converted back for
    // the sight test. If the bone gives no point, the boss's own position stands in.
    const glm::vec3 muzzle = bone.point ? *bone.point : world::map::served_point(zed.position);
    // Both the body and the muzzle need a free line, so a gun tip poking past a corner, or hidden
    // behind one, does not count as seeing the target.
    const bool seen = sees(frame, zed.position, target.position) &&
                      sees(frame, world::map::engine_point(muzzle), target.position);
    const think::ChaingunLengths lengths{anims.mg_pre_fire.seconds, anims.mg_fire.seconds,
                                         anims.mg_fire_end.seconds};
    const std::vector<think::BurstEvent> events = think::chaingun_burst(*brain.burst, frame.dt, seen, lengths, zed);
    // Tested after the burst has advanced: the frame that sets stop_at no longer updates the
    // point, and the aim freezes on the one from the frame before.
    if (!brain.burst->stop_at)
        brain.chaingun_aim = target.position;
    for (const think::BurstEvent event : events) {
        switch (event) {
        case think::BurstEvent::Loop:
            restart_body(zed, anims.mg_fire.sequence);
            break;
        case think::BurstEvent::Close:
            restart_body(zed, anims.mg_fire_end.sequence);
            // The pause before the next burst is drawn as this one closes: a roll of 0.5 gives 10
            // seconds.
            brain.chaingun_cooldown = 5.0f + 10.0f * roll(zed);
            havenrun::write_event("boss_chaingun", fmt::format("id={} end shots_left={} seconds={:.2f} next_in={:.1f}",
                                                               zed.id, brain.burst->shots_left, brain.burst->elapsed,
                                                               brain.chaingun_cooldown));
            break;
        case think::BurstEvent::Shot:
            think::boss_mg_shot(zed, {muzzle, aim, turn.yaw_to, target.remote, brain.burst->shots_left},
                                frame.physics, frame.out);
            break;
        case think::BurstEvent::Over:
            brain.burst.reset();
            back_to_chase(zed);
            havenrun::write_event("boss_chaingun", fmt::format("id={} done", zed.id));
            // Leaves at once because the burst is gone; a further event in the list would read it.
            return true;
        }
    }
    return true;
}

} // namespace

void boss_busy_frame(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    if (!zed.boss || !zed_class.boss) {
        zed.state = ZedState::Chase;
        return;
    }
    const Aim aim = aim_of(zed, frame);
    // The order is a priority: the first action that has work takes the whole frame and the rest
    // are not called. So a laugh or a pending escape holds back a heal, and a heal holds back the
    // guns.
    const bool acted = entrance_or_laugh(zed, frame.dt) || escape_start(zed, frame.dt) ||
                       heal(zed, *zed_class.boss, frame.dt) || missile(zed, zed_class, frame, aim) ||
                       chaingun(zed, zed_class, frame, aim);
    // With no action left the boss must return to Chase, or it would stay in BossBusy with nothing
    // to end it.
    if (!acted)
        zed.state = ZedState::Chase;
}

} // namespace zeds::zed::boss_ai

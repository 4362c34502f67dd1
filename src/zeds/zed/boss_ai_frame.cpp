// The boss's stages in the AI frame: entrance, laugh and knock-down, and the
// brain's step with what each attack answer starts.
#include "zeds/zed/boss_ai_frame.hpp"

#include <fmt/format.h>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"

namespace zeds::zed::boss_ai {
namespace {

using think::ThinkFrame;

// Requests that fail this test stay pending, so a boss asked in mid-air acts once it has landed.
bool grounded_and_alive(const Zed& zed)
{
    return zed.state != ZedState::Falling && zed.state != ZedState::Dead;
}

// The boss stops whatever it did and plays one body sequence to its end.
void go_busy(Zed& zed, Sequence sequence)
{
    zed.state = ZedState::BossBusy;
    zed.anim_request.reset();
    // Phase 2 means no attack is running; an attack under way is dropped and lands no further hits
    // through this phase.
    zed.attack_phase = 2;
    zed.body_anim.reset();
    animate::play_sequence(zed, sequence, false);
}

void end_charge_now(BossBrain& brain)
{
    // The time since the last charge restarts only if one was really running; otherwise the old
    // count goes on.
    if (brain.charging)
        brain.since_charge = 0.0f;
    brain.charging = false;
}

// Starts a pending entrance or laugh and sets the timer that entrance_or_laugh counts down in the
// busy frames.
void shows(Zed& zed, const BossAnims& anims)
{
    BossBrain& brain = *zed.boss;
    if (!(brain.entrance_pending || brain.victory_pending) || !grounded_and_alive(zed))
        return;
    const bool entrance = brain.entrance_pending;
    // Both requests are used up together: with both pending the entrance wins and the laugh is
    // lost, and a class without the sequence drops the request instead of asking each frame.
    brain.entrance_pending = brain.victory_pending = false;
    const TimedSequence& show = entrance ? anims.entrance : anims.victory_laugh;
    if (!show.sequence)
        return;
    if (entrance) {
        brain.entrance_timer = show.seconds;
    } else {
        // The laugh ends all other business: missile, sneak and heal go to 2, their idle value,
        // and Fight mode calls off an escape. Otherwise these could carry on after the laugh.
        brain.missile_phase = 2;
        end_charge_now(brain);
        brain.boss_mode = BossMode::Fight;
        brain.sneak = 2;
        brain.heal_phase = 2;
        brain.victory_timer = show.seconds;
    }
    go_busy(zed, show.sequence);
    havenrun::write_event("boss_entrance", fmt::format("id={} start={} seconds={:.2f}", zed.id,
                                                       entrance ? "Entrance" : "VictoryLaugh", show.seconds));
}

// Breaks off the current action, plays the fall and leaves an escape pending. The request waits
// while the boss is in the air or its class has no such sequence.
void knockdown(Zed& zed, const BossAnims& anims)
{
    BossBrain& brain = *zed.boss;
    if (!brain.knockdown_asked || !grounded_and_alive(zed) || !anims.knock_down.sequence)
        return;
    // Drawn before the burst is tested, so the generator advances by the same amount with or
    // without one.
    const float r = roll(zed);
    end_charge_now(brain);
    // Must come before the reset below: a burst cut short still earns its pause of 5 seconds plus
    // ten times the roll, since it never reaches its own close.
    if (brain.burst)
        brain.chaingun_cooldown = 5.0f + 10.0f * r;
    brain.escape_pending = true;
    // escape_start counts this down, so the boss gets up before it runs.
    brain.escape_delay = anims.knock_down.seconds;
    brain.burst.reset();
    brain.missile_phase = 2;
    brain.heal_phase = 2;
    brain.knockdown_asked = false;
    go_busy(zed, anims.knock_down.sequence);
    havenrun::write_event("boss_knockdown", fmt::format("id={} start health={:.0f} seconds={:.2f}", zed.id,
                                                        zed.health, anims.knock_down.seconds));
}

bool sees(const ThinkFrame& frame, glm::vec3 from, glm::vec3 to)
{
    return !frame.physics || clear_line(*frame.physics, from, to);
}

// Flags a changed look only on a real change, as this runs every brain step.
void set_cloak(Zed& zed, bool cloaked)
{
    if (zed.cloaked != cloaked)
        zed.look_changed = true;
    zed.cloaked = cloaked;
}

// Sneak value 2 means not sneaking, 1 is the initial sneak and other values are a later one.
// Clocks run every frame, but decisions fall only on the half-second tick.
void sneak_machine(Zed& zed, const ThinkFrame& frame, const think::Target& target, float d3)
{
    BossBrain& brain = *zed.boss;
    if (brain.sneak == 2)
        return;
    const bool s = sees(frame, zed.position, target.feet);
    brain.sneak_seconds += frame.dt;
    brain.sneak_tick -= frame.dt;
    if (brain.sneak_tick > 0.0f)
        return;
    brain.sneak_tick += 0.5f;
    const bool initial = brain.sneak == 1;
    // The initial sneak ends if the target is in sight at the tick itself; a glimpse between two
    // ticks is missed. A later sneak ends at the first tick past 10 seconds.
    const bool ends = initial ? s : brain.sneak_seconds > 10.0f;
    if (ends) {
        brain.sneak = 2;
        brain.sneak_cloak = false;
        brain.since_sneak = 0.0f;
        havenrun::write_event("boss_sneak", fmt::format("id={} end reason={} initial={} distance_gu={:.0f}", zed.id,
                                                        initial ? "found_player" : "time", initial, d3));
    } else if (zed.attack_phase == 2 && !brain.sneak_cloak) {
        // Brings the cloak back after something took it away during a sneak, once no attack is
        // playing.
        brain.sneak_cloak = true;
        havenrun::write_event("boss_sneak", fmt::format("id={} cloak", zed.id));
    }
}

void busy_with(Zed& zed, const TimedSequence& wind_up)
{
    go_busy(zed, wind_up.sequence);
}

// Carries out the answer of decide_attack_move: starts animations and sets up the burst or missile
// that the busy frames then advance.
void act_on(Zed& zed, const ZedClass& zed_class, const AttackMove& move, const think::Target& target, float d3)
{
    using Tag = AttackMove::Tag;
    BossBrain& brain = *zed.boss;
    const BossAnims& anims = *zed_class.boss;
    // The charge animation is played from the spine bone up, so it needs both the sequence and the
    // bone.
    const bool layered_charge = anims.charging && zed_class.spine_bone;
    switch (move.tag) {
    case Tag::None:
        return;
    case Tag::Charge:
        if (zed.attack_phase == 2 && layered_charge) {
            zed.anim_request = AnimRequest{*anims.charging, 0.0f, zed_class.spine_bone};
            havenrun::write_event("boss_charge",
                                  fmt::format("id={} start attacks={} distance_gu={:.0f}", zed.id, move.count, d3));
        }
        return;
    case Tag::StopCharge:
        havenrun::write_event("boss_charge", fmt::format("id={} end reason={} distance_gu={:.0f}", zed.id,
                                                         move.reason, d3));
        return;
    case Tag::Chaingun:
        if (!anims.mg_ready)
            return;
        // A fresh burst clears whatever the last one left, stop_at included, so the aim follows
        // the target again.
        brain.burst = ChaingunBurst{};
        brain.burst->shots_left = static_cast<std::int32_t>(move.count);
        brain.burst->phase_timer = anims.mg_pre_fire.seconds;
        // Gives the aim a valid point before the first busy frame has stored one.
        brain.chaingun_aim = target.feet;
        busy_with(zed, anims.mg_pre_fire);
        havenrun::write_event("boss_chaingun", fmt::format("id={} start shots={} next_in={:.1f} distance_gu={:.0f}",
                                                           zed.id, move.count, brain.chaingun_cooldown, d3));
        return;
    case Tag::Missile:
        if (!anims.missile_ready)
            return;
        brain.missile_fire_at = anims.missile_pre_fire.seconds;
        // Phase 0 with the wind-up length as countdown is what missile() waits on before it fires.
        brain.missile_phase = 0;
        busy_with(zed, anims.missile_pre_fire);
        havenrun::write_event("boss_missile", fmt::format("id={} start next_in={:.1f} distance_gu={:.0f}", zed.id,
                                                          brain.missile_cooldown, d3));
        return;
    case Tag::Sneak:
        if (zed.attack_phase == 2 && layered_charge) {
            zed.anim_request = AnimRequest{*anims.charging, 0.0f, zed_class.spine_bone};
            zed.cloaked = zed.zapped_time <= 0.0f;
            zed.look_changed = true;
            havenrun::write_event("boss_sneak", fmt::format("id={} start distance_gu={:.0f}", zed.id, d3));
        }
        return;
    case Tag::SneakDeclined:
        havenrun::write_event("boss_sneak", fmt::format("id={} put_off seconds=20", zed.id));
        return;
    case Tag::MissileDeferred:
        havenrun::write_event("boss_missile", fmt::format("id={} put_off seconds={:.1f}", zed.id, move.seconds));
        return;
    case Tag::ChaingunDeferred:
        havenrun::write_event("boss_chaingun", fmt::format("id={} put_off seconds={:.1f}", zed.id, move.seconds));
        return;
    }
}

} // namespace

void boss_shows_and_knockdown(Zed& zed, const ZedClass& zed_class)
{
    if (!zed.boss || !zed_class.boss)
        return;
    shows(zed, *zed_class.boss);
    knockdown(zed, *zed_class.boss);
}

// The order matters: the clocks run first, then the sneak decides on the cloak, then the cloak is
// applied, and the attack is chosen last from that state.
void boss_brain_step(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    if (!zed.boss || !zed_class.boss)
        return;
    const think::Target* target = think::target_of(zed, frame);
    // Without a target the distance comes out as 0, which is only logged; the decisions below need
    // a target.
    const glm::vec3 goal = target ? target->feet : zed.position;
    const float d3 = glm::distance(zed.position, goal) / world::map::unit_scale;
    if (const auto reason = boss_timers_step(*zed.boss, frame.dt))
        havenrun::write_event("boss_charge",
                              fmt::format("id={} end reason={} distance_gu={:.0f}", zed.id, *reason, d3));
    if (target)
        sneak_machine(zed, frame, *target, d3);
    set_cloak(zed, zed.boss->sneak_cloak);
    // Clears close hits taken outside a burst, so that a burst started below isn't broken off by
    // an old one.
    zed.boss->hurt_close = false;
    // Attacks are chosen only in Chase and with a free line to the target, so a boss that is busy
    // or has lost sight starts nothing new.
    if (target && zed.state == ZedState::Chase && sees(frame, zed.position, target->feet)) {
        const AttackMove move = decide_attack_move(*zed.boss, d3, zed.attack_phase != 2, zed);
        act_on(zed, zed_class, move, *target, d3);
    }
}

} // namespace zeds::zed::boss_ai

/*
 * Decides which attack the boss starts and keeps the timers behind that choice. boss_timers_step
 * ages the cooldowns and ends charges that are used up or too long; decide_attack_move reads the
 * same BossBrain, picks at most one move and sets the next waits. The random draws come from the
 * zed's own state in a fixed order, so adding, removing or reordering one changes the later
 * decisions. clear_line is a separate ray test for sight.
 */
#include "zeds/zed/boss_ai.hpp"

#include <algorithm>
#include <cmath>

namespace zeds::zed::boss_ai {
namespace {

// The boss's finer roll: the next draw modulo 10000, over 10000.
float fine_roll(Zed& zed)
{
    // The result runs from 0 to 0.9999 and never reaches 1: a draw of 123456 gives 0.3456.
    return static_cast<float>(next_random(zed) % 10000u) / 10000.0f;
}

void end_charge(BossBrain& brain)
{
    brain.charging = false;
    brain.since_charge = 0.0f;
}

} // namespace

AttackMove decide_attack_move(BossBrain& brain, float distance, bool busy, Zed& zed)
{
    using Tag = AttackMove::Tag;
    // Sneak state 2 is the only one in which attacks are chosen; starting a sneak below sets it to
    // 0, which shuts this function off until it is 2 again.
    if (brain.boss_mode != BossMode::Fight || brain.sneak != 2)
        return {};
    if (distance > 700.0f && brain.charging && brain.far_timer > 3.0f) {
        end_charge(brain);
        return {Tag::StopCharge, 0, 0.0f, "far"};
    }
    // Drawn before the busy test, so a busy call uses up one random number as well.
    const float r1 = fine_roll(zed);
    if (busy)
        return {};
    if (brain.since_sneak > 20.0f) {
        if (fine_roll(zed) < 0.3f) {
            // Declining restarts the full 20 second wait, so the 30 percent roll is not repeated
            // on each call.
            brain.since_sneak = 0.0f;
            return {Tag::SneakDeclined};
        }
        if (brain.charging)
            brain.since_charge = 0.0f;
        brain.charging = false;
        brain.sneak_seconds = 0.0f;
        brain.sneak_tick = 0.5f;
        brain.sneak = 0;
        brain.sneak_cloak = true;
        return {Tag::Sneak};
    }
    if (brain.charging)
        return {};
    // Close up, a charge is considered unless the chaingun is ready and r1 falls below 0.15; in
    // that case the guns below get their chance.
    if (distance < 700.0f && (r1 >= 0.15f || brain.chaingun_cooldown > 0.0f)) {
        const float r3 = fine_roll(zed);
        // The wait since the last charge is rolled anew on each call, between 5 and just under 10
        // seconds: r3 = 0.4 asks for more than 7.
        if (brain.since_charge > 5.0f + 5.0f * r3) {
            const float r4 = fine_roll(zed);
            brain.charging = true;
            brain.charge_seconds = 0.0f;
            brain.charge_attacks_left = r4 < 0.5f ? 1 : 2;
            return {Tag::Charge, brain.charge_attacks_left};
        }
    }
    if (distance > 500.0f && brain.missile_cooldown <= 0.0f) {
        // Both numbers are drawn before the choice, so either outcome uses two. With r6 = 0.4 a
        // deferral waits 2 seconds and a launch 16. A deferral also ends the call, so the chaingun
        // is not tried.
        const float r5 = fine_roll(zed);
        const float r6 = fine_roll(zed);
        if (r5 > 0.75f) {
            brain.missile_cooldown = 5.0f * r6;
            return {Tag::MissileDeferred, 0, 5.0f * r6};
        }
        brain.missile_cooldown = 10.0f + 15.0f * r6;
        return {Tag::Missile};
    }
    if (brain.chaingun_cooldown <= 0.0f) {
        const float r7 = fine_roll(zed);
        const float r8 = fine_roll(zed);
        if (r7 > 0.85f) {
            brain.chaingun_cooldown = 4.0f * r8;
            return {Tag::ChaingunDeferred, 0, 4.0f * r8};
        }
        brain.chaingun_cooldown = 5.0f + 10.0f * r8;
        const float r9 = fine_roll(zed);
        // Gives 35 to 94 shots: r9 = 0.5 makes 30 + 35 = 65.
        const auto shots = static_cast<std::uint32_t>(std::trunc(std::min(60.0f * r9, 59.0f))) + 35u;
        return {Tag::Chaingun, shots};
    }
    return {};
}

std::optional<std::string_view> boss_timers_step(BossBrain& brain, float dt)
{
    brain.since_charge += dt;
    brain.far_timer += dt;
    brain.chaingun_cooldown = std::max(brain.chaingun_cooldown - dt, 0.0f);
    // Time spent sneaking does not count towards the next sneak.
    if (brain.sneak == 2)
        brain.since_sneak += dt;
    brain.missile_cooldown = std::max(brain.missile_cooldown - dt, 0.0f);
    if (!brain.charging)
        return std::nullopt;
    brain.charge_seconds += dt;
    // Checked before the time limit, so a charge that meets both conditions reports its attacks as
    // used.
    if (brain.charge_attacks_left == 0) {
        end_charge(brain);
        return "attacks_used";
    }
    if (brain.charge_seconds >= 6.0f) {
        end_charge(brain);
        return "timeout";
    }
    return std::nullopt;
}

bool clear_line(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to)
{
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    // Points that coincide, or a length that is not finite, count as clear; this also keeps the
    // division below from using zero. The negated test catches NaN too.
    if (!(length > 0.0f) || !std::isfinite(length))
        return true;
    return !physics.cast_ray(from, d / length, length, {SIGHT_LAYERS, {}}, world::physics::RayMode::Solid);
}

} // namespace zeds::zed::boss_ai

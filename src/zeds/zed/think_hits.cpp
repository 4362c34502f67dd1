// The zed's answers to being hurt: knockback, flinches, zaps and the boss's knockdown.
#include "zeds/zed/think.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "world/map.hpp"

namespace zeds::zed::think {
namespace {

constexpr float UNIT = world::map::unit_scale;

bool can_be_thrown(ZedState state)
{
    // Knocked-down, enraging, door-bashing and boss-busy zeds are left out, so a push cannot break
    // off those states.
    return state == ZedState::Idle || state == ZedState::Chase || state == ZedState::Melee ||
           state == ZedState::Falling || state == ZedState::Landing;
}

// Engine velocity to served units per second (X, Y horizontal, Z up).
glm::vec3 served_velocity(glm::vec3 engine)
{
    return world::map::served_point(engine);
}

float yaw_radians(float yaw)
{
    // A full turn is 65536 yaw units, so 16384 is a quarter turn.
    return yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
}

} // namespace

std::optional<Knockback> apply_knockback(Zed& zed, glm::vec3& momentum, bool lift)
{
    // A refusal here leaves momentum untouched, but one at the 50-unit test below hands it back
    // already divided by mass.
    if (zed.health <= 0.0f || zed.puppet || !can_be_thrown(zed.state))
        return std::nullopt;
    const bool falling = zed.state == ZedState::Falling;
    // Lift raises the upward part to at least 40% of the push: (100, 0, 0) becomes (100, 0, 40). A
    // falling zed gets none.
    const float z = lift && !falling ? std::max(momentum.z, 0.4f * glm::length(momentum)) : momentum.z;
    const float m = std::max(zed.mass, 1.0f);
    momentum = {momentum.x / m, momentum.y / m, z / m};
    if (glm::length(momentum) <= 50.0f)
        return std::nullopt;
    glm::vec3 v = served_velocity(zed.velocity);
    if (falling) {
        const glm::vec3 fall = served_velocity(zed.fall_velocity);
        // In the air, speed is kept in two engine-unit parts, horizontal and vertical; they are
        // joined here in served units and split again below.
        v = {fall.x, fall.y, zed.vertical_speed / UNIT + fall.z};
    }
    // A zed already rising faster than 380 takes half of a further upward push, which limits how
    // repeated hits add up.
    if (momentum.z > 0.0f && v.z > 380.0f)
        momentum.z /= 2.0f;
    const glm::vec3 next = v + momentum;
    zed.fall_velocity = world::map::engine_point({next.x, next.y, 0.0f});
    zed.vertical_speed = next.z * UNIT;
    if (!falling) {
        zed.state = ZedState::Falling;
        zed.attack_phase = 2;
        const float a = yaw_radians(zed.yaw);
        zed.air_accel = glm::vec3(std::sin(a), 0.0f, -std::cos(a)) * (2048.0f * UNIT);
        // An old jump pad target would make fall() steer the thrown zed toward it.
        zed.jump_target.reset();
    }
    return Knockback{momentum, next};
}

namespace {

// The horizontal direction from the zed to the hit, served axes, unit length.
glm::vec2 hit_direction(Zed& zed, glm::vec3 point)
{
    const glm::vec3 d = world::map::served_point(point) - world::map::served_point(zed.position);
    const glm::vec2 flat{d.x, d.y};
    const float length = glm::length(flat);
    // Closer than one unit the direction means little, so a random one is drawn in tenths of a
    // degree.
    if (length >= 1.0f)
        return flat / length;
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(next_random(zed) % 3600u) / 3600.0f;
    return {std::cos(angle), std::sin(angle)};
}

HitReaction directed_reaction(Zed& zed, float damage, glm::vec3 point, glm::vec3 origin, bool close_stun)
{
    const glm::vec2 d = hit_direction(zed, point);
    const float a = yaw_radians(zed.yaw);
    // This is the cosine between facing and hit; 0.7 is about 45 degrees to either side.
    const float f = d.x * std::cos(a) + d.y * std::sin(a);
    if (f > 0.7f) {
        const float reach = glm::length(origin - zed.position) / UNIT;
        // With a base health of 400, a frontal hit of 200 stuns by itself, while a close stun
        // needs more than 40 within twice the melee range.
        const bool stun = damage >= 0.5f * zed.base_health ||
                          (close_stun && reach < 2.0f * zed.melee_range && damage > 0.1f * zed.base_health);
        if (!stun)
            return HitReaction::Front;
        zed.stun_time = 1.0f;
        return HitReaction::Stun;
    }
    if (f < -0.7f)
        return HitReaction::Back;
    return std::cos(a) * d.y > std::sin(a) * d.x ? HitReaction::Right : HitReaction::Left;
}

} // namespace

std::optional<HitReaction> choose_hit_reaction(Zed& zed, float damage, glm::vec3 point, glm::vec3 origin,
                                               bool close_stun)
{
    if (damage <= 0.0f || zed.health <= 0.0f)
        return std::nullopt;
    // The pain sound has its own half-second limit and comes before the refusals below, so bosses
    // voice pain without flinching.
    if (zed.since_hit >= 0.5f) {
        zed.since_hit = 0.0f;
        if (!zed.no_pain_voice || zed.pain_voice_always)
            zed.sound_requests.push_back({1.0f, 2});
    }
    if (zed.is_boss || (zed.is_bloat_or_husk && zed.attack_phase != 2))
        return std::nullopt;
    HitReaction reaction = HitReaction::KnockDown;
    // A knockdown needs more than two thirds of base health, over 200 of 300, and skips the flinch
    // limit.
    if (!(damage > zed.base_health / 1.5f && zed.knockdown_allowed)) {
        if (zed.since_flinch < 0.5f)
            return std::nullopt;
        // The timer restarts before the threshold test, so a weak hit also holds off flinches for
        // half a second.
        zed.since_flinch = 0.0f;
        if (damage < zed.flinch_threshold)
            return std::nullopt;
        reaction = directed_reaction(zed, damage, point, origin, close_stun);
    }
    zed.pending_reaction = static_cast<std::uint8_t>(reaction);
    return reaction;
}

void update_zap(Zed& zed, float amount)
{
    zed.since_zap = 0.0f;
    if (zed.zapped_time > 0.0f) {
        // More zapping of a zapped zed restarts the full duration; it does not add to it.
        zed.zap = zed.zap_threshold;
        zed.zapped_time = zed.zap_duration;
        return;
    }
    zed.zap += amount;
    if (zed.zap >= zed.zap_threshold) {
        zed.zapped_time = zed.zap_duration;
        havenrun::write_event("zed_zapped", fmt::format("zed={} threshold={:.2f} duration={}", zed.id,
                                                        zed.zap_threshold, zed.zap_duration));
    }
}

void check_boss_knockdown(Zed& zed)
{
    if (!zed.boss || zed.health <= 0.0f)
        return;
    BossBrain& brain = *zed.boss;
    // The syringe limit also keeps the index into knockdown_levels at 0 to 2.
    if (brain.boss_mode != BossMode::Fight || brain.syringes_used > 2 || brain.sneak != 2 || brain.escape_pending ||
        brain.knockdown_asked)
        return;
    const float level = brain.knockdown_levels[brain.syringes_used];
    if (level > zed.health) {
        brain.knockdown_asked = true;
        havenrun::write_event("boss_knockdown", fmt::format("id={} asked health={:.0f} level={} syringes={}", zed.id,
                                                            zed.health, level, brain.syringes_used));
    }
}

} // namespace zeds::zed::think

// The small services of the zed AI: targets, pins, turning, air steering,
// walking animations, the idle voice and the gorefast's run.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "world/map.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/think.hpp"

namespace zeds::zed::think {
namespace {

// Helpers that the zed's think step calls for a single zed or player. Most work directly on the
// Zed they get, so the order of calls within a frame matters: a later animation call replaces the
// body_anim, body_anim_time and tween that an earlier one set. Times arrive as dt or now from the
// caller; the functions keep no state of their own. Two sets of axes are in use: zed positions and
// floor normals have y up, while the velocity and steer vectors have z up.
constexpr float UNIT = world::map::unit_scale;
constexpr float TURN = 65536.0f;

// Yaw counts 65536 to a full turn, so 16384 becomes pi / 2.
float radians(float yaw)
{
    return yaw * 2.0f * std::numbers::pi_v<float> / TURN;
}

float squared(glm::vec3 v)
{
    return glm::dot(v, v);
}

// Gives null for an unset index, a model without animation or an index past the end. The pointer
// refers into zed_class and lives no longer than its sequence list.
const render::skinned::AnimSequence* sequence_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!sequence || !animation || *sequence >= animation->sequences.size())
        return nullptr;
    return &animation->sequences[*sequence];
}

// False for a zed without boss state, which is tested before any boss field is read. In attack
// phase 2, a boss in Fight mode that is not charging and has sneak at 2 is the one case that
// fails.
bool boss_on_the_move(const Zed& zed)
{
    return zed.boss && zed.attack_phase == 2 &&
           (zed.boss->boss_mode != BossMode::Fight || zed.boss->charging || zed.boss->sneak != 2);
}

} // namespace

// Dead targets are skipped, and on equal distances the earlier entry wins because the comparison
// is strict. An empty list or one with only dead targets gives nullopt.
std::optional<std::size_t> nearest_target(const std::vector<Target>& targets, glm::vec3 point)
{
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].alive)
            continue;
        const float d = squared(targets[i].feet - point);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Entries before skip are left out, so a caller that has already tested the first player passes 1.
// The line ends 0.88 above the feet, so that it runs to the body and not to the floor.
bool seen_by_others(const std::vector<Target>& targets, std::size_t skip, glm::vec3 point,
                    const world::physics::PhysicsWorld& physics)
{
    for (std::size_t i = skip; i < targets.size(); ++i)
        if (targets[i].alive && boss_ai::clear_line(physics, point, targets[i].feet + glm::vec3(0, 0.88f, 0)))
            return true;
    return false;
}

// A new pin replaces the old one: the last zed becomes the holder and its seconds are set, not
// added to what was left.
void pin_player(game::combat::PlayerPinned& pinned, float seconds, std::uint64_t zed)
{
    pinned.by_zed = zed;
    pinned.seconds = seconds;
    havenrun::write_event("player_pinned", fmt::format("by_zed={} seconds={}", zed, seconds));
}

void release_player(game::combat::PlayerPinned& pinned, std::string_view reason)
{
    // The event needs the holder's id, so it is written before the reset. Releasing a player who
    // is not pinned writes nothing.
    if (pinned.by_zed)
        havenrun::write_event("player_released", fmt::format("by_zed={} reason={}", *pinned.by_zed, reason));
    pinned.by_zed.reset();
    pinned.seconds = 0.0f;
}

// Turns by at most rate * dt along the shorter way. The result holds the full bearing to the
// point, not the yaw reached, and the flat distance in map units. The bearing comes from atan2 and
// lies between -32768 and 32768, while zed.yaw is brought to 0 or above.
Turn turn_toward(Zed& zed, float rate, float x, float z, float dt)
{
    const float dx = x - zed.position.x;
    const float dz = z - zed.position.z;
    const float yaw_to = std::atan2(dx, -dz) * TURN / (2.0f * std::numbers::pi_v<float>);
    const float h = std::hypot(dx, dz) / UNIT;
    // Within one unit the bearing swings wildly with tiny offsets, so the zed keeps its yaw.
    if (h > 1.0f) {
        // A negative step would give std::clamp a lower bound above its upper one, which is
        // undefined.
        const float step = std::max(rate * dt, 0.0f);
        // Example: yaw 65000 and bearing 500 differ by -64500, which becomes 1036 after adding a
        // turn. With a step of 600 the yaw reaches 65600 and wraps to 64.
        float diff = std::fmod(yaw_to - zed.yaw, TURN);
        if (diff > TURN / 2)
            diff -= TURN;
        else if (diff <= -TURN / 2)
            diff += TURN;
        diff = std::clamp(diff, -step, step);
        float yaw = std::fmod(zed.yaw + diff, TURN);
        zed.yaw = yaw < 0.0f ? yaw + TURN : yaw;
    }
    return {yaw_to, h};
}

// Gives nullopt, meaning no air steering, when the zed falls at 855 or faster, when steer does not
// point down, or when it is still rising.
std::optional<AirSteer> air_steer(glm::vec3 steer, glm::vec3 velocity, float vertical_speed, float min_speed)
{
    if (vertical_speed <= -855.0f || steer.z >= 0.0f || velocity.z > 0.0f)
        return std::nullopt;
    if (steer.x == 0.0f && steer.y == 0.0f)
        return AirSteer{AirSteer::Kind::Accelerate, {0.0f, 0.0f}};
    const glm::vec2 flat{velocity.x, velocity.y};
    const float speed = glm::length(flat);
    // min_speed has to be above zero: this return then also keeps a zero speed out of the division
    // below. A flat velocity of (300, 400) has speed 500 and gives (1228.8, 1638.4).
    if (speed < min_speed)
        return AirSteer{AirSteer::Kind::Stop, {}};
    return AirSteer{AirSteer::Kind::Accelerate, flat / speed * 2048.0f};
}

// Two floors that both face up can only have a negative dot product when they slope steeply
// towards opposite sides, as (0.8, 0.6, 0) and (-0.8, 0.6, 0) do with -0.28. Without a stored
// floor normal the answer is false.
bool ditch_landing(const Zed& zed, glm::vec3 normal, float a, float b)
{
    return zed.floor_normal && zed.floor_normal->y > 0.0f && normal.y > 0.0f &&
           glm::dot(normal, *zed.floor_normal) < 0.0f && a <= b;
}

namespace {

// Gives 0 for forward, 1 for backward, 2 for left and 3 for right, the index into the movement
// sets. Standing still counts as forward, which also avoids normalizing a zero vector. The limit
// 0.82 is a cone of about 35 degrees to each side. At yaw 0 a velocity of (0, 100, 0) gives 3.
std::uint8_t move_direction(const Zed& zed, glm::vec3 v)
{
    if (std::abs(v.x) < 0.0001f && std::abs(v.y) < 0.0001f)
        return 0;
    const float a = radians(zed.yaw);
    const glm::vec2 flat = glm::normalize(glm::vec2(v.x, v.y));
    const float f = flat.x * std::cos(a) + flat.y * std::sin(a);
    if (f > 0.82f)
        return 0;
    if (f < -0.82f)
        return 1;
    return std::cos(a) * v.y > std::sin(a) * v.x ? 3 : 2;
}

std::string sequence_text(const ZedClass& zed_class, std::optional<std::size_t> sequence, std::string_view missing)
{
    const auto* found = sequence_of(zed_class, sequence);
    return found ? found->name : std::string(missing);
}

} // namespace

void choose_move_anim(Zed& zed, const ZedClass& zed_class, bool moving, std::optional<std::size_t> sequence,
                      glm::vec3 velocity)
{
    if (!moving) {
        if (sequence) {
            if (zed.body_anim != sequence) {
                zed.body_anim = sequence;
                zed.body_anim_time = 0.0f;
                // Blending back to idle takes longer than blending into another standing sequence.
                zed.tween = sequence == zed_class.idle ? 0.25f : 0.1f;
            }
            zed.anim.looping = true;
            // Walking leaves a speed-dependent rate behind, so standing sets it back to 1.
            zed.body_anim_rate = 1.0f;
        } else if (zed.body_anim) {
            zed.body_anim.reset();
            zed.tween = zed_class.idle ? 0.1f : 0.25f;
        }
        return;
    }
    const std::uint8_t dir = move_direction(zed, velocity);
    // The index (dir + 2) % 3 turns directions 1, 2 and 3 into 0, 1 and 2. Forward would read
    // entry 2, but that value goes unused because forward takes the caller's sequence.
    const bool burning = zed.zapped_time > 0.0f || (zed.burn_ticks >= 1 && zed.burn_ticks <= 4);
    // The burning set has no forward entry: its three are backward, left and right.
    const std::optional<std::size_t> sideways = zed.decapitated ? zed_class.headless[dir]
                                                : burning       ? zed_class.burning[(dir + 2) % 3]
                                                                : zed_class.movement[dir];
    const std::optional<std::size_t> chosen = dir == 0 || boss_on_the_move(zed) ? sequence : sideways;
    // With no sequence for this direction the animation already playing goes on, and move_dir
    // keeps its old value.
    if (!chosen)
        return;
    // At a ground speed of 100, moving at 110 plays at rate 1. The lower bound avoids dividing by
    // zero for a class with no ground speed.
    const float rate = glm::length(velocity) / std::max(1.1f * zed_class.ground_speed, 0.001f);
    bool changed = false;
    // The same sequence only gets a new rate. Resetting its time here would restart the walk cycle
    // on every call.
    if (zed.body_anim == chosen) {
        zed.body_anim_rate = rate;
        changed = zed.move_dir != dir;
    } else {
        zed.body_anim = chosen;
        zed.body_anim_time = 0.0f;
        zed.tween = 0.1f;
        zed.anim.looping = true;
        zed.body_anim_rate = rate;
        changed = true;
    }
    zed.move_dir = dir;
    if (changed)
        havenrun::write_event("zed_move_anim",
                              fmt::format("id={} sequence={} dir={} speed_gu={:.0f} rate={:.2f}", zed.id,
                                          sequence_text(zed_class, chosen, "?"), dir, glm::length(velocity), rate));
}

// Can be called every frame, since time and tween restart only when the sequence changes. An empty
// sequence clears the body animation.
void play_body_anim(Zed& zed, std::optional<std::size_t> sequence)
{
    if (zed.body_anim != sequence) {
        zed.body_anim = sequence;
        zed.body_anim_time = 0.0f;
        zed.tween = 0.25f;
    }
    zed.anim.looping = true;
    zed.body_anim_rate = 1.0f;
}

void schedule_idle_voice(Zed& zed, float now)
{
    // A negative next_moan means that none is planned yet. The first call only picks a time: at
    // now = 10 with a roll of 0.5 it is 30.
    if (zed.next_moan < 0.0f) {
        zed.next_moan = std::floor(now + 2.0f + 36.0f * roll(zed));
        return;
    }
    if (now <= zed.next_moan)
        return;
    // The next time is set before the silence checks, so a headless zed or a busy boss loses this
    // moan instead of making it up later.
    zed.next_moan = std::floor(now + 12.0f + 8.0f * roll(zed));
    const bool boss_busy = zed.boss && (zed.attack_phase != 2 || zed.state == ZedState::BossBusy);
    if (!zed.decapitated && !boss_busy)
        zed.sound_requests.push_back({1.0f, 7});
}

// Returns a reason only on the call where the run starts or ends, and nullopt otherwise. Being
// busy or zapped prevents a start but does not end a run in progress.
std::optional<std::string_view> gorefast_run_step(Zed& zed, float distance, bool busy, float dt)
{
    if (!zed.can_run || zed.decapitated)
        return std::nullopt;
    if (!zed.running) {
        if (busy || distance > 700.0f || zed.zapped_time > 0.0f)
            return std::nullopt;
        zed.running = true;
        // A timer of zero makes the very next call check the distance.
        zed.run_check_timer = 0.0f;
        zed.run_attack_time = 0.0f;
        return "started";
    }
    // Zero means that no run attack is being timed. Only a positive time that runs out here ends
    // the run.
    if (zed.run_attack_time > 0.0f) {
        zed.run_attack_time -= dt;
        if (zed.run_attack_time <= 0.0f) {
            zed.run_attack_time = 0.0f;
            zed.running = false;
            return "run_attack_done";
        }
    }
    zed.run_check_timer -= dt;
    if (zed.run_check_timer > 0.0f)
        return std::nullopt;
    if (distance < 700.0f) {
        // The distance is looked at again after half a second or more, so a target may be beyond
        // 700 for a while before the run ends.
        zed.run_check_timer = 0.5f + 0.5f * roll(zed);
        return std::nullopt;
    }
    zed.running = false;
    return "target_far";
}

bool is_claw3(std::string_view name)
{
    return pkg_assets::properties::eq_ignore_case(name, "claw3");
}

} // namespace zeds::zed::think

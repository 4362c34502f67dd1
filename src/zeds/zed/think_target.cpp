// Whom a zed hunts, and whether the players have lost sight of it.
#include <fmt/format.h>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed::think {
namespace {

// Decides which player a zed hunts and whether the zed counts as hidden from the players. Both
// decisions start from the zed's eye point, use the frame's target list and physics for sight
// lines, and store their result in the Zed together with the timers that space out the costly
// checks. Changes are written as events, so a steady state stays quiet.
constexpr float UNIT = world::map::unit_scale;

// A zed remembers a ref and not an index, so its place in the list is looked up on each call. A
// ref that is not in the list gives nullopt, which choose_target treats as a lost target.
std::optional<std::size_t> entry_of(const std::vector<Target>& targets, TargetRef ref)
{
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].ref == ref)
            return i;
    return std::nullopt;
}

std::string ref_text(TargetRef ref, bool has_target)
{
    if (!has_target || ref.tag == TargetRef::Tag::None)
        return "none";
    return ref.tag == TargetRef::Tag::Local ? std::string("local") : fmt::format("{}", ref.player);
}

// Without physics every line counts as clear.
bool line_clear(const ThinkFrame& frame, glm::vec3 from, glm::vec3 to)
{
    return !frame.physics || boss_ai::clear_line(*frame.physics, from, to);
}

float squared(glm::vec3 v)
{
    return glm::dot(v, v);
}

} // namespace

glm::vec3 eye_point(const Zed& zed, const ZedClass& zed_class)
{
    return zed.position + glm::vec3(0.0f, zed_class.collision_height * 0.8f * UNIT, 0.0f);
}

// Height is ignored, and the result is in map units because of the division by UNIT.
float flat_distance(glm::vec3 a, glm::vec3 b)
{
    return std::hypot(a.x - b.x, a.z - b.z) / UNIT;
}

// Adding zero changes no value except -0.0, which becomes +0.0.
glm::vec3 served(glm::vec3 engine)
{
    return world::map::served_point(engine) + glm::vec3(0.0f);
}

void choose_target(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    const auto& targets = frame.targets;
    // With fewer than two entries there is no choice to make: the local player is the target, even
    // when dead.
    if (targets.size() < 2) {
        zed.target = TargetRef::local();
        zed.has_target = true;
        return;
    }
    const auto current = entry_of(targets, zed.target);
    const bool valid = current && targets[*current].alive && zed.has_target;
    const TargetRef attacker = zed.hurt_by;
    // The attacker is taken once, so one hit can cause at most one change of target.
    zed.hurt_by = TargetRef{};
    const auto attacker_entry = attacker.present() ? entry_of(targets, attacker) : std::nullopt;
    std::optional<std::size_t> next;
    std::string_view reason;
    zed.retarget_timer -= frame.dt;
    const glm::vec3 eye = eye_point(zed, zed_class);
    if (attacker_entry && targets[*attacker_entry].alive) {
        const bool same = valid && *current == *attacker_entry;
        // A zed with intelligence of 2 or more ignores the attacker while its present target is
        // both nearer and in sight. With the attacker at distance 10 and the target at 6, it
        // compares 100 with 36 and stays if the line is clear.
        const bool keep = valid && zed_class.intelligence >= 2 &&
                          squared(targets[*attacker_entry].feet - zed.position) >
                              squared(targets[*current].feet - zed.position) &&
                          line_clear(frame, eye, targets[*current].feet);
        if (!same && !keep) {
            next = attacker_entry;
            reason = "hurt_by";
        }
    } else if (!valid) {
        // When everyone is dead this falls back to the first entry. Later calls choose it again
        // and leave through the equality check below without another event.
        next = nearest_target(targets, zed.position).value_or(0);
        reason = zed.has_target ? "enemy_dead" : "first";
    }
    // An unbroken hunt is checked for sight at most every half second. The zed changes only if the
    // nearest living target is a different one, and that one is not tested for sight.
    if (!next && valid && zed.retarget_timer <= 0.0f) {
        zed.retarget_timer = 0.5f;
        if (!line_clear(frame, eye, targets[*current].feet)) {
            const auto nearest = nearest_target(targets, zed.position);
            if (nearest && *nearest != *current) {
                next = nearest;
                reason = "not_visible";
            }
        }
    }
    if (!next)
        return;
    const Target& chosen = targets[*next];
    if (chosen.ref == zed.target && zed.has_target)
        return;
    // The event reads the old target and has to come before the assignment.
    havenrun::write_event("zed_enemy", fmt::format("id={} from={} to={} reason={} distance_gu={:.0f}", zed.id,
                                                   ref_text(zed.target, zed.has_target), ref_text(chosen.ref, true),
                                                   reason, glm::length(chosen.feet - zed.position) / UNIT));
    zed.target = chosen.ref;
    zed.has_target = true;
}

// A zed becomes hidden only after more than five seconds outside the local player's view, and then
// by a check made at most about once a second. Between checks the last answer stands. A headless
// or zapped zed is shown at once.
void update_hidden(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame)
{
    const bool was = zed.hidden;
    if (zed.decapitated || zed.zapped_time > 0.0f) {
        zed.hidden = false;
    } else {
        const glm::vec3 eye = eye_point(zed, zed_class);
        // Without a fog end no zed is too far to be seen.
        const bool far = frame.fog_end && glm::length(eye - frame.player_eye) / UNIT >= *frame.fog_end;
        const bool others = frame.targets.size() >= 2 && frame.physics;
        if (!far) {
            const glm::vec3 to_zed = eye - frame.player_eye;
            const float length = glm::length(to_zed);
            // The length test avoids dividing by zero when both eyes coincide. With a unit view
            // vector, 0.5 means up to 60 degrees off the view direction.
            const bool in_cone = length > 0.0f && glm::dot(frame.player_view, to_zed / length) > 0.5f;
            if (in_cone && line_clear(frame, frame.player_eye, eye))
                zed.last_in_view = frame.now;
        }
        if (frame.now - zed.last_in_view > 5.0f) {
            if (frame.now - zed.last_hide_check > 1.0f) {
                zed.last_hide_check = frame.now;
                // The view direction plays no part here: a zed behind the player with a clear line
                // stays unhidden. Beyond the fog no line is traced.
                zed.hidden = far ? true : !line_clear(frame, eye, frame.player_eye);
                // The search starts at 1 because the line to the local player's eye has already
                // been dealt with above.
                if (zed.hidden && others && seen_by_others(frame.targets, 1, eye, *frame.physics))
                    zed.hidden = false;
                if (!zed.hidden)
                    zed.last_unhidden = frame.now;
            }
        } else {
            zed.last_unhidden = frame.now;
            zed.hidden = false;
        }
    }
    if (zed.hidden != was && frame.gate)
        havenrun::write_event("zed_hidden", fmt::format("id={} hidden={}", zed.id, zed.hidden));
}

} // namespace zeds::zed::think

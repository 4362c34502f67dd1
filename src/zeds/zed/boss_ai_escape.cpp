// The boss's escape: a hiding spot among the navigation points, the cloak on
// its way there, and the heal that starts where it ends.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/nav_path.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/boss_ai_frame.hpp"

namespace zeds::zed::boss_ai {
namespace {

// Dividing an engine distance by this gives served units, in which the limits below are written.
constexpr float UNIT = world::map::unit_scale;
constexpr float LOOK_AROUND = 16.0f; // engine units: the 800 units the boss looks around itself

bool clear(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 to)
{
    return !physics || clear_line(*physics, from, to);
}

// A zero or non-finite vector gives zero rather than NaN, so a dot product with the result stays
// usable.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

// The points seen from the boss close by, and all they lead to.
std::vector<bool> reachable(const world::nav::NavNetwork& nav, const world::physics::PhysicsWorld* physics,
                            glm::vec3 from)
{
    std::vector<bool> marked(nav.points.size(), false);
    std::vector<std::uint32_t> stack;
    for (const auto& [point, distance] : world::nav::nodes_by_distance(nav, from, LOOK_AROUND)) {
        (void)distance;
        // Only points with a free line from the boss start the search, so a near point behind a
        // wall is not taken as a way in by itself.
        if (!marked[point] && clear(physics, from, nav.points[point].location)) {
            marked[point] = true;
            stack.push_back(point);
        }
    }
    // Follows the links outward. A point is marked before it is pushed, so each is visited once
    // and loops in the network can't keep the search running.
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        // A point without an entry in the link table counts as a dead end.
        if (at >= nav.links.size())
            continue;
        for (const world::nav::NavLink& link : nav.links[at])
            if (link.to < marked.size() && !marked[link.to]) {
                marked[link.to] = true;
                stack.push_back(link.to);
            }
    }
    return marked;
}

// Far from the target for its own distance, out of the target's sight, and
// not behind the target.
std::optional<std::size_t> best_spot(const world::nav::NavNetwork& nav, const std::vector<bool>& marked,
                                     const world::physics::PhysicsWorld* physics, glm::vec3 boss, glm::vec3 target)
{
    const glm::vec3 dir = unit_or_zero(target - boss);
    std::optional<std::size_t> best;
    float best_score = 0.0f;
    for (std::size_t i = 0; i < nav.points.size(); ++i) {
        const glm::vec3 at = nav.points[i].location;
        const float a = glm::distance(at, boss) / UNIT;
        // Three things rule a point out: 2500 units or more from the boss, no way to it, or a free
        // line from it to the target.
        if (a >= 2500.0f || !marked[i] || clear(physics, at, target))
            continue;
        const float b = glm::distance(at, target) / UNIT;
        // Distance from the target is divided by the boss's own way there, with a floor of 1.5
        // that makes all points within 1200 units cost the same. A point 1600 from the boss and
        // 2400 from the target scores 2400 / 2 = 1200; one at 400 and 1200 scores 1200 / 1.5 =
        // 800.
        float score = b / std::max(a / 800.0f, 1.5f);
        // Compares the direction to the target from the spot with that from the boss. More than
        // about 78 degrees apart means the spot lies beside or beyond the target, so running there
        // leads past it; such a spot is still usable, at a tenth of its score.
        if (glm::dot(unit_or_zero(target - at), dir) < 0.2f)
            score /= 10.0f;
        // The first candidate is taken whatever its score, and on a tie the lower index stays.
        if (!best || score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

std::optional<std::size_t> random_spot(const std::vector<bool>& marked, std::uint32_t v)
{
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < marked.size(); ++i)
        if (marked[i])
            points.push_back(i);
    if (points.empty())
        return std::nullopt;
    // Setting the low bit keeps the seed from being zero, for which xorshift would return zero.
    return points[base::random::xorshift32(v | 1u) % points.size()];
}

// Looks every half second whether the boss has lost its cloak and puts it back, but not in the
// middle of an attack.
void cloak_tick(Zed& zed, float dt)
{
    BossBrain& brain = *zed.boss;
    brain.cloak_tick -= dt;
    if (brain.cloak_tick > 0.0f)
        return;
    // Adding instead of setting keeps the rhythm: a timer at -0.02 goes to 0.48.
    brain.cloak_tick += 0.5f;
    if (zed.attack_phase != 2 || brain.sneak_cloak)
        return;
    brain.sneak_cloak = true;
    // While zapped, only the wish to be cloaked is recorded; the look does not change here.
    if (zed.zapped_time > 0.0f)
        return;
    zed.cloaked = true;
    zed.look_changed = true;
    havenrun::write_event("boss_sneak", fmt::format("id={} cloak reason=escaping", zed.id));
}

// Picks the spot; false when there is none.
bool find_spot(Zed& zed, glm::vec3 target, const world::nav::NavNetwork* nav,
               const world::physics::PhysicsWorld* physics)
{
    const bool sees = clear(physics, zed.position, target);
    // Drawn on each search, even when best_spot makes the choice, so the zed's generator moves on
    // equally either way.
    const std::uint32_t v = next_random(zed);
    std::optional<std::size_t> spot;
    if (nav && !nav->points.empty()) {
        const std::vector<bool> marked = reachable(*nav, physics, zed.position);
        // In the target's view the boss needs cover and scores the points; out of view any
        // reachable point will do.
        spot = sees ? best_spot(*nav, marked, physics, zed.position, target) : random_spot(marked, v);
    }
    if (!spot) {
        havenrun::write_event("boss_escape", fmt::format("id={} hide_spot=none", zed.id));
        return false;
    }
    // A spot can only come from the branch that checked nav, so nav is not null here.
    const world::nav::NavPoint& point = nav->points[*spot];
    havenrun::write_event("boss_escape",
                          fmt::format("id={} hide_spot={} distance_gu={:.0f} player_known={} spot_seen_by_player={}",
                                      zed.id, havenrun::field_value(point.name), glm::distance(point.location, zed.position) / UNIT, sees,
                                      clear(physics, target, point.location)));
    zed.boss->boss_mode = BossMode::GoToSpot;
    zed.boss->hide_spot = *spot;
    return true;
}

// Starts the heal; false for a class without one.
bool start_heal(Zed& zed, const ZedClass& zed_class, float e, bool arrived, glm::vec3 target,
                const world::physics::PhysicsWorld* physics)
{
    const TimedSequence& heal = zed_class.boss->heal;
    // Returns before anything is changed, so after false the caller can go on with the escape.
    if (!heal.sequence)
        return false;
    BossBrain& brain = *zed.boss;
    brain.boss_mode = BossMode::Fight;
    brain.heal_time = 0.0f;
    brain.syringe_mark = false;
    // Phase 0 is what lets heal() run in the busy frames; 2 would make it pass at once. The mark
    // and the clock start afresh with it.
    brain.heal_phase = 0;
    brain.sneak_cloak = false;
    brain.escape_seconds = e;
    zed.cloaked = false;
    zed.look_changed = true;
    zed.anim_request.reset();
    zed.state = ZedState::BossBusy;
    zed.body_anim.reset();
    animate::play_sequence(zed, heal.sequence, false);
    const std::string_view reason = arrived ? "arrived" : zed.route.no_route ? "no_path" : "gave_up";
    havenrun::write_event("boss_heal", fmt::format("id={} start reason={} escape_seconds={:.1f} health={:.0f} "
                                                   "player_sees={}",
                                                   zed.id, reason, e, zed.health,
                                                   clear(physics, zed.position, target)));
    return true;
}

} // namespace

// Acts only in Chase and in the two escape modes. Returns the spot while the boss is on its way;
// an empty result means there is nothing to run to this frame, either because the heal has started
// or because no spot was found.
std::optional<glm::vec3> boss_escape(Zed& zed, const ZedClass& zed_class, glm::vec3 target, float dt,
                                     const world::nav::NavNetwork* nav, const world::physics::PhysicsWorld* physics)
{
    if (!zed_class.boss || !zed.boss || zed.state != ZedState::Chase ||
        (zed.boss->boss_mode != BossMode::FindSpot && zed.boss->boss_mode != BossMode::GoToSpot))
        return std::nullopt;
    cloak_tick(zed, dt);
    BossBrain& brain = *zed.boss;
    const float e = brain.escape_seconds + dt;
    // A successful search moves the mode to GoToSpot and falls through, so the boss sets off in
    // the same frame.
    if (brain.boss_mode == BossMode::FindSpot && !find_spot(zed, target, nav, physics)) {
        // With nowhere to hide the boss heals where it stands. If an attack is still playing or
        // the class has no heal, only the clock is kept and the search runs again next frame.
        if (!(zed.attack_phase == 2 && start_heal(zed, zed_class, e, true, target, physics)))
            brain.escape_seconds = e;
        return std::nullopt;
    }
    if (!nav || brain.hide_spot >= nav->points.size()) {
        brain.boss_mode = BossMode::FindSpot; // the network changed under the boss: look again
        brain.escape_seconds = e;
        return std::nullopt;
    }
    const glm::vec3 spot = nav->points[brain.hide_spot].location;
    // The height is checked apart from the flat distance, so standing on the floor below or above
    // the spot does not count as arriving.
    const bool arrived = think::flat_distance(zed.position, spot) <= 32.0f &&
                         std::abs(spot.y - zed.position.y) / UNIT <= 2.0f * zed_class.collision_height;
    // A missing route or more than 30 seconds on the way also starts the heal, so an unreachable
    // spot can't hold the boss forever. An attack in progress (phase other than 2) delays it.
    if ((arrived || zed.route.no_route || e > 30.0f) && zed.attack_phase == 2 &&
        start_heal(zed, zed_class, e, arrived, target, physics))
        return std::nullopt;
    brain.escape_seconds = e;
    return spot;
}

} // namespace zeds::zed::boss_ai

// Spotting cloaked zeds against the local player, ticked twice a second for
// stalkers and a little slower for the boss.
#include "zeds/zed/spotted.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/boss_ai.hpp"

namespace zeds::zed::spotted {
namespace {

// Keeps a zed's spotted and glowing flags, and a stalker's cloak, in step with what the local
// player may see. The three update functions count down spot_timer through tick, test qualifies
// and the squared distance, then change the flags on the Zed and raise look_changed when its look
// changes. A zap holds spot_timer at zero, so a living cloaked zed is checked again in the first
// frame after it. Stalkers also share the since_glow_change clock, which delays glowing and
// re-cloaking.
constexpr std::uint8_t COMMANDO = 3;
constexpr float GLOW_DELAY = 1.2f;

// In double precision: a radius edge such as 480 units must not move with
// the rounding of the engine-to-served conversion.
float distance_squared(const Zed& zed, const Spotter& spotter)
{
    const glm::dvec3 d = (glm::dvec3(spotter.position) - glm::dvec3(zed.position)) / double{world::map::unit_scale};
    return static_cast<float>(glm::dot(d, d));
}

void advance_glow_clock(Zed& zed, float dt)
{
    zed.since_glow_change = std::min(zed.since_glow_change + dt, CLOCK_CAP);
}

// The spotting tick: true when it runs this frame.
bool tick(Zed& zed, float dt, float period)
{
    zed.spot_timer -= dt;
    if (zed.spot_timer > 0.0f)
        return false;
    // The period is set afresh, not added, so overshoot is dropped: with dt 0.2 and period 0.5 the
    // timer goes 0.3, 0.1, -0.1 and the check comes after 0.6 s.
    zed.spot_timer = period;
    return true;
}

void recloak(Zed& zed, bool from_glow)
{
    // A decapitated stalker cannot cloak again, and a glow it still has is left as it is.
    if (zed.decapitated)
        return;
    zed.cloaked = true;
    zed.look_changed = true;
    zed.glowing = false;
    havenrun::write_event("stalker_cloak", fmt::format("id={} from_glow={}", zed.id, from_glow));
}

void glow_on(Zed& zed, bool puppet)
{
    zed.glowing = true;
    zed.look_changed = true;
    havenrun::write_event("stalker_glow", fmt::format("id={} on=true cloaked={} decapitated={}{}", zed.id, zed.cloaked,
                                                      zed.decapitated, puppet ? " puppet=true" : ""));
}

} // namespace

bool qualifies(const std::optional<Spotter>& spotter)
{
    // Callers dereference the spotter once this returns true, so the presence test must stay part
    // of it.
    return spotter && spotter->alive && spotter->perk == COMMANDO;
}

float stalker_radius_squared(std::uint8_t level)
{
    constexpr std::array<float, 5> RADII{200.0f, 400.0f, 480.0f, 560.0f, 640.0f};
    // Level 2 gives 480, squared 230400; levels 5 and up lie past the table and get 800.
    const float radius = level < RADII.size() ? RADII[level] : 800.0f;
    return radius * radius;
}

void log_spotted(const Zed& zed, const std::optional<Spotter>& spotter, std::string_view kind)
{
    // A distance of -1 marks a missing spotter.
    const float distance = spotter ? std::sqrt(distance_squared(zed, *spotter)) : -1.0f;
    const std::string perk = spotter ? game::perks::perk_label({spotter->perk, spotter->level}) : std::string("none");
    havenrun::write_event("zed_spotted", fmt::format("id={} kind={} spotted={} distance={:.0f} perk={}", zed.id, kind,
                                                     zed.spotted, distance, perk));
}

void update_stalker(Zed& zed, const std::optional<Spotter>& spotter, float dt)
{
    advance_glow_clock(zed, dt);
    if (zed.zapped_time > 0.0f) {
        zed.spot_timer = 0.0f;
        return;
    }
    if (zed.health <= 0.0f || !tick(zed, dt, 0.5f))
        return;
    // The comparison is strict: at level 2 a stalker exactly 480 units away is not spotted.
    const bool s = qualifies(spotter) && distance_squared(zed, *spotter) < stalker_radius_squared(spotter->level);
    if (s != zed.spotted) {
        zed.spotted = s;
        log_spotted(zed, spotter, "stalker");
    }
    if (s) {
        // glow_on leaves the clock running, so the delay counts from an earlier restart, such as
        // the one below when an uncloaked stalker loses its glow.
        if (zed.since_glow_change > GLOW_DELAY && !zed.glowing)
            glow_on(zed, false);
        return;
    }
    if (zed.cloaked) {
        if (zed.since_glow_change > GLOW_DELAY && zed.glowing)
            recloak(zed, true);
        return;
    }
    // An uncloaked stalker first loses its glow and restarts the clock, then cloaks on a later
    // tick. With ticks 0.5, 1.0 and 1.5 s after that, the third is the first past 1.2 s.
    if (zed.glowing) {
        zed.glowing = false;
        zed.since_glow_change = 0.0f;
        zed.look_changed = true;
        havenrun::write_event("stalker_glow", fmt::format("id={} on=false reason=unspotted", zed.id));
        return;
    }
    if (zed.since_glow_change > GLOW_DELAY)
        recloak(zed, false);
}

void update_stalker_puppet(Zed& zed, const std::optional<Spotter>& spotter, float dt)
{
    advance_glow_clock(zed, dt);
    if (zed.zapped_time > 0.0f) {
        zed.spot_timer = 0.0f;
        return;
    }
    if (zed.health <= 0.0f || zed.state == ZedState::Dead || !tick(zed, dt, 0.5f))
        return;
    if (qualifies(spotter)) {
        const bool s = distance_squared(zed, *spotter) < stalker_radius_squared(spotter->level);
        if (s != zed.spotted) {
            zed.spotted = s;
            log_spotted(zed, spotter, "stalker_puppet");
        }
        if (s && !zed.glowing && zed.since_glow_change > GLOW_DELAY)
            glow_on(zed, true);
        if (s)
            return;
    } else if (zed.spotted) {
        zed.spotted = false;
        log_spotted(zed, spotter, "stalker_puppet");
    }
    // Unlike the host's stalker, a puppet drops its glow without waiting for the clock, and its
    // cloaked flag is not touched here.
    if (zed.glowing) {
        zed.glowing = false;
        zed.look_changed = true;
        havenrun::write_event("stalker_glow", fmt::format("id={} on=false reason=unspotted puppet=true", zed.id));
    }
}

void update_boss_spotting(Zed& zed, const std::optional<Spotter>& spotter, const world::physics::PhysicsWorld* physics,
                          float dt)
{
    // Leftover flags of an uncloaked boss are cleared ahead of the tick, so the glow ends in the
    // same frame instead of up to 0.8 s later.
    if (!zed.cloaked) {
        if (!zed.spotted && !zed.glowing)
            return;
        zed.glowing = false;
        zed.spotted = false;
        zed.look_changed = true;
        log_spotted(zed, spotter, "patriarch");
        return;
    }
    if (zed.zapped_time > 0.0f) {
        zed.spot_timer = 0.0f;
        return;
    }
    if (!tick(zed, dt, 0.8f))
        return;
    // The line test comes last, so it runs just for a qualified player within 1000 units.
    const bool s = qualifies(spotter) && distance_squared(zed, *spotter) < 1000.0f * 1000.0f &&
                   (!physics || boss_ai::clear_line(*physics, spotter->position, zed.position));
    if (s == zed.spotted)
        return;
    zed.spotted = s;
    zed.glowing = s;
    zed.look_changed = true;
    log_spotted(zed, spotter, "patriarch");
}

} // namespace zeds::zed::spotted

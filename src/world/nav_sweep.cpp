/*
 * Sweeps a cylinder through the physics world and judges from its contacts whether a pawn could
 * walk a stretch of ground. Each cast has its normal corrected first, because later tests compare
 * normal.y with WALKABLE to tell a floor from a wall. The walk probe builds on this in a loop:
 * take a short step, hop if it gained too little ground, settle on a floor, and repeat until the
 * goal is near or a limit is met. No state survives a call. Sweeps use engine units, while the
 * probe's limits and messages use served-game units.
 */
#include "world/nav_sweep.hpp"

#include "base/event_log.hpp"
#include "player/walk_slide.hpp"

#include <fmt/format.h>

#include <cmath>

namespace world::nav {
namespace {

constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 DOWN{0.0f, -1.0f, 0.0f};
constexpr float UNIT = 0.02f;    // engine units per served-game unit
constexpr float WALKABLE = 0.7f; // least normal.y of a floor
constexpr float CAP_TOLERANCE = 0.002f;
constexpr float NUDGE = 0.01f;

std::optional<glm::vec3> unit(glm::vec3 v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return std::nullopt;
    const float length = glm::length(v);
    // The length is tested again because squaring large finite components can overflow to
    // infinity.
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    return v / length;
}

// A floor under the cylinder's bottom rim, looked for just outside and just
// inside the contact point, whose normal then stands for the contact.
std::optional<glm::vec3> floor_under_rim(const SweepContext& context, glm::vec3 point, glm::vec3 offset, float reach)
{
    glm::vec3 outward(offset.x, 0.0f, offset.z);
    // Scales the offset to a length of 0.02: (0.3, y, 0.4) has reach 0.5 and becomes (0.012, 0,
    // 0.016). A contact on the axis gives no direction, so both rays then go down through the
    // point itself.
    outward = reach > 0.0f && std::isfinite(1.0f / reach) ? outward * (0.02f / reach) : glm::vec3(0.0f);
    for (const float side : {1.0f, -1.0f}) {
        // The ray starts 0.01 above the contact and is 0.04 long, so it finds floors down to 0.03
        // below it. A ray that starts inside a box reports a zero normal in solid mode and so
        // fails the slope test.
        const glm::vec3 from(point.x + side * outward.x, point.y + 0.01f, point.z + side * outward.z);
        const auto ray = context.physics.cast_ray(from, DOWN, 0.04f, context.filter, physics::RayMode::Solid);
        if (ray && std::abs(ray->normal.y) >= WALKABLE)
            return ray->normal.y < 0.0f ? -ray->normal : ray->normal;
    }
    return std::nullopt;
}

// The cast's normal made to fit a flat-capped cylinder: a contact inside the
// rim of a cap is the floor or ceiling itself, and a bottom rim caught on an
// edge while falling takes the normal of the floor beside it.
glm::vec3 corrected_normal(const SweepContext& context, glm::vec3 start, glm::vec3 direction,
                           const physics::ShapeHit& hit)
{
    const float r = context.cylinder.radius;
    const float h = context.cylinder.half_height;
    glm::vec3 normal = hit.normal;
    if (glm::dot(normal, direction) > 0.0f)
        normal = -normal;
    const glm::vec3 centre = start + direction * hit.distance;
    // Offset of the contact from the centre at the moment of contact: with a half height of 0.8, a
    // d.y of -0.8 lies on the bottom cap and 0.8 on the top one.
    const glm::vec3 d = hit.point - centre;
    const float reach = std::sqrt(d.x * d.x + d.z * d.z);
    bool on_cap = false;
    if (reach <= r - CAP_TOLERANCE) {
        if (std::abs(d.y + h) < CAP_TOLERANCE) {
            normal = UP;
            on_cap = true;
        } else if (std::abs(d.y - h) < CAP_TOLERANCE) {
            normal = DOWN;
            on_cap = true;
        }
    }
    // Only a mainly downward sweep that touched the outer ring of the bottom cap, with a normal
    // too steep to stand on, looks for a replacement. A radius of 0.4 puts that ring at a reach of
    // 0.396 or more.
    if (!on_cap && direction.y < -0.5f && normal.y < WALKABLE && reach >= r - 2.0f * CAP_TOLERANCE &&
        std::abs(d.y + h) <= CAP_TOLERANCE) {
        if (const auto floor = floor_under_rim(context, hit.point, d, reach))
            normal = *floor;
    }
    return unit(normal).value_or(glm::vec3(0.0f));
}

std::optional<SweepHit> cast_once(const SweepContext& context, glm::vec3 start, glm::vec3 direction,
                                  float max_distance)
{
    const auto hit = context.physics.cast_cylinder(context.cylinder, start, direction, max_distance, context.filter);
    if (!hit)
        return std::nullopt;
    return SweepHit{hit->entity, hit->distance, corrected_normal(context, start, direction, *hit)};
}

float horizontal_distance(glm::vec3 a, glm::vec3 b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

std::optional<SweepHit> sweep_cylinder(const SweepContext& context, glm::vec3 start, glm::vec3 direction,
                                       float max_distance)
{
    const auto along = unit(direction);
    if (!along)
        return std::nullopt;
    const auto hit = cast_once(context, start, *along, max_distance);
    // Only a sweep that starts in contact without pressing into the surface is retried: moving
    // along a floor gives a dot product near 0, while walking straight into a wall gives -1 and
    // the hit stands.
    if (!hit || hit->distance > 0.00001f || glm::dot(hit->normal, *along) < -0.1f)
        return hit;
    // Touching a surface the motion runs along: start again just off it.
    for (const float side : {1.0f, -1.0f}) {
        // The first side where the cylinder overlaps nothing is used; if neither is free, the hit
        // at the start is returned.
        const glm::vec3 nudged = start + hit->normal * (side * NUDGE);
        if (!context.physics.cylinder_overlaps(context.cylinder, nudged, context.filter))
            return cast_once(context, nudged, *along, max_distance);
    }
    return hit;
}

// Goes up as far as a ceiling allows, then sideways, then down. A ceiling 0.5 up cuts a hop of
// 1.08 to 0.5, and the search down covers 1.2, so it reaches 0.7 below the starting height.
std::optional<glm::vec3> jump_test(const SweepContext& context, glm::vec3 position, glm::vec3 motion, float height)
{
    const auto ceiling = sweep_cylinder(context, position, UP, height);
    const float rise = ceiling ? ceiling->distance : height;
    glm::vec3 end = position + UP * rise;
    // This moves `end` itself; if obstacles leave less than half of the wanted ground, the hop
    // counts as failed.
    player::walk::slide_move(context, end, motion);
    if (horizontal_distance(position, end) < 0.5f * std::hypot(motion.x, motion.z))
        return std::nullopt;
    const auto floor = sweep_cylinder(context, end, DOWN, rise + 0.7f);
    if (!floor || floor->normal.y < WALKABLE)
        return std::nullopt;
    return end - UP * floor->distance;
}

// Served X is engine -z, Y is x and Z is y, so (0.2, 1.0, -0.4) prints as "(20, 10, 50)".
std::string served_position(glm::vec3 p)
{
    // Adding zero turns -0 into 0, so a position on an axis never prints "-0".
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", -p.z / UNIT + 0.0f, p.x / UNIT + 0.0f, p.y / UNIT + 0.0f);
}

namespace {

constexpr float MAX_PROBE_DISTANCE = 2400.0f; // served-game units
constexpr float PROBE_STEP = 16.0f;           // served-game units
constexpr float HOP_HEIGHT = 1.0778947f;      // 53.89 served-game units
constexpr float NEAR_FLOOR = 0.72f;
constexpr float FLOOR_SEARCH = 65.78947f;
constexpr int FLOOR_SEARCHES = 6;

// Where the probe stands after stepping to `p`, or the failure text.
std::expected<glm::vec3, std::string> land(const SweepContext& context, glm::vec3 p, glm::vec3 along)
{
    // A floor close by is tried first, and the cylinder is left 0.01 above it: one met at 0.30
    // lowers it by 0.29.
    const auto near = sweep_cylinder(context, p, DOWN, NEAR_FLOOR);
    if (near && near->normal.y >= WALKABLE)
        return p - UP * (near->distance - 0.01f);
    glm::vec3 probe = p;
    for (int search = 0; search < FLOOR_SEARCHES; ++search) {
        const auto below = sweep_cylinder(context, probe, DOWN, FLOOR_SEARCH);
        if (!below)
            break;
        if (below->normal.y >= WALKABLE)
            return probe - UP * below->distance;
        // A slope too steep to stand on: slip a little further and look again.
        probe = probe - UP * below->distance + along * (4.0f * UNIT);
    }
    return std::unexpected("no_floor at " + served_position(p));
}

} // namespace

std::expected<void, std::string> probe_walk(const physics::PhysicsWorld& physics, const physics::QueryFilter& filter,
                                            const WalkProbe& probe)
{
    const SweepContext context{physics, filter, {UNIT * probe.radius, UNIT * probe.half_height}};
    const float total = horizontal_distance(probe.start, probe.goal) / UNIT;
    // Written as a negation so that a NaN distance is refused too, before the conversion to an
    // integer below.
    if (!(total <= MAX_PROBE_DISTANCE))
        return std::unexpected("too_far");
    // Twice the steps of a straight walk plus four: 100 units take 7 steps, which gives 18. This
    // also ends the loop when the probe keeps moving without getting nearer.
    int budget = static_cast<int>(std::ceil(total / PROBE_STEP)) * 2 + 4;
    glm::vec3 at = probe.start;
    int jumps = 0;
    for (;;) {
        const float left = horizontal_distance(at, probe.goal) / UNIT;
        // Arrival is measured on the ground plane only, so height is checked apart: with a half
        // height of 40, a goal more than 80 above or below fails.
        if (left <= probe.arrival_radius) {
            const float dz = (probe.goal.y - at.y) / UNIT;
            if (std::abs(dz) > 2.0f * probe.half_height)
                return std::unexpected(fmt::format("wrong_height dz={:.0f} at {}", dz, served_position(at)));
            if (jumps > 0)
                havenrun::write_event("nav_probe_jumped", fmt::format("from={} to={} jumps={}", served_position(probe.start),
                                                                      served_position(probe.goal), jumps));
            return {};
        }
        const glm::vec3 towards(probe.goal.x - at.x, 0.0f, probe.goal.z - at.z);
        const glm::vec3 along = unit(towards).value_or(glm::vec3(0.0f));
        const float step = std::min(left, PROBE_STEP);
        const glm::vec3 motion = along * (step * UNIT);
        glm::vec3 next = player::walk::step_move(context, at, motion).end;
        // A step of 16 that gains less than 8 counts as blocked, and the hop starts from `at`, not
        // from where the step ended.
        if (horizontal_distance(at, next) / UNIT < 0.5f * step) {
            const auto hop = jump_test(context, at, motion, HOP_HEIGHT);
            if (!hop)
                return std::unexpected(fmt::format("blocked at {} left={:.0f}", served_position(at), left));
            next = *hop;
            ++jumps;
        }
        const auto landed = land(context, next, along);
        if (!landed)
            return std::unexpected(landed.error());
        at = *landed;
        if (--budget <= 0)
            return std::unexpected("too_many_steps");
    }
}

} // namespace world::nav

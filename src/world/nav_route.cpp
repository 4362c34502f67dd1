/*
 * Decides where a zed should head: straight for its target when a walk probe gets there, otherwise
 * to a point on a path through the network. route_zed is called with each time step; it runs the
 * timers down, tests whether the zed is stuck, and keeps the current goal or calls replan. replan
 * tries the straight walk, then find_path, and set_route_goal stores the choice and restarts the
 * timers. What must last between calls sits in the caller's ZedRoute, including the failed links
 * and the blocked point that steer later searches. Questions about the world go through
 * RouteQueries, which physics_queries answers from the physics world.
 */
#include "world/nav_route.hpp"

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/nav_path.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace world::nav {
namespace {

// Engine units per served-game unit: dividing an engine distance by it gives served-game units,
// multiplying goes the other way.
constexpr float UNIT = map::unit_scale;
constexpr float CANDIDATE_RADIUS = 24.0f; // engine units around the zed and its target
constexpr std::size_t MAX_CANDIDATES = 32;
constexpr float POINT_ARRIVAL = 24.0f;    // served-game units
constexpr float POINT_REACHED = 32.0f;    // served-game units across
constexpr float POINT_REACHED_UP = 88.0f; // served-game units up or down
// A price, not a ban: a path through the blocked point is still found when there is no cheaper
// one.
constexpr float BLOCKED_WAY_COST = 10000.0f;
constexpr float AVOID_COST = 200.0f;
constexpr float OBSTACLE_CLEARANCE = 0.48f; // engine units
constexpr float RECHECK = 0.5f;
constexpr float STUCK_TEST = 1.0f;
constexpr float STUCK_COOLDOWN = 3.0f;
constexpr std::uint32_t REPEATS_BEFORE_BLOCKING = 3;
constexpr float BLOCKING_CHANCE = 0.6f;

float horizontal(glm::vec3 a, glm::vec3 b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// An index past the end prints as "?", so a log line can be written for it all the same.
std::string point_name(const std::vector<NavPoint>& points, std::uint32_t point)
{
    return point < points.size() ? havenrun::field_value(points[point].name) : std::string("?");
}

WalkProbe zed_probe(const RouteRequest& request, glm::vec3 from, glm::vec3 to, float arrival)
{
    return {from, to, arrival, request.radius, request.half_height};
}

// The first of the points near `around` (at most 32 looked at) that the zed
// could walk between; its cost is its distance in served-game units. Also
// how many were looked at.
struct Candidate {
    // Empty when no point passed; `tried` then tells "nothing in range" (0) from "all refused" in
    // the zed_path_none event.
    std::optional<PathEntry> entry;
    std::size_t tried = 0;
};

// Near the zed: walk from the zed to the point. Near the target: from the
// point to the target, arriving within the request's radius.
enum class End : std::uint8_t { Start, Goal };

Candidate first_walkable(const NavNetwork& network, const RouteQueries& queries, const RouteRequest& request,
                         End end)
{
    const glm::vec3 around = end == End::Start ? request.position : request.target;
    const glm::vec3 raised(0.0f, UNIT * request.half_height, 0.0f);
    Candidate found;
    // The points come nearest first, so the first that passes is also the nearest that passes.
    for (const auto& [point, distance] : nodes_by_distance(network, around, CANDIDATE_RADIUS)) {
        if (found.tried == MAX_CANDIDATES)
            break;
        // Counted before the ray test, so hidden points use up the limit of 32 as well.
        ++found.tried;
        const glm::vec3 location = network.points[point].location;
        // Hidden at the centre's height and a half height above: not worth a probe.
        if (queries.ray_hits(around, location) && queries.ray_hits(location + raised, around + raised))
            continue;
        const WalkProbe probe = end == End::Start ? zed_probe(request, around, location, POINT_ARRIVAL)
                                                  : zed_probe(request, location, around, request.arrive);
        if (queries.walkable(probe)) {
            found.entry = PathEntry{point, distance / UNIT};
            break;
        }
    }
    return found;
}

std::string entry_flag(const std::optional<PathEntry>& entry)
{
    return entry ? "1" : "0";
}

// Whether the obstacles stand in the way to `point`: the first one that does
// makes the point dearer for one more plan.
bool obstacle_in_the_way(const RouteRequest& request, glm::vec3 point)
{
    const glm::vec2 a(request.position.x, request.position.z);
    const glm::vec2 b(point.x, point.z);
    const glm::vec2 ab = b - a;
    // The floor keeps the division below from being 0/0 when the zed stands exactly on the point;
    // t is then 0 and no obstacle counts.
    const float length_squared = std::max(glm::dot(ab, ab), 0.000001f);
    for (const RouteObstacle& obstacle : request.obstacles) {
        const glm::vec2 o(obstacle.position.x, obstacle.position.z);
        // The place on the way nearest the obstacle, 0 at the zed and 1 at the point. For a way
        // from (0,0) to (10,0) and an obstacle of radius 1 at (5,1), t is 0.5 and the distance 1
        // is below 1.48, so it blocks. An obstacle at (-1,0) clamps to 0 and is ignored, being
        // behind the zed.
        const float t = std::clamp(glm::dot(o - a, ab) / length_squared, 0.0f, 1.0f);
        if (t > 0.0f && glm::distance(a + ab * t, o) < obstacle.radius + OBSTACLE_CLEARANCE)
            return true;
    }
    return false;
}

// One failure is forgiven: find_path refuses a link only from a count of two. The event is tied to
// exactly two, so further failures of the same link are not logged again.
void count_failed_link(ZedRoute& route, const NavNetwork& network, const RouteRequest& request, std::uint32_t from,
                       std::uint32_t to)
{
    const auto known = std::ranges::find_if(route.link_failures,
                                            [&](const LinkFailure& f) { return f.from == from && f.to == to; });
    if (known == route.link_failures.end()) {
        route.link_failures.push_back({from, to, 1});
        return;
    }
    if (++known->count == 2)
        havenrun::write_event("zed_link_given_up", fmt::format("id={} from={} to={}", request.id,
                                                               point_name(network.points, from),
                                                               point_name(network.points, to)));
}

glm::vec3 replan(ZedRoute& route, const NavNetwork& network, const RouteQueries& queries, const RouteRequest& request,
                 const RouteRandom& random, std::string_view reason)
{
    route.no_route = false;
    // The cooldown is set when the zed got stuck heading straight for its target. While it runs,
    // the straight walk is not tried, so that a path can lead the zed round what held it.
    if (route.probe_cooldown <= 0.0f &&
        queries.walkable(zed_probe(request, request.position, request.target, request.arrive))) {
        route.route_points = 0;
        set_route_goal(route, {RouteGoal::Kind::Player, 0}, request, network.points, reason);
        return request.target;
    }
    std::optional<std::uint32_t> first = find_path(route, network, queries, request, std::nullopt);
    if (!first) {
        route.no_route = true;
        route.route_points = 0;
        // route.goal still holds the previous goal here. A zed already heading for its target is
        // not reported again at each failed plan, so this test must come before set_route_goal.
        if (!(route.goal && route.goal->kind == RouteGoal::Kind::Player))
            havenrun::write_event("zed_route_failed", fmt::format("id={} reason=no_route", request.id));
        set_route_goal(route, {RouteGoal::Kind::Player, 0}, request, network.points, "no_route");
        return request.target;
    }
    // The extra cost applies to this one search. If that search finds nothing, the first choice
    // stands.
    if (obstacle_in_the_way(request, network.points[*first].location))
        if (const auto around = find_path(route, network, queries, request, RouteAvoid{*first, AVOID_COST}))
            first = around;
    // The first plan for a point leaves `attempts` at 0 and each repeat adds one, so the sixth
    // plan in a row with the same first point is the earliest that can block it. The random number
    // is drawn only when the other two conditions hold; a draw of 0.6 or more just counts on.
    if (route.last_first == first && route.attempts > REPEATS_BEFORE_BLOCKING && random() < BLOCKING_CHANCE) {
        // Only one point is blocked at a time: a new one releases the one before.
        route.blocked_way = first;
        route.last_first.reset();
        route.attempts = 0;
        havenrun::write_event("zed_route_blocked",
                              fmt::format("id={} point={}", request.id, point_name(network.points, *first)));
        // Searched after blocked_way is set, so that its cost already counts. Without another path
        // the zed keeps the point it had.
        if (const auto other = find_path(route, network, queries, request, std::nullopt))
            first = other;
    } else if (route.last_first == first) {
        ++route.attempts;
    } else {
        route.attempts = 0;
    }
    // Stores the point finally chosen, after any detour, so the repeats count what the zed was
    // really sent to.
    route.last_first = first;
    set_route_goal(route, {RouteGoal::Kind::Point, *first}, request, network.points, reason);
    return network.points[*first].location;
}

} // namespace

std::string goal_text(const std::optional<RouteGoal>& goal)
{
    if (!goal)
        return "None";
    if (goal->kind == RouteGoal::Kind::Player)
        return "Some(Player)";
    return fmt::format("Some(Point({}))", goal->point);
}

// The queries hold the physics world by reference and must not outlive it; the filter is copied
// into both.
RouteQueries physics_queries(const physics::PhysicsWorld& physics)
{
    const physics::QueryFilter filter{ZED_ROUTE_LAYERS, {}};
    return {
        [&physics, filter](glm::vec3 from, glm::vec3 to) {
            const glm::vec3 along = to - from;
            const float length = glm::length(along);
            // Two equal points give no direction to cast along and count as not hidden.
            if (!(length > 0.0f) || !std::isfinite(length))
                return false;
            return physics.cast_ray(from, along / length, length, filter, physics::RayMode::Solid).has_value();
        },
        [&physics, filter](const WalkProbe& probe) { return probe_walk(physics, filter, probe).has_value(); },
    };
}

// Returns the point to walk to next, not the whole path. With no walkable point at either end the
// search gets an empty list, finds nothing, and the event shows which end was missing.
std::optional<std::uint32_t> find_path(ZedRoute& route, const NavNetwork& network, const RouteQueries& queries,
                                       const RouteRequest& request, std::optional<RouteAvoid> avoid)
{
    const Candidate start = first_walkable(network, queries, request, End::Start);
    const Candidate goal = first_walkable(network, queries, request, End::Goal);
    std::vector<PathEntry> starts, goals;
    if (start.entry)
        starts.push_back(*start.entry);
    if (goal.entry)
        goals.push_back(*goal.entry);
    const auto node_cost = [&](std::uint32_t point) {
        // An empty blocked_way equals no point, so nothing is made dearer by it.
        float cost = route.blocked_way == point ? BLOCKED_WAY_COST : 0.0f;
        if (avoid && avoid->point == point)
            cost += avoid->cost;
        // A point beyond the end of extra_cost costs nothing extra.
        return cost + (point < network.extra_cost.size() ? network.extra_cost[point] : 0.0f);
    };
    const auto link_blocked = [&](std::uint32_t from, std::uint32_t to) {
        return std::ranges::any_of(route.link_failures, [&](const LinkFailure& f) {
            return f.from == from && f.to == to && f.count > 1;
        });
    };
    const std::optional<Path> path = search_path(network, starts, goals, node_cost, link_blocked);
    if (!path) {
        havenrun::write_event("zed_path_none",
                              fmt::format("id={} starts={} goals={} start_tried={} goal_tried={}", request.id,
                                          entry_flag(start.entry), entry_flag(goal.entry), start.tried, goal.tried));
        return std::nullopt;
    }
    route.route_points = static_cast<std::uint32_t>(path->points.size());
    std::vector<std::string> names;
    for (const std::uint32_t point : path->points)
        names.push_back(point_name(network.points, point));
    havenrun::write_event("zed_path", fmt::format("id={} starts={} goals={} points={} cost={:.0f} route=[{}]",
                                                  request.id, entry_flag(start.entry), entry_flag(goal.entry),
                                                  path->points.size(), path->cost, fmt::join(names, " ")));
    const std::uint32_t first = path->points[0];
    // The path has a single point when the zed and its target share the same nearest walkable
    // point.
    if (path->points.size() < 2)
        return first;
    const std::uint32_t second = path->points[1];
    // Standing at the first point already, or able to cut the corner: go on to the second.
    if (horizontal(request.position, network.points[first].location) / UNIT <= POINT_REACHED ||
        queries.walkable(zed_probe(request, request.position, network.points[second].location, POINT_ARRIVAL)))
        return second;
    return first;
}

// A point goal must index `points`, as it is read unchecked.
void set_route_goal(ZedRoute& route, RouteGoal goal, const RouteRequest& request,
                    const std::vector<NavPoint>& points, std::string_view reason)
{
    const bool to_point = goal.kind == RouteGoal::Kind::Point;
    const glm::vec3 at = to_point ? points[goal.point].location : request.target;
    const float distance = glm::distance(at, request.position) / UNIT;
    // The time allowed for a point is the straight walk plus 30 percent plus a second: 520 units
    // at speed 260 give 3.6 seconds. The floor of 1 keeps a speed of zero from dividing by zero. A
    // zed heading for its target plans again after half a second.
    route.move_timer = to_point ? distance * 1.3f / std::max(request.speed, 1.0f) + 1.0f : 0.5f;
    route.recheck_timer = RECHECK;
    // The timers above restart even for an unchanged goal; only the event is spared.
    if (route.goal == goal)
        return;
    const std::string label = to_point ? point_name(points, goal.point) : std::string("player");
    const std::string blocked = route.blocked_way ? point_name(points, *route.blocked_way) : std::string("none");
    havenrun::write_event("zed_route", fmt::format("id={} target={} reason={} distance_gu={:.0f} route_points={} "
                                                   "attempts={} blocked_way={}",
                                                   request.id, label, reason, distance, route.route_points,
                                                   route.attempts, blocked));
    route.goal = goal;
}

// Returns the position to head for, in engine units. The goal's point is read unchecked, so a
// route must not be carried over to a network that lacks that point.
glm::vec3 route_zed(ZedRoute& route, const NavNetwork& network, const RouteQueries& queries,
                    const RouteRequest& request, float dt, const RouteRandom& random)
{
    route.move_timer -= dt;
    route.recheck_timer -= dt;
    route.probe_cooldown -= dt;
    route.stuck_time += dt;
    if (!route.last_position)
        route.last_position = request.position;

    if (route.stuck_time >= STUCK_TEST) {
        const float moved = horizontal(*route.last_position, request.position) / UNIT;
        const float expected = route.stuck_time * request.speed;
        route.last_position = request.position;
        route.stuck_time = 0.0f;
        // Stuck means less than a quarter of the expected way: at speed 200 over one second that
        // is under 50 units. Only horizontal movement counts, so falling or climbing does not
        // help.
        if (expected * 0.25f > moved) {
            havenrun::write_event("zed_stuck", fmt::format("id={} moved_gu={:.0f} expected={:.0f} target={} "
                                                           "goal_distance_gu={:.0f}",
                                                           request.id, moved, expected, goal_text(route.goal),
                                                           glm::distance(request.target, request.position) / UNIT));
            if (route.goal && route.goal->kind == RouteGoal::Kind::Player)
                route.probe_cooldown = STUCK_COOLDOWN;
            // Ends the current move at once: the code below plans again in this same call, unless
            // the zed has just reached its point, which leads to a new plan as well.
            route.move_timer = 0.0f;
        }
    }

    if (!route.goal)
        return replan(route, network, queries, request, random, route.move_timer > 0.0f ? "start" : "move_ended");
    if (route.goal->kind == RouteGoal::Kind::Player) {
        if (route.move_timer > 0.0f)
            return request.target;
        return replan(route, network, queries, request, random, "move_ended");
    }

    const std::uint32_t point = route.goal->point;
    const glm::vec3 location = network.points[point].location;
    const float across = horizontal(request.position, location) / UNIT;
    const float up = std::abs(location.y - request.position.y) / UNIT;
    const bool reached = across <= POINT_REACHED && up <= POINT_REACHED_UP;
    // A zed on another floor than its point would otherwise use up the whole move time there.
    if (across <= POINT_REACHED && !reached)
        route.move_timer = std::min(route.move_timer, 1.0f); // right below or above it: wait a little
    if (!reached && route.move_timer > 0.0f) {
        // On the way to a point the target is probed every half second, so the zed leaves the path
        // as soon as it can walk straight there.
        if (route.recheck_timer <= 0.0f) {
            route.recheck_timer = RECHECK;
            if (route.probe_cooldown <= 0.0f &&
                queries.walkable(zed_probe(request, request.position, request.target, request.arrive))) {
                set_route_goal(route, {RouteGoal::Kind::Player, 0}, request, network.points, "player_walkable");
                return request.target;
            }
        }
        return location;
    }
    if (reached) {
        // The point reached is where the next link begins; a failure on the way to the next point
        // is charged to the link from here.
        route.link_from = point;
        return replan(route, network, queries, request, random, "reached");
    }
    // With link_from at 4 and the goal at 7, running out of time counts one failure of 4->7.
    if (route.link_from)
        count_failed_link(route, network, request, *route.link_from, point);
    // The zed is now somewhere between the two points. Keeping link_from would charge the next
    // failure to a link it did not start on.
    route.link_from.reset();
    return replan(route, network, queries, request, random, "move_ended");
}

} // namespace world::nav

#pragma once
// Keeps a zed on its way to its target: it walks straight at the target
// while a probe says it can, else from navigation point to navigation point
// along the cheapest path, re-planning when it reaches a point, runs out of
// time, or is stuck, and giving up links it failed to walk twice.
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "world/nav.hpp"
#include "world/nav_sweep.hpp"
#include "world/physics.hpp"

namespace world::nav {

// Where a zed is heading: straight at its target, or to a navigation point.
struct RouteGoal {
    enum class Kind : std::uint8_t { Player, Point };
    Kind kind = Kind::Player;
    std::uint32_t point = 0;
    friend bool operator==(const RouteGoal&, const RouteGoal&) = default;
};
// "Some(Player)", "Some(Point(12))" or "None".
std::string goal_text(const std::optional<RouteGoal>& goal);

struct LinkFailure {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t count = 0; // times the zed failed to walk the link
    friend bool operator==(const LinkFailure&, const LinkFailure&) = default;
};

// One zed's way through the network; starts empty with the zed.
struct ZedRoute {
    std::optional<std::uint32_t> last_first; // the first point of the previous plan
    std::optional<std::uint32_t> blocked_way; // costs 10000 more in every later plan
    std::optional<std::uint32_t> link_from;  // the point last reached
    std::optional<RouteGoal> goal;
    std::vector<LinkFailure> link_failures;
    std::optional<glm::vec3> last_position; // at the last stuck test
    std::uint32_t route_points = 0;          // points of the last path found
    float move_timer = 0.0f;                 // seconds left to reach the goal
    float recheck_timer = 0.0f;              // seconds to the next straight-walk test
    std::uint32_t attempts = 0;              // plans in a row that chose the same first point
    float stuck_time = 0.0f;                 // seconds since the last stuck test
    float probe_cooldown = 0.0f;             // seconds without straight-walk tests
    bool no_route = false;                   // the last plan found no path
};

// Another pawn near the zed (engine units).
struct RouteObstacle {
    glm::vec3 position{0.0f};
    float radius = 0.0f;
};

// What the zed AI asks each frame.
struct RouteRequest {
    std::vector<RouteObstacle> obstacles;
    std::uint64_t id = 0;
    glm::vec3 position{0.0f}; // the zed's centre
    glm::vec3 target{0.0f};   // what it wants to reach, usually a player
    float arrive = 0.0f;      // arrival radius at the target, served-game units
    float speed = 0.0f;       // served-game units a second
    float radius = 0.0f;      // the zed's cylinder, served-game units
    float half_height = 0.0f;
};

// One point made dearer for one search.
struct RouteAvoid {
    std::uint32_t point = 0;
    float cost = 0.0f; // served-game units
};

// The questions a route asks of the level, on the layers zeds collide with:
// whether a solid ray between two points meets something (a ray whose ends
// coincide is not cast and meets nothing), and whether a probe can walk.
struct RouteQueries {
    std::function<bool(glm::vec3 from, glm::vec3 to)> ray_hits;
    std::function<bool(const WalkProbe&)> walkable;
};
// The questions answered by the physics world on the zed route layers.
RouteQueries physics_queries(const physics::PhysicsWorld& physics);

// A number in [0, 1) from the zed's own random source.
using RouteRandom = std::function<float()>;

// Plans from the zed to its target: the point to walk to first, or none;
// logs "zed_path" or "zed_path_none".
std::optional<std::uint32_t> find_path(ZedRoute& route, const NavNetwork& network, const RouteQueries& queries,
                                       const RouteRequest& request, std::optional<RouteAvoid> avoid);

// Sets the goal and its timers; logs "zed_route" when the goal changes.
void set_route_goal(ZedRoute& route, RouteGoal goal, const RouteRequest& request,
                    const std::vector<NavPoint>& points, std::string_view reason);

// One frame of the zed's way: where it should walk toward now (its target,
// or its current point's location). `dt` in seconds.
glm::vec3 route_zed(ZedRoute& route, const NavNetwork& network, const RouteQueries& queries,
                    const RouteRequest& request, float dt, const RouteRandom& random);

} // namespace world::nav

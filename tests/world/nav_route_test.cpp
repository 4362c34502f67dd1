// The zed route follower as a state machine, with the level's answers and the
// zed's random numbers given by the test; and a few plans in a Bullet world.
#include "world/nav_route.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"

namespace world::nav {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These are positions in the points list of two_ways() and must follow its order.
constexpr std::uint32_t A = 0, B = 1, C = 2, D = 3;
const RouteGoal PLAYER{RouteGoal::Kind::Player, 0};
RouteGoal point(std::uint32_t p)
{
    return {RouteGoal::Kind::Point, p};
}

// Two ways from A to D: over B (250 + 250) and over C (260 + 260). Engine
// units; 1 m is 50 served-game units.
NavNetwork two_ways()
{
    // All four sides are 5 m long, or 250 units, but those over C are entered as 260. That makes B
    // the first choice at 500 against 520, and leaves C as the way round. B and C are not linked
    // to each other.
    NavNetwork network;
    network.points = {{"A", {0, 0, 0}}, {"B", {3, 0, 4}}, {"C", {3, 0, -4}}, {"D", {6, 0, 0}}};
    network.links = {{{B, 250}, {C, 260}}, {{A, 250}, {D, 250}}, {{A, 260}, {D, 260}}, {{B, 250}, {C, 260}}};
    network.extra_cost.assign(4, 0.0f);
    return network;
}

// A level where a zed walks at most `reach` metres straight, and straight at
// its target only when `target_walkable`; nothing hides a point from a ray.
struct FakeLevel {
    // At 1 m a zed standing on a point reaches that point and none of its neighbours, which are 5
    // m away. Plans therefore have one start and one goal unless a test changes this.
    float reach = 1.0f;
    bool target_walkable = false;
    // Compared exactly with the probe's goal, so it has to equal the request's target. Point D
    // lies at the same place, so target_walkable also opens the straight way to D.
    glm::vec3 target{6, 0, 0};
    // Counts every straight-walk question. Tests compare it before and after some frames to show
    // when the follower asks and when it does not.
    int probes = 0;
    std::vector<float> draws; // the random numbers, in order
    int drawn = 0;

    // The functions returned here and by random() refer to this object, so it has to outlive them.
    RouteQueries queries()
    {
        return {[](glm::vec3, glm::vec3) { return false; },
                [this](const WalkProbe& probe) {
                    ++probes;
                    if (probe.goal == target && target_walkable)
                        return true;
                    return glm::distance(probe.start, probe.goal) <= reach;
                }};
    }
    RouteRandom random()
    {
        // at() throws when more numbers are drawn than the test supplied, so an unexpected draw
        // fails the test instead of passing unnoticed.
        return [this] { return draws.at(static_cast<std::size_t>(drawn++)); };
    }
};

RouteRequest at_a()
{
    RouteRequest request;
    request.id = 7;
    request.position = {0, 0, 0};
    request.target = {6, 0, 0};
    // From here on the values are in game units while the positions above are in metres: 30 units
    // are 0.6 m, and a speed of 100 is 2 m a second.
    request.arrive = 30;
    request.speed = 100;
    request.radius = 26;
    request.half_height = 44;
    return request;
}

// Each test gets a fresh fixture, so its log, route and level start clean. Tests that loop over
// cases share one fixture and have to reset what they use.
struct RouteTest : ::testing::Test {
    havenrun::EventCapture events;
    NavNetwork network = two_ways();
    FakeLevel level;
    ZedRoute route;
    RouteRequest request = at_a();

    // Runs one step of the follower and returns the place to walk to. The route carries timers,
    // goal and counters from one call to the next, so the order and length of the frames matter.
    glm::vec3 frame(float dt) { return route_zed(route, network, level.queries(), request, dt, level.random()); }
};

TEST_F(RouteTest, StartsOnTheCheapestPath)
{
    EXPECT_EQ(frame(0.1f), network.points[B].location) << "standing on A, it heads for the path's second point";
    // Only A is within reach of the zed and only D within reach of the target, hence one start and
    // one goal. The cost is 250 + 250, with nothing added at the ends because both stand right on
    // their points.
    EXPECT_THAT(events.fields_of("zed_path"), ElementsAre("id=7 starts=1 goals=1 points=3 cost=500 route=[A B D]"));
    EXPECT_THAT(events.fields_of("zed_route"),
                ElementsAre("id=7 target=B reason=move_ended distance_gu=250 route_points=3 attempts=0 "
                            "blocked_way=none"));
    EXPECT_EQ(route.goal, point(B));
    // The time allowed grows with the distance: 250 units at speed 100 with a factor of 1.3 is
    // 3.25 s, plus 1 s, so 4.25 s.
    EXPECT_FLOAT_EQ(route.move_timer, 250.0f * 1.3f / 100.0f + 1.0f);
    EXPECT_EQ(route.recheck_timer, 0.5f);
    EXPECT_EQ(route.last_first, B);
    EXPECT_EQ(route.route_points, 3u);

    // On the way: no plan, no probe until the recheck is due.
    const int probes = level.probes;
    // Three frames of 0.2 s run against the half second of the recheck timer: 0.1 s is left after
    // the second, and the third uses it up.
    request.position = {1, 0, 1};
    EXPECT_EQ(frame(0.2f), network.points[B].location);
    EXPECT_EQ(level.probes, probes);
    EXPECT_EQ(frame(0.2f), network.points[B].location);
    EXPECT_EQ(level.probes, probes);
    EXPECT_EQ(frame(0.2f), network.points[B].location);
    EXPECT_EQ(level.probes, probes + 1) << "one straight-walk test after half a second";
    EXPECT_EQ(events.count("zed_route"), 1u);
}

TEST_F(RouteTest, WalksStraightWhileItCan)
{
    level.target_walkable = true;
    EXPECT_EQ(frame(0.1f), request.target);
    EXPECT_THAT(events.fields_of("zed_route"),
                ElementsAre("id=7 target=player reason=move_ended distance_gu=300 route_points=0 attempts=0 "
                            "blocked_way=none"));
    EXPECT_FALSE(events.has("zed_path"));
    EXPECT_EQ(route.goal, PLAYER);
    // Walking straight, the move lasts a fixed half second instead of a time worked out from the
    // distance.
    EXPECT_EQ(route.move_timer, 0.5f);
    const int probes = level.probes;
    // Three frames of 0.125 s make 0.375 s and the fourth makes exactly 0.5 s. These steps have
    // exact float values, so no rounding shifts the frame on which the test falls due.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(0.125f), request.target);
    EXPECT_EQ(level.probes, probes) << "no test while the half second runs";
    EXPECT_EQ(frame(0.125f), request.target);
    EXPECT_EQ(level.probes, probes + 1) << "then it tests again";
    EXPECT_EQ(events.count("zed_route"), 1u) << "the goal did not change";
}

TEST_F(RouteTest, PlansOnFromAReachedPoint)
{
    frame(0.1f);
    // Inside the arrive distance of 30 units, so B counts as reached. The zed is also about 0.62 m
    // from B, within the fake level's reach, so the new plan can start from B.
    request.position = {3.2f, 0.5f, 4.3f}; // 18 units across, 25 up
    EXPECT_EQ(frame(0.1f), network.points[D].location);
    // Remembers the point the zed set out from, so that a failure on the way can be counted
    // against the link B -> D.
    EXPECT_EQ(route.link_from, B);
    EXPECT_EQ(route.goal, point(D));
    ASSERT_EQ(events.fields_of("zed_route").size(), 2u);
    EXPECT_THAT(events.fields_of("zed_route")[1], ::testing::StartsWith("id=7 target=D reason=reached "));
}

TEST_F(RouteTest, APointRightAboveIsWaitedForASecondAtMost)
{
    frame(0.125f);
    // The zed will stand 2 m below B. With the usual reach of 1 m no point could start the second
    // plan, and the test would see a missing route instead.
    level.reach = 2.5f;
    request.position = {3, -2, 4}; // right below B by 100 units
    EXPECT_EQ(frame(0.125f), network.points[B].location);
    // Standing right below the point cuts the move time, 4.25 s when planned, down to one second.
    EXPECT_FLOAT_EQ(route.move_timer, 1.0f);
    // Seven frames of 0.125 s use 0.875 s of that second, so the goal still stands. The eighth
    // frame ends it.
    for (int i = 0; i < 7; ++i)
        frame(0.125f);
    EXPECT_EQ(route.goal, point(B));
    EXPECT_EQ(events.count("zed_path"), 1u);
    frame(0.125f);
    EXPECT_EQ(events.count("zed_path"), 2u) << "re-planned when the second ran out";
    EXPECT_EQ(route.goal, point(D));
    EXPECT_FALSE(route.link_from) << "B was never reached";
}

TEST_F(RouteTest, ALinkFailedTwiceIsGivenUp)
{
    struct Case {
        const char* name;
        std::vector<LinkFailure> before;
        std::vector<LinkFailure> after;
        std::vector<std::string> given_up;
        RouteGoal goal;
    };
    // In the second case the failure on B -> D raises its count from 1 to 2 and closes the link.
    // From B the way left is B, A, C, D at 250 + 260 + 260 = 770, so the next goal is A.
    const Case cases[] = {
        {"a first failure is counted", {}, {{B, D, 1}}, {}, point(D)},
        {"a second gives the link up and the plan goes round", {{B, D, 1}}, {{B, D, 2}}, {"id=7 from=B to=D"},
         point(A)},
        {"failures of other links stay apart", {{A, B, 5}}, {{A, B, 5}, {B, D, 1}}, {}, point(D)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        route = ZedRoute{};
        // Sets up by hand a zed that left B for D. Its 0.05 s of move time run out within the 0.1
        // s frame, which counts as a failure of that link.
        route.goal = point(D);
        route.link_from = B;
        route.link_failures = c.before;
        route.move_timer = 0.05f;
        // Standing on B makes B the start of the new plan, so the goal shows directly whether B ->
        // D is still used.
        request.position = network.points[B].location;
        frame(0.1f);
        EXPECT_EQ(route.link_failures, c.after);
        EXPECT_EQ(events.fields_of("zed_link_given_up"), c.given_up);
        // The link has been charged for this failure; clearing it keeps the same failure from
        // being counted again.
        EXPECT_FALSE(route.link_from);
        EXPECT_EQ(route.goal, c.goal);
    }
}

TEST_F(RouteTest, AStuckZedPlansAgainAtOnce)
{
    frame(0.25f);
    // With the first frame these make one second, over which a speed of 100 should cover 100
    // units. The zed has moved 0, so it plans again long before its 4.25 s are over.
    for (int i = 0; i < 3; ++i)
        frame(0.25f);
    EXPECT_THAT(events.fields_of("zed_stuck"),
                ElementsAre("id=7 moved_gu=0 expected=100 target=Some(Point(1)) goal_distance_gu=300"));
    EXPECT_EQ(events.count("zed_path"), 2u);
    // The first plan leaves the count at 0. It goes up when a new plan picks the same first point
    // as the one before.
    EXPECT_EQ(route.attempts, 1u) << "the same first point again";
    EXPECT_FLOAT_EQ(route.move_timer, 250.0f * 1.3f / 100.0f + 1.0f);

    // Walking at a quarter of its speed is not stuck.
    events.clear();
    // Over the four frames the zed covers 25 of the 100 units expected, which is enough not to
    // count as stuck.
    for (int i = 0; i < 4; ++i) {
        request.position.x += 0.125f; // 6.25 units a quarter second
        frame(0.25f);
    }
    EXPECT_FALSE(events.has("zed_stuck"));
}

TEST_F(RouteTest, AZedStuckWalkingStraightStopsTestingForThreeSeconds)
{
    level.target_walkable = true;
    for (int i = 0; i < 4; ++i)
        frame(0.25f);
    EXPECT_THAT(events.fields_of("zed_stuck"),
                ElementsAre("id=7 moved_gu=0 expected=100 target=Some(Player) goal_distance_gu=300"));
    // The level would still allow the straight walk, so only the cooldown can have sent the zed to
    // B.
    EXPECT_EQ(route.goal, point(B)) << "no straight walk while the cooldown runs";
    // Still the full three seconds, because it was set in this very frame and no time has passed
    // since.
    EXPECT_FLOAT_EQ(route.probe_cooldown, 3.0f);
}

TEST_F(RouteTest, TheSixthPlanOnTheSamePointBlocksItMostTimes)
{
    struct Case {
        const char* name;
        float draw;
        std::optional<std::uint32_t> blocked;
        std::uint32_t attempts;
        RouteGoal goal;
    };
    // The two draws lie on either side of the limit, which itself does not block. Blocking B
    // resets the count to 0 and sends the zed over C; otherwise the count goes on to 5.
    const Case cases[] = {
        {"a draw below 0.6 blocks it", 0.59f, B, 0, point(C)},
        {"a draw of 0.6 does not", 0.6f, std::nullopt, 5, point(B)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        route = ZedRoute{};
        // One number is enough, as only the sixth plan draws. The index has to go back to 0 with
        // it for the second case.
        level.draws = {c.draw};
        level.drawn = 0;
        for (int plan = 0; plan < 5; ++plan) {
            // An expired move timer and a frame of no length force a new plan without letting
            // other timers run, so the stuck test stays out of it.
            route.move_timer = 0.0f;
            frame(0.0f);
            EXPECT_EQ(route.goal, point(B));
        }
        // Five plans make a count of 4, because the first one on B is not a repeat.
        EXPECT_EQ(route.attempts, 4u);
        EXPECT_EQ(level.drawn, 0) << "no draw before the sixth plan";
        route.move_timer = 0.0f;
        frame(0.0f);
        EXPECT_EQ(level.drawn, 1);
        EXPECT_EQ(route.blocked_way, c.blocked);
        EXPECT_EQ(route.attempts, c.attempts);
        EXPECT_EQ(route.goal, c.goal);
        if (c.blocked) {
            EXPECT_THAT(events.fields_of("zed_route_blocked"), ElementsAre("id=7 point=B"));
            EXPECT_THAT(events.fields_of("zed_route").back(),
                        ::testing::EndsWith(" route_points=3 attempts=0 blocked_way=B"));
            // The remembered first point follows the detour, so later repeats are counted against
            // C and not B.
            EXPECT_EQ(route.last_first, C);
        }
    }
}

TEST_F(RouteTest, AnObstacleOnTheWayTurnsThePlan)
{
    struct Case {
        const char* name;
        RouteObstacle obstacle;
        RouteGoal goal;
        // Two when the first plan, over B, meets the obstacle and a second one is made round it;
        // one when the first plan stands.
        std::size_t plans;
    };
    // The first obstacle lies exactly on the line from A to B, the second 0.9 m to the side of it.
    // One at the zed's own place must not count, or it would be in the way of every plan.
    const Case cases[] = {
        {"halfway to B", {{1.5f, 0, 2}, 0.3f}, point(C), 2},
        {"beside the way", {{1.5f, 0, 0.5f}, 0.3f}, point(B), 1},
        {"on the zed itself", {{0, 0, 0}, 0.3f}, point(B), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        route = ZedRoute{};
        request.obstacles = {c.obstacle};
        frame(0.1f);
        EXPECT_EQ(route.goal, c.goal);
        EXPECT_EQ(events.count("zed_path"), c.plans);
    }
}

TEST_F(RouteTest, NoRouteWalksStraightAtTheTarget)
{
    // 94 m from D, the nearest point, so no point can start a path. The target still has D, hence
    // no starts but one goal, and 94 m give the 4700 units in the log.
    request.position = {100, 0, 0};
    EXPECT_EQ(frame(0.1f), request.target);
    EXPECT_THAT(events.fields_of("zed_path_none"), ElementsAre("id=7 starts=0 goals=1 start_tried=0 goal_tried=1"));
    EXPECT_THAT(events.fields_of("zed_route_failed"), ElementsAre("id=7 reason=no_route"));
    EXPECT_THAT(events.fields_of("zed_route"),
                ElementsAre("id=7 target=player reason=no_route distance_gu=4700 route_points=0 attempts=0 "
                            "blocked_way=none"));
    EXPECT_TRUE(route.no_route);

    // Failing again while walking straight says so only in the path line.
    events.clear();
    // Half a second in all, which ends one straight move and brings one more failed search. The
    // route already knows there is none, so the other two lines are not repeated.
    for (int i = 0; i < 4; ++i)
        frame(0.125f);
    EXPECT_EQ(events.count("zed_path_none"), 1u);
    EXPECT_FALSE(events.has("zed_route_failed"));
    EXPECT_FALSE(events.has("zed_route"));
}

TEST_F(RouteTest, ARecheckFindsTheTargetWalkable)
{
    frame(0.1f);
    level.target_walkable = true;
    request.position = {1, 0, 1};
    // Takes the recheck timer from 0.5 s to 0.2 s, so the open way to the target is not noticed
    // yet. The next 0.3 s bring the test, and the path is dropped before B is reached.
    frame(0.3f);
    EXPECT_EQ(route.goal, point(B));
    EXPECT_EQ(frame(0.3f), request.target);
    EXPECT_EQ(route.goal, PLAYER);
    EXPECT_THAT(events.fields_of("zed_route").back(), ::testing::StartsWith("id=7 target=player reason=player_walkable "));
}

TEST(RouteGoalText, AsTheLogsPrintIt)
{
    EXPECT_EQ(goal_text(std::nullopt), "None");
    EXPECT_EQ(goal_text(RouteGoal{RouteGoal::Kind::Player, 0}), "Some(Player)");
    EXPECT_EQ(goal_text(RouteGoal{RouteGoal::Kind::Point, 12}), "Some(Point(12))");
}

// A floor with a wall across x = 2 that leaves a gap at z > 1, and a fin at
// its end that catches a zed sliding along it; points W and E lead through
// the gap. The zed's centre stands its half height up.
TEST(RouteInBullet, AroundAWallAndStraightWhereNoneStands)
{
    struct Case {
        const char* name;
        bool wall;
        RouteGoal goal;
        std::vector<std::string> paths;
    };
    // The cost of 626 includes both ends: 250 units from the zed to W, 125 for the link and about
    // 251 from E to the target.
    const Case cases[] = {
        {"through the gap", true, point(0), {"id=3 starts=1 goals=1 points=2 cost=626 route=[W E]"}},
        {"no wall: straight", false, PLAYER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        physics::PhysicsWorld physics;
        test_worlds::SoupBuilder floor;
        test_worlds::floor_slab(floor).add_to(physics);
        // Without the wall the line from x = 0 to x = 4 at z = -2 is clear, so no path search runs
        // and no path line is logged.
        if (c.wall)
            test_worlds::SoupBuilder().box({2, 0, -5}, {2.5f, 5, 1}).box({0.8f, 0, 0.8f}, {2, 5, 1}).add_to(physics);
        NavNetwork network;
        network.points = {{"W", {0, 0.89f, 3}}, {"E", {3.5f, 0.89f, 3}}};
        network.links = {{{1, 125}}, {{0, 125}}};
        network.extra_cost.assign(2, 0.0f);
        RouteRequest request;
        request.id = 3;
        request.position = {0, 0.89f, -2};
        request.target = {4, 0.89f, -2};
        request.arrive = 30;
        request.speed = 200;
        request.radius = 26;
        request.half_height = 44;
        ZedRoute route;
        // Lies above the 0.6 below which a repeated first point gets blocked, so chance cannot
        // change the plan.
        const auto never = [] { return 0.99f; };
        // The real physics queries take the place of the fake level here, so the probes meet the
        // wall and the fin as actual shapes.
        route_zed(route, network, physics_queries(physics), request, 0.1f, never);
        EXPECT_EQ(route.goal, c.goal);
        EXPECT_EQ(events.fields_of("zed_path"), c.paths);
    }
}

} // namespace
} // namespace world::nav

// The whisps to the open shop: their flight against traces worked out by hand
// from the flight rules, their planning on small collision worlds with
// hand-built networks, and the trail's vertices.
#include "game/trader_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/map.hpp"

namespace game::trader_path {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Builds a whisp without the planner. The call to advance takes points[0] as the target, moves
// next to 1 and halves the given velocity, so a test that passes 500 starts at 250. The generator
// is seeded from the id, which makes the sprites of a given id repeatable.
Whisp launched(std::vector<glm::vec3> points, glm::vec3 velocity, std::uint32_t id = 1)
{
    Whisp w;
    w.id = id;
    w.points = std::move(points);
    w.velocity = velocity;
    w.rng = id * 0x9E3779B9u;
    advance(w);
    return w;
}

// One checkpoint of a flight. The index next is that of the point after the current target, so 3
// on a three-point route means that the whisp is already heading for the last point.
struct Trace {
    int frame = 0;
    glm::vec3 position{0.0f};
    std::size_t next = 0;
};

// A three-point route from the origin, launched at 500 units a second.
TEST(WhispFlight, FollowsTheThreePointTraceAtSixtyAndThirtyHertz)
{
    struct Case {
        int hz;
        std::vector<Trace> trace;
        int last_point_frame; // the frame that logs last_point
        // The fade lasts 1.5 s after the last point: 90 frames at 60 Hz, so 58 + 90 = 148, and 45
        // frames at 30 Hz, so 30 + 45 = 75. Both fit the one-frame tolerance.
        int removed_frame;
    };
    const Case cases[] = {
        {60, {{30, {291.1f, 67.4f, 0.0f}, 2}, {60, {534.7f, 365.7f, 161.0f}, 3}}, 58, 149},
        {30, {{15, {297.7f, 68.0f, 0.0f}, 2}, {30, {537.3f, 375.0f, 174.7f}, 3}}, 30, 75},
    };
    // The two rates have separate expected positions because the step is integrated per frame, and
    // the path differs slightly with dt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const havenrun::EventCapture events;
        Whisp w = launched({{200, 0, 0}, {400, 300, 0}, {400, 300, 200}}, {500, 0, 0});
        EXPECT_EQ(w.velocity, glm::vec3(250, 0, 0)) << "the first target halves the launch";
        const float dt = 1.0f / static_cast<float>(c.hz);
        int frame = 0, last_point = 0;
        std::size_t t = 0;
        // The step that removes the whisp returns false and is not counted in frame, which is why
        // the removal is checked as frame + 1.
        while (step_whisp(w, dt)) {
            ++frame;
            // The whisp stops emitting when it reaches its last point but keeps stepping, so that
            // the sprites it has left can die out.
            if (last_point == 0 && !w.emitting)
                last_point = frame;
            if (t < c.trace.size() && frame == c.trace[t].frame) {
                EXPECT_NEAR(w.position.x, c.trace[t].position.x, 0.5f);
                EXPECT_NEAR(w.position.y, c.trace[t].position.y, 0.5f);
                EXPECT_NEAR(w.position.z, c.trace[t].position.z, 0.5f);
                EXPECT_EQ(w.next, c.trace[t].next);
                ++t;
            }
            // Stops the loop if a whisp circles its target and never ends.
            ASSERT_LT(frame, 1000);
        }
        EXPECT_NEAR(last_point, c.last_point_frame, 1);
        EXPECT_NEAR(frame + 1, c.removed_frame, 1) << "removed 1.5 s after the last point";
        const auto ends = events.fields_of("trader_whisp_end");
        // The end is logged once, at the last point; the removal after the fade adds no second
        // line.
        ASSERT_THAT(ends, SizeIs(1));
        EXPECT_THAT(ends[0], StartsWith("id=1 reason=last_point age="));
        EXPECT_TRUE(w.sprites.empty()) << "the last sprites died out while it faded";
    }
}

TEST(WhispFlight, EmitsNinetySpritesASecondFromTheCarry)
{
    // The target is far enough away that no point is reached during the test, which would stop the
    // emission.
    Whisp w = launched({{100000, 0, 0}}, {500, 0, 0});
    std::vector<std::size_t> counts;
    for (int i = 0; i < 4; ++i) {
        step_whisp(w, 1.0f / 60.0f);
        counts.push_back(w.sprites.size());
    }
    // At 60 Hz each frame is owed 1.5 sprites. The first emits 1 and carries 0.5, the second emits
    // 2, and so on: 1, 3, 4, 6. Dropping the carry would give 60 a second. After 30 frames, half a
    // second, the total is 45 and none has died yet.
    EXPECT_THAT(counts, ElementsAre(1, 3, 4, 6));
    for (int i = 4; i < 30; ++i)
        step_whisp(w, 1.0f / 60.0f);
    EXPECT_EQ(w.sprites.size(), 45u);
}

// The long fractions are the generator's draws for the seed of id 1, each scaled to its own range.
// The size is 25 + 5 * 0.794 = 28.97 and the spin 150 * 0.961 - 75 = 69.2 degrees. Adding a draw,
// or changing which value takes which draw, breaks these numbers.
TEST(WhispFlight, TheFirstSpriteTakesFiveGeneratorSteps)
{
    Whisp w = launched({{100000, 0, 0}}, {500, 0, 0});
    const glm::vec3 before = w.position;
    step_whisp(w, 1.0f / 60.0f);
    ASSERT_THAT(w.sprites, SizeIs(1));
    const WhispSprite& s = w.sprites[0];
    EXPECT_FLOAT_EQ(s.size, 25.0f + 5.0f * 0.7944488525390625f);
    EXPECT_NEAR(s.angle, 2.0 * std::numbers::pi * 0.9074249267578125, 1e-5);
    EXPECT_NEAR(s.spin, (150.0 * 0.9612274169921875 - 75.0) * std::numbers::pi / 180.0, 1e-5);
    EXPECT_NEAR(s.lift, 0.02 * 0.8006591796875 - 0.03, 1e-7);
    EXPECT_EQ(s.frame, 7u);
    EXPECT_EQ(s.position, w.position) << "one sprite lies at the end of the frame's move";
    EXPECT_NE(s.position, before);
}

TEST(WhispFlight, AdvancesOnOvershootAndBelowEightyUnits)
{
    // On its target: no steering, and the next point is taken at once.
    Whisp still = launched({{0, 0, 0}, {1000, 0, 0}}, {});
    // The whisp rests exactly on its target, where the direction has zero length. The step must
    // take the next point without trying to steer along it.
    step_whisp(still, 1.0f / 60.0f);
    EXPECT_EQ(still.next, 2u);
    EXPECT_EQ(still.target, glm::vec3(1000, 0, 0));

    // Flying past 200 units to the side of its target: it turns away and takes the next point.
    Whisp fast = launched({{500, 200, 0}, {0, 5000, 0}}, {6000, 0, 0});
    // At 3000 units a second it covers 50 units a frame, so it would draw level with the target in
    // ten frames if it flew straight.
    fast.velocity = {3000, 0, 0};
    float distance_when_taken = 0.0f;
    for (int i = 0; i < 60 && fast.next == 1; ++i) {
        step_whisp(fast, 1.0f / 60.0f);
        if (fast.next == 2)
            distance_when_taken = glm::distance(fast.position, glm::vec3(500, 200, 0));
    }
    EXPECT_EQ(fast.next, 2u);
    // More than 80 units away, the closeness rule cannot have taken the point, so it was the
    // overshoot rule.
    EXPECT_GT(distance_when_taken, 80.0f);
}

TEST(WhispFlight, EndsAfterTenSecondsWithThePointsLeft)
{
    const havenrun::EventCapture events;
    Whisp w = launched({{1e7f, 0, 0}, {2e7f, 0, 0}}, {});
    int frames = 0;
    while (step_whisp(w, 0.1f) && frames < 1000)
        ++frames;
    // Ten seconds are 100 steps of 0.1 s and the last returns false, leaving 99 counted. The
    // tolerance covers rounding in the summed age.
    EXPECT_NEAR(frames, 99, 1);
    // Of two points, one became the target at launch, so one is left. The points are too far off
    // to be reached first.
    EXPECT_THAT(events.fields_of("trader_whisp_end"), ElementsAre("id=1 reason=lifespan points_left=1"));
}

// The caller owns the timer and has to pass the same variable each frame, or the half seconds
// would never add up. The run has 61 frames rather than 60, so that rounding cannot push the
// second line past the end.
TEST(WhispFlight, FlyLogsTheWhispsTwiceASecond)
{
    const havenrun::EventCapture events;
    TraderPath path;
    path.whisps.push_back(launched({{1e6f, 0, 0}}, {}, 7));
    float timer = 0.0f;
    for (int i = 0; i < 61; ++i)
        fly_whisps(path, 1.0f / 60.0f, timer);
    const auto lines = events.fields_of("trader_whisps");
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], StartsWith("7:("));
    EXPECT_THAT(lines[0], HasSubstr(" next=1 sprites="));
}

// ---- planning

using test_worlds::SoupBuilder;

// Where the probe's centre stands over the floor: 50 units plus a little.
constexpr float STAND = 1.02f;

// Nav points in a line along engine +x, 1.5 m apart, each linked to the next.
world::nav::NavNetwork line_network(std::size_t count, float first_x, std::string last_name)
{
    // The points, links and extra costs are parallel arrays and must have the same length. Links
    // lead only forward, from each point to the next, so there is a single way to the last point,
    // whose name the caller picks to match a teleporter.
    world::nav::NavNetwork n;
    for (std::size_t i = 0; i < count; ++i) {
        n.points.push_back({i + 1 == count ? last_name : "node" + std::to_string(i),
                            {first_x + 1.5f * static_cast<float>(i), STAND, 0.0f}});
        n.links.emplace_back();
        if (i > 0)
            n.links[i - 1].push_back({static_cast<std::uint32_t>(i), 1.0f});
    }
    n.extra_cost.assign(count, 0.0f);
    return n;
}

// The shop refers to its teleporters by index into the shared list, so both are filled in the same
// loop. The location is an arbitrary one, easy to recognise when it shows up as the last point of
// a route.
trader::Shops one_shop(std::vector<std::string> teleporters)
{
    trader::Shops shops;
    trader::Shop shop;
    shop.name = "Shop";
    shop.location = {123, 456, 78};
    for (std::size_t i = 0; i < teleporters.size(); ++i) {
        shops.teleporters.push_back({teleporters[i], "out", {0, 0, 0}, 0});
        shop.teleporters.push_back(i);
    }
    shop.open = true;
    shops.shops.push_back(shop);
    shops.selected = 0;
    shops.open = true;
    return shops;
}

// GoogleTest builds a new fixture for each test, so a wall added by one test does not stand in
// another. Within one test the physics world and the captured events accumulate over all the
// calls.
class Planning : public ::testing::Test {
protected:
    Planning()
    {
        test_worlds::floor_slab(floor_);
        floor_.add_to(physics_, 0x1FFF);
    }
    // The player stands at the origin looking along served +X (engine -z).
    PlayerView player() const { return {{0, 0, 51}, {0, 0, 0}, {1, 0, 0}}; }
    world::physics::PhysicsWorld physics_;
    SoupBuilder floor_;
    havenrun::EventCapture events_;
};

TEST_F(Planning, CutsLongRoutesAndEndsShortOnesAtTheShop)
{
    struct Case {
        const char* name;
        std::size_t points;
        // The first route point is dropped when the player can walk straight to the second;
        // lifting the second to 6 m prevents that.
        bool lift_second; // the second point out of walking reach: none skipped
        std::size_t want;
        bool shop_last;
    };
    // The counts include the look-ahead point. Of 25 points one is skipped and the rest cut to 10,
    // giving 11. Three points plus the shop give 1 + 3 + 1 = 5. Nine points give 10, and that
    // route already goes without the shop.
    const Case cases[] = {
        {"25 points, the first skipped", 25, false, 11, false},
        {"3 points, none skipped", 3, true, 5, true},
        {"9 points, none skipped", 9, true, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lower-case name against the teleporter's "ShopExit" checks that letter case is
        // ignored in the match.
        world::nav::NavNetwork network = line_network(c.points, 0.5f, "shopexit");
        if (c.lift_second)
            network.points[1].location.y = 6.0f;
        TraderPath path;
        plan_whisp(path, one_shop({"ShopExit"}), network, physics_, player());
        ASSERT_THAT(path.whisps, SizeIs(1));
        const Whisp& w = path.whisps[0];
        EXPECT_EQ(w.points.size(), c.want);
        EXPECT_EQ(w.points.back() == glm::vec3(123, 456, 78), c.shop_last);
        // w.points[0] is the look-ahead, so w.points[1] is the first network point kept: the first
        // one when the second is out of reach, otherwise the second. The network is in engine axes
        // and has to be converted before comparing.
        const glm::vec3 second = world::map::served_point(network.points[c.lift_second ? 0 : 1].location);
        EXPECT_NEAR(glm::distance(w.points[1], second), 0.0f, 0.01f);
        // Planning also launches the whisp, so its first target is already taken.
        EXPECT_EQ(w.next, 1u);
        EXPECT_EQ(w.target, w.points[0]);
    }
    EXPECT_THAT(events_.fields_of("trader_whisp"), SizeIs(3));
}

TEST_F(Planning, LooksAheadTwoHundredUnitsOrStopsAtAWall)
{
    const world::nav::NavNetwork network = line_network(3, 0.5f, "ShopExit");
    TraderPath open;
    plan_whisp(open, one_shop({"SHOPEXIT"}), network, physics_, player());
    ASSERT_THAT(open.whisps, SizeIs(1));
    EXPECT_NEAR(open.whisps[0].points[0].x, 200.0f, 0.01f);
    SoupBuilder wall;
    // Engine -z is ahead and a unit is 0.02 m, so the near face at z = -1.0 lies 50 units away.
    wall.box({-5, 0, -1.2f}, {5, 3, -1.0f}); // 50 units ahead
    wall.add_to(physics_, 1);
    TraderPath blocked;
    plan_whisp(blocked, one_shop({"ShopExit"}), network, physics_, player());
    ASSERT_THAT(blocked.whisps, SizeIs(1));
    EXPECT_NEAR(blocked.whisps[0].points[0].x, 50.0f, 0.5f);
    // This is the line of the open plan. Its four points are the look-ahead, two of the three
    // network points and the shop.
    EXPECT_THAT(events_.fields_of("trader_whisp")[0], StartsWith("id=1 way_points=4 [(200, 0, 51) "));
}

TEST_F(Planning, RefusesWithoutShopTeleporterOrRoute)
{
    const world::nav::NavNetwork network = line_network(3, 0.5f, "ShopExit");
    TraderPath path;
    trader::Shops none = one_shop({"ShopExit"});
    // The refusals are tried one at a time: no selected shop, a selected shop without teleporters,
    // and then a route that has neither a start nor a goal.
    none.selected.reset();
    plan_whisp(path, none, network, physics_, player());
    plan_whisp(path, one_shop({}), network, physics_, player());
    world::nav::NavNetwork far = network;
    // Moving the points by 100 m puts them all out of the player's reach, so no start is found,
    // while "Elsewhere" names no point and leaves no goal.
    for (auto& p : far.points)
        p.location.x += 100.0f;
    plan_whisp(path, one_shop({"Elsewhere"}), far, physics_, player());
    EXPECT_THAT(events_.fields_of("trader_whisp"),
                ElementsAre("spawned=false reason=no_current_shop", "spawned=false reason=no_teleporter",
                            "spawned=false reason=no_route starts=0 goals=0"));
    EXPECT_TRUE(path.whisps.empty());
    // A refused plan must not use up an id.
    EXPECT_EQ(path.next_id, 0u);
}

// The path asks for a plan at once and then every 1.1 s, so 2.5 s hold three: 0, 1.1 and 2.2. Time
// moves in steps of 0.1 and rounding can delay a plan by one step, hence the 0.11 tolerance. The
// switch itself is logged once, not with each plan.
TEST(TraderPathSwitch, PlansEveryElevenTenthsWhileOpen)
{
    const havenrun::EventCapture events;
    TraderPath path;
    trader::Shops shops = one_shop({});
    std::vector<float> planned;
    for (int i = 0; i <= 25; ++i) {
        const float now = 0.1f * static_cast<float>(i);
        if (switch_path(path, shops, now))
            planned.push_back(now);
    }
    ASSERT_THAT(planned, SizeIs(3));
    EXPECT_FLOAT_EQ(planned[0], 0.0f);
    EXPECT_NEAR(planned[1], 1.1f, 0.11f);
    EXPECT_NEAR(planned[2], 2.2f, 0.11f);
    EXPECT_THAT(events.fields_of("trader_path"), ElementsAre("on=true reason=open_shops"));
}

TEST(TraderPathSwitch, GoesOutWhenThePlayerTouchesTheOpenShop)
{
    const havenrun::EventCapture events;
    TraderPath path;
    trader::Shops shops = one_shop({"ShopExit"});
    shops.shops[0].open = true;
    EXPECT_TRUE(switch_path(path, shops, 0.0f));
    // Entering is seen as a change from the last call, so the path goes out on this call.
    shops.inside = 0;
    EXPECT_FALSE(switch_path(path, shops, 5.0f));
    shops.inside.reset();
    EXPECT_FALSE(switch_path(path, shops, 10.0f)) << "it comes on again only at the next opening";
    shops.open = false;
    // Closing the shops logs its own line even though the touch had already put the path out.
    switch_path(path, shops, 11.0f);
    EXPECT_THAT(events.fields_of("trader_path"),
                ElementsAre("on=true reason=open_shops", "on=false reason=touched_shop shop=Shop",
                            "on=false reason=close_shops"));
}

TEST(TraderPathSwitch, APlayerAlreadyInsideKeepsThePathOn)
{
    TraderPath path;
    trader::Shops shops = one_shop({"ShopExit"});
    shops.shops[0].open = true;
    shops.inside = 0;
    // The path remembers which shop the player was in. With the same index on both sides there is
    // no entry to notice, so opening the shop around the player leaves the path on.
    path.inside = 0;
    EXPECT_TRUE(switch_path(path, shops, 0.0f));
    EXPECT_TRUE(path.on);
}

// ---- trail vertices

TEST(TrailGeometry, QuadsFaceTheCameraWithTheirAtlasCell)
{
    TraderPath path;
    Whisp w;
    WhispSprite s;
    s.position = {100, 50, 25};
    s.size = 30.0f;
    s.frame = 5;
    s.age = 0.25f;
    w.sprites.push_back(s);
    path.whisps.push_back(w);
    // glm::quat takes w first, so this is the identity: the camera looks along -z and the quads
    // lie in the xy plane.
    const TrailGeometry g = trail_geometry(path, glm::quat(1, 0, 0, 0));
    ASSERT_THAT(g.positions, SizeIs(4));
    // Served (100, 50, 25) becomes (y, z, -x) * 0.02 = (1, 0.5, -2). The size of 30 units is an
    // edge of 0.6 m, so the corners lie 0.3 from the centre.
    const glm::vec3 c(1.0f, 0.5f, -2.0f);
    EXPECT_NEAR(glm::distance(g.positions[0], c + glm::vec3(-0.3f, -0.3f, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(g.positions[2], c + glm::vec3(0.3f, 0.3f, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(g.positions[1].x - g.positions[0].x, 30.0f * 0.02f, 1e-5f) << "its edge is its size";
    // Frame 5 in a grid of four columns is row 1, column 1, which covers 0.25 to 0.5 both ways.
    // The lower corners take the larger v, since v runs down the image.
    EXPECT_THAT(g.uvs, ElementsAre(glm::vec2(0.25f, 0.5f), glm::vec2(0.5f, 0.5f), glm::vec2(0.5f, 0.25f),
                                   glm::vec2(0.25f, 0.25f)));
    EXPECT_THAT(g.indices, ElementsAre(0, 1, 2, 0, 2, 3));
    EXPECT_NEAR(g.colours[0].r, 0.8f, 1e-5f);
    EXPECT_NEAR(g.colours[0].g, 0.8f * 40.0f / 255.0f, 1e-6f);
    EXPECT_EQ(g.colours[0].a, 1.0f);
}

TEST(TrailGeometry, SpritesFadeInAndOut)
{
    struct Case {
        float age;
        float red;
    };
    // Red climbs from 0 to its full 0.8 at 0.25 s and is back to 0 at 1.25 s. A sprite that has
    // faded to black still yields its vertices, otherwise colours[0] would not exist.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.25f, 0.8f}, Case{1.25f, 0.0f}}) {
        TraderPath path;
        Whisp w;
        WhispSprite s;
        s.age = c.age;
        w.sprites.push_back(s);
        path.whisps.push_back(w);
        EXPECT_NEAR(trail_geometry(path, glm::quat(1, 0, 0, 0)).colours[0].r, c.red, 1e-5f) << c.age;
    }
}

} // namespace
} // namespace game::trader_path

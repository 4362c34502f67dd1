// The pawn cylinder's sweep and the walk probe on small worlds built in code.
#include "world/nav_sweep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"

namespace world::nav {
namespace {

using physics::PhysicsWorld;
using test_worlds::SoupBuilder;

// Radius and half height in metres. Expected distances follow from these and from the 0.01 gap a
// sweep leaves before a surface: falling from y = 3 gives 3 - 1.0 - 0.01 = 1.99, and a wall at x =
// 1 gives 1 - 0.4 - 0.01 = 0.59.
constexpr physics::Cylinder WALKER{0.4f, 1.0f};
constexpr glm::vec3 UP{0, 1, 0};
constexpr glm::vec3 DOWN{0, -1, 0};
constexpr glm::vec3 EAST{1, 0, 0};
constexpr glm::vec3 NORTH{0, 0, 1};

// The slab's top has to lie at y = 0, since the fall of 1.99 and the starts at y = 1.01 count from
// there.
void flat_floor(SoupBuilder& b)
{
    test_worlds::floor_slab(b);
}
void wall_at_x1(SoupBuilder& b)
{
    b.box({1, -5, -5}, {2, 5, 5});
}
// A 45° ramp rising along +x: the plane y = x.
void ramp(SoupBuilder& b)
{
    b.quad({-5, -5, -5}, {-5, -5, 5}, {5, 5, 5}, {5, 5, -5});
}
void half_metre_step(SoupBuilder& b)
{
    flat_floor(b);
    b.box({1, 0, -5}, {3, 0.5f, 5});
}
void ledge(SoupBuilder& b) // a block whose top edge runs along x = 0
{
    b.box({-5, -1, -5}, {0, 0, 5});
}
// The underside is at 2.5. A walker standing at 1.01 has its top at 2.01, so it rises 0.49 less
// the 0.01 gap, which is 0.48.
void low_ceiling(SoupBuilder& b)
{
    flat_floor(b);
    b.box({-5, 2.5f, -5}, {5, 3, 5});
}

TEST(SweepCylinder, CastsOnSmallWorlds)
{
    struct Case {
        const char* name;
        std::function<void(SoupBuilder&)> build;
        glm::vec3 start;
        glm::vec3 direction;
        float max;
        std::optional<float> distance; // none: no hit
        glm::vec3 normal{0.0f};
    };
    // From x = 0.409 the rim hangs 0.009 past the edge at x = 0. The gap of 0.01 is then a slant
    // whose vertical part is about 0.0044, so the fall ends at 1.9956 and not at 1.99.
    const float rim_drop = std::sqrt(0.01f * 0.01f - 0.009f * 0.009f); // rim 0.009 beside the edge, 0.01 apart
    // On the ramp the rim at x = 0.4 leads: it meets the slope with the centre at 1.4, and a gap
    // of 0.01 across 45° is 0.01 · √2 measured straight down. A start that touches or sinks into a
    // surface is blocked at distance 0 if the direction presses into it, and free if it runs along
    // it or out of it.
    const Case cases[] = {
        {"falling onto a flat floor stops a skin above it", flat_floor, {0, 3, 0}, DOWN, 5, 1.99f, UP},
        {"walking into a wall", wall_at_x1, {0, 1, 0}, EAST, 5, 0.59f, {-1, 0, 0}},
        {"a wall beyond reach is no hit", wall_at_x1, {0, 1, 0}, EAST, 0.5f, std::nullopt},
        {"falling onto a 45° ramp lands on the bottom rim", ramp, {0, 3, 0}, DOWN, 5,
         3.0f - (1.4f + 0.01f * std::sqrt(2.0f)), {-0.70710678f, 0.70710678f, 0}},
        {"walking into a half-metre step hits its face", half_metre_step, {0, 1.01f, 0}, EAST, 2, 0.59f, {-1, 0, 0}},
        {"coming down with the ledge edge inside the bottom rim", ledge, {0.3f, 3, 0}, DOWN, 5, 1.99f, UP},
        {"a rim that catches the ledge edge takes the floor's normal", ledge, {0.409f, 3, 0}, DOWN, 5,
         2.0f - rim_drop, UP},
        {"rising into a low ceiling", low_ceiling, {0, 1.01f, 0}, UP, 2, 0.48f, DOWN},
        {"standing on the floor and walking along it", flat_floor, {0, 1.01f, 0}, EAST, 3, std::nullopt},
        {"touching a wall and moving along it", wall_at_x1, {0.59f, 1, 0}, NORTH, 2, std::nullopt},
        {"touching a wall and moving into it", wall_at_x1, {0.59f, 1, 0}, glm::normalize(glm::vec3(1, 0, 0.2f)), 2,
         0.0f, {-1, 0, 0}},
        {"sunk into the floor and rising out of it", flat_floor, {0, 0.95f, 0}, UP, 2, std::nullopt},
        {"sunk into the floor and pressing down", flat_floor, {0, 0.95f, 0}, DOWN, 2, 0.0f, UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld physics;
        SoupBuilder builder;
        c.build(builder);
        builder.add_to(physics);
        const SweepContext context{physics, {}, WALKER};
        const auto hit = sweep_cylinder(context, c.start, c.direction, c.max);
        // Has to be an ASSERT, because the lines below dereference both optionals. A mismatch ends
        // the test, so later cases do not run.
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit)
            continue;
        EXPECT_NEAR(hit->distance, *c.distance, 5e-4f);
        EXPECT_NEAR(hit->normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(hit->normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(hit->normal.z, c.normal.z, 1e-4f);
        // The end position is checked for sweeps that moved. The walker sunk to 0.95 has its foot
        // at -0.05 and overlaps the floor before it starts.
        if (hit->distance > 0.0f)
            EXPECT_FALSE(physics.cylinder_overlaps(WALKER, c.start + c.direction * hit->distance, {}));
    }
}

TEST(SweepCylinder, WalksOverTheSeamsOfATessellatedFloor)
{
    // A floor of 0.5 m squares: resting a skin above it, the cylinder crosses
    // the seams between its triangles without touching any of them.
    PhysicsWorld physics;
    SoupBuilder builder;
    // Twenty squares each way cover -5 to 5. The walks below stay within 3.6 of the origin on each
    // axis, radius included, so the floor's outer edge plays no part.
    for (int i = -10; i < 10; ++i)
        for (int j = -10; j < 10; ++j) {
            const float x = 0.5f * static_cast<float>(i);
            const float z = 0.5f * static_cast<float>(j);
            builder.quad({x, 0, z}, {x, 0, z + 0.5f}, {x + 0.5f, 0, z + 0.5f}, {x + 0.5f, 0, z});
        }
    builder.add_to(physics);
    const SweepContext context{physics, {}, WALKER};
    const auto rest = sweep_cylinder(context, {0.1f, 2, 0.2f}, DOWN, 2);
    ASSERT_TRUE(rest);
    const glm::vec3 standing = glm::vec3(0.1f, 2, 0.2f) + DOWN * rest->distance;
    for (const glm::vec3 direction : {EAST, NORTH, glm::normalize(glm::vec3(1, 0, 0.3f)), -EAST}) {
        SCOPED_TRACE(direction.x + direction.z);
        EXPECT_FALSE(sweep_cylinder(context, standing, direction, 3.0f));
    }
}

TEST(SweepCylinder, RetriesFromANudgedStartWhenGrazingAWall)
{
    PhysicsWorld physics;
    SoupBuilder builder;
    wall_at_x1(builder);
    builder.add_to(physics);
    const SweepContext context{physics, {}, WALKER};
    // Pressed against the wall and drifting 0.05 into it per unit: the cast
    // starts again 0.01 off the wall and closes that gap.
    const glm::vec3 start(0.59f, 1, 0);
    // The x part is still about 0.05 after normalising, so closing a gap of 0.01 takes about 0.2
    // along the direction.
    const glm::vec3 direction = glm::normalize(glm::vec3(0.05f, 0, 1));
    const auto hit = sweep_cylinder(context, start, direction, 2);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 0.01f / direction.x, 2e-3f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4f);
    // The distance counts from the nudged start at x = 0.58. Added to the original 0.59 it would
    // end at 0.60, with the walker's side right on the wall.
    const glm::vec3 end = start - glm::vec3(0.01f, 0, 0) + direction * hit->distance;
    EXPECT_FALSE(physics.cylinder_overlaps(WALKER, end, {}));
}

TEST(SweepCylinder, SqueezedBetweenTwoWallsStaysBlocked)
{
    PhysicsWorld physics;
    SoupBuilder builder;
    // The faces are 0.79 apart and the walker is 0.8 wide. At x = 0 it touches the right wall and
    // sinks 0.01 into the left one, so a start moved off the right wall goes deeper into the left,
    // and the sweep has to report 0.
    builder.box({0.4f, -5, -5}, {1, 5, 5}).box({-1, -5, -5}, {-0.39f, 5, 5});
    builder.add_to(physics);
    const SweepContext context{physics, {}, WALKER};
    const auto hit = sweep_cylinder(context, {0, 1, 0}, glm::normalize(glm::vec3(0.02f, 0, 1)), 2);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 0.0f);
}

TEST(SweepCylinder, FiltersAndDirections)
{
    PhysicsWorld physics;
    SoupBuilder builder;
    wall_at_x1(builder);
    const auto wall = builder.add_to(physics, 1u << 6);
    physics.set_entity(wall, core::Entity{5, 1});
    const auto sweep = [&](physics::QueryFilter filter, glm::vec3 direction) {
        return sweep_cylinder(SweepContext{physics, std::move(filter), WALKER}, {0, 1, 0}, direction, 5);
    };
    EXPECT_TRUE(sweep({ZED_ROUTE_LAYERS, {}}, EAST));
    EXPECT_EQ(sweep({ZED_ROUTE_LAYERS, {}}, EAST)->entity, (core::Entity{5, 1}));
    EXPECT_FALSE(sweep({LINK_PROBE_LAYERS, {}}, EAST)) << "doors are not in the link probe's layers";
    EXPECT_FALSE(sweep({ZED_ROUTE_LAYERS, {core::Entity{5, 1}}}, EAST)) << "excluded entity";
    // The default filter does hit this wall, as the scaled sweep below shows, so here it is the
    // direction that is refused. Neither a zero nor a NaN vector can be normalised.
    EXPECT_FALSE(sweep({}, glm::vec3(0.0f))) << "no direction";
    EXPECT_FALSE(sweep({}, glm::vec3(NAN, 0, 0)));
    // A direction of length 3 must not change the scale of the result: it stays 0.59 metres, not a
    // third of that.
    const auto scaled = sweep({}, glm::vec3(3, 0, 0));
    ASSERT_TRUE(scaled) << "directions are normalised";
    EXPECT_NEAR(scaled->distance, 0.59f, 2e-4f);
}

// The walk probe, with a probe of radius 25 u and half height 44 u.
class WalkProbeTest : public ::testing::Test {
protected:
    // Adds what the builder holds and then probes, so a test builds its geometry first. Start and
    // goal are in metres. Arrival, radius and half height are in units of 0.02 m, which makes the
    // probe 0.5 m in radius and 0.88 m in half height.
    std::expected<void, std::string> probe(glm::vec3 start, glm::vec3 goal, float arrival = 24.0f)
    {
        builder_.add_to(physics_);
        return probe_walk(physics_, {LINK_PROBE_LAYERS, {}}, WalkProbe{start, goal, arrival, 25.0f, 44.0f});
    }
    // Shows up as 0.9 / 0.02 = 45 in events and errors, which give units and list engine (x, y, z)
    // as (-z, x, y).
    static constexpr float STAND = 0.9f; // centre height of the probe over a floor: 0.88 + 0.02
    PhysicsWorld physics_;
    SoupBuilder builder_;
    havenrun::EventCapture events_;
};

TEST_F(WalkProbeTest, ArrivesAtOnceWhereItStands)
{
    test_worlds::floor_slab(builder_);
    EXPECT_TRUE(probe({0, STAND, 0}, {0, STAND, 0}));
    EXPECT_FALSE(events_.has("nav_probe_jumped"));
}

TEST_F(WalkProbeTest, GoalsTooFarAreRefusedWithoutASweep)
{
    // No floor at all: a probe that swept would fail otherwise.
    EXPECT_EQ(probe({0, 0, 0}, {2400.5f * 0.02f, 0, 0}).error(), "too_far");
    // Exactly 2400 units passes the distance check. The probe then fails for another reason,
    // having no floor to walk on.
    const auto reached = probe({0, 0, 0}, {2400.0f * 0.02f, 0, 0});
    ASSERT_FALSE(reached);
    EXPECT_NE(reached.error(), "too_far");
}

TEST_F(WalkProbeTest, RunsOutOfSteps)
{
    // An arrival radius below zero is never reached: the probe stands at the
    // goal until its budget of ⌈0 / 16⌉ · 2 + 4 steps is spent.
    test_worlds::floor_slab(builder_);
    EXPECT_EQ(probe({0, STAND, 0}, {0, STAND, 0}, -1.0f).error(), "too_many_steps");
}

TEST_F(WalkProbeTest, GoalOverheadIsTheWrongHeight)
{
    test_worlds::floor_slab(builder_);
    // The goal is 0.1 m or 5 units away across, well inside the arrival radius of 24, but 100
    // units up, so being close across does not count as arriving.
    const auto result = probe({0, STAND, 0}, {0.1f, STAND + 100 * 0.02f, 0});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "wrong_height dz=100 at (0, 0, 45)");
}

TEST_F(WalkProbeTest, WalksFlatGroundToTheGoal)
{
    test_worlds::floor_slab(builder_);
    EXPECT_TRUE(probe({0, STAND, 0}, {6, STAND, -3}));
}

TEST_F(WalkProbeTest, HopsAFiftyUnitLedge)
{
    test_worlds::floor_slab(builder_);
    // The top is 1.0 / 0.02 = 50 units up, which one jump clears.
    builder_.box({2.01f, 0, -5}, {6, 1.0f, 5});
    ASSERT_TRUE(probe({0, STAND, 0}, {4, STAND + 1.0f, 0}));
    EXPECT_THAT(events_.fields_of("nav_probe_jumped"),
                ::testing::ElementsAre("from=(0, 0, 45) to=(0, 200, 95) jumps=1"));
}

TEST_F(WalkProbeTest, BlockedByASixtyUnitLedge)
{
    test_worlds::floor_slab(builder_);
    builder_.box({2.01f, 0, -5}, {6, 1.2f, 5});
    // The goal is 4 m or 200 units east, so a probe stopped at 75 has 125 left.
    const auto result = probe({0, STAND, 0}, {4, STAND + 1.2f, 0});
    ASSERT_FALSE(result);
    // Stopped with its side against the ledge: x = 2.01 - 0.5 - 0.01.
    EXPECT_EQ(result.error(), "blocked at (0, 75, 45) left=125");
}

TEST_F(WalkProbeTest, StepsOffAnEdgeOntoAFloorFarBelow)
{
    test_worlds::floor_slab(builder_);
    // The upper floor ends at x = 1, and the drop to the lower one is 20 m or 1000 units.
    builder_.box({-5, 19, -5}, {1, 20, 5});
    EXPECT_TRUE(probe({0, 20 + STAND, 0}, {4, STAND, 0}));
}

TEST_F(WalkProbeTest, NoFloorBeyondTheEdge)
{
    // After four steps, at 1.28 m, the probe's trailing side is at 0.78 and still over the block.
    // After five, at 1.6 m, it is at 1.1, past the edge at x = 1.
    builder_.box({-5, -1, -5}, {1, 0, 5});
    const auto result = probe({0, STAND, 0}, {3, STAND, 0});
    ASSERT_FALSE(result);
    // The fifth 16 u step leaves the probe's whole foot beyond the edge.
    EXPECT_EQ(result.error(), "no_floor at (0, 80, 45)");
}

} // namespace
} // namespace world::nav

// Slide and step moves through small worlds, and the sweep against other
// pawns' cylinders.
#include "player/walk_slide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/collision_worlds.hpp"

namespace player::walk {
namespace {

using test_worlds::SoupBuilder;
using world::physics::PhysicsWorld;

// Sweeps a walker 0.4 m in radius and 1 m in half height through small soups of boxes and quads,
// first with slide_move and then with step_move. The last tests sweep it against other pawns'
// cylinders, which needs no PhysicsWorld. Sweeps stop 0.01 m short of what they touch, and the
// expected numbers contain that gap: a wall at x = 1 stops the centre at 1 - 0.4 - 0.01 = 0.59.
constexpr world::physics::Cylinder WALKER{0.4f, 1.0f};
constexpr float STANDING = 1.01f; // the walker's centre over a floor at y = 0

void expect_near(glm::vec3 got, glm::vec3 want, float tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Holds the collision soup of one case. The callback fills a builder during construction and the
// result goes into `physics` at once, so context() can be used for sweeps straight away.
struct World {
    explicit World(const std::function<void(SoupBuilder&)>& build)
    {
        SoupBuilder builder;
        build(builder);
        builder.add_to(physics);
    }
    world::nav::SweepContext context() const { return {physics, {}, WALKER}; }
    PhysicsWorld physics;
};

TEST(SlideMove, StopsAndSlides)
{
    struct Case {
        const char* name;
        std::function<void(SoupBuilder&)> build;
        glm::vec3 motion;
        glm::vec3 end;
        std::size_t hits;
    };
    const auto wall = [](SoupBuilder& b) { b.box({1, -5, -5}, {2, 5, 5}); };
    const auto corner = [](SoupBuilder& b) { b.box({1, -5, -5}, {2, 5, 5}).box({-5, -5, 1}, {5, 5, 2}); };
    // In the corner both walls are met at 0.59: one contact takes away the motion along one axis,
    // the other contact the rest, which makes two hits.
    const Case cases[] = {
        {"a tiny motion moves nothing", wall, {1e-7f, 0, 0}, {0, 0, 0}, 0},
        {"open space", wall, {0, 0, 2}, {0, 0, 2}, 0},
        // Contact at x = 0.59 after 0.295 along z; the rest of z (0.705) slides on.
        {"diagonally into a wall, carried along it", wall, {2, 0, 1}, {0.59f, 0, 1.0f}, 1},
        {"into a corner of two walls", corner, {2, 0, 2}, {0.59f, 0, 0.59f}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const World world(c.build);
        glm::vec3 position(0.0f);
        const SlideResult result = slide_move(world.context(), position, c.motion);
        expect_near(result.end, c.end);
        // slide_move also moves the position it is given, and that has to agree with the end it
        // returns.
        expect_near(position, c.end);
        EXPECT_EQ(result.hits.size(), c.hits);
        EXPECT_FALSE(world.physics.cylinder_overlaps(WALKER, result.end, {}));
    }
}

TEST(SlideMove, FourContactsEndTheMove)
{
    // A narrow wedge opening towards -x: every slide along one side runs into
    // the other.
    const World world([](SoupBuilder& b) {
        b.quad({0, -5, 0}, {0, 5, 0}, {-10, 5, 1.0f}, {-10, -5, 1.0f});
        b.quad({0, -5, 0}, {-10, -5, -1.0f}, {-10, 5, -1.0f}, {0, 5, 0});
    });
    glm::vec3 position(-8.0f, 0.0f, 0.0f);
    // The sides are about 0.1·|x| from the axis, so the radius plus the gap fits only up to about
    // x = -4.1. The 20 m of motion can't be used up before that, and the fourth contact ends the
    // move.
    const SlideResult result = slide_move(world.context(), position, {20, 0, 0.5f});
    EXPECT_EQ(result.hits.size(), 4u);
    EXPECT_LT(position.x, 0.0f);
    EXPECT_FALSE(world.physics.cylinder_overlaps(WALKER, position, {}));
}

TEST(StepMove, ClimbsLowStepsOnly)
{
    struct Case {
        const char* name;
        std::function<void(SoupBuilder&)> build;
        glm::vec3 motion;
        glm::vec3 end;
        bool hit;
    };
    // The box begins at x = 1, where the motion also ends. A climbed step therefore leaves the
    // centre right above its front edge, raised by the full height; a refused one acts as a wall
    // and stops it at 0.59.
    const auto step = [](float height) {
        return [height](SoupBuilder& b) { test_worlds::floor_slab(b).box({1, 0, -5}, {3, height, 5}); };
    };
    const Case cases[] = {
        {"a half-metre step is climbed", step(0.5f), {1, 0, 0}, {1, STANDING + 0.5f, 0}, false},
        {"a 0.75 m step is not", step(0.75f), {1, 0, 0}, {0.59f, STANDING, 0}, true},
        {"a step under a low ceiling gains nothing",
         [](SoupBuilder& b) {
             // On the step the walker's top would be at 2.51 m, above the ceiling's underside at
             // 2.1 m. Raised, it would meet that block at 0.7 - 0.41 = 0.29, short of the 0.59
             // reached by sliding along the floor.
             test_worlds::floor_slab(b).box({1, 0, -5}, {3, 0.5f, 5}).box({0.7f, 2.1f, -5}, {3, 3, 5});
         },
         {1, 0, 0}, {0.59f, STANDING, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const World world(c.build);
        const StepResult result = step_move(world.context(), {0, STANDING, 0}, c.motion);
        expect_near(result.end, c.end, 2e-3f);
        EXPECT_EQ(result.hit.has_value(), c.hit);
        EXPECT_FALSE(world.physics.cylinder_overlaps(WALKER, result.end, {}));
    }
}

TEST(StepMove, AWalkableRampIsSlidUpNotStepped)
{
    // y = 0.1·x - 0.05: the walker's rim meets it at once and rides up it.
    const World world([](SoupBuilder& b) { b.quad({-5, -0.55f, -5}, {-5, -0.55f, 5}, {5, 0.45f, 5}, {5, 0.45f, -5}); });
    glm::vec3 slid(0, STANDING, 0);
    const SlideResult slide = slide_move(world.context(), slid, {1, 0, 0});
    ASSERT_EQ(slide.hits.size(), 1u);
    EXPECT_GE(slide.hits[0].normal.y, 0.7f);
    const StepResult step = step_move(world.context(), {0, STANDING, 0}, {1, 0, 0});
    // Compared without tolerance: on a walkable ramp step_move gives back the slide's own result.
    // The ramp's normal has y = 1/√1.01 = 0.995, well over 0.7, and 1 m along it rises about 0.1
    // m.
    EXPECT_EQ(step.end, slide.end);
    ASSERT_TRUE(step.hit);
    EXPECT_EQ(step.hit->normal, slide.hits[0].normal);
    EXPECT_GT(step.end.y, STANDING + 0.05f);
}

TEST(PawnCylinders, StopAndSlideAroundOthers)
{
    struct Case {
        const char* name;
        std::vector<PawnCylinder> others;
        glm::vec3 motion;
        glm::vec3 allowed;
        std::optional<std::size_t> touched;
    };
    const auto at = [](float x, float y, float z) { return PawnCylinder{{x, y, z}, 0.4f, 1.0f}; };
    // For the walker inside a pawn at (0.3, 0, 0.3), the part of (1, 0, 0) that points at the
    // pawn, (0.5, 0, 0.5), is taken away and (0.5, 0, -0.5) remains. A height difference of 2 m
    // equals the two half heights together and already counts as clear.
    const Case cases[] = {
        {"nobody near", {}, {2, 0.5f, 0}, {2, 0.5f, 0}, std::nullopt},
        // Contact when the centres are 0.81 apart: after 0.69 of the 2 m.
        {"head on, the rest pushes into it and goes", {at(1.5f, 0, 0)}, {2, 0, 0}, {0.69f, 0, 0}, 0},
        {"starting inside and moving away", {at(0.3f, 0, 0)}, {-1, 0, 0}, {-1, 0, 0}, std::nullopt},
        {"starting inside and moving towards it slides around", {at(0.3f, 0, 0.3f)}, {1, 0, 0},
         {0.5f, 0, -0.5f}, 0},
        {"far enough above never touches", {at(1.0f, 2.0f, 0)}, {2, 0, 0}, {2, 0, 0}, std::nullopt},
        {"the later of two in line is not reached", {at(3.0f, 0, 0), at(1.5f, 0, 0)}, {4, 0, 0}, {0.69f, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PawnSweep sweep = sweep_pawn_cylinders(at(0, 0, 0), c.motion, c.others);
        expect_near(sweep.motion, c.allowed, 1e-4f);
        // The index refers to `others` and not to the order of contact: the nearer pawn at x = 1.5
        // stands second in its list, hence 1.
        EXPECT_EQ(sweep.touched, c.touched);
    }
}

TEST(PawnCylinders, ThreePassesAtMost)
{
    // Hemmed in on three sides: each pass touches one cylinder and the rest
    // of the motion is dropped after the third.
    const std::vector<PawnCylinder> ring = {
        {{1.0f, 0, 0}, 0.4f, 1.0f}, {{0.3f, 0, 0.95f}, 0.4f, 1.0f}, {{0.3f, 0, -0.95f}, 0.4f, 1.0f}};
    const PawnSweep sweep = sweep_pawn_cylinders({{0, 0, 0}, 0.4f, 1.0f}, {3, 0, 0.4f}, ring);
    EXPECT_TRUE(sweep.touched);
    // The request is about 3 m long; less than 0.5 m of it may survive between the three pawns.
    EXPECT_LT(glm::length(sweep.motion), 0.5f);
}

} // namespace
} // namespace player::walk

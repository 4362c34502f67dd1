// The physics layer's box cast: layers, nearest hit, and casts starting inside.
#include "world/physics.hpp"

#include <gtest/gtest.h>

namespace world::physics {
namespace {

constexpr glm::quat NO_TURN{1.0f, 0.0f, 0.0f, 0.0f};
constexpr glm::vec3 CUBE{0.2f};
constexpr glm::vec3 BACK{0.0f, 0.0f, 1.0f};

TEST(PhysicsCastBox, NearestHitOnTheMask)
{
    struct Wall {
        float near_face; // z of the face towards the origin
        LayerMask layers;
    };
    struct Case {
        const char* name;
        std::vector<Wall> walls;
        LayerMask mask;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"nothing in the world", {}, 0x121, std::nullopt},
        {"wall 1 m behind stops the cube 0.8 m out", {{1.0f, 1u << 0}}, 0x121, 0.8f},
        {"wall on layer 5", {{1.0f, 1u << 5}}, 0x121, 0.8f},
        {"wall on layer 8", {{2.0f, 1u << 8}}, 0x121, 1.8f},
        {"wall on another layer is not seen", {{1.0f, 1u << 1}}, 0x121, std::nullopt},
        {"nearest of two", {{3.0f, 1u}, {1.5f, 1u}}, 0x121, 1.3f},
        {"wall beyond the distance", {{4.0f, 1u}}, 0x121, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld world;
        for (const Wall& w : c.walls)
            world.add_static_box({0.0f, 0.0f, w.near_face + 0.1f}, {5.0f, 5.0f, 0.1f}, NO_TURN, w.layers);
        const auto hit = world.cast_box({}, CUBE, BACK, 3.6f, c.mask);
        ASSERT_EQ(hit.has_value(), c.want.has_value());
        if (hit) {
            EXPECT_NEAR(hit->distance, *c.want, 1e-3f);
            EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
        }
    }
}

TEST(PhysicsCastBox, IgnoresWhatOverlapsAtTheStart)
{
    PhysicsWorld world;
    // The origin sits inside a big box; a wall stands 2 m behind.
    world.add_static_box({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, NO_TURN, 1u);
    const ColliderId wall = world.add_static_box({0.0f, 0.0f, 2.1f}, {5.0f, 5.0f, 0.1f}, NO_TURN, 1u);
    const auto hit = world.cast_box({}, CUBE, BACK, 3.6f, 0x121);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, wall);
    EXPECT_NEAR(hit->distance, 1.8f, 1e-3f);

    // Without the wall the enclosing box is not a hit at all.
    EXPECT_TRUE(world.remove(wall));
    EXPECT_FALSE(world.cast_box({}, CUBE, BACK, 3.6f, 0x121));
    EXPECT_EQ(world.collider_count(), 1u);
    world.clear();
    EXPECT_EQ(world.collider_count(), 0u);
}

TEST(PhysicsCastBox, TurnedBoxes)
{
    PhysicsWorld world;
    // A wall turned a quarter turn about Y: its thin side faces +X.
    world.add_static_box({1.1f, 0.0f, 0.0f}, {5.0f, 5.0f, 0.1f}, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)), 1u);
    const auto hit = world.cast_box({}, CUBE, {1.0f, 0.0f, 0.0f}, 3.0f, ALL_LAYERS);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 0.8f, 1e-3f);
}

} // namespace
} // namespace world::physics

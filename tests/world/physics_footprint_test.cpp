// Cylinder casts past triangles at the edge of the band the cylinder sweeps
// (seen from above), and onto floor triangles only partly under its cap.
#include "world/physics.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace world::physics {
namespace {

constexpr Cylinder PAWN{0.5f, 1.0f};

ColliderId triangle(PhysicsWorld& world, glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    MeshCollider mesh;
    mesh.soup.vertices = {a, b, c};
    mesh.soup.triangles = {{0, 1, 2}};
    return world.add_triangle_mesh(std::move(mesh));
}

TEST(CylinderFootprint, TrianglesBesideTheSweptBand)
{
    struct Case {
        const char* name;
        glm::vec3 a, b, c;      // the triangle
        glm::vec3 origin, direction;
        std::optional<float> distance; // none: no hit
    };
    const glm::vec3 DOWN{0, -1, 0}, EAST{1, 0, 0};
    const Case cases[] = {
        {"a floor triangle whose corner reaches under the cap", {0.45f, 0, 0}, {2, 0, -1}, {2, 0, 1}, {0, 2, 0}, DOWN,
         0.99f},
        {"a floor triangle just beyond the cap", {0.52f, 0, 0}, {2, 0, -1}, {2, 0, 1}, {0, 2, 0}, DOWN, std::nullopt},
        {"a wall beside the path", {-1, 0, 0.52f}, {5, 0, 0.52f}, {2, 3, 1.5f}, {0, 1, 0}, EAST, std::nullopt},
        {"a corner reaching into the path", {3, 1, 0.45f}, {3, 3, 2}, {4, 0, 2}, {0, 1, 0}, EAST, 2.759f},
        {"a post ahead across the path", {3, -1, 0.4f}, {3, 3, 0.4f}, {3, 3, 2}, {0, 1, 0}, EAST, 2.684f},
        {"a post ahead beside the path", {3, -1, 0.52f}, {3, 3, 0.52f}, {3, 3, 2}, {0, 1, 0}, EAST, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld world;
        triangle(world, c.a, c.b, c.c);
        const auto hit = world.cast_cylinder(PAWN, c.origin, c.direction, 5.0f, {});
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (hit)
            EXPECT_NEAR(hit->distance, *c.distance, 5e-3f);
    }
}

TEST(CylinderFootprint, ACapRestingOnAFloorMeetsItAtOnce)
{
    // Resting a skin above a floor of two triangles and pressing down: the
    // contact is at the start, on the floor's face.
    PhysicsWorld world;
    triangle(world, {-2, 0, -2}, {2, 0, -2}, {2, 0, 2});
    triangle(world, {-2, 0, -2}, {2, 0, 2}, {-2, 0, 2});
    const auto hit = world.cast_cylinder(PAWN, {0.3f, 1.01f, 0.1f}, {0, -1, 0}, 1.0f, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->distance, 0.0f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(hit->point.y, 0.01f, 1e-5f) << "a point of the bottom cap";
    EXPECT_LE(std::hypot(hit->point.x - 0.3f, hit->point.z - 0.1f), 0.5f + 1e-5f);
}

} // namespace
} // namespace world::physics

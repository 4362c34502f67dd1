/*
 * Pins the conversion between the served game's units and the engine's. Integer rotators become
 * quaternions, and points, directions and yaw move between two axis systems of different scale.
 * The first table fixes exact quaternion components, while the second checks what the rotation
 * does to the forward axis.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "world/map.hpp"

namespace world::map {
namespace {

// Compares component by component, so q and -q fail against each other although they are the same
// rotation; the expected values therefore fix the sign too.
void expect_quat(const glm::quat& got, const glm::quat& want, float tolerance = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

void expect_vec(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(RotatorToQuat, ReferenceTable)
{
    struct Case {
        std::int32_t pitch, yaw, roll;
        glm::quat want; // w, x, y, z
    };
    // 65536 units make a full turn. A value of 16384 is 90 degrees, whose half angle gives
    // 0.707107 in w and in one axis.
    const Case cases[] = {
        {0, 0, 0, glm::quat(1, 0, 0, 0)},
        {16384, 0, 0, glm::quat(0.707107f, 0.707107f, 0, 0)},
        {0, 16384, 0, glm::quat(-0.707107f, 0, 0.707107f, 0)},
        {0, 0, 16384, glm::quat(-0.707107f, 0, 0, 0.707107f)},
        {1000, 2000, 3000, glm::quat(0.984658f, 0.060909f, -0.087794f, -0.137954f)},
        {-5000, 30000, 12000, glm::quat(0.020183f, -0.497488f, 0.824996f, 0.267358f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.roll);
        expect_quat(rotator_to_quat(c.pitch, c.yaw, c.roll), c.want, 2e-6f);
    }
}

TEST(RotatorToQuat, TurnsTheForwardAxisAsTheServedGameDoes)
{
    const glm::vec3 forward(0, 0, -1);
    struct Case {
        const char* name;
        std::int32_t pitch, yaw, roll;
        glm::vec3 want;
    };
    const Case cases[] = {
        {"quarter yaw turns +X into +Y", 0, 16384, 0, {1, 0, 0}},
        {"pitch up", 16384, 0, 0, {0, 1, 0}},
        {"half yaw turns around", 0, 32768, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_vec(rotator_to_quat(c.pitch, c.yaw, c.roll) * forward, c.want);
    }
    // A full turn more in any component is the same rotation (up to the quaternion's sign).
    const glm::quat a = rotator_to_quat(1000, 2000, 3000);
    // Each full turn flips the quaternion's sign, and three of them leave it flipped, so the test
    // compares a rotated vector instead of the components.
    const glm::quat b = rotator_to_quat(1000 + 65536, 2000 - 65536, 3000 + 65536);
    expect_vec(a * glm::vec3(0.3f, -0.5f, 0.8f), b * glm::vec3(0.3f, -0.5f, 0.8f), 2e-4f);
}

TEST(ServedGameUnits, PointsDirectionsAndYaw)
{
    // Axes are reordered and divided by 50: y gives 200/50 = 4, z gives 50/50 = 1, and x gives
    // -100/50 = -2. Directions below are reordered but not scaled.
    expect_vec(engine_point({100, 200, 50}), {4, 1, -2});
    expect_vec(engine_direction({0, 0, 1}), {0, 1, 0});
    expect_vec(served_point(engine_point({100, 200, 50})), {100, 200, 50}, 1e-3f);
    expect_vec(yaw_forward(16384), {1, 0, 0});
    expect_vec(yaw_forward(0), {0, 0, -1});
}

} // namespace
} // namespace world::map

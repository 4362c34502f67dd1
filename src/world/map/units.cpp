/*
 * Converts between the served axes and units and the engine's. Directions are just reordered,
 * points also lose the engine scale, and turns given as integer pitch, yaw and roll become radians
 * and then a quaternion. The three axis rotations are multiplied into one matrix, which the
 * quaternion conversion reads; nothing here keeps state.
 */
#include "world/map.hpp"

#include <cmath>

namespace world::map {
namespace {

// Right-handed rotations about the engine axes (column-major, m[column][row]).
glm::mat3 rotation_x(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return glm::mat3(1, 0, 0, 0, c, s, 0, -s, c);
}

glm::mat3 rotation_y(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return glm::mat3(c, 0, -s, 0, 1, 0, s, 0, c);
}

glm::mat3 rotation_z(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return glm::mat3(c, s, 0, -s, c, 0, 0, 0, 1);
}

// A rotation matrix to a quaternion, branching on the diagonal (Day's method);
// the sign is the one the branch yields.
glm::quat matrix_to_quat(const glm::mat3& m)
{
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    // Each branch picks the component whose fourfold square is at least 1 for a rotation matrix,
    // so the square root never nears zero and the division stays stable. glm::quat takes w first.
    // The identity reaches the last branch: four_wsq is 4, inv is 0.25 and w becomes 1.
    if (m22 <= 0.0f) {
        const float dif10 = m11 - m00;
        const float omm22 = 1.0f - m22;
        if (dif10 <= 0.0f) {
            const float four_xsq = omm22 - dif10;
            const float inv = 0.5f / std::sqrt(four_xsq);
            return glm::quat((m12 - m21) * inv, four_xsq * inv, (m01 + m10) * inv, (m02 + m20) * inv);
        }
        const float four_ysq = omm22 + dif10;
        const float inv = 0.5f / std::sqrt(four_ysq);
        return glm::quat((m20 - m02) * inv, (m01 + m10) * inv, four_ysq * inv, (m12 + m21) * inv);
    }
    const float sum10 = m11 + m00;
    const float opm22 = 1.0f + m22;
    if (sum10 <= 0.0f) {
        const float four_zsq = opm22 - sum10;
        const float inv = 0.5f / std::sqrt(four_zsq);
        return glm::quat((m01 - m10) * inv, (m02 + m20) * inv, (m12 + m21) * inv, four_zsq * inv);
    }
    const float four_wsq = opm22 + sum10;
    const float inv = 0.5f / std::sqrt(four_wsq);
    return glm::quat(four_wsq * inv, (m12 - m21) * inv, (m20 - m02) * inv, (m01 - m10) * inv);
}

} // namespace

glm::vec3 engine_direction(const glm::vec3& served)
{
    return {served.y, served.z, -served.x};
}

// Undoes the axis order of engine_direction and then the scale: served (1, 2, 3) maps to engine
// (2, 3, -1), which comes back here as (1, 2, 3) before the division.
glm::vec3 served_point(const glm::vec3& engine)
{
    return glm::vec3{-engine.z, engine.x, engine.y} / unit_scale;
}

glm::vec3 yaw_forward(std::int32_t yaw)
{
    // Yaw 0 gives (0, 0, -1), the served +x axis. A quarter turn gives (1, 0, 0), the served +y
    // axis.
    const float angle = static_cast<float>(yaw) * rotator_radians;
    return {std::sin(angle), 0.0f, -std::cos(angle)};
}

glm::quat rotator_to_quat(std::int32_t pitch, std::int32_t yaw, std::int32_t roll)
{
    // Yaw is negated below because a positive rotation_y swings -z towards -x, while yaw_forward
    // turns it towards +x; the two must agree.
    const float pitch_angle = static_cast<float>(pitch) * rotator_radians;
    const float yaw_angle = static_cast<float>(yaw) * rotator_radians;
    const float roll_angle = static_cast<float>(roll) * rotator_radians;
    // Roll first, then pitch, then yaw, carried through the axis change.
    const glm::mat3 m = rotation_y(-yaw_angle) * rotation_x(pitch_angle) * rotation_z(-roll_angle);
    return matrix_to_quat(m);
}

} // namespace world::map

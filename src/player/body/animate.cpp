/*
 * Stateless helpers that measure ragdoll joints, read squad codes and probe for free space. The
 * joint angles are split into swing and twist with the help of the shortest-arc rotation. The
 * distance probe repeats the single-spot test at growing distances, so both share one idea of what
 * counts as free.
 */
#include "player/body/animate.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"

namespace player::body::animate {
namespace {

constexpr float PI = 3.14159265f;

std::string degrees(float radians)
{
    return fmt::format("{:.0f}", radians * 57.29578f);
}

} // namespace

glm::quat shortest_arc(glm::vec3 from, glm::vec3 to)
{
    // For unit vectors, 1 + dot and the cross product form a multiple of the half-angle
    // quaternion, so normalizing is enough and no trigonometry is needed.
    const float d = glm::dot(from, to);
    // For opposite vectors that sum is almost zero and cannot be normalized. Any axis
    // perpendicular to `from` gives the half turn; z steps in when `from` lies along x and the
    // first cross product vanishes.
    if (d < -0.999999f) {
        glm::vec3 axis = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), from);
        if (glm::dot(axis, axis) < 1e-12f)
            axis = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), from);
        return glm::angleAxis(PI, glm::normalize(axis));
    }
    const glm::vec3 c = glm::cross(from, to);
    return glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z));
}

std::pair<float, float> rotation_angle(glm::quat body_a, glm::quat frame_a, glm::quat body_b, glm::quat frame_b)
{
    const glm::quat wa = body_a * frame_a;
    const glm::quat wb = body_b * frame_b;
    // The rotation of frame a as seen from frame b. How far it tilts the y axis is the swing.
    const glm::quat r = glm::conjugate(wb) * wa;
    const glm::vec3 e = r * glm::vec3(0.0f, 1.0f, 0.0f);
    const float c = e.y / glm::length(e);
    const float swing = zeds::ragdoll::polynomial_acos(c);
    const glm::quat s = shortest_arc(glm::vec3(0.0f, 1.0f, 0.0f), e / glm::length(e));
    // Taking the swing out leaves the turn about y, as r equals s * t.
    const glm::quat t = glm::conjugate(s) * r;
    const glm::vec3 axis(t.x, t.y, t.z);
    const float length = glm::length(axis);
    float twist = 0.0f;
    // A near-zero axis means no twist, and an axis that is not mainly along y is not counted as
    // one.
    if (length >= 0.00000001f && std::abs(axis.y / length) > 0.5f) {
        twist = 2.0f * std::atan2(length, t.w);
        // Folds the angle to the shorter way round: 270 degrees becomes 90.
        if (twist > PI)
            twist = 2.0f * PI - twist;
    }
    return {swing, twist};
}

std::string joined_names(std::span<const zeds::ragdoll::JointTracker> joints,
                         std::span<const zeds::ragdoll::RagdollPart> parts)
{
    std::string out;
    for (const zeds::ragdoll::JointTracker& joint : joints) {
        if (!out.empty())
            out += ' ';
        out += fmt::format("{}:swing={}/{},twist={}/{}", parts[joint.part1].name, degrees(joint.max_swing),
                           degrees(joint.cone_limit), degrees(joint.max_twist), degrees(joint.twist_limit));
    }
    return out;
}

std::vector<SquadEntry> parse_squad(std::string_view code, std::span<const SquadKey> table)
{
    std::vector<SquadEntry> squad;
    std::string digits;
    for (const char ch : code) {
        if (ch >= '0' && ch <= '9') {
            digits += ch;
            continue;
        }
        // A letter without digits counts once. A number too large for 64 bits also stays at 1,
        // because from_chars reports an error.
        std::uint64_t count = 1;
        if (!digits.empty()) {
            std::uint64_t read = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
            if (error == std::errc{} && end == digits.data() + digits.size())
                count = read;
        }
        // Cleared before the key lookup, so a count in front of an unknown character does not
        // carry over to the next letter.
        digits.clear();
        const SquadKey* key = nullptr;
        for (const SquadKey& candidate : table)
            if (pkg_assets::text::equals_ignoring_ascii_case(candidate.key, std::string_view(&ch, 1))) {
                key = &candidate;
                break;
            }
        if (!key || !key->zed_class)
            continue;
        // A count of 0 still adds an entry, without a class, whereas an unknown key adds none.
        squad.push_back(count > 0 ? SquadEntry{key->zed_class, count} : SquadEntry{std::nullopt, 0});
    }
    return squad;
}

std::optional<glm::vec3> spot_free_above(const ProbeContext& context, glm::vec3 point)
{
    constexpr int TRIES = 22; // lifts 0, 2, ... 42
    const auto free_at = [&](float lift) {
        const glm::vec3 spot = point + glm::vec3(0.0f, 0.0f, lift);
        return context.physics.cylinder_overlaps(context.shape, world::map::engine_point(spot), context.filter)
                   ? std::nullopt
                   : std::optional<glm::vec3>(spot);
    };
    std::optional<glm::vec3> spot;
    for (int i = 0; i < TRIES && !spot; ++i)
        spot = free_at(2.0f * static_cast<float>(i));
    if (!spot)
        spot = free_at(44.0f);
    // Just the lowest free spot is held against the brush. If it lies outside, higher lifts are
    // not tried.
    if (!spot || !world::zvolume::inside_brush(context.brush, *spot))
        return std::nullopt;
    return spot;
}

float clear_distance(const ProbeContext& context, glm::vec3 start, glm::vec3 direction)
{
    if (!spot_free_above(context, start))
        return 0.0f;
    // Every probe starts from the original height, so lifts do not add up. If the spot at 400 is
    // the first to fail, the result is 300; the space between two steps is not tested.
    for (int k = 1; k <= 9; ++k)
        if (!spot_free_above(context, start + direction * (100.0f * static_cast<float>(k))))
            return 100.0f * static_cast<float>(k - 1);
    return spot_free_above(context, start + direction * 1000.0f) ? 1000.0f : 900.0f;
}

} // namespace player::body::animate

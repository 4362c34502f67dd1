/*
 * Turns a wanted motion into the one that the level and other pawns allow. slide_move spends the
 * motion sweep by sweep, and step_move runs it along the plain path and, if that is blocked, along
 * a raised one, keeping whichever gets further. sweep_pawn_cylinders does its work with circles in
 * the horizontal plane; the walk calls it first and passes the shortened motion on to the level
 * moves. No state is shared, so results depend on the arguments alone.
 */
#include "player/walk_slide.hpp"

#include <cmath>

namespace player::walk {
namespace {

using world::nav::SweepContext;
using world::nav::SweepHit;

constexpr float NO_MOTION = 1e-6f;
constexpr int MAX_SLIDES = 4;
constexpr float STEP_HEIGHT = 0.7f;
// Smallest upward part of a floor's normal, a slope of about 45.6 degrees.
constexpr float WALKABLE = 0.7f;
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};

float horizontal_distance(glm::vec3 a, glm::vec3 b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

SlideResult slide_move(const SweepContext& context, glm::vec3& position, glm::vec3 motion)
{
    SlideResult result;
    glm::vec3 remaining = motion;
    float length = glm::length(remaining);
    for (int sweep = 0; sweep < MAX_SLIDES && length >= NO_MOTION; ++sweep) {
        // The loop's length test keeps this division away from zero.
        const glm::vec3 direction = remaining / length;
        const auto hit = world::nav::sweep_cylinder(context, position, direction, length);
        if (!hit) {
            position += remaining;
            break;
        }
        position += direction * hit->distance;
        result.hits.push_back(*hit);
        // A hit at 0.25 of a motion of length 1 leaves 0.75 to slide with. After four hits the
        // rest is dropped.
        remaining *= 1.0f - hit->distance / length;
        // The part into the surface goes, whichever way it points.
        remaining -= hit->normal * glm::dot(remaining, hit->normal);
        length = glm::length(remaining);
    }
    result.end = position;
    return result;
}

StepResult step_move(const SweepContext& context, glm::vec3 start, glm::vec3 motion)
{
    glm::vec3 plain_end = start;
    SlideResult plain = slide_move(context, plain_end, motion);
    StepResult plain_result{plain_end, std::nullopt};
    if (!plain.hits.empty())
        plain_result.hit = plain.hits.back();
    // A clear path, or one whose last hit is a walkable slope, needs no step.
    if (!plain_result.hit || plain_result.hit->normal.y >= WALKABLE)
        return plain_result;

    const auto ceiling = world::nav::sweep_cylinder(context, start, UP, STEP_HEIGHT);
    const float headroom = ceiling ? ceiling->distance : STEP_HEIGHT;
    glm::vec3 raised = start + UP * headroom;
    slide_move(context, raised, motion);
    // Reaches 0.7 below the starting height, so a raised move can also come down on a lower floor.
    const auto floor = world::nav::sweep_cylinder(context, raised, -UP, headroom + STEP_HEIGHT);
    if (!floor || floor->normal.y < WALKABLE)
        return plain_result;
    const glm::vec3 stepped = raised - UP * floor->distance;
    // The margin makes near ties keep the plain move together with its hit.
    if (horizontal_distance(stepped, start) > horizontal_distance(plain_end, start) + 1e-4f)
        return StepResult{stepped, std::nullopt};
    return plain_result;
}

namespace {

struct PawnContact {
    // Fraction of the remaining motion, from 0 to 1, not seconds.
    float time = 0.0f;
    glm::vec2 normal{1.0f, 0.0f};
    std::size_t index = 0;
};

glm::vec2 unit_or_x(glm::vec2 v)
{
    const glm::vec2 unit = v / glm::length(v);
    return std::isfinite(unit.x) && std::isfinite(unit.y) ? unit : glm::vec2(1.0f, 0.0f);
}

std::optional<PawnContact> pawn_contact(glm::vec2 position, glm::vec2 remaining, float mover_radius,
                                        const PawnCylinder& other, std::size_t index)
{
    const glm::vec2 rel = position - glm::vec2(other.center.x, other.center.z);
    const float reach = other.radius + mover_radius + 0.01f;
    const float rel_squared = glm::dot(rel, rel);
    if (rel_squared <= reach * reach) {
        // Already overlapping: motion further in is stopped, motion outward is free, so two pawns
        // can part.
        if (glm::dot(remaining, rel) < 0.0f)
            return PawnContact{0.0f, unit_or_x(rel), index};
        return std::nullopt;
    }
    const float a = glm::dot(remaining, remaining);
    const float b = 2.0f * glm::dot(remaining, rel);
    if (!(b < 0.0f))
        return std::nullopt;
    const float discriminant = b * b - 4.0f * a * (rel_squared - reach * reach);
    if (discriminant < 0.0f)
        return std::nullopt;
    // The smaller root is the entry. From 3 away with a reach of 1 and a motion of 4 straight at
    // it, s = (24 - 8) / 32 = 0.5, so the mover goes 2 and stops at 1.
    const float s = (-b - std::sqrt(discriminant)) / (2.0f * a);
    if (!(s <= 1.0f))
        return std::nullopt;
    return PawnContact{std::max(s, 0.0f), unit_or_x(rel + remaining * s), index};
}

} // namespace

PawnSweep sweep_pawn_cylinders(const PawnCylinder& mover, glm::vec3 motion, const std::vector<PawnCylinder>& others)
{
    constexpr int MAX_PASSES = 3;
    glm::vec2 position(mover.center.x, mover.center.z);
    glm::vec2 remaining(motion.x, motion.z);
    glm::vec2 allowed(0.0f);
    std::optional<std::size_t> touched;
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        if (glm::dot(remaining, remaining) < 1e-12f)
            break;
        std::optional<PawnContact> earliest;
        for (std::size_t i = 0; i < others.size(); ++i) {
            const PawnCylinder& other = others[i];
            // Uses the starting height; vertical motion is not considered.
            if (std::abs(mover.center.y - other.center.y) >= other.half_height + mover.half_height)
                continue;
            const auto contact = pawn_contact(position, remaining, mover.radius, other, i);
            if (contact && (!earliest || contact->time < earliest->time))
                earliest = contact;
        }
        if (!earliest) {
            allowed += remaining;
            remaining = glm::vec2(0.0f);
            break;
        }
        allowed += remaining * earliest->time;
        position += remaining * earliest->time;
        remaining *= 1.0f - earliest->time;
        // Takes away just the part that points inward, so the mover slides round the cylinder.
        remaining -= earliest->normal * std::min(glm::dot(remaining, earliest->normal), 0.0f);
        touched = earliest->index;
    }
    return PawnSweep{{allowed.x, motion.y, allowed.y}, touched};
}

} // namespace player::walk

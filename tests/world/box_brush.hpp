/*
 * Builds the box face by face from its two corners, holding one coordinate at lo or hi while the
 * other two run round the square; opposite faces run the same way round, so their order does not
 * tell inside from outside.
 */
#pragma once
// A closed axis-aligned box as a volume brush: six squares.
#include <glm/vec3.hpp>

#include "world/zvolume.hpp"

namespace world::testing {

inline world::zvolume::VolumeBrush box_brush(glm::vec3 lo, glm::vec3 hi)
{
    return {
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
    };
}

} // namespace world::testing

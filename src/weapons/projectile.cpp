#include "weapons/projectile.hpp"

#include <algorithm>
#include <cmath>

namespace weapons::projectile {

std::optional<float> segment_hits_cylinder(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius,
                                           float half_height)
{
    const glm::vec3 o = origin - centre;
    std::optional<float> best;
    auto keep = [&](float t) {
        if (t >= 0.0f && (!best || t < *best))
            best = t;
    };
    const float a = direction.x * direction.x + direction.z * direction.z;
    if (std::sqrt(a) >= 1e-9f) {
        const float b = o.x * direction.x + o.z * direction.z;
        const float c = o.x * o.x + o.z * o.z - radius * radius;
        const float disc = b * b - a * c;
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            for (const float t : {(-b - root) / a, (-b + root) / a})
                if (std::abs(o.y + t * direction.y) <= half_height)
                    keep(t);
        }
    }
    if (direction.y != 0.0f)
        for (const float cap : {half_height, -half_height}) {
            const float t = (cap - o.y) / direction.y;
            const float x = o.x + t * direction.x, z = o.z + t * direction.z;
            if (x * x + z * z <= radius * radius)
                keep(t);
        }
    return best;
}

} // namespace weapons::projectile

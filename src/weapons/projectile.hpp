#pragma once
// Projectile hit tests shared with other sight lines.
#include <glm/glm.hpp>

#include <optional>

namespace weapons::projectile {

// The smallest t >= 0 at which the ray origin + t * direction (unit) meets a
// vertical cylinder's side or caps (centre, radius, half height; engine
// units). A ray without a horizontal part is tested against the caps only.
std::optional<float> segment_hits_cylinder(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius,
                                           float half_height);

} // namespace weapons::projectile

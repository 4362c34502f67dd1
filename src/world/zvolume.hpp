#pragma once
// Volume brushes: a volume actor's brush as world-space polygons, and whether
// a point lies inside one. Served-game units and axes throughout.
#include <glm/vec3.hpp>

#include <span>
#include <vector>

#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"

namespace world::zvolume {

using Polygon = std::vector<glm::vec3>;
using VolumeBrush = std::vector<Polygon>;

// The actor's Brush with its Location, PrePivot and Rotation applied; empty
// when the actor has no readable brush model of this package.
VolumeBrush read_volume_brush(const pkg_assets::package::Package& level,
                              const pkg_assets::properties::PropertyList& actor);

// Parity of the crossings of a fixed ray with the brush's fan triangles.
bool inside_brush(std::span<const Polygon> brush, const glm::vec3& point);

} // namespace world::zvolume

#pragma once
// Volume brushes: a volume actor's brush as world-space polygons, and whether
// a point lies inside one. Served-game units and axes throughout.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/entity.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"
#include "world/spin.hpp"

namespace world::zvolume {

using Polygon = std::vector<glm::vec3>;
using VolumeBrush = std::vector<Polygon>;

// The served game's rotation axes of a rotator (65536 units per turn).
struct BrushAxes {
    glm::vec3 x{1.0f, 0.0f, 0.0f};
    glm::vec3 y{0.0f, 1.0f, 0.0f};
    glm::vec3 z{0.0f, 0.0f, 1.0f};
};
BrushAxes brush_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);

// The polygons of a brush Model export of this package; none when the model,
// its polygon object or the polygons do not read.
std::optional<std::vector<pkg_assets::bsp::BspPolygon>> brush_model_polygons(const pkg_assets::package::Package& level,
                                                                             pkg_assets::package::ObjectRef model);

// The actor's Brush with its Location, PrePivot and Rotation applied; empty
// when the actor has no readable brush model of this package.
VolumeBrush read_volume_brush(const pkg_assets::package::Package& level,
                              const pkg_assets::properties::PropertyList& actor);

// Parity of the crossings of a fixed ray with the brush's fan triangles.
bool inside_brush(std::span<const Polygon> brush, const glm::vec3& point);

// A level actor that asks to be attached to another by its AttachTag.
struct AttachCandidate {
    std::string name;
    std::string attach_tag;
    bool hard = false;
    std::vector<core::Entity> entities;
    glm::vec3 translation{0.0f}; // engine units
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// Pairs each candidate with the first spinner whose Tag or object name is its
// AttachTag (ASCII case ignored); a hard attachment joins the spinner's list
// with its placement relative to the spinner. One text per pair:
// "candidate->spinner:hard" or "candidate->spinner:soft_not_simulated".
std::vector<std::string> attach_to_spinners(std::vector<world::spin::Spinner>& spinners,
                                             const std::vector<AttachCandidate>& candidates);

} // namespace world::zvolume

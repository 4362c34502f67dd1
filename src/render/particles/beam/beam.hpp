#pragma once
// Beams: the jagged polyline of one beam particle (end point, coarse points
// with low-frequency noise, fine points with high-frequency noise) and the
// camera-facing ribbons it is drawn with. Served-game units and axes.
#include "render/particles/effect.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace render::particles::beam {

using pkg_assets::emitter::BeamNoiseScaleKey;
using pkg_assets::emitter::BeamSettings;

using render::particles::BeamPoint;

// Where the segment from start to end first meets the level; none without a hit.
using TraceHitPoint = std::function<std::optional<glm::vec3>(glm::vec3 start, glm::vec3 end)>;

// What the simulation hands over for one beam particle.
struct BeamInput {
    glm::vec3 start{};
    glm::vec3 direction{};
    float length_factor = 0.0f; // velocity mode: the particle's lifetime
    float dynamic_scale = 0.0f; // dynamic mode: the particle's height
};

struct Beam {
    bool has_end_points = false;
    std::optional<std::size_t> end_point; // the end point chosen
    std::vector<BeamPoint> points;
};

// Point counts above this are cut at template build; so are sheet counts.
inline constexpr std::int32_t max_beam_points = 1000;
inline constexpr std::int32_t max_beam_sheets = 16;

// The noise offset of point k of c: three draws, scaled along the beam by the list when given.
glm::vec3 beam_noise(const MinMax3& ranges, std::optional<std::span<const BeamNoiseScaleKey>> scale, float repeats,
                     std::int32_t k, std::int32_t c, glm::vec3 previous, std::uint32_t& random);

// One beam's points; the draws come from `random` in a fixed order (end point
// choice, end point, coarse noise, fine noise).
Beam build_beam(const BeamSettings& settings, const BeamInput& input, std::span<const ResolvedEndPoint> end_points,
                std::uint32_t& random, const TraceHitPoint* trace);

// Appends one ribbon per sheet (half width `width`) and returns the sheet
// count; 0 and nothing appended for fewer than two points.
std::size_t beam_ribbon(const BeamSettings& settings, std::span<const BeamPoint> points, glm::vec3 camera,
                        float width, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& uvs,
                        std::vector<std::uint32_t>& indices);

} // namespace render::particles::beam

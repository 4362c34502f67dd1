#pragma once
// The zed gun's beam as one glowing strip, stretched each frame between the
// ends of the beam the projectile systems traced and turned to face the camera.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>

#include "core/app.hpp"
#include "core/transform.hpp"

namespace weapons::zed_beam {

// Marks the one beam strip.
struct BeamStrip {};

inline constexpr float STRIP_WIDTH = 0.24f; // engine units

// Where the strip lies for a beam from `start` to `end` seen from `camera`
// (engine units): along the beam, across it facing the camera; none for a
// beam too short to draw.
std::optional<core::Transform> strip_placement(glm::vec3 start, glm::vec3 end, glm::vec3 camera);

struct ZedBeamPlugin {
    void build(core::App& app) const;
};

} // namespace weapons::zed_beam

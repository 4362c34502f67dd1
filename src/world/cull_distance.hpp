#pragma once
// Cull distances of level actors' drawn parts: each part is hidden while it
// lies farther from the camera than its cull distance, the distance scaled by
// the field of view so that zooming in brings far parts back.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

#include "core/app.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "render/gpu/components.hpp"

namespace world::cull_distance {

// On one drawn part of an actor with a cull distance.
struct CullDistance {
    std::uint64_t actor = 0;
    float distance = 0.0f; // served-game units; 0 or less: never culled
    glm::vec3 local_min{0.0f};
    glm::vec3 local_max{0.0f};
    glm::vec3 world_min{0.0f};
    glm::vec3 world_max{0.0f};
    bool in_sky = false;
};

// The distance factor of a field of view: tan of half the view, the view
// clamped to 10..85 degrees.
float fov_factor(float fov_degrees);

// Distance (served-game units) from a point to a box, both engine units; 0 inside.
float box_distance(const glm::vec3& point, const glm::vec3& box_min, const glm::vec3& box_max);
// The same in engine units, squared.
float box_distance_squared(const glm::vec3& point, const glm::vec3& box_min, const glm::vec3& box_max);

// Whether a part at an engine distance (given squared) is beyond its cull
// distance (served-game units) seen with this factor.
bool culled(float distance, float d_squared, float factor);

// The part's world box from its local box and its global transform.
void place_box(CullDistance& part, const core::GlobalTransform& transform);

// The log state of apply_cull.
struct CullLog {
    std::optional<double> last; // real-clock seconds of the last log
};

using CullParts = core::Query<const CullDistance&, core::Mut<render::gpu::Visibility>>;
using MainCamera =
    core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>, core::Without<engine::camera::SkyCamera>>;
using SkyCameras = core::Query<const core::GlobalTransform&, core::With<engine::camera::SkyCamera>>;

// Keeps the world boxes of parts whose transform changed.
void update_boxes(core::Query<const core::GlobalTransform&, CullDistance&, core::Changed<core::GlobalTransform>> parts);

// Hides the parts beyond their distance and shows the others; logs
// "cull_distance_view" at once and then at most every 2 s of real time.
void apply_cull(MainCamera main, SkyCameras sky, CullParts parts, std::optional<core::Res<engine::camera::ViewFov>> fov,
                core::Res<core::Time<core::Real>> clock, core::Local<CullLog> log);

// Registers nothing when BH_NO_CULL_DISTANCE is set.
struct CullDistancePlugin {
    void build(core::App& app) const;
};

} // namespace world::cull_distance

/*
 * Each frame, the world boxes of moved parts are rebuilt, then every part's distance from the
 * camera to its box is scaled by a field-of-view factor and compared with the part's cull
 * distance. The result is written as the part's visibility. Boxes and eye positions are in engine
 * units while cull distances are in served-game units, so the unit scale is applied wherever the
 * two meet. The comparison runs on squares; square roots are taken only on frames that write the
 * summary line.
 */
#include "world/cull_distance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map.hpp"

namespace world::cull_distance {
namespace {

constexpr double LOG_PERIOD = 2.0; // real-clock seconds

// What the summary line counts on the frames it is written.
struct Summary {
    std::size_t parts = 0;
    // A set, because several parts can share one actor.
    std::unordered_set<std::uint64_t> actors;
    std::size_t culled_parts = 0;
    std::unordered_set<std::uint64_t> culled_actors;
    std::optional<float> nearest;
    std::optional<float> margin;

    // `d` is in served-game units. An actor counts as culled as soon as one of its parts is, even
    // if others still show.
    void count(const CullDistance& part, bool is_culled, float d, float factor)
    {
        ++parts;
        actors.insert(part.actor);
        if (!is_culled)
            return;
        ++culled_parts;
        culled_actors.insert(part.actor);
        nearest = std::min(nearest.value_or(d), d);
        // How far past its limit the part lies: d 1200, factor 0.9 and distance 1000 give 1080 -
        // 1000 = 80.
        const float beyond = d * factor - part.distance;
        margin = std::min(margin.value_or(beyond), beyond);
    }
};

std::string minimum_text(const std::optional<float>& value)
{
    return value ? fmt::format("{:.0f}", *value) : "none";
}

void log_summary(const Summary& s, const glm::vec3& camera, float fov, float factor)
{
    // Adding 0 turns a negative zero into a plain one.
    const glm::vec3 at = world::map::served_point(camera) + glm::vec3(0.0f);
    havenrun::write_event(
        "cull_distance_view",
        fmt::format("camera_gu=({:.0f}, {:.0f}, {:.0f}) fov={:.1f} factor={:.4f} actors_with_cull={} culled_actors={} "
                    "parts={} culled_parts={} nearest_culled={} min_margin={}",
                    at.x, at.y, at.z, fov, factor, s.actors.size(), s.culled_actors.size(), s.parts, s.culled_parts,
                    minimum_text(s.nearest), minimum_text(s.margin)));
}

} // namespace

float fov_factor(float fov_degrees)
{
    const float fov = std::clamp(fov_degrees, 10.0f, 85.0f);
    // Dividing by 360 halves the angle and turns it into radians at once. 85 degrees gives about
    // 0.916, 10 degrees about 0.087, so zooming in fully stretches a 1000-unit cull distance from
    // about 1091 to about 11430.
    return std::tan(fov * std::numbers::pi_v<float> / 360.0f);
}

float box_distance(const glm::vec3& point, const glm::vec3& box_min, const glm::vec3& box_max)
{
    return std::sqrt(box_distance_squared(point, box_min, box_max)) / world::map::unit_scale;
}

float box_distance_squared(const glm::vec3& point, const glm::vec3& box_min, const glm::vec3& box_max)
{
    // With min <= max, at most one of the two differences is positive on an axis; the zero covers
    // a point between the faces. For a box from 0 to 10, a point at 13 gives max(-13, 3, 0) = 3.
    const glm::vec3 outside = glm::max(glm::max(box_min - point, point - box_max), glm::vec3(0.0f));
    return outside.x * outside.x + outside.y * outside.y + outside.z * outside.z;
}

bool culled(float distance, float d_squared, float factor)
{
    const float limit = distance * world::map::unit_scale;
    // Squaring drops the sign, so the test for a positive distance must stay: without it, a
    // negative distance would cull like a positive one. A part exactly at its limit stays visible.
    return distance > 0.0f && factor * factor * d_squared > limit * limit;
}

void place_box(CullDistance& part, const core::GlobalTransform& transform)
{
    // Inverted start values, so the first corner replaces both.
    glm::vec3 lo(std::numeric_limits<float>::max());
    glm::vec3 hi(std::numeric_limits<float>::lowest());
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of `corner` pick max or min for x, y and z: corner 5 is max x, min y, max z.
        // All eight are needed since a rotation can make any of them the extreme one.
        const glm::vec3 local((corner & 1) ? part.local_max.x : part.local_min.x,
                              (corner & 2) ? part.local_max.y : part.local_min.y,
                              (corner & 4) ? part.local_max.z : part.local_min.z);
        const glm::vec3 placed(transform.matrix * glm::vec4(local, 1.0f));
        lo = glm::min(lo, placed);
        hi = glm::max(hi, placed);
    }
    part.world_min = lo;
    part.world_max = hi;
}

void update_boxes(core::Query<const core::GlobalTransform&, CullDistance&, core::Changed<core::GlobalTransform>> parts)
{
    for (auto [transform, part] : parts)
        place_box(part, transform);
}

void apply_cull(MainCamera main, SkyCameras sky, CullParts parts, std::optional<core::Res<engine::camera::ViewFov>> fov,
                core::Res<core::Time<core::Real>> clock, core::Local<CullLog> log)
{
    const core::GlobalTransform* camera = main.single();
    // Returning here leaves the visibilities and the log time as they were.
    if (!camera)
        return;
    const core::GlobalTransform* sky_camera = sky.single();
    const float view = fov ? (*fov)->degrees : engine::camera::ViewFov{}.degrees;
    const float factor = fov_factor(view);
    const double now = clock->elapsed_seconds_f64();
    const bool log_due = !log->last || now - *log->last >= LOG_PERIOD;
    const glm::vec3 eye = camera->translation();
    // Parts in the sky are measured from the sky camera, or from the main eye when there is none.
    const glm::vec3 sky_eye = sky_camera ? sky_camera->translation() : eye;
    Summary summary;
    for (auto [part, visibility] : parts) {
        const glm::vec3& from = part.in_sky ? sky_eye : eye;
        const float d_squared = box_distance_squared(from, part.world_min, part.world_max);
        const bool is_culled = culled(part.distance, d_squared, factor);
        visibility.set_if_neq(is_culled ? render::gpu::Visibility::Hidden : render::gpu::Visibility::Inherited);
        if (log_due)
            summary.count(part, is_culled, std::sqrt(d_squared) / world::map::unit_scale, factor);
    }
    if (!log_due)
        return;
    log->last = now;
    log_summary(summary, eye, view, factor);
}

void CullDistancePlugin::build(core::App& app) const
{
    if (pkg_assets::platform::env_var("BH_NO_CULL_DISTANCE"))
        return;
    // The chain lets the cull read boxes already rebuilt from this frame's propagated transforms,
    // and visibility propagation then sees the result in the same frame.
    app.add_systems(core::PostUpdate, core::chain(update_boxes, apply_cull)
                                          .after(core::TransformSystems::Propagate)
                                          .before(render::gpu::propagate_visibility));
}

} // namespace world::cull_distance

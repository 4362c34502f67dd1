/*
 * Turns a volume actor's brush into world-space polygons, answers whether a point lies inside
 * them, and ties level actors to spinners by tag. read_volume_brush follows the actor's Brush
 * reference through the model to its polygons and places every vertex. Its result feeds brush_box
 * and inside_brush, where the box serves as a cheap rejection ahead of the crossing count.
 * attach_to_spinners is independent of the brushes and adds to the attachment lists of the
 * spinners it is given.
 */
#include "world/zvolume.hpp"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"

namespace world::zvolume {
namespace {

namespace props = pkg_assets::properties;
using pkg_assets::package::Package;

// One turn of 2 pi divided by 65536 units; 16384 units come to about 1.5708, a quarter turn.
constexpr float rotator_radians = 9.58738e-5f;

// A missing property and one of another type both give the zero vector, so an actor without a
// PrePivot is simply not shifted.
glm::vec3 own_vector(const props::PropertyList& list, const Package& package, std::string_view name)
{
    const props::Property* found = props::find_property(list, package, name);
    const auto* v = found ? std::get_if<props::Vector>(&found->value) : nullptr;
    return v ? glm::vec3(v->x, v->y, v->z) : glm::vec3(0.0f);
}

// The brush model's polygons, or none.
std::vector<pkg_assets::bsp::BspPolygon> brush_polygons(const Package& level, const props::PropertyList& actor)
{
    const props::Property* brush = props::find_property(actor, level, "Brush");
    const auto* object = brush ? std::get_if<props::Object>(&brush->value) : nullptr;
    if (!object)
        return {};
    auto polygons = brush_model_polygons(level, object->ref);
    return polygons ? std::move(*polygons) : std::vector<pkg_assets::bsp::BspPolygon>{};
}

// The Möller-Trumbore test: u and w are the hit's barycentric coordinates, and the last product is
// the distance along the ray in multiples of direction, which need not have unit length.
bool ray_hits_triangle(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& p0, const glm::vec3& p1,
                       const glm::vec3& p2)
{
    const glm::vec3 e1 = p1 - p0;
    const glm::vec3 e2 = p2 - p0;
    const glm::vec3 h = glm::cross(direction, e2);
    const float a = glm::dot(e1, h);
    // Near zero the ray runs parallel to the triangle or the triangle has no area; the divisions
    // below would be meaningless.
    if (std::abs(a) < 1e-6f)
        return false;
    const glm::vec3 s = origin - p0;
    const float u = glm::dot(s, h) / a;
    if (u < 0.0f || u > 1.0f)
        return false;
    const glm::vec3 q = glm::cross(s, e1);
    const float w = glm::dot(direction, q) / a;
    if (w < 0.0f || u + w > 1.0f)
        return false;
    // Hits behind the origin do not count, nor does an origin lying exactly on the triangle.
    return glm::dot(e2, q) / a > 0.0f;
}

} // namespace

// The rows are the rotated unit axes in world space. A yaw of 16384 alone gives x = (0, 1, 0), y =
// (-1, 0, 0) and leaves z as it is, up to rounding.
BrushAxes brush_axes(std::int32_t pitch_units, std::int32_t yaw_units, std::int32_t roll_units)
{
    const float pitch = static_cast<float>(pitch_units) * rotator_radians;
    const float yaw = static_cast<float>(yaw_units) * rotator_radians;
    const float roll = static_cast<float>(roll_units) * rotator_radians;
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    return {{cp * cy, cp * sy, sp},
            {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
            {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
}

std::optional<std::vector<pkg_assets::bsp::BspPolygon>> brush_model_polygons(const Package& level,
                                                                             pkg_assets::package::ObjectRef model_ref)
{
    // Only an object stored in this package can be read, and the index is checked before it is
    // used; the polygon reference below gets the same check.
    if (!model_ref.is_export() || model_ref.index >= level.exports.size())
        return std::nullopt;
    const auto model = pkg_assets::bsp::read_model(level, model_ref.index);
    if (!model || !model->polys.is_export() || model->polys.index >= level.exports.size())
        return std::nullopt;
    auto polygons = pkg_assets::bsp::read_polys(level, model->polys.index);
    if (!polygons)
        return std::nullopt;
    return std::move(*polygons);
}

VolumeBrush read_volume_brush(const Package& level, const props::PropertyList& actor)
{
    const std::vector<pkg_assets::bsp::BspPolygon> polygons = brush_polygons(level, actor);
    if (polygons.empty())
        return {};
    const glm::vec3 location = own_vector(actor, level, "Location");
    const glm::vec3 pre_pivot = own_vector(actor, level, "PrePivot");
    props::Rotator rotation;
    if (const props::Property* found = props::find_property(actor, level, "Rotation"))
        if (const auto* r = std::get_if<props::Rotator>(&found->value))
            rotation = *r;
    const auto [x, y, z] = brush_axes(rotation.pitch, rotation.yaw, rotation.roll);

    VolumeBrush brush;
    brush.reserve(polygons.size());
    for (const auto& polygon : polygons) {
        Polygon& out = brush.emplace_back();
        out.reserve(polygon.vertices.size());
        for (const glm::vec3& vertex : polygon.vertices) {
            // The pivot is taken off before the rotation and the location added after it. With
            // vertex (100, 0, 0), PrePivot (20, 0, 0), a yaw of 16384 and Location (0, 0, 50), the
            // result is about (0, 80, 50).
            const glm::vec3 v = vertex - pre_pivot;
            out.push_back(location + v.x * x + v.y * y + v.z * z);
        }
    }
    return brush;
}

bool inside_brush(std::span<const Polygon> brush, const glm::vec3& point)
{
    // From inside a closed brush the ray leaves once more than it enters, so the count is odd.
    // Each polygon is split into a fan around its first vertex, which presumes convex polygons;
    // one with fewer than three vertices adds no triangle.
    std::size_t crossings = 0;
    for (const Polygon& polygon : brush)
        for (std::size_t j = 1; j + 1 < polygon.size(); ++j)
            if (ray_hits_triangle(point, BRUSH_RAY, polygon[0], polygon[j], polygon[j + 1]))
                ++crossings;
    return crossings % 2 == 1;
}

std::optional<BrushBox> brush_box(std::span<const Polygon> brush)
{
    std::optional<BrushBox> box;
    // The first point seeds the box, so the origin is not drawn into it.
    for (const Polygon& polygon : brush)
        for (const glm::vec3& p : polygon)
            box = box ? BrushBox{glm::min(box->min, p), glm::max(box->max, p)} : BrushBox{p, p};
    if (!box)
        return box;
    // Widened a little, so that a face hit that rounding puts just outside still counts.
    const glm::vec3 margin = (box->max - box->min) * 1e-4f + glm::vec3(1e-3f);
    // The fixed part of the margin gives even a flat brush some thickness; an extent of 1000 units
    // is widened by 0.101 on each side.
    return BrushBox{box->min - margin, box->max + margin};
}

bool inside_brush(std::span<const Polygon> brush, const BrushBox& box, const glm::vec3& point)
{
    // The box must come from brush_box for this same brush, or points inside could be rejected.
    return ray_may_reach(box, point) && inside_brush(brush, point);
}

std::vector<std::string> attach_to_spinners(std::vector<world::spin::Spinner>& spinners,
                                             const std::vector<AttachCandidate>& candidates)
{
    using pkg_assets::text::equals_ignoring_ascii_case;
    std::vector<std::string> links;
    for (const AttachCandidate& candidate : candidates) {
        // List order decides: an earlier spinner that matches by name wins over a later one that
        // matches by tag.
        const auto spinner = std::ranges::find_if(spinners, [&](const world::spin::Spinner& s) {
            return equals_ignoring_ascii_case(s.tag, candidate.attach_tag) ||
                   equals_ignoring_ascii_case(s.name, candidate.attach_tag);
        });
        if (spinner == spinners.end())
            continue;
        // A soft candidate gets its link text only and never joins the attachments.
        if (candidate.hard) {
            const auto& r = spinner->rotation;
            const glm::quat frame = world::map::rotator_to_quat(r[0], r[1], r[2]);
            // Undoes the spinner's current rotation, so the candidate's placement must belong to
            // that same pose. For an unrotated spinner at (10, 0, 0) and a candidate at (15, 0,
            // 0), the stored offset is (5, 0, 0). The scale is stored unchanged.
            const glm::quat to_frame = glm::inverse(frame);
            spinner->attachments.push_back({candidate.entities, to_frame * candidate.rotation,
                                            to_frame * (candidate.translation - spinner->location), candidate.scale});
        }
        links.push_back(havenrun::field_value(candidate.name) + "->" + havenrun::field_value(spinner->name) +
                        (candidate.hard ? ":hard" : ":soft_not_simulated"));
    }
    return links;
}

} // namespace world::zvolume

// The collision stage: blocking volumes with the class-blocker rule, the path
// node positions and the collision summaries.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map/load.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::level::BlockingBrush;

// Turns one brush record into a collider in world space. The result is empty when the brush model
// gives no polygons or when those polygons give no triangles; load_collision counts both cases as
// failed and goes on with the next record.
std::optional<world::collision::VolumeCollider> volume_collider(const pkg_assets::package::Package& level,
                                                                const BlockingBrush& record)
{
    const auto polygons = world::zvolume::brush_model_polygons(level, record.brush);
    if (!polygons)
        return std::nullopt;
    const world::zvolume::BrushAxes axes =
        world::zvolume::brush_axes(record.rotation.pitch, record.rotation.yaw, record.rotation.roll);
    world::collision::VolumeCollider volume;
    for (const pkg_assets::bsp::BspPolygon& polygon : *polygons)
        world::collision::add_polygon(volume.brush, brush_points_to_world(polygon.vertices, record, axes));
    // This test comes before the event below, so a class_blocker event is written only for a
    // volume that is really returned.
    if (volume.brush.triangles.empty())
        return std::nullopt;
    const world::collision::BlockerFlags flags =
        world::collision::class_blocker_flags(record.blocked_classes, record.block_zero_extent);
    const std::string object = std::string(pkg_assets::package::export_name(level, record.export_index));
    volume.name = fmt::format("{}:{}", record.class_name, object);
    volume.blocks_players = flags.blocks_players;
    volume.blocks_zeds = flags.blocks_zeds;
    volume.blocks_traces = flags.blocks_zero_extent_traces;
    // A record that carries a class list gets an event, even if the list is empty; a record
    // without one is silent. The three flags on the volume are set either way.
    if (record.blocked_classes) {
        std::vector<std::string> names;
        for (const std::string& name : *record.blocked_classes)
            names.push_back(text::quoted(name));
        havenrun::write_event("class_blocker", fmt::format("volume={} blocked_classes={} blocks_players={} blocks_zeds={}",
                                                           havenrun::field_value(object),
                                                           text::optional(text::list(names)),
                                                           flags.blocks_players, flags.blocks_zeds));
    }
    return volume;
}

} // namespace

// Order matters here: the pivot is subtracted in brush space, the rest is turned onto the axes,
// the location is added, and only the finished sum goes through engine_point. With axes.x =
// (1,0,0), point (10,0,0), pre_pivot (2,0,0) and location (100,0,0), engine_point receives
// (108,0,0). Points keep their order.
std::vector<glm::vec3> brush_points_to_world(std::span<const glm::vec3> points, const BlockingBrush& record,
                                             const world::zvolume::BrushAxes& axes)
{
    std::vector<glm::vec3> out;
    out.reserve(points.size());
    for (const glm::vec3& p : points) {
        const glm::vec3 d = p - record.pre_pivot;
        out.push_back(engine_point(record.location + d.x * axes.x + d.y * axes.y + d.z * axes.z));
    }
    return out;
}

// Fills the volumes and path nodes and then reports on the whole geometry. The triangle counts and
// pass.mesh_collision are only read here, so whatever fills them has to run first for the events
// to show it.
void load_collision(LoadPass& pass, world::collision::CollisionGeometry& collision)
{
    std::size_t volumes = 0;
    std::size_t failed = 0;
    for (const BlockingBrush& record : pass.actors.blocking_brushes) {
        auto volume = volume_collider(*pass.level, record);
        if (!volume) {
            ++failed;
            continue;
        }
        // Volumes are appended to what the geometry already holds, while the counter in the event
        // covers this call alone.
        collision.volumes.push_back(std::move(*volume));
        ++volumes;
    }
    // Unlike the volumes, the nodes are replaced, so a repeated call doesn't double them.
    collision.path_nodes.clear();
    for (const glm::vec3& node : pass.actors.path_nodes)
        collision.path_nodes.push_back(engine_point(node));
    havenrun::write_event(
        "collision_geometry",
        fmt::format("bsp_triangles={} mesh_triangles={} mesh_hull_triangles={} mesh_trace_triangles={} "
                    "mesh_actor_trace_triangles={} volumes={} volumes_failed={} path_nodes={}",
                    collision.bsp.triangles.size(), collision.meshes.triangles.size(),
                    collision.mesh_hulls.triangles.size(), collision.mesh_traces.triangles.size(),
                    collision.mesh_actor_traces.triangles.size(), volumes, failed, collision.path_nodes.size()));
    const MeshCollisionCounts& c = pass.mesh_collision;
    // The divisor is at least 1, so a map without blocking actors reports 0.0 instead of dividing
    // by zero. 30 hulls among 40 actors give 75.0.
    const float hull_pct = float(c.using_hull) * 100.0f / float(std::max<std::uint64_t>(c.blocking_actors, 1));
    havenrun::write_event(
        "mesh_collision",
        fmt::format("blocking_actors={} using_hull={} using_triangles={} hull_pct={:.1f} hull_faces={} "
                    "hull_actor_trace_triangles={} meshes_hull_unreadable={} meshes_simple_line={} "
                    "collision_triangles_in_empty_sections={}",
                    c.blocking_actors, c.using_hull, c.using_triangles, hull_pct, c.hull_faces,
                    c.hull_actor_trace_triangles, c.meshes_hull_unreadable, c.meshes_simple_line,
                    c.triangles_in_empty_sections));
    havenrun::write_event("mesh_trace_layers", mesh_trace_layer_fields(c.layer_pairs, c.undrawn_actors));
}

// Sorts the actor counts by the text of their layer-pair key. The totals overlap, so they don't
// add up to the number of actors.
std::string mesh_trace_layer_fields(const std::map<std::string, std::uint64_t>& pairs, std::uint64_t undrawn)
{
    std::uint64_t pawn = 0, level_trace = 0, weapon_trace = 0, pawn_only = 0, trace_only = 0;
    std::vector<std::string> entries;
    for (const auto& [key, count] : pairs) {
        const bool trace_none = key.ends_with("+None");
        const bool shared = key.contains("Shared");
        // One key can feed several totals. "None+LevelTrace" with count 3 adds 3 to level_trace,
        // weapon_trace (since "LevelTrace" contains "Trace") and trace_only, and nothing to pawn.
        // "Shared+None" adds to pawn, level_trace and weapon_trace, but not to pawn_only.
        pawn += key.starts_with("None") ? 0 : count;
        level_trace += (shared || key.contains("LevelTrace")) ? count : 0;
        weapon_trace += (shared || key.contains("Trace")) ? count : 0;
        pawn_only += (trace_none && !shared) ? count : 0;
        trace_only += key.starts_with("None") ? count : 0;
        entries.push_back(fmt::format("{}: {}", text::quoted(key), count));
    }
    // The tripled braces print one literal pair around the joined entries, so an empty map ends in
    // "by_layers={}".
    return fmt::format("pawn_actors={} level_trace_actors={} weapon_trace_actors={} pawn_only_actors={} "
                       "trace_only_actors={} undrawn_actors={} by_layers={{{}}}",
                       pawn, level_trace, weapon_trace, pawn_only, trace_only, undrawn, fmt::join(entries, ", "));
}

} // namespace world::map

// Static collision of ordinary mesh actors: the layer decision over the
// actor's collision flags, the mesh's collision hull, the cylinder prism, the
// triangle appends to the layer soups and the light occluders.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/platform.hpp"
#include "world/map.hpp"
#include "world/map/static_meshes.hpp"

namespace world::map {
namespace {

using Layer = MeshCollisionLayer;

// Besides the log line, this text forms the keys of the layer-pair tally through layer_pair_key,
// so changing it changes the keys in the collision summaries as well.
std::string layer_text(const std::optional<Layer>& layer)
{
    return layer ? fmt::format("Some({})", world::collision::mesh_layer_name(*layer)) : std::string("None");
}

// Engine point back to served-game axes, whole units.
std::string served_corner(const glm::vec3& engine)
{
    const glm::vec3 p = served_point(engine);
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

// Actors share the layer soups, and a soup keeps the last values set on it. Each append in this
// file therefore stamps first; without that, a polygon would be added under the previous actor's
// surface.
void stamp(world::collision::TriangleGroup& soup, std::uint8_t kind, std::uint8_t actor_byte, bool drawn)
{
    soup.current_surface = {kind, actor_byte};
    soup.current_undrawn = drawn ? 0 : 1;
}

void add_cylinder(const ActorCollision& a, const ActorLayers& layers, world::collision::CollisionGeometry& geometry)
{
    // The caller has checked that the actor has a cylinder. The prism stands at the actor's
    // location and does not use the mesh transform. The location is converted here, while radius
    // and height go in unconverted because cylinder_polygons scales them.
    const auto polygons = cylinder_polygons(engine_point(a.actor.location), a.actor.cylinder->radius,
                                            a.actor.cylinder->height);
    for (const Layer layer : layers.triangle_layers) {
        auto& soup = world::collision::layer_soup(geometry, layer);
        stamp(soup, 0, a.actor.surface_type, a.drawn);
        for (const auto& polygon : polygons)
            world::collision::add_polygon(soup, polygon);
    }
}

void add_hull(const ActorCollision& a, const ActorLayers& layers, world::collision::CollisionGeometry& geometry,
              StaticMeshCounts& counts)
{
    // A hull polygon belongs to no particular part, so the whole hull takes the first part's
    // surface kind, or 0 for a mesh without parts.
    const std::uint8_t kind = a.entry.parts.empty() ? 0 : a.entry.parts.front().surface_kind;
    glm::vec3 low(std::numeric_limits<float>::infinity()), high(-std::numeric_limits<float>::infinity());
    std::vector<glm::vec3> placed;
    for (const auto& polygon : *a.entry.hull) {
        placed.clear();
        for (const glm::vec3& p : polygon) {
            placed.push_back(a.transform.apply(p));
            low = glm::min(low, placed.back());
            high = glm::max(high, placed.back());
        }
        for (const Layer layer : layers.hull_layers) {
            auto& soup = world::collision::layer_soup(geometry, layer);
            stamp(soup, kind, a.actor.surface_type, a.drawn);
            world::collision::add_polygon(soup, placed);
        }
        // Counted once per polygon, however many layers received it: a hull of 6 polygons in two
        // layers adds 6.
        ++counts.collision.hull_faces;
    }
    if (pkg_assets::platform::env_var("BH_HULL_LOG")) {
        // The served minimum X lies at the largest engine z.
        const glm::vec3 served_low(low.x, low.y, high.z), served_high(high.x, high.y, low.z);
        havenrun::write_event("mesh_hull", fmt::format("actor={} mesh={} min_gu={} max_gu={}", havenrun::field_value(a.name),
                                                       havenrun::field_value(a.entry.path),
                                                       served_corner(served_low), served_corner(served_high)));
    }
}

// Each collision triangle of every part, placed, handed to `add`.
template <class Add>
void each_placed_triangle(const ActorCollision& a, Add add)
{
    // The array is reused for each triangle, so `add` must take what it needs during the call and
    // not keep the reference.
    std::array<glm::vec3, 3> corners;
    for (const MeshPart& part : a.entry.parts) {
        if (!part.collision)
            continue;
        const std::vector<glm::vec3>& points = *part.collision;
        // Three points make a triangle and an incomplete rest is ignored: 7 points give triangles
        // at 0 and 3. Writing the test as i + 3 avoids the unsigned wrap that size() - 3 would
        // have on a short list.
        for (std::size_t i = 0; i + 3 <= points.size(); i += 3) {
            for (std::size_t k = 0; k < 3; ++k)
                corners[k] = a.transform.apply(points[i + k]);
            add(part, corners);
        }
    }
}

void add_triangles(const ActorCollision& a, const ActorLayers& layers, world::collision::CollisionGeometry& geometry,
                   StaticMeshCounts& counts, glm::vec3& low, glm::vec3& high)
{
    each_placed_triangle(a, [&](const MeshPart& part, const std::array<glm::vec3, 3>& corners) {
        // Unlike the hull, triangles keep the surface kind of their own part.
        const std::uint8_t kind = a.surface_kind_of(part);
        for (const Layer layer : layers.triangle_layers) {
            auto& soup = world::collision::layer_soup(geometry, layer);
            stamp(soup, kind, a.actor.surface_type, a.drawn);
            world::collision::add_polygon(soup, corners);
        }
        // With a hull present, actor_layers sends pawns to the hull, so the triangles that arrive
        // here serve traces. Each counts once, not once per layer.
        if (a.entry.hull)
            ++counts.collision.hull_actor_trace_triangles;
        for (const glm::vec3& c : corners) {
            low = glm::min(low, c);
            high = glm::max(high, c);
        }
    });
}

void log_mesh_layers(const ActorCollision& a, const ActorLayers& layers, const glm::vec3& low, const glm::vec3& high)
{
    if (!pkg_assets::platform::env_var("BH_MESH_LAYER_LOG"))
        return;
    const auto corner = [](float x, float y, float z) {
        return fmt::format("({:.0f}, {:.0f}, {:.0f})", x, y, z);
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The box starts inverted at infinity and stays so when no triangle was placed, as for a
    // cylinder or a hull-only actor. The negated comparison also treats NaN as no box. Such a box
    // prints inf as minimum and -inf as maximum.
    const bool none = !(low.x <= high.x);
    // Served X is the negated engine z, so minimum and maximum change places on that axis: engine
    // z from 1 to 3 gives a served X from -3 to -1, each divided by unit_scale. Served Y and Z are
    // engine x and y and keep their order.
    const std::string min_text =
        none ? corner(inf, inf, inf) : corner(-high.z / unit_scale, low.x / unit_scale, low.y / unit_scale);
    const std::string max_text =
        none ? corner(-inf, -inf, -inf) : corner(-low.z / unit_scale, high.x / unit_scale, high.y / unit_scale);
    havenrun::write_event("mesh_layers",
                          fmt::format("actor={} mesh={} drawn={} pawn={} trace={} hull={} triangles_min_gu={} "
                                      "triangles_max_gu={}",
                                      havenrun::field_value(a.name), havenrun::field_value(a.entry.path), a.drawn,
                                      layer_text(layers.pawn), layer_text(layers.trace),
                                      a.entry.hull != nullptr, min_text, max_text));
}

} // namespace

// Turns the actor's flags into what it stops. With collide_actors off, the other flags have no say
// and the default decision is returned.
BlockDecision block_decision(const pkg_assets::level::CollisionFlags& f)
{
    if (!f.collide_actors)
        return {};
    // True when zero-extent blocking is off or the actor is world geometry. The trace answers then
    // follow from these two flags alone, without the mover, projectile or block_actors flags.
    const bool traces_only_as_flagged = !f.block_zero_extent || f.world_geometry;
    if (!f.block_non_zero_extent) {
        if (traces_only_as_flagged)
            return {false, f.block_zero_extent, f.block_zero_extent};
        return {false, f.is_mover, f.projectile_target || f.block_actors || f.is_mover};
    }
    if (traces_only_as_flagged) {
        // World geometry blocks through the first value even without block_actors, but traces also
        // need block_zero_extent. Both flags on give {true, true, true}; world_geometry on with
        // block_zero_extent off gives {true, false, false}.
        const bool traces = f.block_zero_extent && f.world_geometry;
        return {f.block_actors || f.world_geometry, traces, traces};
    }
    // Reached with both extent flags on and no world geometry. block_actors alone gives {true,
    // false, true}; is_mover alone gives {false, true, true}.
    return {f.block_actors, f.is_mover, f.projectile_target || f.block_actors || f.is_mover};
}

ActorLayers actor_layers(const BlockDecision& d, bool has_hull, bool simple_line)
{
    ActorLayers out;
    if (d.pawns && d.level_traces) {
        // Pawns meet the hull while level traces need the exact triangles, so the two shapes go to
        // separate layers.
        if (has_hull && !simple_line) {
            out.pawn = Layer::PawnOnly;
            out.trace = Layer::LevelTrace;
            out.hull_layers = {Layer::PawnOnly};
            out.triangle_layers = {Layer::LevelTrace};
        } else {
            // One shape serves pawns and traces here, so it is stored once in the shared layer.
            // The trace field stays empty, and the pair key names the shared layer on the pawn
            // side with None for the trace.
            out.pawn = Layer::Shared;
            (has_hull ? out.hull_layers : out.triangle_layers) = {Layer::Shared};
        }
        return out;
    }
    if (d.pawns)
        out.pawn = Layer::PawnOnly;
    // Level traces take precedence, so an actor gets one trace layer at most.
    if (d.level_traces)
        out.trace = Layer::LevelTrace;
    else if (d.weapon_traces)
        out.trace = Layer::WeaponTrace;
    if (out.pawn)
        (has_hull ? out.hull_layers : out.triangle_layers).push_back(*out.pawn);
    // Traces use the hull only if the mesh is marked simple_line. With pawns and weapon traces
    // wanted and a hull present, the hull goes to PawnOnly and the triangles to WeaponTrace; with
    // simple_line the hull goes to both, and without a hull the triangles do.
    if (out.trace)
        (has_hull && simple_line ? out.hull_layers : out.triangle_layers).push_back(*out.trace);
    return out;
}

std::string layer_pair_key(const ActorLayers& layers)
{
    return layer_text(layers.pawn) + "+" + layer_text(layers.trace);
}

// A null result has two meanings, told apart by `unreadable`: false when no hull is wanted, true
// when the mesh names one that gives no usable polygons. Without a hull, actor_layers falls back
// to the triangles.
std::shared_ptr<const Hull> read_hull(const pkg_assets::package::Package& package,
                                      const pkg_assets::static_mesh::StaticMesh& mesh, bool& unreadable)
{
    unreadable = false;
    if (!mesh.collision_model.is_export() || !mesh.simple_box_collision ||
        pkg_assets::platform::env_var("BH_TRIANGLE_COLLISION"))
        return nullptr;
    const std::size_t index = mesh.collision_model.index;
    // The range test must stand first, since the class name is looked up by the same index.
    if (index >= package.exports.size() || pkg_assets::package::export_class_name(package, index) != "Model") {
        unreadable = true;
        return nullptr;
    }
    const auto model = pkg_assets::bsp::read_model(package, index);
    if (!model) {
        unreadable = true;
        return nullptr;
    }
    auto hull = std::make_shared<Hull>();
    // Polygons with fewer than three corners have no face and are dropped. The others are
    // converted to engine axes but stay in the mesh's own space; add_hull applies the actor's
    // transform.
    for (const auto& polygon : pkg_assets::static_mesh::collision_polygons(*model)) {
        if (polygon.size() < 3)
            continue;
        auto& placed = hull->emplace_back();
        for (const glm::vec3& p : polygon)
            placed.push_back(engine_point(p));
    }
    if (hull->empty()) {
        unreadable = true;
        return nullptr;
    }
    return hull;
}

std::vector<std::vector<glm::vec3>> cylinder_polygons(const glm::vec3& centre, float radius_gu, float height_gu)
{
    // The prism's flat sides touch the cylinder: the corners lie out by 1 / cos(pi/16).
    const float radius = unit_scale * radius_gu / 0.98078525f;
    // The height reaches this far both up and down from the centre, so the prism is twice as tall:
    // a height of 50 spans 100 served units.
    const float height = unit_scale * height_gu;
    std::array<glm::vec3, 16> bottom, top;
    for (int k = 0; k < 16; ++k) {
        const float angle = static_cast<float>(k) * std::numbers::pi_v<float> / 8.0f;
        const glm::vec3 out(radius * std::cos(angle), 0.0f, radius * std::sin(angle));
        bottom[k] = centre + out - glm::vec3(0.0f, height, 0.0f);
        top[k] = centre + out + glm::vec3(0.0f, height, 0.0f);
    }
    std::vector<std::vector<glm::vec3>> polygons;
    // The modulo closes the ring: side 15 joins corner 15 to corner 0.
    for (int k = 0; k < 16; ++k)
        polygons.push_back({bottom[k], bottom[(k + 1) % 16], top[(k + 1) % 16], top[k]});
    polygons.emplace_back(top.begin(), top.end());
    // The bottom runs backwards so that its winding agrees with the sides and the top: an edge
    // shared by two faces is walked in opposite directions. The result is 18 polygons, 16 sides
    // and two caps.
    polygons.emplace_back(bottom.rbegin(), bottom.rend());
    return polygons;
}

// Decides, counts and appends the collision of one actor. The decision is returned even when
// nothing was added, as for sky actors and movers.
BlockDecision add_static_collision(const ActorCollision& a, world::collision::CollisionGeometry& geometry,
                                   StaticMeshCounts& counts)
{
    const BlockDecision decision = block_decision(a.actor.collision);
    const bool mover_class = a.actor.class_name.find("Mover") != std::string::npos;
    if (mover_class && a.actor.pawn_blocking)
        ++counts.movers_not_blocking;
    if (a.in_sky)
        ++counts.sky_zone_actors;
    // Level traces need no test of their own, because block_decision grants them only together
    // with weapon traces.
    if ((!decision.pawns && !decision.weapon_traces) || a.in_sky || mover_class)
        return decision;
    const ActorLayers layers = actor_layers(decision, a.entry.hull != nullptr, a.entry.simple_line);
    if (decision.pawns) {
        ++counts.collision.blocking_actors;
        ++(a.entry.hull ? counts.collision.using_hull : counts.collision.using_triangles);
    }
    ++counts.collision.layer_pairs[layer_pair_key(layers)];
    counts.collision.undrawn_actors += !a.drawn;
    glm::vec3 low(std::numeric_limits<float>::infinity()), high(-std::numeric_limits<float>::infinity());
    if (a.actor.cylinder) {
        ++counts.cylinder_colliders;
        add_cylinder(a, layers, geometry);
    } else {
        // Both appends can run for one actor, since hull and triangles may go to different layers.
        // The low and high corners are grown by the triangles alone.
        if (a.entry.hull && !layers.hull_layers.empty())
            add_hull(a, layers, geometry, counts);
        if (!layers.triangle_layers.empty())
            add_triangles(a, layers, geometry, counts, low, high);
    }
    log_mesh_layers(a, layers, low, high);
    return decision;
}

// Collision flags play no part here: a drawn, shadow-casting actor outside the sky blocks light
// even if nothing collides with it. Its triangles are used even when the mesh has a hull.
void add_light_occluders(const ActorCollision& a, world::collision::CollisionGeometry& geometry)
{
    if (!a.drawn || a.in_sky || !a.actor.shadow_cast || a.actor.class_name.find("Mover") != std::string::npos)
        return;
    auto& soup = geometry.light_meshes;
    // Taken before the appends so that the record can name this actor's range in the shared soup.
    // With 120 triangles before and 150 after, the record holds first 120 and count 30.
    const auto first = static_cast<std::uint32_t>(soup.triangles.size());
    soup.current_surface = {0, 0};
    soup.current_undrawn = 0;
    each_placed_triangle(a, [&](const MeshPart&, const std::array<glm::vec3, 3>& corners) {
        world::collision::add_polygon(soup, corners);
    });
    geometry.light_mesh_records.push_back(
        {std::string(a.name), first, static_cast<std::uint32_t>(soup.triangles.size()) - first});
}

} // namespace world::map

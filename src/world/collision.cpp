/*
 * Turns the level's gathered triangles into static physics colliders, one per geometry group and
 * one per blocking volume, and reports what was built. Spawning takes the triangles out of
 * CollisionGeometry, leaving the path nodes, which a later system uses to cast rays down and log
 * how far the floor lies. Material surfaces travel beside the triangles in the same order, so a
 * ray hit on a collider can be turned back into a surface. The remaining helpers map blocking
 * flags to layers and keep the ragdoll gravity in step with the map's default volume.
 */
#include "world/collision.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "render/decals.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace world::collision {
namespace {

using physics::PhysicsWorld;

// Indexed by the surface kind's number, so the order must not change: 3 is "Metal".
constexpr std::array<std::string_view, 20> SURFACE_NAMES = {
    "Default", "Rock",  "Dirt",   "Metal",    "Wood",       "Plant",  "Flesh",      "Ice",   "Snow",   "Water",
    "Glass",   "Gravel", "Concrete", "HollowWood", "Mud", "MetalArmor", "Paper", "Cloth", "Rubber", "Poop",
};

constexpr float UNIT = 0.02f; // engine units per served-game unit

// Names a group for the log and points to its member in CollisionGeometry, so spawn_colliders can
// treat all groups in one loop. The layer is a bit number, not a mask.
struct LevelGroup {
    const char* name;
    TriangleGroup CollisionGeometry::*group;
    int layer;
};

// Built in this order, each on its layer.
constexpr std::array<LevelGroup, 6> LEVEL_GROUPS = {{
    {"bsp", &CollisionGeometry::bsp, 0},
    {"meshes", &CollisionGeometry::meshes, 0},
    {"mesh_hulls", &CollisionGeometry::mesh_hulls, 8},
    {"mesh_traces", &CollisionGeometry::mesh_traces, 9},
    {"mesh_actor_traces", &CollisionGeometry::mesh_actor_traces, 10},
    {"terrain", &CollisionGeometry::terrain, 0},
}};

// "Default:1200 Metal:40": triangles counted by their material's surface kind.
std::string surface_histogram(const TriangleGroup& group)
{
    std::array<std::size_t, 32> counts{};
    // Kinds above 31 are counted in the last slot, which keeps the index inside the array. Kinds
    // from 20 on print as "Custom", so that name may appear more than once.
    for (const SurfacePair& pair : group.surfaces)
        ++counts[std::min<std::size_t>(pair[0], 31)];
    std::vector<std::string> items;
    for (std::size_t kind = 0; kind < counts.size(); ++kind)
        if (counts[kind] != 0)
            items.push_back(fmt::format("{}:{}", surface_kind_name(static_cast<std::uint8_t>(kind)), counts[kind]));
    return fmt::format("{}", fmt::join(items, " "));
}

// The collider takes the group's points; its triangles change type.
physics::TriangleSoup soup_of(TriangleGroup& group)
{
    // Only the points are moved out. The group's triangles and surfaces stay filled, and
    // spawn_colliders still needs the surfaces afterwards.
    physics::TriangleSoup soup{std::move(group.vertices), {}};
    soup.triangles.reserve(group.triangles.size());
    for (const auto& [a, b, c] : group.triangles)
        soup.triangles.emplace_back(a, b, c);
    return soup;
}

// Membership decides who meets this collider, as its own filter accepts all layers. The group's
// vertices are gone after the call.
core::Entity spawn_level_collider(core::Commands& commands, PhysicsWorld& physics, TriangleGroup& group,
                                  std::string name, physics::LayerMask membership)
{
    core::EntityCommands entity = commands.spawn();
    // The entity is spawned first so that its id can be stored in the collider; ray hits then
    // report the entity, which leads back to its name and surfaces.
    const physics::ColliderId id = physics.add_triangle_mesh(
        {soup_of(group), physics::Motion::Static, {}, {membership, physics::ALL_LAYERS}, entity.id()});
    entity.insert(physics::Collider{id}, core::Transform{}, core::Name{std::move(name)}, map_change::MapScoped{});
    return entity.id();
}

std::string layer_list(const std::vector<int>& layers)
{
    return fmt::format("[{}]", fmt::join(layers, ", "));
}

// {"[2, 5]": 1, "[3]": 2}
std::string count_map(const std::map<std::string, std::size_t>& counts)
{
    std::vector<std::string> items;
    for (const auto& [key, count] : counts)
        items.push_back(fmt::format("{}: {}", pkg_assets::text::quoted(key), count));
    return fmt::format("{{{}}}", fmt::join(items, ", "));
}

// Spells NaN the same way each time, since formatting could otherwise print it in another case or
// with a sign.
std::string one_decimal(float value)
{
    return std::isnan(value) ? "NaN" : fmt::format("{:.1f}", value);
}

} // namespace

std::string_view surface_kind_name(std::uint8_t kind)
{
    return kind < SURFACE_NAMES.size() ? SURFACE_NAMES[kind] : "Custom";
}

// Cuts the polygon into a fan around its first point, which is right for convex polygons. Five
// points starting at index 10 give (10, 11, 12), (10, 12, 13) and (10, 13, 14). Fewer than three
// points add nothing, not even vertices.
void add_polygon(TriangleGroup& group, std::span<const glm::vec3> points)
{
    if (points.size() < 3)
        return;
    const auto first = static_cast<std::uint32_t>(group.vertices.size());
    group.vertices.insert(group.vertices.end(), points.begin(), points.end());
    for (std::uint32_t k = 1; k + 1 < points.size(); ++k) {
        group.triangles.push_back({first, first + k, first + k + 1});
        // One entry per triangle in both lists keeps them parallel to the triangles; surfaces are
        // later looked up by triangle number.
        group.surfaces.push_back(group.current_surface);
        group.undrawn.push_back(group.current_undrawn);
    }
}

std::string_view mesh_layer_name(MeshCollisionLayer layer)
{
    switch (layer) {
    case MeshCollisionLayer::Shared: return "Shared";
    case MeshCollisionLayer::PawnOnly: return "PawnOnly";
    case MeshCollisionLayer::LevelTrace: return "LevelTrace";
    case MeshCollisionLayer::WeaponTrace: return "WeaponTrace";
    }
    // Reached only for a value outside the enum; layer_soup falls back to the shared meshes in the
    // same way.
    return "Shared";
}

TriangleGroup& layer_soup(CollisionGeometry& geometry, MeshCollisionLayer layer)
{
    switch (layer) {
    case MeshCollisionLayer::Shared: return geometry.meshes;
    case MeshCollisionLayer::PawnOnly: return geometry.mesh_hulls;
    case MeshCollisionLayer::LevelTrace: return geometry.mesh_traces;
    case MeshCollisionLayer::WeaponTrace: return geometry.mesh_actor_traces;
    }
    return geometry.meshes;
}

// Players and zeds together give layer 2, players alone 3, zeds alone 4; blocking traces adds 5. A
// volume blocking players and traces gives [3, 5], and one that blocks nothing gives an empty
// list.
std::vector<int> volume_layers(const VolumeCollider& volume)
{
    std::vector<int> layers;
    if (volume.blocks_players)
        layers.push_back(volume.blocks_zeds ? 2 : 3);
    else if (volume.blocks_zeds)
        layers.push_back(4);
    if (volume.blocks_traces)
        layers.push_back(5);
    return layers;
}

void spawn_colliders(core::Commands commands, core::ResMut<CollisionGeometry> geometry,
                     core::ResMut<physics::PhysicsWorld> physics)
{
    // The decals read the groups before the colliders take them.
    commands.insert_resource(render::decals::decal_surfaces_of(*geometry));
    std::vector<std::string> summary;
    for (const LevelGroup& level : LEVEL_GROUPS) {
        // Taken: the level's triangles live in the colliders only, not twice.
        TriangleGroup group = std::exchange((*geometry).*level.group, TriangleGroup{});
        if (group.triangles.empty())
            continue;
        // The log lines must come before the spawn for the vertices' sake only by habit of order;
        // the triangle count itself is read from the taken group.
        summary.push_back(fmt::format("{}_triangles={}", level.name, group.triangles.size()));
        havenrun::write_event("collision_surfaces", fmt::format("collider={} triangles_by_material_surface=[{}]",
                                                                level.name, surface_histogram(group)));
        const core::Entity entity = spawn_level_collider(commands, *physics, group, std::string("collision_") + level.name,
                                                         physics::LayerMask{1} << level.layer);
        // The list keeps the order in which the collider received its triangles, so the triangle
        // number of a hit can index it in surface_under.
        commands.entity(entity).insert(
            SurfaceMap{std::make_shared<const std::vector<SurfacePair>>(std::move(group.surfaces))});
        if (level.group == &CollisionGeometry::meshes)
            commands.entity(entity).insert(MeshSoup{});
    }

    std::size_t volumes = 0;
    std::size_t volume_triangles = 0;
    std::map<std::string, std::size_t> by_layers;
    for (VolumeCollider& volume : std::exchange(geometry->volumes, {})) {
        if (volume.brush.triangles.empty())
            continue;
        const std::vector<int> layers = volume_layers(volume);
        // Counted before the check below, so volumes that block nothing still show up in the log,
        // under "[]".
        ++by_layers[layer_list(layers)];
        if (layers.empty())
            continue;
        physics::LayerMask membership = 0;
        // Combines the bit numbers into a mask: layers 2 and 5 give 4 + 32 = 36.
        for (const int layer : layers)
            membership |= physics::LayerMask{1} << layer;
        ++volumes;
        volume_triangles += volume.brush.triangles.size();
        spawn_level_collider(commands, *physics, volume.brush, volume.name, membership);
    }
    havenrun::write_event("collision_spawned",
                          fmt::format("{} volumes={} volume_triangles={} volume_layers={}", fmt::join(summary, " "),
                                      volumes, volume_triangles, count_map(by_layers)));
}

// Takes the distances by value because it sorts them. They are in served-game units and are judged
// against an expected height of 44.
std::string floor_check_fields(std::size_t path_nodes, std::vector<float> distances, std::size_t misses,
                               const std::map<std::string, std::size_t>& started_inside)
{
    std::sort(distances.begin(), distances.end());
    const std::size_t n = distances.size();
    const auto within = std::count_if(distances.begin(), distances.end(),
                                      [](float d) { return std::abs(d - 44.0f) < 8.0f; });
    const auto at = [&](float fraction) {
        // With no hits there is no percentile; the NaN is printed as "NaN".
        if (n == 0)
            return std::nanf("");
        // The fraction is cut to a whole index without interpolation: for ten distances the median
        // is index 4 (4.5 cut), the lower of the two middle values.
        const float index = fraction * static_cast<float>(n - 1);
        return distances[std::min(static_cast<std::size_t>(index), n - 1)];
    };
    return fmt::format("pathnodes={} hits={} misses={} distance_gu p10={} median={} p90={} within_8_of_44={} "
                       "started_inside={}",
                       path_nodes, n, misses, one_decimal(at(0.1f)), one_decimal(at(0.5f)), one_decimal(at(0.9f)),
                       within, count_map(started_inside));
}

// Runs each frame but checks once per map load: the load number it last handled is kept in its
// local state, so a new map triggers a new check.
void check_colliders_once(core::Res<core::FrameCount> frames, core::Res<physics::PhysicsWorld> physics,
                          core::Res<CollisionGeometry> geometry, core::Res<map_change::MapEpoch> epoch,
                          core::Query<const core::Name&> names, core::Local<FloorCheckState> state)
{
    if (state->done_for == epoch->load)
        return;
    // The subtraction is unsigned, so a counter behind the load's frame would wrap to a huge
    // number; it counts as 0 instead. The check itself waits until the fifth frame after the load.
    const std::uint32_t since = frames->value >= epoch->frame ? frames->value - epoch->frame : 0;
    if (since <= 4)
        return;
    state->done_for = epoch->load;

    const physics::QueryFilter filter{FLOOR_CHECK_LAYERS, {}};
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    std::vector<float> distances;
    std::size_t misses = 0;
    std::map<std::string, std::size_t> started_inside;
    for (const glm::vec3& node : geometry->path_nodes) {
        // The ray reaches 6 engine units down, which is 300 served-game units. A floor 0.88 below
        // the node is logged as 44.
        const auto hit = physics->cast_ray(node, down, 6.0f, filter, physics::RayMode::Solid);
        if (!hit) {
            ++misses;
            continue;
        }
        // In solid mode a ray starting inside a shape hits at distance zero, so zero marks a node
        // buried in a collider rather than a floor.
        if (hit->distance != 0.0f) {
            distances.push_back(hit->distance / UNIT);
            continue;
        }
        const core::Name* name = names.get(hit->entity);
        ++started_inside[name ? name->value : "unnamed"];
        // Casting again in hollow mode finds the surface ahead instead of the starting point. If
        // that finds nothing, the node is counted as started inside but as neither a hit nor a
        // miss.
        if (const auto hollow = physics->cast_ray(node, down, 6.0f, filter, physics::RayMode::Hollow))
            distances.push_back(hollow->distance / UNIT);
    }
    havenrun::write_event("collision_check",
                          floor_check_fields(geometry->path_nodes.size(), std::move(distances), misses, started_inside));
}

// Finds the surface kind by casting the ray again at this one collider, as the triangle number is
// needed. Gives nothing for an entity without a surface list, for shapes other than triangle
// meshes, or when the ray misses.
std::optional<SurfacePair> surface_under(const physics::PhysicsWorld& physics, const SurfaceQuery& colliders,
                                         core::Entity entity, glm::vec3 origin, glm::vec3 direction,
                                         float max_distance)
{
    const auto found = colliders.get(entity);
    if (!found)
        return std::nullopt;
    const auto [collider, transform, surfaces] = *found;
    const auto info = physics.info(collider.id);
    // The check for an empty list also protects the remainder at the end from dividing by zero.
    if (!info || info->shape != physics::ShapeKind::TriangleMesh || !surfaces.surfaces || surfaces.surfaces->empty())
        return std::nullopt;
    const glm::mat4 inverse = glm::inverse(transform.matrix);
    // The ray is moved into the collider's own space. A w of 1 applies the translation to the
    // origin; a w of 0 leaves it out for the direction.
    const glm::vec3 local_origin = glm::vec3(inverse * glm::vec4(origin, 1.0f));
    const glm::vec3 local_direction = glm::vec3(inverse * glm::vec4(direction, 0.0f));
    // The extra 0.01 keeps a surface lying right at the maximum distance from being lost to
    // rounding.
    const auto hit =
        physics.cast_ray_shape(collider.id, local_origin, local_direction, max_distance + 0.01f, physics::RayMode::Solid);
    if (!hit || !hit->triangle)
        return std::nullopt;
    const std::vector<SurfacePair>& list = *surfaces.surfaces;
    // The remainder keeps the index inside the list: triangle 12 with 10 entries reads entry 2.
    return list[*hit->triangle % list.size()];
}

// No list at all means both players and zeds are blocked, while an empty list blocks neither. The
// trace flag is passed through unchanged.
BlockerFlags class_blocker_flags(const std::optional<std::vector<std::string>>& blocked_classes,
                                 bool blocks_zero_extent_traces)
{
    if (!blocked_classes)
        return {true, true, blocks_zero_extent_traces};
    using pkg_assets::properties::eq_ignore_case;
    const auto any_of = [&](std::initializer_list<std::string_view> names, std::string_view name) {
        return std::ranges::any_of(names, [&](std::string_view n) { return eq_ignore_case(name, n); });
    };
    BlockerFlags flags{false, false, blocks_zero_extent_traces};
    // Flags add up over the names. "Pawn" sets both, "BHHumanPawn" only players, and a name
    // starting with "zombie" in any case only zeds.
    for (const std::string& name : *blocked_classes) {
        flags.blocks_players |= any_of({"actor", "pawn", "xpawn", "bhpawn", "unrealpawn", "bhhumanpawn"}, name);
        flags.blocks_zeds |= any_of({"actor", "pawn", "xpawn", "skaarj", "monster", "bhmonster", "unrealpawn"}, name) ||
                             (name.size() >= 6 && eq_ignore_case(std::string_view(name).substr(0, 6), "zombie"));
    }
    return flags;
}

// Copies the default volume's gravity, converted to engine motion, into the physics world; the log
// shows the unconverted value.
void ragdoll_gravity(core::Res<physvol::PhysicsVolumes> volumes, core::ResMut<physics::Gravity> gravity)
{
    const physvol::PhysicsVolume& fallback = volumes->default_volume;
    gravity->acceleration = physvol::engine_motion(fallback).gravity;
    havenrun::write_event("ragdoll_gravity", fmt::format("volume={} gravity_z={}", havenrun::field_value(fallback.name),
                                                         pkg_assets::text::plain(fallback.gravity.z)));
}

// False when the volumes are absent, which keeps ragdoll_gravity from running without the resource
// it requires.
bool physics_volumes_changed(std::optional<core::Res<physvol::PhysicsVolumes>> volumes)
{
    return volumes && volumes->is_changed();
}

void CollisionPlugin::build(core::App& app) const
{
    // The physics plugin may already have been added elsewhere, so it is added only when missing.
    if (!app.is_plugin_added<physics::PhysicsPlugin>())
        app.add_plugins(physics::PhysicsPlugin{});
    // Starting value, used until ragdoll_gravity replaces it with the map's own. In served-game
    // units it is -19 / 0.02 = -950.
    app.insert_resource(physics::Gravity{glm::vec3(0.0f, -19.0f, 0.0f)});
    app.init_resource<CollisionGeometry>();
    // Emptied on unload so that the next map doesn't inherit this one's volumes and path nodes,
    // which would otherwise be spawned or checked again.
    map_change::reset_on_map_unload<CollisionGeometry>(app);
    map_change::remove_on_map_unload<render::decals::DecalSurfaces>(app);
    app.add_systems(map_change::PostMapLoad, spawn_colliders);
    app.add_systems(core::Update, check_colliders_once);
    app.add_systems(core::Update, core::systems(ragdoll_gravity).run_if(physics_volumes_changed));
}

} // namespace world::collision

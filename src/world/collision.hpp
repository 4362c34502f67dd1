#pragma once
// The level's collision world: the triangle sets the level loader fills
// during MapLoad, the colliders built from them in PostMapLoad, the
// per-triangle surface kinds, and the floor check under the path nodes. The
// sets stay readable after the colliders are built: the lighting and the
// decal surfaces read them too.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "world/physics_plugin.hpp"
#include "world/physvol.hpp"

namespace world::collision {

// Lines of sight stop at level geometry, zed-blocking volumes, meshes and
// terrain (layers 0, 5, 7 and 9).
inline constexpr physics::LayerMask sight_layers = 0x2A1;

// Byte 0: the surface kind of the triangle's material; byte 1: that of the
// actor owning it (0 for BSP polygons).
using SurfacePair = std::array<std::uint8_t, 2>;

// "Default", "Rock", ... "Poop" for 0 to 19, "Custom" above.
std::string_view surface_kind_name(std::uint8_t kind);

// One triangle soup in engine units.
struct TriangleGroup {
    std::vector<glm::vec3> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<SurfacePair> surfaces;  // one per triangle
    std::vector<std::uint8_t> undrawn;  // one per triangle; 1 for actors that are not drawn
    SurfacePair current_surface{0, 0};  // stamped on the triangles appended next
    std::uint8_t current_undrawn = 0;
};
using TriangleSoup = TriangleGroup;

// One volume to become a collider.
struct VolumeCollider {
    std::string name; // class name ":" object name
    bool blocks_players = false;
    bool blocks_zeds = false;
    bool blocks_traces = false;
    TriangleGroup brush;
};

// What the lighting keeps of one lit static mesh; the lighting defines its use.
struct LightMeshRecord {
    std::string name;
    std::uint32_t first_triangle = 0;
    std::uint32_t triangle_count = 0;
};

// Per map: reset at every unload.
struct CollisionGeometry {
    TriangleGroup bsp;
    TriangleGroup meshes;
    TriangleGroup mesh_hulls;
    TriangleGroup mesh_traces;
    TriangleGroup mesh_actor_traces;
    TriangleGroup terrain;
    TriangleGroup light_bsp;
    TriangleGroup light_meshes;
    TriangleGroup corona_occluders;
    std::vector<LightMeshRecord> light_mesh_records;
    std::vector<VolumeCollider> volumes;
    std::vector<glm::vec3> path_nodes; // engine units
};

// The collision layer of a static mesh collider; the value counts the layer's
// soup from `meshes` on (meshes, mesh_hulls, mesh_traces, mesh_actor_traces).
enum class MeshCollisionLayer : std::uint8_t { Shared = 0, PawnOnly = 1, LevelTrace = 2, WeaponTrace = 3 };
std::string_view mesh_layer_name(MeshCollisionLayer layer);
TriangleGroup& layer_soup(CollisionGeometry& geometry, MeshCollisionLayer layer);

// Appends a convex polygon as the fan (first, k, k+1), stamping the group's
// current surface pair and undrawn flag on each triangle. Fewer than three
// points add nothing.
void add_polygon(TriangleGroup& group, std::span<const glm::vec3> points);

// Who a blocking volume stops: a volume without a class list stops players
// and zeds; a class blocker only the kinds its list names.
struct BlockerFlags {
    bool blocks_players = false;
    bool blocks_zeds = false;
    bool blocks_zero_extent_traces = false;
};
BlockerFlags class_blocker_flags(const std::optional<std::vector<std::string>>& blocked_classes,
                                 bool blocks_zero_extent_traces);

// Component: the surface pair of every triangle of the entity's collider, in
// the collider's triangle order; shared read-only.
struct SurfaceMap {
    std::shared_ptr<const std::vector<SurfacePair>> surfaces;
};

// Component: marks the collider of the static meshes that block with one shape.
struct MeshSoup {};

// Collision layers of the level's colliders.
inline constexpr physics::LayerMask LEVEL_LAYER = 1u << 0;
inline constexpr physics::LayerMask FLOOR_CHECK_LAYERS = 0x6a1;
// What every ray traced against level geometry sees: the level, blocking
// volumes, door traces, mesh traces and mesh actor traces.
inline constexpr physics::LayerMask LEVEL_TRACE_LAYERS = (1u << 0) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 10);
inline physics::QueryFilter level_trace_filter()
{
    return {LEVEL_TRACE_LAYERS, {}};
}
// Movers and doors; those that also block zero-extent traces.
inline constexpr physics::LayerMask DOOR_LAYER = 1u << 6;
inline constexpr physics::LayerMask DOOR_TRACES_LAYER = 1u << 7;

// The layers of a volume: 2 (players and zeds), 3 (players) or 4 (zeds),
// then 5 when it blocks traces.
std::vector<int> volume_layers(const VolumeCollider& volume);

// Builds the decal surface map from CollisionGeometry's drawn sets, then the
// level's colliders, once per load, taking the groups and volumes they are
// built from (the path nodes stay).
void spawn_colliders(core::Commands commands, core::ResMut<CollisionGeometry> geometry,
                     core::ResMut<physics::PhysicsWorld> physics);

// What check_colliders_once keeps between frames.
struct FloorCheckState {
    std::optional<std::uint32_t> done_for; // the map load already checked
};

// The floors under the path nodes, logged once per map a few frames after its load.
void check_colliders_once(core::Res<core::FrameCount> frames, core::Res<physics::PhysicsWorld> physics,
                          core::Res<CollisionGeometry> geometry, core::Res<map_change::MapEpoch> epoch,
                          core::Query<const core::Name&> names, core::Local<FloorCheckState> state);

// The "collision_check" fields for the floor distances (served-game units,
// any order), the misses and the starts inside colliders by name.
std::string floor_check_fields(std::size_t path_nodes, std::vector<float> distances, std::size_t misses,
                               const std::map<std::string, std::size_t>& started_inside);

using SurfaceQuery = core::Query<const physics::Collider&, const core::GlobalTransform&, const SurfaceMap&>;

// The surface pair of the triangle that a ray meets on `entity`'s collider
// within `max_distance` (plus a skin), or none.
std::optional<SurfacePair> surface_under(const physics::PhysicsWorld& physics, const SurfaceQuery& colliders,
                                         core::Entity entity, glm::vec3 origin, glm::vec3 direction,
                                         float max_distance);

// Keeps the physics gravity equal to the map's default volume's.
void ragdoll_gravity(core::Res<physvol::PhysicsVolumes> volumes, core::ResMut<physics::Gravity> gravity);

// Whether the physics volumes exist and changed since ragdoll_gravity last ran.
bool physics_volumes_changed(std::optional<core::Res<physvol::PhysicsVolumes>> volumes);

struct CollisionPlugin {
    void build(core::App& app) const;
};

} // namespace world::collision

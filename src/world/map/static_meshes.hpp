#pragma once
// The static mesh stage of the load pass: every mesh-bearing level actor
// placed once, each distinct (mesh, mirroring) pair built once into engine
// parts, movers, glass panes and smashable props handed to their owners, the
// static collision of the ordinary actors, spinning actors, cull distances and
// the stage's summaries. Internal to the level loader; tests call the pieces.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/entity.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "render/gpu/components.hpp"
#include "world/collision.hpp"
#include "world/map/translator.hpp"
#include "world/map/load.hpp"

namespace world::door {
struct DoorSetup;
}
namespace world::glass {
struct GlassSetup;
}
namespace world::smashable {
struct SmashSetup;
}

namespace world::map {

struct MaterialTranslator;

using MeshHandle = core::Handle<render::gpu::Mesh>;
using pkg_assets::level::MeshActor;

// A box in served-game units, bounds inclusive.
struct ServedBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    bool contains(const glm::vec3& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
};

// ---- level render meshes

// Triangles whose face normal agrees with their summed vertex normals, of those that could be checked.
struct WindingCount {
    std::uint64_t agree = 0;
    std::uint64_t checked = 0;
};

// One section as engine vertices, with the served-game vertex each came from.
struct PartGeometry {
    render::gpu::MeshData data;
    std::vector<std::uint16_t> remap;
    std::uint64_t uv_clamped = 0; // triangles drawn with one texel
};

// The mesh's stored bounding box grown by a margin, when it is usable (finite,
// not inverted, not a point). The box is made from the vertices, so a vertex
// outside it was damaged; a triangle using one would stretch across the level.
std::optional<ServedBox> vertex_bounds(const pkg_assets::static_mesh::StaticMesh& mesh);

// Builds one section's vertices and triangles (reversed winding when mirrored);
// none when the section yields no triangle. Triangles with an index outside
// the mesh's lists or a vertex outside its bounds are skipped (the latter
// added to `stray_triangles` when given), and those whose texture coordinates are unbounded get
// vertices of their own at one texel.
std::optional<PartGeometry> build_part_geometry(const pkg_assets::static_mesh::StaticMesh& mesh,
                                                const pkg_assets::static_mesh::MeshSection& section, bool mirrored,
                                                WindingCount& winding, std::uint64_t* stray_triangles = nullptr);

// One built section of a static mesh, shared by every actor using the mesh.
struct MeshPart {
    MeshHandle mesh;
    std::shared_ptr<const render::gpu::MeshData> data; // what the stored-light bake copies
    std::optional<core::Handle<render::gpu::StandardMaterial>> material; // none: invisible
    std::shared_ptr<const std::vector<std::uint16_t>> remap;
    std::size_t section = 0;
    // Three points per triangle, mesh-local engine units; null when the section has none.
    std::shared_ptr<const std::vector<glm::vec3>> collision;
    pkg_assets::static_mesh::BoundingBox box; // served-game units
    std::uint8_t surface_kind = 0;
};

using Hull = std::vector<std::vector<glm::vec3>>; // polygons, mesh-local engine units

struct MeshCacheEntry {
    bool failed = false;
    std::string path; // the mesh's package name and dotted path, "{}.{}"
    std::vector<MeshPart> parts;
    std::shared_ptr<const Hull> hull;
    bool simple_line = false;
};

// Stored light of one instance colour: the sRGB bytes in linear light times 2^2.2, alpha 1.
glm::vec4 stored_light(const std::array<std::uint8_t, 4>& colour);

// The parts' vertex data carrying an actor's stored light: a colour per
// vertex from its served-game vertex and a second UV set at (0.5, 0.5). None
// when a part needs a colour the list does not hold.
std::optional<std::vector<render::gpu::MeshData>> baked_part_data(const std::vector<MeshPart>& parts,
                                                                  const std::vector<std::array<std::uint8_t, 4>>& colours);

// The material to draw a part of an actor with, for its unlit flag: the
// unlit twin of a colour-modified material (its colour modifier halved), else the source.
core::Handle<render::gpu::StandardMaterial> mesh_material_variant(MaterialTranslator& translator,
                                                                  const core::Handle<render::gpu::StandardMaterial>& source,
                                                                  bool unlit);

// ---- collision

// Who an actor's static collision stops: pawns (B), level traces (C), weapon traces (A).
struct BlockDecision {
    bool pawns = false;
    bool level_traces = false;
    bool weapon_traces = false;
    friend bool operator==(const BlockDecision&, const BlockDecision&) = default;
};
BlockDecision block_decision(const pkg_assets::level::CollisionFlags& flags);

using world::collision::MeshCollisionLayer;

// Which soups an actor's hull polygons and its triangles (or cylinder) go to.
struct ActorLayers {
    std::optional<MeshCollisionLayer> pawn;  // the first layer of the pair
    std::optional<MeshCollisionLayer> trace; // the second
    std::vector<MeshCollisionLayer> hull_layers;
    std::vector<MeshCollisionLayer> triangle_layers;
    friend bool operator==(const ActorLayers&, const ActorLayers&) = default;
};
ActorLayers actor_layers(const BlockDecision& decision, bool has_hull, bool simple_line);
// "Some(PawnOnly)+None" and the like.
std::string layer_pair_key(const ActorLayers& layers);

// The collision hull of a mesh whose collision model is a Model export of its
// package; none (and `unreadable` set) when that model does not read or has no polygon.
std::shared_ptr<const Hull> read_hull(const pkg_assets::package::Package& package,
                                      const pkg_assets::static_mesh::StaticMesh& mesh, bool& unreadable);

// The 18 polygons of a collision cylinder (16 side quads, the top ring, the
// bottom ring reversed), engine units, around `centre`.
std::vector<std::vector<glm::vec3>> cylinder_polygons(const glm::vec3& centre, float radius_gu, float height_gu);

// ---- the stage

// Engine placement of an actor.
struct ActorTransform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    glm::vec3 apply(const glm::vec3& p) const { return rotation * (scale * p) + translation; }
};
// The actor's placement; pre-pivot subtracted unless it is a mover.
ActorTransform actor_transform(const MeshActor& actor);
// A mover rests at BasePos + KeyPos[KeyNum], turned by BaseRot + KeyRot[KeyNum].
ActorTransform mover_transform(const MeshActor& actor);
bool is_mirrored(const glm::vec3& scale);
// A mesh normal placed by an actor: divided by its scale, then turned; zero
// when a zero scale leaves it without a finite direction.
glm::vec3 placed_normal(const ActorTransform& transform, const glm::vec3& normal);

// What the stage counts for its summaries and the collision summaries.
struct StaticMeshCounts {
    std::uint64_t spawned = 0;
    std::uint64_t unresolved = 0;
    std::uint64_t entities = 0;
    WindingCount winding;
    std::uint64_t mirrored_actors = 0;
    std::uint64_t skins_applied = 0;
    std::uint64_t invisible_parts = 0;
    std::uint64_t movers_not_blocking = 0;
    std::uint64_t movers_pre_pivot = 0;
    // cull distances (drawn actors)
    std::uint64_t with_cull = 0;
    std::uint64_t cull_in_sky = 0;
    std::uint64_t parts_tagged = 0;
    double cull_sum = 0.0;
    float cull_min = 3.40282347e38f;
    float cull_max = 0.0f;
    // class-default meshes
    std::uint64_t class_default_meshes = 0;
    std::uint64_t cylinder_colliders = 0;
    std::map<std::string, std::uint64_t> class_default_by_class;
    // stored light
    std::uint64_t actors_baked = 0;
    std::uint64_t actors_not_baked = 0;
    std::uint64_t colour_count_mismatch = 0;
    // sky zone
    std::uint64_t sky_zone_actors = 0;
    // collision, for the collision stage's summaries
    MeshCollisionCounts collision;
    // spinning
    std::map<std::string, std::uint64_t> spin_tally; // "class:reason" -> actors
    // triangles whose texture coordinates were clamped, and those skipped for a stray vertex
    std::uint64_t uv_clamped = 0;
    std::uint64_t stray_triangles = 0;
};

// Where the stage puts what it makes.
struct StaticMeshTargets {
    core::Assets<render::gpu::Mesh>& meshes;
    world::collision::CollisionGeometry& collision;
    world::door::DoorSetup* doors = nullptr;
    world::glass::GlassSetup* glass = nullptr;
    world::smashable::SmashSetup* smash = nullptr;
    std::optional<ServedBox> sky_box;         // the sky zone's bounds
    std::optional<glm::vec3> sky_camera;      // engine units
};

// The whole stage; the summaries "spin_actors_loaded", "cull_distance_props",
// "class_default_meshes", "mesh_lighting" and "static_meshes_loaded" close it.
StaticMeshCounts load_static_meshes(LoadPass& pass, MaterialTranslator& translator, core::Commands& commands,
                                    const StaticMeshTargets& targets);

// One ordinary actor on its way into the collision soups.
struct ActorCollision {
    const MeshActor& actor;
    const MeshCacheEntry& entry;
    const ActorTransform& transform;
    std::string_view name; // the actor's object name
    bool drawn = true;
    bool in_sky = false;
    // The surface kind of a part's triangles: its skin's when the actor has one for the section.
    std::function<std::uint8_t(const MeshPart&)> surface_kind_of;
};

// The layer decision and the appends of the hull, the cylinder or the
// triangles ("mesh_layers" and "mesh_hull" on request); returns the decision.
BlockDecision add_static_collision(const ActorCollision& actor, world::collision::CollisionGeometry& geometry,
                                   StaticMeshCounts& counts);
// A drawn shadow-casting actor's triangles as light occluders.
void add_light_occluders(const ActorCollision& actor, world::collision::CollisionGeometry& geometry);

// ---- spinning actors

// "turns", "rate_zero" or "not_simulated" for a spin candidate; none for an
// actor that is no candidate.
std::optional<std::string> spin_reason(const MeshActor& actor, bool in_sky);

} // namespace world::map

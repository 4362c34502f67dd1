#pragma once
// The load pass's working state and its stages. Internal to the level loader;
// tests call the stages directly.
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/projector.hpp"
#include "render/skinned/model.hpp"
#include "game/trader.hpp"
#include "world/map.hpp"
#include "world/collision.hpp"
#include "world/physvol.hpp"
#include "world/zvolume.hpp"

namespace world::door {
struct DoorSetup;
}

namespace render::glow {
struct MapGlow;
}

namespace world::map {

struct MaterialTranslator;
using Clock = std::chrono::steady_clock;

// BSP polygons drawn over special materials, by kind.
struct BspDrawCounts {
    std::uint64_t modulate = 0;
    std::uint64_t additive = 0;
    std::uint64_t env = 0;
};

// A box grown point by point; empty (min above max) until the first point.
struct GrowingBox {
    glm::vec3 min{std::numeric_limits<float>::max()};
    glm::vec3 max{-std::numeric_limits<float>::max()};
    void add(glm::vec3 p)
    {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    bool contains(glm::vec3 p) const { return glm::all(glm::greaterThanEqual(p, min)) && glm::all(glm::lessThanEqual(p, max)); }
};

// What the static mesh stages count for the collision summaries.
struct MeshCollisionCounts {
    std::uint64_t blocking_actors = 0;
    std::uint64_t using_hull = 0;
    std::uint64_t using_triangles = 0;
    std::uint64_t hull_faces = 0;
    std::uint64_t hull_actor_trace_triangles = 0;
    std::uint64_t meshes_hull_unreadable = 0;
    std::uint64_t meshes_simple_line = 0;
    std::uint64_t triangles_in_empty_sections = 0;
    std::uint64_t undrawn_actors = 0;
    std::map<std::string, std::uint64_t> layer_pairs; // "pawn layer+trace layer" -> actors
};

// Everything one pass keeps while it runs; nothing of it outlives the pass.
struct LoadPass {
    Clock::time_point started;
    Clock::time_point read_at; // right after the map file was read
    std::string map;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::package::SharedPackage level;
    pkg_assets::class_defaults::ClassIndex classes; // points at `set`: rebuild it after moving the pass
    std::vector<std::size_t> level_actors; // the Level's actor list, or every export
    pkg_assets::level::ExtractedActors actors;
    std::optional<pkg_assets::bsp::BspModel> model;            // the level's BSP model, when it reads
    std::optional<std::uint8_t> sky_zone;                       // the sky zone's number
    std::optional<std::string> sky_zone_path;                   // the sky zone actor's object path
    std::optional<std::pair<glm::vec3, glm::vec3>> drawn_bounds; // engine units, from the BSP stage
    BspDrawCounts bsp_draws;
    std::uint64_t bsp_color_modified = 0; // BSP polygons whose material has a colour modifier
    GrowingBox sky_box;                   // served-game bounds of the drawn sky-zone polygons
    std::uint64_t sky_polygons = 0;
    MeshCollisionCounts mesh_collision;
    std::uint64_t sky_mesh_actors = 0; // static mesh actors inside the sky-zone box, from the static mesh stage
    render::projectors::ProjectorReceivers receivers;     // handed over after the terrain
    std::unordered_map<std::uint64_t, std::uint32_t> receiver_materials; // material key -> receiver entry
    // Stores of a headless world without a renderer.
    core::Assets<render::gpu::Image> scratch_images;
    core::Assets<render::gpu::StandardMaterial> scratch_materials;
    core::Assets<render::gpu::Mesh> scratch_meshes;
};

// Why a map name cannot name a map file, or nothing when it is a plain name.
std::optional<std::string> map_name_problem(const std::string& map);

// "level_actors" (or "level_actors_error"), then the typed actor records.
void read_actors(LoadPass& pass);
// Movers' use triggers, the trigger graph, projectors and the feature census.
void hand_over_map_features(LoadPass& pass, core::Commands& commands, world::door::DoorSetup* doors);

// The projector receivers: the projectors' boxes, entered after the map
// features; surfaces offered as fans (engine units) with their receiving
// material; the terrain triangles and the hand-over as ProjectorReceivers.
void enter_projectors(LoadPass& pass);
std::uint32_t receiver_material(LoadPass& pass, const MaterialTranslator& translator,
                                const core::Handle<render::gpu::StandardMaterial>& material, std::string name);
void offer_polygon(LoadPass& pass, std::span<const glm::vec3> corners, std::span<const glm::vec2> uvs, glm::vec3 normal,
                   std::optional<std::uint32_t> material, bool unlit, std::uint8_t kind);
void hand_over_receivers(LoadPass& pass, const world::collision::CollisionGeometry& collision, core::Commands& commands);

// Pain and physics volumes ("pain_volumes", "physics_volume_fog", "physics_volumes").
void read_physics_volumes(LoadPass& pass, core::Commands& commands);
// The level's BSP model ("bsp_error" when it does not read).
void read_bsp_model(LoadPass& pass);
// The sky zone, every zone's settings and Zones; only with a BSP model.
void read_zones(LoadPass& pass, core::Commands& commands, SkyInfo& sky);
// The gameplay data of the level's class defaults (wave game data, shops,
// lights, pickups, navigation, shopkeepers); `wave_game` and `game_length` as
// the match chose. Without stores the shopkeepers' meshes go to the pass's own.
void read_gameplay_data(LoadPass& pass, core::Commands& commands, bool wave_game, std::uint8_t game_length,
                        const render::skinned::PartStores* stores = nullptr);

// "shops_loaded" and the shops with their teleporters.
game::trader::Shops load_shops(const pkg_assets::class_defaults::ClassIndex& classes,
                               const pkg_assets::package::SharedPackage& level);
// Event texts.
std::string physics_volume_labels(const std::vector<world::physvol::PhysicsVolume>& volumes);
std::string zone_fog_labels(const std::vector<world::zones::ZoneRecord>& zones);
std::string zone_kill_z_labels(const std::vector<world::zones::ZoneRecord>& zones);
std::vector<world::zones::ZoneRecord> zone_settings(const LoadPass& pass, const pkg_assets::bsp::BspModel& model);

// The collision stage: blocking volumes ("class_blocker"), path nodes and the
// summaries "collision_geometry", "mesh_collision" and "mesh_trace_layers".
void load_collision(LoadPass& pass, world::collision::CollisionGeometry& collision);
// A blocking brush's polygon points in engine units.
std::vector<glm::vec3> brush_points_to_world(std::span<const glm::vec3> points,
                                             const pkg_assets::level::BlockingBrush& record,
                                             const world::zvolume::BrushAxes& axes);
// The "mesh_trace_layers" fields of the layer-pair tally.
std::string mesh_trace_layer_fields(const std::map<std::string, std::uint64_t>& pairs, std::uint64_t undrawn);

// What the drawing stages counted for the material statistics.
struct MaterialCounts {
    std::string map;
    BspDrawCounts bsp;
    std::uint64_t bsp_color_modified = 0;
};
// The texture and material summaries, in their fixed order.
void log_material_statistics(const MaterialTranslator& translator, const MaterialCounts& counts);
// The summaries, then the translator's lists as MapUvAnims, MapCombAdditive, MapSequences and MapGlow.
void hand_over_materials(MaterialTranslator& translator, const MaterialCounts& counts, core::Commands& commands);
render::glow::MapGlow build_map_glow(MaterialTranslator& translator);
// The served game's name of a combine operation byte, "?" outside the table.
const char* combine_operation_name(std::uint8_t operation);

// The dropped-object census: class name -> objects of listed actor classes the Level does not list.
std::map<std::string, std::uint32_t> dropped_classes(const pkg_assets::package::Package& package,
                                                     const std::vector<std::size_t>& listed);

// The start point: the first player start, else the centre of the drawn BSP bounds, else the origin.
SpawnPoint choose_spawn_point(std::span<const pkg_assets::level::PlayerStartActor> starts,
                              std::optional<std::pair<glm::vec3, glm::vec3>> drawn_bounds);
PlayerStarts player_starts(std::span<const pkg_assets::level::PlayerStartActor> starts);
// The Title of the first level actor of class LevelInfo, or empty.
std::string level_title(const LoadPass& pass);

} // namespace world::map

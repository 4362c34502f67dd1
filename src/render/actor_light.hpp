#pragma once
// Per-vertex lighting of moving and unbaked meshes (zeds, bodies, pickups,
// decorations) from the level's light actors, the zone ambient and the
// frame's dynamic lights. Once per map the level's lights become LightRecords
// filed in a 16 m grid with the wall meshes their visibility rays test; every
// frame each lit actor keeps a rig of the lights that reach it, and its mesh
// parts get vertex colours when its light changed.
#include "core/app.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"
#include "render/gpu/components.hpp"
#include "render/light_colour.hpp"
#include "render/skinned/workers.hpp"
#include "world/collision.hpp"
#include "world/physics.hpp"
#include "world/zones.hpp"

#include <glm/glm.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace render::actor_light {

// Per map: the level's light records as read, removed at unload.
struct MapLightList {
    std::vector<pkg_assets::level::LightActor> lights;
};

// Per map, only with BH_LIGHT_CALIBRATE: samples of the level's stored vertex
// light to compare the actor lighting with. Each sample is the world position
// (engine units), the world normal (unit or zero) and the stored light's red,
// green and blue as stored sRGB values.
struct CalibrationSamples {
    std::vector<std::array<float, 9>> samples;
};

enum class LightKind : std::uint8_t { Point, Spot, Directional };

// The distance curve of a light over t = distance / radius (0 from t = 1 on).
enum class Falloff : std::uint8_t { Linear, Quadratic, Squared, Cubed, Smooth };
const char* falloff_name(Falloff falloff);
// Inline: it runs for every lit vertex and light.
inline float falloff_value(Falloff falloff, float t)
{
    t = std::max(t, 0.0f);
    if (t >= 1.0f)
        return 0.0f;
    const float u = 1.0f - t;
    switch (falloff) {
    case Falloff::Linear: return u;
    case Falloff::Quadratic: return 1.0f - t * t;
    case Falloff::Squared: return u * u;
    case Falloff::Cubed: return u * u * u;
    case Falloff::Smooth: return 1.0f - 3.0f * t * t + 2.0f * t * t * t;
    }
    return 0.0f;
}

// One light as actor lighting uses it (level lights and the frame's dynamic lights).
struct LightRecord {
    std::optional<std::uint8_t> zone;
    std::string name;
    std::string class_name;
    LightKind kind = LightKind::Point;
    glm::vec3 direction{0.0f}; // unit, engine axes; a sun's points toward the sun
    float cone_outer = 0.0f;
    float cone_inner = 1.0f;
    glm::vec3 position{0.0f}; // engine units
    glm::vec3 colour{0.0f};   // linear RGB
    float radius = 0.0f;      // engine units
    float brightness = 0.0f;  // LightBrightness as read
    bool incidence = true;
    bool dynamic = false;
    bool is_static = false;
    Falloff falloff = Falloff::Smooth;
};

// The frame's dynamic lights (flashlights, muzzle flashes).
struct DynamicLights {
    std::vector<LightRecord> lights;
};

// A count map as the logs print it: {"Light": 3, "Spot": 1} or {0: 5, 8: 1}.
std::string count_map(const std::map<std::string, std::uint64_t>& counts);
std::string count_map(const std::map<std::uint8_t, std::uint64_t>& counts);

// An engine position in level units and axes.
glm::vec3 to_level_units(glm::vec3 engine);
float largest_channel(glm::vec3 colour);

// The record of a level light; none for dark and special-lit lights.
std::optional<LightRecord> level_light_record(const pkg_assets::level::LightActor& light);

// A static triangle mesh answering solid ray casts (first hit along a ray).
class TriangleMesh {
public:
    // None when the shape cannot be built (no usable triangle).
    static std::shared_ptr<const TriangleMesh> build(std::vector<glm::vec3> points,
                                                     const std::vector<std::array<std::uint32_t, 3>>& triangles);
    // The first hit within max_distance along the unit direction.
    std::optional<world::physics::RayHit> cast(glm::vec3 origin, glm::vec3 direction, float max_distance) const;
    std::size_t triangle_count() const { return triangles_; }

private:
    world::physics::PhysicsWorld world_;
    std::size_t triangles_ = 0;
};

using Occluder = std::shared_ptr<const TriangleMesh>;

// Lights wider than this many 16 m cells on either axis are not filed in the
// grid but kept in a list every actor examines.
inline constexpr std::int64_t MAX_GRID_SPAN = 64;

// Per map: the level's usable lights, filed for lookup, with the wall meshes.
struct ActorLights {
    std::vector<LightRecord> lights;
    std::vector<std::uint32_t> suns; // directional lights, in list order
    std::vector<world::collision::LightMeshRecord> mesh_ranges;
    Occluder occluder;      // what rig visibility rays test
    Occluder bsp_occluder;  // BSP walls only
    Occluder wall_occluder; // BSP and static-mesh walls
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid; // cell_key(x, z) -> lights
    std::vector<std::uint32_t> wide; // lights too wide for the grid
    std::uint32_t bsp_triangles = 0;
};

// The grid cell of an engine coordinate, saturating at +-2^61 (NaN gives 0).
std::int64_t grid_cell(float coordinate);
std::uint64_t cell_key(std::int64_t x, std::int64_t z);
// The cell range [lo, hi] on one axis of a light at `centre` reaching `radius`.
std::pair<std::int64_t, std::int64_t> cell_span(float centre, float radius);

// Files the lights: directional ones in `suns`, others in every cell their
// square reaches (or in `wide`).
void file_lights(ActorLights& lights);

// ---- lit actors

struct RigEntry {
    double time = 0.0; // game-clock seconds of the last visibility test
    std::uint32_t light = 0;
    float weight = 0.0f;
    float visibility = 0.0f;
    bool target = false;
    bool previous = false;
};

struct UsedLight {
    LightRecord light;
    float visibility = 0.0f;
};

// Component of a lit actor. Spawners set name, max_lights, offset, radius
// and ambient_floor.
struct ActorLight {
    std::string name;
    std::vector<RigEntry> rig;
    std::vector<UsedLight> used;
    std::uint32_t max_lights = 4;
    std::uint32_t zone = 0;
    glm::vec3 offset{0.0f};  // light centre from the entity's translation, engine units
    float radius = 50.0f;    // level units
    glm::vec3 ambient{0.0f};
    std::uint32_t version = 0;
    glm::vec3 signature{0.0f};
    bool signature_valid = false;
    std::uint8_t ambient_floor = 0;
};

// Component of each mesh entity of a lit actor.
struct LitPart {
    core::Entity owner = core::Entity::placeholder();
    std::optional<std::uint64_t> lit_material; // material key the part is lit with
    bool always = false;
};

// The ActorLight version a part was last shaded for.
struct LitVersion {
    std::optional<std::uint32_t> version;
};

// Which lit actor writes its colours into each mesh (by asset id); a second
// actor's part gets a copy. Emptied at every map unload.
struct VertexLightWriters {
    std::unordered_map<std::uint64_t, core::Entity> by_mesh;
};

// Counters between two cost summaries.
struct LightStats {
    std::unordered_map<core::Entity, std::pair<double, std::uint64_t>> per_actor;
    std::uint64_t line_checks = 0;
    double rig_micros = 0.0;
    double vertex_micros = 0.0;
    std::uint64_t vertices = 0;
    std::uint64_t parts = 0;
    std::uint64_t runs = 0;
};


// The spot factor of a light at p (soft edge, squared). Inline: it runs for
// every lit vertex and spot light.
inline float spot_factor(const LightRecord& light, glm::vec3 p)
{
    const glm::vec3 d = p - light.position;
    const glm::vec3 u = d / std::max(glm::length(d), 0.0001f);
    const float s = std::clamp((glm::dot(u, light.direction) - light.cone_outer) /
                                   std::max(light.cone_inner - light.cone_outer, 0.0001f),
                               0.0f, 1.0f);
    return s * s;
}
// Whether p lies strictly inside a spot light's cone.
bool inside_cone(const LightRecord& light, glm::vec3 p);

// The zone and ambient colour at p with an ambient floor byte.
std::pair<std::uint32_t, glm::vec3> zone_ambient(const world::zones::Zones* zones, glm::vec3 p, std::uint8_t floor);

// A light's visibility test from c: a sun traced 1000 m along its direction,
// any other light with light_visible.
bool light_visible_from(const LightRecord& light, const TriangleMesh* occluder, glm::vec3 c);
// Whether the light at q is visible from c: clear up to the stop distance short of it.
bool light_visible(const TriangleMesh* mesh, glm::vec3 c, glm::vec3 q);

// One rig update of `actor` at centre c in zone z at game time `now`.
void update_rig(ActorLight& actor, const ActorLights& lights, glm::vec3 c, std::uint32_t z, double now,
                std::uint64_t& line_checks);

// The actor's used list from its rig: at most `count` entries with either test result true.
void set_reaching_lights(ActorLight& actor, const ActorLights& lights, std::size_t count);

// A light's RGB contribution at point p with unit normal n.
glm::vec3 light_contribution(const LightRecord& light, glm::vec3 p, glm::vec3 n);
// Ambient plus the visibility-weighted contributions of the used lights, unclamped.
glm::vec3 light_at(const ActorLight& actor, glm::vec3 p, glm::vec3 n);

// The 1025-entry table from a clamped channel to linear light.
using LinearTable = std::array<float, 1025>;
const LinearTable& linear_table();
// A channel clamped to 0..1; one that is no number (an endless light on a
// face turned away from it) reads 0.
float unit_channel(float v);
// A channel's linear light through the table, clamped by unit_channel first.
float table_light(float v);

struct ShadedVertices {
    std::vector<glm::vec4> colours;
    double peak_sum = 0.0;
};
// Colours of the first colours.size() vertices (normals and positions hold at
// least that many); returns the sum of their clamped peaks.
double shade_into(std::span<glm::vec4> colours, const std::vector<glm::vec3>& normals,
                  const std::vector<glm::vec3>& positions, const glm::mat4& transform, const glm::mat3& rotation,
                  const ActorLight& actor, bool mask);
ShadedVertices shade_vertices(const std::vector<glm::vec3>& normals, const std::vector<glm::vec3>& positions,
                              const glm::mat4& transform, const glm::mat3& rotation, const ActorLight& actor,
                              bool mask);

// Whether a light reaches p, with its strength (falloff and spot factor times
// its largest channel) and the unit direction toward it.
std::optional<std::pair<float, glm::vec3>> light_reach(const LightRecord& light, glm::vec3 p);
// "-" when the segment from `point` to `light` is clear, else the hit distance in level units.
std::string trace_light_ray(glm::vec3 light, glm::vec3 point, const TriangleMesh* mesh);
// One text per rig light blocked at its last two tests: name, traces, distance,
// first hit and the blocking wall.
std::vector<std::string> describe_light_path(const ActorLight& actor, const ActorLights& lights, glm::vec3 centre);

// ---- survey and calibration

// Five values of a non-empty list, three decimals joined by "/": the least,
// the 10th, 50th and 90th percentile and the largest.
std::string percentile_summary(std::vector<float> values);
// "light_survey" for a probe at each point (at most 4000).
void survey_lights(const ActorLights& lights, const world::zones::Zones* zones, const std::vector<glm::vec3>& points);
// "light_calibrate" per falloff and wall rule and "light_calibrate_summary",
// from the samples of CalibrationSamples.
void calibrate_lights(const ActorLights& lights, const world::zones::Zones* zones,
                      const std::vector<std::array<float, 9>>& samples);

// ---- small shared operations

// A rectangle placed by an origin and three axes: corner k = origin + x F +
// (u_k a) G + (v_k b) H.
struct AxesFrame {
    glm::vec3 origin{0.0f};
    glm::vec3 f{1.0f, 0.0f, 0.0f}, g{0.0f, 1.0f, 0.0f}, h{0.0f, 0.0f, 1.0f};
};
std::array<glm::vec3, 4> rectangle_corners(const std::array<glm::vec2, 4>& corners, const AxesFrame& frame, float x,
                                           float a, float b);
// The next name of a name-array property: reads compact name indices while
// `remaining` lasts (counting it down) and answers the first one that names
// an entry of the package's name table; unreadable and out-of-range indices are passed over.
std::optional<std::string> next_listed_name(pkg_assets::reader::ByteReader& reader, std::uint32_t& remaining,
                                            const pkg_assets::package::Package& package);

// ---- systems

void build_actor_lights(core::Commands commands, std::optional<core::Res<MapLightList>> list,
                        std::optional<core::Res<world::zones::Zones>> zones,
                        std::optional<core::Res<world::collision::CollisionGeometry>> geometry);
void forget_map_lights(core::Query<ActorLight&> actors);
void update_rigs(core::Query<const core::GlobalTransform&, ActorLight&> actors, core::Res<core::Time<>> time,
                 std::optional<core::Res<world::zones::Zones>> zones,
                 std::optional<core::Res<ActorLights>> lights, core::Res<DynamicLights> dynamic,
                 core::ResMut<LightStats> stats);
// Each visible part's colours, written on the skinning threads where there
// are some (each part's mesh by one job, the counts summed in the parts'
// order: the same bytes whatever the threads).
void apply_vertex_light(core::Query<core::Entity, const ActorLight&> actors,
                        core::Query<core::Entity, const LitPart&, const gpu::Mesh3d&, const core::GlobalTransform&,
                                    const gpu::ViewVisibility&, core::Maybe<LitVersion&>,
                                    core::Maybe<const gpu::MeshMaterial3d<gpu::StandardMaterial>&>>
                            parts,
                        core::ResMut<core::Assets<gpu::Mesh>> meshes, core::ResMut<LightStats> stats,
                        core::Commands commands, core::ResMut<VertexLightWriters> writers,
                        std::optional<core::ResMut<skinned::SkinWorkers>> workers);
// Once a second of game time: "actor_light" per lit actor and "actor_light_cost".
void log_actor_light(core::Res<core::Time<>> time, std::optional<core::Res<ActorLights>> lights,
                     core::ResMut<LightStats> stats,
                     core::Query<core::Entity, const core::GlobalTransform&, const ActorLight&> actors,
                     core::Local<float> timer);

// Once per run, with BH_LIGHT_SURVEY set: the survey of the current map's path nodes.
void survey(std::optional<core::Res<ActorLights>> lights,
            std::optional<core::Res<world::collision::CollisionGeometry>> geometry,
            std::optional<core::Res<world::zones::Zones>> zones, core::Local<bool> done);
// Once per map load that produced calibration samples.
void calibrate(core::Commands commands, std::optional<core::Res<CalibrationSamples>> samples,
               std::optional<core::Res<ActorLights>> lights, std::optional<core::Res<world::zones::Zones>> zones);

struct ActorLightPlugin {
    void build(core::App& app) const;
};

} // namespace render::actor_light

// The map's light list turned into actor lights: records, zones, the grid,
// the wall meshes and the "map_lights" summary; the plugin and settings.
#include "render/actor_light.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace render::actor_light {
namespace {

// Turns a map's raw light actors into the ActorLights resource that per-actor lighting reads. At
// map load, build_actor_lights builds the ray-test meshes, converts each usable light to a
// LightRecord in engine space, logs a summary, files the records by index and hands the result
// over as a resource. The list must be complete before filing, because suns, wide and grid hold
// positions in it. Helpers shared with the rest of actor lighting sit in between, and the plugin
// at the end fixes when each system runs and what a map unload clears.
constexpr float UNIT = 0.02f; // engine units per level unit

// Swaps axes and scales: level (100, 200, 50) becomes engine (4, 1, -2). to_level_units is the
// inverse, so a change to one must be matched in the other.
glm::vec3 engine_position(const glm::vec3& level)
{
    return glm::vec3{level.y, level.z, -level.x} * UNIT;
}

// The unit vector of a rotator's pitch and yaw in engine axes, or zero.
glm::vec3 rotator_direction(const pkg_assets::level::Rotation& rotation)
{
    // A full turn is 65536 rotator units. Pitch 0 and yaw 0 give (0, 0, -1), which is level +x;
    // yaw 16384, a quarter turn, gives (1, 0, 0), which is level +y.
    const float a = 6.2831855f / 65536.0f;
    const float pitch = static_cast<float>(rotation.pitch) * a;
    const float yaw = static_cast<float>(rotation.yaw) * a;
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    const glm::vec3 v{cp * sy, sp, -cp * cy};
    const float length = glm::length(v);
    // Written as a negated comparison so that a NaN length also ends in the zero vector instead of
    // being divided by.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3{0.0f};
    return v / length;
}


std::string format_strongest(const pkg_assets::level::LightActor& light)
{
    return fmt::format("{}:{}:b{:.0f}:r{:.0f}:t{}:e{}:h{}:s{}{}", havenrun::field_value(light.object_name),
                       havenrun::field_value(light.class_name),
                       light.brightness, light.radius, light.light_type, light.light_effect, light.hue,
                       light.saturation, light.dynamic_light ? ":dyn" : "");
}

// Ranks by brightness times radius and formats the first six. It sorts pointers, so the light list
// itself keeps its order.
std::vector<std::string> strongest(const std::vector<pkg_assets::level::LightActor>& list)
{
    std::vector<const pkg_assets::level::LightActor*> order;
    for (const auto& light : list)
        order.push_back(&light);
    // Stable, so lights with equal products stay in list order and the same map logs the same
    // text. Brightness 64 with radius 32 (2048) comes before 200 with radius 10 (2000).
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->brightness * a->radius > b->brightness * b->radius;
    });
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < order.size() && i < 6; ++i)
        texts.push_back(format_strongest(*order[i]));
    return texts;
}

// The class, effect, type, dynamic and static counts cover the whole level list, including lights
// that got no record; suns and the largest radius come from the records. Call it after
// add_lights_of: the skipped count is the list size minus the record count, an unsigned
// subtraction that relies on there being at most one record per listed light.
void log_map_lights(const std::vector<pkg_assets::level::LightActor>& list, const ActorLights& lights,
                    std::size_t occluder_triangles, bool bsp_mesh)
{
    std::map<std::string, std::uint64_t> by_class;
    std::map<std::uint8_t, std::uint64_t> by_effect, by_type;
    std::uint64_t dynamic = 0, not_static = 0;
    for (const auto& light : list) {
        ++by_class[light.class_name];
        ++by_effect[light.light_effect];
        ++by_type[light.light_type];
        dynamic += light.dynamic_light ? 1 : 0;
        not_static += light.is_static ? 0 : 1;
    }
    float max_radius = 0.0f;
    std::size_t suns = 0;
    for (const LightRecord& record : lights.lights) {
        // Radii go back to level units here, but they are the converted reach and not the raw
        // field: a raw radius of 64 is logged as 1625.
        if (record.kind == LightKind::Directional)
            ++suns;
        else if (!std::isnan(record.radius))
            max_radius = std::max(max_radius, record.radius / UNIT);
    }
    // The falloff and scale fields are fixed text, so a new factor in level_light_record does not
    // show in the log unless it is changed here too.
    havenrun::write_event(
        "map_lights",
        fmt::format("lights={} used={} skipped_dark_or_special={} suns={} max_radius_gu={:.0f} by_class={} "
                    "by_effect={} occluder_triangles={} occluder={} falloff=Smooth scale=1.2 by_type={} dynamic={} "
                    "not_static={} strongest=[{}]",
                    list.size(), lights.lights.size(), list.size() - lights.lights.size(), suns,
                    max_radius, count_map(by_class), count_map(by_effect), occluder_triangles, bsp_mesh,
                    count_map(by_type), dynamic, not_static, fmt::join(strongest(list), " ")));
}

// Appends records in list order, leaving out lights that level_light_record rejects. Without zones
// each new record keeps an empty zone.
void add_lights_of(ActorLights& out, const std::vector<pkg_assets::level::LightActor>& list,
                   const world::zones::Zones* zones)
{
    for (const auto& light : list)
        if (auto record = level_light_record(light))
            out.lights.push_back(std::move(*record));
    if (!zones)
        return;
    // The zone lookup works on the level's own model, so the engine position is converted back
    // first.
    for (LightRecord& record : out.lights)
        record.zone = pkg_assets::bsp::point_zone(zones->model, to_level_units(record.position));
}

} // namespace

// Shared body of both count_map overloads. String keys are quoted and byte keys are printed as
// numbers; std::map iterates in key order, so equal counts give equal text. An empty map prints
// {}.
template <class Key>
std::string count_map_text(const std::map<Key, std::uint64_t>& counts)
{
    std::vector<std::string> pairs;
    for (const auto& [key, count] : counts) {
        if constexpr (std::is_same_v<Key, std::string>)
            pairs.push_back(fmt::format("{}: {}", pkg_assets::text::quoted(key), count));
        else
            pairs.push_back(fmt::format("{}: {}", static_cast<unsigned>(key), count));
    }
    return fmt::format("{{{}}}", fmt::join(pairs, ", "));
}

std::string count_map(const std::map<std::string, std::uint64_t>& counts)
{
    return count_map_text(counts);
}

std::string count_map(const std::map<std::uint8_t, std::uint64_t>& counts)
{
    return count_map_text(counts);
}

glm::vec3 to_level_units(glm::vec3 engine)
{
    return {-engine.z / UNIT, engine.x / UNIT, engine.y / UNIT};
}

float largest_channel(glm::vec3 colour)
{
    return std::max(colour.r, std::max(colour.g, colour.b));
}

const char* falloff_name(Falloff falloff)
{
    switch (falloff) {
    case Falloff::Linear: return "Linear";
    case Falloff::Quadratic: return "Quadratic";
    case Falloff::Squared: return "Squared";
    case Falloff::Cubed: return "Cubed";
    case Falloff::Smooth: return "Smooth";
    }
    // Reached only with a value outside the enumerators, since each case above returns.
    return "Smooth";
}

std::optional<LightRecord> level_light_record(const pkg_assets::level::LightActor& light)
{
    // The negated comparison also turns away a NaN brightness.
    if (!(light.brightness > 0.0f) || light.special_lit)
        return std::nullopt;
    LightRecord out;
    // Brightness 255 maps to a factor of 1.2, and 64 to about 0.30, applied to the colour from hue
    // and saturation.
    out.colour = normalised_light_colour(light.hue, light.saturation) * (light.brightness / 255.0f) * 1.2f;
    out.direction = rotator_direction(light.rotation);
    if (light.light_effect == 8 || light.light_effect == 12) {
        out.kind = LightKind::Spot;
        // cone_outer is a cosine that spot_factor compares with a dot product: a cone of 128 gives
        // 0.5, an edge 60 degrees off the axis. A larger cone value means a wider light.
        out.cone_outer = 1.0f - static_cast<float>(light.cone) / 256.0f;
    } else if (light.light_effect == 20) {
        out.kind = LightKind::Directional;
        // The rotation gives the way the light shines, while a sun's direction must point back
        // toward it for the visibility trace. Spots keep the unflipped direction, because
        // spot_factor measures from the light outward.
        out.direction = -out.direction;
    }
    out.cone_inner = 1.0f;
    out.position = engine_position(light.location);
    // Raw radius 64 gives 65 * 25 = 1625 level units, or 32.5 engine units. The added 1 leaves a
    // light of raw radius 0 a reach of 0.5.
    out.radius = (light.radius + 1.0f) * 25.0f * UNIT;
    out.brightness = light.brightness;
    out.incidence = light.light_effect != 13 && light.light_effect != 21;
    out.falloff = light.light_effect == 21 ? Falloff::Quadratic : Falloff::Smooth;
    out.dynamic = light.dynamic_light;
    out.is_static = light.is_static;
    out.name = light.object_name;
    out.class_name = light.class_name;
    return out;
}

// Takes over the points and hands the collider to the mesh's own physics world, so later casts
// need nothing from the caller. The mesh is filled in while mutable and shared as const from then
// on.
std::shared_ptr<const TriangleMesh> TriangleMesh::build(std::vector<glm::vec3> points,
                                                        const std::vector<std::array<std::uint32_t, 3>>& triangles)
{
    world::physics::MeshCollider collider;
    collider.soup.vertices = std::move(points);
    collider.soup.triangles.reserve(triangles.size());
    for (const auto& t : triangles)
        collider.soup.triangles.emplace_back(t[0], t[1], t[2]);
    auto mesh = std::make_shared<TriangleMesh>();
    const world::physics::ColliderId id = mesh->world_.add_triangle_mesh(std::move(collider));
    const auto info = mesh->world_.info(id);
    // Null is the signal for "no occluder"; build_actor_lights relies on it to fall back to the
    // wall mesh.
    if (!info || info->triangles == 0)
        return nullptr;
    // This is the number of triangles passed in, not the number the collider reports.
    mesh->triangles_ = triangles.size();
    return mesh;
}

std::optional<world::physics::RayHit> TriangleMesh::cast(glm::vec3 origin, glm::vec3 direction,
                                                         float max_distance) const
{
    return world_.cast_ray(origin, direction, max_distance, {}, world::physics::RayMode::Solid);
}

std::int64_t grid_cell(float coordinate)
{
    // Cells stay within +-2^61 so spans between them and loops over them never overflow.
    constexpr std::int64_t limit = std::int64_t{1} << 61;
    // Floor rather than truncation keeps cells 16 units wide across zero: 40 falls in cell 2 and
    // -0.5 in cell -1, where truncation would merge it into cell 0.
    const auto cell = pkg_assets::saturating_cast<std::int64_t>(std::floor(static_cast<double>(coordinate) / 16.0));
    return std::clamp(cell, -limit, limit);
}

// Packs the low 32 bits of x above those of z. The cast of z to 32 bits matters: a negative z
// would otherwise sign-extend over the x half. Cells 2^32 apart share a key.
std::uint64_t cell_key(std::int64_t x, std::int64_t z)
{
    return (std::uint64_t{static_cast<std::uint32_t>(x)} << 32) | static_cast<std::uint32_t>(z);
}

std::pair<std::int64_t, std::int64_t> cell_span(float centre, float radius)
{
    // Both ends are inclusive. Centre 10 with radius 32.5 covers -22.5 to 42.5, so cells -2 to 2.
    // A negative radius can put the first cell after the second.
    return {grid_cell(centre - radius), grid_cell(centre + radius)};
}

namespace {

// A light from data can sit anywhere or reach any distance: one whose square
// is not finite or spans too many cells reaches every actor examined anyway.
bool too_wide_for_grid(const LightRecord& light, std::pair<std::int64_t, std::int64_t> xs,
                       std::pair<std::int64_t, std::int64_t> zs)
{
    // Tests the same sums that cell_span used. Without it a NaN position would pass as cell 0,
    // because grid_cell maps NaN there.
    const bool finite = std::isfinite(light.position.x - light.radius) && std::isfinite(light.position.x + light.radius) &&
                        std::isfinite(light.position.z - light.radius) && std::isfinite(light.position.z + light.radius);
    // The span is last minus first, so a difference of 63, which is 64 cells, still goes in the
    // grid. That bounds one light to 64 * 64 = 4096 entries.
    return !finite || xs.second - xs.first >= MAX_GRID_SPAN || zs.second - zs.first >= MAX_GRID_SPAN;
}

} // namespace

// Appends without clearing, so run it once on a freshly built ActorLights. Adding lights later
// leaves them unfiled, and reordering the list makes the stored indices point at the wrong
// records.
void file_lights(ActorLights& lights)
{
    for (std::uint32_t i = 0; i < lights.lights.size(); ++i) {
        const LightRecord& light = lights.lights[i];
        // Suns are taken out first because position and radius do not limit what they reach.
        if (light.kind == LightKind::Directional) {
            lights.suns.push_back(i);
            continue;
        }
        const auto xs = cell_span(light.position.x, light.radius);
        const auto zs = cell_span(light.position.z, light.radius);
        // A reversed span comes from a negative radius; such a light is filed nowhere.
        if (xs.first > xs.second || zs.first > zs.second)
            continue;
        if (too_wide_for_grid(light, xs, zs)) {
            lights.wide.push_back(i);
            continue;
        }
        // A light is entered in each cell of its square: x cells -2 to 2 and z cells 0 to 1 make
        // 10 entries. Within a cell the indices rise in list order.
        for (std::int64_t x = xs.first; x <= xs.second; ++x)
            for (std::int64_t z = zs.first; z <= zs.second; ++z)
                lights.grid[cell_key(x, z)].push_back(i);
    }
}

// Without a light list no resource is inserted. Without collision geometry the lights are still
// filed, but the three occluders stay null.
void build_actor_lights(core::Commands commands, std::optional<core::Res<MapLightList>> list,
                        std::optional<core::Res<world::zones::Zones>> zones,
                        std::optional<core::Res<world::collision::CollisionGeometry>> geometry)
{
    if (!list)
        return;
    ActorLights out;
    Occluder bsp, combined;
    std::size_t triangles = 0;
    if (geometry) {
        // The loader's light sets: BSP walls without fake backdrops, and the
        // drawn shadow-casting meshes that the mesh ranges number.
        const world::collision::TriangleGroup& walls = (*geometry)->light_bsp;
        const world::collision::TriangleGroup& meshes = (*geometry)->light_meshes;
        triangles = walls.triangles.size() + meshes.triangles.size();
        if (!walls.triangles.empty())
            bsp = TriangleMesh::build(walls.vertices, walls.triangles);
        // The combined mesh puts wall triangles first and drawn meshes after them. With 100 wall
        // triangles, entry 100 of the joined list is the first mesh triangle, and bsp_triangles
        // records that boundary.
        if (!meshes.triangles.empty()) {
            std::vector<glm::vec3> points = walls.vertices;
            points.insert(points.end(), meshes.vertices.begin(), meshes.vertices.end());
            std::vector<std::array<std::uint32_t, 3>> all = walls.triangles;
            // Mesh triangles index their own vertex list, so they are shifted past the wall
            // vertices: after 500 of those, index 3 becomes 503.
            const auto base = static_cast<std::uint32_t>(walls.vertices.size());
            for (const auto& t : meshes.triangles)
                all.push_back({t[0] + base, t[1] + base, t[2] + base});
            combined = TriangleMesh::build(std::move(points), all);
        }
        out.mesh_ranges = (*geometry)->light_mesh_records;
        out.bsp_triangles = static_cast<std::uint32_t>(walls.triangles.size());
    }
    add_lights_of(out, (*list)->lights, zones ? &**zones : nullptr);
    log_map_lights((*list)->lights, out, triangles, bsp != nullptr);
    // Only the presence of the variable counts, not its value. It narrows what rig rays test and
    // leaves wall_occluder as it is.
    const bool bsp_only = pkg_assets::platform::env_var("BH_LIGHT_BSP_ONLY").has_value();
    out.occluder = bsp_only ? bsp : (combined ? combined : bsp);
    out.bsp_occluder = bsp;
    out.wall_occluder = combined ? combined : bsp;
    // Has to come after the records are complete and before out is moved into the commands.
    file_lights(out);
    commands.insert_resource(std::move(out));
}

// Keeps the corner order of its input. With the default frame, x = 2, a = 3 and b = 4, corner (-1,
// 1) lands at (2, -3, 4).
std::array<glm::vec3, 4> rectangle_corners(const std::array<glm::vec2, 4>& corners, const AxesFrame& frame, float x,
                                           float a, float b)
{
    std::array<glm::vec3, 4> out{};
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = frame.origin + x * frame.f + (corners[k].x * a) * frame.g + (corners[k].y * b) * frame.h;
    return out;
}

std::optional<std::string> next_listed_name(pkg_assets::reader::ByteReader& reader, std::uint32_t& remaining,
                                            const pkg_assets::package::Package& package)
{
    while (remaining > 0) {
        // Counted before the read, so an entry that fails or is out of range is still spent and
        // the loop must end. With 3 remaining, a table of 100 names and indices 900, 5, 7, the
        // call returns name 5 and leaves 1 for the next call.
        --remaining;
        const auto index = pkg_assets::reader::read_compact_index(reader);
        if (!index) {
            // A read that ran out leaves the reader at its end, where every
            // later read fails as well: the count is spent at once.
            if (reader.remaining() == 0)
                remaining = 0;
            continue;
        }
        if (*index >= 0 && static_cast<std::size_t>(*index) < package.names.size())
            return std::string(pkg_assets::package::name_text(package, *index));
    }
    return std::nullopt;
}

void ActorLightPlugin::build(core::App& app) const
{
    app.init_resource<LightStats>();
    app.init_resource<DynamicLights>();
    app.init_resource<VertexLightWriters>();
    // Counters and mesh writers are reset and stay available, while the light list and ActorLights
    // are removed outright, which is why systems take ActorLights as optional.
    world::map_change::reset_on_map_unload<LightStats>(app);
    world::map_change::reset_on_map_unload<VertexLightWriters>(app);
    world::map_change::remove_on_map_unload<ActorLights>(app);
    world::map_change::remove_on_map_unload<MapLightList>(app);
    app.add_systems(world::map_change::MapUnload, forget_map_lights);
    app.add_systems(world::map_change::PostMapLoad, build_actor_lights);
    app.add_systems(core::Update, core::systems(survey, calibrate));
    // The chain order carries the data: rigs are updated, vertex colours are shaded from them,
    // then the result is logged. Running after transform propagation and visibility gives these
    // systems this frame's positions and visible parts rather than the previous frame's.
    app.add_systems(core::PostUpdate, core::chain(update_rigs, apply_vertex_light, log_actor_light)
                                          .after(core::TransformSystems::Propagate)
                                          .after(gpu::propagate_visibility));
}

} // namespace render::actor_light

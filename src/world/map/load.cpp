/*
 * Loads one level from its package into the world, in a fixed order of stages run by load_map. A
 * LoadPass carries the package set, the level, the class index and the running counts from stage
 * to stage, and a MaterialTranslator shared by the drawing stages collects the translated
 * materials. Asset stores that the caller lacks are replaced by scratch ones or by null pointers,
 * so the same path runs without a renderer. If the package cannot be opened, the load stops early
 * and leaves a failure resource. At the end the package data moves out of the pass into a
 * LoadedLevel for later use.
 */
#include "world/map/load.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/world.hpp"
#include "base/args.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/glow.hpp"
#include "world/door.hpp"
#include "world/map/bsp.hpp"
#include "world/glass.hpp"
#include "world/map/fluids.hpp"
#include "world/map/loaded_level.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/terrain.hpp"
#include "world/smashable.hpp"
#include "world/map/translator.hpp"
#include "world/map/system.hpp"
#include "world/map_change.hpp"
#include "world/mesh_decor.hpp"
#include "world/package_report.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::level::PlayerStartActor;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Steps 1 to 5 of the pass; on failure the map_error event is written and the
// failure mark left for the map change.
std::optional<LoadPass> open_level(const MapRequest& request, core::Commands& commands)
{
    LoadPass pass;
    pass.started = Clock::now();
    pass.map = request.map;
    pass.set = world::package_report::open_reporting(request.root);
    std::string error;
    // The name is checked before a path is built from it, and also when the request brings its own
    // file.
    if (const auto problem = map_name_problem(request.map)) {
        error = *problem;
    } else {
        const std::filesystem::path path = map_file(request);
        auto read = pkg_assets::package_set::read_package_file(pass.set, path);
        if (read) {
            pass.level = std::move(*read);
            // The class_defaults event measures its seconds from here.
            pass.read_at = Clock::now();
            return pass;
        }
        error = pkg_assets::package_set::package_file_error_text(read.error());
        // A map that is not installed is reported once, by whoever asked for it.
        std::error_code missing;
        // symlink_status does not follow links, so a link with a missing target still counts as
        // present and gets the warning. The error code overload keeps a failed lookup from
        // throwing. An absent file gives just the event and the failure mark below.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, missing)))
            core::warn(fmt::format("cannot load map {}: {}", path.string(), error));
    }
    havenrun::write_event("map_error", fmt::format("map={} error={}", havenrun::field_value(request.map),
                                                   text::quoted(error)));
    commands.insert_resource(world::map_change::MapLoadFailure{error});
    return std::nullopt;
}

std::string missing_packages_text(const pkg_assets::package_set::PackageSet& set)
{
    std::vector<std::string> names;
    for (const std::string& name : pkg_assets::package_set::missing_packages(set))
        names.push_back(text::quoted(name));
    return text::list(names);
}

// The level's light beside its baked light: a white ambient and one directional light.
void light_the_level(core::Commands& commands)
{
    commands.insert_resource(render::gpu::AmbientLight{glm::vec3(1.0f), 600.0f, false});
    // quatLookAtRH needs a unit vector that is not parallel to the up vector. The length here is
    // about 1.118, which gives roughly (-0.358, -0.894, -0.268), a steep downward slant.
    const glm::vec3 direction = glm::normalize(glm::vec3(-0.4f, -1.0f, -0.3f));
    core::Transform transform;
    transform.rotation = glm::quatLookAtRH(direction, glm::vec3(0.0f, 1.0f, 0.0f));
    commands.spawn(MapGeometry{}, render::gpu::DirectionalLight{glm::vec3(1.0f), 4000.0f, false}, transform,
                   render::gpu::RenderLayers{0b11}, core::Name{"level_sun"});
}

// The pass's set, level and class index for the stages after the load; the
// index moves with its set.
LoadedLevel hand_over_level(LoadPass& pass)
{
    // Held by a shared pointer, so the address of the set stays fixed while the LoadedLevel is
    // moved or copied.
    auto read = std::make_shared<LevelRead>();
    read->set = std::move(pass.set);
    read->level = std::move(pass.level);
    read->classes = std::move(pass.classes);
    // The moved index still points at the set inside the pass, which is destroyed when load_map
    // returns. Without this line later lookups would use a dangling pointer.
    read->classes.set = &read->set;
    return LoadedLevel{std::move(read)};
}

// Closes the load with the lights, the spawn point, the title and the map_loaded event. It still
// reads the package set and the level, so it must come before hand_over_level.
void finish(const LoadPass& pass, core::Commands& commands, SpawnPoint& spawn)
{
    light_the_level(commands);
    // Needs the drawn bounds, the fallback for a level without player starts, so the stages that
    // fill them must have run.
    spawn = choose_spawn_point(pass.actors.player_starts, pass.drawn_bounds);
    commands.insert_resource(player_starts(pass.actors.player_starts));
    const std::string title = level_title(pass);
    commands.insert_resource(LevelTitle{title});
    havenrun::write_event(
        "map_loaded",
        fmt::format("map={} title={} packages_loaded={} missing_packages={} camera_start={} camera_forward={} "
                    "seconds={:.2f}",
                    havenrun::field_value(pass.map), text::quoted(title), pkg_assets::package_set::loaded_count(pass.set),
                    missing_packages_text(pass.set),
                    text::vec3(spawn.position.x, spawn.position.y, spawn.position.z),
                    text::vec3(spawn.forward.x, spawn.forward.y, spawn.forward.z), seconds_since(pass.started)));
}

// The level's skeletal-mesh decorations, after its static meshes.
void spawn_decorations(const LoadPass& pass, core::Commands& commands, MaterialTranslator& translator,
                       core::Assets<render::gpu::Mesh>& meshes, const std::optional<ServedBox>& sky_box)
{
    // Without a sky box no point counts as being in the sky. The test captures the box by
    // reference, so it is valid just for this call.
    const world::mesh_decor::SkyTest in_sky = [&](glm::vec3 p) { return sky_box && sky_box->contains(p); };
    world::mesh_decor::load_decorations(commands, pass.classes, pass.level, pass.level_actors, in_sky,
                                        {meshes, *translator.textures.images, *translator.standards});
}

} // namespace

// For the name Town this asks for Maps/Town.rom under the root, with the case of the path ignored.
std::filesystem::path find_map_file(const std::filesystem::path& root, const std::string& name)
{
    return pkg_assets::install::resolve_ignoring_case(root, std::filesystem::path{"Maps"} / (name + ".rom"));
}

std::filesystem::path map_file(const MapRequest& request)
{
    // A file given in the request wins over the lookup by name.
    return request.file.empty() ? find_map_file(request.root, request.map) : request.file;
}

// Returns nothing for a usable name and the error text otherwise.
std::optional<std::string> map_name_problem(const std::string& map)
{
    if (net::is_plain_map_name(map))
        return std::nullopt;
    return fmt::format("map name {} is not a plain file name", text::quoted(map));
}

// Tries the first player start, then the middle of the drawn bounds, then the origin. The first
// start in the list is taken whatever its enabled and primary flags say.
SpawnPoint choose_spawn_point(std::span<const PlayerStartActor> starts,
                              std::optional<std::pair<glm::vec3, glm::vec3>> drawn_bounds)
{
    if (!starts.empty()) {
        const PlayerStartActor& start = starts.front();
        // The point is converted to world coordinates and raised by 0.6, so the spawn is above the
        // start's own position.
        return {engine_point(start.location) + glm::vec3(0.0f, 0.6f, 0.0f), yaw_forward(start.rotation.yaw)};
    }
    // Just the x extent is tested, so bounds that are inverted or have no width in x fall through
    // to the origin. Bounds from (-10, 0, -4) to (30, 8, 4) give (10, 4, 0), looking along
    // negative z.
    if (drawn_bounds && drawn_bounds->second.x > drawn_bounds->first.x)
        return {(drawn_bounds->first + drawn_bounds->second) * 0.5f, {0.0f, 0.0f, -1.0f}};
    return {glm::vec3(0.0f), {0.0f, 0.0f, -1.0f}};
}

// Keeps all starts in level order, disabled ones included, with their flags. The locations stay in
// level units, unlike the point from choose_spawn_point.
PlayerStarts player_starts(std::span<const PlayerStartActor> starts)
{
    PlayerStarts out;
    for (const PlayerStartActor& start : starts)
        out.starts.push_back({start.location, start.rotation.yaw, start.enabled, start.primary_start});
    return out;
}

// The first LevelInfo actor decides. If its properties cannot be read, or its title is absent or
// not a string, the result is empty and no further actor is tried.
std::string level_title(const LoadPass& pass)
{
    const auto& level = *pass.level;
    for (std::size_t index : pass.level_actors) {
        if (pkg_assets::package::export_class_name(level, index) != "LevelInfo")
            continue;
        const auto list = pkg_assets::properties::export_properties(level, index);
        if (!list)
            return {};
        const auto* title = pkg_assets::properties::find_property(*list, level, "Title");
        const auto* text_value = title ? std::get_if<pkg_assets::properties::Str>(&title->value) : nullptr;
        return text_value ? text_value->text : std::string{};
    }
    return {};
}

// The translator holds plain pointers into the pass and the stores, so both must outlive it and
// the pass must stay where it is.
MaterialTranslator make_translator(LoadPass& pass, MaterialStores& stores)
{
    MaterialTranslator translator;
    translator.textures.set = &pass.set;
    // Images and standard materials fall back to the pass's scratch stores, so these two pointers
    // are never null. The blend, baked, combiner and environment stores may be null, and their
    // users have to check.
    translator.textures.images = stores.images ? &**stores.images : &pass.scratch_images;
    translator.standards = stores.materials ? &**stores.materials : &pass.scratch_materials;
    translator.blends = stores.blends ? &**stores.blends : nullptr;
    translator.baked = stores.baked ? &**stores.baked : nullptr;
    translator.comb_adds = stores.comb_adds ? &**stores.comb_adds : nullptr;
    translator.envs = stores.envs ? &**stores.envs : nullptr;
    translator.textures.settings =
        texture_settings(stores.graphics ? std::optional((*stores.graphics)->anisotropy) : std::nullopt,
                         stores.formats && (*stores.formats)->bc, stores.formats && (*stores.formats)->prefer_decoded);
    return translator;
}

// Runs the stages in order on one pass. Many of them read what an earlier one left in the pass,
// the translator or the sky info, so a stage cannot be moved without checking what it reads.
void load_map(core::Commands commands, core::Res<MapRequest> request, core::ResMut<SpawnPoint> spawn,
              core::ResMut<SkyInfo> sky, std::optional<core::Res<havenrun::Args>> args, MaterialStores stores,
              std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
              std::optional<core::ResMut<world::collision::CollisionGeometry>> collision, FeatureSetups setups)
{
    auto& [doors, glass, smash] = setups;
    std::optional<LoadPass> pass = open_level(*request, commands);
    // open_level has already written the event and the failure mark, so there is nothing more to
    // report.
    if (!pass)
        return;
    // The class index points at the pass's package set: build it where the pass stays.
    pass->classes = pkg_assets::class_defaults::build_class_index(pass->set);
    read_actors(*pass);
    hand_over_map_features(*pass, commands, doors ? &**doors : nullptr);
    // Without arguments the level loads as no wave game, with a game length of 0.
    read_physics_volumes(*pass, commands);
    // The match's mode and length come from the command line until the match
    // rules keep them.
    const bool wave_game = args && (*args)->mode == havenrun::MODE_WAVES;
    MaterialTranslator translator = make_translator(*pass, stores);
    const render::skinned::PartStores part_stores{meshes ? **meshes : pass->scratch_meshes, *translator.textures.images,
                                                  *translator.standards};
    read_gameplay_data(*pass, commands, wave_game, args ? (*args)->length : 0, &part_stores);
    read_bsp_model(*pass);
    read_zones(*pass, commands, *sky);
    // Takes the collision data when the world has no such resource, so the stages below need no
    // null check. It is dropped at the end of the load.
    world::collision::CollisionGeometry scratch_collision;
    world::collision::CollisionGeometry& level_collision = collision ? **collision : scratch_collision;
    load_bsp(*pass, translator, commands,
             {*translator.textures.images, meshes ? **meshes : pass->scratch_meshes, level_collision});
    // The box has meaning just when some BSP polygon lies in the sky. Otherwise the static meshes
    // and decorations get no sky box.
    const std::optional<ServedBox> sky_box =
        pass->sky_polygons > 0 ? std::optional(ServedBox{pass->sky_box.min, pass->sky_box.max}) : std::nullopt;
    const StaticMeshCounts mesh_counts = load_static_meshes(
        *pass, translator, commands,
        {meshes ? **meshes : pass->scratch_meshes, level_collision, doors ? &**doors : nullptr,
         glass ? &**glass : nullptr, smash ? &**smash : nullptr, sky_box, sky->location});
    // Kept in the pass for later stages; log_sky_zone prints the number of sky actors.
    pass->mesh_collision = mesh_counts.collision;
    pass->sky_mesh_actors = mesh_counts.sky_zone_actors;
    core::Assets<render::gpu::Mesh>& level_meshes = meshes ? **meshes : pass->scratch_meshes;
    // The decorations open the collision stage, ahead of its volumes and summaries.
    spawn_decorations(*pass, commands, translator, level_meshes, sky_box);
    load_collision(*pass, level_collision);
    // Terrain takes its stored light through baked-light materials lit from an all-black lightmap.
    const std::optional<ImageHandle> black =
        stores.black_lightmap && translator.baked ? std::optional((*stores.black_lightmap)->image) : std::nullopt;
    // The flag beside the number tells a sky in zone 0 from a level without a sky zone, since both
    // pass 0.
    load_terrain(commands, translator, pass->set, pass->level,
                 {pass->sky_zone.has_value(), pass->sky_zone.value_or(0)}, black,
                 {level_meshes, level_collision.terrain});
    hand_over_receivers(*pass, level_collision, commands);
    load_fluids(*pass, translator, commands, level_meshes);
    log_sky_zone(*pass, *sky);
    // Comes after the fluids, the last stage to translate materials, so that their materials are
    // handed over too.
    hand_over_materials(translator, {pass->map, pass->bsp_draws, pass->bsp_color_modified}, commands);
    finish(*pass, commands, *spawn);
    // Must stay last: it moves the set, the level and the class index out of the pass, and the
    // stages above still read them.
    commands.insert_resource(hand_over_level(*pass));
}

} // namespace world::map

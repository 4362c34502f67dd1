// The level loader's BSP stage on a large synthetic map: 20,000 lit floor
// squares over 40 materials and 4 light pages, read, grouped, meshed and
// handed to the collision sets; its static mesh stage: 2,000 actors of 20
// meshes, half with stored light, one in ten mirrored; and the whole map
// change of a map of about 50 MB holding both and a 257 x 257 terrain.
#include <benchmark/benchmark.h>

#include <expected>
#include <filesystem>
#include <string>

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "core/app.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/map/bsp.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/translator.hpp"

namespace {

using pkg_assets::testing::ByteVec;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PropertyWriter;

// Writes synthetic level packages and times loading them, as two separate stages and as a whole
// map change. The level functions describe textures, models, meshes and actors to a
// `LevelBuilder`, and a `LevelInstall` made once per benchmark holds the result. The stage
// benchmarks build a fresh `Pass` per iteration and call the loader's functions directly, in the
// order their data needs. The whole change goes through an app with the map plugin, after one
// untimed load has checked through its logged events that the content arrived.
constexpr int POLYGONS = 20'000;
constexpr int MATERIALS = 40;
constexpr int PAGES = 4;

// 256 x 256 texels of one grey, RGBA8.
std::int32_t grey_texture(LevelBuilder& level, const std::string& name, std::uint32_t side, std::uint8_t grey)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    // The mip list is appended straight after the property bytes, so the properties must be
    // complete by now.
    ByteVec data = props.bytes();
    const ByteVec mips = pkg_assets::testing::mip_list({{ByteVec(std::size_t{side} * side * 4, grey), side, side}});
    data.insert(data.end(), mips.begin(), mips.end());
    return level.object("Texture", name, data);
}

// The BSP model: POLYGONS floor squares over `materials` textures of `side`
// texels a side, lit by `pages` light pages of `page_side` texels.
std::int32_t floor_model(LevelBuilder& level, int materials, std::uint32_t side, int pages, std::uint32_t page_side)
{
    std::vector<std::int32_t> textures;
    // The greys run from 0 to 195 for 40 materials. More than 52 would wrap in the byte and repeat
    // low values.
    for (int i = 0; i < materials; ++i)
        textures.push_back(grey_texture(level, "Tex" + std::to_string(i), side, std::uint8_t(i * 5)));
    pkg_assets::testing::ModelSpec model;
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    // One surface per material: a node chooses its texture through the surface index, and the
    // three vectors above are shared by all.
    for (int i = 0; i < materials; ++i)
        model.surfaces.push_back(pkg_assets::testing::SurfaceSpec{textures[std::size_t(i)], 0, 0, 0, 1, 2, 0, 0});
    pkg_assets::testing::LightingSpec lighting;
    for (int page = 0; page < pages; ++page) {
        pkg_assets::testing::SectionSpec section;
        section.lightmap_texture = page;
        // The bits of `v` give the corners (0,0), (1,0), (0,1) and (1,1).
        for (int v = 0; v < 4; ++v)
            section.vertices.push_back({0, 0, 0, 0, 0, float(v & 1), float(v >> 1), 0, 0, 0});
        lighting.sections.push_back(section);
        pkg_assets::testing::LightmapTextureSpec texture;
        texture.stamp = texture.data_stamp = 1;
        texture.width = texture.height = page_side;
        const std::size_t top = std::size_t{page_side} * page_side * 4;
        // Two mips, the second with half the side and so a quarter of the bytes: 262,144 and
        // 65,536 for a page of 256.
        texture.mips = {ByteVec(top, 90), ByteVec(top / 4, 90)};
        lighting.textures.push_back(texture);
    }
    for (int i = 0; i < POLYGONS; ++i) {
        // Rows of 200 squares, 100 rows in all, edge to edge. Square 201 starts at (64, 64).
        const float x = float(i % 200) * 64.0f;
        const float y = float(i / 200) * 64.0f;
        // Read before the points are added. Square 1 owns points 4 to 7 and lists them backwards
        // in the pool as 7, 6, 5, 4; neighbours share no points.
        const auto first = std::int32_t(model.points.size());
        model.points.insert(model.points.end(), {{x, y, 0}, {x + 64, y, 0}, {x + 64, y + 64, 0}, {x, y + 64, 0}});
        model.vertex_pool.insert(model.vertex_pool.end(), {first + 3, first + 2, first + 1, first});
        pkg_assets::testing::NodeSpec node;
        node.surface = i % materials;
        // Holds because each square adds exactly four pool entries; change both together.
        node.vertex_pool = 4 * i;
        node.vertex_count = 4;
        // Material and page cycle separately. With 40 materials and 4 pages a material stays on
        // one page, giving 40 pairs; with 28 pages there are 280 pairs, so grouping has more to
        // do.
        node.section = i % pages;
        model.nodes.push_back(node);
    }
    // The lighting is copied in, so its sections and textures must be finished first.
    model.lighting = lighting;
    return level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model));
}

void large_level(LevelBuilder& level)
{
    level.level(floor_model(level, MATERIALS, 16, PAGES, 256));
}

// The load pass up to its stages, over the benchmark's map.
struct Pass {
    world::map::LoadPass pass;
    core::World world;
    // Bound to `world`, which must therefore be declared before it.
    core::Commands commands{world};
    world::collision::CollisionGeometry collision;
    world::map::MaterialTranslator translator;

    explicit Pass(const pkg_assets::testing::LevelInstall& install)
    {
        pass.map = "Test";
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = install.map;
        // Needs the opened package set, and the actors are read last, once set, level and classes
        // are in place.
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        // The translator points into this object's own `pass`, so a `Pass` must stay where it was
        // built; a copy or move would leave the pointers aimed at the old one.
        translator.textures.set = &pass.set;
        translator.textures.images = &pass.scratch_images;
        translator.standards = &pass.scratch_materials;
        world::map::read_actors(pass);
    }
};

void BM_BspStage(benchmark::State& state)
{
    const pkg_assets::testing::LevelInstall install(large_level);
    for (auto _ : state) {
        // Built inside the timed loop, so opening the packages, indexing the classes and reading
        // the actors count towards the stage's time.
        Pass p(install);
        world::map::read_bsp_model(p.pass);
        world::map::SkyInfo sky;
        world::map::read_zones(p.pass, p.commands, sky);
        world::map::load_bsp(p.pass, p.translator, p.commands,
                             {p.pass.scratch_images, p.pass.scratch_meshes, p.collision});
        // Applies the queued commands, so that their cost is measured with the stage.
        p.world.flush();
        benchmark::DoNotOptimize(p.collision.bsp.triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * POLYGONS);
}
BENCHMARK(BM_BspStage)->Unit(benchmark::kMillisecond);

constexpr int MESH_ACTORS = 2'000;
constexpr int MESHES = 20;
constexpr int GRID = 10; // quads a side: 200 triangles, 121 vertices a mesh

// A flat grid in two sections of 100 triangles each.
std::int32_t grid_mesh(LevelBuilder& level, const std::string& name, std::int32_t material)
{
    pkg_assets::testing::PropertyWriter props(level.writer());
    pkg_assets::testing::PropertyWriter entry(level.writer());
    entry.add_object("Material", material);
    // Two slots with the same material, one for each of the mesh's two sections.
    props.add_struct_array("Materials", {entry, entry});
    pkg_assets::testing::StaticMeshSpec mesh;
    mesh.box = {0, 0, 0, 16.0f * GRID, 16.0f * GRID, 0};
    std::vector<std::array<float, 2>> uvs;
    for (int y = 0; y <= GRID; ++y)
        for (int x = 0; x <= GRID; ++x) {
            // Vertices are stored row by row, which the index lambda below relies on: (x, y) is
            // vertex y * 11 + x. The first quad becomes triangles 0, 12, 1 and 0, 11, 12.
            mesh.vertices.push_back({16.0f * float(x), 16.0f * float(y), 0, 0, 0, 1});
            uvs.push_back({float(x), float(y)});
        }
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            const auto at = [](int cx, int cy) { return std::uint16_t(cy * (GRID + 1) + cx); };
            mesh.indices.insert(mesh.indices.end(), {at(x, y), at(x + 1, y + 1), at(x + 1, y), at(x, y),
                                                     at(x, y + 1), at(x + 1, y + 1)});
        }
    // A section gives its first index and its triangle count. The first 100 triangles use 300
    // indices, so the second section starts at 300.
    mesh.sections = {{0, GRID * GRID}, {3 * GRID * GRID, GRID * GRID}};
    mesh.uv_streams = {uvs};
    mesh.collision_part = false;
    // Taken before the body is built, because the body is given the length of the properties that
    // precede it.
    const ByteVec head = props.bytes();
    return level.object("StaticMesh", name,
                        pkg_assets::testing::concat({head, pkg_assets::testing::static_mesh_body(mesh, head.size(), 0)}));
}

void add_mesh_actors(LevelBuilder& level)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    const std::int32_t texture = level.object(
        "Texture", "GridTex", pkg_assets::testing::concat({props.bytes(), pkg_assets::testing::mip_list({{ByteVec(16 * 16 * 4, 90), 16, 16}})}));
    std::vector<std::int32_t> meshes;
    for (int i = 0; i < MESHES; ++i)
        meshes.push_back(grid_mesh(level, "Grid" + std::to_string(i), texture));
    // Holds 121 colours, one per vertex of a grid mesh. All meshes have the same vertex count, so
    // a single object serves every lit actor.
    const std::int32_t light = level.object(
        "StaticMeshInstance", "GridLight",
        pkg_assets::testing::instance_colours_data(level.writer(), std::vector<std::array<std::uint8_t, 4>>(
                                                                       (GRID + 1) * (GRID + 1), {120, 110, 100, 255})));
    for (int i = 0; i < MESH_ACTORS; ++i) {
        auto actor = level.properties();
        // Rows of 50 actors, 200 apart, leave gaps of 40 between grids 160 wide; each mesh is used
        // by 100 actors.
        actor.add_object("StaticMesh", meshes[std::size_t(i % MESHES)])
            .add_vector("Location", float(i % 50) * 200.0f, float(i / 50) * 200.0f, 0.0f);
        // Parity of the actor matches parity of the mesh, since 20 is even: meshes with an even
        // number are placed with stored light throughout, odd ones without.
        if (i % 2 == 0)
            actor.add_object("StaticMeshInstance", light);
        // These 200 mirrored actors all have stored light too and use meshes 0 and 10.
        if (i % 10 == 0)
            actor.add_vector("DrawScale3D", -1.0f, 1.0f, 1.0f);
        level.actor("StaticMeshActor", "Mesh" + std::to_string(i), actor);
    }
}

void mesh_level(LevelBuilder& level)
{
    add_mesh_actors(level);
    level.level();
}

void BM_StaticMeshStage(benchmark::State& state)
{
    const pkg_assets::testing::LevelInstall install(mesh_level);
    for (auto _ : state) {
        Pass p(install);
        // Runs without the BSP and zone steps, as this level has no model. The targets it does not
        // need are passed as null or empty.
        world::map::load_static_meshes(p.pass, p.translator, p.commands,
                                       {p.pass.scratch_meshes, p.collision, nullptr, nullptr, nullptr, std::nullopt,
                                        std::nullopt});
        p.world.flush();
        benchmark::DoNotOptimize(p.collision.meshes.triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * MESH_ACTORS);
}
BENCHMARK(BM_StaticMeshStage)->Unit(benchmark::kMillisecond);

// One more than the 256 quads along a side, which makes 66,049 vertices.
constexpr std::uint32_t TERRAIN_SIDE = 257;

// A 257 x 257 terrain of rolling heights in two layers (the upper one by a
// 256 x 256 alpha map), with stored light at every vertex.
void add_terrain(LevelBuilder& level)
{
    // Heights step by 16 in a repeating pattern of 64 values, from 32,768 to 33,776; x = 5, y = 0
    // gives 65 % 64 = 1 and so 32,784.
    pkg_assets::testing::ByteWriter samples;
    for (std::uint32_t y = 0; y < TERRAIN_SIDE; ++y)
        for (std::uint32_t x = 0; x < TERRAIN_SIDE; ++x)
            samples.u16(std::uint16_t(32768 + ((x * 13 + y * 7) % 64) * 16));
    auto height_props = level.properties();
    height_props.add_byte("Format", 10);
    const std::int32_t heights = level.object(
        "Texture", "TerrainHeights",
        pkg_assets::testing::concat({height_props.bytes(),
                                     pkg_assets::testing::mip_list({{samples.take(), TERRAIN_SIDE, TERRAIN_SIDE}})}));
    const std::int32_t grass = grey_texture(level, "Grass", 256, 100);
    const std::int32_t rock = grey_texture(level, "Rock", 256, 160);
    ByteVec alpha_texels;
    // The fourth byte carries the alpha. As a row is 256 texels, `i % 256` is the column, so the
    // upper layer fades in from 0 to 255 across the terrain.
    for (std::uint32_t i = 0; i < 256 * 256; ++i)
        alpha_texels.insert(alpha_texels.end(), {0, 0, 0, std::uint8_t(i % 256)});
    auto alpha_props = level.properties();
    alpha_props.add_byte("Format", 5);
    const std::int32_t alpha = level.object(
        "Texture", "RockAlpha",
        pkg_assets::testing::concat({alpha_props.bytes(), pkg_assets::testing::mip_list({{alpha_texels, 256, 256}})}));
    // An alpha map of 0 refers to no object, which is what the lower layer uses.
    const auto layer = [&](std::int32_t texture, std::int32_t alpha_map) {
        PropertyWriter element = level.properties();
        element.add_object("Texture", texture).add_object("AlphaMap", alpha_map);
        return element;
    };
    auto terrain = level.properties();
    terrain.add_object("TerrainMap", heights).add_vector("Location", 0.0f, 0.0f, 256.0f);
    terrain.add_struct_props("Layers", "TerrainLayer", layer(grass, 0), 0, 0);
    terrain.add_struct_props("Layers", "TerrainLayer", layer(rock, alpha), 0, 1);
    // A count followed by four bytes per vertex. The count must match the loop below, and the
    // bytes go into the actor after its properties.
    pkg_assets::testing::ByteWriter light;
    light.compact(TERRAIN_SIDE * TERRAIN_SIDE);
    for (std::uint32_t i = 0; i < TERRAIN_SIDE * TERRAIN_SIDE; ++i)
        light.u8(std::uint8_t(120 + i % 64)).u8(110).u8(100).u8(255);
    level.actor("TerrainInfo", "TerrainInfo0", terrain, light.take());
}

// The whole map: the BSP of the stage benchmark with 40 textures of 256 x 256
// texels and 28 light pages of 512 x 512, the 2,000 mesh actors and the terrain.
void whole_level(LevelBuilder& level)
{
    add_mesh_actors(level);
    add_terrain(level);
    // Textures take about 10.5 million bytes and light pages about 36.7 million, which is most of
    // the file. The actors are added before the level itself is written.
    level.level(floor_model(level, MATERIALS, 256, 28, 512));
}

// The real map change (headless: images and meshes stay in the pass's own
// stores): the level package read and every stage of the load pass.
void change_to_map(const std::filesystem::path& root)
{
    // A new app for each change, so no resource of an earlier load is reused.
    core::App app;
    app.insert_resource(world::map::MapRequest{root, "Test"});
    app.add_plugins(world::map::MapPlugin{});
    app.update();
    benchmark::DoNotOptimize(app.world().resource<world::map::SpawnPoint>().position);
}

// One untimed change, which must load everything the map holds: the
// seconds its "map_loaded" reports (a first load, on fresh memory).
std::expected<double, std::string> first_load(const std::filesystem::path& root)
{
    // Must exist before the change starts, or the events it is to collect would be missed.
    const havenrun::EventCapture events;
    change_to_map(root);
    const std::vector<std::string> loaded = events.fields_of("map_loaded");
    const std::vector<std::string> meshes = events.fields_of("static_meshes_loaded");
    const std::vector<std::string> terrain = events.fields_of("terrain_loaded");
    // The empty checks come first because the later terms read element 0. The expected texts
    // repeat `MESH_ACTORS`, `TERRAIN_SIDE` and the two layers as literals, so changing any of
    // those means changing these. The trailing spaces keep 2000 from matching a longer number.
    if (loaded.empty() || meshes.empty() || !meshes[0].starts_with("actors=2000 spawned=2000 ") || terrain.empty() ||
        !terrain[0].starts_with("terrain=0 heightmap=257x257 ") ||
        terrain[0].find(" layers_drawn=2 ") == std::string::npos || !events.has("bsp_lightmaps"))
        return std::unexpected("the map did not load whole");
    const std::size_t at = loaded[0].rfind("seconds=");
    // Skips the eight characters of "seconds=" and parses up to the first character that is not
    // part of a number, so "seconds=0.42 x" gives 0.42. Without the field the result is 0.
    return at == std::string::npos ? 0.0 : std::stod(loaded[0].substr(at + 8));
}

void BM_WholeMapChange(benchmark::State& state)
{
    const pkg_assets::testing::LevelInstall install(whole_level);
    // Runs ahead of the loop, so a map that loads only in part skips the benchmark instead of
    // reporting a flattering time.
    const std::expected<double, std::string> first = first_load(install.dir.path());
    if (!first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state)
        change_to_map(install.dir.path());
    state.counters["map_mb"] =
        double(std::filesystem::file_size(install.dir.path() / "Maps" / "Test.rom")) / (1024.0 * 1024.0);
    state.counters["first_load_s"] = *first;
}
BENCHMARK(BM_WholeMapChange)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The level loader's BSP stage on a large synthetic map: 20,000 lit floor
// squares over 40 materials and 4 light pages, read, grouped, meshed and
// handed to the collision sets; and its static mesh stage: 2,000 actors of 20
// meshes, half with stored light, one in ten mirrored.
#include <benchmark/benchmark.h>

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/map/bsp.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/translator.hpp"

namespace {

using pkg_assets::testing::ByteVec;
using pkg_assets::testing::LevelBuilder;

constexpr int POLYGONS = 20'000;
constexpr int MATERIALS = 40;
constexpr int PAGES = 4;

void large_level(LevelBuilder& level)
{
    std::vector<std::int32_t> textures;
    for (int i = 0; i < MATERIALS; ++i) {
        auto props = level.properties();
        props.add_byte("Format", 5);
        ByteVec data = props.bytes();
        const ByteVec mips = pkg_assets::testing::mip_list({{ByteVec(16 * 16 * 4, std::uint8_t(i * 5)), 16, 16}});
        data.insert(data.end(), mips.begin(), mips.end());
        textures.push_back(level.object("Texture", "Tex" + std::to_string(i), data));
    }
    pkg_assets::testing::ModelSpec model;
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < MATERIALS; ++i)
        model.surfaces.push_back(pkg_assets::testing::SurfaceSpec{textures[std::size_t(i)], 0, 0, 0, 1, 2, 0, 0});
    pkg_assets::testing::LightingSpec lighting;
    for (int page = 0; page < PAGES; ++page) {
        pkg_assets::testing::SectionSpec section;
        section.lightmap_texture = page;
        for (int v = 0; v < 4; ++v)
            section.vertices.push_back({0, 0, 0, 0, 0, float(v & 1), float(v >> 1), 0, 0, 0});
        lighting.sections.push_back(section);
        pkg_assets::testing::LightmapTextureSpec texture;
        texture.stamp = texture.data_stamp = 1;
        texture.width = texture.height = 256;
        texture.mips = {ByteVec(256 * 256 * 4, 90), ByteVec(128 * 128 * 4, 90)};
        lighting.textures.push_back(texture);
    }
    for (int i = 0; i < POLYGONS; ++i) {
        const float x = float(i % 200) * 64.0f;
        const float y = float(i / 200) * 64.0f;
        const auto first = std::int32_t(model.points.size());
        model.points.insert(model.points.end(), {{x, y, 0}, {x + 64, y, 0}, {x + 64, y + 64, 0}, {x, y + 64, 0}});
        model.vertex_pool.insert(model.vertex_pool.end(), {first + 3, first + 2, first + 1, first});
        pkg_assets::testing::NodeSpec node;
        node.surface = i % MATERIALS;
        node.vertex_pool = 4 * i;
        node.vertex_count = 4;
        node.section = i % PAGES;
        model.nodes.push_back(node);
    }
    model.lighting = lighting;
    level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
}

// The load pass up to its stages, over the benchmark's map.
struct Pass {
    world::map::LoadPass pass;
    core::World world;
    core::Commands commands{world};
    world::collision::CollisionGeometry collision;
    world::map::MaterialTranslator translator;

    explicit Pass(const pkg_assets::testing::LevelInstall& install)
    {
        pass.map = "Test";
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = install.map;
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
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
        Pass p(install);
        world::map::read_bsp_model(p.pass);
        world::map::SkyInfo sky;
        world::map::read_zones(p.pass, p.commands, sky);
        world::map::load_bsp(p.pass, p.translator, p.commands,
                             {p.pass.scratch_images, p.pass.scratch_meshes, p.collision});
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
    props.add_struct_array("Materials", {entry, entry});
    pkg_assets::testing::StaticMeshSpec mesh;
    mesh.box = {0, 0, 0, 16.0f * GRID, 16.0f * GRID, 0};
    std::vector<std::array<float, 2>> uvs;
    for (int y = 0; y <= GRID; ++y)
        for (int x = 0; x <= GRID; ++x) {
            mesh.vertices.push_back({16.0f * float(x), 16.0f * float(y), 0, 0, 0, 1});
            uvs.push_back({float(x), float(y)});
        }
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            const auto at = [](int cx, int cy) { return std::uint16_t(cy * (GRID + 1) + cx); };
            mesh.indices.insert(mesh.indices.end(), {at(x, y), at(x + 1, y + 1), at(x + 1, y), at(x, y),
                                                     at(x, y + 1), at(x + 1, y + 1)});
        }
    mesh.sections = {{0, GRID * GRID}, {3 * GRID * GRID, GRID * GRID}};
    mesh.uv_streams = {uvs};
    mesh.collision_part = false;
    const ByteVec head = props.bytes();
    return level.object("StaticMesh", name,
                        pkg_assets::testing::concat({head, pkg_assets::testing::static_mesh_body(mesh, head.size(), 0)}));
}

void mesh_level(LevelBuilder& level)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    const std::int32_t texture = level.object(
        "Texture", "GridTex", pkg_assets::testing::concat({props.bytes(), pkg_assets::testing::mip_list({{ByteVec(16 * 16 * 4, 90), 16, 16}})}));
    std::vector<std::int32_t> meshes;
    for (int i = 0; i < MESHES; ++i)
        meshes.push_back(grid_mesh(level, "Grid" + std::to_string(i), texture));
    const std::int32_t light = level.object(
        "StaticMeshInstance", "GridLight",
        pkg_assets::testing::instance_colours_data(level.writer(), std::vector<std::array<std::uint8_t, 4>>(
                                                                       (GRID + 1) * (GRID + 1), {120, 110, 100, 255})));
    for (int i = 0; i < MESH_ACTORS; ++i) {
        auto actor = level.properties();
        actor.add_object("StaticMesh", meshes[std::size_t(i % MESHES)])
            .add_vector("Location", float(i % 50) * 200.0f, float(i / 50) * 200.0f, 0.0f);
        if (i % 2 == 0)
            actor.add_object("StaticMeshInstance", light);
        if (i % 10 == 0)
            actor.add_vector("DrawScale3D", -1.0f, 1.0f, 1.0f);
        level.actor("StaticMeshActor", "Mesh" + std::to_string(i), actor);
    }
    level.level();
}

void BM_StaticMeshStage(benchmark::State& state)
{
    const pkg_assets::testing::LevelInstall install(mesh_level);
    for (auto _ : state) {
        Pass p(install);
        world::map::load_static_meshes(p.pass, p.translator, p.commands,
                                       {p.pass.scratch_meshes, p.collision, nullptr, nullptr, nullptr, std::nullopt,
                                        std::nullopt});
        p.world.flush();
        benchmark::DoNotOptimize(p.collision.meshes.triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * MESH_ACTORS);
}
BENCHMARK(BM_StaticMeshStage)->Unit(benchmark::kMillisecond);

} // namespace

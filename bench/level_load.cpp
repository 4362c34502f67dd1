// The level loader's BSP stage on a large synthetic map: 20,000 lit floor
// squares over 40 materials and 4 light pages, read, grouped, meshed and
// handed to the collision sets.
#include <benchmark/benchmark.h>

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/map/bsp.hpp"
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

void BM_BspStage(benchmark::State& state)
{
    const pkg_assets::testing::LevelInstall install(large_level);
    for (auto _ : state) {
        world::map::LoadPass pass;
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = install.map;
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        core::World world;
        core::Commands commands(world);
        world::collision::CollisionGeometry collision;
        world::map::MaterialTranslator translator;
        translator.textures.set = &pass.set;
        translator.textures.images = &pass.scratch_images;
        translator.standards = &pass.scratch_materials;
        world::map::read_actors(pass);
        world::map::read_bsp_model(pass);
        world::map::SkyInfo sky;
        world::map::read_zones(pass, commands, sky);
        world::map::load_bsp(pass, translator, commands, {pass.scratch_images, pass.scratch_meshes, collision});
        world.flush();
        benchmark::DoNotOptimize(collision.bsp.triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * POLYGONS);
}
BENCHMARK(BM_BspStage)->Unit(benchmark::kMillisecond);

} // namespace

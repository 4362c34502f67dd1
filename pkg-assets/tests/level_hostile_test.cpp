// Seeded hostile variants of valid level data: every reader ends in a value or
// an error, never a crash or an out-of-bounds read (this suite also runs under
// AddressSanitizer and UBSan).
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/nav.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/mutation.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pkg_assets {
namespace {

using namespace pkg_assets::testing;

// Count handed to each sweep in this file. The sweeps use seeds 1 to 4, so a failing mutant can be
// reproduced as long as its seed, this count and the unmutated bytes stay the same.
constexpr int mutants = 1500;

// A package whose export 0, of `class_name`, holds each mutant of the data `make` writes.
void for_each_mutant_export(const std::function<ByteVec(PackageWriter&)>& make, std::string_view class_name,
                            std::uint64_t seed, const std::function<void(const package::SharedPackage&)>& read)
{
    PackageWriter writer;
    ExportSpec spec;
    spec.class_ref = writer.import_class("Engine", class_name);
    spec.name = "Thing";
    // `make` gets the same writer that builds the package, so names and imports it adds land in
    // the tables its bytes refer to. The object must be the first export added, because the
    // callers read index 0.
    spec.data = make(writer);
    const std::int32_t ref = writer.add_export(spec);
    for_each_export_mutation(writer, ref, seed, mutants, [&](const ByteVec& bytes) {
        // A mutant the loader refuses is dropped here, so `read` may run for only some of them.
        if (auto package = load_bytes(bytes))
            read(*package);
    });
}

LightingSpec rich_lighting()
{
    // The sizes agree with each other: 8 columns fit one mask byte per row, 4 rows need 4 shadow
    // bytes, and the inclusive box ends at column 7, row 3. The page names lightmap 0 twice, so
    // one lightmap is built two times per page.
    LightingSpec l;
    l.bounds = 1;
    l.leaves = 1;
    l.lights = 1;
    l.sections = {SectionSpec{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, 0, 0, 0}};
    LightmapSpec lightmap;
    lightmap.width = 8;
    lightmap.height = 4;
    LightmapLightSpec light;
    light.actor = 1;
    light.shadow_bits = {0xFF, 0x0F, 0xF0, 0x3C};
    light.mask_rows = 4;
    light.row_bytes = 1;
    light.max_x = 7;
    light.max_y = 3;
    lightmap.lights = {light};
    l.lightmaps = {lightmap};
    LightmapTextureSpec page;
    page.lightmaps = {0, 0};
    page.stamp = page.data_stamp = 3;
    page.mips = {ByteVec{1, 2}, ByteVec{3}};
    page.width = page.height = 8;
    l.textures = {page};
    return l;
}

TEST(HostileLevelData, ModelPolysAndInstanceColours)
{
    ModelSpec spec = front_chain_model(3);
    spec.zones = {0, 1};
    spec.lighting = rich_lighting();
    const auto model = [&](PackageWriter& w) { return model_data(w, spec); };
    const PolygonSpec triangle{{0.0f, 0.0f, 1.0f}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 7, std::nullopt};
    const auto polys = [&](PackageWriter& w) { return polys_data(w, {triangle, triangle}); };
    const auto colours = [](PackageWriter& w) { return instance_colours_data(w, {{1, 2, 3, 4}, {5, 6, 7, 8}}); };

    // Without these counters the test would also pass if every mutant were refused early and the
    // deeper readers never ran.
    std::size_t models_read = 0, collision_polygons = 0;
    for_each_mutant_export(model, "Model", 1, [&](const package::SharedPackage& package) {
        const auto read = bsp::read_model(*package, 0);
        if (!read)
            return;
        ++models_read;
        (void)bsp::point_zone(*read, {0.5f, 0.5f, 0.5f});
        // A static mesh's collision model is a Model too.
        collision_polygons += static_mesh::collision_polygons(*read).size();
        // The tail reader takes the model parsed above, so it runs only after that read succeeded.
        // A refusal by either one is an accepted outcome for a mutant.
        const auto lighting = bsp::read_model_tail(*package, 0, *read);
        if (!lighting)
            return;
        lightmap_build::LightBuildStats stats;
        // Any actor reference gets the same light, so a mutated reference still leads into the
        // light code instead of counting as a missing light.
        const auto lookup = [](const package::ObjectRef&) -> std::optional<lightmap_build::BakedLight> {
            return lightmap_build::BakedLight{{4, 2, 8}, {0, 0, -1}, 64.0f, {1, 1, 1}, 0, 0};
        };
        for (std::size_t page = 0; page < lighting->lightmap_textures.size(); ++page) {
            (void)lightmap_build::build_chunked(*read, *lighting, page, lookup, [](std::int32_t) { return 0x102030u; },
                                                stats);
            (void)lightmap_build::page_coverage(*lighting, page);
        }
    });
    EXPECT_GT(models_read, 0u);
    EXPECT_GT(collision_polygons, 0u) << "no mutant's model reached the collision polygons";
    for_each_mutant_export(polys, "Polys", 2, [](const package::SharedPackage& package) {
        (void)bsp::read_polys(*package, 0);
    });
    for_each_mutant_export(colours, "StaticMeshInstance", 3, [](const package::SharedPackage& package) {
        (void)bsp::read_instance_colors(*package, 0);
    });
}

// A map whose actors and reach specs are read back from mutated package files.
ByteVec small_map()
{
    PackageWriter writer;
    LevelBuilder level(writer);
    // The mesh comes first because the actor's properties store its reference. Likewise both
    // actors must exist before the reach spec can name them as its ends.
    const std::int32_t mesh = level.object("StaticMesh", "Mesh", ByteVec{0});
    PropertyWriter actor = level.properties();
    actor.add_object("StaticMesh", mesh).add_vector("Location", 1, 2, 3).add_byte("DrawType", 8);
    actor.add_array("Skins", 2, ByteVec{1, 0}).add_byte("LightType", 1).add_name("Tag", "T");
    const std::int32_t a = level.actor("StaticMeshActor", "A", actor);
    PropertyWriter node = level.properties();
    node.add_vector("Location", 0, 0, 0);
    const std::int32_t b = level.actor("PathNode", "B", node);
    level.object("ReachSpec", "R", reach_spec_properties(writer, a, b, 10.0f, 1, true));
    level.level();
    return writer.build();
}

TEST(HostileLevelData, ActorPassAndReachSpecs)
{
    TempDir dir;
    InstallWriter install(dir.path());
    const package_set::PackageSet set = package_set::open(dir.path());
    const class_defaults::ClassIndex classes = class_defaults::build_class_index(set);
    // Only the map is mutated. The class index is built once from the unmutated install and serves
    // all mutants.
    const ByteVec map = small_map();
    std::size_t loaded = 0;
    // Mutation works on the whole file here, not on one export's data, so the package's own tables
    // can break too. The `loaded` check at the end shows that some mutants still reach the
    // readers.
    for_each_mutation(map, 4, mutants, [&](std::span<const std::uint8_t> mutant) {
        auto package = load_bytes(ByteVec(mutant.begin(), mutant.end()));
        if (!package)
            return;
        ++loaded;
        (void)level::read_level_actors(*package, classes);
        (void)nav::connected_groups(nav::read_reach_specs(**package));
    });
    EXPECT_GT(loaded, 0u);
}

} // namespace
} // namespace pkg_assets

// The terrain, terrain decoration and fluid stages of the load pass on
// synthetic installs written with the package writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets/texture.hpp"
#include "render/actor_light.hpp"
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/env_map.hpp"
#include "render/fluid/fluid.hpp"
#include "render/particles/blend_material.hpp"
#include "world/map/fluids.hpp"
#include "world/map/terrain.hpp"
#include "world/map/translator.hpp"
#include "world/map_change.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::ByteWriter;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
namespace t = pkg_assets::testing;

// Values of the `Format` byte that `texture_data` writes: `RGBA8` goes with four bytes a texel and
// `G16` with two, so the format and the byte count have to be changed together.
constexpr std::uint8_t RGBA8 = 5, G16 = 10;
// The two surfaces have to differ, because the collision counts in the first terrain test tell the
// layers apart by these values alone.
constexpr std::uint8_t GRASS_SURFACE = 3, ROCK_SURFACE = 1;

// Compares axis by axis, so a failure names the axis (0, 1 or 2). The slack of 1e-6 is absolute:
// it suits the small engine coordinates used here and would be too tight for large ones.
void expect_near(const glm::vec3& got, const glm::vec3& want)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

// Writes the properties first and then a single mip. `top` must hold exactly width x height texels
// in the given format, since nothing here checks it. Without `surface` the `SurfaceType` property
// is left out altogether rather than written as 0.
ByteVec texture_data(PackageWriter& w, std::uint8_t format, ByteVec top, std::uint32_t width, std::uint32_t height,
                     std::optional<std::uint8_t> surface = std::nullopt)
{
    PropertyWriter p(w);
    p.add_byte("Format", format);
    if (surface)
        p.add_byte("SurfaceType", *surface);
    return t::concat({p.bytes(), t::mip_list({t::MipSpec{std::move(top), width, height}})});
}

// Repeats one texel; the callers pass the product of the texture's sides, such as 16 for a 4 x 4
// texture.
ByteVec solid_rgba(std::uint32_t texels, std::array<std::uint8_t, 4> texel)
{
    ByteVec out;
    for (std::uint32_t i = 0; i < texels; ++i)
        out.insert(out.end(), texel.begin(), texel.end());
    return out;
}

// ---- the decoration mesh package: a 20 x 20 unit bush card with one textured section

ByteVec deco_mesh_package()
{
    PackageWriter writer;
    const std::int32_t leaf = writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Texture"),
                                                              .name = "Leaf",
                                                              .data = texture_data(writer, RGBA8,
                                                                                   solid_rgba(16, {40, 160, 40, 255}), 4, 4)});
    // The element is filled before it is put in the `Materials` array, and the properties are
    // turned into bytes once, outside the callback below, so every call of the callback sees the
    // same bytes and the same length.
    PropertyWriter element(writer), props(writer);
    element.add_object("Material", leaf);
    props.add_struct_array("Materials", {element});
    const ByteVec properties = props.bytes();
    t::StaticMeshSpec mesh;
    // The box is 20 units deep in y although all four vertices lie at y = 0. The fade check in the
    // decoration test takes its radius from the far corner (10, 10, 20): sqrt(600), about 24.5
    // units.
    mesh.box = {-10, -10, 0, 10, 10, 20};
    mesh.sections = {{0, 2}};
    // Position, then normal. The decoration test counts bushes by these numbers, 4 vertices and 6
    // indices a bush, so changing the card means changing its divisors and the factor of 2
    // triangles as well.
    mesh.vertices = {{-10, 0, 0, 0, 0, 1}, {10, 0, 0, 0, 0, 1}, {10, 0, 20, 0, 0, 1}, {-10, 0, 20, 0, 0, 1}};
    mesh.uv_streams = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    // The export is added without data because its body depends on the offset at which it lands;
    // `build_two_pass` hands that offset to the callback, which puts the mesh body after the
    // properties.
    const std::int32_t bush = writer.add_export(
        t::ExportSpec{.class_ref = writer.import_class("Engine", "StaticMesh"), .name = "Bush"});
    return t::build_two_pass(writer, bush, [&](std::size_t offset) {
        return t::concat({properties, t::static_mesh_body(mesh, properties.size(), offset)});
    });
}

// ---- the map: a flat 9 x 9 terrain with a grass base, a rock band over columns
// 3 to 5, quad 0 hidden, quad 11 turned, one decoration layer; a second terrain
// without a heightmap; two fluid surfaces.

ByteVec flat_heights(std::uint32_t side)
{
    // 32768 is the middle of the 16-bit range and stands for no height at all: in the grid test a
    // vertex with this value stays at the z of its terrain's location.
    ByteWriter w;
    for (std::uint32_t i = 0; i < side * side; ++i)
        w.u16(32768);
    return w.take();
}

// 3 x 3 alpha: the middle column opaque.
ByteVec rock_alpha()
{
    // Three texels span nine terrain columns, three columns a texel, so the opaque middle one
    // covers columns 3, 4 and 5. The colour is black throughout, which leaves the alpha byte as
    // the sole difference between texels.
    ByteVec out;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t a = x == 1 ? 255 : 0;
            out.insert(out.end(), {0, 0, 0, a});
        }
    return out;
}

// An `alpha` of 0 refers to no object, which is how the base layer goes without an alpha map. The
// matrix scales by 1/64, the spacing of the grid, so the texture repeats once a quad: column 3 of
// the 9-wide grid lies at -96 units and gets u = -1.5.
PropertyWriter terrain_layer(PackageWriter& w, std::int32_t texture, std::int32_t alpha)
{
    PropertyWriter x_plane(w), y_plane(w), matrix(w), element(w);
    x_plane.add_float("X", 1.0f / 64.0f);
    y_plane.add_float("Y", 1.0f / 64.0f);
    matrix.add_struct_props("XPlane", "Plane", x_plane).add_struct_props("YPlane", "Plane", y_plane);
    element.add_object("Texture", texture).add_object("AlphaMap", alpha).add_struct_props("TerrainMatrix", "Matrix",
                                                                                        matrix);
    return element;
}

// Scale and density ranges run from 1 to 1, so nothing about a bush's size is random and the
// expected mesh sizes can be exact. The fade radii of 500 and 1000 units come back as 10 and 20
// engine units, at 0.02 a unit, in the baked-light test.
PropertyWriter deco_layer(PackageWriter& w, std::int32_t mesh, std::int32_t density)
{
    PropertyWriter one(w), scale(w), density_range(w), fade(w), element(w);
    one.add_float("Min", 1.0f).add_float("Max", 1.0f);
    scale.add_struct_props("X", "Range", one).add_struct_props("Y", "Range", one).add_struct_props("Z", "Range", one);
    density_range.add_float("Min", 1.0f).add_float("Max", 1.0f);
    fade.add_float("Min", 500.0f).add_float("Max", 1000.0f);
    element.add_object("StaticMesh", mesh).add_object("DensityMap", density).add_int("Seed", 7);
    element.add_struct_props("ScaleMultiplier", "RangeVector", scale)
        .add_struct_props("DensityMultiplier", "Range", density_range)
        .add_struct_props("FadeoutRadius", "Range", fade);
    element.add_int("MaxPerQuad", 1).add_bool("ShowOnTerrain", true);
    return element;
}

// Packs bitmap words as consecutive 32-bit values without a count; the callers pass the number of
// words to `add_array` beside them.
ByteVec words(std::initializer_list<std::uint32_t> values)
{
    ByteWriter w;
    for (const std::uint32_t v : values)
        w.u32(v);
    return w.take();
}

// The map; with `stored_light` the main terrain carries a grey stored light.
void terrain_level(LevelBuilder& level, bool stored_light)
{
    PackageWriter& w = level.writer();
    // 9 x 9 heights make 8 x 8 quads, and with the sector size of 4 set below that is four sectors
    // of 16 quads.
    const std::int32_t heights = level.object("Texture", "Heights", texture_data(w, G16, flat_heights(9), 9, 9));
    const std::int32_t grass =
        level.object("Texture", "Grass", texture_data(w, RGBA8, solid_rgba(16, {200, 0, 0, 255}), 4, 4, GRASS_SURFACE));
    // The rock texel's own alpha is 7, neither clear nor opaque. The band's vertex alphas are
    // expected to be exactly 0 or 1, so they have to come from the separate alpha map and not from
    // this texture.
    const std::int32_t rock =
        level.object("Texture", "Rock", texture_data(w, RGBA8, solid_rgba(16, {0, 200, 0, 7}), 4, 4, ROCK_SURFACE));
    const std::int32_t alpha = level.object("Texture", "RockAlpha", texture_data(w, RGBA8, rock_alpha(), 3, 3));
    // The colour channels are zero and the alpha is full, so a density read from colour would
    // place nothing, while the decoration test demands more than 16 bushes.
    const std::int32_t density =
        level.object("Texture", "Density", texture_data(w, RGBA8, solid_rgba(4, {0, 0, 0, 255}), 2, 2));
    // The mesh is imported with its package as the outer object. The package name must match the
    // `DecoMeshes.usx` that `TerrainInstall` writes, and the two names joined give the
    // `DecoMeshes.Bush` expected in the log.
    const std::int32_t meshes = w.add_import({"Core", "Package", 0, "DecoMeshes"});
    const std::int32_t bush = w.add_import({"Engine", "StaticMesh", meshes, "Bush"});

    PropertyWriter main(w);
    main.add_object("TerrainMap", heights).add_int("TerrainSectorSize", 4);
    // The last argument is the element's place in `Layers`: 0 for the grass at the bottom, 1 for
    // the rock above it. Swapping them would make the rock the base, whose alpha has no effect.
    main.add_struct_props("Layers", "TerrainLayer", terrain_layer(w, grass, 0), 0, 0);
    main.add_struct_props("Layers", "TerrainLayer", terrain_layer(w, rock, alpha), 0, 1);
    // A set bit shows a quad, so the cleared lowest bit of the first word hides quad 0. Three
    // words hold 96 bits, enough for one bit for each of the 81 heights.
    main.add_array("QuadVisibilityBitmap", 3, words({0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}));
    // One word reaches bit 31 at most while the grid has 64 quads, so the reader also has to cope
    // with a bitmap shorter than the grid. A turned quad still gives two triangles, which keeps
    // the totals unchanged.
    main.add_array("EdgeTurnBitmap", 1, words({1u << 11}));
    main.add_struct_array("DecoLayers", {deco_layer(w, bush, density)});
    ByteWriter colours;
    // The stored light follows the actor's properties as a compact count and four bytes a vertex.
    // Without it not even the count is written, and the stage reports 81 missing vertices and
    // falls back to the sun.
    if (stored_light) {
        colours.compact(81);
        for (int i = 0; i < 81; ++i)
            colours.u8(128).u8(128).u8(128).u8(255);
    }
    level.actor("TerrainInfo", "TerrainInfo0", main, colours.take());
    // An actor with no properties at all. It has to come second, because the tests expect its
    // error under `terrain=1` and the good terrain under `terrain=0`.
    level.actor("TerrainInfo", "TerrainInfo1", PropertyWriter(w));

    const std::int32_t water = level.object("Texture", "Water", texture_data(w, RGBA8, solid_rgba(16, {0, 0, 200, 255}), 4, 4));
    // The 3 x 4 square pond is the drawable surface. Its sides differ so that a swap of rows and
    // columns shows in the tests, and 0b101 clamps its vertices 0 and 2.
    PropertyWriter pond(w);
    pond.add_array("Skins", 1, t::ref_elements({water}))
        .add_vector("Location", 100, 200, 30)
        .add_int("FluidXSize", 3)
        .add_int("FluidYSize", 4)
        .add_float("FluidGridSpacing", 10.0f)
        .add_byte("FluidGridType", 0)
        .add_array("ClampBitmap", 1, words({0b101}));
    level.actor("FluidSurfaceInfo", "Pond", pond);
    // One vertex across leaves no cell to draw. What is not set here shows up in the log as the
    // class defaults: a hexagonal grid and a size of 48 the other way.
    PropertyWriter puddle(w);
    puddle.add_array("Skins", 1, t::ref_elements({water})).add_int("FluidXSize", 1).add_bool("bUnlit", true);
    level.actor("FluidSurfaceInfo", "Puddle", puddle);
    level.level();
}

// The map without stored light, in the one-argument form that `TerrainInstall` takes.
void terrain_map(LevelBuilder& level)
{
    terrain_level(level, false);
}

// The install: Engine.u, the map and the decoration meshes.
struct TerrainInstall {
    // Declared first and so destroyed last: the package set and the map are gone before the
    // directory that they were read from.
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::package::SharedPackage map;

    explicit TerrainInstall(const std::function<void(LevelBuilder&)>& make_map)
    {
        t::InstallWriter install(dir.path());
        install.package("System", "Engine.u", t::level_script_package(t::level_script_classes()));
        install.package("StaticMeshes", "DecoMeshes.usx", deco_mesh_package());
        // `level` adds its objects and actors through `writer`, so `make_map` has to finish before
        // `build` turns the package into bytes.
        PackageWriter writer;
        LevelBuilder level(writer);
        make_map(level);
        install.package("Maps", "Test.rom", writer.build());
        // Opened once all three packages are on disk. The map is then asked for by its bare name,
        // without folder or extension.
        set = pkg_assets::package_set::open(dir.path());
        map = pkg_assets::package_set::load_package(set, "Test");
    }
};

// The terrain and fluid stages over an install, with their own stores.
struct TerrainRun {
    // The translator keeps pointers to `pass.set` and to the stores of this same object, so a run
    // must stay at the address where it was constructed; a copied or moved one would still point
    // into the old object.
    LoadPass pass;
    // Has to stay above `commands`, which is initialised from it: members are set up in the order
    // of declaration.
    core::World world;
    core::Commands commands{world};
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    core::Assets<render::particles::BlendMaterial> blends;
    core::Assets<render::baked::BakedMaterial> baked;
    core::Assets<render::gpu::Mesh> meshes;
    world::collision::CollisionGeometry collision;
    MaterialTranslator translator;
    // Filled for a baked-light run, where the tests compare it with the image of each layer's
    // lightmap; otherwise it stays a default handle.
    ImageHandle black;

    core::Assets<render::combiner::CombAddMaterial> combs;

    // With `baked_light` the run has the baked-light material store and the
    // black lightmap; `before` sees the translator before the stages run.
    explicit TerrainRun(const TerrainInstall& install, SkyZoneTest sky = {}, bool baked_light = false,
                        const std::function<void(TerrainRun&)>& before = {})
    {
        // Opens the install afresh instead of sharing its set, so several runs over one install
        // don't affect each other. The set, the level and the class index are filled in this order
        // because each step builds on the one before, and `read_actors` works on the result.
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = pkg_assets::package_set::load_package(pass.set, "Test");
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        read_actors(pass);
        translator.textures.set = &pass.set;
        translator.textures.images = &images;
        translator.standards = &materials;
        translator.blends = &blends;
        translator.comb_adds = &combs;
        // Runs when the packages are open and the stores above are wired up, so the hook can
        // already translate materials, yet before the stages, so its entries in the translator
        // take effect. The baked-light store is not attached at this point.
        if (before)
            before(*this);
        // Stays empty unless the run has baked light, so the terrain stage gets the lightmap
        // exactly when the translator gets the baked store.
        std::optional<ImageHandle> black_lightmap;
        if (baked_light) {
            translator.baked = &baked;
            black = images.add(render::gpu::black_image());
            black_lightmap = black;
        }
        // `sky` reaches this stage alone: it decides which terrains count as sky. The meshes and
        // the collision are filled in through the last argument.
        load_terrain(commands, translator, pass.set, pass.level, sky, black_lightmap, {meshes, collision.terrain});
        load_fluids(pass, translator, commands, meshes);
        // Reports a default `SkyInfo` whatever `sky` the run was given, so the sky test's log also
        // says that there is no sky zone.
        log_sky_zone(pass, SkyInfo{});
        // The stages act on the world through `commands`; this applies what they queued, and it
        // has to come before the tests look for entities.
        world.flush();
    }

    // The meshes of entities with a standard material, by the material's alpha mode.
    std::map<render::gpu::BlendMode, std::vector<const render::gpu::Mesh*>> terrain_layers()
    {
        // Decorations and fluids carry a name and terrain layers do not, so skipping named
        // entities leaves the layers. Layers with a baked material are missing here, which the
        // stored-light test relies on. The pointers lead into `meshes` and must not be kept beyond
        // the run.
        std::map<render::gpu::BlendMode, std::vector<const render::gpu::Mesh*>> out;
        for (core::Entity e : world.all_entities()) {
            const auto* mesh = world.get<render::gpu::Mesh3d>(e);
            const auto* material = world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(e);
            if (!mesh || !material || world.has<core::Name>(e))
                continue;
            out[materials.get(material->material)->alpha_mode].push_back(meshes.get(mesh->mesh));
        }
        return out;
    }

    // Compares the whole name and returns an empty list when nothing matches, which is how the
    // tests show that something was not spawned.
    std::vector<core::Entity> named(std::string_view name)
    {
        std::vector<core::Entity> out;
        for (core::Entity e : world.all_entities())
            if (const auto* n = world.get<core::Name>(e); n && n->value == name)
                out.push_back(e);
        return out;
    }
};

TEST(TerrainStage, TwoLayersOverANineByNineGrid)
{
    const TerrainInstall install(terrain_map);
    // The capture has to exist before the run, because all the stages log from within the run's
    // constructor.
    havenrun::EventCapture events;
    TerrainRun run(install);

    // The broken second terrain is reported and skipped, and it does not stop the first one from
    // loading.
    EXPECT_THAT(events.fields_of("terrain_error"), ElementsAre("terrain=1 error=\"no TerrainMap\""));
    EXPECT_THAT(events.fields_of("terrain_light"), ElementsAre("terrain=0 missing vertices=81 fallback=sun"));
    // 64 quads less the hidden one; the rock band reaches quads 2 to 5 of each
    // row (64 triangles); quads 3 and 4 (32 triangles) have no grass at all.
    ASSERT_THAT(events.fields_of("terrain_loaded"),
                ElementsAre(StartsWith("terrain=0 heightmap=9x9 visible_triangles=126 layers=2 layers_drawn=2 "
                                       "layer_triangles=190 base_black_triangles=32 in_sky=false "
                                       "lit_by_stored_light=false inverted=false seconds=")));

    // Held by value and not const, since `operator[]` adds an empty list for a missing mode; the
    // size checks then fail cleanly and the `[0]` below is never reached.
    auto layers = run.terrain_layers();
    ASSERT_EQ(layers[render::gpu::BlendMode::Opaque].size(), 1u);
    ASSERT_EQ(layers[render::gpu::BlendMode::Additive].size(), 1u);
    const render::gpu::MeshData& base = layers[render::gpu::BlendMode::Opaque][0]->data;
    const render::gpu::MeshData& band = layers[render::gpu::BlendMode::Additive][0]->data;
    // 63 visible quads of two triangles give 126; the band's 4 quads in each of 8 rows give 64.
    // Together they are the 190 layer triangles of the log.
    EXPECT_EQ(base.indices.size(), 126u * 3);
    EXPECT_EQ(band.indices.size(), 64u * 3);
    EXPECT_TRUE(base.uv1.empty());
    // The additive layer lies exactly on the base: every one of its vertices is a base vertex, bit for bit.
    for (const glm::vec3& p : band.positions)
        EXPECT_NE(std::find(base.positions.begin(), base.positions.end(), p), base.positions.end());
    // Served (x - 4.5) * 64 across, so engine z = -(x - 4.5) * 1.28; the base
    // carries its visible weight in its colour, the band in its alpha.
    for (std::size_t i = 0; i < base.positions.size(); ++i) {
        // Turns the engine z back into a column: column 3 lies at z = 1.92, and -1.92 / 1.28 + 4.5
        // is 3 again. The band limits sit halfway between columns so that rounding cannot move a
        // vertex across them.
        const float column = -base.positions[i].z / 1.28f + 4.5f;
        const bool in_band = column > 2.5f && column < 5.5f;
        EXPECT_EQ(base.colors[i], in_band ? glm::vec4(0, 0, 0, 1) : glm::vec4(1, 1, 1, 1)) << column;
        EXPECT_EQ(base.normals[i], glm::vec3(0, 1, 0));
        EXPECT_NEAR(base.uv0[i].x, column - 4.5f, 1e-5f);
    }
    // The band's quads have corners in columns 2 to 6: columns 3 to 5 get alpha 1, and the outer
    // columns 2 and 6 get 0, which fades the rock out across the edge quads.
    for (const glm::vec4& c : band.colors)
        EXPECT_TRUE(c == glm::vec4(1, 1, 1, 1) || c == glm::vec4(1, 1, 1, 0)) << c.w;
    // Every kept triangle of the flat grid faces up.
    for (std::size_t i = 0; i < base.indices.size(); i += 3) {
        const glm::vec3 a = base.positions[base.indices[i]], b = base.positions[base.indices[i + 1]],
                        c = base.positions[base.indices[i + 2]];
        EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f);
    }

    // Collision: every drawn triangle, stamped with the texture of the layer
    // that covers it most: the band's 32 inner triangles and one of each pair
    // on its two edges.
    EXPECT_EQ(run.collision.terrain.triangles.size(), 126u);
    // The 32 inner triangles plus 8 rows x 2 edges x 1 make 48 of rock. In an edge quad one
    // triangle has two corners in the band and the other has one, so they split between rock and
    // grass, and turning the diagonal of such a quad does not change that. The remaining 78 are
    // grass.
    std::map<std::uint8_t, std::size_t> surfaces;
    for (const auto& pair : run.collision.terrain.surfaces)
        ++surfaces[pair[0]];
    EXPECT_EQ(surfaces, (std::map<std::uint8_t, std::size_t>{{ROCK_SURFACE, 48}, {GRASS_SURFACE, 78}}));
}

// Checks the stage against the scatter function itself, called a second time on the same record,
// so that no count of bushes has to be written down here.
TEST(TerrainStage, DecorationMergesEachSectorIntoOneMesh)
{
    const TerrainInstall install(terrain_map);
    havenrun::EventCapture events;
    TerrainRun run(install);

    // The scatter (of the level reader) places at most one bush per quad of its sectors.
    const auto terrains = pkg_assets::terrain::terrain_actors(run.pass.set, run.pass.level);
    const auto& record = std::get<pkg_assets::terrain::TerrainData>(terrains[0]);
    // The maps come back as density, scale and colour, in the order of the log's `maps` field. The
    // layer has just the first; the two empty arguments stand for the others.
    const auto maps = pkg_assets::texture::deco_layer_maps(run.pass.set, run.pass.level,
                                                           record.deco_layers[0].density_map, {}, {});
    const std::size_t placed =
        pkg_assets::terrain::scatter_decorations(record, record.deco_layers[0], maps[0], maps[1], maps[2], 0.0f).size();
    // A sector has 16 quads and a quad takes one bush at most, so more than 16 bushes must fill at
    // least two sectors. The later check for more than one entity rests on this.
    ASSERT_GT(placed, 16u);
    ASSERT_THAT(events.fields_of("terrain_deco_layer"),
                ElementsAre(StartsWith(fmt::format("terrain=0 layer=0 mesh=DecoMeshes.Bush drawn=yes placed={} ", placed))));
    const std::string fields = events.fields_of("terrain_deco_layer")[0];
    EXPECT_THAT(fields, ::testing::HasSubstr(fmt::format(" triangles={} density=[1.0, 1.0] max_per_quad=1 seed=7 ", 2 * placed)));
    EXPECT_THAT(fields, ::testing::HasSubstr(" density=[1.0, 1.0] max_per_quad=1 seed=7 "
                                             "scale=[[1.0, 1.0], [1.0, 1.0], [1.0, 1.0]] fade=[500.0, 1000.0] "
                                             "align=false random_yaw=false lit_directional=false "
                                             "disregard_light=false on_invisible=false draw_order=0 detail_mode=0 "
                                             "maps=[density=Density:Rgba8:2x2 scale=none color=none] seconds="));
    const std::vector<core::Entity> decos = run.named("TerrainDeco");
    ASSERT_THAT(events.fields_of("terrain_deco"),
                ElementsAre(StartsWith(fmt::format("terrain=0 layers=1 placed={} entities={} triangles={} "
                                                   "sector_size=4 offset=0 seconds=",
                                                   placed, decos.size(), 2 * placed))));
    // Without a baked-light store no sector gets the fading material, so all of them count as
    // unfaded; the stored-light test expects 0 here.
    EXPECT_THAT(fields, ::testing::HasSubstr(fmt::format(" entities={} unfaded_entities={} ", decos.size(), decos.size())));
    ASSERT_GT(decos.size(), 1u);
    std::size_t instances = 0;
    for (core::Entity e : decos) {
        // Merged meshes show their number of bushes through their vertex count, 4 to a card.
        // Summed over the sectors they must give `placed`, so no bush is lost or drawn twice.
        const render::gpu::MeshData& mesh = run.meshes.get(run.world.get<render::gpu::Mesh3d>(e)->mesh)->data;
        ASSERT_EQ(mesh.positions.size() % 4, 0u);
        instances += mesh.positions.size() / 4;
        EXPECT_EQ(mesh.indices.size(), mesh.positions.size() / 4 * 6);
        EXPECT_EQ(mesh.uv1.size(), mesh.positions.size());
        // With unfaded materials the range is what ends the drawing. 0.02 x (24.5 + 1000) is about
        // 20.5 engine units, and the test is strict because the spread of the bushes in a sector
        // pushes the end further out.
        const auto* range = run.world.get<render::gpu::VisibilityRange>(e);
        ASSERT_NE(range, nullptr);
        // Mesh radius sqrt(10^2+10^2+20^2) units, unit scale, fade 1000 units, plus the sector's spread.
        EXPECT_GT(range->end, 0.02f * (std::sqrt(600.0f) + 1000.0f));
        const auto& material = *run.materials.get(
            run.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(e)->material);
        EXPECT_TRUE(material.double_sided);
        EXPECT_EQ(material.cull, render::gpu::CullMode::None);
        // The alpha stays 1 here, whereas the baked decoration material uses the same channel for
        // the height.
        for (const glm::vec4& c : mesh.colors)
            EXPECT_EQ(c.w, 1.0f);
    }
    EXPECT_EQ(instances, placed);
}

TEST(TerrainStage, StoredLightDrawsLayersAndDecorationWithBakedLightMaterials)
{
    // Both halves are needed: the map must carry the stored colours and the run must have the
    // baked-light store. The sky test has the colours without the store and gets standard
    // materials.
    const TerrainInstall install([](LevelBuilder& level) { terrain_level(level, true); });
    havenrun::EventCapture events;
    TerrainRun run(install, {}, true);
    EXPECT_THAT(events.fields_of("terrain_loaded"), ElementsAre(::testing::HasSubstr(" lit_by_stored_light=true ")));

    // The base weighted and opaque, the band added and fogged toward black,
    // both unlit standard settings lit from the black lightmap.
    std::map<std::uint32_t, render::gpu::BlendMode> layers;
    // The layers are told apart by the flags of their material extension, 1 for the weighted base
    // and 2 for the added band. Named entities are left out, since the decorations use baked
    // materials too.
    for (core::Entity e : run.world.all_entities()) {
        const auto* material = run.world.get<render::gpu::MeshMaterial3d<render::baked::BakedMaterial>>(e);
        if (!material || run.world.has<core::Name>(e))
            continue;
        const render::baked::BakedMaterial& baked = *run.baked.get(material->material);
        layers[baked.extension.flags] = baked.base.alpha_mode;
        EXPECT_TRUE(baked.base.unlit);
        const auto* lightmap = run.world.get<render::gpu::Lightmap>(e);
        ASSERT_NE(lightmap, nullptr);
        EXPECT_EQ(lightmap->image, run.black);
        EXPECT_EQ(lightmap->uv_rect, glm::vec4(0, 0, 1, 1));
    }
    EXPECT_EQ(layers, (std::map<std::uint32_t, render::gpu::BlendMode>{{1, render::gpu::BlendMode::Opaque},
                                                                      {2, render::gpu::BlendMode::Additive}}));
    EXPECT_TRUE(run.terrain_layers().empty()) << "no layer keeps a standard material";

    // Every decoration sector fades: flag 4 between the layer's radii, each
    // vertex carrying its instance's height in its alpha.
    const std::vector<core::Entity> decos = run.named("TerrainDeco");
    ASSERT_FALSE(decos.empty());
    EXPECT_THAT(events.fields_of("terrain_deco_layer"),
                ElementsAre(::testing::HasSubstr(fmt::format(" entities={} unfaded_entities=0 ", decos.size()))));
    for (core::Entity e : decos) {
        const auto* material = run.world.get<render::gpu::MeshMaterial3d<render::baked::BakedMaterial>>(e);
        ASSERT_NE(material, nullptr);
        const render::baked::BakedMaterial& deco = *run.baked.get(material->material);
        EXPECT_EQ(deco.extension.flags, render::baked::baked_flag::terrain_deco);
        // The layer's radii of 500 and 1000 map units at 0.02 engine units each.
        EXPECT_EQ(deco.extension.fade, glm::vec4(10.0f, 20.0f, 0.0f, 0.0f));
        EXPECT_TRUE(deco.base.double_sided);
        EXPECT_TRUE(deco.base.unlit);
        // The vertex alpha is compared exactly with the entity's own height, which works because
        // no bush on a flat terrain stands higher or lower than its sector.
        const float height = run.world.get<core::Transform>(e)->translation.y;
        for (const glm::vec4& c : run.meshes.get(run.world.get<render::gpu::Mesh3d>(e)->mesh)->data.colors)
            EXPECT_EQ(c.w, height) << "a flat terrain: every instance at the sector's height";
    }
}

TEST(TerrainStage, NoDecorationSwitchLeavesTheDecorationOut)
{
    // The variable is set to "0" and still switches the decoration off, so its presence counts and
    // not its value. It is set just around the run, which reads it while loading, and removed
    // again so that later tests in the same process keep their decoration.
    const TerrainInstall install(terrain_map);
    ::setenv("BH_NO_DECO", "0", 1);
    havenrun::EventCapture events;
    TerrainRun run(install);
    ::unsetenv("BH_NO_DECO");
    EXPECT_FALSE(events.has("terrain_deco_layer"));
    EXPECT_FALSE(events.has("terrain_deco"));
    EXPECT_TRUE(run.named("TerrainDeco").empty());
    EXPECT_EQ(events.count("terrain_loaded"), 1u);
}

TEST(TerrainStage, ATerrainInTheSkyZoneHasNoCollisionAndDrawsOnTheSkyLayer)
{
    // A 3 x 3 terrain placed in zone 2 by its `Region`. It is in the sky because the run below is
    // told that zone 2 is the sky zone; the number has to agree in both places.
    const TerrainInstall install([](LevelBuilder& level) {
        PackageWriter& w = level.writer();
        const std::int32_t heights = level.object("Texture", "Heights", texture_data(w, G16, flat_heights(3), 3, 3));
        const std::int32_t grass = level.object("Texture", "Grass", texture_data(w, RGBA8, solid_rgba(1, {1, 2, 3, 4}), 1, 1));
        PropertyWriter props(w), region(w);
        region.add_byte("ZoneNumber", 2);
        props.add_object("TerrainMap", heights).add_struct_props("Region", "PointRegion", region);
        props.add_struct_props("Layers", "TerrainLayer", terrain_layer(w, grass, 0), 0, 0);
        ByteWriter colours;
        // The count must equal the number of heights, 3 x 3, for all vertices to be reported as
        // stored.
        colours.compact(9);
        for (int i = 0; i < 9; ++i)
            colours.u8(128).u8(128).u8(128).u8(255);
        level.actor("TerrainInfo", "Sky", props, colours.take());
        level.level();
    });
    havenrun::EventCapture events;
    TerrainRun run(install, {true, 2});
    EXPECT_THAT(events.fields_of("terrain_light"),
                ElementsAre("terrain=0 stored=9 vertices=9 drawn_vertices=9 nonblack=9 mean_rgb=128.0,128.0,128.0"));
    EXPECT_THAT(events.fields_of("terrain_loaded"), ElementsAre(::testing::HasSubstr(" in_sky=true ")));
    EXPECT_TRUE(run.collision.terrain.triangles.empty());
    const auto layers = run.terrain_layers();
    ASSERT_EQ(layers.at(render::gpu::BlendMode::Opaque).size(), 1u);
    const render::gpu::MeshData& mesh = layers.at(render::gpu::BlendMode::Opaque)[0]->data;
    // Stored light: linear(128 / 255) times 4.594794, here computed in double.
    const double c = std::pow((128.0 / 255.0 + 0.055) / 1.055, 2.4) * 4.594794;
    EXPECT_NEAR(mesh.colors[0].x, c, 1e-5);
    // Stored light brings a second UV set even on standard materials; without stored light the
    // first test finds it empty.
    EXPECT_EQ(mesh.uv1.size(), mesh.positions.size());
    for (core::Entity e : run.world.all_entities())
        if (run.world.has<render::gpu::Mesh3d>(e) && !run.world.has<core::Name>(e)) {
            ASSERT_NE(run.world.get<render::gpu::RenderLayers>(e), nullptr);
            // A mask of 2 has bit 1 alone set, so the terrain is absent from the layer of bit 0.
            EXPECT_EQ(run.world.get<render::gpu::RenderLayers>(e)->mask, 2u);
            EXPECT_TRUE(run.materials.get(run.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(e)->material)->unlit);
        }
}

TEST(TerrainStage, HeightmapsPastTheSideLimitAreRefused)
{
    // 2050 is one past the limit of 2049, and the other side is just 2, so the refusal has to come
    // from the length of a side and not from the total of 4100 heights. The data is complete, at
    // two bytes a height, so a short mip cannot be the cause of the error.
    const TerrainInstall install([](LevelBuilder& level) {
        PackageWriter& w = level.writer();
        const std::int32_t heights =
            level.object("Texture", "Heights", texture_data(w, G16, ByteVec(2 * 2050 * 2, 0), 2050, 2));
        PropertyWriter props(w);
        props.add_object("TerrainMap", heights);
        level.actor("TerrainInfo", "Wide", props);
        level.level();
    });
    havenrun::EventCapture events;
    TerrainRun run(install);
    EXPECT_THAT(events.fields_of("terrain_error"),
                ElementsAre("terrain=0 error=\"implausible heightmap size 2050 x 2, more than 2049 a side\""));
    EXPECT_FALSE(events.has("terrain_loaded"));
}

// ---- the grid itself

pkg_assets::terrain::TerrainData grid_record(std::uint32_t side, std::vector<std::uint16_t> heights)
{
    pkg_assets::terrain::TerrainData t;
    t.grid_width = t.grid_height = side;
    t.heights = std::move(heights);
    return t;
}

TEST(TerrainGrid, PositionsNormalsAndOrientation)
{
    // A 2 x 2 grid rising by 256 height steps per column: served z grows by
    // 64 (scale 64) over 64 units across, a 45-degree slope facing -X.
    pkg_assets::terrain::TerrainData t = grid_record(2, {32768, 33024, 32768, 33024});
    // An uneven location keeps the axes apart. Vertex 3 is served at (10, 20, 94), and the engine
    // takes 0.02 x (y, z, -x), which gives (0.4, 1.88, -0.2).
    t.location = {10, 20, 30};
    const TerrainGrid g = terrain_grid(t);
    EXPECT_EQ(g.served[0], glm::vec3(10 - 64, 20 - 64, 30));
    EXPECT_EQ(g.served[3], glm::vec3(10, 20, 94));
    expect_near(g.engine[3], {0.4f, 1.88f, -0.2f});
    const float r = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(g.normals[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(g.normals[0].y, r, 1e-6f);
    EXPECT_NEAR(g.normals[0].z, r, 1e-6f); // engine -X of served -X
    ASSERT_EQ(g.triangles.size(), 2u);
    // The y of the cross product shows the winding: positive means that the triangle faces up in
    // engine space.
    for (const auto& tri : g.triangles)
        EXPECT_GT(glm::cross(g.engine[tri[1]] - g.engine[tri[0]], g.engine[tri[2]] - g.engine[tri[0]]).y, 0.0f);

    // Inverting the same terrain must turn both the normals and the winding; if one of them
    // stayed, the surface would be lit from one side and visible from the other.
    t.inverted = true;
    const TerrainGrid inverted = terrain_grid(t);
    EXPECT_NEAR(inverted.normals[0].y, -r, 1e-6f);
    for (const auto& tri : inverted.triangles)
        EXPECT_LT(glm::cross(inverted.engine[tri[1]] - inverted.engine[tri[0]],
                             inverted.engine[tri[2]] - inverted.engine[tri[0]]).y, 0.0f);
}

TEST(TerrainGrid, VisibilityAndEdgeTurnBitmaps)
{
    // Empty bitmaps are a case of their own: with no visibility words the quad is shown, and with
    // no turn words it keeps the diagonal A-F.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> visibility, turn;
        std::vector<std::array<std::uint32_t, 3>> want; // as sets of corners
    };
    // Quad 0 of a 2 x 2 grid: A 0, B 1, D 2, F 3.
    const Case cases[] = {
        {"shown, diagonal A-F", {}, {}, {{0, 1, 3}, {0, 2, 3}}},
        {"bit clear hides", {0}, {}, {}},
        {"turned, diagonal B-D", {1}, {1}, {{0, 1, 2}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pkg_assets::terrain::TerrainData t = grid_record(2, {32768, 32768, 32768, 32768});
        t.quad_visibility = c.visibility;
        t.edge_turn = c.turn;
        // The corners are sorted within each triangle, so the case ignores winding and starting
        // corner, but the order of the triangles still has to match.
        std::vector<std::array<std::uint32_t, 3>> got = terrain_grid(t).triangles;
        for (auto& tri : got)
            std::ranges::sort(tri);
        EXPECT_EQ(got, c.want);
    }
    // A single height has no quad, so the grid must come out empty rather than run past its edge.
    EXPECT_TRUE(terrain_grid(grid_record(1, {0})).triangles.empty());
}

// A layer gets its alpha times what the layers above let through, and the base gets the rest
// whatever its own alpha. For 0.9, 0.5, 0.5 the top takes 0.5, the middle 0.5 x 0.5 = 0.25 and the
// base the remaining 0.25. These fractions are exact in binary, so the test can compare without a
// tolerance.
TEST(TerrainWeights, VisibleWeightsFromTheTopDown)
{
    struct Case {
        const char* name;
        std::vector<float> alphas; // one vertex, layer by layer
        std::vector<float> want;
    };
    const Case cases[] = {
        {"base alone", {0.3f}, {1.0f}},
        {"an opaque top layer hides the base", {0.0f, 1.0f}, {0.0f, 1.0f}},
        {"half over half", {0.9f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.5f}},
        {"a layer without alpha adds nothing", {0.0f, 0.0f}, {1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by layer first and vertex second, as the results are; with one vertex each inner
        // list holds a single value.
        std::vector<std::vector<float>> alphas;
        for (float a : c.alphas)
            alphas.push_back({a});
        const auto weights = visible_weights(alphas, 1);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(weights[i][0], c.want[i]) << i;
    }
}

// ---- fluids

TEST(FluidGridMesh, SquareHexagonalAndTooNarrowGrids)
{
    // After size, spacing and the hexagonal switch come tiles and offset for u, then for v. Each
    // coordinate runs from its offset to offset plus tiles: u from 0.5 to 2.5, v from 0.25 to
    // 3.25.
    const FluidGridMesh square = fluid_grid_mesh({2, 2, 10.0f, false, 2.0f, 0.5f, 3.0f, 0.25f});
    ASSERT_EQ(square.positions.size(), 4u);
    EXPECT_EQ(square.indices, (std::vector<std::uint32_t>{0, 3, 1, 0, 2, 3}));
    EXPECT_EQ(square.uv0.front(), glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(square.uv0.back(), glm::vec2(2.5f, 3.25f));
    // Row r across engine x, column c along engine -z, centred.
    expect_near(square.positions[1], {-0.1f, 0.0f, -0.1f});
    EXPECT_EQ(square.normals[2], glm::vec3(0, 1, 0));

    // Three vertices a row make two cells, so half a cell is 0.25 in u. The last vertex of the odd
    // row would land at 1.25 if it were shifted too; it is held at 1 so that the texture ends at
    // the same place in all rows.
    const FluidGridMesh hex = fluid_grid_mesh({3, 3, 10.0f, true, 1.0f, 0.0f, 1.0f, 0.0f});
    ASSERT_EQ(hex.positions.size(), 9u);
    EXPECT_EQ(hex.indices.size(), 2u * 2 * 2 * 3);
    // Row 1 is odd: shifted by half a cell, its last vertex keeps u = UTiles + UOffset.
    EXPECT_EQ(hex.uv0[3].x, 0.25f);
    EXPECT_EQ(hex.uv0[5].x, 1.0f);
    // Half a cell of 10 units less the half width of 10 is -5 units, so z is 0.1. Row 1 is the
    // middle one of three and therefore lies at x = 0.
    EXPECT_NEAR(hex.positions[3].z, -0.02f * (10.0f * 0.5f - 10.0f), 1e-7f);
    EXPECT_NEAR(hex.positions[3].x, 0.0f, 1e-7f);
    // Even row 0: (o, p, o+1), (p, p+1, o+1).
    EXPECT_EQ(std::vector<std::uint32_t>(hex.indices.begin(), hex.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 3, 1, 3, 4, 1}));

    // Fewer than two vertices in either direction, zero included, gives an empty mesh, which the
    // fluid stage takes as nothing to spawn.
    for (const FluidGridShape shape : {FluidGridShape{1, 5, 10.0f}, FluidGridShape{5, 1, 10.0f}, FluidGridShape{0, 0, 1.0f}})
        EXPECT_TRUE(fluid_grid_mesh(shape).positions.empty());
}

TEST(FluidStage, SurfacesAreLoggedAndTheDrawableOnesSpawned)
{
    // The puddle is expected in the log but not in the world, so the log covers surfaces that are
    // never drawn.
    const TerrainInstall install(terrain_map);
    havenrun::EventCapture events;
    TerrainRun run(install);

    EXPECT_THAT(events.fields_of("fluid_surface"),
                ElementsAre("name=Pond at=(100, 200, 30) yaw=0 scale=[1.0, 1.0, 1.0] grid=square size=3x4 spacing=10 "
                            "height_scale=1 speed=170 damping=0.5 noise_per_s=60 noise=(-70, 70) update_rate=50 "
                            "tiles=(1, 1) offset=(0, 0) colour=[0, 0, 0, 0] unlit=false cull=0 clamped=2 "
                            "material=Water blend=Some(Opaque) drawn=standard chain=Texture",
                            StartsWith("name=Puddle at=(0, 0, 0) yaw=0 scale=[1.0, 1.0, 1.0] grid=hex size=1x48 ")));
    const auto ponds = run.named("Pond");
    ASSERT_EQ(ponds.size(), 1u);
    EXPECT_TRUE(run.named("Puddle").empty()); // one cell wide: nothing to draw
    const core::Entity pond = ponds[0];
    const auto* fluid = run.world.get<render::fluid::Fluid>(pond);
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->grid.x, 3u);
    EXPECT_EQ(fluid->grid.y, 4u);
    // One rest position for each of the 3 x 4 grid points.
    EXPECT_EQ(fluid->base_positions.size(), 12u);
    EXPECT_EQ(fluid->grid.clamped[0] + fluid->grid.clamped[2], 2);
    // Cells are numbered column + width x row, so column 1 of row 2 is 7.
    EXPECT_EQ(fluid->sample_cell, 1u + 3u * 2u); // (1, 2): nearest the middle (1, 2)
    const auto* light = run.world.get<render::actor_light::ActorLight>(pond);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->name, "fluid_Pond");
    // Half of the spacing times 5, the diagonal of a 3 by 4 rectangle. The 25 is in map units and
    // is not multiplied by 0.02.
    EXPECT_FLOAT_EQ(light->radius, 0.5f * 10.0f * 5.0f);
    const auto& transform = *run.world.get<core::Transform>(pond);
    // The pond's location (100, 200, 30) through the same change of axes and scale as in the
    // terrain grid.
    expect_near(transform.translation, {4.0f, 0.6f, -2.0f});
    const auto& bounds = *run.world.get<render::gpu::Aabb>(pond);
    // The rest mesh is flat, so bounds taken from its vertices would have no height; the box
    // instead leaves 4 engine units above and below.
    EXPECT_EQ(bounds.half_extents.y, 4.0f);
    const auto& material = *run.materials.get(
        run.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(pond)->material);
    // The material is unlit although the log says `unlit=false`: that field shows the actor's own
    // setting, and the pond gets its light through the `ActorLight` checked above.
    EXPECT_TRUE(material.unlit);
}

// The pond with its water entered in the drawn-as table as `entry`.
TerrainRun pond_drawn_as(const TerrainInstall& install, const DrawnEntry& entry)
{
    return TerrainRun(install, {}, false, [&](TerrainRun& r) {
        // Looks for the export's index by name. The loop has no end of its own, so the map must
        // contain an object called `Water`.
        std::size_t water = 0;
        while (pkg_assets::package::export_name(*r.pass.level, water) != "Water")
            ++water;
        // The table is keyed by the translated material, so the water has to be translated before
        // its entry can be written. When the fluid stage later translates the same texture, it
        // meets the same key and finds `entry`.
        const TranslatedMaterial translated = translate_material(
            r.translator, {r.pass.level, 0}, pkg_assets::package::ObjectRef::export_at(water), false);
        r.translator.drawn_as[material_key(*translated.material)] = entry;
    });
}

TEST(FluidStage, SpecialSurfacesDrawWithTheirCombinerOrEnvironmentMaterial)
{
    const TerrainInstall install(terrain_map);
    // Stores apart from the run's own. The tests compare handles and never look up the material
    // through the run, so an empty default material will do.
    core::Assets<render::combiner::CombAddMaterial> combs;
    core::Assets<render::env_map::EnvMaterial> envs;
    const CombAddHandle comb = combs.add(render::combiner::CombAddMaterial{});
    const EnvHandle env = envs.add(render::env_map::EnvMaterial{});
    {
        havenrun::EventCapture events;
        TerrainRun run = pond_drawn_as(install, {DrawnAs::comb_additive, {}, comb, {}});
        // Both surfaces use the same water texture, so the entry shows in the puddle's line too,
        // although just the pond is spawned.
        EXPECT_THAT(events.fields_of("fluid_surface"), ElementsAre(::testing::HasSubstr(" drawn=comb_additive "),
                                                                   ::testing::HasSubstr(" drawn=comb_additive ")));
        const auto ponds = run.named("Pond");
        ASSERT_EQ(ponds.size(), 1u);
        const auto* drawn = run.world.get<render::gpu::MeshMaterial3d<render::combiner::CombAddMaterial>>(ponds[0]);
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->material, comb);
        // The special material takes the place of the standard one; an entity with both would be
        // drawn twice.
        EXPECT_FALSE(run.world.has<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(ponds[0]));
    }
    {
        TerrainRun run = pond_drawn_as(install, {DrawnAs::env, {}, {}, env});
        const auto ponds = run.named("Pond");
        ASSERT_EQ(ponds.size(), 1u);
        const auto* drawn = run.world.get<render::gpu::MeshMaterial3d<render::env_map::EnvMaterial>>(ponds[0]);
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->material, env);
    }
}

TEST(SkyZoneReport, WithoutASkyZone)
{
    const TerrainInstall install(terrain_map);
    havenrun::EventCapture events;
    TerrainRun run(install);
    // The bounds are those of an empty box: the minimum starts at the largest float and the
    // maximum at its negative, so the first point added would set both. They stay that way because
    // nothing in this map is in a sky zone.
    EXPECT_THAT(events.fields_of("sky_zone"),
                ElementsAre("zone=None actor=None camera_position=None sky_bsp_polygons=0 sky_actors=0 "
                            "sky_bounds_gu=[3.4028235e38, 3.4028235e38, 3.4028235e38]..[-3.4028235e38, "
                            "-3.4028235e38, -3.4028235e38]"));
}

} // namespace
} // namespace world::map

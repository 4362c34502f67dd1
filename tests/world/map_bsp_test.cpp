#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <map>

#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/map/bsp.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::LightmapTextureSpec;
using pkg_assets::testing::NodeSpec;
using pkg_assets::testing::SectionSpec;
using pkg_assets::testing::SurfaceSpec;

constexpr std::uint32_t INVISIBLE = 0x1, NOT_SOLID = 0x8, BACKDROP = 0x80, TWO_SIDED = 0x100, UNLIT = 0x00400000,
                        PORTAL = 0x04000000;

// A 4 x 4 RGBA8 texture export in the map.
std::int32_t wall_texture(LevelBuilder& level)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    ByteVec data = props.bytes();
    const ByteVec mips = pkg_assets::testing::mip_list({{ByteVec(4 * 4 * 4, 200), 4, 4}});
    data.insert(data.end(), mips.begin(), mips.end());
    return level.object("Texture", "Wall", data);
}

NodeSpec node(std::int32_t surface, std::int32_t pool, std::uint8_t count, std::int32_t section = -1,
              std::int32_t first_section_vertex = 0, std::uint8_t zone = 0)
{
    NodeSpec n;
    n.surface = surface;
    n.vertex_pool = pool;
    n.vertex_count = count;
    n.section = section;
    n.first_section_vertex = first_section_vertex;
    n.zone_front = zone;
    return n;
}

SectionSpec section(std::int32_t page, std::size_t vertices)
{
    SectionSpec s;
    s.lightmap_texture = page;
    for (std::size_t i = 0; i < vertices; ++i)
        s.vertices.push_back({0, 0, 0, 0, 0, 0.25f * float(i % 4), 0.5f, 0, 0, 0});
    return s;
}

// One 64 x 64 square on the floor (served z = 0), stored twice: pool 0 winds
// against the stored up normal, pool 4 with it. Surfaces 0 to 6: lit,
// invisible, fake backdrop, portal, not solid, two-sided, unlit; node 10 lies in the sky zone.
void bsp_level(LevelBuilder& level)
{
    const std::int32_t wall = wall_texture(level);
    const std::int32_t sky = level.actor("SkyZoneInfo", "SkyZoneInfo0", level.properties());
    pkg_assets::testing::ModelSpec model;
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    model.points = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}, {0, 0, 500}};
    for (const std::uint32_t flags : {0u, INVISIBLE, BACKDROP, PORTAL, NOT_SOLID, TWO_SIDED, UNLIT})
        model.surfaces.push_back(SurfaceSpec{wall, flags, 0, 0, 1, 2, 0, 0});
    model.vertex_pool = {0, 1, 2, 3, 3, 2, 1, 0, 4, 2, 1};
    model.zones = {0, sky};
    model.nodes = {
        node(0, 0, 4, 0, 0),    // lit on page 0, wound against its normal
        node(0, 4, 4, 0, 4),    // lit on page 0
        node(1, 0, 4),          // invisible: collides only
        node(2, 0, 4),          // fake backdrop: collides, occludes no light
        node(3, 0, 4),          // portal: nothing
        node(4, 4, 4),          // not solid: drawn only
        node(5, 4, 3),          // two-sided triangle
        node(0, 0, 2),          // two vertices: nothing
        node(6, 4, 4, 0, 0),    // unlit despite its section
        node(0, 4, 4, 1, 0),    // lit on the stale page 1
        node(0, 8, 3, -1, 0, 1) // sky zone
    };
    pkg_assets::testing::LightingSpec lighting;
    lighting.sections = {section(0, 8), section(1, 4)};
    pkg_assets::testing::LightmapSpec lightmap;
    lightmap.width = lightmap.height = 4;
    lighting.lightmaps = {lightmap};
    LightmapTextureSpec current;
    current.stamp = current.data_stamp = 3;
    current.width = current.height = 2;
    current.mips = {ByteVec(2 * 2 * 4, 100), ByteVec(4, 100)};
    LightmapTextureSpec stale;
    stale.lightmaps = {0};
    LightmapTextureSpec empty_stale;
    lighting.textures = {current, stale, empty_stale};
    model.lighting = lighting;
    level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
}

// The pass up to the BSP stage over the test install, with its own stores.
struct BspRun {
    LoadPass pass;
    core::World world;
    core::Commands commands{world};
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    core::Assets<render::gpu::Mesh> meshes;
    world::collision::CollisionGeometry collision;
    MaterialTranslator translator;

    // `change` alters the model as read, before the stage takes it.
    explicit BspRun(const LevelInstall& install,
                    const std::function<void(pkg_assets::bsp::BspModel&)>& change = {})
    {
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = install.map;
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        read_actors(pass);
        read_bsp_model(pass);
        if (change && pass.model)
            change(*pass.model);
        SkyInfo sky;
        read_zones(pass, commands, sky);
        translator.textures.set = &pass.set;
        translator.textures.images = &images;
        translator.standards = &materials;
        load_bsp(pass, translator, commands, {images, meshes, collision});
        world.flush();
    }
};

TEST(BspStage, PolygonsGroupByMaterialSidesSkyAndPage)
{
    const LevelInstall install(bsp_level);
    havenrun::EventCapture events;
    BspRun run(install);

    EXPECT_THAT(events.fields_of("bsp_loaded"),
                ElementsAre("polygons=7 triangles=12 meshes=6 skipped_polygons=4 flipped_to_match_normal=1 "
                            "bounds_min=[0, 0, -1.28] bounds_max=[1.28, 10, -0]"));
    EXPECT_THAT(events.fields_of("bsp_lightmaps"),
                ElementsAre("pages=3 pages_stale=2 stale=[1:2/1 2:2/1] pages_decoded=3 surface_lightmaps=1 "
                            "polygons_lightmapped=3 polygons_unlit=4 brightness=2 lightmap_exposure=4586.0"));
    ASSERT_THAT(events.fields_of("bsp_lightmaps_built"), ElementsAre(StartsWith("pages=2 mean_by_page=[1:")));
    EXPECT_THAT(events.fields_of("bsp_lightmaps_built")[0], ::testing::HasSubstr(" 2:-0.0] lightmaps=1 "));

    std::size_t lit = 0, sky_meshes = 0, unlit_meshes = 0;
    std::map<std::size_t, std::size_t> triangles_by_mesh;
    for (core::Entity entity : run.world.all_entities()) {
        const auto* mesh = run.world.get<render::gpu::Mesh3d>(entity);
        if (!mesh)
            continue;
        EXPECT_TRUE(run.world.has<world::map_change::MapScoped>(entity));
        const render::gpu::Mesh& data = *run.meshes.get(mesh->mesh);
        ++triangles_by_mesh[data.data.indices.size() / 3];
        const auto& material = *run.materials.get(
            run.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(entity)->material);
        if (const auto* lightmap = run.world.get<render::gpu::Lightmap>(entity)) {
            ++lit;
            EXPECT_EQ(data.data.uv1.size(), data.data.positions.size());
            EXPECT_FALSE(material.unlit);
            EXPECT_NEAR(material.lightmap_exposure, 4586.04f, 0.01f);
            const render::gpu::Image& page = *run.images.get(lightmap->image);
            EXPECT_TRUE(page.data.width == 2 || page.data.width == 512);
            EXPECT_EQ(page.data.bytes[3], 255); // stored alpha 100 is made opaque
            EXPECT_EQ(page.sampler.address_u, render::gpu::AddressMode::ClampToEdge);
        } else {
            EXPECT_TRUE(data.data.uv1.empty());
            EXPECT_TRUE(material.unlit);
            ++unlit_meshes;
        }
        if (const auto* layers = run.world.get<render::gpu::RenderLayers>(entity)) {
            EXPECT_EQ(layers->mask, 2u);
            ++sky_meshes;
        }
    }
    // Pages 0 and 1 lit; not solid, two-sided, unlit and sky unlit.
    EXPECT_EQ(lit, 2u);
    EXPECT_EQ(unlit_meshes, 4u);
    EXPECT_EQ(sky_meshes, 1u);
    EXPECT_EQ(triangles_by_mesh, (std::map<std::size_t, std::size_t>{{1, 2}, {2, 3}, {4, 1}}));

    // Lit, lit, invisible, backdrop, two-sided, unlit, stale-page: 13 triangles;
    // without the backdrop: 11. Neither the sky polygon nor the two-point one collides.
    EXPECT_EQ(run.collision.bsp.triangles.size(), 13u);
    EXPECT_EQ(run.collision.bsp.surfaces.size(), 13u);
    EXPECT_EQ(run.collision.light_bsp.triangles.size(), 11u);
    EXPECT_EQ(run.pass.sky_polygons, 1u);
    EXPECT_EQ(run.pass.sky_box.min, glm::vec3(0, 0, 0));
    EXPECT_EQ(run.pass.sky_box.max, glm::vec3(64, 64, 500));
}

TEST(BspStage, WindingAndTextureCoordinates)
{
    const LevelInstall install(bsp_level);
    BspRun run(install);
    // The page-0 mesh: the first square (pool 0) is flipped, the second is not.
    for (core::Entity entity : run.world.all_entities()) {
        const auto* lightmap = run.world.get<render::gpu::Lightmap>(entity);
        if (!lightmap || run.images.get(lightmap->image)->data.width != 2)
            continue;
        const auto& data = run.meshes.get(run.world.get<render::gpu::Mesh3d>(entity)->mesh)->data;
        ASSERT_EQ(data.positions.size(), 8u);
        EXPECT_THAT(data.indices, ElementsAre(0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7));
        // Served (64, 0, 0) against base (0, 0, 0), U = x, V = y over a 4-texel texture.
        EXPECT_EQ(data.uv0[1], glm::vec2(16, 0));
        EXPECT_EQ(data.uv0[2], glm::vec2(16, 16));
        EXPECT_EQ(data.positions[1], glm::vec3(0, 0, -1.28f));
        EXPECT_EQ(data.normals[0], glm::vec3(0, 1, 0));
        EXPECT_EQ(data.uv1[1], glm::vec2(0.25f, 0.5f));
        return;
    }
    FAIL() << "no mesh on page 0";
}

// Squares over one texture whose axes are plain, stretched 1024 times and not a number.
void damaged_axes_level(LevelBuilder& level)
{
    const std::int32_t wall = wall_texture(level);
    pkg_assets::testing::ModelSpec model;
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1024, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    model.points = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    model.surfaces = {SurfaceSpec{wall, 0, 0, 0, 1, 2, 0, 0}, SurfaceSpec{wall, 0, 0, 0, 3, 2, 0, 0},
                      SurfaceSpec{wall, 0, 0, 0, 4, 2, 0, 0}};
    model.vertex_pool = {3, 2, 1, 0};
    model.zones = {0};
    model.nodes = {node(0, 0, 4), node(1, 0, 4), node(2, 0, 4)};
    level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
}

TEST(BspStage, DamagedTextureAxesDrawWithOneTexel)
{
    const LevelInstall install(damaged_axes_level);
    havenrun::EventCapture events;
    BspRun run(install);

    EXPECT_THAT(events.fields_of("texture_coords_clamped"), ElementsAre("stage=bsp polygons=2"));
    std::vector<glm::vec2> uvs;
    for (core::Entity entity : run.world.all_entities())
        if (const auto* mesh = run.world.get<render::gpu::Mesh3d>(entity))
            uvs = run.meshes.get(mesh->mesh)->data.uv0;
    ASSERT_EQ(uvs.size(), 12u) << "the three squares share one mesh";
    EXPECT_EQ(uvs[2], glm::vec2(16, 0)) << "the plain square keeps its coordinates";
    for (std::size_t i = 4; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uvs[i], uvs[i < 8 ? 4 : 8]);
        EXPECT_TRUE(uvs[i].x >= 0.0f && uvs[i].x < 1.0f && uvs[i].y >= 0.0f && uvs[i].y < 1.0f);
    }
}

TEST(BspStage, NoModelReportsZeros)
{
    const LevelInstall install([](LevelBuilder& level) { level.level(); });
    havenrun::EventCapture events;
    BspRun run(install);
    EXPECT_THAT(events.fields_of("bsp_loaded"),
                ElementsAre("polygons=0 triangles=0 meshes=0 skipped_polygons=0 flipped_to_match_normal=0 "
                            "bounds_min=[340282350000000000000000000000000000000, "
                            "340282350000000000000000000000000000000, 340282350000000000000000000000000000000] "
                            "bounds_max=[-340282350000000000000000000000000000000, "
                            "-340282350000000000000000000000000000000, -340282350000000000000000000000000000000]"));
    EXPECT_FALSE(events.has("bsp_lightmaps"));
    EXPECT_FALSE(run.pass.drawn_bounds);
}

TEST(BspStage, AnUnreadableLightingPartDrawsEverythingUnlit)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t wall = wall_texture(level);
        auto model = pkg_assets::testing::front_chain_model(2);
        model.surfaces[0].material = wall;
        model.nodes[0].section = 0;
        pkg_assets::testing::LightingSpec lighting;
        lighting.bounds_count = 1'000'000; // more than the bytes left
        model.lighting = lighting;
        level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
    });
    havenrun::EventCapture events;
    BspRun run(install);
    EXPECT_THAT(events.fields_of("bsp_lighting_error"), ElementsAre(StartsWith("error=\"")));
    EXPECT_THAT(events.fields_of("bsp_lightmaps"),
                ElementsAre("pages=0 pages_stale=0 stale=[] pages_decoded=0 surface_lightmaps=0 "
                            "polygons_lightmapped=0 polygons_unlit=2 brightness=2 lightmap_exposure=4586.0"));
}

// One 64 x 64 floor square lit on the current page 0, changed by `change`
// before it is written.
LevelInstall lit_square(const std::function<void(pkg_assets::testing::ModelSpec&)>& change)
{
    return LevelInstall([&](LevelBuilder& level) {
        pkg_assets::testing::ModelSpec model;
        model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        model.points = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
        model.surfaces = {SurfaceSpec{wall_texture(level), 0, 0, 0, 1, 2, 0, 0}};
        model.vertex_pool = {3, 2, 1, 0};
        model.nodes = {node(0, 0, 4, 0, 0)};
        pkg_assets::testing::LightingSpec lighting;
        lighting.sections = {section(0, 4)};
        LightmapTextureSpec page;
        page.stamp = page.data_stamp = 3;
        page.width = page.height = 2;
        page.mips = {ByteVec(2 * 2 * 4, 100), ByteVec(4, 100)};
        lighting.textures = {page};
        model.lighting = lighting;
        change(model);
        level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
    });
}

// Indices in the file that leave their lists: the readers refuse the model or
// its lighting with an event, or the stage draws the polygon without its page.
TEST(BspStage, OutOfRangeIndicesInTheFileAreRefusedOrDrawnUnlit)
{
    using pkg_assets::testing::ModelSpec;
    struct Case {
        const char* name;
        std::function<void(ModelSpec&)> change;
        const char* refusal; // the event, if any
        int polygons, lightmapped;
    };
    const Case cases[] = {
        {"as written: drawn on its page", [](ModelSpec&) {}, nullptr, 1, 1},
        {"a node's surface past the surfaces", [](ModelSpec& m) { m.nodes[0].surface = 7; }, "bsp_error", 0, 0},
        {"a node's vertices past the pool", [](ModelSpec& m) { m.nodes[0].vertex_pool = 2; }, "bsp_error", 0, 0},
        {"a pool entry past the points", [](ModelSpec& m) { m.vertex_pool[2] = 1 << 28; }, "bsp_error", 0, 0},
        {"a surface's normal past the vectors", [](ModelSpec& m) { m.surfaces[0].normal = 9; }, "bsp_error", 0, 0},
        {"a surface's base past the points", [](ModelSpec& m) { m.surfaces[0].base = 4; }, "bsp_error", 0, 0},
        {"a section's page past the pages",
         [](ModelSpec& m) { m.lighting->sections[0].lightmap_texture = 5; }, "bsp_lighting_error", 1, 0},
        {"a node's section past the sections", [](ModelSpec& m) { m.nodes[0].section = 3; }, nullptr, 1, 0},
        {"a node's section far past the sections", [](ModelSpec& m) { m.nodes[0].section = 1 << 30; }, nullptr, 1, 0},
        {"a node's first section vertex past the section",
         [](ModelSpec& m) { m.nodes[0].first_section_vertex = 2; }, nullptr, 1, 0},
        {"a negative first section vertex", [](ModelSpec& m) { m.nodes[0].first_section_vertex = -3; }, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelInstall install(lit_square(c.change));
        havenrun::EventCapture events;
        BspRun run(install);
        for (const char* refusal : {"bsp_error", "bsp_lighting_error"})
            EXPECT_EQ(events.fields_of(refusal).size(), c.refusal && std::string_view(c.refusal) == refusal ? 1u : 0u)
                << refusal;
        ASSERT_THAT(events.fields_of("bsp_loaded"),
                    ElementsAre(StartsWith(fmt::format("polygons={} triangles={} ", c.polygons, 2 * c.polygons))));
        if (c.polygons > 0)
            EXPECT_THAT(events.fields_of("bsp_lightmaps"),
                        ElementsAre(::testing::HasSubstr(fmt::format(" polygons_lightmapped={} polygons_unlit={} ",
                                                                     c.lightmapped, 1 - c.lightmapped))));
    }
}

// The stage does not trust the model it is given: indices that leave their
// lists skip the polygon (drawn and colliding) instead of reading past them.
TEST(BspStage, OutOfRangeIndicesInTheModelSkipThePolygon)
{
    using pkg_assets::bsp::BspModel;
    constexpr std::uint64_t far = std::uint64_t{1} << 40;
    struct Case {
        const char* name;
        std::function<void(BspModel&)> change;
    };
    const Case cases[] = {
        {"surface", [](BspModel& m) { m.nodes[0].surface = far; }},
        {"vertex pool", [](BspModel& m) { m.nodes[0].vertex_pool = far; }},
        {"vertex pool wrapping around", [](BspModel& m) { m.nodes[0].vertex_pool = UINT64_MAX - 1; }},
        {"vertex count", [](BspModel& m) { m.nodes[0].vertex_count = far; }},
        {"pool entry", [](BspModel& m) { m.vertices[2] = far; }},
        {"surface base", [](BspModel& m) { m.surfaces[0].base = far; }},
        {"surface normal", [](BspModel& m) { m.surfaces[0].normal = far; }},
        {"texture U", [](BspModel& m) { m.surfaces[0].texture_u = far; }},
        {"texture V", [](BspModel& m) { m.surfaces[0].texture_v = far; }},
    };
    const LevelInstall install(lit_square([](pkg_assets::testing::ModelSpec&) {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        havenrun::EventCapture events;
        BspRun run(install, c.change);
        EXPECT_THAT(events.fields_of("bsp_loaded"), ElementsAre(StartsWith("polygons=0 triangles=0 meshes=0 "
                                                                           "skipped_polygons=1 ")));
        EXPECT_THAT(events.fields_of("bsp_lightmaps"),
                    ElementsAre(::testing::HasSubstr(" polygons_lightmapped=0 polygons_unlit=0 ")));
    }
}

TEST(ClassBlocker, FlagsFollowTheBlockedClassNames)
{
    struct Case {
        std::optional<std::vector<std::string>> classes;
        bool players, zeds;
    };
    const Case cases[] = {
        {std::nullopt, true, true},        {std::vector<std::string>{}, false, false},
        {{{"Zombie"}}, false, true},       {{{"ZombieBoss"}}, false, true},
        {{{"Zombi"}}, false, false},       {{{"BHMonster"}}, false, true},
        {{{"actor"}}, true, true},         {{{"BHHumanPawn", "skaarj"}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classes ? fmt::format("{}", fmt::join(*c.classes, ",")) : "none");
        const auto flags = world::collision::class_blocker_flags(c.classes, true);
        EXPECT_EQ(flags.blocks_players, c.players);
        EXPECT_EQ(flags.blocks_zeds, c.zeds);
        EXPECT_TRUE(flags.blocks_zero_extent_traces);
    }
}

TEST(MeshTraceLayers, SumsTheLayerPairs)
{
    EXPECT_EQ(mesh_trace_layer_fields({}, 0),
              "pawn_actors=0 level_trace_actors=0 weapon_trace_actors=0 pawn_only_actors=0 trace_only_actors=0 "
              "undrawn_actors=0 by_layers={}");
    EXPECT_EQ(mesh_trace_layer_fields({{"Some(Shared)+None", 3},
                                       {"Some(PawnOnly)+Some(LevelTrace)", 2},
                                       {"None+Some(WeaponTrace)", 1},
                                       {"Some(PawnOnly)+None", 4}},
                                      5),
              "pawn_actors=9 level_trace_actors=5 weapon_trace_actors=6 pawn_only_actors=4 trace_only_actors=1 "
              "undrawn_actors=5 by_layers={\"None+Some(WeaponTrace)\": 1, \"Some(PawnOnly)+None\": 4, "
              "\"Some(PawnOnly)+Some(LevelTrace)\": 2, \"Some(Shared)+None\": 3}");
}

// Blocking brushes: a plain one, a class blocker, one whose polygons have two
// points; an actor without brush (no blocking record at all); two path nodes.
void volume_level(LevelBuilder& level)
{
    auto& w = level.writer();
    const auto brush = [&](const char* name, std::vector<pkg_assets::testing::Vec3> points) {
        const std::int32_t polys =
            level.object("Polys", std::string(name) + "Polys", pkg_assets::testing::polys_data(w, {{{0, 0, 1}, points}}));
        pkg_assets::testing::ModelSpec model;
        model.polys = polys;
        return level.object("Model", name, pkg_assets::testing::model_data(w, model));
    };
    const std::int32_t square = brush("Square", {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}});
    const std::int32_t line = brush("Line", {{0, 0, 0}, {64, 0, 0}});
    auto plain = level.properties();
    plain.add_object("Brush", square).add_vector("Location", 100, 0, 0).add_vector("PrePivot", 0, 0, 0);
    level.actor("BlockingVolume", "BlockingVolume0", plain);
    auto blocker = level.properties();
    blocker.add_object("Brush", square).add_bool("bClassBlocker", true);
    level.actor("ClassBlockingVolume", "Class Blocker", blocker);
    level.actor("BlockingVolume", "BlockingVolume1", level.properties());
    auto thin = level.properties();
    thin.add_object("Brush", line);
    level.actor("BlockingVolume", "BlockingVolume2", thin);
    for (const char* name : {"PathNode0", "PathNode1"}) {
        auto node = level.properties();
        node.add_vector("Location", 50, 100, 150);
        level.actor("PathNode", name, node);
    }
    level.level();
}

TEST(CollisionStage, VolumesClassBlockersAndPathNodes)
{
    const LevelInstall install(volume_level);
    havenrun::EventCapture events;
    LoadPass pass;
    pass.set = pkg_assets::package_set::open(install.dir.path());
    pass.level = install.map;
    pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
    read_actors(pass);
    world::collision::CollisionGeometry collision;
    collision.path_nodes = {glm::vec3(9.0f)}; // a former map's nodes are replaced
    load_collision(pass, collision);

    EXPECT_THAT(events.fields_of("class_blocker"),
                ElementsAre("volume=\"Class Blocker\" blocked_classes=Some([\"RockMesh\"]) blocks_players=false "
                            "blocks_zeds=false"));
    EXPECT_THAT(events.fields_of("collision_geometry"),
                ElementsAre("bsp_triangles=0 mesh_triangles=0 mesh_hull_triangles=0 mesh_trace_triangles=0 "
                            "mesh_actor_trace_triangles=0 volumes=2 volumes_failed=1 path_nodes=2"));
    EXPECT_THAT(events.fields_of("mesh_collision"),
                ElementsAre("blocking_actors=0 using_hull=0 using_triangles=0 hull_pct=0.0 hull_faces=0 "
                            "hull_actor_trace_triangles=0 meshes_hull_unreadable=0 meshes_simple_line=0 "
                            "collision_triangles_in_empty_sections=0"));
    ASSERT_EQ(collision.volumes.size(), 2u);
    EXPECT_EQ(collision.volumes[0].name, "BlockingVolume:BlockingVolume0");
    EXPECT_TRUE(collision.volumes[0].blocks_players && collision.volumes[0].blocks_zeds);
    EXPECT_EQ(collision.volumes[0].brush.triangles.size(), 2u);
    // Served (164, 64, 0) after the move by 100 along x.
    EXPECT_EQ(collision.volumes[0].brush.vertices[2], glm::vec3(1.28f, 0.0f, -3.28f));
    EXPECT_FALSE(collision.volumes[1].blocks_players || collision.volumes[1].blocks_zeds);
    EXPECT_THAT(collision.path_nodes, ElementsAre(glm::vec3(2, 3, -1), glm::vec3(2, 3, -1)));
}

} // namespace
} // namespace world::map

/*
 * Runs the static mesh stage of the map load over small packages built in memory and checks what
 * it leaves behind. Most tests write actors with a LevelBuilder, let a LevelInstall put them on
 * disk, and build a Stage, which opens the package, reads its actors and wires up the material
 * translator. Stage::run then calls the loader and flushes the queued commands, after which the
 * tests read log events, collision geometry, door, glass and smashable setups, and world
 * components. Environment switches, sky camera and drawn-as entries have to be in place before
 * run. The remaining tests call the helpers directly with hand-made actors, meshes and flags.
 * Served coordinates (x, y, z) become engine (y, z, -x) divided by 50.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/hierarchy.hpp"
#include "core/transform.hpp"
#include "core/world.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "pkg_assets/platform.hpp"
#include "render/actor_light.hpp"
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/env_map.hpp"
#include "render/projector.hpp"
#include "world/cull_distance.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/map.hpp"
#include "world/map/load.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/translator.hpp"
#include "world/map_change.hpp"
#include "world/smashable.hpp"
#include "world/spin.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using pkg_assets::level::CollisionFlags;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::ByteWriter;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using Layer = MeshCollisionLayer;

// Makes a 4 by 4 texture whose 16 texels are all the same four bytes, and returns the reference
// other objects use to name it. An alpha below 255 makes it translucent for the blending tests.
std::int32_t paint_texture(LevelBuilder& level, const char* name, std::uint8_t alpha = 255)
{
    PropertyWriter p(level.writer());
    p.add_byte("Format", 5);
    ByteVec texels;
    for (int i = 0; i < 16; ++i)
        texels.insert(texels.end(), {200, 100, 50, alpha});
    return level.object("Texture", name,
                        pkg_assets::testing::concat({p.bytes(), pkg_assets::testing::mip_list({{texels, 4, 4}})}));
}

// A 64-unit square in two sections of one triangle each; the second
// section's material does not collide. `hull` names a collision model.
std::int32_t crate_mesh(LevelBuilder& level, std::int32_t paint, std::int32_t trim, std::int32_t hull = 0,
                        bool simple_line = false, const char* name = nullptr)
{
    PackageWriter& w = level.writer();
    PropertyWriter props(w);
    PropertyWriter first(w);
    first.add_object("Material", paint);
    PropertyWriter second(w);
    // The switch sits on the mesh's material slot, not on the material itself, so this section
    // stays without collision even when both slots name the same texture or a skin replaces it.
    second.add_object("Material", trim).add_bool("EnableCollision", false);
    props.add_struct_array("Materials", {first, second});
    if (simple_line)
        props.add_bool("UseSimpleLineCollision", true);
    pkg_assets::testing::StaticMeshSpec mesh;
    mesh.box = {0, 0, 0, 64, 64, 0};
    // Each pair is a first index and a triangle count: the second section starts at index 3, right
    // after the first triangle's three indices.
    mesh.sections = {{0, 1}, {3, 1}};
    mesh.vertices = {{0, 0, 0, 0, 0, 1}, {64, 0, 0, 0, 0, 1}, {64, 64, 0, 0, 0, 1}, {0, 64, 0, 0, 0, 1}};
    mesh.uv_streams = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    // In served axes these triangles turn against their +z normals: (64, 64, 0) cross (64, 0, 0)
    // points down. The conversion to engine axes swaps handedness, so after it winding and normals
    // agree.
    mesh.indices = {0, 2, 1, 0, 3, 2};
    // Without a collision part the per-material switches decide.
    mesh.collision_part = hull != 0;
    // A hull of 0 is the null reference, which leaves the mesh without a collision model.
    mesh.collision_model = hull;
    mesh.version_offset = 0;
    // The property bytes are taken first because the mesh body is built from their length; a
    // property added after this point would be missing from both.
    const ByteVec properties = props.bytes();
    // An explicit name wins, then the hull decides. Several tests expect the default name in log
    // lines and material names, as in Test.Crate or Test.Crate#0.
    return level.object("StaticMesh", name ? name : hull ? "HullCrate" : "Crate",
                        pkg_assets::testing::concat(
                            {properties, pkg_assets::testing::static_mesh_body(mesh, properties.size(), 0)}));
}

// Packs three floats as the 12 raw bytes of a vector, for a struct property that takes its value
// already encoded.
ByteVec vector_bytes(float x, float y, float z)
{
    return ByteWriter().f32(x).f32(y).f32(z).take();
}

// Six drawn actors of one mesh: plain (with stored light), mirrored, skinned,
// with a cull distance, a door mover at its second key, and a glass pane.
void crate_level(LevelBuilder& level)
{
    const std::int32_t paint = paint_texture(level, "Paint");
    const std::int32_t trim = paint_texture(level, "Trim");
    const std::int32_t crate = crate_mesh(level, paint, trim);
    // One colour for each of the mesh's four vertices, in vertex order: white, black, (128, 64, 0)
    // and (10, 20, 30). The light tests tell vertices apart by these values.
    const std::int32_t light = level.object(
        "StaticMeshInstance", "Light0",
        pkg_assets::testing::instance_colours_data(level.writer(),
                                                   {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));

    auto plain = level.properties();
    plain.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light);
    level.actor("StaticMeshActor", "Plain", plain);
    auto mirror = level.properties();
    // A single negative axis turns the mesh inside out, so the loader has to build this actor a
    // second set of parts with reversed triangles.
    mirror.add_object("StaticMesh", crate).add_vector("DrawScale3D", -1, 1, 1).add_vector("Location", 200, 0, 0);
    level.actor("StaticMeshActor", "Mirror", mirror);
    auto skinned = level.properties();
    // The skin list runs parallel to the material slots. The null in slot 0 keeps the mesh's own
    // paint, and slot 1 replaces the trim.
    skinned.add_object("StaticMesh", crate).add_array("Skins", 2, pkg_assets::testing::ref_elements({0, paint}));
    level.actor("StaticMeshActor", "Skinned", skinned);
    auto culled = level.properties();
    culled.add_object("StaticMesh", crate).add_float("CullDistance", 3000);
    level.actor("StaticMeshActor", "Culled", culled);

    auto door = level.properties();
    // The mover rests at base position plus the offset of its current key. Key 1 is (0, 0, 100),
    // stored at array index 1 below, so the door stands at (10, 0, 100).
    door.add_object("StaticMesh", crate).add_vector("BasePos", 10, 0, 0).add_byte("KeyNum", 1);
    door.add_struct("KeyPos", "Vector", vector_bytes(0, 0, 100), 1).add_bool("bBlockNonZeroExtentTraces", true);
    door.add_vector("PrePivot", 32, 0, 0);
    level.actor("BHDoorMover", "Door", door);
    auto pane = level.properties();
    pane.add_object("StaticMesh", crate).add_vector("Location", 0, 300, 0).add_name("Tag", "Window");
    level.actor("BHGlassMover", "Pane", pane);
    level.level();
}

// The load pass up to the static mesh stage, over a map of the test install.
struct Stage {
    // The translator keeps pointers into this pass and into the asset stores below, so a Stage has
    // to stay where it was built; a copy's translator would still point at the first one's
    // members.
    LoadPass pass;
    MaterialTranslator translator;
    core::World world;
    // Bound to the world in its initialiser, so the world has to be declared above it.
    core::Commands commands{world};
    core::Assets<render::gpu::Mesh> meshes;
    world::collision::CollisionGeometry collision;
    // The loader fills these three setups through pointers. Doors, panes and smashables keep their
    // collision here instead of adding it to the shared collision geometry.
    world::door::DoorSetup doors;
    world::glass::GlassSetup glass;
    world::smashable::SmashSetup smash;
    core::Assets<render::particles::BlendMaterial> blends;
    core::Assets<render::baked::BakedMaterial> baked;
    core::Assets<render::combiner::CombAddMaterial> combs;
    // Empty unless a test sets it between construction and run. It is the point from which the
    // distances of the sky layers are measured.
    std::optional<glm::vec3> sky_camera;

    explicit Stage(const LevelInstall& install)
    {
        pass.map = "Test";
        // Each step feeds the next: the level and the class index come out of the opened package
        // set, and read_actors has nothing but the pass to work from.
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = pkg_assets::package_set::load_package(pass.set, "Test");
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        read_actors(pass);
        translator.textures.set = &pass.set;
        // Images and materials made during translation land in the pass's scratch stores, so a
        // test looks up a StandardMaterial handle in pass.scratch_materials.
        translator.textures.images = &pass.scratch_images;
        translator.standards = &pass.scratch_materials;
        translator.blends = &blends;
        translator.baked = &baked;
        translator.comb_adds = &combs;
    }
    // Enters the material `ref` of the level in the translator's drawn-as table.
    void draw_as(std::int32_t ref, const DrawnEntry& entry)
    {
        // Translating the reference first yields the handle under which the entry must be filed.
        // This relies on the translator giving the same handle when the stage later meets the same
        // reference, so draw_as has to come before run.
        const TranslatedMaterial translated =
            translate_material(translator, {pass.level, 0}, pkg_assets::package::object_ref_from_index(ref), false);
        // A failed assertion leaves just this helper, not the calling test, which then goes on
        // without the entry.
        ASSERT_TRUE(translated.material);
        translator.drawn_as[material_key(*translated.material)] = entry;
    }
    // Without a sky box no actor is treated as standing in the sky zone.
    StaticMeshCounts run(std::optional<ServedBox> sky_box = std::nullopt)
    {
        const StaticMeshCounts counts = load_static_meshes(
            pass, translator, commands, {meshes, collision, &doors, &glass, &smash, sky_box, sky_camera});
        // Entities, components and resources are queued as commands during the load; until this
        // flush the world does not show them to the tests.
        world.flush();
        return counts;
    }
};

TEST(StaticMeshStage, PlacesOrdinaryActorsMoversAndGlass)
{
    const LevelInstall install(crate_level);
    havenrun::EventCapture events;
    Stage stage(install);
    const StaticMeshCounts counts = stage.run();

    // Six actors with two parts each give 12 entities. The one mesh counts twice, as it stands and
    // mirrored, hence four parts. Winding is checked for the two unmirrored parts alone, and the
    // four blocking actors are those other than the door and the pane.
    EXPECT_THAT(events.fields_of("static_meshes_loaded"),
                ElementsAre("actors=6 spawned=6 unresolved=0 entities=12 unique_meshes=2 unique_ok=2 mesh_parts=4 "
                            "winding_agree=2/2 mirrored_actors=1 skins_applied=1 invisible_parts=0 blocking_actors=4 "
                            "movers_not_blocking=0 movers_pre_pivot=1 skipped_actors={}"));
    // The distance belongs to one actor but is put on each of its parts, so one actor with a cull
    // distance tags two.
    EXPECT_THAT(events.fields_of("cull_distance_props"),
                ElementsAre("actors=6 with_cull=1 in_sky=0 parts_tagged=2 mean=3000 min=3000 max=3000 enabled=true"));
    // Only the plain actor names a StaticMeshInstance, so the other five count as not baked.
    EXPECT_THAT(events.fields_of("mesh_lighting"),
                ElementsAre("actors_baked=1 actors_not_baked=5 colour_count_mismatch=0 brightness=2"));
    EXPECT_THAT(events.fields_of("class_default_meshes"), ElementsAre("map=Test actors=0 cylinder_colliders=0 by_class={}"));
    EXPECT_THAT(events.fields_of("spin_actors_loaded"), ElementsAre("map=Test turning=0 by_class={} attached=[]"));
    // The pre-pivot (32, 0, 0) puts the mesh 32 units behind the mover's position.
    EXPECT_THAT(events.fields_of("mover_pre_pivot"),
                ElementsAre("name=Door class=BHDoorMover pre_pivot=(32, 0, 0) mesh_offset_gu=(-32.00, 0.00, 0.00)"));
    EXPECT_EQ(counts.collision.layer_pairs, (std::map<std::string, std::uint64_t>{{"Some(Shared)+None", 4}}));

    // Only the colliding section reaches the soup, once per ordinary actor.
    EXPECT_EQ(stage.collision.meshes.triangles.size(), 4u);
    // Four actors with one colliding triangle each, and three corners per triangle.
    EXPECT_EQ(stage.collision.meshes.vertices.size(), 12u);
    EXPECT_TRUE(stage.collision.mesh_hulls.triangles.empty());

    // The door's collision moves with it, so it travels in the mover's setup, in coordinates
    // relative to the pivot, and is absent from the counts above.
    ASSERT_EQ(stage.doors.movers.size(), 1u);
    const world::door::MoverSetup& door = stage.doors.movers.front();
    EXPECT_EQ(door.record.object_name, "Door");
    ASSERT_EQ(door.collision_triangles.size(), 1u);
    // Local collision relative to the pivot: served (0, 0, 0) - (32, 0, 0) is engine (0, 0, 0.64).
    EXPECT_EQ(door.collision_vertices[0], glm::vec3(0.0f, 0.0f, 0.64f));
    const auto* door_place = stage.world.get<core::Transform>(door.entity);
    ASSERT_NE(door_place, nullptr);
    // Base (10, 0, 0) plus key (0, 0, 100). The pre-pivot does not enter the entity's position; it
    // shifts the mesh beneath it.
    EXPECT_EQ(door_place->translation, engine_point({10, 0, 100}));
    const auto* door_parts = stage.world.get<core::Children>(door.entity);
    ASSERT_NE(door_parts, nullptr);
    // One child entity for each section, including the section that does not collide.
    EXPECT_EQ(door_parts->list.size(), 2u);

    ASSERT_EQ(stage.glass.panes.size(), 1u);
    const world::glass::GlassSetupPane& pane = stage.glass.panes.front();
    EXPECT_EQ(pane.name, "Pane");
    EXPECT_EQ(pane.tag, "Window");
    // The actor stores no health, and a pane without one gets 50.
    EXPECT_EQ(pane.health, 50);
    EXPECT_EQ(pane.collision.triangles.size(), 1u);
    // The pane's triangles are kept apart from its place in the world, so the collider needs this
    // translation beside them.
    EXPECT_EQ(pane.collider_translation, engine_point({0, 300, 0}));

    std::size_t culled = 0;
    for (const core::Entity entity : stage.world.all_entities()) {
        const auto* cull = stage.world.get<world::cull_distance::CullDistance>(entity);
        if (!cull)
            continue;
        ++culled;
        EXPECT_EQ(cull->distance, 3000.0f);
        // The 64-unit square is 1.28 engine units wide. Served +x runs towards engine -z, so the
        // far x edge gives the minimum z, and the flat mesh has no extent in y.
        EXPECT_EQ(cull->local_max, glm::vec3(1.28f, 0.0f, 0.0f));
        EXPECT_EQ(cull->local_min, glm::vec3(0.0f, 0.0f, -1.28f));
    }
    EXPECT_EQ(culled, 2u);

    // The plain actor's two parts carry its stored light: 255 lights by 2^2.2.
    std::vector<glm::vec4> lit;
    // Shared meshes carry no colours and add nothing here, so what is collected belongs to the
    // baked copies: two parts of three vertices, in the order they were added.
    stage.meshes.for_each([&](auto, const render::gpu::Mesh& mesh) {
        lit.insert(lit.end(), mesh.data.colors.begin(), mesh.data.colors.end());
    });
    ASSERT_EQ(lit.size(), 6u);
    // Full white is linear 1, and the brightness of 2 is applied in gamma space, which makes 2 to
    // the power 2.2, or 4.594794. Stored light can therefore be brighter than 1.
    EXPECT_NEAR(lit[0].r, 4.594794f, 1e-5f);
    EXPECT_NEAR(lit[1].r, 0.2158605f * 4.594794f, 1e-5f) << "the first triangle's second corner is served vertex 2";
    EXPECT_EQ(lit[2], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) << "served vertex 1 is black";
}

// Drawing and colliding are decided separately. A hidden actor leaves the drawn set but keeps its
// collision, while an actor in the sky box is drawn on the sky layer and adds no collision.
TEST(StaticMeshStage, UndrawnActorsCollideHiddenAndSkyActorsNot)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        auto hidden = level.properties();
        hidden.add_object("StaticMesh", crate).add_bool("bHidden", true);
        level.actor("StaticMeshActor", "Hidden", hidden);
        auto sky = level.properties();
        sky.add_object("StaticMesh", crate).add_vector("Location", 5000, 0, 0);
        level.actor("StaticMeshActor", "InSky", sky);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    // The box holds the second crate at x 5000 and leaves out the hidden one at the origin.
    const StaticMeshCounts counts = stage.run(ServedBox{{4000, -100, -100}, {6000, 100, 100}});
    EXPECT_EQ(counts.sky_zone_actors, 1u);
    EXPECT_EQ(counts.collision.undrawn_actors, 1u);
    ASSERT_EQ(stage.collision.meshes.undrawn.size(), 1u) << "only the hidden actor collides";
    // The flag marks collision that has nothing visible to go with it.
    EXPECT_EQ(stage.collision.meshes.undrawn[0], 1);
    std::size_t sky_parts = 0;
    for (const core::Entity entity : stage.world.all_entities())
        if (const auto* layers = stage.world.get<render::gpu::RenderLayers>(entity))
            sky_parts += layers->mask == 2u;
    // Mask 2 is the sky layer, and both sections of the sky crate must be on it.
    EXPECT_EQ(sky_parts, 2u);
    // The hidden actor is missing from this count: the one actor and its two entities are the sky
    // crate's.
    EXPECT_THAT(events.fields_of("static_meshes_loaded"),
                ElementsAre(::testing::StartsWith("actors=1 spawned=1 unresolved=0 entities=2 ")));
}

// Blended sky parts cannot rely on the depth buffer for their order, so the loader gives them a
// depth bias from their distance to the sky camera and turns off depth writing for the special
// ones.
TEST(StaticMeshStage, SkyLayersOrderBlendedPartsAndSpecialPartsStopWritingDepth)
{
    const LevelInstall install([](LevelBuilder& level) {
        pkg_assets::testing::MaterialGraph graph(level.writer());
        const std::int32_t smoke = paint_texture(level, "Smoke", 128);
        const std::int32_t glassy = graph.wrap("FinalBlend", "Glassy", smoke, [](PropertyWriter& p) {
            p.add_byte("FrameBufferBlending", 2);
        });
        // Dirt asks for depth writing itself, which makes the check meaningful: the stage has to
        // override the material's own setting because the part is in the sky.
        const std::int32_t dirt = graph.wrap("FinalBlend", "Dirt", smoke, [](PropertyWriter& p) {
            p.add_byte("FrameBufferBlending", 1).add_bool("ZWrite", true);
        });
        const std::int32_t mesh = crate_mesh(level, glassy, dirt, 0, false, "Clouds");
        auto clouds = level.properties();
        clouds.add_object("StaticMesh", mesh).add_vector("Location", 5000, 0, 0);
        level.actor("StaticMeshActor", "SkyClouds", clouds);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    // 50 engine units (2500 served units) above the clouds.
    stage.sky_camera = engine_point({5000, 0, 0}) + glm::vec3(0.0f, 50.0f, 0.0f);
    stage.run(ServedBox{{4000, -100, -100}, {6000, 100, 100}});

    // The camera is 50 engine units above the actor and one engine unit is 50 served units, so the
    // distance logged is 2500.
    EXPECT_THAT(events.fields_of("sky_layer_order"), ElementsAre("actor=SkyClouds distance_gu=2500"));
    EXPECT_THAT(events.fields_of("mesh_special"),
                ElementsAre("kind=modulate actor=SkyClouds mesh=Test.Clouds skin=none section=1 unlit=false "
                            "in_sky=true at_gu=(5000, 0, 0)"));
    EXPECT_THAT(events.fields_of("material_blend_sky"),
                ElementsAre("material=Dirt z_write=false why=sky_layer_order"));
    std::size_t checked = 0;
    for (const core::Entity entity : stage.world.all_entities()) {
        // The fixture's one actor stands in the sky, so the world holds nothing but its parts and
        // each of them carries the sky layer.
        EXPECT_EQ(stage.world.get<render::gpu::RenderLayers>(entity)->mask, 2u);
        if (const auto* standard = stage.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(entity)) {
            // The ordinary blended part is ordered by its bias, which is 5000 for this distance of
            // 2500.
            EXPECT_EQ(stage.pass.scratch_materials.get(standard->material)->depth_bias, 5000.0f);
            ++checked;
        }
        if (const auto* blend = stage.world.get<render::gpu::MeshMaterial3d<render::particles::BlendMaterial>>(entity)) {
            EXPECT_EQ(stage.blends.get(blend->material)->z_write, 0);
            ++checked;
        }
    }
    // One part came out as a standard material and the other as a blend material. The count guards
    // against both lookups finding nothing and the loop passing without a check.
    EXPECT_EQ(checked, 2u);
}

// The running count of lit vertices goes on from one actor to the next. Three crates give 18
// vertices, so the samples are the 7th and the 14th; a count restarted per actor would give none,
// as a crate has six.
TEST(StaticMeshStage, LightCalibrationSamplesEverySeventhLitVertexAcrossActors)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        const std::int32_t light = level.object(
            "StaticMeshInstance", "Light0",
            pkg_assets::testing::instance_colours_data(
                level.writer(), {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));
        for (int i = 0; i < 3; ++i) {
            auto lit = level.properties();
            lit.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light);
            lit.add_vector("Location", 100.0f * static_cast<float>(i), 0, 0);
            level.actor("StaticMeshActor", "Lit" + std::to_string(i), lit);
        }
        level.level();
    });
    // The variable belongs to the whole process, so it is cleared again after the run; left set,
    // it would switch on sampling in the tests that follow.
    pkg_assets::platform::set_env_var("BH_LIGHT_CALIBRATE", "1");
    Stage stage(install);
    stage.run();
    pkg_assets::platform::set_env_var("BH_LIGHT_CALIBRATE", std::nullopt);

    // Six lit vertices an actor: the 7th is the second actor's first, the 14th the third actor's second.
    const auto& samples = stage.world.resource<render::actor_light::CalibrationSamples>().samples;
    ASSERT_EQ(samples.size(), 2u);
    // The first vertex of a crate is served vertex 0, its corner, so the sample lies exactly at
    // the second actor's location.
    const glm::vec3 first = engine_point({100, 0, 0});
    // A sample is nine floats: position, normal, then stored colour, three each. The normal is
    // engine up because the served one is +z.
    EXPECT_EQ((std::array<float, 6>{samples[0][0], samples[0][1], samples[0][2], samples[0][3], samples[0][4],
                                    samples[0][5]}),
              (std::array<float, 6>{first.x, first.y, first.z, 0.0f, 1.0f, 0.0f}));
    // The colour is the stored byte divided by 255. It is neither linearised nor brightened,
    // unlike the light baked into the mesh, where white is about 4.59.
    EXPECT_NEAR(samples[0][6], 1.0f, 1e-5f);
    // The first section uses served vertices 0, 2, 1, so an actor's second lit vertex is (64, 64,
    // 0). With the third actor at x 200 that makes (264, 64, 0), whose colour is (128, 64, 0).
    const glm::vec3 second = engine_point({264, 64, 0});
    EXPECT_NEAR(samples[1][0], second.x, 1e-5f);
    EXPECT_NEAR(samples[1][2], second.z, 1e-5f);
    EXPECT_NEAR(samples[1][6], 128.0f / 255.0f, 1e-4f);
    EXPECT_NEAR(samples[1][7], 64.0f / 255.0f, 1e-4f);
    EXPECT_EQ(samples[1][8], 0.0f);
}

TEST(StaticMeshStage, WithoutTheCalibrationSwitchNoSamples)
{
    const LevelInstall install(crate_level);
    Stage stage(install);
    stage.run();
    // This level has a lit actor, so the samples are missing because of the switch. With the
    // switch on, the resource exists even when no vertex qualifies.
    EXPECT_FALSE(stage.world.contains_resource<render::actor_light::CalibrationSamples>());
}

// Three actors whose collision does not simply follow their own mesh: a breakable prop, an actor
// with a cylinder in place of its triangles, and one whose mesh is named by its class.
TEST(StaticMeshStage, SmashablesCylindersAndClassDefaultMeshes)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        auto vase = level.properties();
        vase.add_object("StaticMesh", crate).add_bool("bHidden", true).add_int("Health", 30);
        vase.add_vector("Location", 0, 0, 40);
        level.actor("BHDECO_Smashable", "Vase", vase);
        auto pillar = level.properties();
        pillar.add_object("StaticMesh", crate).add_bool("bUseCylinderCollision", true);
        // The radius is 50 times cos(pi/16), the distance from the axis to the middle of a side,
        // so the corners of the 16-sided prism come out at 50 units.
        pillar.add_float("CollisionRadius", 49.039262f).add_float("CollisionHeight", 50);
        level.actor("StaticMeshActor", "Pillar", pillar);
        auto rock = level.properties();
        // No StaticMesh is set here, so the mesh has to come from the defaults of the actor's
        // class. The space in the actor's name checks that the log quotes it.
        rock.add_vector("Location", 10, 20, 30);
        level.actor("DefaultMeshActor", "Rock Pile", rock);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    const StaticMeshCounts counts = stage.run();

    ASSERT_EQ(stage.smash.props.size(), 1u) << "a hidden smashable still comes back as a prop";
    const world::smashable::SmashSetupProp& vase = stage.smash.props.front();
    EXPECT_EQ(vase.name, "Vase");
    EXPECT_EQ(vase.health, 30);
    EXPECT_EQ(vase.collision.triangles.size(), 1u);
    EXPECT_EQ(vase.collider_translation, engine_point({0, 0, 40}));
    EXPECT_TRUE(vase.blocks_pawns);
    // The prop keeps the entity that shows it, and the two sections hang beneath that entity as
    // children.
    const auto* parts = stage.world.get<core::Children>(vase.visual);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->list.size(), 2u);

    // 16 side quads and two 16-gons: 32 + 14 + 14 triangles, and no mesh triangle.
    EXPECT_EQ(stage.collision.meshes.triangles.size(), 60u);
    // The pillar is the one actor here with cylinder collision; its crate triangle is left out in
    // favour of the prism.
    EXPECT_EQ(counts.cylinder_colliders, 1u);

    EXPECT_THAT(events.fields_of("class_default_mesh"),
                ElementsAre("actor=\"Rock Pile\" class=DefaultMeshActor mesh=engine.RockMesh from=engine.DefaultMeshActor "
                            "at_gu=(10, 20, 30) yaw=0 scale=(1.00, 1.00, 1.00) pre_pivot=(0, 0, 0) blocks=true "
                            "cylinder=None"));
    // The two numbers are independent: the actor is the rock pile, which has no cylinder, and the
    // cylinder is the pillar's.
    EXPECT_THAT(events.fields_of("class_default_meshes"),
                ElementsAre("map=Test actors=1 cylinder_colliders=1 by_class={\"DefaultMeshActor\": 1}"));
    // The hidden vase is not among the two actors counted but is spawned, so the vase and the
    // pillar give two spawned and four entities. The rock's mesh is the unresolved one, and it
    // still counts as a unique mesh.
    EXPECT_THAT(events.fields_of("static_meshes_loaded"),
                ElementsAre(::testing::StartsWith("actors=2 spawned=2 unresolved=1 entities=4 unique_meshes=2 ")));
}

// The mesh of a subclass's actor is logged with the class whose default names it.
TEST(StaticMeshStage, ClassDefaultMeshNamesTheClassThatHoldsIt)
{
    std::vector<pkg_assets::testing::ScriptClass> classes = pkg_assets::testing::level_script_classes();
    // The subclass sets no defaults of its own, so the search for a mesh has to climb to its
    // parent. The log then shows both: class is the actor's, from is where the default was found.
    classes.push_back({"BigRock", "DefaultMeshActor", {}});
    const LevelInstall install(
        [](LevelBuilder& level) {
            level.actor("BigRock", "Boulder", level.properties());
            level.level();
        },
        classes);
    havenrun::EventCapture events;
    Stage stage(install);
    stage.run();
    EXPECT_THAT(events.fields_of("class_default_mesh"),
                ElementsAre(::testing::StartsWith("actor=Boulder class=BigRock mesh=engine.RockMesh "
                                                  "from=engine.DefaultMeshActor ")));
}

// When a mesh has a collision model and does not ask for simple line collision, the work is split:
// pawns meet the hull, traces meet the mesh's triangles, and each goes to its own geometry.
TEST(StaticMeshStage, HullTakesPawnsAndTrianglesTakeTraces)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        pkg_assets::testing::ModelSpec model = pkg_assets::testing::front_chain_model(2);
        const std::int32_t hull = level.object("Model", "CrateHull", pkg_assets::testing::model_data(level.writer(), model));
        const std::int32_t crate = crate_mesh(level, paint, paint, hull);
        auto actor = level.properties();
        actor.add_object("StaticMesh", crate).add_vector("Location", 0, 0, 10);
        level.actor("StaticMeshActor", "Boxed", actor);
        level.level();
    });
    Stage stage(install);
    const StaticMeshCounts counts = stage.run();
    // The two halves of the key are the pawn layer and the trace layer. A mesh without a hull has
    // both on the Shared layer instead.
    EXPECT_EQ(counts.collision.layer_pairs, (std::map<std::string, std::uint64_t>{{"Some(PawnOnly)+Some(LevelTrace)", 1}}));
    EXPECT_EQ(counts.collision.using_hull, 1u);
    // The chain model was built with 2 nodes, and both faces reach the hull geometry.
    EXPECT_EQ(counts.collision.hull_faces, 2u);
    EXPECT_EQ(stage.collision.mesh_hulls.triangles.size(), 2u);
    // The mesh's own collision part lists no triangle.
    EXPECT_EQ(stage.collision.mesh_traces.triangles.size(), 0u);
}

TEST(StaticMeshStage, HullAndLayerLogsQuoteTheActorName)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        pkg_assets::testing::ModelSpec model = pkg_assets::testing::front_chain_model(2);
        const std::int32_t hull = level.object("Model", "CrateHull", pkg_assets::testing::model_data(level.writer(), model));
        const std::int32_t crate = crate_mesh(level, paint, paint, hull);
        auto actor = level.properties();
        actor.add_object("StaticMesh", crate).add_vector("Location", 0, 0, 10);
        level.actor("StaticMeshActor", "Boxed Crate", actor);
        level.level();
    });
    // Both switches are set before the stage is built and are held by objects that live to the end
    // of the test, past the run that writes the logs.
    const pkg_assets::testing::ScopedEnv hull_log("BH_HULL_LOG", "1");
    const pkg_assets::testing::ScopedEnv layer_log("BH_MESH_LAYER_LOG", "1");
    havenrun::EventCapture events;
    Stage stage(install);
    stage.run();
    // The quotes come from the space in the name; a plain name such as Boulder is logged bare.
    EXPECT_THAT(events.fields_of("mesh_hull"), ElementsAre(::testing::StartsWith("actor=\"Boxed Crate\" mesh=")));
    EXPECT_THAT(events.fields_of("mesh_layers"), ElementsAre(::testing::StartsWith("actor=\"Boxed Crate\" mesh=")));
}

// Covers what makes an actor turn and what is tied to it: attachment by tag or by object name,
// hard or soft, and the name that means no attachment.
TEST(StaticMeshStage, SpinningActorsAndHardAttachments)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        auto fan = level.properties();
        // The fan turns because it has rotating physics, a rate other than zero and a fixed
        // direction. Its tag differs from its object name so that the two ways of matching can be
        // told apart.
        fan.add_object("StaticMesh", crate).add_byte("Physics", 5).add_rotator("RotationRate", 0, 8192, 0);
        fan.add_bool("bFixedRotationDir", true).add_name("Tag", "Fan1");
        level.actor("StaticMeshActor", "Fan", fan);
        auto blade = level.properties();
        // The tag is matched without regard to case: fan1 finds Fan1. The hard flag is what makes
        // the blade move with the fan.
        blade.add_object("StaticMesh", crate).add_name("AttachTag", "fan1").add_bool("bHardAttach", true);
        blade.add_vector("Location", 0, 64, 0);
        level.actor("StaticMeshActor", "Blade", blade);
        auto sign = level.properties();
        // No actor has the tag Fan, so this one is matched by the fan's object name. Without the
        // hard flag the attachment is logged but not simulated.
        sign.add_object("StaticMesh", crate).add_name("AttachTag", "Fan").add_vector("Location", 0, 0, 64);
        level.actor("StaticMeshActor", "Sign", sign);
        auto none = level.properties();
        // NONE in any case stands for no attachment, so this actor must be absent from the
        // attached list.
        none.add_object("StaticMesh", crate).add_name("AttachTag", "NONE");
        level.actor("StaticMeshActor", "Loose", none);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    stage.run();
    EXPECT_THAT(events.fields_of("spin_actors_loaded"),
                ElementsAre("map=Test turning=1 by_class={\"StaticMeshActor:turns\": 1} "
                            "attached=[Blade->Fan:hard Sign->Fan:soft_not_simulated]"));
    const auto& spinners = stage.world.resource<world::spin::Spinners>();
    ASSERT_EQ(spinners.entries.size(), 1u);
    const world::spin::Spinner& spinner = spinners.entries.front();
    // The rate is kept as the stored integers and is not turned into radians here.
    EXPECT_EQ(spinner.rate, (std::array<std::int32_t, 3>{0, 8192, 0}));
    EXPECT_EQ(spinner.entities.size(), 2u);
    // The soft attachment of the sign does not get this far. Just the blade is carried along, with
    // both its parts.
    ASSERT_EQ(spinner.attachments.size(), 1u);
    EXPECT_EQ(spinner.attachments[0].entities.size(), 2u);
    // The offset is measured from the spinner's position. The fan is at the origin, so here it
    // equals the blade's own location.
    EXPECT_EQ(spinner.attachments[0].offset, engine_point({0, 64, 0}));
    EXPECT_EQ(spinners.next_summary, 2.0f);
}

// The result has three levels: no value for an actor that is no candidate for turning, a reason
// why a candidate stays still, or turns.
TEST(SpinReason, CandidatesAndReasons)
{
    struct Case {
        const char* name;
        std::uint8_t physics;
        pkg_assets::level::Rotation rate;
        bool fixed, to_desired, in_sky;
        std::optional<std::string> want;
    };
    // Rotating physics or the rotate-to-desired flag with a rate makes a candidate. The reason
    // rate_zero also covers a rate that is set while neither flag is, as in the third case. Being
    // in the sky overrides an actor that would otherwise turn.
    const Case cases[] = {
        {"rotating physics with a fixed direction turns", 5, {0, 100, 0}, true, false, false, "turns"},
        {"rotating physics without a rate", 5, {0, 0, 0}, false, false, false, "rate_zero"},
        {"rotating physics without either flag", 5, {0, 100, 0}, false, false, false, "rate_zero"},
        {"rotate-to-desired is not simulated", 2, {0, 100, 0}, false, true, false, "not_simulated"},
        {"a turning actor in the sky does not turn", 5, {0, 100, 0}, true, false, true, "not_simulated"},
        {"a rate alone makes no candidate", 0, {0, 100, 0}, false, false, false, std::nullopt},
        {"flags without a rate make no candidate", 0, {0, 0, 0}, true, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshActor actor;
        actor.physics = c.physics;
        actor.rotation_rate = c.rate;
        actor.fixed_rotation_direction = c.fixed;
        actor.rotate_to_desired = c.to_desired;
        EXPECT_EQ(spin_reason(actor, c.in_sky), c.want);
    }
}

// The three results are, in order, blocks pawns, blocks level traces and blocks weapon traces, as
// the layer cases in the next test use them.
TEST(MeshCollisionLayers, BlockDecisionOverTheFlags)
{
    // collide, block actors, zero-extent, non-zero-extent, projectile target, world geometry, mover
    struct Case {
        const char* name;
        CollisionFlags flags;
        BlockDecision want;
    };
    // The seventh flag is fixed at false, so these cases say nothing about its effect.
    const auto f = [](bool c, bool ba, bool z, bool n, bool p, bool w, bool m) {
        return CollisionFlags{c, ba, z, n, p, w, false, m};
    };
    // Without non-zero-extent blocking the first result stays false: a thin trace alone does not
    // stop a pawn. With it, either world geometry or the block-actors flag is enough. The
    // projectile target flag counts for weapon traces just when zero-extent blocking is set.
    const Case cases[] = {
        {"no collision at all", f(false, true, true, true, true, true, true), {false, false, false}},
        {"zero-extent world geometry only", f(true, false, true, false, false, true, false), {false, true, true}},
        {"no traces of either kind", f(true, true, false, false, true, false, true), {false, false, false}},
        {"zero-extent only, not world: mover traces", f(true, false, true, false, false, false, true), {false, true, true}},
        {"zero-extent only, projectile target", f(true, false, true, false, true, false, false), {false, false, true}},
        {"zero-extent only, nothing else", f(true, false, true, false, false, false, false), {false, false, false}},
        {"all blocking world geometry", f(true, true, true, true, false, true, false), {true, true, true}},
        {"non-zero only, world geometry blocks pawns", f(true, false, false, true, false, true, false), {true, false, false}},
        {"non-zero only, blocks actors", f(true, true, false, true, false, false, false), {true, false, false}},
        {"non-zero only, nothing", f(true, false, false, true, true, false, false), {false, false, false}},
        {"both traces, not world, blocks actors", f(true, true, true, true, false, false, false), {true, false, true}},
        {"both traces, not world, mover", f(true, false, true, true, false, false, true), {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_decision(c.flags), c.want);
    }
}

// A decision is turned into a pawn layer, a trace layer, and the lists of layers that go on the
// hull and on the triangles.
TEST(MeshCollisionLayers, HullAndTriangleLayers)
{
    struct Case {
        const char* name;
        BlockDecision decision;
        bool hull, simple_line;
        ActorLayers want;
    };
    // Without a hull everything lies on the triangles, and with a simple-line hull everything lies
    // on the hull. Pawns and level traces on the same geometry merge into Shared with an empty
    // trace layer; in the split case they stay PawnOnly and LevelTrace.
    const Case cases[] = {
        {"pawns and level traces without hull", {true, true, true}, false, false,
         {Layer::Shared, std::nullopt, {}, {Layer::Shared}}},
        {"pawns and level traces on a simple-line hull", {true, true, true}, true, true,
         {Layer::Shared, std::nullopt, {Layer::Shared}, {}}},
        {"pawns on the hull, level traces on the triangles", {true, true, true}, true, false,
         {Layer::PawnOnly, Layer::LevelTrace, {Layer::PawnOnly}, {Layer::LevelTrace}}},
        {"pawns only with a hull", {true, false, false}, true, false, {Layer::PawnOnly, std::nullopt, {Layer::PawnOnly}, {}}},
        {"pawns and weapon traces with a hull", {true, false, true}, true, false,
         {Layer::PawnOnly, Layer::WeaponTrace, {Layer::PawnOnly}, {Layer::WeaponTrace}}},
        {"weapon traces on a simple-line hull", {false, false, true}, true, true,
         {std::nullopt, Layer::WeaponTrace, {Layer::WeaponTrace}, {}}},
        {"level traces without hull", {false, true, true}, false, false,
         {std::nullopt, Layer::LevelTrace, {}, {Layer::LevelTrace}}},
        {"nothing", {false, false, false}, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(actor_layers(c.decision, c.hull, c.simple_line), c.want);
    }
    // This text is the key under which the stage counts layer pairs, so a change of spelling
    // splits or renames those counts.
    EXPECT_EQ(layer_pair_key({Layer::PawnOnly, Layer::LevelTrace, {}, {}}), "Some(PawnOnly)+Some(LevelTrace)");
    EXPECT_EQ(layer_pair_key({}), "None+None");
}

TEST(MeshCollisionLayers, CylinderPrism)
{
    // The centre is in engine units while radius and height are in served units. The result is 16
    // side quads, then the top ring at 16 and the bottom ring at 17.
    const auto polygons = cylinder_polygons(glm::vec3(1.0f, 2.0f, 3.0f), 49.039262f, 50.0f);
    ASSERT_EQ(polygons.size(), 18u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(polygons[i].size(), 4u);
    EXPECT_EQ(polygons[16].size(), 16u);
    // Radius 49.04 / cos(pi/16) is 50 units, one engine unit; the top lies 1 above the centre.
    EXPECT_NEAR(polygons[16][0].x, 2.0f, 1e-5f);
    // The height is measured from the centre to either end: 50 served units are 1 engine unit, so
    // a centre at y 2 puts the top at 3 and the bottom at 1.
    EXPECT_NEAR(polygons[16][0].y, 3.0f, 1e-6f);
    EXPECT_NEAR(polygons[17][15].y, 1.0f, 1e-6f);
    EXPECT_EQ(polygons[17][15], polygons[0][0]) << "the bottom ring runs backwards from the first corner";
}

// Position and rotation are each the base plus the entry of the current key. The key number comes
// from the file and may lie outside the key list, which must not be read past its end.
TEST(MoverPlacement, KeyBeyondTheListRestsAtTheBase)
{
    MeshActor actor;
    pkg_assets::level::MoverInfo mover;
    mover.base_position = {100, 0, 0};
    mover.key_positions[3] = {0, 0, 50};
    // Base and key each turn by 16384, a quarter of the 65536 units of a full circle, and together
    // they make the half turn checked below.
    mover.base_rotation = {0, 16384, 0};
    mover.key_rotations[3] = {0, 16384, 0};
    mover.key_number = 3;
    actor.mover = mover;
    actor.pre_pivot = {10, 0, 0};
    const ActorTransform at_key = mover_transform(actor);
    // The pre-pivot (10, 0, 0) set above does not show in the translation.
    EXPECT_EQ(at_key.translation, engine_point({100, 0, 50}));
    const glm::vec3 turned = at_key.rotation * glm::vec3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(turned.x, -1.0f, 1e-5f) << "a half turn";
    actor.mover->key_number = 40;
    // Key 40 has no entry, so no offset is added and the base position is left.
    EXPECT_EQ(mover_transform(actor).translation, engine_point({100, 0, 0}));
}

// An odd number of negative axes mirrors a mesh. Two of them amount to a rotation and leave the
// winding as it was.
TEST(MirroredActors, ScaleSigns)
{
    EXPECT_TRUE(is_mirrored({1, 1, -1}));
    EXPECT_FALSE(is_mirrored({-1, -1, 1}));
    EXPECT_TRUE(is_mirrored({-1, -1, -1}));
}

// A part gets its own vertex list in order of first use, and remap leads from each part vertex
// back to the served vertex, which is how stored colours find their place later.
TEST(PartGeometry, SharedVerticesMirroringAndBadIndices)
{
    pkg_assets::static_mesh::StaticMesh mesh;
    mesh.positions = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    mesh.normals = {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
    // The third triangle names vertex 9 of a mesh with four.
    mesh.indices = {0, 2, 1, 0, 3, 2, 0, 9, 1};
    const pkg_assets::static_mesh::MeshSection section{0, 3};
    WindingCount winding;
    const auto part = build_part_geometry(mesh, section, false, winding);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->data.positions.size(), 4u) << "shared served vertices stay shared";
    // Served vertices 0, 2, 1 become part vertices 0, 1, 2. Served 3 is next in line, so the
    // second triangle 0, 3, 2 reads 0, 3, 1.
    EXPECT_EQ(part->data.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 1})) << "the bad triangle is dropped";
    EXPECT_EQ(part->remap, (std::vector<std::uint16_t>{0, 2, 1, 3}));
    // The stored normal has length 2 and comes out as a unit vector; served z is engine y.
    EXPECT_EQ(part->data.normals[0], glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(part->data.normals[1], glm::vec3(0.0f)) << "a zero normal stays zero";
    EXPECT_EQ(part->data.uv0[2], glm::vec2(0.0f)) << "no UV set gives (0, 0)";
    // The dropped triangle is not counted as checked.
    EXPECT_EQ(winding.checked, 2u);
    EXPECT_EQ(winding.agree, 2u);

    WindingCount mirrored_count;
    const auto mirrored = build_part_geometry(mesh, section, true, mirrored_count);
    ASSERT_TRUE(mirrored);
    // The corners are reversed before vertices are numbered: 0, 1, 2 and 0, 2, 3 in served terms.
    // First use now runs 0, 1, 2, 3, so part and served numbers happen to match.
    EXPECT_EQ(mirrored->data.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // A mirrored part is left out of the winding check, since its reversal is deliberate.
    EXPECT_EQ(mirrored_count.checked, 0u);

    // Starting at index 6, the one triangle still within the nine indices is the bad one, and the
    // other four lie beyond them. With nothing to draw the result is empty.
    const pkg_assets::static_mesh::MeshSection beyond{6, 5};
    EXPECT_FALSE(build_part_geometry(mesh, beyond, false, winding)) << "a section past the indices has no triangle";
}

// A triangle that touches an unusable texture coordinate is still drawn, but on vertices of its
// own with coordinates (0, 0), so that it takes one texel of the texture.
TEST(PartGeometry, ADamagedTextureCoordinateDrawsItsTrianglesWithOneTexel)
{
    pkg_assets::static_mesh::StaticMesh mesh;
    mesh.positions = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    mesh.normals.assign(4, {0, 0, 1});
    // Vertex 3 has the damaged value. Just the second triangle uses it.
    mesh.uv_streams = {{{0, 0}, {1, 0}, {1, 1}, {0, 3e7f}}};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    const pkg_assets::static_mesh::MeshSection section{0, 2};
    WindingCount winding;
    const auto part = build_part_geometry(mesh, section, false, winding);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->uv_clamped, 1u);
    // Four shared vertices plus three copies. Served vertices 0 and 2 also belong to the sound
    // triangle, so changing their coordinates in place would have spoilt that one too.
    ASSERT_EQ(part->data.positions.size(), 7u);
    EXPECT_EQ(part->data.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(part->remap, (std::vector<std::uint16_t>{0, 2, 1, 3, 0, 3, 2})) << "copies keep their served vertex";
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_EQ(part->data.uv0[i], glm::vec2(0.0f));
}

// Unlike a bad texture coordinate, a bad position loses the triangle, as there is no sensible
// place to draw it.
TEST(PartGeometry, AVertexOutsideTheMeshBoundsCostsItsTriangles)
{
    pkg_assets::static_mesh::StaticMesh mesh;
    // The value 1.5e23 is finite, so a test for infinities would let it through; it is found by
    // comparing it with the mesh's stored box.
    mesh.positions = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 1.5e23f}};
    mesh.normals.assign(4, {0, 0, 1});
    mesh.indices = {0, 2, 1, 0, 3, 2};
    mesh.bounding_box = {{0, 0, 0}, {64, 64, 0}};
    const pkg_assets::static_mesh::MeshSection section{0, 2};
    WindingCount winding;
    std::uint64_t stray = 0;
    const auto part = build_part_geometry(mesh, section, false, winding, &stray);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->data.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The count comes back through the optional last argument, which the other tests leave out.
    EXPECT_EQ(stray, 1u);
}

// The stored box is used as a limit just when it can be one. For a box that cannot, the result is
// empty, so that a bad box does not throw away every vertex of a sound mesh.
TEST(VertexBounds, OnlyAUsableStoredBoxBoundsTheVertices)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        pkg_assets::static_mesh::BoundingBox box;
        bool usable;
    };
    // Being flat on one axis is fine, as the crate of these tests is, but a box that is a point on
    // all three is taken as unset.
    const Case cases[] = {
        {"a box", {{-12, -12, 0}, {12, 12, 32}}, true},
        {"a flat box", {{0, 0, 0}, {64, 64, 0}}, true},
        {"a point, as a box never written", {{0, 0, 0}, {0, 0, 0}}, false},
        {"an inverted box", {{0, 0, 0}, {-1, 4, 4}}, false},
        {"a box that is not a number", {{nan, 0, 0}, {1, 1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pkg_assets::static_mesh::StaticMesh mesh;
        mesh.bounding_box = c.box;
        const auto bounds = vertex_bounds(mesh);
        ASSERT_EQ(bounds.has_value(), c.usable);
        if (bounds) {
            EXPECT_TRUE(bounds->contains(c.box.min) && bounds->contains(c.box.max));
            // The limit may be wider than the box itself. The test asks just that both corners lie
            // inside and that a point 10000 units above the top does not.
            EXPECT_FALSE(bounds->contains(c.box.max + glm::vec3(0, 0, 1e4f)));
        }
    }
}

TEST(StoredLight, ColoursAndTooFewEntries)
{
    EXPECT_NEAR(stored_light({255, 255, 255, 0}).g, 4.594794f, 1e-5f);
    // The stored fourth byte has no effect: the result has alpha 1 for a stored 255 here and for a
    // stored 0 in the other cases.
    EXPECT_EQ(stored_light({0, 0, 0, 255}), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // sRGB 128 is linear 0.2158605.
    EXPECT_NEAR(stored_light({128, 0, 0, 0}).r, 0.2158605f * 4.594794f, 1e-5f);

    MeshPart part;
    render::gpu::MeshData data;
    data.positions = {glm::vec3(0.0f), glm::vec3(1.0f)};
    part.data = std::make_shared<const render::gpu::MeshData>(data);
    // The swapped order shows that colours are looked up through remap: part vertex 0 must take
    // the second colour, which is white.
    part.remap = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>{1, 0});
    const auto baked = baked_part_data({part}, {{0, 0, 0, 0}, {255, 255, 255, 0}});
    ASSERT_TRUE(baked);
    EXPECT_NEAR((*baked)[0].colors[0].r, 4.594794f, 1e-5f);
    // Baked copies get a second UV set with the same middle value for each vertex.
    EXPECT_EQ((*baked)[0].uv1, (std::vector<glm::vec2>(2, glm::vec2(0.5f))));
    // The remap asks for colour 1 and there is one colour, so no data is returned at all rather
    // than a part lit in places.
    EXPECT_FALSE(baked_part_data({part}, {{0, 0, 0, 0}})) << "a vertex beyond the colours";
}

} // namespace
} // namespace world::map

namespace world::map {
namespace {

// Lit crates: a plain actor, a door mover, a glass pane and an unlit actor,
// all with stored light; the second section of every crate is tinted (it glows).
void lit_crate_level(LevelBuilder& level)
{
    // The actors stand 200 units apart and differ in class or in the unlit flag alone, so any
    // difference in their materials comes from those.
    pkg_assets::testing::MaterialGraph graph(level.writer());
    const std::int32_t paint = paint_texture(level, "Paint");
    const std::int32_t tinted = graph.wrap("ColorModifier", "Tinted", paint_texture(level, "Trim"),
                                           [](PropertyWriter& p) { p.add_color("Color", 128, 64, 255, 255); });
    const std::int32_t crate = crate_mesh(level, paint, tinted);
    const std::int32_t light = level.object(
        "StaticMeshInstance", "Light0",
        pkg_assets::testing::instance_colours_data(level.writer(),
                                                   {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));
    const auto lit_actor = [&](const char* kind, const char* name, float x) {
        auto props = level.properties();
        props.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light).add_vector("Location", x, 0, 0);
        // The name doubles as the switch for the unlit flag, so renaming the Dark actor would turn
        // it into an ordinary lit one.
        if (std::string_view(name) == "Dark")
            props.add_bool("bUnlit", true);
        level.actor(kind, name, props);
    };
    lit_actor("StaticMeshActor", "Plain", 0);
    lit_actor("BHDoorMover", "Door", 200);
    lit_actor("BHGlassMover", "Pane", 400);
    lit_actor("StaticMeshActor", "Dark", 600);
    level.level();
}

// Holds a copy of the component beside its entity, so that a test can go on to look up the
// entity's other components.
struct Swapped {
    core::Entity entity;
    render::baked::BakedSwap swap;
};

// The result follows the world's entity order. The swap test relies on this when it takes the
// second entry as the door's part.
std::vector<Swapped> swaps(const Stage& stage)
{
    std::vector<Swapped> out;
    for (const core::Entity entity : stage.world.all_entities())
        if (const auto* swap = stage.world.get<render::baked::BakedSwap>(entity))
            out.push_back({entity, *swap});
    return out;
}

// A part with stored light carries two materials: a plain unlit one that it is spawned with, and a
// baked twin that can take its place. This test checks the pair and the bounds stored with it.
TEST(StaticMeshStage, StoredLightPartsSwapBetweenTheirUnlitCopyAndBakedTwin)
{
    const LevelInstall install(lit_crate_level);
    Stage stage(install);
    stage.run();

    // The plain actor's and the door's untinted parts; the pane, the unlit
    // actor and the glowing tinted parts keep their one material.
    const std::vector<Swapped> found = swaps(stage);
    ASSERT_EQ(found.size(), 2u);
    // Two parts swap but they share one paint, so the twin is made once and reused.
    EXPECT_EQ(stage.baked.len(), 1u) << "one baked twin for the one untinted material";
    for (const auto& [entity, swap] : found) {
        const auto* worn = stage.world.get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(entity);
        ASSERT_NE(worn, nullptr);
        EXPECT_EQ(worn->material, swap.plain_material) << "spawned with its plain material";
        const render::gpu::StandardMaterial* plain = stage.pass.scratch_materials.get(swap.plain_material);
        const render::baked::BakedMaterial* lit = stage.baked.get(swap.lit_material);
        ASSERT_TRUE(plain && lit);
        // The plain copy is unlit because the stored light is already in the vertex colours; the
        // twin is left lit. Both show the same texture.
        EXPECT_TRUE(plain->unlit);
        EXPECT_FALSE(lit->base.unlit);
        EXPECT_EQ(lit->base.base_color_texture, plain->base_color_texture);
        EXPECT_EQ(lit->extension.flags, 0u);
        EXPECT_FALSE(swap.lit);
        // The part's single triangle spans the crate's 64-unit square.
        EXPECT_NEAR(swap.centre.x, 0.64f, 1e-6f);
        // The bounding square is 1.28 units wide with one corner at the origin, so its middle is
        // 0.64 along x and -0.64 along z. The door at x 200 has the same centre, so the value is
        // local to the part.
        EXPECT_NEAR(swap.centre.z, -0.64f, 1e-6f);
        // The radius reaches from the middle to a corner: half the diagonal, about 0.905.
        EXPECT_NEAR(swap.radius, std::sqrt(2.0f) * 0.64f, 1e-6f);
        const auto* mesh = stage.world.get<render::gpu::Mesh3d>(entity);
        ASSERT_NE(mesh, nullptr);
        // Colours exist just on the copy made for this actor, three for its single triangle.
        EXPECT_EQ(stage.meshes.get(mesh->mesh)->data.colors.size(), 3u) << "the baked copy";
    }
    EXPECT_NE(stage.world.get<core::Parent>(found[1].entity), nullptr) << "the door's part is the mover's child";
}

TEST(StaticMeshStage, BakedUnlitSwitchKeepsStoredLightWithoutTheSwap)
{
    const LevelInstall install(lit_crate_level);
    pkg_assets::platform::set_env_var("BH_BAKED_UNLIT", "");
    Stage stage(install);
    stage.run();
    pkg_assets::platform::set_env_var("BH_BAKED_UNLIT", std::nullopt);
    // The same level without the switch gives two swaps and one twin, so the empty results come
    // from the switch.
    EXPECT_TRUE(swaps(stage).empty());
    EXPECT_EQ(stage.baked.len(), 0u);
}

// Two actors share one mesh and one additive combiner material. The sky one needs depth writing
// off, so it must get its own copy and leave the ground actor's material alone.
TEST(StaticMeshStage, AdditiveCombinerPartsDrawWithTheirCombinerMaterial)
{
    std::int32_t glow = 0;
    // The builder runs while the install is constructed, so the captured reference is filled in
    // before draw_as needs it.
    const LevelInstall install([&](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        glow = paint_texture(level, "Glow");
        const std::int32_t mesh = crate_mesh(level, paint, glow);
        auto ground = level.properties();
        ground.add_object("StaticMesh", mesh);
        level.actor("StaticMeshActor", "Ground", ground);
        auto sky = level.properties();
        sky.add_object("StaticMesh", mesh).add_vector("Location", 5000, 0, 0);
        level.actor("StaticMeshActor", "Sky", sky);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    // The translator enters the glowing material as additive combiner stages that write depth.
    render::combiner::CombAddMaterial comb;
    comb.depth_write = true;
    const CombAddHandle combined = stage.combs.add(comb);
    stage.draw_as(glow, {DrawnAs::comb_additive, {}, combined, {}});
    // The stages are kept in a list of handle and program pairs next to the material store. A
    // copied material without an entry of its own here would have no stages.
    stage.translator.additive_combiners.emplace_back(combined, CombProgram{});
    stage.run(ServedBox{{4000, -100, -100}, {6000, 100, 100}});

    EXPECT_THAT(events.fields_of("mesh_special"),
                ElementsAre("kind=comb_additive actor=Ground mesh=Test.Crate skin=none section=1 unlit=false "
                            "in_sky=false at_gu=(0, 0, 0)",
                            "kind=comb_additive actor=Sky mesh=Test.Crate skin=none section=1 unlit=false "
                            "in_sky=true at_gu=(5000, 0, 0)"));
    std::vector<bool> depth_writes;
    for (const core::Entity entity : stage.world.all_entities())
        if (const auto* drawn = stage.world.get<render::gpu::MeshMaterial3d<render::combiner::CombAddMaterial>>(entity))
            depth_writes.push_back(stage.combs.get(drawn->material)->depth_write);
    // Entity order is not part of the check, so the two values are compared in any order.
    EXPECT_THAT(depth_writes, ::testing::UnorderedElementsAre(true, false)) << "the sky layer's copy stops writing depth";
    ASSERT_EQ(stage.translator.additive_combiners.size(), 2u) << "the copy's stages move with its source's";
    // The second entry has to name the copy, not the material it was made from.
    EXPECT_NE(stage.translator.additive_combiners[1].first, combined);
}

// An environment material is used on a part just when the actor has stored light for it to reflect
// over; otherwise the drawn-as entry is passed over.
TEST(StaticMeshStage, EnvironmentMappedPartsTakeTheActorsStoredLight)
{
    std::int32_t shiny = 0;
    const LevelInstall install([&](LevelBuilder& level) {
        shiny = paint_texture(level, "Shiny");
        const std::int32_t crate = crate_mesh(level, shiny, paint_texture(level, "Trim"));
        const std::int32_t light = level.object(
            "StaticMeshInstance", "Light0",
            pkg_assets::testing::instance_colours_data(
                level.writer(), {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));
        auto lit = level.properties();
        lit.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light);
        level.actor("StaticMeshActor", "Lit", lit);
        auto bare = level.properties();
        bare.add_object("StaticMesh", crate).add_vector("Location", 200, 0, 0);
        level.actor("StaticMeshActor", "Bare", bare);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    // This store is not part of the Stage. The loader passes the handle on without looking into
    // the store, so it is enough that the test holds it.
    core::Assets<render::env_map::EnvMaterial> envs;
    const EnvHandle env = envs.add(render::env_map::EnvMaterial{});
    stage.draw_as(shiny, {DrawnAs::env, {}, {}, env});
    stage.run();

    // The lit actor's shiny part reflects over its stored light; the bare
    // actor has none, so its part stays an ordinary one.
    EXPECT_THAT(events.fields_of("mesh_special"),
                ElementsAre("kind=env actor=Lit mesh=Test.Crate skin=none section=0 unlit=false in_sky=false "
                            "at_gu=(0, 0, 0)"));
    std::size_t reflecting = 0;
    for (const core::Entity entity : stage.world.all_entities()) {
        const auto* drawn = stage.world.get<render::gpu::MeshMaterial3d<render::env_map::EnvMaterial>>(entity);
        if (!drawn)
            continue;
        ++reflecting;
        EXPECT_EQ(drawn->material, env);
        const auto* mesh = stage.world.get<render::gpu::Mesh3d>(entity);
        ASSERT_NE(mesh, nullptr);
        // The lit actor's part has a mesh of its own with a colour for each of its three vertices.
        EXPECT_EQ(stage.meshes.get(mesh->mesh)->data.colors.size(), 3u) << "the stored-light copy";
    }
    EXPECT_EQ(reflecting, 1u);
}

// A sky actor's stored light is baked like any other's, but its ordinary
// parts draw unlit with the shared mesh and it gives no calibration sample.
TEST(StaticMeshStage, SkyActorsBakeTheirStoredLightWithoutDrawingIt)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        const std::int32_t light = level.object(
            "StaticMeshInstance", "Light0",
            pkg_assets::testing::instance_colours_data(
                level.writer(), {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));
        auto lit = level.properties();
        lit.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light);
        lit.add_vector("Location", 5000, 0, 0);
        level.actor("StaticMeshActor", "SkyLit", lit);
        level.level();
    });
    // Sampling is switched on so that the empty list further down is the result of the actor being
    // in the sky.
    const pkg_assets::testing::ScopedEnv calibrate("BH_LIGHT_CALIBRATE", "1");
    havenrun::EventCapture events;
    Stage stage(install);
    stage.run(ServedBox{{4000, -100, -100}, {6000, 100, 100}});
    EXPECT_THAT(events.fields_of("mesh_lighting"),
                ElementsAre("actors_baked=1 actors_not_baked=0 colour_count_mismatch=0 brightness=2"));
    // The resource is present but empty, which differs from a run without the switch, where there
    // is no resource.
    EXPECT_TRUE(stage.world.resource<render::actor_light::CalibrationSamples>().samples.empty());
    EXPECT_TRUE(swaps(stage).empty());
    std::size_t parts = 0;
    for (const core::Entity entity : stage.world.all_entities()) {
        const auto* mesh = stage.world.get<render::gpu::Mesh3d>(entity);
        if (!mesh)
            continue;
        ++parts;
        // The light is counted as baked above, yet the parts point at the shared mesh, which has
        // no colours.
        EXPECT_TRUE(stage.meshes.get(mesh->mesh)->data.colors.empty()) << "the shared mesh";
    }
    // Guards the loop: without any mesh found, the check above would pass unseen.
    EXPECT_EQ(parts, 2u);
}

// This is the exception to the sky rule of the previous test: an environment-mapped part needs the
// colours, so in the sky it still draws with them.
TEST(StaticMeshStage, EnvironmentMappedSkyPartsReflectOverTheirStoredLight)
{
    std::int32_t shiny = 0;
    const LevelInstall install([&](LevelBuilder& level) {
        shiny = paint_texture(level, "Shiny");
        const std::int32_t crate = crate_mesh(level, shiny, paint_texture(level, "Trim"));
        const std::int32_t light = level.object(
            "StaticMeshInstance", "Light0",
            pkg_assets::testing::instance_colours_data(
                level.writer(), {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 64, 0, 0}, {10, 20, 30, 0}}));
        auto lit = level.properties();
        lit.add_object("StaticMesh", crate).add_object("StaticMeshInstance", light).add_vector("Location", 5000, 0, 0);
        level.actor("StaticMeshActor", "SkyLit", lit);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    core::Assets<render::env_map::EnvMaterial> envs;
    const EnvHandle env = envs.add(render::env_map::EnvMaterial{});
    stage.draw_as(shiny, {DrawnAs::env, {}, {}, env});
    stage.run(ServedBox{{4000, -100, -100}, {6000, 100, 100}});
    EXPECT_THAT(events.fields_of("mesh_special"),
                ElementsAre(::testing::StartsWith("kind=env actor=SkyLit mesh=Test.Crate skin=none section=0 unlit=false "
                                                  "in_sky=true ")));
}

// The triangles are offered in world space with the actor's scale, place and normals applied. An
// actor that refuses projectors is counted but gives none, and one away from the boxes is passed
// over.
TEST(StaticMeshStage, ActorsNearAProjectorOfferTheirTriangles)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        const auto actor = [&](const char* name, float x, bool accepts, glm::vec3 scale) {
            auto props = level.properties();
            props.add_object("StaticMesh", crate).add_vector("Location", x, 0, 0);
            props.add_vector("DrawScale3D", scale.x, scale.y, scale.z).add_bool("bAcceptsProjectors", accepts);
            level.actor("StaticMeshActor", name, props);
        };
        actor("Receiver", 0, true, {2, 1, 1});
        // The scale of 0 on z leaves the flat crate's positions unchanged but gives its normal
        // nothing to divide by.
        actor("Flat", 100, true, {1, 1, 0});
        actor("Refuser", 200, false, {1, 1, 1});
        actor("Far", 5000, true, {1, 1, 1});
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    // One projector box over the first three crates (served x 0 to 264 is engine z 0 to -5.28).
    render::projectors::enter_projector_box(stage.pass.receivers, {{-1, -1, -6}, {3, 1, 1}});
    // The log switch is set after the stage is built and before the run, which is the part that
    // writes the line.
    pkg_assets::platform::set_env_var("BH_PROJECTOR_LOG", "1");
    stage.run();
    pkg_assets::platform::set_env_var("BH_PROJECTOR_LOG", std::nullopt);

    const render::projectors::ProjectorReceivers& receivers = stage.pass.receivers;
    // The section that does not collide is offered as well, as projectors fall on what is drawn.
    EXPECT_EQ(receivers.triangles_meshes, 4u) << "two parts of one triangle for each of two receivers";
    // The far crate accepts projectors and is merely out of reach, so it does not count as
    // refused.
    EXPECT_EQ(receivers.mesh_actors_refused, 1u);
    EXPECT_THAT(events.fields_of("projector_refused_actor"),
                ElementsAre("actor=Refuser mesh=Test.Crate accepts_projectors=false collide_actors=true"));
    ASSERT_EQ(receivers.materials.size(), 1u) << "both sections share the paint";
    EXPECT_EQ(receivers.materials[0].name, "Test.Crate#0");
    ASSERT_EQ(receivers.triangles.size(), 4u);
    const render::projectors::ReceiverTriangle& first = receivers.triangles[0];
    // Triangles of meshes are kind 2, while terrain triangles are offered as kind 4.
    EXPECT_EQ(first.kind, 2);
    EXPECT_EQ(first.material, 0u);
    EXPECT_FALSE(first.unlit);
    // Served (64, 0, 0) scaled by 2 on X lies at engine z -2.56.
    EXPECT_EQ(first.positions[2], glm::vec3(0.0f, 0.0f, -2.56f));
    // The third corner of the first triangle is served vertex 1, whose coordinate is (1, 0). The
    // actor's scale does not touch it.
    EXPECT_EQ(first.uvs[2], glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(first.normals[0], glm::vec3(0.0f, 1.0f, 0.0f)) << "the up normal over a scale of 1";
    // Entry 2 is the flat crate's first triangle. Its normal becomes zero instead of an infinite
    // or undefined direction, and the triangle is still offered.
    EXPECT_EQ(receivers.triangles[2].normals[0], glm::vec3(0.0f)) << "a zero scale leaves no direction";
}

// An unlit actor needs its own twin of a colour-modified material, because the modifier sits in
// the glow record of the material and changing it there would alter the lit actors too.
TEST(MeshMaterialVariant, UnlitActorsShowAColourModifierAtHalfStrength)
{
    core::Assets<render::gpu::StandardMaterial> standards;
    MaterialTranslator translator;
    translator.standards = &standards;
    render::gpu::StandardMaterial tinted;
    tinted.base_color = glm::vec4(0.5f);
    const StandardHandle source = standards.add(tinted);
    const StandardHandle plain = standards.add(render::gpu::StandardMaterial{});
    render::glow::GlowEntry record;
    record.name = "Tinted";
    record.cmod = glm::vec4{1.0f, 0.5f, 0.25f, 0.8f};
    translator.glow_records.push_back(record);
    translator.glow_index[material_key(source)] = 0;
    // Being in this set is what marks a material as colour-modified; the plain material is not in
    // it and comes back unchanged.
    translator.color_modified.insert(material_key(source));

    EXPECT_EQ(mesh_material_variant(translator, plain, true), plain) << "no colour modifier";
    EXPECT_EQ(mesh_material_variant(translator, source, false), source) << "a lit actor keeps the material";
    const StandardHandle twin = mesh_material_variant(translator, source, true);
    ASSERT_NE(twin, source);
    EXPECT_EQ(mesh_material_variant(translator, source, true), twin) << "made once";
    // The halving is applied to the modifier in the record, so the twin's base colour stays as it
    // was.
    EXPECT_EQ(standards.get(twin)->base_color, glm::vec4(0.5f));
    const render::glow::GlowEntry& halved = translator.glow_records.at(translator.glow_index.at(material_key(twin)));
    // Red, green and blue are halved and alpha is kept: (1, 0.5, 0.25, 0.8) becomes (0.5, 0.25,
    // 0.125, 0.8).
    EXPECT_EQ(*halved.cmod, glm::vec4(0.5f, 0.25f, 0.125f, 0.8f));
    // Each call with the modified material counts, the one for the lit actor and the repeat
    // included. The call with the plain material does not, which leaves three, two of them unlit.
    EXPECT_EQ(translator.color_mod_mesh_parts, 3u);
    EXPECT_EQ(translator.color_mod_unlit_mesh_parts, 2u);
}

} // namespace
} // namespace world::map

namespace world::map {
namespace {

// These setups are resources of the app and outlive a map, so each load has to start from empty
// ones. The level holds one of each kind to make leftovers show.
TEST(StaticMeshSetups, AMapChangeEmptiesTheGlassSmashableAndSpinnerSetups)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        auto pane = level.properties();
        pane.add_object("StaticMesh", crate);
        level.actor("BHGlassMover", "Pane", pane);
        auto vase = level.properties();
        vase.add_object("StaticMesh", crate);
        level.actor("BHDECO_Smashable", "Vase", vase);
        auto fan = level.properties();
        // Rotating physics, a rate and the fixed direction together are what enters this actor
        // among the spinners.
        fan.add_object("StaticMesh", crate).add_byte("Physics", 5).add_rotator("RotationRate", 0, 100, 0);
        fan.add_bool("bFixedRotationDir", true);
        level.actor("StaticMeshActor", "Fan", fan);
        level.level();
    });
    core::App app;
    app.insert_resource(MapRequest{install.dir.path(), "Test"});
    app.add_plugins(MapPlugin{});
    // The first update loads the requested map, and the message written at the end of a round is
    // handled by the next round's update. Were the old entries kept, the second visit would find
    // two of each.
    for (int visit = 0; visit < 2; ++visit) {
        app.update();
        SCOPED_TRACE(visit);
        EXPECT_EQ(app.world().resource<world::glass::GlassSetup>().panes.size(), 1u);
        EXPECT_EQ(app.world().resource<world::smashable::SmashSetup>().props.size(), 1u);
        EXPECT_EQ(app.world().resource<world::spin::Spinners>().entries.size(), 1u);
        app.world().write_message(world::map_change::ChangeMap{"Test"});
    }
}

} // namespace
} // namespace world::map

namespace world::map {
namespace {

// A mesh that cannot be read must cost just the actors that use it, while the pane beside them
// still loads and its skin is reported.
TEST(StaticMeshStage, BrokenMeshesAreUnresolvedAndGlassSkinsAreReported)
{
    const LevelInstall install([](LevelBuilder& level) {
        const std::int32_t paint = paint_texture(level, "Paint");
        const std::int32_t crate = crate_mesh(level, paint, paint);
        const std::int32_t broken = level.object("StaticMesh", "Broken", ByteVec{0x00, 0x7F, 0x7F, 0x7F});
        for (const char* name : {"Junk0", "Junk1"}) {
            auto junk = level.properties();
            junk.add_object("StaticMesh", broken);
            level.actor("StaticMeshActor", name, junk);
        }
        auto dangling = level.properties();
        // This index points past the objects of the package, which differs from the case above,
        // where the object exists but its data cannot be read.
        dangling.add_object("StaticMesh", 999);
        level.actor("StaticMeshActor", "Dangling", dangling);
        auto pane = level.properties();
        // The skin covers the first slot alone, so one material line is expected for a pane of two
        // parts.
        pane.add_object("StaticMesh", crate).add_array("Skins", 1, pkg_assets::testing::ref_elements({paint}));
        level.actor("BHGlassMover", "Pane", pane);
        level.level();
    });
    havenrun::EventCapture events;
    Stage stage(install);
    stage.run();
    // Two actors share the unreadable mesh; the level reader drops the dangling reference itself.
    EXPECT_THAT(events.fields_of("static_meshes_loaded"),
                ElementsAre(::testing::StartsWith("actors=3 spawned=1 unresolved=2 entities=2 unique_meshes=2 "
                                                  "unique_ok=1 mesh_parts=2 ")));
    EXPECT_THAT(events.fields_of("glass_pane_material"),
                ElementsAre("pane=Pane skin=Paint blend=Opaque chain=Texture"));
    // The junk actors have no triangles to give, and the pane keeps its collision in its own
    // setup.
    EXPECT_TRUE(stage.collision.meshes.triangles.empty());
}

} // namespace
} // namespace world::map

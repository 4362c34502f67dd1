// The map projectors' build: pieces per receiving material, the ops applied,
// the counts and events, and the entities spawned for them.
#include "base/event_log.hpp"
#include "render/map_projectors.hpp"
#include "world/map_change.hpp"

#include <gtest/gtest.h>

using namespace render::projectors;
using pkg_assets::level::ProjectorActor;

namespace {

// A projector at the served-game origin painting along +X (engine -Z).
ProjectorActor projector(const char* name)
{
    // Paints BSP, static meshes and terrain unless a test switches a kind off. The location is
    // left at its default, which the events report as (0, 0, 0).
    ProjectorActor p;
    p.object_name = name;
    p.class_name = "Projector";
    p.project_bsp = true;
    p.project_static_mesh = true;
    p.project_terrain = true;
    return p;
}

// A square at served-game x = `x` (engine z = -0.02 x) across y, z in ±100,
// facing the projector, of receiving material `material` and kind `kind`.
void add_square(ProjectorReceivers& receivers, float x, std::optional<std::uint32_t> material, std::uint8_t kind,
                bool unlit = false, glm::vec3 normal = {0, 0, 1})
{
    const float z = -0.02f * x;
    const glm::vec3 a{-2, -2, z}, b{2, -2, z}, c{2, 2, z}, d{-2, 2, z};
    // Two triangles share the diagonal from a to c and keep the same winding, so one square counts
    // as two triangles in the events.
    for (const auto& corners : {std::array{a, b, c}, std::array{a, c, d}}) {
        ReceiverTriangle t;
        t.positions = corners;
        // The normal is set by the caller and not worked out from the corners, so a test can make
        // a square face away without moving it.
        t.normals.fill(normal);
        t.uvs = {glm::vec2(0), glm::vec2(1, 0), glm::vec2(1, 1)};
        t.material = material;
        t.kind = kind;
        t.unlit = unlit;
        offer_triangle(receivers, t);
    }
}

ProjectorReceivers receivers_with_box()
{
    // The box is entered before any triangle is offered. It spans 100 engine units each way, or
    // 5000 served units, so even the square at x = 2000 lies inside it.
    ProjectorReceivers receivers;
    enter_projector_box(receivers, {{-100, -100, -100}, {100, 100, 100}});
    return receivers;
}

struct Build {
    core::Assets<ProjectorMaterial> materials;
    core::Assets<render::gpu::Image> images;
    // Must stay below images, because members are initialised in declaration order and this one
    // adds to that store.
    core::Handle<render::gpu::Image> image = images.add(render::gpu::Image{});
    std::map<std::string, int> asked;

    // The projector's name picks the outcome: Bare has no texture, Broken a name without an image,
    // Blank a width of zero, and other names a 64 x 32 image. The returned function captures this,
    // so it must not outlive the Build.
    TextureOf textures()
    {
        return [this](const ProjectorActor& p) -> std::optional<ProjectorTexture> {
            ++asked[p.object_name];
            if (p.object_name == "Bare")
                return std::nullopt;
            if (p.object_name == "Broken")
                return ProjectorTexture{"Map.Broken", std::nullopt, {}};
            if (p.object_name == "Blank")
                return ProjectorTexture{"Map.Blank", image, {0, 64}};
            return ProjectorTexture{"Map.Sign", image, {64, 32}};
        };
    }

    std::vector<PaintedPiece> run(const MapProjectors& projectors, const ProjectorReceivers& receivers,
                                  bool log = true)
    {
        return paint_projectors(projectors, receivers, textures(), materials, log);
    }
};

} // namespace

TEST(MapProjectors, PiecesPerReceivingMaterial)
{
    const havenrun::EventCapture events;
    ProjectorReceivers receivers = receivers_with_box();
    receivers.materials = {{{1, 0.5f, 0.5f, 1}, "Walls.Brick", core::Handle<render::gpu::Image>{}, 0.5f, true},
                           {{1, 1, 1, 1}, "Walls.Plain", std::nullopt, 0, false}};
    add_square(receivers, 50, 0, 1);
    add_square(receivers, 60, 1, 2);
    // No material index and kind 4 make this the terrain receiver; kind 1 above is BSP and kind 2
    // a static mesh.
    add_square(receivers, 70, std::nullopt, 4);
    MapProjectors projectors;
    ProjectorActor sign = projector("Sign");
    sign.material_blending = OP_MODULATE;
    sign.frame_buffer_blending = OP_ALPHA_BLEND;
    // This scale is reported but not applied: the half size stays (32, 16), half of the 64 x 32
    // texture, and the summary counts it under drawscale3d_ignored.
    sign.draw_scale_3d = {2, 1, 1};
    projectors.projectors = {sign};
    Build build;
    const std::vector<PaintedPiece> pieces = build.run(projectors, receivers);
    ASSERT_EQ(pieces.size(), 3u);

    // The brick surface has a texture: the material op applies there, with its
    // tint, alpha test and base texture; the others are drawn with op 0.
    const ProjectorMaterial* brick = build.materials.get(pieces[1].material);
    const ProjectorMaterial* plain = build.materials.get(pieces[2].material);
    // Pieces come ordered by material index with the missing index first, so terrain is piece 0,
    // the brick 1 and the plain wall 2.
    const ProjectorMaterial* terrain = build.materials.get(pieces[0].material);
    ASSERT_TRUE(brick && plain && terrain);
    // The first three numbers are the material op, the framebuffer op and the alpha test limit:
    // modulate is 1 and alpha blend 2.
    EXPECT_EQ(brick->params, glm::vec4(1, 2, 0.5f, 0));
    EXPECT_EQ(brick->tint, glm::vec4(1, 0.5f, 0.5f, 1));
    EXPECT_TRUE(brick->base_texture);
    // Without a base texture the material op falls back to 0, while the framebuffer op still
    // applies.
    EXPECT_EQ(plain->params, glm::vec4(0, 2, 0, 0));
    EXPECT_FALSE(plain->base_texture);
    EXPECT_EQ(terrain->params, glm::vec4(0, 2, 0, 0));
    EXPECT_EQ(terrain->tint, glm::vec4(1));
    EXPECT_EQ(pieces[2].material, pieces[0].material) << "pieces that need no surface share one material";
    // Terrain has no tint and the plain wall a white one; both end up as white, so three pieces
    // need two materials.
    EXPECT_EQ(build.materials.len(), 2u);

    // Each of a square's two triangles is cut to a quadrangle of the 64 x 32
    // rectangle, drawn 0.4 units before it, relative to the projector.
    EXPECT_EQ(pieces[1].mesh.data.indices.size(), 12u);
    for (const glm::vec3& p : pieces[1].mesh.data.positions)
        EXPECT_NEAR(p.z, -0.02f * 49.6f, 1e-5f);
    EXPECT_EQ(pieces[1].mesh.data.colors.front(), glm::vec4(1, 1, 1, 1));

    // The 6 triangles here are those received, two from each of three squares. The piece events
    // below count 4 each, after cutting.
    EXPECT_EQ(events.fields_of("map_decal"),
              std::vector<std::string>{
                  "name=Sign class=Projector at_gu=(0, 0, 0) dir=(1.00, 0.00, 0.00) half_size=(32.0, 16.0) "
                  "draw_scale=1 draw_scale_3d=(2, 1, 1) material_op=1 framebuffer_op=2 triangles=6 materials=3 "
                  "backfaces_dropped=0 unlit_skipped=0 on_unlit=false on_alpha=false actor=false"});
    EXPECT_EQ(events.fields_of("map_decal_piece"),
              (std::vector<std::string>{
                  "name=Sign material=terrain surface_texture=false from_combiner=false op=0 framebuffer_op=2 "
                  "alpha_test=0 tint=None triangles=4 strength_max=1.000",
                  "name=Sign material=Walls.Brick surface_texture=true from_combiner=true op=1 framebuffer_op=2 "
                  "alpha_test=0.5 tint=Some(Vec4(1.0, 0.5, 0.5, 1.0)) triangles=4 strength_max=1.000",
                  "name=Sign material=Walls.Plain surface_texture=false from_combiner=false op=0 framebuffer_op=2 "
                  "alpha_test=0 tint=Some(Vec4(1.0, 1.0, 1.0, 1.0)) triangles=4 strength_max=1.000"}));
    // Both pieces without a surface texture are counted, but just the plain wall is a surface
    // lacking one; terrain has no surface material to look at.
    EXPECT_EQ(events.fields_of("map_decals"),
              std::vector<std::string>{
                  "built=1 empty=0 no_texture=0 drawscale3d_ignored=1 pieces=3 pieces_with_surface_texture=1 "
                  "of_them_combiner_first_texture=1 pieces_without=2 of_them_surface_has_no_texture=1 "
                  "backfaces_dropped=0 unlit_skipped=0 by_op(material+framebuffer)=[modulate+alpha_blend=1]"});
}

// Six projectors share four squares, so each event shows which test turned a square away: kind,
// depth, unlit or facing.
TEST(MapProjectors, SkippedAndEmptyProjectors)
{
    const havenrun::EventCapture events;
    ProjectorReceivers receivers = receivers_with_box();
    add_square(receivers, 50, std::nullopt, 2);                    // a mesh, which none of them paints
    add_square(receivers, 2000, std::nullopt, 1);                  // beyond every depth
    add_square(receivers, 30, std::nullopt, 1, true);              // unlit
    add_square(receivers, 40, std::nullopt, 1, false, {0, 0, -1}); // facing away
    MapProjectors projectors;
    ProjectorActor bsp_only = projector("BspOnly");
    bsp_only.project_static_mesh = false;
    ProjectorActor unlit = projector("OnUnlit");
    unlit.project_on_unlit = true;
    unlit.project_static_mesh = false;
    ProjectorActor terrain_only = projector("TerrainOnly");
    terrain_only.project_bsp = false;
    terrain_only.project_static_mesh = false;
    // The events follow this order, and the checks by index below rely on it.
    projectors.projectors = {projector("Bare"), projector("Broken"), projector("Blank"), bsp_only, unlit,
                             terrain_only};
    Build build;
    // Passing false silences the piece events alone; the event per projector and the summary are
    // still written.
    const std::vector<PaintedPiece> pieces = build.run(projectors, receivers, false);
    ASSERT_EQ(pieces.size(), 1u) << "only the projector painting unlit surfaces finds one";
    EXPECT_FALSE(events.has("map_decal_piece")) << "without the piece log";
    const std::vector<std::string> decals = events.fields_of("map_decal");
    ASSERT_EQ(decals.size(), 6u);
    EXPECT_EQ(decals[0], "name=Bare skipped=\"no ProjTexture\"");
    EXPECT_EQ(decals[1], "name=Broken skipped=\"texture not loaded\" texture=Map.Broken");
    EXPECT_EQ(decals[2], "name=Blank skipped=\"zero size\" texture=Map.Blank");
    // Two backfaces and two unlit triangles are one square each. The mesh and the distant square
    // appear in neither count.
    EXPECT_EQ(decals[3],
              "name=BspOnly class=Projector empty=true at_gu=(0, 0, 0) backfaces_dropped=2 unlit_skipped=2");
    // The start and the middle of this line are checked separately, leaving out the fields
    // between. Its two triangles are the unlit square, which is now painted and no longer counted
    // as skipped.
    EXPECT_EQ(decals[4].substr(0, 14), "name=OnUnlit c");
    EXPECT_NE(decals[4].find(" triangles=2 materials=1 backfaces_dropped=2 unlit_skipped=0 "), std::string::npos);
    // Both counts are zero although BSP squares face away or are unlit, so the kind is tested
    // before either is counted.
    EXPECT_EQ(decals[5],
              "name=TerrainOnly class=Projector empty=true at_gu=(0, 0, 0) backfaces_dropped=0 unlit_skipped=0");
    // rfind with position 0 tests for a prefix. One built, two empty and two without texture make
    // five of the six projectors, so one of the three skipped ones is not counted in these fields.
    EXPECT_EQ(events.fields_of("map_decals")[0].rfind("built=1 empty=2 no_texture=2 drawscale3d_ignored=0 pieces=1 ", 0),
              0u);
}

TEST(MapProjectors, GradientFadesWithDistance)
{
    ProjectorReceivers receivers = receivers_with_box();
    add_square(receivers, 25, std::nullopt, 1);
    MapProjectors projectors;
    ProjectorActor faded = projector("Faded");
    faded.gradient = true;
    faded.max_trace_distance = 100;
    projectors.projectors = {faded};
    Build build;
    const std::vector<PaintedPiece> pieces = build.run(projectors, receivers, false);
    ASSERT_EQ(pieces.size(), 1u);
    // The square is 25 of 100 units away, so its strength is 1 - 25 / 100 = 0.75. The distance is
    // that of the surface: the 0.4 units the piece is drawn before it would give 0.754 and fail.
    for (const glm::vec4& colour : pieces[0].mesh.data.colors)
        EXPECT_NEAR(colour.a, 0.75f, 1e-5f);
}

TEST(MapProjectors, SpawnedMapScopedWithTheirCullDistance)
{
    core::World world;
    core::Assets<render::gpu::Mesh> meshes;
    MapProjectors projectors;
    ProjectorActor near = projector("Near");
    // At 0.02 per unit, 100 along served x becomes engine z = -2, and the cull distance of 250
    // becomes a range end of 5.
    near.location = {100, 0, 0};
    near.cull_distance = 250;
    projectors.projectors = {near, projector("Always")};
    std::vector<PaintedPiece> pieces(2);
    // A piece names its projector by index into the list, so the second piece belongs to the
    // projector without a cull distance.
    pieces[1].projector = 1;
    core::Commands commands(world);
    spawn_pieces(commands, projectors, std::move(pieces), meshes);
    // Commands are queued, so the entities cannot be queried until the flush applies them.
    world.flush();
    std::size_t seen = 0;
    // Maybe lets the query match entities without a visibility range; a plain reference would
    // leave the second projector's piece out.
    for (auto [entity, name, transform, range] :
         core::Query<core::Entity, const core::Name&, const core::Transform&,
                     core::Maybe<const render::gpu::VisibilityRange&>>(world)) {
        ++seen;
        EXPECT_TRUE(world.get<world::map_change::MapScoped>(entity));
        if (name.value == "Near") {
            EXPECT_EQ(transform.translation, glm::vec3(0, 0, -2));
            ASSERT_TRUE(range);
            EXPECT_FLOAT_EQ(range->end, 5.0f);
        } else {
            EXPECT_FALSE(range);
        }
    }
    // The loop would pass without checking anything if nothing had been spawned, so the count is
    // needed as well.
    EXPECT_EQ(seen, 2u);
}

TEST(MapProjectors, ReceiversAreDroppedAfterTheBuild)
{
    const havenrun::EventCapture events;
    core::App app;
    app.insert_resource(world::map::MapRequest{"/nonexistent", "../escape"});
    app.add_plugins(ProjectorPlugin{});
    ProjectorReceivers receivers = receivers_with_box();
    // Set by hand with no triangle offered, so the 3 in the event shows that it reports this
    // counter and not the length of a list.
    receivers.triangles_meshes = 3;
    app.insert_resource(std::move(receivers));
    app.world().resource_mut<MapProjectors>().projectors = {projector("Sign")};
    // Runs this one schedule directly instead of a whole update, so the receivers put in above are
    // what the build finds.
    app.world().run_schedule(world::map_change::PostMapLoad);
    EXPECT_FALSE(app.world().contains_resource<ProjectorReceivers>());
    // The volume count comes from the projector list and the rest from the receivers, so the event
    // has to be written before they are dropped.
    EXPECT_EQ(events.fields_of("projector_receivers"),
              std::vector<std::string>{"projectors_with_volume=1 triangles_bsp=0 triangles_meshes=3 "
                                       "triangles_terrain=0 materials=0 mesh_actors_refused=0"});
    EXPECT_FALSE(events.has("map_decals")) << "a map name that is not plain is never read";
}

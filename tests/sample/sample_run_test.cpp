// The real program on the sample install, as a new user runs it.
#include "picture.hpp"
#include "program_run.hpp"
#include "sample_install.hpp"
#include "game/hud_draw.hpp"
#include "game/menus/gui.hpp"
#include "base/settings_file.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

TEST(SampleInstall, TheSameBytesOnEveryRun)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path() / "a").has_value());
    ASSERT_TRUE(write_sample_install(temp.path() / "b").has_value());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path() / "a")) {
        if (!entry.is_regular_file())
            continue;
        const auto relative = std::filesystem::relative(entry.path(), temp.path() / "a");
        std::ifstream a(entry.path(), std::ios::binary), b(temp.path() / "b" / relative, std::ios::binary);
        std::stringstream left, right;
        left << a.rdbuf();
        right << b.rdbuf();
        EXPECT_EQ(left.str(), right.str()) << relative;
    }
}

TEST(SampleInstall, AnUnwritableFolderIsAnError)
{
    const pkg_assets::testing::TempDir temp;
    std::ofstream(temp.path() / "file") << "x";
    const auto written = write_sample_install(temp.path() / "file" / "sample");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().empty());
}

TEST(SampleRun, LoadsTheSampleMapAndSavesTheScreenshot)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --fly --window 320x180 --screenshot 20 --frames 40 --input 10:event:SampleAlarm",
                    FIXED_STEP);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.fields_of("map_loaded").size(), 1u);
    EXPECT_TRUE(run.fields_of("map_loaded")[0].starts_with("map=Sample title=\"Havenrun Sample\" packages_loaded=18 "
                                                           "missing_packages=[] "))
        << run.fields_of("map_loaded")[0];
    EXPECT_EQ(run.fields_of("level_actors").size(), 1u);
    // The collision stage loads the decorations before it reports.
    const auto first_line_of = [&](const std::string& event) {
        return std::ranges::find_if(run.log, [&](const std::string& line) {
                   return line.find(" event=" + event + " ") != std::string::npos;
               }) - run.log.begin();
    };
    EXPECT_LT(first_line_of("mesh_decor_ready"), first_line_of("collision_geometry"));
    EXPECT_LT(first_line_of("static_meshes_loaded"), first_line_of("mesh_decor_ready"));
    // The outdoor corner: a terrain of two layers with shrubs, and a pond.
    ASSERT_EQ(run.fields_of("terrain_loaded").size(), 1u);
    EXPECT_TRUE(run.fields_of("terrain_loaded")[0].starts_with("terrain=0 heightmap=9x9 visible_triangles=128 layers=2 "
                                                               "layers_drawn=2 "))
        << run.fields_of("terrain_loaded")[0];
    EXPECT_NE(run.fields_of("terrain_loaded")[0].find(" lit_by_stored_light=true "), std::string::npos)
        << run.fields_of("terrain_loaded")[0];
    ASSERT_EQ(run.fields_of("terrain_deco_layer").size(), 1u);
    EXPECT_TRUE(run.fields_of("terrain_deco_layer")[0].starts_with("terrain=0 layer=0 mesh=SampleMeshes.Shrub drawn=yes "))
        << run.fields_of("terrain_deco_layer")[0];
    EXPECT_EQ(run.fields_of("terrain_deco_layer")[0].find("placed=0 "), std::string::npos);
    ASSERT_EQ(run.fields_of("fluid_surface").size(), 1u);
    EXPECT_NE(run.fields_of("fluid_surface")[0].find(" size=8x8 "), std::string::npos);
    EXPECT_NE(run.fields_of("fluid_surface")[0].find(" drawn=standard "), std::string::npos)
        << run.fields_of("fluid_surface")[0];
    EXPECT_TRUE(run.fields_of("map_sounds")[0].starts_with("loops=1 ")) << run.fields_of("map_sounds")[0];
    // The room and corridor quads (eight and five) become the level collider; the sky box does not.
    ASSERT_EQ(run.fields_of("collision_spawned").size(), 1u);
    EXPECT_TRUE(run.fields_of("collision_spawned")[0].starts_with("bsp_triangles=26 "))
        << run.fields_of("collision_spawned")[0];
    EXPECT_TRUE(run.fields_of("bsp_lighting_error").empty());
    ASSERT_EQ(run.fields_of("bsp_lightmaps").size(), 1u);
    EXPECT_TRUE(run.fields_of("bsp_lightmaps")[0].starts_with("pages=1 pages_stale=0 stale=[] pages_decoded=1 "))
        << run.fields_of("bsp_lightmaps")[0];
    // The map's scripted trigger waits for the alarm, which the scripted input raises.
    // The corridor's glowing walls and detailed floor go through the glow
    // material, and so does the beacon's drifting ember light.
    EXPECT_EQ(run.fields_of("material_glow"),
              (std::vector<std::string>{"material=SampleTextures.EmberWall used=true drawn=glow "
                                        "glow=SampleTextures.Ember glow_anims=[] mask=SampleTextures.EmberBands "
                                        "mask_anims=[] blend=Opaque texture=SampleTextures.Bricks "
                                        "chain=Shader>Texture>Glow",
                                        "material=SampleTextures.PanningEmber used=true drawn=glow "
                                        "glow=SampleTextures.Ember glow_anims=[pan(dir=(-0.000,1.000) rate=0.25)] "
                                        "mask=none(replaces_unlit) mask_anims=[] blend=Opaque "
                                        "texture=SampleTextures.Ember chain=Shader>TexPanner>Texture"}));
    ASSERT_EQ(run.fields_of("material_detail").size(), 1u);
    EXPECT_TRUE(run.fields_of("material_detail")[0].starts_with(
        "material=SampleTextures.Flagstones drawn=true how=drawn detail=SampleTextures.Grain scale=4 source=texture "
        "detail_size=64x64 "))
        << run.fields_of("material_detail")[0];
    ASSERT_EQ(run.fields_of("glow_summary").size(), 1u);
    EXPECT_TRUE(run.fields_of("glow_summary")[0].starts_with("map=Sample found=2 used=2 used_glow=2 "))
        << run.fields_of("glow_summary")[0];
    ASSERT_EQ(run.fields_of("detail_summary").size(), 1u);
    EXPECT_TRUE(run.fields_of("detail_summary")[0].starts_with("map=Sample materials=1 drawn=1 bsp_polygons=1 "))
        << run.fields_of("detail_summary")[0];
    ASSERT_EQ(run.fields_of("detail_polygon").size(), 1u);
    EXPECT_TRUE(run.fields_of("detail_polygon")[0].starts_with("material=SampleTextures.Flagstones area_uu2=262144 "))
        << run.fields_of("detail_polygon")[0];
    ASSERT_FALSE(run.fields_of("glow_meshes").empty());
    // Its ceiling's sequence starts on combined stages, drawn through the glow material.
    const auto combiners = run.fields_of("material_combiner");
    EXPECT_NE(std::find_if(combiners.begin(), combiners.end(),
                           [](const std::string& line) {
                               return line.starts_with("material=SampleTextures.FlickerCeiling "
                                                       "combiner=SampleTextures.FrostMix op=2 drawn=true how=stages ");
                           }),
              combiners.end());
    EXPECT_EQ(run.fields_of("sequence_summary"),
              std::vector<std::string>{"map=Sample sequences=1 materials=1 drawn_glow_material=1 drawn_env_glow=0 "
                                       "drawn_additive=0 not_drawn=0 variants=2"});
    // The glow animation shows the sequence's first frame: the combined stages, no texture of their own.
    const auto variants = run.fields_of("glow_seq_variant");
    ASSERT_FALSE(variants.empty());
    EXPECT_TRUE(variants[0].starts_with("material=SampleTextures.FlickerCeiling t=")) << variants[0];
    EXPECT_TRUE(variants[0].ends_with(" variant=0 fade=none glow=false texture=false")) << variants[0];

    ASSERT_EQ(run.fields_of("test_event").size(), 1u);
    EXPECT_TRUE(run.fields_of("test_event")[0].ends_with(" name=SampleAlarm")) << run.fields_of("test_event")[0];
    ASSERT_EQ(run.fields_of("script_sound").size(), 1u);
    EXPECT_TRUE(run.fields_of("script_sound")[0].find("script=ScriptedTrigger0 sound=SampleSounds.Hum") !=
                std::string::npos)
        << run.fields_of("script_sound")[0];
    // The script's closing event reaches the relay, whose own event bursts the fountain.
    ASSERT_EQ(run.fields_of("script_event").size(), 1u);
    EXPECT_TRUE(run.fields_of("script_event")[0].ends_with(
        " name=ScriptedTrigger0 event=SampleAlarmDone scripts=[] relays=[NetworkTrigger:Relay]"))
        << run.fields_of("script_event")[0];
    ASSERT_EQ(run.fields_of("emitter_trigger").size(), 1u);
    EXPECT_NE(run.fields_of("emitter_trigger")[0].find(" emitter=Fountain class=Emitter event=SampleRelayed "),
              std::string::npos)
        << run.fields_of("emitter_trigger")[0];
    EXPECT_TRUE(run.fields_of("emitter_trigger")[0].ends_with(" [FountainSparks:disabled=false:reset=false:owed=12]"))
        << run.fields_of("emitter_trigger")[0];
    ASSERT_EQ(run.fields_of("static_meshes_loaded").size(), 1u);
    // Four crates and the lift in the room, a spinner, a window, a vase and
    // the beacon down the corridor and a cloud in the sky zone.
    EXPECT_TRUE(run.fields_of("static_meshes_loaded")[0].starts_with(
        "actors=10 spawned=10 unresolved=0 entities=20 unique_meshes=2 unique_ok=2 mesh_parts=4 winding_agree=12/12 "
        "mirrored_actors=1 skins_applied=6 "))
        << run.fields_of("static_meshes_loaded")[0];
    // Every actor is asked for its stored light, the cloud in the sky zone too.
    EXPECT_EQ(run.fields_of("mesh_lighting"),
              std::vector<std::string>{"actors_baked=1 actors_not_baked=9 colour_count_mismatch=0 brightness=2"});
    EXPECT_EQ(run.fields_of("spin_actors_loaded"),
              std::vector<std::string>{"map=Sample turning=1 by_class={\"StaticMeshActor:turns\": 1} attached=[]"});
    EXPECT_EQ(run.fields_of("cull_distance_props"),
              std::vector<std::string>{"actors=10 with_cull=1 in_sky=0 parts_tagged=2 mean=3000 min=3000 max=3000 "
                                       "enabled=true"});
    // The cloud's two translucent parts are drawn in order of their distance from the sky camera.
    EXPECT_EQ(run.fields_of("sky_layer_order"),
              (std::vector<std::string>{"actor=Cloud distance_gu=636", "actor=Cloud distance_gu=636"}));
    // The lit crate's sides reflect a cube over their stored light; the
    // mirrored crate's caps add their combiner stages over what lies behind.
    EXPECT_EQ(run.fields_of("mesh_special"),
              (std::vector<std::string>{"kind=env actor=LitCrate mesh=Sample.Crate skin=SampleTextures.ShinyBricks "
                                        "section=0 unlit=false in_sky=false at_gu=(256, 96, 0)",
                                        "kind=comb_additive actor=MirroredCrate mesh=Sample.Crate "
                                        "skin=SampleTextures.GlintCaps section=1 unlit=false in_sky=false "
                                        "at_gu=(256, -96, 0)"}));
    // The lamp beside the lit crate reaches its caps: they wear their baked-light twin.
    EXPECT_EQ(run.fields_of("baked_swap"),
              std::vector<std::string>{"lit_meshes=1 dynamic_lights=1 doubled_materials=0"});
    // The projector above the mirrored crate reaches its twelve triangles and the floor.
    ASSERT_EQ(run.fields_of("projector_receivers").size(), 1u);
    EXPECT_TRUE(run.fields_of("projector_receivers")[0].starts_with("projectors_with_volume=1 triangles_bsp=2 "
                                                                    "triangles_meshes=12 "))
        << run.fields_of("projector_receivers")[0];
    // The door behind the start, which the trigger beside it opens.
    ASSERT_EQ(run.fields_of("doors_loaded").size(), 1u);
    EXPECT_TRUE(run.fields_of("doors_loaded")[0].starts_with("doors=1 trader_doors=1 colliders=2 triggers=1 "))
        << run.fields_of("doors_loaded")[0];
    ASSERT_EQ(run.fields_of("movers_loaded").size(), 1u);
    EXPECT_TRUE(run.fields_of("movers_loaded")[0].starts_with("movers=1 blocking=1 hidden=0 constant_loop=1 "))
        << run.fields_of("movers_loaded")[0];
    ASSERT_EQ(run.fields_of("screenshot").size(), 1u);
    const std::string file = run.fields_of("screenshot")[0].substr(5, run.fields_of("screenshot")[0].find(' ') - 5);
    const Picture picture = read_png(temp.path() / file);
    ASSERT_EQ(picture.width, 320u);
    ASSERT_EQ(picture.height, 180u);

    // From the player start the room and the sky above it fill the picture:
    // nothing shows the black clear colour.
    const auto hole = [](Rgb c) { return std::max({c.r, c.g, c.b}) <= 3; };
    EXPECT_EQ(share(picture, 0, 0, 320, 180, hole), 0.0);
    // The ceiling is a backdrop: the sky zone's pale blue shows at the top. The
    // brick wall ahead is blue, the tiled floor at the bottom has pale tiles.
    const auto blue = [](Rgb c) { return c.b >= c.r + 15; };
    const auto pale = [](Rgb c) { return std::min({c.r, c.g, c.b}) >= 180; };
    EXPECT_GE(share(picture, 0, 0, 320, 10, blue), 0.9);
    EXPECT_GE(share(picture, 60, 55, 260, 75, blue), 0.8);
    EXPECT_GE(share(picture, 0, 150, 320, 180, pale), 0.1);
    // The light page is bright on one half and dim on the other (200 against
    // 70 stored); on the floor the halves lie left and right.
    const double bright = mean_brightness(picture, 0, 130, 140, 180);
    const double dim = mean_brightness(picture, 180, 130, 320, 180);
    EXPECT_GT(bright, 1.5 * dim) << bright << " against " << dim;
    EXPECT_GT(dim, 30.0);
    // The lit crate's top shows its warm stored light.
    const auto warm = [](Rgb c) { return c.r >= c.b + 20 && c.r >= c.g; };
    EXPECT_GE(share(picture, 176, 105, 188, 107, warm), 0.8);
    // The terrain's grass fills the right of the picture on both sides of the
    // pistol in hand (right of the shopkeepers standing in the shop), lit by
    // its stored light: brighter nearer the room's middle.
    const auto green = [](Rgb c) { return c.g >= c.r + 30 && c.g >= c.b + 30; };
    EXPECT_GE(share(picture, 185, 120, 210, 150, green), 0.6);
    EXPECT_GE(share(picture, 270, 126, 320, 150, green), 0.6);
    const double near_half = mean_brightness(picture, 190, 136, 210, 150);
    const double far_half = mean_brightness(picture, 270, 136, 320, 150);
    EXPECT_GT(near_half, 1.25 * far_half) << near_half << " against " << far_half;
}

// The pixels of a rectangle whose colour differs by more than 40 in a channel.
int changed_pixels(const Picture& a, const Picture& b, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                   std::uint32_t y1)
{
    int changed = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
            changed += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 40 ? 1 : 0;
        }
    return changed;
}

bool any_starts_with(const std::vector<std::string>& lines, const std::string& start)
{
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(start); });
}

// How an actor's vertices were lit in its first "actor_light" line that has
// them: the mean of their brightest channels and the zone's ambient red.
struct VertexShading {
    double drawn_mean = 0;
    double ambient = 0;
};
std::optional<VertexShading> first_vertex_shading(const std::vector<std::string>& lines, const std::string& actor)
{
    const std::regex shading(R"( drawn_mean=([0-9.]+) .* ambient=\(([0-9.]+),)");
    for (const std::string& line : lines) {
        std::smatch match;
        if (line.starts_with("actor=" + actor + " ") && std::regex_search(line, match, shading))
            return VertexShading{std::stod(match[1]), std::stod(match[2])};
    }
    return std::nullopt;
}

// The flag ahead of the start flies, the alarm lands the helicopter once and
// makes the robot dance each time, the beacon's ember light pans, and the
// decorations are lit per vertex by the room's lamps.
TEST(SampleRun, DecorationsAnimateAndTheirEventsPlayTheirSequences)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --fly --window 320x180 --fps 20 --frames 80 "
                                                    "--screenshot 30,40,50,60 --input 10:event:SampleAlarm,20:event:SampleAlarm");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.complaints(), std::vector<std::string>{});
    EXPECT_EQ(run.fields_of("mesh_decor_model"),
              std::vector<std::string>{"mesh=SampleDecorations.Banner linked_anim=- skins=0 bones=4 triangles=4 parts=1 "
                                       "sequences=[\"Fly\", \"Land_London\", \"RobotDance\"]"});
    const auto spawned = run.fields_of("mesh_decor_spawned");
    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_TRUE(spawned[0].starts_with("actor=Flag0 class=flag mesh=SampleDecorations.Banner anim=loop:Fly "))
        << spawned[0];
    EXPECT_NE(spawned[0].find(" in_sky=false unlit=false "), std::string::npos) << spawned[0];
    ASSERT_EQ(run.fields_of("mesh_decor_ready").size(), 1u);
    EXPECT_TRUE(run.fields_of("mesh_decor_ready")[0].starts_with(
        "spawned=3 skipped=0 models=1 by_class={\"ChopperProp\": 1, \"MechanicalManDance\": 1, \"flag\": 1} "
        "skip_reasons={} "))
        << run.fields_of("mesh_decor_ready")[0];
    // Drawn per vertex: the actor lighting shades every decoration's parts,
    // and the room's lamps reach their vertices, not only the zone's ambient.
    for (const char* actor : {"decor_Flag0", "decor_ChopperProp0", "decor_MechanicalManDance0"}) {
        SCOPED_TRACE(actor);
        const auto shading = first_vertex_shading(run.fields_of("actor_light"), actor);
        ASSERT_TRUE(shading) << "no line of the actor with vertices drawn";
        EXPECT_GT(shading->drawn_mean, shading->ambient + 0.2) << shading->drawn_mean << " over " << shading->ambient;
    }
    EXPECT_TRUE(any_starts_with(run.fields_of("mesh_decor_anim"), "actor=Flag0 class=flag sequence=Fly "));
    EXPECT_TRUE(any_starts_with(run.fields_of("mesh_decor_stats"), "decorations=3 "));
    EXPECT_FALSE(run.fields_of("spin_actors").empty());

    EXPECT_EQ(run.fields_of("chopper_trigger"),
              (std::vector<std::string>{"actor=ChopperProp0 event=SampleAlarm instigator=player client_local=false "
                                        "result=play sequence=Land_London frames=8 rate=6.0 seconds=1.17",
                                        "actor=ChopperProp0 event=SampleAlarm result=ignored reason=already_triggered"}));
    EXPECT_FALSE(run.fields_of("chopper_anim").empty());
    const std::string dance = "actor=MechanicalManDance0 event=SampleAlarm instigator=player from_host=false "
                              "sequence=RobotDance seconds=1.17 sound=ZorodoradOrevIDI.MechanicalDancer.breakbeat_freak";
    EXPECT_EQ(run.fields_of("robot_dance"), (std::vector<std::string>{dance, dance}));

    const auto offsets = run.fields_of("uv_anim_offset");
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_TRUE(offsets.front().starts_with("material=SampleTextures.PanningEmber t=")) << offsets.front();
    const auto offset_of = [](const std::string& line) { return line.substr(line.find("offset=")); };
    EXPECT_NE(offset_of(offsets.front()), offset_of(offsets.back()));

    // Half a second apart, the flag ahead of the start (the middle of the
    // picture) has moved while the wall beside it has not. On a loaded
    // machine a frame may take longer than its pace, so one pair of pictures
    // can catch the loop at a like pose: the pair that differs most counts.
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 4u);
    const auto picture_of = [&](const std::string& line) {
        return read_png(temp.path() / line.substr(5, line.find(' ') - 5));
    };
    std::vector<Picture> pictures;
    for (const std::string& shot : shots) {
        pictures.push_back(picture_of(shot));
        ASSERT_EQ(pictures.back().width, 320u);
    }
    int flag = 0, wall = 0;
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        const int moved = changed_pixels(pictures[i - 1], pictures[i], 110, 95, 190, 175);
        if (moved > flag) {
            flag = moved;
            wall = changed_pixels(pictures[i - 1], pictures[i], 220, 20, 300, 100);
        }
    }
    EXPECT_GE(flag, 100) << "flag " << flag << " wall " << wall;
    EXPECT_GT(flag, 3 * wall) << "flag " << flag << " wall " << wall;
}

// Looking down the corridor, the spinner there turns.
TEST(SampleRun, TheCorridorSpinnerTurnsWhileSeen)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --fps 20 --frames 50 --camera 0,2,12,180,0", "BH_FIXED_STEP=20");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto summaries = run.fields_of("spin_actors");
    ASSERT_FALSE(summaries.empty());
    EXPECT_TRUE(summaries.front().ends_with(" actors=1 turning=1")) << summaries.front();
}

// The drawn-per-frame figure of each "corona_stats" report.
std::vector<double> coronas_drawn(const ProgramRun& run)
{
    static const std::regex drawn(R"( drawn_per_frame=([0-9.]+) )");
    std::vector<double> out;
    for (const std::string& line : run.fields_of("corona_stats")) {
        std::smatch match;
        if (std::regex_search(line, match, drawn))
            out.push_back(std::stod(match[1]));
    }
    return out;
}

TEST(SampleRun, EachMapHasWhatTheLoadersLookUpAndShowsItsEffects)
{
    struct Case {
        const char* map;
        const char* weather;   // the start of the weather actor's line after the map
        bool pond;             // the pond of the outdoor corner, lit per vertex
    };
    const Case cases[] = {
        {"Sample", "name=Rain type=rain particles=300 ", true},
        {"Sample-Hall", "name=Dust type=dust particles=80 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const pkg_assets::testing::TempDir temp;
        // At 20 frames a second the 40 frames last two seconds of game time:
        // the corona and lighting reports come once a second.
        const ProgramRun run =
            run_program(temp.path(), fmt::format("--map {} --frames 40 --fps 20 --window 160x120", c.map));
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.fields_of("map_loaded").size(), 1u);
        EXPECT_EQ(run.complaints(), std::vector<std::string>{});

        // Every effect class of the library's table (93 distinct) and the map's fountain.
        ASSERT_EQ(run.fields_of("effects_ready").size(), 1u);
        EXPECT_TRUE(run.fields_of("effects_ready")[0].starts_with("count=94 ")) << run.fields_of("effects_ready")[0];
        const auto decals = run.fields_of("decal_class_loaded");
        EXPECT_EQ(decals.size(), 21u);
        for (const std::string& decal : decals)
            EXPECT_NE(decal.find(" textures=1 "), std::string::npos) << decal;
        // The map's two, one for each of the five weapons of the loadout, one per zed class
        // and the zed projectiles'.
        EXPECT_EQ(run.fields_of("sound_preload").size(), 18u);
        for (const std::string& preload : run.fields_of("sound_preload"))
            EXPECT_NE(preload.find(" missing=0 "), std::string::npos) << preload;

        // Both lamps carry a corona; the one ahead of the start is drawn.
        ASSERT_EQ(run.fields_of("corona_load").size(), 1u);
        EXPECT_TRUE(run.fields_of("corona_load")[0].starts_with(
            fmt::format("map={} flagged=2 drawable=2 lights=2 no_skin=0 no_texture=0 ", c.map)))
            << run.fields_of("corona_load")[0];
        const std::vector<double> drawn = coronas_drawn(run);
        EXPECT_TRUE(std::ranges::any_of(drawn, [](double d) { return d > 0.0; }));
        const auto stats = run.fields_of("corona_stats");
        EXPECT_TRUE(std::ranges::any_of(stats, [](const std::string& line) {
            return line.find(" shown=[Light1:") != std::string::npos;
        }));

        // The fountain, the weather, the relay, the lit pond and the drifting glow.
        EXPECT_EQ(run.fields_of("map_emitters"), std::vector<std::string>{"loaded=1 failed=0 []"});
        ASSERT_EQ(run.fields_of("map_emitters_spawned").size(), 1u);
        EXPECT_TRUE(run.fields_of("map_emitters_spawned")[0].starts_with("count=1 "));
        EXPECT_EQ(run.fields_of("weather"), std::vector<std::string>{fmt::format("map={} actors=1", c.map)});
        ASSERT_EQ(run.fields_of("weather_actor").size(), 1u);
        const std::string weather = run.fields_of("weather_actor")[0];
        EXPECT_TRUE(weather.starts_with(fmt::format("map={} {}", c.map, c.weather))) << weather;
        EXPECT_TRUE(weather.ends_with(" drawn=true")) << weather;
        ASSERT_EQ(run.fields_of("scripts_loaded").size(), 1u);
        EXPECT_NE(run.fields_of("scripts_loaded")[0].find(" relays={\"NetworkTrigger\": 1} "), std::string::npos)
            << run.fields_of("scripts_loaded")[0];
        const auto lit = run.fields_of("actor_light");
        EXPECT_EQ(std::ranges::any_of(lit, [](const std::string& line) {
                      return line.starts_with("actor=fluid_FluidSurfaceInfo0 ") &&
                             line.find(" used=2 ") != std::string::npos;
                  }),
                  c.pond)
            << "the pond is lit by both lamps";
        const auto made = run.fields_of("glow_material_made");
        EXPECT_NE(std::ranges::find(made, "material=SampleTextures.PanningEmber masked=false moves=true"), made.end());
        ASSERT_FALSE(run.fields_of("glow_meshes").empty());
        EXPECT_NE(run.fields_of("glow_meshes")[0].find(" moving=2"), std::string::npos) << run.fields_of("glow_meshes")[0];
    }
}

TEST(SampleRun, TravelsToTheNextSampleMapByTheRotation)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --map-list Sample,Sample-Hall "
                                                    "--input 5:travel: --frames 30");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.fields_of("travel_begin"), std::vector<std::string>{"from=Sample to=Sample-Hall reason=test frame=5"});
    ASSERT_EQ(run.fields_of("travel_done").size(), 1u);
    EXPECT_TRUE(run.fields_of("travel_done")[0].starts_with("from=Sample to=Sample-Hall reason=test load=2 "));
    EXPECT_EQ(run.fields_of("map_loaded").size(), 2u);
}

// A map of the player's rotation that is not installed leaves the list: the
// rotation starts over on what is left, and the file keeps only that.
TEST(SampleRun, TheRotationDropsAMapThatIsNotInstalledAndSavesWhatIsLeft)
{
    const pkg_assets::testing::TempDir temp;
    std::ofstream(temp.path() / "s.txt") << "map_list=Sample-Hall,Missing-Map,Sample-Waves\nmap_position=2\n";
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --settings s.txt --input 5:travel: --frames 30");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("travel_begin"), std::vector<std::string>{"from=Sample to=Sample-Waves reason=test frame=5"});
    EXPECT_EQ(run.fields_of("map_rotation_next"),
              std::vector<std::string>{
                  "current=Sample next=Sample-Waves source=list position=1 list=[Sample-Hall,Sample-Waves]"});
    const settings_file::MapChoices saved = settings_file::load_map_choices(temp.path() / "s.txt");
    EXPECT_EQ(saved.map_list, (std::vector<std::string>{"Sample-Hall", "Sample-Waves"}));
    EXPECT_EQ(saved.map_position, 1u);
}

// A travel asked for every frame (a script, a peer repeating itself) is one
// travel: restarting it each frame would keep the loading screen up for ever.
TEST(SampleRun, ATravelAskedEveryFrameLoadsOnce)
{
    const pkg_assets::testing::TempDir temp;
    std::vector<std::string> inputs;
    for (int frame = 5; frame <= 8; ++frame) // the travel is still under way at frame 8
        inputs.push_back(fmt::format("{}:travel:sample-hall", frame));
    const ProgramRun run = run_program(
        temp.path(), fmt::format("--map Sample --window 160x90 --input {} --frames 40", fmt::join(inputs, ",")));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("travel_begin"),
              std::vector<std::string>{"from=Sample to=Sample-Hall reason=test frame=5"});
    ASSERT_EQ(run.fields_of("travel_done").size(), 1u);
    EXPECT_EQ(run.fields_of("map_loaded").size(), 2u);
}

// A log that cannot be written is named on the console once; the run goes on.
TEST(SampleRun, ALogThatCannotBeWrittenIsNamedOnce)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--log /dev/full --map Sample --window 160x90 --frames 3");
    EXPECT_EQ(run.status, 0) << run.console;
    const std::string warning =
        "warning: could not write the event log /dev/full: No space left on device; its events are lost\n";
    const std::size_t at = run.console.find(warning);
    EXPECT_NE(at, std::string::npos) << run.console;
    EXPECT_EQ(run.console.find(warning, at + 1), std::string::npos) << "only once: " << run.console;
}

// The sum of the number after "key=" over every `event` line; a line
// without it fails the test.
int sum_of(const ProgramRun& run, const std::string& event, const std::string& key)
{
    const std::regex number("(^| )" + key + R"(=(\d+)( |$))");
    int sum = 0;
    for (const std::string& fields : run.fields_of(event)) {
        std::smatch found;
        EXPECT_TRUE(std::regex_search(fields, found, number)) << event << ": " << fields;
        sum += found.empty() ? 0 : std::stoi(found[2]);
    }
    return sum;
}

// The memory report gives the renderer's own allocations: each buffer and
// image a block of its own.
TEST(SampleRun, TheMemoryReportCountsTheRenderersAllocations)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> loaded = run.fields_of("map_lifecycle_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    const std::regex gpu(R"( heap_free_mb=\? gpu_used_mb=(\d+) gpu_reserved_mb=(\d+) gpu_allocations=(\d+) )"
                         R"(gpu_blocks=(\d+) )");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(loaded[0], match, gpu)) << loaded[0];
    EXPECT_EQ(match[1], match[2]);
    EXPECT_GT(std::stoi(match[3]), 0);
    EXPECT_EQ(match[3], match[4]);
}

TEST(SampleRun, MemoryStaysFlatOverTenHops)
{
    const pkg_assets::testing::TempDir temp;
    // Flying: the camera keeps the start's pose, so each map's settles see the same view.
    const ProgramRun run = run_program(temp.path(), "--map Sample --fly --window 160x90 --map-hop Sample-Hall,Sample "
                                             "--map-hop-every 6 --frames 150");
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> settled = run.fields_of("map_lifecycle_loaded");
    ASSERT_GE(settled.size(), 11u) << "the first load and ten hops";
    const std::regex figures(R"( anon_mb=(\d+) .* entities=(\d+) )");
    std::vector<std::pair<int, int>> by_map[2]; // anonymous memory, entities of every settle of each map
    for (const std::string& line : settled) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, figures)) << line;
        by_map[line.starts_with("map=Sample ") ? 0 : 1].emplace_back(std::stoi(match[1]), std::stoi(match[2]));
    }
    const std::vector<std::string> bodies = run.fields_of("body_spawned");
    ASSERT_EQ(bodies.size(), 1u) << "one body, kept over the hops";
    const int body_parts = sum_of(run, "body_spawned", "parts");
    // The weapon camera and the parts of every weapon loaded (each with its
    // copy drawn out of sight), the scope's camera, reticle and sky camera,
    // the torch's spot and glow, the local muzzle light, the zed gun's beam
    // strip and the torch's shine parts, spawned after start-up too.
    const int weapon_entities = 1 + 3 + 3 + 1 + sum_of(run, "flashlight_shine", "parts") +
                                2 * sum_of(run, "weapon_loaded", "parts");
    // Every effect material and decal splat drawn once out of sight, from
    // their libraries' loads after start-up on.
    const int warm_ups = sum_of(run, "effect_warm_ups", "materials") + sum_of(run, "decal_class_loaded", "textures");
    // The trader arrow's camera, root and parts, and the whisp trail's mesh.
    const int trader_view = 1 + 1 + 1 + sum_of(run, "trader_arrow_ready", "sections");
    for (std::size_t map = 0; map < 2; ++map) {
        const auto& settles = by_map[map];
        ASSERT_GE(settles.size(), 4u);
        for (std::size_t visit = 0; visit < settles.size(); ++visit) {
            const int entities = settles[visit].second;
            // The first map settles during start-up, before the first frame gives
            // the local pawn its body (a root and its parts), before the
            // weapons load, before the HUD and the menus spawn their slots and
            // before the end picture and the trader view get their nodes and
            // before the effect and decal libraries' out-of-sight copies, all
            // of which then live across every map change.
            const int hud_slots = static_cast<int>(game::hud::HUD_SLOTS + game::menus::gui::MENU_POOL_SIZE);
            const int end_picture = 1;
            const int body =
                map == 0 && visit == 0
                    ? 1 + body_parts + weapon_entities + hud_slots + end_picture + trader_view + warm_ups
                    : 0;
            EXPECT_EQ(entities + body, settles[1].second) << "every visit of a map leaves the same entities";
        }
        // A map's first visit builds what it draws for the first time, and on a
        // busy machine any settle can fall while the driver's threads still hold
        // a compile's memory: the least of the last three visits against the
        // middle of the second to fourth tells growth from such a moment.
        std::vector<int> memory;
        for (const auto& settle : settles)
            memory.push_back(settle.first);
        std::vector<int> early(memory.begin() + 1, memory.begin() + 4);
        std::ranges::sort(early);
        const int late = *std::ranges::min_element(memory.end() - 3, memory.end());
        EXPECT_LE(late, early[1] + 24) << "memory grows with every hop: " << fmt::format("{}", memory);
    }
}

// The start-up pose of --camera, the multisampling in force, the window's description, the
// behind view of --behind-view, a scripted turn, the camera's pose line and the settle report:
// each as the real program logs it.
TEST(SampleRun, StartUpViewAndSettleReportAsLogged)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(),
                                       "--map Sample --window 160x90 --frames 70 --msaa 4 --camera 100,200,50,1.57,0 "
                                       "--behind-view --behind-yaw 90 --input 10:turn:90",
                                       FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    const auto first = [&](const std::string& event) {
        const std::vector<std::string> fields = run.fields_of(event);
        return fields.empty() ? std::string("(none)") : fields.front();
    };
    struct Expected {
        std::string event;
        std::string starts;
        std::string holds;
    };
    const std::vector<Expected> expected = {
        {"camera_spawned", "position=[4, 1, -2] yaw=1.570 pitch=0.000 fov_deg=90 vertical_fov_deg=73.74 sky_camera=", ""},
        {"msaa_check", "wanted=4 used=4 fallback=false adapter_known=true", ""},
        {"msaa_applied", "cameras=", " samples=4"},
        {"window_state", "mode=windowed physical=160x90 logical=160x90 scale_factor=1.00 present_mode=Fifo", ""},
        {"behind_view", "on=true reason=command_line camera_delta_yaw_deg=90", ""},
        {"behind_view_camera", "target=player distance_gu=", " full_gu=180"},
        {"map_settled", "map=Sample load=1 load_seconds=", " frame=60 "},
        {"scripted_turn", "degrees=90 seconds=1", ""},
        {"camera", "vorn=(", " yaw="},
    };
    for (const Expected& e : expected) {
        const std::string fields = first(e.event);
        EXPECT_TRUE(fields.starts_with(e.starts)) << e.event << ": " << fields;
        EXPECT_NE(fields.find(e.holds), std::string::npos) << e.event << ": " << fields;
    }
    // One settle report per load; the behind view's line comes once a second of game time.
    EXPECT_EQ(run.fields_of("map_settled").size(), 1u);
    EXPECT_EQ(run.fields_of("behind_view_camera").size(), 2u);
}

} // namespace
} // namespace havenrun::sample

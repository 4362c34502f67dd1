/*
 * Checks how a level package is turned into lists of drawn meshes, lights, movers, brushes and
 * other actors, and how the lighting inputs are read from it. Most tests share one map: build_map
 * writes it, Pass installs it and runs read_level_actors, and each test then examines one part of
 * the result. Several expectations are totals or complete lists over that map, so an actor added
 * to build_map can change the results of tests that never name it. The tests for a package without
 * a level and for zone colours write small maps of their own.
 */
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pkg_assets::level {
namespace {

using namespace pkg_assets::testing;

// The map every test of the actor pass reads; each actor shows one rule.
void build_map(LevelBuilder& level)
{
    PackageWriter& w = level.writer();
    // Written first so that it becomes export 0. The tests compare references with export_at(0),
    // so an object added before this one would break them.
    const std::int32_t mesh = level.object("StaticMesh", "LocalMesh", ByteVec{0});
    auto with_mesh = [&] {
        PropertyWriter p = level.properties();
        p.add_object("StaticMesh", mesh);
        return p;
    };

    // A hidden static mesh actor is not drawn but is still kept in the undrawn list.
    PropertyWriter hidden = with_mesh();
    hidden.add_bool("bHidden", true);
    level.actor("StaticMeshActor", "Hidden", hidden);

    PropertyWriter plain = with_mesh();
    // The two scales multiply: 2 times (1, 2, 3) gives the expected (2, 4, 6).
    plain.add_vector("Location", 1, 2, 3).add_float("DrawScale", 2.0f).add_vector("DrawScale3D", 1, 2, 3);
    // The non-zero light type makes this mesh actor a light as well, so it also comes first in the
    // expected list of lights.
    plain.add_byte("LightType", 3).add_rotator("Rotation", 10, 20, 30).add_name("Tag", "PlainTag");
    plain.add_array("Skins", 2, ref_elements({mesh, 0}));
    level.actor("StaticMeshActor", "Plain", plain);

    // Stores nothing itself. Its mesh and skin must come from the class defaults, and their
    // references then belong to the package of the defaults, not to the map.
    level.actor("DefaultMeshActor", "Defaulted", level.properties());
    level.actor("NoDrawMesh", "NoDraw", with_mesh());

    // A mover stays in the drawn list even when hidden; the flag is recorded in its mover data
    // instead. Hidden glass further down is dropped from both lists.
    PropertyWriter mover = with_mesh();
    mover.add_bool("bHidden", true).add_byte("NumKeys", 3).add_vector("KeyPos", 0, 0, 0);
    // The key positions cover three cases: key 0 stored plainly, key 1 as a struct with an
    // explicit array index, and key 2 with the wrong type, which must read as zero.
    mover.add_tag({.name = "KeyPos", .type = PropType::Struct, .value = ByteWriter().f32(4).f32(5).f32(6).take(),
                   .struct_name = "Vector", .array_index = 1});
    mover.add_float("KeyPos", 9.0f, 2);
    mover.add_object("OpeningSound", mesh);
    level.actor("Mover", "HiddenMover", mover);
    level.actor("BHDoorMover", "Door", with_mesh());
    level.actor("BHTraderDoor", "Trader", with_mesh());
    PropertyWriter glass = with_mesh();
    glass.add_bool("bHidden", true);
    level.actor("BHGlassMover", "HiddenGlass", glass);
    level.actor("BHGlassMover", "Pane", with_mesh());
    level.actor("BH_GnomeSmashable", "Gnome", with_mesh());
    level.actor("AmmoPickup", "Ammo", level.properties());

    // The event name "none" must come out as an empty string.
    PropertyWriter start = level.properties();
    start.add_name("Event", "none").add_vector("Location", 7, 8, 9);
    level.actor("PlayerStart", "Start", start);
    PropertyWriter node = level.properties();
    node.add_vector("Location", 5, 5, 5);
    level.actor("PathNode", "Node", node);
    // Shares its properties with the node above, so both stand at (5, 5, 5). The pass is expected
    // to list that position once.
    level.actor("MyPathNode", "SubNode", node);

    // Has no stored light type and still counts as a light, so its type comes from the class
    // default.
    level.actor("Light", "Lamp", level.properties());
    level.actor("TriggerLight", "Trig", [&] {
        PropertyWriter p = level.properties();
        p.add_name("Tag", "LampTag").add_float("ChangeTime", 0.5f);
        return p;
    }());
    // An explicit type of 0 overrides the class default and takes the actor out of the list of
    // lights.
    level.actor("Light", "ZeroLight", [&] {
        PropertyWriter p = level.properties();
        p.add_byte("LightType", 0);
        return p;
    }());
    // The type is stored as an int instead of a byte. The actor must not count as a light, which
    // shows that a value of the wrong type does not fall back to the default that lights Lamp.
    level.actor("Light", "IntLight", [&] {
        PropertyWriter p = level.properties();
        p.add_int("LightType", 2);
        return p;
    }());
    level.actor("Projector", "Proj", [&] {
        PropertyWriter p = level.properties();
        p.add_object("ProjTexture", mesh).add_int("FOV", 30);
        return p;
    }());
    level.actor("FluidSurfaceInfo", "Water", [&] {
        PropertyWriter p = level.properties();
        // The first skin slot is empty and must be reported as empty, without moving on to the
        // second. The clamp bitmap claims 6 elements but has only 6 bytes: one whole 32-bit value,
        // 1, and two bytes left over that are dropped.
        p.add_array("Skins", 2, ref_elements({0, mesh})).add_array("ClampBitmap", 6, ByteVec{1, 0, 0, 0, 2, 0});
        PropertyWriter range(w);
        // Only the maximum is stored. The minimum then reads as 0 and not as the class default of
        // -70, so a partly stored range replaces the default as a whole. Pond stores no range and
        // gets -70 to 70.
        range.add_float("Max", 5.0f);
        p.add_struct_props("FluidNoiseStrength", "Range", range);
        return p;
    }());
    level.actor("FluidSurfaceInfo", "Pond", level.properties());
    level.actor("BHUseTrigger", "Use", [&] {
        PropertyWriter p = level.properties();
        // The delay is stored as a float, and the test expects 0, so the value is neither
        // converted nor rounded to 2.
        p.add_float("ReFireDelay", 2.0f).add_string("Message", "Weld me");
        return p;
    }());

    PropertyWriter reel = with_mesh();
    // Nothing in this actor's own properties hides it. The slot machine below names it as a reel,
    // and that alone moves it from the drawn to the undrawn list.
    const std::int32_t reel_a = level.actor("StaticMeshActor", "ReelA", reel);
    level.actor("BH_Slot_Machine", "Slots", [&] {
        PropertyWriter p = level.properties();
        p.add_object("Reels", reel_a, 0);
        return p;
    }());
    level.actor("BH_BreakerBoxNPC", "Breaker", with_mesh());

    // The three sizes matter for choosing the level's model. BrushModel is the largest at 30
    // bytes, but a brush refers to it, so the 20 bytes of LooseModel must win. Giving LooseModel a
    // referrer or changing the sizes would spoil the case.
    const std::int32_t volume_model = level.object("Model", "VolumeModel", ByteVec(10));
    const std::int32_t brush_model = level.object("Model", "BrushModel", ByteVec(30));
    level.object("Model", "LooseModel", ByteVec(20));
    level.actor("BlockingVolume", "Volume", [&] {
        PropertyWriter p = level.properties();
        p.add_object("Brush", volume_model).add_vector("Location", 1, 1, 1);
        return p;
    }());
    level.actor("ClassBlockingVolume", "ClassVolume", [&] {
        PropertyWriter p = level.properties();
        // An empty reference stays in the list under the name "None". The next volume stores no
        // list and takes the one of its class default.
        p.add_object("Brush", volume_model).add_array("BlockedClasses", 2, ref_elements({0, mesh}));
        return p;
    }());
    level.actor("ClassBlockingVolume", "DefaultClassVolume", [&] {
        PropertyWriter p = level.properties();
        p.add_object("Brush", volume_model);
        return p;
    }());
    // A plain brush does not appear among the blocking brushes despite its collision flags, yet
    // its model still counts as referenced.
    level.actor("Brush", "JustBrush", [&] {
        PropertyWriter p = level.properties();
        p.add_object("Brush", brush_model).add_bool("bCollideActors", true).add_bool("bBlockActors", true);
        p.add_bool("bBlockNonZeroExtentTraces", true);
        return p;
    }());
    // One byte that does not parse as properties, which accounts for the single expected property
    // failure. The export is added with object, so it needs slot to enter the level's actor list.
    level.slot(level.object("StaticMeshActor", "Broken", ByteVec{0xFF}));
    // Must come last, once all the actors have been registered.
    level.level();
}

// Matches on the export name in the map. The result points into `list`, so it is valid only as
// long as that vector is alive and unchanged; it is null when the name is absent.
const MeshActor* find_mesh(const std::vector<MeshActor>& list, const Package& package, std::string_view name)
{
    for (const MeshActor& m : list)
        if (package::export_name(package, m.export_index) == name)
            return &m;
    return nullptr;
}

// Each instance writes and reads the map afresh. `actors` is initialised from `install` and must
// stay declared after it, and the pointers the lookups return go into `actors`, so the Pass has to
// outlive them.
struct Pass {
    LevelInstall install{build_map};
    ExtractedActors actors = read_level_actors(install.map, install.classes);
    const MeshActor* drawn(std::string_view name) const { return find_mesh(actors.mesh_actors, *install.map, name); }
    const MeshActor* undrawn(std::string_view name) const
    {
        return find_mesh(actors.undrawn_mesh_actors, *install.map, name);
    }
};

TEST(LevelActors, DrawnOrNotDecisions)
{
    const Pass pass;
    const ExtractedActors& a = pass.actors;
    // An actor with both flags false is in neither list and shows up only in the skip counters.
    struct Case { const char* name; bool drawn; bool kept; };
    const Case cases[] = {
        {"Hidden", false, true},   {"Plain", true, false},  {"Defaulted", true, false},
        {"NoDraw", false, false},  {"HiddenMover", true, false}, {"HiddenGlass", false, false},
        {"Pane", true, false},     {"Gnome", true, false},  {"ReelA", false, true},
        {"Breaker", false, true},  {"Ammo", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pass.drawn(c.name) != nullptr, c.drawn);
        EXPECT_EQ(pass.undrawn(c.name) != nullptr, c.kept);
    }
    // Keys are the class name and the reason. Actors kept undrawn are counted here too, so the
    // `kept` map below repeats three of these entries; the other three actors are gone from both
    // lists.
    const std::map<std::string, std::uint32_t> skipped{
        {"AmmoPickup:pickup", 1},         {"BHGlassMover:hidden", 1},
        {"BH_BreakerBoxNPC:hidden_at_start", 1}, {"NoDrawMesh:no_draw_type", 1},
        {"StaticMeshActor:hidden", 1},    {"StaticMeshActor:hidden_at_start", 1},
    };
    EXPECT_EQ(a.skipped, skipped);
    const std::map<std::string, std::uint32_t> kept{
        {"BH_BreakerBoxNPC:hidden_at_start", 1}, {"StaticMeshActor:hidden", 1},
        {"StaticMeshActor:hidden_at_start", 1}};
    EXPECT_EQ(a.undrawn_kept, kept);
    EXPECT_EQ(a.property_failures, 1u);
}

TEST(LevelActors, MeshActorFields)
{
    const Pass pass;
    const MeshActor* plain = pass.drawn("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->class_name, "StaticMeshActor");
    EXPECT_EQ(plain->static_mesh, package::ObjectRef::export_at(0));
    // Null means that the reference points into the map itself. When the mesh comes from a class
    // default, the field holds the package to resolve it in, as checked for Defaulted below.
    EXPECT_EQ(plain->mesh_package, nullptr);
    EXPECT_EQ(plain->location, glm::vec3(1, 2, 3));
    EXPECT_EQ(plain->scale, glm::vec3(2, 4, 6));
    EXPECT_EQ(plain->rotation.yaw, 20);
    EXPECT_EQ(plain->tag, "PlainTag");
    // The empty second slot is preserved, since the position in the list tells which material a
    // skin replaces.
    EXPECT_EQ(plain->skins, (std::vector<ObjectRef>{package::ObjectRef::export_at(0), {}}));
    EXPECT_TRUE(plain->accepts_projectors);
    EXPECT_TRUE(plain->pawn_blocking);
    EXPECT_EQ(plain->collision, (CollisionFlags{true, true, true, true, false, true, false, false}));

    const MeshActor* defaulted = pass.drawn("Defaulted");
    ASSERT_NE(defaulted, nullptr);
    ASSERT_NE(defaulted->mesh_package, nullptr);
    EXPECT_TRUE(properties::eq_ignore_case(defaulted->mesh_package->name, "Engine"));
    EXPECT_EQ(package::name(*defaulted->mesh_package, defaulted->static_mesh), "RockMesh");
    ASSERT_NE(defaulted->skins_package, nullptr);
    EXPECT_EQ(defaulted->skins.size(), 1u);

    const MeshActor* gnome = pass.drawn("Gnome");
    ASSERT_NE(gnome, nullptr);
    ASSERT_TRUE(gnome->smashable);
    EXPECT_TRUE(gnome->smashable->gnome);
    // The map stores none of these values on the gnome; its only stored property is the mesh.
    EXPECT_EQ(gnome->smashable->health, 7);
    EXPECT_EQ(gnome->smashable->collision_radius, 22.0f);
    EXPECT_EQ(gnome->smashable->sound_pitch, 64);
}

TEST(LevelActors, MoversDoorsAndGlass)
{
    const Pass pass;
    const MeshActor* mover = pass.drawn("HiddenMover");
    ASSERT_NE(mover, nullptr);
    ASSERT_TRUE(mover->mover);
    const MoverInfo& m = *mover->mover;
    EXPECT_TRUE(m.hidden);
    EXPECT_TRUE(m.plain_mover);
    EXPECT_FALSE(m.trader_door);
    EXPECT_EQ(m.number_of_keys, 3);
    EXPECT_EQ(m.key_positions[1], glm::vec3(4, 5, 6));
    EXPECT_EQ(m.key_positions[2], glm::vec3(0, 0, 0));  // stored as a float
    // Unused keys read as zero, far past the three that the mover declares.
    EXPECT_EQ(m.key_positions[23], glm::vec3(0, 0, 0));
    EXPECT_EQ(m.move_time, 3.0f);  // class default
    EXPECT_EQ(m.sound_volume, 228);
    EXPECT_EQ(m.sound_radius, 64.0f);
    EXPECT_EQ(m.sound_pitch, 64);
    // The sound is given as a path of package and object name, not as a reference. The mesh merely
    // stands in as an object whose name is known.
    EXPECT_EQ(m.opening_sound, std::optional<std::string>("Test.LocalMesh"));
    EXPECT_TRUE(mover->collision.is_mover);

    struct Case { const char* name; bool plain; bool trader; };
    // Only the class Mover itself counts as plain. Door sets neither flag, while Trader sets just
    // the trader one.
    for (const Case& c : {Case{"Door", false, false}, Case{"Trader", false, true}}) {
        SCOPED_TRACE(c.name);
        const MeshActor* door = pass.drawn(c.name);
        ASSERT_NE(door, nullptr);
        ASSERT_TRUE(door->mover);
        EXPECT_EQ(door->mover->plain_mover, c.plain);
        EXPECT_EQ(door->mover->trader_door, c.trader);
    }
    const MeshActor* pane = pass.drawn("Pane");
    ASSERT_NE(pane, nullptr);
    // Glass gets its own data and no mover data, although its class name says mover.
    EXPECT_FALSE(pane->mover);
    ASSERT_TRUE(pane->glass);
    EXPECT_EQ(pane->glass->health, 50);
}

TEST(LevelActors, LightsProjectorsFluidsAndTriggers)
{
    const Pass pass;
    const ExtractedActors& a = pass.actors;
    std::vector<std::string> lights;
    for (const LightActor& light : a.lights)
        lights.push_back(light.object_name);
    // The order follows the map. ZeroLight and IntLight are left out.
    EXPECT_EQ(lights, (std::vector<std::string>{"Plain", "Lamp", "Trig"}));
    EXPECT_EQ(a.lights[0].light_type, 3);
    EXPECT_FALSE(a.lights[1].trigger_light);
    // This field is an optional, so the check asks for it to be empty: a plain light has no
    // starting state. The trigger light further down must hold a value, and that value is false.
    EXPECT_FALSE(a.lights[1].initially_on);
    EXPECT_EQ(a.lights[1].brightness, 64.0f);
    ASSERT_TRUE(a.lights[2].trigger_light);
    EXPECT_EQ(a.lights[2].trigger_light->tag, "LampTag");
    EXPECT_EQ(a.lights[2].trigger_light->change_time, 0.5f);
    EXPECT_EQ(a.lights[2].initially_on, std::optional<bool>(false));

    ASSERT_EQ(a.projectors.size(), 1u);
    EXPECT_EQ(a.projectors[0].texture, std::optional<ObjectRef>(package::ObjectRef::export_at(0)));
    EXPECT_EQ(a.projectors[0].field_of_view, 30);
    // Not stored on the projector, unlike the field of view, so this and the next value must come
    // from elsewhere than the actor.
    EXPECT_EQ(a.projectors[0].max_trace_distance, 1000);
    EXPECT_EQ(a.projectors[0].frame_buffer_blending, 1);

    ASSERT_EQ(a.fluid_surfaces.size(), 2u);
    const FluidSurfaceActor& water = a.fluid_surfaces[0];
    EXPECT_FALSE(water.first_skin);
    EXPECT_EQ(water.clamp_bitmap, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(water.noise_min, 0.0f);
    EXPECT_EQ(water.noise_max, 5.0f);
    EXPECT_EQ(a.fluid_surfaces[1].noise_min, -70.0f);
    EXPECT_EQ(a.fluid_surfaces[1].noise_max, 70.0f);
    EXPECT_EQ(a.fluid_surfaces[1].size_x, 48);

    ASSERT_EQ(a.use_triggers.size(), 1u);
    EXPECT_EQ(a.use_triggers[0].refire_delay, 0);
    EXPECT_EQ(a.use_triggers[0].combat_seal_reduction, 1.0f);
    EXPECT_EQ(a.use_triggers[0].message, "Weld me");
}

TEST(LevelActors, GameplayActorsAndBrushes)
{
    const Pass pass;
    const ExtractedActors& a = pass.actors;
    ASSERT_EQ(a.pickups.size(), 1u);
    EXPECT_EQ(a.pickups[0].object_name, "Ammo");
    EXPECT_TRUE(properties::eq_ignore_case(a.pickups[0].class_path, "Engine.AmmoPickup")) << a.pickups[0].class_path;

    ASSERT_EQ(a.player_starts.size(), 1u);
    const PlayerStartActor& start = a.player_starts[0];
    EXPECT_EQ(start.event, "");
    EXPECT_TRUE(start.enabled);
    EXPECT_TRUE(start.primary_start);
    EXPECT_EQ(start.rotation.yaw, 0);  // the class default is not consulted
    EXPECT_EQ(start.location, glm::vec3(7, 8, 9));

    EXPECT_EQ(a.path_nodes, (std::vector<glm::vec3>{{5, 5, 5}}));

    ASSERT_EQ(a.blocking_brushes.size(), 3u);
    EXPECT_EQ(a.blocking_brushes[0].class_name, "BlockingVolume");
    EXPECT_FALSE(a.blocking_brushes[0].blocked_classes);
    EXPECT_EQ(a.blocking_brushes[0].location, glm::vec3(1, 1, 1));
    EXPECT_EQ(a.blocking_brushes[1].blocked_classes,
              std::optional<std::vector<std::string>>({"None", "LocalMesh"}));
    EXPECT_EQ(a.blocking_brushes[2].blocked_classes, std::optional<std::vector<std::string>>({"RockMesh"}));

    // The level names no model: the largest unreferenced one is taken.
    EXPECT_EQ(a.unreferenced_models, 1u);
    ASSERT_TRUE(a.bsp_model);
    EXPECT_EQ(package::export_name(*pass.install.map, *a.bsp_model), "LooseModel");
}

TEST(LevelActors, WithoutALevelEveryExportIsWalked)
{
    LevelInstall install([](LevelBuilder& level) {
        // No level object is written here, so there is no actor list and the pass has to look at
        // all exports.
        PropertyWriter p = level.properties();
        // Reference 1 means export 0, which is the actor itself. The mesh test only needs a
        // reference that is not empty.
        p.add_object("StaticMesh", 1);
        level.object("StaticMeshActor", "Loose", p);
        level.object("Model", "First", ByteVec(16));
        level.object("Model", "Second", ByteVec(16));
    });
    const ExtractedActors a = read_level_actors(install.map, install.classes);
    EXPECT_EQ(a.mesh_actors.size(), 1u);
    EXPECT_EQ(a.unreferenced_models, 2u);
    ASSERT_TRUE(a.bsp_model);
    // Both models are 16 bytes long, and on a tie the later export wins.
    EXPECT_EQ(package::export_name(*install.map, *a.bsp_model), "Second");
}

TEST(LightingInputs, BrightnessAndZoneAmbientColours)
{
    const Pass pass;
    // The shared map has no LevelInfo, so the neutral factor 1 is returned. The second map has one
    // without stored properties, and its 1.5 must come from the class default.
    EXPECT_EQ(lightmap_build::level_brightness(pass.install.map, pass.install.classes), 1.0f);

    LevelInstall lit([](LevelBuilder& level) {
        PropertyWriter zone = level.properties();
        zone.add_byte("AmbientBrightness", 255).add_byte("AmbientSaturation", 0);
        // Has to be the first export, because the model below refers to it as export 0.
        level.object("ZoneInfo", "Zone1", zone);
        level.object("LevelInfo", "LevelInfo0", level.properties());
    });
    EXPECT_EQ(lightmap_build::level_brightness(lit.map, lit.classes), 1.5f);
    bsp::BspModel model;
    model.zone_count = 3;
    // Only the middle zone names an export of the map. The empty reference and the import both
    // fall back to the colour of LevelInfo, which gives that colour twice around the {104, 0, 0}
    // of Zone1.
    model.zones = {{}, package::ObjectRef::export_at(0), package::ObjectRef::import_at(0)};
    const auto colours = lightmap_build::zone_ambient_colors(lit.map, lit.classes, model);
    const auto from_level_info = lightmap_build::ambient_color(32, 0, 255);
    EXPECT_EQ(colours, (std::vector<lightmap_build::AmbientColour>{from_level_info, {104, 0, 0}, from_level_info}));

    // A model without zones still yields one entry, in black, instead of an empty list.
    bsp::BspModel no_zones;
    EXPECT_EQ(lightmap_build::zone_ambient_colors(pass.install.map, pass.install.classes, no_zones),
              (std::vector<lightmap_build::AmbientColour>{{0, 0, 0}}));
}

} // namespace
} // namespace pkg_assets::level

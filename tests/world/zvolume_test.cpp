// Zed spawn volumes: what a map's ZombieVolume actors give the wave spawner,
// the zed classes they filter, and when the player touches a volume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "box_brush.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/zvolume.hpp"

namespace world::zvolume {
namespace {

using ::testing::ElementsAre;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;

// Writes a small level with its script classes, loads it with load_zvolumes and checks the volumes
// and zed classes that come back; two more tests call touch_zvolumes and inside_brush on plain
// brushes. zed_classes supplies the class tree, whose defaults fill in what an actor leaves out,
// and spawn_volumes writes the actors. LevelInstall joins the two into the package set, classes
// and map that the loader reads.
std::vector<ScriptClass> zed_classes()
{
    auto classes = pkg_assets::testing::level_script_classes();
    auto none = [](PropertyWriter&, pkg_assets::testing::PackageWriter&) {};
    classes.push_back({"Volume", "Actor", none});
    // These defaults reach actors that do not write the properties themselves, such as the
    // desirability of 2500 expected of RoomVolume.
    classes.push_back({"ZombieVolume", "Volume", [](PropertyWriter& p, pkg_assets::testing::PackageWriter&) {
                           p.add_float("SpawnDesirability", 2500.0f).add_bool("bVolumeIsEnabled", true);
                       },
                       {{"SpawnDesirability", "FloatProperty"}, {"bVolumeIsEnabled", "BoolProperty"}}});
    // Adds nothing to its parent, so its actor can be left out only because of its class.
    classes.push_back({"ObjectiveZombieVolume", "ZombieVolume", none});
    // ZedClot has no defaults of its own, so the flag 2 and radius 30 expected of it must be
    // inherited from here.
    classes.push_back({"ZedBase", "Actor", [](PropertyWriter& p, pkg_assets::testing::PackageWriter&) {
                           p.add_byte("ZombieFlag", 2).add_float("CollisionRadius", 30.0f);
                       },
                       {{"ZombieFlag", "ByteProperty"}}});
    classes.push_back({"ZedClot", "ZedBase", none});
    return classes;
}

// Writes a brush of one 64 x 64 square at Z = 0 and returns the model's object number. The
// polygons are written first because the model refers to them by the number they get.
std::int32_t square_brush(LevelBuilder& level)
{
    auto& w = level.writer();
    const std::int32_t polys = level.object(
        "Polys", "Polys0",
        pkg_assets::testing::polys_data(w, {{{0, 0, 1}, {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}}}));
    pkg_assets::testing::ModelSpec model;
    model.polys = polys;
    return level.object("Model", "Model0", pkg_assets::testing::model_data(w, model));
}

void spawn_volumes(LevelBuilder& level)
{
    auto& w = level.writer();
    const std::int32_t clot = w.import_class("Engine", "ZedClot");
    const std::int32_t base = w.import_class("Engine", "ZedBase");
    auto door = level.properties();
    const std::int32_t sample_door = level.actor("BHDoorMover", "SampleDoor", door);

    // One entry has a door and the flag, one has the flag but no door, and one has a door but no
    // flag. Only the two with a door come back, the last with its flag false.
    PropertyWriter welded(w), doorless(w), plain(w);
    welded.add_object("DoorActor", sample_door).add_bool("bOnlyWhenWelded", true);
    doorless.add_bool("bOnlyWhenWelded", true);
    plain.add_object("DoorActor", sample_door);
    auto room = level.properties();
    room.add_object("Brush", square_brush(level)).add_vector("Location", 10, 20, 30);
    room.add_struct_array("RoomDoorsList", {welded, doorless, plain});
    room.add_float("MinDistanceToPlayer", 800.0f).add_bool("bNormalZeds", true).add_float("TouchDisableTime", 5.0f);
    // The second element is a null reference. It is kept and read as "None", so the list still has
    // two entries.
    room.add_array("DisallowedZeds", 2, pkg_assets::testing::ref_elements({clot, 0}));
    room.add_array("OnlyAllowedZeds", 1, pkg_assets::testing::ref_elements({base}));
    level.actor("ZombieVolume", "RoomVolume", room);

    auto objective = level.properties();
    objective.add_bool("bObjectiveModeOnly", true);
    level.actor("ZombieVolume", "ObjectiveOnly", objective);
    level.actor("ObjectiveZombieVolume", "OtherClass", level.properties());
    level.actor("ZombieVolume", "Bare", level.properties());
    level.level();
}

TEST(ZedSpawnVolumes, ReadFromTheMapWithTheirDoorsAndFilters)
{
    const LevelInstall install(spawn_volumes, zed_classes());
    havenrun::EventCapture events;
    // One unknown class, one written in another case and one without a package part. The two that
    // are not found are only warned about, and the loader goes on with the rest.
    const ZedSpawnVolumes loaded =
        load_zvolumes(install.set, install.classes, install.map, {"Engine.Missing", "Engine.zedCLOT", "NoDot"});

    ASSERT_EQ(loaded.volumes.size(), 2u) << "objective-only volumes and other classes are left out";
    const ZedSpawnVolume& room = loaded.volumes[0];
    EXPECT_EQ(room.name, "RoomVolume");
    EXPECT_EQ(room.location, glm::vec3(10, 20, 30));
    ASSERT_EQ(room.brush.size(), 1u);
    // The brush is moved by the actor's location: corner (64, 64, 0) plus (10, 20, 30) is (74, 84,
    // 30).
    EXPECT_EQ(room.brush[0][2], glm::vec3(74, 84, 30));
    EXPECT_THAT(room.room_doors, ElementsAre(RoomDoor{"SampleDoor", true}, RoomDoor{"SampleDoor", false}));
    EXPECT_EQ(room.spawn_desirability, 2500.0f) << "the class default";
    EXPECT_EQ(room.min_distance_to_player, 800.0f);
    EXPECT_TRUE(room.normal_zeds);
    EXPECT_FALSE(room.massive_zeds);
    EXPECT_TRUE(room.enabled);
    EXPECT_EQ(room.touch_disable_time, 5.0f);
    EXPECT_THAT(room.disallowed_zeds, ElementsAre("ZedClot", "None"));
    EXPECT_THAT(room.only_allowed_zeds, ElementsAre("ZedBase"));
    // The lowest float stands for never touched, since no clock time comes before it.
    EXPECT_EQ(room.touched_until, std::numeric_limits<float>::lowest());
    EXPECT_FALSE(room.was_inside);

    const ZedSpawnVolume& bare = loaded.volumes[1];
    EXPECT_EQ(bare.name, "Bare");
    EXPECT_TRUE(bare.brush.empty());
    EXPECT_TRUE(bare.room_doors.empty());
    // Neither the actor nor ZombieVolume's defaults set this value or the two after it.
    EXPECT_EQ(bare.min_distance_to_player, 600.0f);
    EXPECT_EQ(bare.touch_disable_time, 10.0f);
    EXPECT_EQ(bare.zombie_count_multi, 1.0f);

    ASSERT_EQ(loaded.zed_classes.size(), 1u);
    // The key is lower case throughout, so a lookup must lower the name first.
    const auto clot = loaded.zed_classes.find("engine.zedclot");
    ASSERT_NE(clot, loaded.zed_classes.end()) << "found by a name differing only in case, kept lower-cased";
    EXPECT_EQ(clot->second.zombie_flag, 2);
    EXPECT_EQ(clot->second.collision_radius, 30.0f);
    EXPECT_EQ(clot->second.collision_height, 44.0f);
    // The names run from ZedBase down to the class itself; Actor, the parent of ZedBase, is not
    // among them.
    EXPECT_THAT(clot->second.filter_names, ElementsAre("ZedBase", "ZedClot"));
    EXPECT_THAT(events.fields_of("zvolume_warning"), ElementsAre("reason=class_not_found class=Engine.Missing",
                                                                 "reason=class_not_found class=NoDot"));
}

TEST(ZedSpawnVolumes, TouchedWhenThePointEntersNotWhileItStays)
{
    ZedSpawnVolume volume;
    volume.name = "Box";
    volume.brush = world::testing::box_brush(glm::vec3(0.0f), glm::vec3(1.0f));
    volume.touch_disable_time = 10.0f;
    ZedSpawnVolume empty;
    empty.name = "NoBrush";
    std::vector<ZedSpawnVolume> volumes{volume, empty};
    const glm::vec3 inside(0.5f), outside(2.0f);

    havenrun::EventCapture events;
    struct Step { float now; glm::vec3 point; float until; };
    // Entering sets the time to now plus 10: 100 gives 110. Leaving does not clear it, but it lets
    // the next entry count, so 130 gives 140. The steps share the volumes and depend on their
    // order.
    const Step steps[] = {
        {90.0f, outside, std::numeric_limits<float>::lowest()},
        {100.0f, inside, 110.0f},
        {105.0f, inside, 110.0f}, // staying inside changes nothing
        {120.0f, outside, 110.0f},
        {130.0f, inside, 140.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        touch_zvolumes(volumes, step.point, step.now);
        EXPECT_EQ(volumes[0].touched_until, step.until);
        EXPECT_EQ(volumes[1].touched_until, std::numeric_limits<float>::lowest()) << "an empty brush holds no point";
    }
    // Only the two entries log, not the steps that stay inside or leave.
    EXPECT_THAT(events.fields_of("zvolume_touched"), ElementsAre("volume=Box until=110", "volume=Box until=140"));
}

TEST(InsideBrushBoxed, AnswersAsTheFullTestDoes)
{
    // A closed box, a lone square (open: parity counts its one crossing) and a
    // rotated triangle fan, with points all around and on their faces.
    const std::vector<VolumeBrush> brushes{
        world::testing::box_brush({-50, 0, 10}, {50, 80, 60}),
        {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}},
        {{{0, 0, 0}, {30, 10, 5}, {20, 40, 25}, {-10, 30, 15}}, {{0, 0, 0}, {20, 40, 25}, {-5, 5, 40}}},
    };
    // A fixed seed gives the same points on each run, so a failure can be repeated. The
    // multiplication wraps, which is well defined for unsigned values.
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        // Uses the upper 16 bits as a fraction from 0 up to but not including 1, which gives
        // coordinates from -120 up to 120, beyond each brush on all sides.
        return static_cast<float>(state >> 16) / 65536.0f * 240.0f - 120.0f;
    };
    for (const VolumeBrush& brush : brushes) {
        const std::optional<BrushBox> box = brush_box(brush);
        ASSERT_TRUE(box);
        std::size_t inside = 0;
        for (int i = 0; i < 4000; ++i) {
            glm::vec3 p(next(), next(), next());
            // Random points would hardly ever fall exactly on a face. Every fourth is put on the
            // box's lower edge, where a wrong strict or loose comparison in the quick test would
            // disagree with the full one.
            if (i % 4 == 0)
                p.z = box->min.z; // on the lowest face's plane
            const bool full = inside_brush(brush, p);
            ASSERT_EQ(inside_brush(brush, *box, p), full) << p.x << " " << p.y << " " << p.z;
            inside += full ? 1 : 0;
        }
        // Without a point inside, two tests that both said no to everything would pass.
        EXPECT_GT(inside, 0u);
    }
    // A brush without polygons has no extent, so there is no box to return.
    EXPECT_FALSE(brush_box({}));
}

} // namespace
} // namespace world::zvolume

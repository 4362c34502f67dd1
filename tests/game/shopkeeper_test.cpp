// The shopkeepers' idle clock, their freeze beyond the cull distance and the
// list of which figure stands at which shop.
#include "game/shopkeeper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "core/world.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

namespace game::shopkeeper {
namespace {

// The clock counts frames: with a 10-frame idle at 5 frames a second, half a second adds 2.5. The
// third step adds 1.2 * 5 = 6 to 5.0, and 11 wraps to 1.0. That step also stands exactly at 1000,
// so the cull distance itself still counts as near enough to pose.
TEST(Shopkeeper, FreezesBeyondItsCullDistanceAndResumesItsAdvancedTime)
{
    Shopkeeper figure;
    figure.cull_distance = 1000.0f;
    const IdleTiming timing{10.0f, 5.0f};
    EXPECT_TRUE(advance_figure(figure, timing, 0.5f, 900.0f));
    EXPECT_FLOAT_EQ(figure.time, 2.5f);
    // The return value says only whether to pose the figure. Time must advance even when it is
    // false, or a figure coming back into range would resume from a stale frame.
    EXPECT_FALSE(advance_figure(figure, timing, 0.5f, 1500.0f)) << "not posed out there";
    EXPECT_FLOAT_EQ(figure.time, 5.0f) << "its clock runs on";
    EXPECT_TRUE(advance_figure(figure, timing, 1.2f, 1000.0f));
    EXPECT_FLOAT_EQ(figure.time, 1.0f) << "wrapped at the frame count";
    figure.cull_distance = 0.0f;
    EXPECT_TRUE(advance_figure(figure, timing, 0.1f, 1e9f)) << "no cull distance: always posed";
}

// TraderLeft lies sqrt(600² + 800²) = 1000 units from ShopA and is listed, while TraderRight at
// 1001 is not, which pins the limit from both sides. ShopB is far from both figures and still gets
// an entry with an empty list.
TEST(Shopkeeper, FiguresNearEachShop)
{
    const std::string text = shop_traders_text({"ShopA", "ShopB"}, {{0, 0, 0}, {5000, 0, 0}},
                                               {{"TraderLeft", {600, 800, 0}}, {"TraderRight", {0, 0, 1001}}});
    EXPECT_EQ(text, "ShopA:[TraderLeft@1000] ShopB:[]");
}

// The order of the steps matters. Point (2, 0, 0) less the origin is (1, 0, 0), the mesh scale
// makes it (2, 0, 0), the turn takes it to (0, 2, 0), the draw scale gives (0, 6, 0) and the pivot
// adds 10 in z. Scaling before subtracting the origin, or applying the draw scale before the turn,
// would give another y.
TEST(Shopkeeper, TransformsMeshPointsIntoTheFiguresFrame)
{
    Shopkeeper figure;
    figure.mesh_origin = {1, 0, 0};
    figure.mesh_scale = {2, 2, 2};
    // glm::mat3 takes columns, so the first vector is where the x axis ends up: +x turns to +y.
    figure.rot_origin = glm::mat3(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)); // a quarter turn
    figure.draw_scale = {1, 3, 1};
    figure.pre_pivot = {0, 0, 10};
    const glm::vec3 p = figure_point(figure, {2, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 6.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
}

namespace t = pkg_assets::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

std::vector<t::ScriptClass> locker_classes()
{
    std::vector<t::ScriptClass> classes = t::level_script_classes();
    classes.push_back({"WeaponLocker", "Actor", {}});
    // ShopKeeper derives from WeaponLocker, so the actor of this class is found only if the spawn
    // follows the class chain and does not stop at one exact name.
    classes.push_back({"ShopKeeper", "WeaponLocker", {}});
    return classes;
}

// Figures of a mesh with an idle ("Traders.Banner") and one without ("Plain.Banner").
struct LockerLevel {
    t::LevelInstall install;
    core::World world;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;

    LockerLevel()
        : install(
              [](t::LevelBuilder& level) {
                  t::PackageWriter& writer = level.writer();
                  const auto mesh_of = [&](const char* package) {
                      // Both meshes are called Banner and differ only by the package that holds
                      // them, so a lookup by object name alone would mix them up.
                      return writer.add_import(
                          {"Engine", "SkeletalMesh", writer.add_import({"Core", "Package", 0, package}), "Banner"});
                  };
                  // Left, Right and Hidden refer to the same import, which lets the test see that
                  // a mesh is turned into a model once.
                  const std::int32_t idle = mesh_of("Traders"), plain = mesh_of("Plain");
                  const auto figure = [&](const char* cls, const char* name, std::int32_t mesh, float x, bool hidden) {
                      auto p = level.properties();
                      p.add_object("Mesh", mesh).add_vector("Location", x, 0.0f, 0.0f);
                      if (hidden)
                          p.add_bool("bHidden", true);
                      level.actor(cls, name, p);
                  };
                  figure("WeaponLocker", "Left", idle, 0.0f, false);
                  figure("ShopKeeper", "Right", idle, 64.0f, false);
                  figure("WeaponLocker", "Hidden", idle, 128.0f, true);
                  figure("WeaponLocker", "Still", plain, 192.0f, false);
                  level.level();
              },
              locker_classes())
    {
        t::BannerPackageSpec with_idle;
        // The upper-case spelling and the second place in the list are both deliberate test input:
        // the idle has to be found as index 1.
        with_idle.sequences = {"Fly", "IDLE"};
        t::BannerPackageSpec without;
        without.sequences = {"Fly"};
        t::InstallWriter(install.dir.path())
            .package("Animations", "Traders.ukx", t::banner_package(with_idle))
            .package("Animations", "Plain.ukx", t::banner_package(without));
        // The set is opened after both packages are on disk, and the class index and the map are
        // then read from that set, so these three lines must keep their order.
        install.set = pkg_assets::package_set::open(install.dir.path());
        install.classes = pkg_assets::class_defaults::build_class_index(install.set);
        install.map = pkg_assets::package_set::load_package(install.set, "Test");
    }

    void spawn()
    {
        core::Commands commands(world);
        spawn_shopkeepers(commands, install.set, install.classes, install.map, {meshes, images, materials});
        // The spawns are queued in the command buffer, so the world is flushed before a test looks
        // for entities.
        world.flush();
    }
};

TEST(ShopkeeperSpawn, OneModelPerMeshAndSkinsHiddenOnesSkipped)
{
    const havenrun::EventCapture events;
    LockerLevel level;
    level.spawn();
    // Four actors are placed. Hidden is dropped, leaving three, and Left and Right share one mesh,
    // leaving two models.
    EXPECT_THAT(events.fields_of("shopkeepers_ready"), ElementsAre("count=3 models=2"));
    EXPECT_THAT(events.fields_of("shopkeeper_skipped"), ElementsAre("actor=Hidden reason=bHidden"));
    const auto models = events.fields_of("shopkeeper_model");
    ASSERT_THAT(models, SizeIs(2));
    EXPECT_THAT(models[0], HasSubstr(R"( sequences=["Fly", "IDLE"] idle=Some(1) )"));
    EXPECT_THAT(models[1], HasSubstr(" idle=None idle_frames=0 idle_rate=0.0 "));
    EXPECT_THAT(events.fields_of("shopkeeper_spawned"),
                ElementsAre(StartsWith("actor=Left at_gu=(0, 0, 0) "), StartsWith("actor=Right at_gu=(64, 0, 0) "),
                            StartsWith("actor=Still at_gu=(192, 0, 0) ")));
    std::vector<std::string> names;
    for (const core::Entity e : level.world.entities_with<Shopkeeper>()) {
        const Shopkeeper& figure = *level.world.get<Shopkeeper>(e);
        // A figure whose mesh has no idle is still spawned, just without a clock to run, and is
        // marked here with " still".
        names.push_back(figure.name + (figure.idle ? "" : " still"));
    }
    EXPECT_THAT(names, ElementsAre("Left", "Right", "Still still"));
    ASSERT_THAT(level.world.resource<ShopkeeperModels>().models, SizeIs(2));
}

} // namespace
} // namespace game::shopkeeper

// The real program loads the projectile classes' models and the zed gun's
// beam texture once at start-up:
// by a class's static-mesh reference text, else by its mesh defaults; its
// shotgun pellets fly past a zed to the far wall, and those that strike it go
// through the zed-damage step.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleProjectileRun, LoadsTheProjectileModelsAtStartUp)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto loaded = run.fields_of("projectile_model_loaded");
    ASSERT_THAT(loaded, SizeIs(19));
    EXPECT_EQ(loaded.front(), "class=BHMod.ZEDGunProjectile draw_scale=1");
    EXPECT_EQ(loaded.back(), "class=BHMod.NailGunProjectile draw_scale=3") << "loaded by its reference text";
    EXPECT_THAT(loaded, Contains("class=BHMod.HuskGunProjectile_Strong draw_scale=1.5")) << "inherited";
    EXPECT_THAT(run.fields_of("projectile_model_error"), SizeIs(0));
    EXPECT_THAT(run.fields_of("zed_beam_ready"), ElementsAre(HasSubstr(" texture=true")));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

TEST(SampleProjectileRun, ShotgunPelletsFlyThroughTheZedToTheFarWall)
{
    const pkg_assets::testing::TempDir temp;
    // The zed stops 156 units ahead of the player; the shotgun comes up on its slot key.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 120 --zed --zed-at -100,0,45 "
                                                    "--give BHMod.Shotgun --input 8:toggle_zeds,20:3,80:fire");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("pellet_shot"), SizeIs(1));
    EXPECT_THAT(run.fields_of("projectile_wall"), SizeIs(7)) << "a pellet passes the zed it strikes";
    // How many pellets strike depends on where the zed stood when it stopped;
    // each that does goes through the damage step.
    const auto struck = run.fields_of("projectile_hit");
    EXPECT_THAT(struck, Each(HasSubstr(" weapon=Shotgun zed=0 cylinder=")));
    const auto hits = run.fields_of("hit");
    EXPECT_THAT(hits, SizeIs(struck.size()));
    EXPECT_THAT(hits, Each(StartsWith("weapon=Shotgun zed=0 ")));
}

} // namespace
} // namespace havenrun::sample

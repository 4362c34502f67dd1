// The real program loads the projectile classes' models once at start-up:
// by a class's static-mesh reference text, else by its mesh defaults; its
// shotgun pellets strike a zed and go through the zed-damage step.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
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
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

TEST(SampleProjectileRun, ShotgunPelletsStrikeAStandingZed)
{
    const pkg_assets::testing::TempDir temp;
    // The zed stands still 156 units ahead of the player; the shotgun comes up on its slot key.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 120 --zed --zed-at -100,0,45 "
                                                    "--give BHMod.Shotgun --input 8:toggle_zeds,20:3,80:fire");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("pellet_shot"), SizeIs(1));
    const auto struck = run.fields_of("projectile_hit");
    ASSERT_THAT(struck, Not(IsEmpty()));
    EXPECT_THAT(struck, Each(HasSubstr(" weapon=Shotgun zed=0 cylinder=main ")));
    const auto hits = run.fields_of("hit");
    ASSERT_THAT(hits, SizeIs(struck.size())) << "every pellet that strikes goes through the damage step";
    EXPECT_THAT(hits.front(), StartsWith("weapon=Shotgun zed=0 "));
    EXPECT_THAT(hits.front(), HasSubstr(" killed=false ")) << "130 health outlasts the first pellet";
    EXPECT_THAT(run.fields_of("projectile_wall"), SizeIs(7)) << "the pellets fly on through the zed to the far wall";
}

} // namespace
} // namespace havenrun::sample

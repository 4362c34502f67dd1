// The real program loads the projectile classes' models once at start-up:
// by a class's static-mesh reference text, else by its mesh defaults.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::SizeIs;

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

} // namespace
} // namespace havenrun::sample

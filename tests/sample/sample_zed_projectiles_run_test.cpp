// The real program loads the husk's fireball, the boss's rocket and the bile
// glob from the sample install once at start-up, with their sounds.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;

TEST(SampleZedProjectilesRun, LoadsTheFireballRocketAndGlobModels)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("fireball_loaded"),
                ElementsAre("class=BHChar.HuskFireProjectile draw_scale=1.25", "class=BHChar.BossLAWProj draw_scale=0.5"));
    EXPECT_THAT(run.fields_of("vomit_loaded"), ElementsAre("class=BHMod.BHBloatVomit draw_scale=0.75"));
    bool preloaded = false;
    for (const std::string& line : run.fields_of("sound_preload"))
        preloaded = preloaded || line.starts_with("what=fireballs sounds=4 missing=0 ");
    EXPECT_TRUE(preloaded);
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

} // namespace
} // namespace havenrun::sample

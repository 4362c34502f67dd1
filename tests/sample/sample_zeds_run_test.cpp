// The real program loads the sample install's ten zed classes, their ragdoll,
// the Patriarch's table, the stumps and the gibs once at start-up.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleZedsRun, LoadsTheTenZedClassesAtStartUp)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto loaded = run.fields_of("zed_class_loaded");
    ASSERT_THAT(loaded, SizeIs(10));
    EXPECT_THAT(loaded[0], StartsWith("class=BHChar.ZombieClot_STANDARD bones=19 triangles=504 "));
    EXPECT_THAT(loaded[9], StartsWith("class=BHChar.ZombieBoss_STANDARD "));
    EXPECT_THAT(loaded, Each(HasSubstr(" death_hold_frame=3 ")));
    EXPECT_THAT(loaded, Each(HasSubstr(" head_bone=Some(\"CHR_Head\") ")));
    EXPECT_THAT(run.fields_of("ragdoll_loaded"), SizeIs(10));
    EXPECT_THAT(run.fields_of("ragdoll_loaded")[0], StartsWith("class=BHChar.ZombieClot_STANDARD ragdoll=BH_Zed parts=3 "));
    EXPECT_THAT(run.fields_of("boss_loaded"),
                ElementsAre("class=BHChar.ZombieBoss_STANDARD claw_hits=[0.4] claw_range=85 impale_hits=[0.25, 0.75] "
                            "impale_range=45"));
    EXPECT_THAT(run.fields_of("zed_door_bash_anim"), Each(HasSubstr(" frames=10 notifies=[DoorBashHit@6.00]")));
    EXPECT_THAT(run.fields_of("gore_piece_loaded"), SizeIs(30));
    EXPECT_THAT(run.fields_of("gore_stump_loaded"), SizeIs(3));
    EXPECT_THAT(run.fields_of("gore_gib_loaded"),
                ElementsAre("class=BHMod.BHGibBrain parts=1 draw_scale=0.5", "class=BHMod.BHGibBrainb parts=1 draw_scale=0.5"));
    EXPECT_THAT(run.fields_of("zed_classes_ready"), ElementsAre(StartsWith("count=10 seconds=")));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

// The tall kinds stand above their collision cylinder: shots aimed at their
// heads must still strike them, not fly over them into the wall behind.
TEST(SampleZedsRun, ShotsAimedAtATallZedsHeadStrikeIt)
{
    std::string input;
    for (int at = 60; at < 300; at += 10)
        input += fmt::format("{}{}:aim_zed,{}:fire", input.empty() ? "" : ",", at, at + 1);
    for (const char* kind : {"scrake", "fleshpound", "patriarch"}) {
        SCOPED_TRACE(kind);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run =
            run_program(temp.path(), fmt::format("--map Sample --window 160x90 --frames 320 --spawn {} --input {}",
                                                 kind, input),
                        FIXED_STEP + " BH_SEED=1");
        ASSERT_EQ(run.status, 0) << run.console;
        std::size_t aimed = 0, hits = 0;
        for (const std::string& aim : run.fields_of("scripted_aim"))
            aimed += aim.starts_with("zed=0 ") ? 1 : 0;
        for (const std::string& hit : run.fields_of("hit"))
            hits += hit.find(" zed=0 ") != std::string::npos ? 1 : 0;
        // A shot fired as the zed steps aside may miss; most strike it.
        ASSERT_GT(aimed, 2u);
        EXPECT_GE(hits, aimed / 2) << "of " << aimed << " aimed shots";
    }
}

} // namespace
} // namespace havenrun::sample

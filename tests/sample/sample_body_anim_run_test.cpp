// The sample character has every sequence its pawn class names, the preview's
// idle and the switch and death sequences, and the program spawns its body.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;

TEST(SampleBodyAnimRun, TheSampleCharacterHasEverySequenceItsBodyPlays)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto loaded = run.fields_of("body_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    for (const char* name : {"\"TurnL\"", "\"JumpF_Takeoff\"", "\"JumpR_Land\"", "\"Jump_Mid\"", "\"HitB\"",
                             "\"Blend_Rifle\"", "\"Profile_idle\"", "\"Weapon_Switch\"", "\"DeathF\""})
        EXPECT_THAT(loaded[0], HasSubstr(name));
    EXPECT_TRUE(run.fields_of("body_anims_missing").empty());
    EXPECT_THAT(run.fields_of("body_spawned"),
                ::testing::ElementsAre(::testing::StartsWith("character=Veverede_Rariv local=true parts=1 ")));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

} // namespace
} // namespace havenrun::sample

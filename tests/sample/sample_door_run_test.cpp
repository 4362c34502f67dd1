// What the real program does with the sample map's door, driven only by its
// options and scripted input.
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
using ::testing::IsEmpty;
using ::testing::Not;

TEST(SampleDoorRun, TheMapEventOfItsTriggerOpensTheDoorAndBreakDoorsBreaksIt)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --window 160x90 --frames 40 "
                                                                "--input 5:event:SampleEntered,25:break_doors",
                                                                SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("doors_loaded"), ElementsAre(HasSubstr("doors=1 trader_doors=1 colliders=2 triggers=1 ")));
    // The event the trigger beside the start fires, raised by the scripted input, reaches the door it names.
    EXPECT_THAT(run.fields_of("event"), Contains(HasSubstr("doors=[SampleDoor]")));
    EXPECT_THAT(run.fields_of("door"), Contains(HasSubstr("door=SampleDoor event=open ")));
    EXPECT_THAT(run.fields_of("door_broken"), ElementsAre("door=SampleDoor effect=BHMod.BHDoorExplodeWood"));
}

// The yard's store pen is shut by a door that starts welded and that zeds
// leave alone: a zed after the player inside walks up to it and never bashes it.
TEST(SampleDoorRun, AZedNeverBashesTheWeldedDoorItsMoverTellsZedsToIgnore)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(),
                                       "--map Sample-Waves --window 160x90 --god --zed --zed-at 900,700,45 --frames 300 "
                                       "--input '5:warp:450;700;50;0'",
                                       FIXED_STEP + " BH_SEED=1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("doors_loaded"), ElementsAre(HasSubstr(" start_sealed=[PenDoor:100] ")));
    // Seen ahead on its way, the door starts a bash that ends before the first blow.
    EXPECT_THAT(run.fields_of("zed_door_bash"), Contains("id=0 door=2 end reason=zombies_ignore"));
    EXPECT_THAT(run.fields_of("zed_door_attack"), Each(Not(HasSubstr("door=PenDoor "))));
    EXPECT_THAT(run.fields_of("zed_door_bash"), Each(Not(HasSubstr("door=PenDoor start weld="))))
        << "walking into it starts no bash";
    EXPECT_THAT(run.fields_of("door_broken"), IsEmpty());
}

} // namespace
} // namespace havenrun::sample

// What the real program does with the sample map's door, driven only by its
// options and scripted input.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

} // namespace
} // namespace havenrun::sample

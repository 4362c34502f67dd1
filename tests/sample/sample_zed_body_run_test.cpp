// The real program poses and skins the zed it puts on the sample map: the
// body channel blends between sequences and the head stands on the posed
// skeleton, where a scripted aim finds it. The zed spawns on the lift's pad and
// lands after about a second: the run goes by the fixed step, so a fast machine's
// ninety frames still reach the landing and the walk's tween.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SampleZedBodyRun, TheSpawnedZedIsPosedAndBlends)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --frames 90 --zed --input 80:aim_zed", FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("zed_spawned"), Contains(StartsWith("id=0 ")));
    const auto tweens = run.fields_of("zed_anim_tween");
    EXPECT_THAT(tweens, Contains(AllOf(StartsWith("id=0 sequence="), HasSubstr(" start"))));
    EXPECT_THAT(tweens, Contains(AllOf(StartsWith("id=0 sequence="), HasSubstr(" end"))));
    EXPECT_THAT(run.fields_of("scripted_aim"), Contains(AllOf(StartsWith("zed=0 "), HasSubstr(" head=true"))));
}

} // namespace
} // namespace havenrun::sample

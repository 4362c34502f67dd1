// The real program's zeds fight on the sample map: the clot of --zed grabs at
// the player as it walks on, a scripted siren screams at him, and the stalker's glow loads
// from the sample's "BHX" package. At 20 frames a second the 260 frames give
// the clot, which may start 600 units off, thirteen seconds to reach and grab;
// on a loaded machine the siren, which stands nearer, may claw first. The
// scream throws the player far, and lavapipe's anisotropic filtering of a
// floor seen at a grazing angle then costs minutes a frame: filtering is off.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleZedAttackRun, AClotClawsAndASirenScreams)
{
    const pkg_assets::testing::TempDir temp;
    // Twenty steps a second, as the frame cap: 260 frames are 13 game seconds
    // at any load.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 20 --frames 260 --god --zed "
                                                    "--anisotropy 1 --input 30:spawn_siren",
                                       "BH_FIXED_STEP=20");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto glow = run.fields_of("stalker_glow_loaded");
    ASSERT_THAT(glow, SizeIs(1));
    EXPECT_THAT(glow[0], StartsWith("final_blend=BHX.StalkerGlow frame_buffer_blending=3 shader=BHX.GlowShader "));
    EXPECT_THAT(glow[0], HasSubstr(" size=16x16 "));
    EXPECT_THAT(run.fields_of("zed_attack"), Contains(AllOf(StartsWith("id=0 sequence=ClotGrapple"),
                                                            HasSubstr(" layered=true "))));
    // The clot's grab or, when the siren stood nearer, her claw.
    EXPECT_THAT(run.fields_of("zed_melee_hit"),
                Contains(AllOf(AnyOf(StartsWith("id=0 sequence=ClotGrapple"), HasSubstr(" sequence=Claw ")),
                               HasSubstr(" hit=1/1 "))));
    EXPECT_THAT(run.fields_of("zed_ranged_attack"), Contains(StartsWith("id=1 sequence=Siren_Scream ")));
    EXPECT_THAT(run.fields_of("siren_scream"), Contains(AllOf(StartsWith("id=1 "), HasSubstr(" target=local"))));
    EXPECT_THAT(run.fields_of("stalker_glow_error"), IsEmpty());
}

} // namespace
} // namespace havenrun::sample

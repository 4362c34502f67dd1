// The real program on the sample install: the pistol's torch comes on with
// the scripted flashlight key, lights the map ahead and shows its shine, and
// the pistol's muzzle light is set up for its shots.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Clocks a thirtieth of a second a frame (the runs get FIXED_STEP): the beam
// is logged once a second of game time, and the run ends with its screenshot,
// so the key at frame 20 leaves it more than a second to be logged.
const char* const OPTIONS = "--map Sample --window 160x120 --fps 30 --frames 80 --screenshot 55 --anisotropy 1";

Picture screenshot_of(const std::filesystem::path& folder, const ProgramRun& run)
{
    const auto shots = run.fields_of("screenshot");
    EXPECT_EQ(shots.size(), 1u);
    return shots.size() == 1 ? read_png(folder / screenshot_file(shots[0])) : Picture{};
}

TEST(SampleFlashlightRun, TheTorchComesOnAndLightsTheMapAhead)
{
    const pkg_assets::testing::TempDir dark_dir;
    const ProgramRun dark = run_program(dark_dir.path(), OPTIONS, FIXED_STEP);
    ASSERT_EQ(dark.status, 0) << dark.console;
    EXPECT_THAT(dark.fields_of("muzzle_light_enabled"), ElementsAre("on=true"));
    EXPECT_THAT(dark.fields_of("flashlight_shine"),
                ElementsAre(StartsWith("mesh=BHWeaponModels.TacShine loaded=true parts=1 ")));
    EXPECT_FALSE(dark.fields_of("flashlight_shine").empty() ||
                 dark.fields_of("flashlight_shine")[0].find(" draw_scale=0.15") == std::string::npos);
    EXPECT_TRUE(dark.fields_of("flashlight_beam").empty());

    const pkg_assets::testing::TempDir lit_dir;
    const ProgramRun lit = run_program(lit_dir.path(), std::string(OPTIONS) + " --input 20:flashlight,60:fire", FIXED_STEP);
    ASSERT_EQ(lit.status, 0) << lit.console;
    EXPECT_THAT(lit.fields_of("flashlight_key"), ElementsAre("weapon=\"9mm Tactical\" action=alt_fire"));
    EXPECT_THAT(lit.fields_of("flashlight_toggle"),
                ElementsAre("weapon=\"9mm Tactical\" on=true battery=500 percent=100 request=alt_fire"));
    const auto beams = lit.fields_of("flashlight_beam");
    ASSERT_FALSE(beams.empty());
    EXPECT_THAT(beams.back(), StartsWith("weapon=BHMod.Single start=("));
    EXPECT_THAT(lit.fields_of("flashlight_shine_shown"), ElementsAre(StartsWith("show=true parts=1 ")));
    // The shot's light itself lasts 0.15 s, less than a frame of a loaded machine: its
    // switching on is checked with a driven clock; here the pistol's light is set up.
    EXPECT_THAT(lit.fields_of("muzzle_light_setup"),
                ::testing::Contains(StartsWith("who=local weapon=BHMod.Single light=type=1 effect=0 hue=30 ")));
    EXPECT_TRUE(lit.complaints().empty()) << lit.complaints().front();

    // The back wall where the beam points, 15 m ahead, is brighter lit, and
    // the ceiling above it is as it was (the picture is taken before the
    // shot's recoil turns the view).
    const Picture before = screenshot_of(dark_dir.path(), dark);
    const Picture after = screenshot_of(lit_dir.path(), lit);
    ASSERT_EQ(before.width, 160u);
    ASSERT_EQ(after.width, 160u);
    EXPECT_GT(mean_brightness(after, 60, 40, 90, 60), mean_brightness(before, 60, 40, 90, 60) + 2.0);
    EXPECT_EQ(mean_brightness(after, 0, 0, 160, 20), mean_brightness(before, 0, 0, 160, 20));
}

} // namespace
} // namespace havenrun::sample

// What the real program shows of the HUD on the sample install: the loader's
// lines, a dump of a frame's quads, and the health digits on screen.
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

// One run supplies every check here. The log lines prove what was loaded, the dump proves where
// the quads were laid out, and the picture proves that they reached the screen.
TEST(SampleHudRun, LoadsTheHudClassAndDrawsIt)
{
    const pkg_assets::testing::TempDir temp;
    // The dump at frame 30 and the screenshot at frame 32 both come before the limit of 40, so the
    // run cannot end without them.
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 640x480 --frames 40 --input 30:hud_dump --screenshot 32");
    ASSERT_EQ(run.status, 0) << run.console;
    // ElementsAre with one string demands exactly one such log line, matched whole, so a single
    // font moved into the missing list fails it.
    EXPECT_THAT(run.fields_of("hud_fonts"),
                ElementsAre("loaded=[QVFonts.QVBtsrmVr28DS:1pages QVFonts.QVBtsrmVr26DS:1pages "
                            "QVFonts.QVBtsrmVr24DS:1pages QVFonts.QVBtsrmVr22DS:1pages QVFonts.QVBtsrmVr20DS:1pages "
                            "QVFonts.QVBtsrmVr18DS:1pages QVFonts.QVBtsrmVr16DS:1pages QVFonts.QVBtsrmVr14DS:1pages "
                            "QVFonts.QVBtsrmVr12DS:1pages] missing=[]"));
    EXPECT_THAT(run.fields_of("hud_waiting_fonts"),
                ElementsAre("loaded=(Some(\"QVFonts.QVBtsrmVr26\"), Some(\"QVFonts.QVBtsrmVr18\"))"));
    const auto splashes = run.fields_of("hud_splashes");
    // An ASSERT, because splashes[0] is read next and an empty list would be indexed out of range.
    ASSERT_EQ(splashes.size(), 1u);
    EXPECT_THAT(splashes[0], StartsWith("ZombieMelee:texture=Some("));
    EXPECT_THAT(splashes[0], HasSubstr(",time=1.2,wobble=Some(Oscillator { rate: (0.5, 0.25), phase: (0.0, 0.0), "
                                       "amplitude: (0.05, 0.1), kind: (1, 0) })"));
    EXPECT_THAT(splashes[0], testing::Not(HasSubstr("gore=None")));
    const auto loaded = run.fields_of("hud_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    // The prefix stops at the texture count, which is left free; the next check picks the line up
    // again after that number.
    EXPECT_THAT(loaded[0], StartsWith("sprites=34 numerics=12 textures="));
    EXPECT_THAT(loaded[0], HasSubstr(" missing_textures=[] absent=[] alpha=255 weapons=20 layouts=[boomstick:Shotgun "
                                           "crossbow:Single(\"ArrowheadIcon\") flamethrower:Flamethrower "
                                           "huskgun:Single(\"HuskAmmoIcon\") m79grenadelauncher:Single(\"M79Icon\") "
                                           "pipebombexplosive:Single(\"PipeBombIcon\") shotgun:Shotgun zedgun:ZedGun]"));
    EXPECT_THAT(run.fields_of("hud_perk_icons"), ElementsAre("icons=7 stars=2 star_size=12 scale=1"));
    EXPECT_THAT(run.fields_of("hud_health_bar"), ElementsAre("white=true length=50 height=6 cutoff=3000"));
    const auto bar = run.fields_of("hud_weapon_bar");
    ASSERT_EQ(bar.size(), 1u);
    // 20/20 has to agree with weapons=20 in the hud_loaded line above.
    EXPECT_THAT(bar[0], StartsWith("x=0.3 y=0.1 box_w=0.08 box_h=0.06 border=0.005 fade=0.25 "
                                   "background=Some(Vec2(32.0, 32.0)) selected_background=Some(Vec2(32.0, 32.0)) "
                                   "weapons_with_images=20/20"));

    const auto dumps = run.fields_of("hud_dump");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_THAT(dumps[0], StartsWith("window=640x480 weapon="));
    // The leading space stops a name from matching the tail of a longer one, and the space after a
    // corner stops 479 from matching 4790. Only the two health quads have their places pinned; the
    // others need just be present.
    for (const char* quad : {" HealthBG:(8,451)-(72,479) ", " HealthDigits[0]:(36,457)-(48,473) ", " ArmorBG:",
                             " ArmorDigits[0]:", " CashIcon:", " CashDigits[0]:"})
        EXPECT_THAT(dumps[0], HasSubstr(quad));
    EXPECT_THAT(run.complaints(), testing::IsEmpty());

    // The health digits, white glyphs tinted HUD red, over the dark health box.
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 1u);
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    // The pixel boxes below are written for a picture 640 wide, so another width would make them
    // sample the wrong places.
    ASSERT_EQ(picture.width, 640u);
    const auto red = [](Rgb c) { return c.r > 180 && c.g < 90 && c.b < 90; };
    // The box starts at the first digit's corner from the dump. Digits are 12 wide, so 36 to 72
    // has room for three.
    EXPECT_GE(share(picture, 36, 457, 72, 473, red), 0.15);
    // The counter-check: the middle of the view must hold almost no such red, so a picture tinted
    // red all over cannot pass as digits.
    EXPECT_LE(share(picture, 100, 200, 540, 400, red), 0.02);
    const auto rim = [](Rgb c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    // Just the top two rows of HealthBG, across its full width from 8 to 72.
    EXPECT_GE(share(picture, 8, 451, 72, 453, rim), 0.8) << "the box's light rim";
}

// Warped into the pain volume, the player is hurt and the gore splash covers the view.
TEST(SampleHudRun, AHurtShowsTheSplash)
{
    const pkg_assets::testing::TempDir temp;
    // The warp comes at frame 5 and the picture at frame 10, leaving five frames for the hurt to
    // happen and its splash to be drawn.
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 320x240 --frames 14 --input '5:warp:384;416;50;0' --screenshot 10",
        FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    // Contains rather than ElementsAre, so other hits logged in the same run do no harm.
    EXPECT_THAT(run.fields_of("hit_splash"), testing::Contains("type=Other damage=10 seconds=1.5"));
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 1u);
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    // Red streaks over the wall ahead, whose blue and white have as much green as red.
    const auto reddened = [](Rgb c) { return c.r > c.g + 60; };
    // Red must beat green by more than 60: (200,100,90) counts, while a white (200,200,200) does
    // not.
    EXPECT_GE(share(picture, 0, 0, 270, 100, reddened), 0.2) << "the splash's red streaks";
}

} // namespace
} // namespace havenrun::sample

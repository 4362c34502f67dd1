// The real program on the sample install draws the weapon in hand in first
// person, readies the scope's picture and the welder's screen on its skin
// slot, and reports the weapon's pose once a second.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The welder's yellow paint, which nothing else near it in the sample shows.
bool yellow(Rgb p)
{
    return p.r > 170 && p.g > 140 && p.b < 100;
}

Picture screenshot_of(const std::filesystem::path& folder, const ProgramRun& run)
{
    const auto shots = run.fields_of("screenshot");
    EXPECT_EQ(shots.size(), 1u);
    return shots.size() == 1 ? read_png(folder / screenshot_file(shots[0])) : Picture{};
}

TEST(SampleFirstPersonRun, TheWeaponIsDrawnInFirstPersonAndTheWelderScreenIsReady)
{
    // Frame for frame the same in both runs below.
    ::setenv("BH_FIXED_STEP", "30", 1);
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 320x240 --frames 100 --screenshot 35 --anisotropy 1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("scope_ready"), ElementsAre("size=512 sky_camera=true"));
    EXPECT_THAT(run.fields_of("welder_screen_font"), ElementsAre("font=QVFontsTwo.QVArial22DS pages=1"));
    EXPECT_THAT(run.fields_of("welder_screen_ready"),
                ElementsAre("background=32x32 back_color=(200,220,255,255) font=true font_pages_loaded=1 "
                            "weapon_range=90"));
    EXPECT_THAT(run.fields_of("welder_screen_skin"), ElementsAre("part=3 slot=3"));
    const auto poses = run.fields_of("weapon_pose");
    ASSERT_FALSE(poses.empty());
    for (const std::string& pose : poses)
        EXPECT_THAT(pose, MatchesRegex(R"(weapon="9mm Tactical" action=[A-Za-z]+ frame=[0-9]+\.[0-9] aiming=false )"
                                       R"(zoom=0\.00 view_fov=90\.0 display_fov=70\.0 )"
                                       R"(skinned_bounds_gu=\(.*\)\.\.\(.*\))"));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();

    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    // Where the frame differs from one with nothing in hand (the pistol put
    // down for the knife, which is not up yet): the pistol and its hands, low
    // on the right.
    const ProgramRun empty =
        run_program(temp.path() / "empty", "--map Sample --window 320x240 --frames 36 --screenshot 35 --anisotropy 1 "
                                           "--input 25:1");
    ASSERT_EQ(empty.status, 0) << empty.console;
    const Picture none = screenshot_of(temp.path() / "empty", empty);
    ASSERT_EQ(none.width, 320u);
    std::uint32_t right = 0, left = 0, high = 0;
    for (std::uint32_t y = 0; y < 200; ++y) // above the HUD's bottom row
        for (std::uint32_t x = 0; x < 320; ++x) {
            const Rgb a = pixel(picture, x, y), b = pixel(none, x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 60)
                continue;
            ++(y < 100 ? high : x < 160 ? left : right);
        }
    EXPECT_GT(right, 320u * 240u / 50u);
    EXPECT_LT(left, right / 10);
    EXPECT_LT(high, right / 10);
}

// Sharp colour steps along one row: the welder's tiled screen makes many,
// the floor's large tiles a few.
int colour_steps(const Picture& picture, std::uint32_t y, std::uint32_t x0, std::uint32_t x1)
{
    int steps = 0;
    for (std::uint32_t x = x0 + 1; x < x1; ++x) {
        const Rgb a = pixel(picture, x - 1, y), b = pixel(picture, x, y);
        steps += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60 ? 1 : 0;
    }
    return steps;
}

TEST(SampleFirstPersonRun, TheWelderTakenOnItsSlotKeyShowsItsScreenInFirstPerson)
{
    // The welder's sway at a fixed step, so that its screen stands where the rows below cross it.
    ::setenv("BH_FIXED_STEP", "30", 1);
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x240 --fps 30 --frames 130 "
                                                    "--input 40:5,50:5 --screenshot 120 --anisotropy 1");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto poses = run.fields_of("weapon_pose");
    ASSERT_FALSE(poses.empty());
    EXPECT_THAT(poses.back(), ::testing::StartsWith("weapon=Welder "));

    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    // Its yellow body low on the right, its tiled screen facing the player.
    EXPECT_GT(share(picture, 220, 140, 320, 200, yellow), 0.1);
    EXPECT_LT(share(picture, 0, 120, 160, 170, yellow), 0.005) << "at most a glint of the lamps there";
    int steps = 0;
    for (const std::uint32_t row : {176u, 180u, 184u, 188u})
        steps += colour_steps(picture, row, 262, 300);
    EXPECT_GT(steps, 36) << "a plain weapon there makes about twenty";
}

// The welder in hand, whose yellow shows in first person, shows none in the behind view.
TEST(SampleFirstPersonRun, TheBehindViewDrawsNoFirstPersonWeapon)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 320x240 --fps 30 --frames 130 --input 40:5,50:5 --screenshot 120 "
                     "--anisotropy 1 --behind-view");
    ASSERT_EQ(run.status, 0) << run.console;
    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    EXPECT_LT(share(picture, 0, 0, 320, 240, yellow), 0.001);
}

} // namespace
} // namespace havenrun::sample

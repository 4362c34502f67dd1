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

// The sample weapons' finish is a magenta nothing else in the sample shows
// (darker where the weapon's light is dim).
bool magenta(Rgb p)
{
    return p.r > p.g + 60 && p.b > p.g + 60;
}

Picture screenshot_of(const std::filesystem::path& folder, const ProgramRun& run)
{
    const auto shots = run.fields_of("screenshot");
    EXPECT_EQ(shots.size(), 1u);
    return shots.size() == 1 ? read_png(folder / screenshot_file(shots[0])) : Picture{};
}

TEST(SampleFirstPersonRun, TheWeaponIsDrawnInFirstPersonAndTheWelderScreenIsReady)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 320x240 --frames 100 --screenshot 35 --anisotropy 1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("scope_ready"), ElementsAre("size=512 sky_camera=true"));
    EXPECT_THAT(run.fields_of("welder_screen_font"), ElementsAre("font=QVFontsTwo.QVArial22DS pages=1"));
    EXPECT_THAT(run.fields_of("welder_screen_ready"),
                ElementsAre("background=32x32 back_color=(200,220,255,255) font=true font_pages_loaded=1 "
                            "weapon_range=90"));
    EXPECT_THAT(run.fields_of("welder_screen_skin"), ElementsAre("part=3 slot=1"));
    const auto poses = run.fields_of("weapon_pose");
    ASSERT_FALSE(poses.empty());
    for (const std::string& pose : poses)
        EXPECT_THAT(pose, MatchesRegex(R"(weapon="9mm Tactical" action=[A-Za-z]+ frame=[0-9]+\.[0-9] aiming=false )"
                                       R"(zoom=0\.00 view_fov=90\.0 display_fov=70\.0 )"
                                       R"(skinned_bounds_gu=\(.*\)\.\.\(.*\))"));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();

    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    // The pistol's near end sits low on the left; its far end swings with the idle animation.
    EXPECT_GT(share(picture, 10, 136, 22, 158, magenta), 0.4);
    EXPECT_GT(share(picture, 0, 120, 160, 170, magenta), 0.015);
    EXPECT_EQ(share(picture, 160, 0, 320, 240, magenta), 0.0);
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
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x240 --fps 30 --frames 130 "
                                                    "--input 40:5,50:5 --screenshot 120 --anisotropy 1");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto poses = run.fields_of("weapon_pose");
    ASSERT_FALSE(poses.empty());
    EXPECT_THAT(poses.back(), ::testing::StartsWith("weapon=Welder "));

    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    EXPECT_EQ(share(picture, 0, 120, 160, 170, magenta), 0.0);
    EXPECT_GT(colour_steps(picture, 145, 10, 110), 12);
}

TEST(SampleFirstPersonRun, TheBehindViewDrawsNoFirstPersonWeapon)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 320x240 --frames 40 --screenshot 35 --anisotropy 1 --behind-view");
    ASSERT_EQ(run.status, 0) << run.console;
    const Picture picture = screenshot_of(temp.path(), run);
    ASSERT_EQ(picture.width, 320u);
    EXPECT_LT(share(picture, 0, 0, 320, 240, magenta), 0.001);
}

} // namespace
} // namespace havenrun::sample

// The local body on screen: in the behind view of the sample map the body
// walks, jumps and lands, and a screenshot shows it where the first-person
// view shows none.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

// A walking camera looks along the floor at grazing angles, where the software
// driver's anisotropic filtering costs seconds a frame; these runs check what
// the player does, not the floor's filtering, so they sample plainly.

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(SampleBodyWalkRun, TheBehindViewShowsTheBodyWalkJumpAndLand)
{
    const pkg_assets::testing::TempDir temp;
    // On the fixed step the run's 150 frames span exactly 5 game seconds,
    // whatever the machine's load.
    const ProgramRun run = run_program(temp.path(),
                                       "--anisotropy 1 --map Sample --window 160x90 --frames 150 --behind-view "
                                       "--input 10:walk_on,40:jump",
                                       FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("body_visible"),
                Contains(HasSubstr("who=local visible=true active=true local=true first_person=false")));
    const auto anims = run.fields_of("body_anim");
    for (const char* reason : {"reason=moving", "reason=jump", "reason=landed"})
        EXPECT_THAT(anims, Contains(HasSubstr(reason))) << reason;
    // "body_state" comes once a game second: seconds 0 to 5.
    const auto states = run.fields_of("body_state");
    EXPECT_GE(states.size(), 5u);
    EXPECT_LE(states.size(), 6u);
    for (const std::string& line : run.complaints())
        EXPECT_EQ(line.find(" event=body_"), std::string::npos) << line;
}

// The share of green (the sample body's jacket) in the middle of a screenshot
// taken after a few steps (on the fixed step, so that slow frames walk no
// further); the body stands 180 units ahead of the behind view,
// its back filling the rectangle.
double green_in_the_middle(const std::filesystem::path& folder, const std::string& view)
{
    const ProgramRun run =
        run_program(folder, "--anisotropy 1 --map Sample --window 320x180 --frames 30 --screenshot 25 --input 5:walk_on " + view,
                                         FIXED_STEP);
    EXPECT_EQ(run.status, 0) << run.console;
    const auto shots = run.fields_of("screenshot");
    if (shots.size() != 1)
        return -1.0;
    const std::string file = shots[0].substr(5, shots[0].find(' ') - 5);
    const Picture picture = read_png(folder / file);
    if (picture.width != 320)
        return -1.0;
    return share(picture, 150, 84, 162, 92, [](Rgb p) { return p.g > p.r + 20 && p.g > p.b + 20; });
}

TEST(SampleBodyWalkRun, AScreenshotShowsTheBodyOnlyInTheBehindView)
{
    const pkg_assets::testing::TempDir first, behind;
    EXPECT_LT(green_in_the_middle(first.path(), ""), 0.05) << "first person: the body is hidden";
    EXPECT_GT(green_in_the_middle(behind.path(), "--behind-view"), 0.9);
}

} // namespace
} // namespace havenrun::sample

// What the real program does with the sample map's window pane and vase,
// driven only by its options and scripted input.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One run gives both halves of the check: the event fires on frame 5, between the screenshots of
// frames 3 and 9, and the camera is placed once by the options. A difference between the two
// pictures can therefore be laid to the pane.
TEST(SampleGlassRun, TheWindowsEventBreaksThePaneOutOfTheView)
{
    const pkg_assets::testing::TempDir temp;
    // Down the corridor, looking east at the window across it.
    const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --fly --window 160x90 --camera -1500,0,100,0,0 "
                                                                "--screenshot 3,9 --frames 10 "
                                                                "--input 5:event:SampleWindow",
                                                                SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    // ElementsAre matches the whole list, so a second line of this event fails the test as surely
    // as a wrong count.
    EXPECT_THAT(run.fields_of("glass_loaded"),
                ElementsAre("panes=1 colliders=1 cracked=0 cracked_material=true tagged=1 with_event=0 health=[50]"));
    EXPECT_THAT(run.fields_of("smashable"), ElementsAre(StartsWith("name=Vase class=BHDECO_Smashable event=none "
                                                                   "health=20 ")));
    EXPECT_THAT(run.fields_of("smashables_loaded"),
                ElementsAre("props=1 colliders=1 with_event=0 by_class={\"BHDECO_Smashable\": 1}"));
    EXPECT_THAT(run.fields_of("shootables_loaded"), ElementsAre(HasSubstr(" smashables=1 supported=1 not_simulated=0 ")));
    EXPECT_THAT(run.fields_of("glass_trigger"),
                ElementsAre(HasSubstr(" pane=Window event=SampleWindow instigator=player result=break")));
    EXPECT_THAT(run.fields_of("glass_broken"), ElementsAre(HasSubstr(" pane=Window cause=trigger damage=0 ")));
    // The same event reports no cracked pane, because the only pane with this tag broke instead.
    EXPECT_THAT(run.fields_of("glass_cracked"), ElementsAre("tag=SampleWindow panes=0"));
    EXPECT_THAT(run.fields_of("sound_play"), testing::Contains(HasSubstr("sound=BHWeaponSound.bullethitglass")));
    EXPECT_THAT(run.complaints(), testing::IsEmpty());

    const auto shots = run.fields_of("screenshot");
    // An ASSERT, since both entries are indexed next and a missing screenshot would be read past
    // the end.
    ASSERT_EQ(shots.size(), 2u);
    const Picture before = read_png(temp.path() / screenshot_file(shots[0]));
    const Picture after = read_png(temp.path() / screenshot_file(shots[1]));
    // The rectangles below reach x=160, so they only fit pictures of this width.
    ASSERT_EQ(before.width, 160u);
    ASSERT_EQ(after.width, 160u);
    // Where the pane stood, the corridor beyond shows: its pixels change;
    // the side walls do not.
    const auto changed = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
        // Upper bounds are exclusive: 72,42 to 88,72 covers 16 x 30 = 480 pixels, of which 0.4
        // asks for at least 192.
        int moved = 0, all = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x, ++all) {
                const Rgb a = pixel(before, x, y), b = pixel(after, x, y);
                // A pixel counts as changed when its most altered channel moved by more than 40,
                // so slight shifts in shading are passed over.
                moved += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 40 ? 1 : 0;
            }
        return static_cast<double>(moved) / all;
    };
    EXPECT_GE(changed(72, 42, 88, 72), 0.4);
    // Each wall strip has 30 x 50 = 1500 pixels, so at most 30 may differ.
    EXPECT_LE(changed(0, 20, 30, 70), 0.02);
    EXPECT_LE(changed(130, 20, 160, 70), 0.02);
}

} // namespace
} // namespace havenrun::sample

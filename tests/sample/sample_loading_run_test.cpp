// What the real program shows while it changes maps: the loading screen of a
// travel between the sample maps, and the loading-screen test run.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The pixels of the loading background the run chose: dusk (blue over red and
// green) or ember (red over green and blue).
std::function<bool(Rgb)> chosen_background(const ProgramRun& run)
{
    // Only the first show counts, and a run that logged none falls through to the dusk test.
    const std::vector<std::string> shows = run.fields_of("loading_screen_show");
    // The blank after the name makes the whole value match, so a background whose name merely
    // begins with Ember is not taken for it.
    const bool ember = !shows.empty() && shows[0].find(" background=SampleLoading.Ember ") != std::string::npos;
    if (ember)
        return [](Rgb c) { return c.r > c.g + 80 && c.r > c.b + 100; };
    // A pixel of (40,50,90) passes, 90 being over 40 + 30 and 50 + 20; a grey one never does, its
    // channels being equal.
    return [](Rgb c) { return c.b > c.r + 30 && c.b > c.g + 20; };
}

// The events of the loading screen and its test, in log order.
std::vector<std::string> loading_lines(const ProgramRun& run)
{
    std::vector<std::string> out;
    for (const std::string& line : run.log) {
        const auto at = line.find(" event=");
        // Comparing with `at` ties the prefix to the line's first " event=", so the same text
        // later in a line does not count. The prefixes also take in longer names, such as
        // loading_screen_show.
        if (at != std::string::npos && (line.find(" event=loading_screen") == at || line.find(" event=loading_test") == at))
            out.push_back(line.substr(at + 7));
    }
    return out;
}

// The test run is followed by frame number: shown at 20, reported as shown at 22 after frames 20,
// 21 and 22, frozen at 23 and hidden at 83. The 63 frames of the hide event are frames 20 to 82.
TEST(SampleLoadingRun, TheLoadingTestShowsFreezesAndHidesTheScreen)
{
    const pkg_assets::testing::TempDir temp;
    // The hide comes at frame 83, so a run much shorter than 90 frames would end without the last
    // two events.
    const ProgramRun run =
        run_program(temp.path(), "--map Sample-Hall --window 640x480 --loading-test Sample --frames 90");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> lines = loading_lines(run);
    // Fatal on a mismatch, because the checks below index up to lines[7].
    ASSERT_EQ(lines.size(), 8u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(lines[0], "loading_test step=show map=Sample frame=20");
    EXPECT_THAT(lines[1], StartsWith("loading_screen_texts backgrounds=[SampleLoading.Dusk SampleLoading.Ember] hints=2 "
                                     "rng_seed="));
    // The name is cut after the dot, since either of the two backgrounds may be picked.
    EXPECT_THAT(lines[2], StartsWith("loading_screen_show map=Sample background=SampleLoading."));
    EXPECT_THAT(lines[2], HasSubstr(" picks=1 text=\". . . LOADING\" map_name=\"Sample\" preview=SampleLoading.SampleShot "
                                    "preview_texels=96x64 title=\"Havenrun Sample\" author=\"Havenrun\" hint=\""));
    EXPECT_THAT(lines[2], HasSubstr(" frame=20 load_ms="));
    // The quad count is copied from the logged line itself, so every field but that one is
    // compared.
    EXPECT_EQ(lines[3], "loading_screen_layout screen=640x480 right=634 loading_top=230 map_top=288 "
                        "hint=(32,384,w=595) preview=(342,20)-(616,226) fonts=[QVFonts.QVBtsrmVr14 "
                        "QVFontsTwo.QVArial12DS QVFontsTwo.QVArial22DS] quads=" +
                            lines[3].substr(lines[3].rfind('=') + 1));
    EXPECT_EQ(lines[4], "loading_screen_shown map=Sample frames_shown=3 frame=22");
    EXPECT_THAT(lines[5], StartsWith("loading_test step=freeze map=Sample frame=23 frozen_ms="));
    const int frozen = std::stoi(lines[5].substr(lines[5].rfind('=') + 1));
    EXPECT_GE(frozen, 1500);
    EXPECT_LT(frozen, 3000);
    EXPECT_EQ(lines[6], "loading_test step=hide frame=83");
    EXPECT_EQ(lines[7], "loading_screen_hide map=Sample frames_shown=63 frame=83");
    EXPECT_THAT(run.complaints(), testing::IsEmpty());
}

// Frame 30 lies between the freeze at 23 and the hide at 83, so the screenshot catches the screen
// while it is up.
TEST(SampleLoadingRun, TheScreenFillsTheWindowWithItsPictureTextAndPreview)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample-Hall --window 640x480 --loading-test Sample --screenshot 30 --frames 40");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 1u);
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    ASSERT_EQ(picture.width, 640u);
    // The loading background wherever no text or preview lies.
    const auto background = chosen_background(run);
    // This area ends left of the preview box, which starts at x 342, and above the loading text,
    // which starts at y 230.
    EXPECT_GE(share(picture, 0, 0, 300, 200, background), 0.99);
    EXPECT_GE(share(picture, 0, 440, 640, 480, background), 0.99);
    // The preview picture in its box, green between white lines.
    const auto green = [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; };
    // The area is the logged box (342,20)-(616,226) drawn in by three pixels on each side.
    EXPECT_GE(share(picture, 345, 23, 613, 223, green), 0.6);
    EXPECT_LE(share(picture, 620, 20, 640, 226, green), 0.01);
    // White glyphs of ". . . LOADING" end at 0.99 of the width.
    const auto white = [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; };
    // Stays 0 when no white pixel is found, which then fails the lower bound below.
    std::uint32_t last = 0;
    for (std::uint32_t y = 230; y < 245; ++y)
        for (std::uint32_t x = 0; x < 640; ++x)
            if (white(pixel(picture, x, y)))
                last = std::max(last, x);
    EXPECT_GE(last, 628u);
    EXPECT_LE(last, 634u);
    EXPECT_GE(share(picture, 560, 230, 634, 245, white), 0.1) << "the glyphs cover about a seventh of their line";
}

// The travel begins at frame 3, so the first screenshot, at frame 4, shows the loading screen and
// the second, at frame 30, the hall.
TEST(SampleLoadingRun, TravelBetweenTheSampleMapsShowsTheDrawnScreen)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 320x240 --input 3:travel:Sample-Hall --screenshot 4,30 --frames 40");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> lines = loading_lines(run);
    ASSERT_EQ(lines.size(), 5u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_THAT(lines[1], StartsWith("loading_screen_show map=Sample-Hall background=SampleLoading."));
    EXPECT_THAT(lines[1], HasSubstr(" preview=SampleLoading.HallShot preview_texels=96x64 title=\"Havenrun Sample Hall\" "));
    EXPECT_THAT(lines[2], StartsWith("loading_screen_layout screen=320x240 "));
    EXPECT_EQ(lines[3], "loading_screen_shown map=Sample-Hall frames_shown=3 frame=5");
    // The number of frames is left open here, unlike in the loading test, where the hide comes at
    // a set frame.
    EXPECT_THAT(lines[4], StartsWith("loading_screen_hide map=Sample-Hall frames_shown="));
    EXPECT_THAT(run.fields_of("travel_done"), ElementsAre(StartsWith("from=Sample to=Sample-Hall reason=test load=2 ")));
    EXPECT_THAT(run.complaints(), testing::IsEmpty());

    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 2u);
    const Picture loading = read_png(temp.path() / screenshot_file(shots[0]));
    const Picture hall = read_png(temp.path() / screenshot_file(shots[1]));
    const auto purple = [](Rgb c) { return c.r > 140 && c.b > 140 && c.g < 100; }; // the hall's preview
    EXPECT_GE(share(loading, 0, 0, 140, 100, chosen_background(run)), 0.99);
    // At half the size of the 640x480 layout, the preview box comes to about (171,10)-(308,113),
    // and this area lies inside it.
    EXPECT_GE(share(loading, 175, 45, 305, 110, purple), 0.7); // below the title and author
    // Once the hall has loaded the screen is gone.
    EXPECT_LE(share(hall, 175, 12, 305, 110, purple), 0.05);
}

} // namespace
} // namespace havenrun::sample

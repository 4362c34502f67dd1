// The launcher screen of the real program on the sample install: a scripted
// run dumps its hit boxes and takes a screenshot that is checked by pixels in
// those boxes; the scripted end after the last screenshot or at the frame
// limit, and the join screen.
#include "ocr.hpp"
#include "picture.hpp"
#include "program_run.hpp"
#include "sample_install.hpp"
#include "x_display.hpp"
#include "x_keys.hpp"
#include "support/udp_ports.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <future>
#include <regex>

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

struct LauncherRun {
    // Stays -1 when the command did not end by a normal exit, so it can be mistaken for neither
    // success (0) nor a reported failure (1).
    int status = -1;
    std::vector<std::string> log;
    std::string console;
    std::vector<std::string> fields_of(const std::string& event) const { return sample::fields_of(log, event); }
};

// Runs the program to its end and collects its traces. Several runs may share one folder: the
// install is written once, while out.txt is overwritten each time. Callers that run twice in a
// folder compare whole event lists, so they count on the log holding the latest run alone.
LauncherRun run_launcher(const fs::path& folder, const std::string& options)
{
    const fs::path install = folder / "sample";
    // A second run in the same folder finds the install and reuses it. EXPECT is used because
    // gtest's ASSERT macros return without a value and cannot stand in a function that returns
    // one.
    if (!fs::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    // The cd makes the program's relative paths (logs, work, settings) land in the test's folder.
    // The options go in unquoted, so the shell splits them and callers must put their own single
    // quotes around a script with spaces or semicolons. SDL's dummy audio driver lets the run do
    // without a sound device.
    const std::string command = fmt::format("cd '{}' && BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
                                            folder.string(), install.string(), HAVENRUN_BINARY, options);
    LauncherRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. The shell's exit code is that of the
    // program, or of the cd if that failed.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "launcher.log");
    for (const std::string& line : lines_of(folder / "out.txt"))
        run.console += line + "\n";
    return run;
}

// Runs of neighbouring columns of the band that hold a pixel passing `test`:
// the glyphs of a line of text.
int column_runs(const Picture& picture, const Rect& band, auto test)
{
    // A run is counted at its left edge, when a column hits and the one before did not: columns 0
    // 1 1 0 1 give 2. Glyphs that touch count as one, so the predicate has to be strict enough to
    // leave a gap between letters.
    int runs = 0;
    bool in_run = false;
    for (std::uint32_t x = band.x0; x < band.x1; ++x) {
        bool hit = false;
        // One passing pixel settles a column, so the scan down it stops there. The box is half
        // open: x1 and y1 are not looked at.
        for (std::uint32_t y = band.y0; y < band.y1 && !hit; ++y)
            hit = test(pixel(picture, x, y));
        runs += hit && !in_run ? 1 : 0;
        in_run = hit;
    }
    return runs;
}

// Builds a predicate for column_runs and share_in. The tolerance is inclusive and applies to each
// channel by itself: near({13, 10, 10}, 6) takes red from 7 to 19 and green and blue from 4 to 16.
const auto near = [](Rgb want, int tolerance) {
    return [want, tolerance](Rgb c) {
        return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
               std::abs(c.b - want.b) <= tolerance;
    };
};
// The title's glyphs: the bright cores of grey text (the sample's 10-px glyphs
// touch at their anti-aliased edges); the bar's rim is tinted, not grey.
const auto title_grey = [](Rgb c) {
    // Green is compared with both others, so red and blue may lie up to 6 apart: 180, 178, 176
    // passes, while 180, 176, 176 fails on the first pair.
    return c.r >= 170 && std::abs(c.r - c.g) <= 3 && std::abs(c.g - c.b) <= 3;
};
// Black caption glyphs with their edges, on the light buttons (150 and up).
const auto caption_black = [](Rgb c) { return c.r < 85 && c.g < 85 && c.b < 85; };
const auto white = [](Rgb c) { return c.r > 235 && c.g > 235 && c.b > 235; };
const auto black = [](Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; };
// The low limits on green and blue keep white and grey text out, so a chosen row's caption does
// not count towards its red share.
const auto chosen_red = [](Rgb c) { return c.r > 100 && c.g < 50 && c.b < 50; };

// Script entries start with the frame they act in. The choices are set in frame 1 and the boxes
// dumped in frame 9, just before the picture of frame 10, so boxes and pixels describe the same
// settled screen. The 400 frames are only a backstop.
TEST(SampleLauncherScreen, TheScreenAtItsDumpedBoxes)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --input '1:set:map=Sample,1:set:perk=medic,1:set:play=host,9:dump' "
                     "--screenshot 10 --frames 400");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto ready = run.fields_of("launcher_ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_THAT(ready[0], StartsWith("fonts=12 textures="));
    // ElementsAre with one matcher also demands that the event was logged exactly once. The empty
    // brackets are the point: no texture and no font was missing.
    EXPECT_THAT(run.fields_of("menu_layout"), ElementsAre(HasSubstr(" missing_textures=[] fonts=12 missing_fonts=[] ")));
    const auto modes = run.fields_of("launcher_display_modes");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_THAT(modes[0], HasSubstr(" source=monitor ["));
    const auto dumps = run.fields_of("launcher_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 1u);
    // MatchesRegex must match the whole text. The middle number of the file name may differ from
    // run to run; the frame number at its end may not.
    EXPECT_THAT(shots[0], ::testing::MatchesRegex(R"(file=work/screenshots/launcher-[0-9]+-10\.png frame=10)"));
    // This and the next check tell the two ways of ending apart: the run has to stop because its
    // last picture was saved, not because it ran into frame 400.
    EXPECT_EQ(run.fields_of("screenshot_saved_quitting").size(), 1u);
    EXPECT_TRUE(run.fields_of("frame_limit_reached").empty());
    EXPECT_TRUE(run.fields_of("menu_pool_full").empty());

    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 800u);
    const std::string& dump = dumps[0];
    // The clear colour outside the frame.
    EXPECT_GE(share_in(picture, Rect{0, 0, 20, 12}, near({13, 10, 10}, 6)), 0.95);
    EXPECT_GE(share_in(picture, Rect{0, 790, 1280, 800}, near({13, 10, 10}, 6)), 0.95);

    // The title: eight glyphs in title grey in the bar above the Play box.
    const auto solo = dumped_box(dump, "play:solo");
    // An ASSERT, since the box is dereferenced from here on; an absent id gives an empty optional.
    ASSERT_TRUE(solo) << dump;
    // Inside the title bar, which ends a gap above the Play box and has a 4-px rim.
    const std::uint32_t rh = solo->y1 - solo->y0;
    // The gap between boxes follows the row height: a row of 30 px gives round(9.0) = 9. The same
    // formula comes back in status_band and in the test on a real display, so a change of layout
    // has to reach all three.
    const auto pad = static_cast<std::uint32_t>(std::lround(0.3 * rh));
    // The band ends above the bar's lower rim. With a 30-px row and the Play box at y = 100 the
    // lower edge is 100 - 35 - 9 - 4 = 52. Rim pixels inside the band could join neighbouring
    // glyphs into one run.
    const Rect title{400, 19, 880, solo->y0 - 35 - pad - 4};
    EXPECT_EQ(column_runs(picture, title, title_grey), 8) << dump;

    // PLAY, four black glyphs in its light button.
    const auto play = dumped_box(dump, "launch");
    ASSERT_TRUE(play) << dump;
    // Drawing the box in by 4 px on each side keeps the button's own edge out of the count, where
    // a dark column would add a run.
    EXPECT_EQ(column_runs(picture, Rect{play->x0 + 4, play->y0 + 4, play->x1 - 4, play->y1 - 4}, caption_black), 4);

    // The Sample row chosen red, and only that row.
    int chosen = 0;
    // Rows are numbered without gaps from 0, so the first id that is not in the dump ends the
    // loop.
    for (int i = 0;; ++i) {
        const auto row = dumped_box(dump, fmt::format("map:{}", i));
        if (!row)
            break;
        // More than half the row has to be red, which a red detail or a tinted edge does not
        // reach.
        chosen += share_in(picture, *row, chosen_red) > 0.5 ? 1 : 0;
    }
    EXPECT_EQ(chosen, 1) << dump;

    // Host is the chosen play mode: white caption; Solo's caption is black.
    const auto host = dumped_box(dump, "play:host");
    ASSERT_TRUE(host);
    // The limits are small because thin glyphs cover little of their button. Solo has to show no
    // white pixel at all, which proves that the highlight moved to Host and was not merely added
    // there.
    EXPECT_GT(share_in(picture, *host, white), 0.02);
    EXPECT_EQ(share_in(picture, *solo, white), 0.0);
    EXPECT_GT(share_in(picture, *solo, black), 0.005);
    EXPECT_TRUE(dumped_box(dump, "focus:port"));

    // The medic's icon below the Player rows, three rows high: its red cross
    // through the middle, its corners clear.
    const auto name = dumped_box(dump, "focus:name");
    const auto perk = dumped_box(dump, "spin:perk:-1");
    ASSERT_TRUE(name && perk);
    // The perk row follows directly on the name row, so the distance between their tops is one row
    // with its spacing. Four such steps below the name row the icon begins.
    const std::uint32_t step = perk->y0 - name->y0;
    const std::uint32_t icon_top = name->y0 + 4 * step;
    // The centre of a square three rows high lies one and a half rows in: 45 px for a 30-px row.
    // Multiplying before dividing keeps the half row of an odd height: 3 * 31 / 2 is 46, while 3 *
    // (31 / 2) would be 45.
    const std::uint32_t mid_x = solo->x0 + 3 * rh / 2, mid_y = icon_top + 3 * rh / 2;
    const Rect icon_middle{mid_x - 3, mid_y - 3, mid_x + 3, mid_y + 3};
    EXPECT_GE(share_in(picture, icon_middle, near({215, 40, 40}, 30)), 0.9) << icon_top;
    // A small square just inside the corner, with a wider tolerance than the middle had, so that
    // even a faint red there counts against it.
    const Rect icon_corner{solo->x0 + 2, icon_top + 2, solo->x0 + 8, icon_top + 8};
    EXPECT_LT(share_in(picture, icon_corner, near({215, 40, 40}, 60)), 0.1) << icon_top;
}

// Four runs in one folder, in an order that matters: the last one replaces the screenshot folder
// that the first one filled.
TEST(SampleLauncherScreen, ScreenshotsEndTheRunAndFramesZeroEndsAtOnce)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(temp.path(), "--launcher --screenshot 3,8 --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_THAT(shots[0], HasSubstr("-3.png frame=3"));
    EXPECT_THAT(shots[1], HasSubstr("-8.png frame=8"));
    for (const std::string& shot : shots)
        EXPECT_TRUE(fs::exists(temp.path() / screenshot_file(shot))) << shot;
    EXPECT_EQ(run.fields_of("screenshot_saved_quitting").size(), 1u);
    EXPECT_TRUE(run.fields_of("frame_limit_reached").empty());

    // With no screenshot asked for, reaching the limit is the normal end and the status is 0.
    // Frame 0 is the smallest limit and has to end the run without waiting for a frame to be
    // counted.
    const LauncherRun zero = run_launcher(temp.path(), "--launcher --frames 0");
    ASSERT_EQ(zero.status, 0) << zero.console;
    EXPECT_EQ(zero.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=0"});

    // The frame limit before the last screenshot: the run failed at its job.
    const LauncherRun early = run_launcher(temp.path(), "--launcher --screenshot 50 --frames 5");
    EXPECT_EQ(early.status, 1) << early.console;
    EXPECT_EQ(early.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=5"});
    // failed=0 says that the picture was never attempted, unlike the run below, where the attempt
    // itself fails.
    EXPECT_EQ(early.fields_of("screenshot_missing"), std::vector<std::string>{"frame=50 ended_at_frame=5 failed=0"});
    EXPECT_THAT(early.console, HasSubstr("before its screenshot at frame 50 was saved"));

    // A screenshot that cannot be written fails the run too.
    fs::remove_all(temp.path() / "work" / "screenshots");
    // A plain file then takes the place of the screenshots folder, so neither the folder nor a
    // picture in it can be created. Unlike a read-only folder, this also stops a process that runs
    // as root.
    fs::create_directories(temp.path() / "work");
    { std::ofstream blocker(temp.path() / "work" / "screenshots"); }
    const LauncherRun unwritable = run_launcher(temp.path(), "--launcher --screenshot 2 --frames 100");
    EXPECT_EQ(unwritable.status, 1) << unwritable.console;
    // The run ends at the failed picture of frame 2 and does not go on to frame 100.
    EXPECT_EQ(unwritable.fields_of("screenshot_failed_quitting"), std::vector<std::string>{"failed=1"});
}

TEST(SampleLauncherScreen, JoinModeHasNoMapList)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run =
        run_launcher(temp.path(), "--launcher --input '1:set:play=join,4:dump' --screenshot 5 --frames 200");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto dumps = run.fields_of("launcher_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 1u);
    // An id that is absent from the dump cannot be clicked. Map rows and map preview are gone in
    // join mode, while PLAY is absent only because no address has been set.
    EXPECT_FALSE(dumped_box(dumps[0], "map:0"));
    EXPECT_FALSE(dumped_box(dumps[0], "mapview:start"));
    EXPECT_FALSE(dumped_box(dumps[0], "launch")) << "no address: PLAY is disabled";
    const auto solo = dumped_box(dumps[0], "play:solo");
    const auto graphics = dumped_box(dumps[0], "spin:display:-1");
    ASSERT_TRUE(solo && graphics);
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    // The middle column above the Graphics box: the frame's border and the
    // clear colour through it, no list-black band.
    const Rect map_inside{graphics->x0 + 10, solo->y1 + 10, graphics->x0 + 150, graphics->y0 - 60};
    // Exactly zero: a single pixel in the area with all three channels below 40 fails the check.
    EXPECT_EQ(share_in(picture, map_inside, black), 0.0);
}

// Drives the screen by the ids of its boxes instead of by mouse positions, so the test holds when
// the layout moves. The dry run logs the launch, and the settings are read back from the file at
// the end.
TEST(SampleLauncherScreen, ClickedIdsChangeTheChoices)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --input '1:set:map=Sample,2:click:spin:perk:1,3:click:map:2,4:click:tab,"
                     "5:click:spin:fov,6:click:rot.up:0,7:click:nowhere,7:click:maps.scroll:+-5,8:click:play:host,9:click:focus:port,"
                     "10:key:backspace,11:type:8a,11:volume_click:music@1,11:clipboard:x,11:click:paste:name,12:key:enter,13:key:enter' --dry-run --settings s.txt --frames 20");
    ASSERT_EQ(run.status, 0) << run.console;
    // The order is that of the log, not of the script: the volume click stands before the paste in
    // frame 11, yet its change is expected last. Of the typed "8a" only the digit is kept, so 770
    // becomes 7708 and no change is logged for the letter.
    EXPECT_THAT(run.fields_of("launcher_change"),
                ElementsAre("field=map value=\"Sample\"", "field=perk value=\"medic\"",
                            "field=map value=\"Sample-Hall\"", "field=play value=\"host\"",
                            "field=port value=\"770\"", "field=port value=\"7708\"", "field=name value=\"x\"",
                            "field=music_volume value=\"0.500\""));
    // The script fills the clipboard itself, so the paste that follows does not depend on what the
    // desktop held before.
    EXPECT_THAT(run.fields_of("launcher_clipboard_set"), ElementsAre("chars=1 ok=true"));
    EXPECT_THAT(run.fields_of("launcher_paste"),
                ElementsAre("field=name via=button mode=append clipboard_chars=1 kept=1 dropped=0 cut=0 value=\"x\""));
    // Enter works in two stages: with the port field focused the first press only takes the focus
    // away, and the second one launches. Ignored ids do not appear here; they are logged under an
    // event of their own, checked at the end.
    EXPECT_THAT(run.fields_of("launcher_click"),
                ElementsAre("id=spin:perk:1 focus=None", "id=map:2 focus=None", "id=tab focus=Some(Name)",
                            "id=rot.up:0 focus=None", "id=play:host focus=None", "id=focus:port focus=Some(Port)",
                            "id=unfocus focus=None", "id=launch focus=None"));
    ASSERT_EQ(run.fields_of("launcher_launch").size(), 1u);
    // The launch has to carry the values that were clicked and typed, not the ones the script
    // started with: the map was Sample first and the port lost a digit on the way.
    EXPECT_THAT(run.fields_of("launcher_launch")[0], StartsWith("args=\"--host 7708 --map Sample-Hall "));
    std::ifstream saved(temp.path() / "s.txt");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function, not a string.
    const std::string settings((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The line break in front ties the match to the start of a line, so a longer key that ends in
    // the same words would not pass.
    EXPECT_THAT(settings, HasSubstr("\nmusic_volume=0.500\n"));
    EXPECT_THAT(run.fields_of("launcher_action_ignored"), ElementsAre("id=spin:fov", "id=nowhere", "id=maps.scroll:+-5"));
}

// The Graphics box's last row on the software renderer, read off the
// screen: left alone it says what the device gets, turned it says the
// player's choice.
TEST(SampleLauncherScreen, TheEffectsResolutionRowShowsWhatTheDeviceGets)
{
    struct Case {
        const char* name;
        // Spliced into the script right before the dump entry, so text that is not empty has to
        // end with a comma.
        const char* clicks;
        const char* value;
    };
    const Case cases[] = {
        {"untouched", "", "Half (CPU)"},
        {"turned down from full", "2:click:spin:effects_resolution:-1,", "Quarter"},
    };
    // The label and its value are drawn in different colours, and read_text is told which one to
    // look for in each half of the row.
    const Rgb value_white{255, 255, 255}, label_grey{200, 200, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so nothing a former case saved can turn the untouched row
        // into a chosen one.
        const pkg_assets::testing::TempDir temp;
        const LauncherRun run = run_launcher(
            temp.path(), fmt::format("--launcher --input '1:set:map=Sample,{}9:dump' --screenshot 10 --frames 400",
                                     c.clicks));
        ASSERT_EQ(run.status, 0) << run.console;
        const auto dumps = run.fields_of("launcher_dump");
        const auto shots = run.fields_of("screenshot");
        ASSERT_EQ(dumps.size(), 1u);
        ASSERT_EQ(shots.size(), 1u);
        const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
        const auto down = dumped_box(dumps[0], "spin:effects_resolution:-1");
        const auto up = dumped_box(dumps[0], "spin:effects_resolution:1");
        const auto list = dumped_box(dumps[0], "map:0");
        ASSERT_TRUE(down && up && list) << dumps[0];
        // The row has no box of its own for its text. The label is found between the left edge of
        // the map list, which shares the column, and the left arrow; the value lies between the
        // two arrows.
        const std::string label = read_text(picture, list->x0, down->y0, down->x0, down->y1, label_grey, temp.path());
        const std::string value = read_text(picture, down->x1, down->y0, up->x0, up->y1, value_white, temp.path());
        EXPECT_THAT(label, HasSubstr("Effects resolution")) << label;
        EXPECT_THAT(value, HasSubstr(c.value)) << value;
    }
}

// Port 1 on the loopback address stands for a host that is not there; the test needs that nothing
// answers on it. No screenshot is asked for, so the run goes on to frame 400 and leaves the check
// time to fail.
TEST(SampleLauncherScreen, CheckHostOfAClosedPortFails)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun closed = run_launcher(
        temp.path(), "--launcher --input '1:set:play=join,2:set:address=127.0.0.1:1,3:click:check_host' --frames 400");
    ASSERT_EQ(closed.status, 0) << closed.console;
    const auto failed = closed.fields_of("launcher_host_check");
    // One check logs two lines, first that it is asking and then its outcome, hence the look at
    // the second.
    ASSERT_EQ(failed.size(), 2u) << closed.console;
    EXPECT_THAT(failed[1], StartsWith("address=127.0.0.1:1 state=failed reason="));
}

// The status line's band: the row below QUIT's, over the content width.
Rect status_band(const std::string& dump, const Picture& picture)
{
    // Without a QUIT box the result is an empty rectangle, not a failure here; the caller's text
    // checks then have nothing to read.
    const auto quit = dumped_box(dump, "quit");
    if (!quit)
        return {};
    const std::uint32_t rh = quit->y1 - quit->y0;
    const auto pad = static_cast<std::uint32_t>(std::lround(0.3 * rh));
    // The content runs from 3.5 to 96.5 per cent of the width; at 1280 px integer division gives
    // 44 to 1235. With a 30-px row and QUIT ending at y = 700 the band is 709 to 739.
    return Rect{picture.width * 35 / 1000, quit->y1 + pad, picture.width * 965 / 1000, quit->y1 + pad + rh};
}

// The text colours handed to read_text: amber for the reason a game stopped, grey for the command
// preview and the help line under it.
const Rgb WARNING_AMBER{255, 200, 80};
const Rgb NOTE_GREY{140, 140, 140};

TEST(SampleLauncherScreen, AStartingMapTheInstallLacksGivesWayToItsFirstBhMapAndPlayStartsIt)
{
    const pkg_assets::testing::TempDir temp;
    // The default choices name BH-WestLondon, which the sample install lacks:
    // the launcher opens on the install's first BH map, highlighted, and PLAY
    // starts a game of it.
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --input '9:dump,12:set:extra=--frames 5 --window 160x90,13:click:launch' "
                     "--screenshot 10 --frames 400");
    // The script reaches past the picture of frame 10: the extra options are set in frame 12 and
    // PLAY is clicked in frame 13. The checks on the launch below need those late entries to be
    // carried out. The extra options also keep the started game small and let it end by itself
    // after 5 frames.
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("launcher_map_not_installed"), ElementsAre("map=BH-WestLondon instead=BH-Hall"));
    EXPECT_TRUE(run.fields_of("launcher_refused").empty());
    const auto dumps = run.fields_of("launcher_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(dumped_box(dumps[0], "launch")) << "PLAY is enabled";
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    std::vector<int> chosen;
    // Collects the indexes and not just a count, so the check can say which row is highlighted.
    for (int i = 0; dumped_box(dumps[0], fmt::format("map:{}", i)); ++i)
        if (share_in(picture, *dumped_box(dumps[0], fmt::format("map:{}", i)), chosen_red) > 0.5)
            chosen.push_back(i);
    EXPECT_THAT(chosen, ElementsAre(0)) << "BH-Hall, the list's first row, is highlighted";
    ASSERT_EQ(run.fields_of("launcher_launch").size(), 1u);
    // The space after the name closes it, so a map whose name merely begins with BH-Hall does not
    // pass.
    EXPECT_THAT(run.fields_of("launcher_launch")[0], HasSubstr("--map BH-Hall "));
    EXPECT_THAT(run.fields_of("launcher_child_started"), SizeIs(1));
}

TEST(SampleLauncherScreen, AGameThatStopsAtStartUpSaysWhyOnTheScreen)
{
    const pkg_assets::testing::TempDir temp;
    // A port that is free at this moment, so that the join finds nobody there.
    const std::uint16_t port = test_ports::free_game_port();
    // Joining a port where no host answers: the game stops at start-up; the
    // screen comes back with its reason and takes the screenshot.
    const LauncherRun run = run_launcher(
        temp.path(), fmt::format("--launcher --input '1:set:play=join,1:set:address=127.0.0.1:{},2:dump,"
                                 "3:click:launch' --screenshot 10 --frames 400",
                                 port));
    // The launcher hands on the status of the game it started, so 1 is the expected result here
    // and not a failure of the launcher.
    EXPECT_EQ(run.status, 1) << "the game's status" << run.console;
    EXPECT_EQ(run.fields_of("launcher_child_started").size(), 1u);
    EXPECT_EQ(run.fields_of("launcher_game_stopped").size(), 1u) << run.console;
    const auto dumps = run.fields_of("launcher_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 1u) << "only the screen that came back reaches frame 10";
    const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
    // The boxes were dumped in frame 2, before the game was started, yet they are laid over a
    // picture of the screen that came back. This works as long as the returned screen has the same
    // layout.
    const Rect band = status_band(dumps[0], picture);
    const std::string status =
        read_text(picture, band.x0, band.y0, band.x1, band.y1, WARNING_AMBER, temp.path());
    // The game's first error line, read by its words: tesseract now and then
    // takes a full stop for a comma or misreads a digit in this face.
    EXPECT_THAT(status, HasSubstr("The game stopped at start-up: no answer from")) << status;
    // Only the first digits of the address are asked for, since the rest is where a misread is
    // likely.
    EXPECT_THAT(status, HasSubstr("host at 12")) << status;
    EXPECT_THAT(status, HasSubstr("(asked its query port")) << status;
}

TEST(SampleLauncherScreen, TheCommandPreviewShowsWhatPlayRunsAndTheHelpLineStaysInTheFrame)
{
    const pkg_assets::testing::TempDir temp;
    struct Case {
        const char* name;
        std::string extra;
        // Each piece is looked for by itself, so neither a line break nor a misread letter between
        // two pieces matters.
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // OCR misreads the "n" of "--trader-menu" in this font: the line is read around it.
        {"a short preview", "--god",
         {"Command: havenrun --map Sample", "--mute --trader-me", "nu --god --settings s.txt", "Click a field",
          "press PLAY"}},
        {"a long preview is cut", "--god --fly --log logs/a-long-name-for-the-log.log --fps 30 --frames 20 "
                                  "--frames 30 --frames 40 --frames 50 --frames 60 --frames 70 --frames 80 --frames 90 "
                                  "--frames 100 --frames 110 --frames 120 --frames 130 --frames 140 --frames 150",
         {"Command: havenrun --map Sample", "...", "Click a field", "press PLAY"}},
    };
    // The cases share a folder and its s.txt. The script therefore sets map, trader and extra
    // options anew each time, so the second case does not read what the first one saved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherRun run = run_launcher(
            temp.path(), fmt::format("--launcher --mute --settings s.txt --input '1:set:map=Sample,1:set:trader=nu,"
                                     "1:set:extra={},9:dump' --screenshot 10 --frames 400",
                                     c.extra));
        ASSERT_EQ(run.status, 0) << run.console;
        const auto dumps = run.fields_of("launcher_dump");
        const auto shots = run.fields_of("screenshot");
        ASSERT_EQ(dumps.size(), 1u);
        ASSERT_EQ(shots.size(), 1u);
        const Picture picture = read_png(temp.path() / screenshot_file(shots[0]));
        // From below the status line to the frame's lower edge.
        const Rect status = status_band(dumps[0], picture);
        // The frame's lower edge lies at 98 per cent of the height: 784 of 800 px. The last check
        // of the loop starts 2 px lower, so the edge itself is not counted.
        const std::uint32_t frame_bottom = picture.height * 98 / 100;
        const std::string below =
            read_text(picture, status.x0, status.y1, status.x1, frame_bottom, NOTE_GREY, temp.path(), 6, 3);
        for (const std::string& text : c.shown)
            EXPECT_THAT(below, HasSubstr(text)) << below;
        // The trader row reads as the menu PLAY sends.
        const auto left = dumped_box(dumps[0], "spin:trader:-1");
        const auto right = dumped_box(dumps[0], "spin:trader:1");
        ASSERT_TRUE(left && right);
        EXPECT_THAT(read_text(picture, left->x1, left->y0, right->x0, right->y1, {255, 255, 255}, temp.path(), 7, 4),
                    HasSubstr("Menu (new)"));
        // Nothing of the grey lines below the frame.
        EXPECT_EQ(share_in(picture, Rect{status.x0, frame_bottom + 2, status.x1, picture.height}, near(NOTE_GREY, 30)),
                  0.0);
    }
}

// Xvfb's screen as it stands in its -fbdir file (XWD: a big-endian header,
// a colour map, then 32-bit pixels of blue, green, red and a pad byte).
Picture read_xwd(const fs::path& path)
{
    // The file is read whole while the server may still be drawing into it. A file that is missing
    // or too short gives an empty picture, which callers take as a reason to try again.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Indexes count 32-bit words, not bytes: word(19) reads bytes 76 to 79. The lambda checks no
    // bounds, so it may be called only after the size check below.
    const auto word = [&](std::size_t i) {
        const std::uint8_t* p = &bytes[i * 4];
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    Picture picture;
    // 100 bytes are 25 words, enough for the highest index used, 19.
    if (bytes.size() < 100)
        return picture;
    const std::uint32_t header = word(0), width = word(4), height = word(5), bits = word(11), line = word(12),
                        colours = word(19);
    // A colour map entry takes 12 bytes, so 256 colours after a 160-byte header put the first
    // pixel at 160 + 3072 = 3232.
    const std::size_t start = std::size_t{header} + std::size_t{colours} * 12;
    // Another pixel size or a file cut short is turned away here, before the loops index into it.
    // The products are widened to size_t first so that they cannot wrap at 32 bits.
    if (bits != 32 || bytes.size() < start + std::size_t{line} * height)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // The source steps by the line length from the header, which may include padding,
            // while the result is packed at width * 4 bytes a row.
            const std::uint8_t* p = &bytes[start + std::size_t{y} * line + std::size_t{x} * 4];
            std::uint8_t* out = &picture.rgba[(std::size_t{y} * width + x) * 4];
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            // The fourth source byte is padding and not opacity, so the pixel is made opaque here.
            out[3] = 255;
        }
    return picture;
}

// The mean difference of the two pictures' channels over a box.
double mean_difference(const Picture& a, const Picture& b, const Rect& box)
{
    double sum = 0;
    int count = 0;
    for (std::uint32_t y = box.y0; y < box.y1; ++y)
        for (std::uint32_t x = box.x0; x < box.x1; ++x, ++count) {
            const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
            // The three channels are averaged for each pixel: differences of 3, 0 and 0 count as
            // 1.0.
            sum += (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b)) / 3.0;
        }
    // An empty box gives the largest possible difference, so a check against an upper limit fails
    // instead of passing on nothing compared.
    return count ? sum / count : 255.0;
}

// Compares two ways into the same screen: a scripted run that saves its own picture, and a start
// without arguments whose window is read back from the X server. The scripted run supplies the
// expected pixels and boxes for the other.
TEST(SampleLauncherScreen, NoArgumentsShowsTheSameScreenOnTheDisplay)
{
    const pkg_assets::testing::TempDir temp;
    // Written before either run, so both start from the same saved choice and neither needs a set
    // command.
    fs::create_directories(temp.path() / "settings");
    { std::ofstream(temp.path() / "settings" / "launcher.txt") << "map=Sample\n"; }
    // The scripted run of the same choices: its boxes and its picture.
    const LauncherRun scripted = run_launcher(temp.path(), "--launcher --input 9:dump --screenshot 10 --frames 400");
    ASSERT_EQ(scripted.status, 0) << scripted.console;
    ASSERT_EQ(scripted.fields_of("launcher_dump").size(), 1u);
    const std::string dump = scripted.fields_of("launcher_dump")[0];
    const Picture shot = read_png(temp.path() / screenshot_file(scripted.fields_of("screenshot")[0]));
    ASSERT_EQ(shot.width, 1280u);

    // A display of our own whose screen is a file.
    const fs::path fb = temp.path() / "fb";
    Display screen_display = start_display(fb);
    const std::string display = screen_display.number;
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    const fs::path install = temp.path() / "sample";
    Child launcher;
    launcher.pid = fork();
    ASSERT_GE(launcher.pid, 0);
    // The forked child must leave through execl or _exit. If it returned from here, a second copy
    // of the test program would go on running the tests. The environment changes made below affect
    // the child alone.
    if (launcher.pid == 0) {
        const std::string out = (temp.path() / "out2.txt").string();
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(temp.path().c_str()) != 0)
            _exit(120);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("BH_ROOT", install.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The program's name is the only argument: starting without options is the case under
        // test. A successful execl does not return, so status 121 means that the program could not
        // be started, while 120 means its folder or output file could not be set up.
        execl(HAVENRUN_BINARY, HAVENRUN_BINARY, static_cast<char*>(nullptr));
        _exit(121);
    }
    // Waits, bounded, until the display shows the scripted run's picture.
    const Rect whole{0, 0, 1280, 800};
    Picture screen;
    double difference = 255.0;
    // At most 1200 rounds of 0.1 s, so two minutes of waiting plus the time for comparing. The
    // first picture within the limit ends the loop.
    for (int tries = 0; tries < 1200 && difference > 2.0; ++tries) {
        usleep(100 * 1000);
        // WNOHANG returns 0 while the launcher runs. Its pid means that it has ended and has just
        // been reaped, so the pid is cleared: the system may give that number to another process,
        // which must not be signalled.
        if (::waitpid(launcher.pid, nullptr, WNOHANG) == launcher.pid) {
            launcher.pid = -1;
            break;
        }
        screen = read_xwd(fb / "Xvfb_screen0");
        if (screen.width == 1280 && screen.height == 800)
            difference = mean_difference(screen, shot, whole);
    }
    ASSERT_GT(launcher.pid, 0) << "the launcher ended by itself";
    ::kill(launcher.pid, SIGTERM);
    int status = 0;
    // Waits for the end that the signal asked for. The status has to show an ordinary exit with 0,
    // so the program must handle SIGTERM and shut down in order; being killed by it would fail.
    ASSERT_EQ(::waitpid(launcher.pid, &status, 0), launcher.pid);
    launcher.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_LE(difference, 2.0);
    // The boxes that matter, one by one.
    for (const char* id : {"play:solo", "play:host", "launch", "focus:name", "spin:perk:1"}) {
        const auto box = dumped_box(dump, id);
        ASSERT_TRUE(box) << id;
        EXPECT_LE(mean_difference(screen, shot, *box), 2.0) << id;
    }
    const auto solo = dumped_box(dump, "play:solo");
    const auto pad = static_cast<std::uint32_t>(std::lround(0.3 * (solo->y1 - solo->y0)));
    EXPECT_EQ(column_runs(screen, Rect{400, 19, 880, solo->y0 - 35 - pad - 4}, title_grey), 8);
    const std::vector<std::string> log = lines_of(temp.path() / "logs" / "launcher.log");
    EXPECT_FALSE(sample::fields_of(log, "shutdown").empty());
    // The last such event is taken, and its file has to be the default one, since this start named
    // no settings file.
    EXPECT_TRUE(sample::fields_of(log, "launcher_settings_loaded").back().starts_with("file=settings/launcher.txt "));
}

// The picture with its white text alone: the thin strokes of the small
// font read better as solid glyphs, and grey notes drop out.
Picture white_text_only(Picture picture)
{
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        // The darkest channel decides, so a strong colour drops out with the dim greys: the amber
        // 255, 200, 80 has a minimum of 80 and turns black, and so does the note grey of 140.
        const bool white = std::min({picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]}) > 180;
        // The fourth byte, the opacity, is left as it is.
        for (std::size_t c = 0; c < 3; ++c)
            picture.rgba[at + c] = white ? 255 : 0;
    }
    return picture;
}

// Host and launcher run as two real processes, each with its own folder and display, so their logs
// and screens cannot mix. The launcher only asks for the host's state and does not join.
TEST(SampleLauncherScreen, CheckHostShowsARealHostsAnswerOnTheDisplay)
{
    const pkg_assets::testing::TempDir temp;
    const std::uint16_t port = test_ports::free_game_port();
    const fs::path host_folder = temp.path() / "host";
    fs::create_directories(host_folder);
    // The host and the launcher, each on a display of its own.
    Display host_display = start_display(temp.path() / "host_fb");
    Display launcher_display = start_display(temp.path() / "fb");
    ASSERT_FALSE(host_display.number.empty() || launcher_display.number.empty()) << "Xvfb did not start";
    Child host;
    start_program(host, host_folder, host_display.number,
                  {"--host", std::to_string(port), "--map", "Sample", "--window", "160x90", "--fps", "30",
                   "--anisotropy", "1", "--log", "logs/latest.log"},
                  host_folder / "out.txt");
    ASSERT_GT(host.pid, 0);
    // The script asks the host just once, in frame 3, so the launcher may start only when the
    // server is up.
    ASSERT_TRUE(wait_for_log(host_folder / "logs" / "latest.log", host, [](const std::vector<std::string>& log) {
        return !sample::fields_of(log, "net_server_started").empty();
    })) << "the host did not start";

    Child launcher;
    start_program(launcher, temp.path(), launcher_display.number,
                  {"--launcher", "--input",
                   fmt::format("1:set:play=join,2:set:address=127.0.0.1:{},3:click:check_host,4:dump", port)},
                  temp.path() / "out.txt");
    ASSERT_GT(launcher.pid, 0);
    const fs::path launcher_log = temp.path() / "logs" / "launcher.log";
    // Two check lines are the question and its outcome. The dump is waited for as well, because
    // the boxes for reading the screen come from it.
    const bool answered = wait_for_log(launcher_log, launcher, [](const std::vector<std::string>& log) {
        return sample::fields_of(log, "launcher_host_check").size() >= 2 &&
               !sample::fields_of(log, "launcher_dump").empty();
    });
    const std::vector<std::string> log = lines_of(launcher_log);
    ASSERT_TRUE(answered) << fmt::format("{}", fmt::join(log, "\n"));
    const auto checks = sample::fields_of(log, "launcher_host_check");
    EXPECT_EQ(checks[0], fmt::format("address=127.0.0.1:{} state=asking", port));
    // The answer comes from the query port, which is the game port plus one.
    EXPECT_THAT(checks[1], StartsWith(fmt::format("address=127.0.0.1:{} state=answer query_port={} map=Sample ", port,
                                                  port + 1)));
    // Nobody has joined, so the one player counted is the host's own.
    EXPECT_THAT(checks[1], HasSubstr(" players=1 max_players=6 "));
    EXPECT_THAT(checks[1], ::testing::EndsWith(" same_version=true"));

    // The Map box (the middle column, above the Graphics box) as the display
    // shows it: its "Host:" lines, read until the answer is drawn.
    const std::string dump = sample::fields_of(log, "launcher_dump")[0];
    const auto join = dumped_box(dump, "play:join");
    const auto display_spin = dumped_box(dump, "spin:display:1");
    ASSERT_TRUE(join && display_spin) << dump;
    // The Map box has no id of its own, so its edges are taken from its neighbours: right of the
    // Join button, and above the first row of the Graphics box with its heading left out.
    const Rect map_box{join->x1 + 20, join->y0, display_spin->x1 + 5, display_spin->y0 - 45};
    std::string shown;
    // The log may hold the answer before the screen shows it, so the picture is read again, up to
    // 100 times, until the word from the answer's last expected part turns up.
    for (int tries = 0; tries < 100 && shown.find("players") == std::string::npos; ++tries) {
        const Picture screen = read_xwd(temp.path() / "fb" / "Xvfb_screen0");
        // A picture that could not be read has width 0; the round then counts as a try and the
        // text stays as it was.
        if (screen.width == 1280)
            shown = read_text(white_text_only(screen), map_box.x0, map_box.y0, map_box.x1, map_box.y1, {255, 255, 255},
                              temp.path(), 6, 4);
        usleep(100 * 1000);
    }
    EXPECT_THAT(shown, HasSubstr("Host:"));
    EXPECT_THAT(shown, HasSubstr("Sample"));
    EXPECT_THAT(shown, HasSubstr("1/6 players"));
    EXPECT_THAT(shown, ::testing::Not(HasSubstr("Joining"))) << "grey text is not read as the answer's";
    ASSERT_GT(launcher.pid, 0) << "the launcher ended by itself";
    ASSERT_GT(host.pid, 0) << "the host ended by itself";
    const int launcher_status = end_program(launcher);
    const int host_status = end_program(host);
    // The launcher has to report success, while for the host any ordinary exit will do.
    EXPECT_TRUE(WIFEXITED(launcher_status) && WEXITSTATUS(launcher_status) == 0) << launcher_status;
    EXPECT_TRUE(WIFEXITED(host_status)) << host_status;
}

// Sends real key presses through the X server, where the other tests use scripted entries. The
// script only prepares the join mode, a known clipboard and the focus on the name field.
TEST(SampleLauncherScreen, KeysPressedOnTheDisplayTypeAndPasteIntoTheFields)
{
    const pkg_assets::testing::TempDir temp;
    Display display = start_display(temp.path() / "fb");
    ASSERT_FALSE(display.number.empty()) << "Xvfb did not start";
    Child launcher;
    start_program(launcher, temp.path(), display.number,
                  {"--launcher", "--input", "1:set:play=join,2:clipboard:x,3:click:focus:name"}, temp.path() / "out.txt");
    ASSERT_GT(launcher.pid, 0);
    const fs::path log_path = temp.path() / "logs" / "launcher.log";
    ASSERT_TRUE(wait_for_log(log_path, launcher, [](const std::vector<std::string>& log) {
        return std::ranges::count(sample::fields_of(log, "launcher_click"), "id=focus:name focus=Some(Name)") == 1;
    }));
    // The keys of one frame act on the focus of its start, so each step
    // waits for the last: a name with a refused quote and a slip mended by
    // Backspace, Ctrl+V, Tab to the next field, then Escape twice (unfocus,
    // then quit).
    const std::string screen = ":" + display.number;
    // Waits until an event with exactly these fields is in the log; a count above zero is enough,
    // so an earlier line of the same kind would satisfy it too.
    const auto logged = [&](const std::string& event, const std::string& fields) {
        return wait_for_log(log_path, launcher, [&](const std::vector<std::string>& log) {
            return std::ranges::count(sample::fields_of(log, event), fields) > 0;
        });
    };
    // The Backspace also tests the refusal: had the quote been accepted, it would remove the quote
    // and leave "Big Joey", and the paste would give "Big Joeyx" instead of "Big Joex". All of
    // these keys go to one field, so they can be sent together.
    std::vector<XKey> name = keys_of_text("Big Joey");
    name.push_back({"quotedbl", false, true});
    name.push_back({"BackSpace"});
    name.push_back({"v", true});
    ASSERT_TRUE(press_keys(screen, "Havenrun", name));
    ASSERT_TRUE(wait_for_log(log_path, launcher, [](const std::vector<std::string>& log) {
        return !sample::fields_of(log, "launcher_paste").empty();
    }));
    ASSERT_TRUE(press_keys(screen, "Havenrun", {{"Tab"}}));
    ASSERT_TRUE(logged("launcher_click", "id=tab focus=Some(Extra)"));
    ASSERT_TRUE(press_keys(screen, "Havenrun", keys_of_text("-x")));
    ASSERT_TRUE(logged("launcher_change", "field=extra value=\"-x\""));
    ASSERT_TRUE(press_keys(screen, "Havenrun", {{"Escape"}}));
    ASSERT_TRUE(logged("launcher_click", "id=unfocus focus=None"));
    ASSERT_TRUE(press_keys(screen, "Havenrun", {{"Escape"}}));
    // The result is not used, as the launcher is ending while this waits; the log is checked for
    // the event after the process is gone.
    logged("launcher_quit", "");
    int status = -1;
    // Polls for at most 300 rounds of 0.1 s, so a launcher that hangs fails the test instead of
    // blocking it. The starting value -1 does not count as a normal exit, so the status check
    // fails if the process never ended.
    for (int tries = 0; tries < 300 && ::waitpid(launcher.pid, &status, WNOHANG) != launcher.pid; ++tries)
        usleep(100 * 1000);
    const std::vector<std::string> log = lines_of(log_path);
    ASSERT_FALSE(sample::fields_of(log, "launcher_quit").empty()) << fmt::format("{}", fmt::join(log, "\n"));
    launcher.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_THAT(sample::fields_of(log, "launcher_paste"),
                ElementsAre("field=name via=ctrl+v mode=append clipboard_chars=1 kept=1 dropped=0 cut=0 "
                            "value=\"Big Joex\""));
    // How many changes are logged depends on how the keys fall into frames, so only the last value
    // of each field is compared.
    std::vector<std::string> names, extras;
    for (const std::string& change : sample::fields_of(log, "launcher_change")) {
        if (change.starts_with("field=name "))
            names.push_back(change);
        if (change.starts_with("field=extra "))
            extras.push_back(change);
    }
    ASSERT_FALSE(names.empty());
    // The quote refused, the y taken back, the clipboard's x added.
    EXPECT_EQ(names.back(), "field=name value=\"Big Joex\"");
    ASSERT_FALSE(extras.empty());
    EXPECT_EQ(extras.back(), "field=extra value=\"-x\"");
    // The full list in order: one Escape takes the focus away and the next one quits, and no key
    // set off any other click.
    EXPECT_THAT(sample::fields_of(log, "launcher_click"),
                ElementsAre("id=focus:name focus=Some(Name)", "id=tab focus=Some(Extra)", "id=unfocus focus=None",
                            "id=quit focus=None"));
}

} // namespace
} // namespace havenrun::sample

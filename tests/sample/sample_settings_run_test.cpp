// The real program's audio and controls page and map-vote window on the
// sample install: scripted changes act, land in their own lines of the
// settings file and hold in the next run; the vote window opens by itself,
// takes a vote and closes after the win; both pages checked by pixels.
#include "picture.hpp"
#include "program_run.hpp"

#include "support/log_fields.hpp"

#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A settings path with a blank and an "=", as a player's folder may have: a
// line that printed it bare would gain a field.
constexpr std::string_view SETTINGS_FILE = "my settings=1.txt";
const std::string SETTINGS_OPTION = fmt::format("--settings '{}'", SETTINGS_FILE);

// Every line of the events that name the settings file reads back with the
// path as one quoted value of its own key, and no other field.
void expect_settings_path_is_one_field(const ProgramRun& run)
{
    const std::string quoted_path = fmt::format("\"{}\"", SETTINGS_FILE);
    std::size_t naming = 0;
    for (const std::string& line : run.log) {
        const auto event = test_log::parse_line(line);
        if (!event) {
            ADD_FAILURE() << event.error() << ": " << line;
            continue;
        }
        static const std::vector<std::string> kinds{"audio_volume", "aim_mode", "mouse_settings", "volume_saved",
                                                    "aim_saved", "mouse_saved"};
        if (std::ranges::find(kinds, event->name) == kinds.end())
            continue;
        EXPECT_TRUE(test_log::only_inside_quotes(line, "settings=1")) << line;
        for (const auto& [key, value] : event->fields)
            if (value.find("settings=1") != std::string::npos) {
                EXPECT_EQ(value, quoted_path) << line;
                EXPECT_TRUE(key == "file" || key == "settings") << line;
                ++naming;
            }
    }
    EXPECT_GE(naming, 2u) << "the run's start names its settings file";
}

const auto dark = [](Rgb c) { return c.r < 70 && c.g < 70 && c.b < 70; };

// Where along its box a slider's knob sits (0 left end, 1 right end): the
// middle of the pixels of the box's middle row that are darker than the bar.
double knob_place(const Picture& picture, const Rect& box)
{
    const std::uint32_t y = (box.y0 + box.y1) / 2;
    std::vector<int> brightness;
    for (std::uint32_t x = box.x0; x < box.x1; ++x) {
        const Rgb c = pixel(picture, x, y);
        brightness.push_back(c.r + c.g + c.b);
    }
    std::vector<int> sorted = brightness;
    std::ranges::sort(sorted);
    const int bar = sorted[sorted.size() / 2];
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < brightness.size(); ++i)
        if (brightness[i] < bar - 60) {
            sum += static_cast<double>(i);
            ++count;
        }
    return count ? sum / count / static_cast<double>(box.x1 - box.x0) : -1.0;
}

// Mean blue over the mean of red and green in a box.
double blueness(const Picture& picture, const Rect& box)
{
    double sum = 0;
    int count = 0;
    for (std::uint32_t y = box.y0; y < box.y1; ++y)
        for (std::uint32_t x = box.x0; x < box.x1; ++x, ++count) {
            const Rgb c = pixel(picture, x, y);
            sum += c.b - (c.r + c.g) / 2.0;
        }
    return count ? sum / count : 0.0;
}

TEST(SampleSettingsRun, TheSettingsPageActsSavesItsLinesAndHolds)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    std::ofstream(temp.path() / SETTINGS_FILE) << "# my settings\nname=Ann\nvolume=1\nfov=95\n";
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --mode waves --window 1280x720 " + SETTINGS_OPTION + " --frames 44 "
                     "--input 10:key:escape,14:volume_page,18:volume:master=0.5,20:volume_key:down,"
                     "22:volume_click:effects@0.25,24:aim_mode_click:hold,26:sensitivity_click:0.5,"
                     "28:invert_click:on,32:menu_dump --screenshot 32");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("menu_open"),
                ElementsAre("page=Pause reason=escape", "page=Audio reason=settings_button"));
    EXPECT_THAT(run.fields_of("audio_volume"), Contains(HasSubstr("master=0.500 ")));
    EXPECT_THAT(run.fields_of("audio_volume"), Contains(HasSubstr("source=menu_click slider=effects")));
    EXPECT_THAT(run.fields_of("volume_saved"),
                ElementsAre(HasSubstr("why=scripted"), HasSubstr("why=slider_released")));
    EXPECT_THAT(run.fields_of("audio_page"),
                ElementsAre("event=key key=down row=1", StartsWith("event=scripted_click slider=effects x="),
                            "event=scripted_click button=aim.mode:hold",
                            StartsWith("event=scripted_click slider=mouse_sensitivity x="),
                            "event=scripted_click button=mouse.invert:on"));
    EXPECT_THAT(run.fields_of("aim_saved"), ElementsAre(HasSubstr("aim=hold")));
    EXPECT_EQ(run.fields_of("mouse_saved").size(), 2u);
    expect_settings_path_is_one_field(run);
    const std::string file = read_file(temp.path() / SETTINGS_FILE);
    EXPECT_THAT(file, StartsWith("# my settings\nname=Ann\nvolume=0.5\nfov=95\n"));
    for (const char* line : {"\neffects_volume=", "\naim=hold\n", "\nmouse_sensitivity=12.5\n", "\ninvert_mouse=on\n"})
        EXPECT_THAT(file, HasSubstr(line));

    // The page over the faded pause menu: a dark backing and the sliders at their values.
    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_THAT(dumps[0], StartsWith("page=Some(Audio) window=1280x720 "));
    const Picture page = read_png(temp.path() / screenshot_file(shots[0]));
    const auto backing = dumped_box(dumps[0], "Audio.Backing");
    ASSERT_TRUE(backing) << dumps[0];
    // The panel's left margin, between its border and its boxes.
    EXPECT_GE(share_in(page, {backing->x0 + 8, backing->y0 + 100, backing->x0 + 16, backing->y1 - 100}, dark), 0.9);
    // Each knob where its value puts it: master 0.5, effects about 0.11 of 0.5, sensitivity 12.5.
    for (const auto& [slider, place] : {std::pair{"volume.slider:master", 0.5}, std::pair{"volume.slider:effects", 0.25},
                                        std::pair{"mouse.sensitivity", 0.5}}) {
        const auto box = dumped_box(dumps[0], slider);
        ASSERT_TRUE(box) << slider;
        EXPECT_NEAR(knob_place(page, *box), place, 0.05) << slider;
    }

    // The next start reads them back.
    const ProgramRun again =
        run_program(temp.path(), "--map Sample --window 160x90 " + SETTINGS_OPTION + " --frames 3");
    ASSERT_EQ(again.status, 0) << again.console;
    expect_settings_path_is_one_field(again);
    EXPECT_THAT(again.fields_of("audio_volume"), ElementsAre(HasSubstr("master=0.500 ")));
    EXPECT_THAT(again.fields_of("mouse_settings"), ElementsAre(StartsWith("sensitivity=12.50 invert=true source=start")));
    EXPECT_THAT(again.fields_of("aim_mode"), ElementsAre(StartsWith("mode=hold source=start")));
}

TEST(SampleSettingsRun, TheVoteWindowOpensTakesTheVoteAndClosesAfterTheWin)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 1280x720 --vote-test 10 --frames 330 "
                     "--input 200:vote_row:0,201:menu_dump,203:vote_submit --screenshot 201,320");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto opened = run.fields_of("menu_open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_THAT(opened[0], StartsWith("page=MapVote maps=4 "));
    EXPECT_THAT(run.fields_of("map_vote_select"), ElementsAre("row=0 map=BH-Hall"));
    EXPECT_THAT(run.fields_of("map_vote_submit"), ElementsAre("map=BH-Hall via=submit"));
    EXPECT_THAT(run.fields_of("map_vote_cast"), ElementsAre(StartsWith("peer=0 map=BH-Hall ")));
    EXPECT_THAT(run.fields_of("menu_close"), ElementsAre("page=MapVote reason=map_won"));

    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_THAT(dumps[0], StartsWith("page=Some(MapVote) window=1280x720 "));
    const Picture page = read_png(temp.path() / screenshot_file(shots[0]));
    const auto list = dumped_box(dumps[0], "MapVote.MapListBG");
    const auto selected = dumped_box(dumps[0], "MapVote.Maps.Selected");
    ASSERT_TRUE(list) << dumps[0];
    ASSERT_TRUE(selected) << dumps[0];
    // The selected row's blue, well bluer than the unselected row two below it.
    const std::uint32_t row = selected->y1 - selected->y0;
    const Rect chosen{selected->x1 - 60, selected->y0 + 1, selected->x1 - 10, selected->y1 - 1};
    const Rect other{chosen.x0, chosen.y0 + 2 * row, chosen.x1, chosen.y1 + 2 * row};
    EXPECT_GT(blueness(page, chosen), blueness(page, other) + 30.0);
    EXPECT_GT(blueness(page, chosen), 50.0);
}

} // namespace
} // namespace havenrun::sample

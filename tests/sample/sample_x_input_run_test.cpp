// Real X input through the display into the real program, held to a few
// frames a second as a software renderer draws a big window: every click fires one
// shot, the click that captures the mouse fires none, every key tap counts,
// Shift held from an earlier frame picks a perk in the buy menu, each pause
// tab answers a click on it, and a click on a volume slider sets it, in the
// launcher and on the pause menu's settings page; of two programs on one
// display, only the one with the focus turns and fires.
#include "picture.hpp"
#include "program_run.hpp"
#include "x_display.hpp"
#include "x_keys.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace havenrun::sample {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string TITLE = "Havenrun";

// The number after `key` in `fields`, none without it.
std::optional<std::uint32_t> number_after(const std::string& fields, const std::string& key)
{
    const std::size_t at = fields.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(fields.substr(at + key.size())));
}

// A program of the test's own on a display of its own, and its event log.
struct LiveRun {
    pkg_assets::testing::TempDir temp;
    Display display;
    Child program;
    std::filesystem::path log;
    std::string screen;

    LiveRun(const std::vector<std::string>& arguments, const std::string& log_name)
        : display(start_display(temp.path() / "fb")), log(temp.path() / "logs" / log_name),
          screen(":" + display.number)
    {
        if (!display.number.empty())
            start_program(program, temp.path(), display.number, arguments, temp.path() / "out.txt");
    }
    bool started() const { return !display.number.empty() && program.pid > 0; }
    std::vector<std::string> fields_of(const std::string& event) const { return sample::fields_of(lines_of(log), event); }
    std::string console() const
    {
        std::string out;
        for (const std::string& line : lines_of(temp.path() / "out.txt"))
            out += line + "\n";
        return out;
    }
    // Waits until `count` lines of `event` are in the log.
    bool wait_for(const std::string& event, std::size_t count = 1) const
    {
        return wait_for_log(log, program, [&](const std::vector<std::string>& lines) {
            return sample::fields_of(lines, event).size() >= count;
        });
    }
    // The last frame the once-a-second frame line reported, 0 before the first.
    std::uint32_t frame() const
    {
        const std::vector<std::string> stats = fields_of("frame_stats");
        return stats.empty() ? 0 : number_after(stats.back(), "frame=").value_or(0);
    }
    // Waits until the program has drawn `frames` frames more than now.
    bool wait_frames(std::uint32_t frames) const
    {
        const std::uint32_t until = frame() + frames;
        return wait_for_log(log, program, [&](const std::vector<std::string>& lines) {
            const std::vector<std::string> stats = sample::fields_of(lines, "frame_stats");
            return !stats.empty() && number_after(stats.back(), "frame=").value_or(0) >= until;
        });
    }
    // The frame lines say the program ran at no more than two frames a second.
    void expect_slow() const
    {
        for (const std::string& stats : fields_of("frame_stats"))
            EXPECT_LE(number_after(stats, "fps=").value_or(99), 3u) << stats;
    }
};

TEST(SampleXInput, EveryClickFiresOneShotAtTwoFramesASecond)
{
    LiveRun run({"--map", "Sample", "--window", "320x180", "--fps", "2", "--anisotropy", "1", "--frames", "400"},
                "latest.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("camera_spawned")) << run.console();
    ASSERT_TRUE(run.wait_frames(6)) << "the pistol comes up";
    // The first click captures the mouse into the window and fires nothing.
    ASSERT_TRUE(click_at(run.screen, TITLE, 160, 90));
    ASSERT_TRUE(run.wait_frames(3));
    EXPECT_THAT(run.fields_of("gun_shot"), IsEmpty()) << "the capturing click fired";
    // Each click's press and release fall between two frames.
    for (std::size_t shot = 1; shot <= 2; ++shot) {
        ASSERT_TRUE(click_at(run.screen, TITLE, 160, 90));
        ASSERT_TRUE(run.wait_for("gun_shot", shot)) << "click " << shot << " fired nothing";
        ASSERT_TRUE(run.wait_frames(2));
    }
    // Two clicks between the same two frames are two shots.
    ASSERT_TRUE(click_at(run.screen, TITLE, 160, 90));
    ASSERT_TRUE(click_at(run.screen, TITLE, 160, 90));
    ASSERT_TRUE(run.wait_for("gun_shot", 4)) << fmt::format("{}", fmt::join(run.fields_of("gun_shot"), "\n"));
    ASSERT_TRUE(run.wait_frames(4));
    const std::vector<std::string> shots = run.fields_of("gun_shot");
    EXPECT_EQ(shots.size(), 4u) << "one shot a click";
    EXPECT_THAT(shots, Each(StartsWith("weapon=\"9mm Tactical\" ")));
    run.expect_slow();
    end_program(run.program);
}

TEST(SampleXInput, EveryKeyTapCountsAtTwoFramesASecond)
{
    LiveRun run({"--map", "Sample", "--window", "320x180", "--fps", "2", "--anisotropy", "1", "--frames", "400"},
                "latest.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("camera_spawned")) << run.console();
    ASSERT_TRUE(run.wait_frames(4));
    // One tap, then two taps between the same two frames.
    ASSERT_TRUE(tap_keys(run.screen, TITLE, {"2"}));
    ASSERT_TRUE(run.wait_for("weapon_slot_key", 1));
    ASSERT_TRUE(tap_keys(run.screen, TITLE, {"2", "2"}));
    ASSERT_TRUE(run.wait_for("weapon_slot_key", 3));
    ASSERT_TRUE(run.wait_frames(3));
    const std::vector<std::string> keys = run.fields_of("weapon_slot_key");
    EXPECT_EQ(keys.size(), 3u) << "one slot key a tap";
    EXPECT_THAT(keys, Each(StartsWith("group=2 ")));
    run.expect_slow();
    end_program(run.program);
}

TEST(SampleXInput, ShiftHeldFromAnEarlierFramePicksThePerkInTheBuyMenu)
{
    // Four frames a second, so that the trader's ten seconds outlast the keys.
    LiveRun run({"--map", "Sample", "--mode", "waves", "--wave", "2", "--trader-menu", "nu", "--window", "320x180",
                 "--fps", "4", "--anisotropy", "1", "--frames", "400", "--input", "22:warp_shop,24:key:e"},
                "latest.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("numenu_open")) << run.console();
    ASSERT_TRUE(focus_window(run.screen, TITLE));
    ASSERT_TRUE(run.wait_frames(2)) << "the focus change is over before Shift goes down";
    ASSERT_TRUE(move_key(run.screen, TITLE, "Shift_L", true));
    ASSERT_TRUE(run.wait_frames(3)) << "Shift is held over frames before the digit";
    ASSERT_TRUE(tap_keys(run.screen, TITLE, {"4"}));
    ASSERT_TRUE(run.wait_frames(2));
    ASSERT_TRUE(move_key(run.screen, TITLE, "Shift_L", false));
    ASSERT_TRUE(run.wait_frames(2));
    // Then 4 alone picks the shop's fourth group.
    ASSERT_TRUE(tap_keys(run.screen, TITLE, {"4"}));
    ASSERT_TRUE(run.wait_frames(3));
    EXPECT_THAT(run.fields_of("numenu_perk_request"), ElementsAre("perk=Commando"));
    EXPECT_THAT(run.fields_of("buy_menu"), ElementsAre(StartsWith("open=true "))) << "the menu stays open";
    EXPECT_THAT(run.fields_of("numenu_select"), Not(IsEmpty())) << "the digit alone picks a group";
    end_program(run.program);
}

TEST(SampleXInput, EachPauseTabAnswersAClickOnIt)
{
    LiveRun run({"--map", "Sample", "--mode", "waves", "--window", "1280x720", "--fps", "5", "--anisotropy", "1",
                 "--frames", "900", "--input", "5:pause_menu,8:menu_dump"},
                "latest.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("menu_dump")) << run.console();
    const std::string dump = run.fields_of("menu_dump").front();
    ASSERT_THAT(dump, StartsWith("page=Some(Pause) "));
    std::size_t answered = 0;
    for (const char* tab : {"communication", "help", "perks"}) {
        SCOPED_TRACE(tab);
        const std::optional<Rect> box = dumped_box(dump, fmt::format("pause.tab:{}", tab));
        ASSERT_TRUE(box) << dump;
        ASSERT_TRUE(click_at(run.screen, TITLE, static_cast<int>(box->x0 + box->x1) / 2,
                             static_cast<int>(box->y0 + box->y1) / 2));
        ASSERT_TRUE(run.wait_for("pause_tab", ++answered)) << "the tab did not answer";
    }
    EXPECT_THAT(run.fields_of("pause_tab"), ElementsAre("tab=Communication", "tab=Help", "tab=Perks"));
    for (const std::string& action : run.fields_of("menu_action"))
        EXPECT_THAT(action, Not(HasSubstr("pause.perk:"))) << "a click on a tab picked a perk";
    end_program(run.program);
}

TEST(SampleXInput, AClickOnALauncherVolumeSliderSetsIt)
{
    LiveRun run({"--launcher", "--input", "3:dump"}, "launcher.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("launcher_dump")) << run.console();
    const std::string dump = run.fields_of("launcher_dump").front();
    const std::optional<Rect> slider = dumped_box(dump, "volume.slider:master");
    ASSERT_TRUE(slider) << dump;
    const int y = static_cast<int>(slider->y0 + slider->y1) / 2;
    const auto x_at = [&](float fraction) {
        return static_cast<int>(static_cast<float>(slider->x0) + fraction * static_cast<float>(slider->x1 - slider->x0));
    };
    const auto master_changes = [&] {
        std::vector<std::string> out;
        for (const std::string& change : run.fields_of("launcher_change"))
            if (change.starts_with("field=volume "))
                out.push_back(change);
        return out;
    };
    // Each click's press and release come together: the click alone sets the volume.
    std::size_t clicks = 0;
    for (const float fraction : {0.25f, 0.75f}) {
        ASSERT_TRUE(click_at(run.screen, TITLE, x_at(fraction), y));
        ++clicks;
        ASSERT_TRUE(wait_for_log(run.log, run.program, [&](const std::vector<std::string>&) {
            return master_changes().size() >= clicks;
        })) << "click " << clicks << " set nothing";
    }
    const std::vector<std::string> changes = master_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes[0], changes[1]);
    end_program(run.program);
}

TEST(SampleXInput, AClickOnAPauseSettingsVolumeSliderSetsItAtTwoFramesASecond)
{
    LiveRun run({"--map", "Sample", "--mode", "waves", "--window", "640x360", "--fps", "2", "--anisotropy", "1",
                 "--frames", "400", "--input", "4:pause_menu,6:volume_page,8:menu_dump"},
                "latest.log");
    ASSERT_TRUE(run.started()) << "Xvfb or the program did not start";
    ASSERT_TRUE(run.wait_for("menu_dump")) << run.console();
    const std::string dump = run.fields_of("menu_dump").front();
    ASSERT_THAT(dump, StartsWith("page=Some(Audio) "));
    const std::optional<Rect> slider = dumped_box(dump, "volume.slider:master");
    ASSERT_TRUE(slider) << dump;
    const int y = static_cast<int>(slider->y0 + slider->y1) / 2;
    const auto x_at = [&](float fraction) {
        return static_cast<int>(static_cast<float>(slider->x0) + fraction * static_cast<float>(slider->x1 - slider->x0));
    };
    const auto masters_of = [&](const std::string& event, const std::string& tail) {
        std::vector<float> out;
        for (const std::string& fields : run.fields_of(event))
            if (const std::size_t at = fields.find("master="); at != std::string::npos && fields.ends_with(tail))
                out.push_back(std::stof(fields.substr(at + 7)));
        return out;
    };
    // Each click's press and release come together: the click alone sets the volume.
    std::size_t clicks = 0;
    for (const float fraction : {0.25f, 0.75f}) {
        ASSERT_TRUE(click_at(run.screen, TITLE, x_at(fraction), y));
        ++clicks;
        ASSERT_TRUE(run.wait_for("volume_saved", clicks)) << "click " << clicks << " ended no drag";
    }
    ASSERT_TRUE(run.wait_frames(2));
    const std::vector<float> set = masters_of("audio_volume", "source=menu_drag slider=master");
    ASSERT_EQ(set.size(), 2u) << "one change a click";
    EXPECT_NEAR(set[0], 0.25f, 0.1f);
    EXPECT_NEAR(set[1], 0.75f, 0.1f);
    const std::vector<float> saved = masters_of("volume_saved", "why=slider_released");
    ASSERT_EQ(saved.size(), 2u) << "each click's drag ends with it";
    EXPECT_FLOAT_EQ(saved[0], set[0]);
    EXPECT_FLOAT_EQ(saved[1], set[1]);
    run.expect_slow();
    end_program(run.program);
}

// The number after `key` in `fields` read as a float, none without it.
std::optional<float> float_after(const std::string& fields, const std::string& key)
{
    const std::size_t at = fields.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::stof(fields.substr(at + key.size()));
}

// Two programs on one display, as a host and a client played side by side:
// both hold the mouse, one has the focus.
struct SideBySide {
    pkg_assets::testing::TempDir temp;
    Display display;
    std::string screen;
    struct Program {
        Child child;
        std::filesystem::path folder;
        std::filesystem::path log() const { return folder / "logs" / "latest.log"; }
    };
    std::array<Program, 2> programs;

    SideBySide() : display(start_display(temp.path() / "fb")), screen(":" + display.number)
    {
        programs[0].folder = temp.path() / "first";
        programs[1].folder = temp.path() / "second";
    }
    bool start(std::size_t i)
    {
        std::filesystem::create_directories(programs[i].folder);
        start_program(programs[i].child, programs[i].folder, display.number,
                      {"--map", "Sample", "--window", "320x180", "--fps", "10", "--anisotropy", "1", "--frames",
                       "3000"},
                      programs[i].folder / "out.txt");
        return programs[i].child.pid > 0 && wait_for(i, "camera_spawned", 1);
    }
    std::vector<std::string> fields_of(std::size_t i, const std::string& event) const
    {
        return sample::fields_of(lines_of(programs[i].log()), event);
    }
    bool wait_for(std::size_t i, const std::string& event, std::size_t count) const
    {
        return wait_for_log(programs[i].log(), programs[i].child, [&](const std::vector<std::string>& lines) {
            return sample::fields_of(lines, event).size() >= count;
        });
    }
    // Waits for two more once-a-second pose lines: the latest is from after now.
    std::optional<float> next_yaw(std::size_t i) const
    {
        if (!wait_for(i, "camera", fields_of(i, "camera").size() + 2))
            return std::nullopt;
        return float_after(fields_of(i, "camera").back(), " yaw=");
    }
    // Waits for two more once-a-second frame lines of every program.
    bool let_frames_pass() const
    {
        for (std::size_t i = 0; i < programs.size(); ++i)
            if (!wait_for(i, "frame_stats", fields_of(i, "frame_stats").size() + 2))
                return false;
        return true;
    }
    // Gives program i the focus, lets the focus change pass and clicks into
    // its window, which captures the mouse.
    bool focus_and_capture(std::size_t i) const
    {
        return focus_process_window(screen, programs[i].child.pid) && let_frames_pass() &&
               click_process_window(screen, programs[i].child.pid, 160, 90) && let_frames_pass();
    }
};

TEST(SampleXInput, TwoProgramsOnOneDisplayTurnOnlyTheFocusedView)
{
    SideBySide pair;
    ASSERT_FALSE(pair.display.number.empty()) << "Xvfb did not start";
    ASSERT_TRUE(pair.start(0));
    ASSERT_TRUE(pair.start(1));
    // Both hold the mouse, as both do once a network lobby closes; the first
    // then has the focus.
    ASSERT_TRUE(pair.focus_and_capture(1));
    ASSERT_TRUE(pair.focus_and_capture(0));
    const std::optional<float> focused_before = pair.next_yaw(0);
    const std::optional<float> other_before = pair.next_yaw(1);
    ASSERT_TRUE(focused_before && other_before);
    for (int move = 0; move < 4; ++move) {
        ASSERT_TRUE(move_pointer_by(pair.screen, 40, 0));
        ASSERT_TRUE(pair.let_frames_pass());
    }
    const std::optional<float> focused_after = pair.next_yaw(0);
    const std::optional<float> other_after = pair.next_yaw(1);
    ASSERT_TRUE(focused_after && other_after);
    EXPECT_NE(*focused_after, *focused_before) << "the focused view did not turn";
    EXPECT_EQ(*other_after, *other_before) << "the view without the focus turned too";
    // A click fires in the focused program only; the capturing clicks fired nothing.
    ASSERT_TRUE(click_process_window(pair.screen, pair.programs[0].child.pid, 160, 90));
    ASSERT_TRUE(pair.wait_for(0, "gun_shot", 1));
    ASSERT_TRUE(pair.let_frames_pass());
    EXPECT_THAT(pair.fields_of(1, "gun_shot"), IsEmpty()) << "a click over the focused window fired in the other";
    for (SideBySide::Program& program : pair.programs)
        end_program(program.child);
}

} // namespace
} // namespace havenrun::sample

// The audio and controls page through the menus' input: keys, scripted
// clicks and values, slider drags and their saves into a temporary settings
// file, with a real mixer state; the page's panel and sliders as drawn.
#include "game/menus/audio_page.hpp"
#include "game/menus/menu_layout.hpp"
#include "game/menus/menus_plugin.hpp"
#include "base/event_log.hpp"
#include "support/gui_fixture.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace game::menus {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using weapons::weapon::aim::AimMode;

// Reads in binary so line ends are compared exactly as written. A file that cannot be opened
// yields an empty string, which makes the caller's substring checks fail.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Both boxes are 300 wide and 20 tall, which gives a grip of 28 and a track of 272 that runs from
// x = 114 to x = 386. They differ in height on the screen alone, so y = 210 picks sensitivity and
// y = 110 picks master.
const gui::Rect SENSITIVITY_BOX{100, 200, 400, 220};
const gui::Rect MASTER_BOX{100, 100, 400, 120};

// Runs the menus plugin in an app without a real window: tests write input resources by hand, call
// frame() and read back the resources, the log and the file. dir is declared first because file is
// built from its path, and it is destroyed last, after the app.
struct SettingsApp {
    pkg_assets::testing::TempDir dir;
    fs::path file = dir.path() / "launcher.txt";
    core::App app;
    core::Entity window_entity;
    SettingsApp()
    {
        // The comment and the name line belong to nobody in these tests and must survive a save,
        // while the volume line must be replaced. The stream is a temporary, so the file is closed
        // before the next statement.
        std::ofstream(file) << "# mine\nname=Ann\nvolume=0.5\n";
        app.insert_resource(core::ManualClock{});
        app.add_plugins(MenusPlugin{});
        app.insert_resource(render::gpu::Keyboard{});
        app.insert_resource(render::gpu::MouseButtons{});
        app.insert_resource(render::gpu::MouseMotion{});
        audio::Audio mixer;
        mixer.settings_file = file.string();
        mixer.choices.master = 0.5f;
        app.insert_resource(std::move(mixer));
        engine::mouse::MouseSettings mouse;
        // The mixer, the mouse and the aim setting all name the same file, so a save by one of
        // them has to leave the others' lines alone.
        mouse.settings_path = file.string();
        app.insert_resource(mouse);
        app.insert_resource(weapons::weapon::aim::AimSetting{file.string(), AimMode::Toggle});
        render::gpu::WindowState window;
        window.physical_width = 640;
        window.physical_height = 480;
        window.cursor_position = glm::dvec2(150, 210);
        window_entity = app.world().spawn(window, render::gpu::PrimaryWindow{});
        // Pages form a stack with the last on top: the audio page is open over the pause page, and
        // going back leaves Pause.
        app.world().resource_mut<MenuState>().pages = {MenuPage::Pause, MenuPage::Audio};
    }
    MenuState& state() { return app.world().resource_mut<MenuState>(); }
    audio::Audio& mixer() { return app.world().resource_mut<audio::Audio>(); }
    engine::mouse::MouseSettings& mouse() { return app.world().resource_mut<engine::mouse::MouseSettings>(); }
    render::gpu::MouseButtons& buttons() { return app.world().resource_mut<render::gpu::MouseButtons>(); }
    void point_at(double x, double y)
    {
        app.world().get_mut<render::gpu::WindowState>(window_entity)->cursor_position = glm::dvec2(x, y);
    }
    // One frame with these scripted entries and last frame's boxes.
    void frame(std::vector<std::string> entries = {})
    {
        // Stamps the entries with the current frame number so the coming update runs them all, in
        // order. The new script replaces the one from the frame before, so a call without entries
        // runs none.
        const std::uint32_t at = app.world().resource<core::FrameCount>().value;
        havenrun::ScriptedInput script;
        for (std::string& entry : entries)
            script.steps.push_back({at, std::move(entry)});
        app.insert_resource(std::move(script));
        // Nothing is drawn here, so the clickable boxes are put in by hand before each update.
        // These four are all there are: the effects and music sliders, for one, have no box to
        // click.
        app.world().resource_mut<MenuHits>().hits = {{"volume.slider:master", MASTER_BOX},
                                                     {"mouse.sensitivity", SENSITIVITY_BOX},
                                                     {"mouse.invert:on", {0, 0, 10, 10}},
                                                     {"aim.mode:hold", {20, 0, 30, 10}}};
        // Time moves by a fixed 33 ms per frame, whatever the real clock does.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(33));
        app.update();
    }
};

TEST(MenuSettingsKeys, StepsRowsAndClamps)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    run.mouse().sensitivity = 24.9f;
    // Traced: right lifts master, down goes to row 1, right lifts effects, up returns to row 0, up
    // wraps to 5, down wraps to 0, two ups reach 4, and right there changes the sensitivity. The
    // last entry is no known key and is refused.
    run.frame({"volume_key:right", "volume_key:down", "volume_key:right", "volume_key:up", "volume_key:up",
               "volume_key:down", "volume_key:up", "volume_key:up", "volume_key:right", "volume_key:sideways"});
    EXPECT_FLOAT_EQ(run.mixer().choices.master, 0.51f) << "+0.01 of the master's range";
    // Effects starts unset and its first key step fills it in, counting from the value being
    // served. The step is a hundredth of the slider's range in both cases: 0.01 of 1 for master,
    // 0.005 of 0.5 for effects.
    ASSERT_TRUE(run.mixer().choices.effects);
    EXPECT_FLOAT_EQ(*run.mixer().choices.effects, 0.305f) << "the served 0.3 + 0.005";
    EXPECT_FLOAT_EQ(run.mouse().sensitivity, 25.0f) << "24.9 + 0.25, clamped";
    EXPECT_EQ(run.state().audio_row, 4);
    const auto rows = events.fields_of("audio_page");
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[3], "event=key key=up row=0");
    EXPECT_EQ(rows[4], "event=key key=up row=5") << "up on row 0 wraps";
    EXPECT_EQ(rows[5], "event=key key=down row=0") << "down on row 5 wraps";
    EXPECT_THAT(events.fields_of("menu_action"), ElementsAre("action=volume_key:sideways refused=unknown_key"));
    // A volume key saves at once, one line per step. The first line still shows effects as None,
    // since that save came before the effects step.
    EXPECT_THAT(events.fields_of("volume_saved"),
                ElementsAre(HasSubstr("master=0.510 effects=None music=None why=key"),
                            HasSubstr("master=0.510 effects=Some(0.305) music=None why=key")));
    EXPECT_THAT(events.fields_of("audio_volume")[0], HasSubstr("source=menu_key slider=master"));

    run.mouse().sensitivity = 0.3f;
    // The selected row is kept between frames, so this key acts on row 4 again: 0.3 - 0.25 = 0.05
    // is raised to the minimum of 0.25.
    run.frame({"volume_key:left"});
    EXPECT_FLOAT_EQ(run.mouse().sensitivity, 0.25f);
}

TEST(MenuSettingsScripted, ClicksAndValuesActAndSave)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    // The number is a place along the whole box, 0 for its left edge and 1 for its right. Those
    // edges lie outside the grip's track, so they clamp to the ends of the range.
    run.frame({"sensitivity_click:0"});
    EXPECT_FLOAT_EQ(run.mouse().sensitivity, 0.25f);
    run.frame({"sensitivity_click:1"});
    EXPECT_FLOAT_EQ(run.mouse().sensitivity, 25.0f);
    // The first four entries are valid, and the click at 1 overrides the 0.25 set just before it.
    // The refused entries that follow must change nothing. HOLD in capitals is accepted, and
    // volume:master without a value adds no refusal and leaves master at 1.
    run.frame({"volume:master=0.25", "volume_click:master@1", "invert_click:on", "aim_mode_click:hold",
               "volume:master=inf", "volume:bass=1", "sensitivity_click:nan", "volume_click:master@nan",
               "invert_click:maybe", "aim_mode:sideways", "mouse_sensitivity:30", "mouse_sensitivity:abc",
               "aim_mode:HOLD", "volume:master"});
    EXPECT_FLOAT_EQ(run.mixer().choices.master, 1.0f);
    EXPECT_TRUE(run.mouse().invert);
    EXPECT_EQ(run.app.world().resource<weapons::weapon::aim::AimSetting>().aim_mode, AimMode::Hold);
    // Only clicks that hit a box are logged here, with x worked out from it: 100 + 1 * 300 = 400.
    // Setting a value directly leaves no such line.
    EXPECT_THAT(events.fields_of("audio_page"),
                ElementsAre("event=scripted_click slider=mouse_sensitivity x=100 box=(100,200)-(400,220)",
                            "event=scripted_click slider=mouse_sensitivity x=400 box=(100,200)-(400,220)",
                            "event=scripted_click slider=master x=400 box=(100,100)-(400,120)",
                            "event=scripted_click button=mouse.invert:on",
                            "event=scripted_click button=aim.mode:hold"));
    // The log puts quotes round a value that holds an equals sign or spaces, so the expected text
    // differs from entry to entry.
    EXPECT_THAT(events.fields_of("menu_action"),
                ElementsAre("action=\"volume:master=inf\" refused=bad_slider_or_value",
                            "action=\"volume:bass=1\" refused=bad_slider_or_value",
                            "action=sensitivity_click:nan refused=no_such_slider_on_screen",
                            "action=volume_click:master@nan refused=no_such_slider_on_screen",
                            "action=invert_click:maybe refused=no_such_button_on_screen",
                            "action=aim_mode:sideways refused=not_toggle_or_hold",
                            "action=mouse_sensitivity:30 refused=\"mouse sensitivity must be 0.25 to 25: 30\"",
                            "action=mouse_sensitivity:abc refused=\"not a number: abc\""));
    const std::string saved = read_file(run.file);
    // The volume is rewritten on its own line, with the two lines above it untouched and in place.
    EXPECT_THAT(saved, HasSubstr("# mine\nname=Ann\nvolume=1\n"));
    EXPECT_THAT(saved, HasSubstr("mouse_sensitivity=25"));
    EXPECT_THAT(saved, HasSubstr("invert_mouse="));
    EXPECT_THAT(saved, HasSubstr("aim=hold"));
    // The reason tells the two routes apart: a value set directly saves as scripted, a scripted
    // click saves the way a released slider does.
    EXPECT_THAT(events.fields_of("volume_saved"), ElementsAre(HasSubstr("why=scripted"), HasSubstr("why=slider_released")));
}

TEST(MenuSettingsDrag, ReleasedOnItsStartWritesNothingAndClosingSaves)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    run.mouse().sensitivity = 3.0f;
    run.frame();
    // Press on the slider at the value's own place, let go there.
    const float x = SENSITIVITY_BOX.x0 + 14.0f + sensitivity_to_slider(3.0f) * (300.0f - 28.0f);
    run.point_at(x, 210);
    run.buttons().pressed.insert(SDL_BUTTON_LEFT);
    run.frame();
    ASSERT_TRUE(run.state().drag);
    EXPECT_EQ(run.state().drag->kind, MenuDrag::Kind::Sensitivity);
    run.buttons().released.insert(SDL_BUTTON_LEFT);
    run.frame();
    EXPECT_FALSE(run.state().drag);
    // The release is logged even when the value is the same; changed=false goes with no
    // mouse_saved line.
    EXPECT_THAT(events.fields_of("mouse_settings"), ElementsAre("sensitivity=3.00 invert=false source=slider_released "
                                                                "changed=false"));
    EXPECT_THAT(events.fields_of("mouse_saved"), IsEmpty());

    // A drag to the right end, then the page closes under it.
    run.buttons().pressed.insert(SDL_BUTTON_LEFT);
    run.frame();
    // x = 399 is past the track's end at 386 yet inside the box, so it gives the full 25.
    run.point_at(399, 210);
    // The pointer move and the closing of the page fall in one frame, with no button release. The
    // drag has to take the new position, end and save as part of closing, or the player's last
    // movement would be lost.
    run.frame({"volume_back"});
    EXPECT_FALSE(run.state().drag);
    EXPECT_THAT(run.state().pages, ElementsAre(MenuPage::Pause));
    EXPECT_EQ(events.fields_of("mouse_settings").back(), "sensitivity=25.00 invert=false source=menu_closed changed=true");
    EXPECT_THAT(read_file(run.file), HasSubstr("mouse_sensitivity=25"));
}

TEST(MenuSettingsDrag, AClickWithinOneFrameSetsTheSliderInItsOwnFrame)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    run.frame();
    // Each press and its release arrive between the same two frames.
    for (const float x : {182.0f, 386.0f}) {
        run.point_at(x, 110);
        run.buttons().pressed.insert(SDL_BUTTON_LEFT);
        // With press and release both waiting, the update has to start the drag, set the value,
        // end the drag and save, in that order; handling the release first would leave a drag open
        // with no button down.
        run.buttons().released.insert(SDL_BUTTON_LEFT);
        run.frame();
        EXPECT_FLOAT_EQ(run.mixer().choices.master, slider_fraction(MASTER_BOX, x)) << x;
        EXPECT_FALSE(run.state().drag) << "the drag ends with the click";
    }
    EXPECT_THAT(events.fields_of("volume_saved"), ElementsAre(HasSubstr("master=0.250 effects=None music=None "),
                                                              HasSubstr("master=1.000 effects=None music=None ")));
    EXPECT_THAT(events.fields_of("volume_saved"), ::testing::Each(HasSubstr("why=slider_released")));
    EXPECT_THAT(read_file(run.file), HasSubstr("volume=1\n"));

    // The box's left edge is 14 short of the track's start, so the fraction clamps to 0 and the
    // sensitivity to its minimum.
    run.point_at(SENSITIVITY_BOX.x0, 210);
    run.buttons().pressed.insert(SDL_BUTTON_LEFT);
    run.buttons().released.insert(SDL_BUTTON_LEFT);
    run.frame();
    EXPECT_FLOAT_EQ(run.mouse().sensitivity, 0.25f);
    EXPECT_THAT(events.fields_of("mouse_saved"), ElementsAre(HasSubstr("sensitivity=0.25 ")));
}

TEST(MenuSettingsDrag, AHeldDragFollowsThePointerAndSavesOnRelease)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    run.frame();
    run.point_at(182, 110);
    run.buttons().pressed.insert(SDL_BUTTON_LEFT);
    run.buttons().held.insert(SDL_BUTTON_LEFT);
    run.frame();
    EXPECT_FLOAT_EQ(run.mixer().choices.master, 0.25f) << "the press sets it";
    // The menus empty the window's held set after each frame: the button stays down.
    run.point_at(250, 110);
    // Neither pressed nor held is set again from here on: the drag lives in the menu state and
    // goes on until a release arrives. The pointer now gives (250 - 114) / 272 = 0.5.
    run.frame();
    EXPECT_FLOAT_EQ(run.mixer().choices.master, 0.5f) << "the drag follows the pointer";
    EXPECT_THAT(events.fields_of("volume_saved"), IsEmpty()) << "nothing saved while held";
    run.point_at(318, 110);
    run.frame();
    EXPECT_FLOAT_EQ(run.mixer().choices.master, 0.75f);
    // The pointer has not moved since 318, which gave 204 / 272 = 0.75, so the release saves that
    // value, and the whole drag makes one write.
    run.buttons().released.insert(SDL_BUTTON_LEFT);
    run.frame();
    EXPECT_FALSE(run.state().drag);
    EXPECT_THAT(events.fields_of("volume_saved"), ElementsAre(HasSubstr("master=0.750 ")));
}

TEST(MenuSettingsSave, AnUnwritableFolderIsLogged)
{
    const auto events = havenrun::capture_events();
    SettingsApp run;
    // A plain file stands where the path needs a folder, so the save fails whatever rights the
    // test runs with; a write-protected folder would not stop an administrator.
    const fs::path blocker = run.dir.path() / "not_a_folder";
    std::ofstream(blocker) << "x";
    run.mixer().settings_file = (blocker / "launcher.txt").string();
    run.frame({"volume:music=0.2"});
    // A failed save must not undo the change in memory. An unset music volume reads as -1 here and
    // fails the check.
    EXPECT_FLOAT_EQ(run.mixer().choices.music.value_or(-1.0f), 0.2f) << "the running game keeps it";
    ASSERT_EQ(events.count("volume_save_failed"), 1u);
    // Checks that a quoted reason is given, not how it is worded.
    EXPECT_THAT(events.fields_of("volume_save_failed")[0], HasSubstr("reason=\""));
}

TEST(MouseSettingsRule, OverTheTopIsNoChange)
{
    const auto events = havenrun::capture_events();
    engine::mouse::MouseSettings mouse;
    mouse.settings_path = "/nonexistent/never.txt";
    mouse.sensitivity = 25.0f;
    // Calls the rule directly, without an app. 25.3 is clamped to 25 before it is compared with
    // the current value, so a key press at the top of the range counts as no change.
    engine::mouse::set_mouse_sensitivity(mouse, 25.3f, "menu_key");
    EXPECT_FLOAT_EQ(mouse.sensitivity, 25.0f);
    EXPECT_THAT(events.fields_of("mouse_settings"), ElementsAre(HasSubstr("changed=false")));
    EXPECT_EQ(parse_aim_mode("HOLD"), AimMode::Hold);
}

// ---- drawn

struct AudioDraw : ::testing::Test {
    gui::Gui gui = gui_fixture::synthetic_gui();
    gui::GuiPainter painter(std::uint32_t w, std::uint32_t h) const
    {
        return gui::build_painter(gui, gui_fixture::window_of(w, h));
    }
};

TEST_F(AudioDraw, PanelWidthsFollowTheWindow)
{
    // The cases fit a panel of half the window, at least 420 and never wider than the window: half
    // of 800 is 400, raised to 420; half of 1000 is 500; a 400 window cuts the 420 down to 400.
    // Centred, their left edges are 190, 250 and 0.
    for (const auto& [window, panel] : {std::pair{800u, 420.0f}, std::pair{1000u, 500.0f}, std::pair{400u, 400.0f}}) {
        SCOPED_TRACE(window);
        gui::GuiPainter p = painter(window, 600);
        // A null mixer is allowed: the backing panel is drawn all the same.
        draw_audio_page(p, nullptr, 0, false, 0, {});
        const gui::Rect backing = gui_fixture::extent(p, "Audio.Backing");
        EXPECT_FLOAT_EQ(backing.x1 - backing.x0, panel);
        EXPECT_FLOAT_EQ(backing.x0, (static_cast<float>(window) - panel) / 2.0f);
    }
}

TEST_F(AudioDraw, SlidersShowTheirValuesAndNoMixerSaysSo)
{
    audio::Audio mixer;
    // Music has no choice of its own, so its slider has to show the 0.25 from ini_music_volume.
    // The effects and music sliders end at 0.5 and master at 1, so effects stands at its right end
    // while 0.25 for music and 0.5 for master are both halfway.
    mixer.choices = {0.5f, 0.5f, std::nullopt};
    mixer.ini_music_volume = 0.25f;
    gui::GuiPainter p = painter(1280, 720);
    draw_audio_page(p, &mixer, 0, false, 0, {});
    const auto ids = gui_fixture::hit_ids(p);
    // The order is checked too, so moving a control within the drawing code changes this list.
    EXPECT_THAT(ids, ElementsAre("aim.mode:toggle", "aim.mode:hold", "mouse.sensitivity", "mouse.invert:off",
                                 "mouse.invert:on", "audio.back", "volume.slider:master", "volume.slider:effects",
                                 "volume.slider:music"));
    const auto knob = [&](std::string_view name) {
        return gui_fixture::extent(p, fmt::format("volume.slider:{}.Knob", name));
    };
    const auto bar = [&](std::string_view name) {
        return gui_fixture::extent(p, fmt::format("volume.slider:{}.Bar", name));
    };
    // At full value the knob's right edge meets the bar's right edge, since the knob stays inside
    // the bar; at half the two centres coincide.
    EXPECT_NEAR(knob("effects").x1, bar("effects").x1, 0.01f) << "0.5 fills the side slider";
    for (const std::string_view half : {"master", "music"})
        EXPECT_NEAR((knob(half).x0 + knob(half).x1) / 2.0f, (bar(half).x0 + bar(half).x1) / 2.0f, 0.01f) << half;
    EXPECT_GT(gui_fixture::extent(p, "Audio.effects.Value").x1, 0.0f);

    // Needs a painter of its own, because the first one already holds the sliders drawn with a
    // mixer.
    gui::GuiPainter alone = painter(1280, 720);
    draw_audio_page(alone, nullptr, 0, false, 0, {});
    EXPECT_GT(gui_fixture::extent(alone, "Audio.None").x1, 0.0f);
    // Without a mixer there is no volume to set, so the master slider must not be clickable, and
    // the notice checked above is shown.
    EXPECT_THAT(gui_fixture::hit_ids(alone), Not(::testing::Contains("volume.slider:master")));
}

} // namespace
} // namespace game::menus

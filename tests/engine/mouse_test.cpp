// Mouse and aim settings: start-up read, changes, drags and saves.
#include "engine/mouse.hpp"
#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine::mouse {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using weapons::weapon::aim::AimMode;

// Gives a test its own new folder and deletes it with its contents at the end of the scope, so
// cases cannot see each other's settings file.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "havenrun-mouse-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file() const { return (path / "launcher.txt").string(); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next call reads it. An existing file is replaced, not extended.
    void write(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A value from the command line wins over the file, and the file over the defaults. The saved_
// fields still show what the file said, so an override by --no-invert style options stays visible:
// invert=false beside saved_invert=true.
TEST(LoadMouseSettings, CommandLineOverFile)
{
    struct Case {
        const char* name;
        std::string file;
        std::optional<float> sensitivity;
        std::optional<bool> invert;
        std::string want_tail; // fields after settings path are checked separately
        std::string want_head;
    };
    // Sensitivity is held between 0.25 and 25 and rounded to two decimals: 100 gives 25.00, 0.1
    // gives 0.25, and 1.125, which a float holds exactly, gives 1.13. A single option is enough
    // for read=command_line, while a file without mouse lines counts as read=default.
    const Case cases[] = {
        {"empty file, no options", "", std::nullopt, std::nullopt, "",
         "sensitivity=3.00 invert=false source=start read=default saved_sensitivity=3.00 saved_invert=false"},
        {"sensitivity 100 from the command line", "", 100.0f, std::nullopt, "",
         "sensitivity=25.00 invert=false source=start read=command_line"},
        {"sensitivity 0.1", "", 0.1f, std::nullopt, "", "sensitivity=0.25 invert=false source=start read=command_line"},
        {"1.125 rounds away from zero", "", 1.125f, std::nullopt, "", "sensitivity=1.13 invert=false"},
        {"not a number becomes 3", "", NAN, std::nullopt, "", "sensitivity=3.00 invert=false"},
        {"no-invert over a file that inverts", "invert_mouse=on\nmouse_sensitivity=2\n", std::nullopt, false, "",
         "sensitivity=2.00 invert=false source=start read=command_line saved_sensitivity=2.00 saved_invert=true"},
        {"file values", "mouse_sensitivity=4.5\n", std::nullopt, std::nullopt, "",
         "sensitivity=4.50 invert=false source=start read=file"},
        {"only an aim line reads the mouse defaults", "aim=hold\n", std::nullopt, std::nullopt, "",
         "sensitivity=3.00 invert=false source=start read=default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.file);
        const havenrun::EventCapture events;
        const MouseSettings s = load_mouse_settings(dir.file(), c.sensitivity, c.invert);
        ASSERT_EQ(events.count("mouse_settings"), 1u);
        // Only the start is compared, because the rest of the text holds the path of the temporary
        // folder, which differs on each run.
        EXPECT_THAT(events.fields_of("mouse_settings")[0], ::testing::StartsWith(c.want_head));
        EXPECT_FALSE(s.dragging);
        EXPECT_EQ(s.settings_path, dir.file());
    }
    TempDir dir;
    const havenrun::EventCapture events;
    // A file that does not exist is not an error: the defaults apply and the path is still
    // reported. As this path is fixed, the complete text can be compared.
    load_mouse_settings("settings/none/launcher.txt", std::nullopt, std::nullopt);
    EXPECT_THAT(events.fields_of("mouse_settings"),
                ElementsAre("sensitivity=3.00 invert=false source=start read=default saved_sensitivity=3.00 "
                            "saved_invert=false settings=settings/none/launcher.txt units_per_count=38.400 "
                            "degrees_per_count_fov90=0.21094"));
}

TEST(MouseSettingChanges, SaveOnlyWhenChanged)
{
    TempDir dir;
    dir.write("# mine\nplay=host\n");
    MouseSettings s;
    s.settings_path = dir.file();
    const havenrun::EventCapture events;

    // Setting the value already in force leaves the file alone but still logs an event, with
    // changed=false.
    set_mouse_invert(s, false, "menu_click");
    EXPECT_EQ(dir.read(), "# mine\nplay=host\n");
    // The first real change writes both mouse keys after the existing lines, and the comment and
    // the unrelated key survive. Later saves rewrite those two lines where they stand.
    set_mouse_invert(s, true, "menu_click");
    EXPECT_EQ(dir.read(), "# mine\nplay=host\nmouse_sensitivity=3\ninvert_mouse=on\n");
    set_mouse_sensitivity(s, 100.0f, "menu_key");
    EXPECT_EQ(s.sensitivity, 25.0f);
    EXPECT_EQ(dir.read(), "# mine\nplay=host\nmouse_sensitivity=25\ninvert_mouse=on\n");

    // A drag from 25 to 5 and back before release changes nothing on disk.
    drag_mouse_sensitivity(s, 5.0f);
    EXPECT_EQ(drag_mouse_sensitivity(s, 25.0f), 25.0f);
    // The release compares with the value from before the drag began, not with the last step. Here
    // 25 went to 5 and back to 25, so nothing is written. The drag steps themselves log no event.
    end_mouse_drag(s, "slider_released");
    EXPECT_FALSE(s.dragging);
    drag_mouse_sensitivity(s, 2.345f);
    end_mouse_drag(s, "slider_released");
    EXPECT_EQ(dir.read(), "# mine\nplay=host\nmouse_sensitivity=2.35\ninvert_mouse=on\n");

    EXPECT_THAT(events.fields_of("mouse_settings"),
                ElementsAre("sensitivity=3.00 invert=false source=menu_click changed=false",
                            "sensitivity=3.00 invert=true source=menu_click changed=true",
                            "sensitivity=25.00 invert=true source=menu_key changed=true",
                            "sensitivity=25.00 invert=true source=slider_released changed=false",
                            "sensitivity=2.35 invert=true source=slider_released changed=true"));
    // Five events but three saves: inverting, the jump to 25 and the drag to 2.35. The two
    // unchanged calls wrote nothing.
    EXPECT_EQ(events.count("mouse_saved"), 3u);
    EXPECT_EQ(events.fields_of("mouse_saved")[0], "file=" + dir.file() + " sensitivity=3.00 invert=true");

    // A failed save keeps the new value and says why.
    s.settings_path = dir.path.string(); // a folder
    set_mouse_invert(s, false, "scripted");
    EXPECT_FALSE(s.invert);
    ASSERT_EQ(events.count("mouse_save_failed"), 1u);
    EXPECT_THAT(events.fields_of("mouse_save_failed")[0], ::testing::HasSubstr(" reason=\""));
}

// The aim mode lives in the same launcher file as the mouse settings. The setter returns whether
// the mode changed, and only a change replaces the aim line and logs aim_saved.
TEST(AimSettingChanges, LoadAndSet)
{
    TempDir dir;
    dir.write("aim=hold\n");
    const havenrun::EventCapture events;
    weapons::weapon::aim::AimSetting aim = load_aim_setting(dir.file());
    EXPECT_EQ(aim.aim_mode, AimMode::Hold);
    EXPECT_FALSE(set_aim_mode(aim, AimMode::Hold, "menu_click"));
    EXPECT_EQ(dir.read(), "aim=hold\n");
    EXPECT_TRUE(set_aim_mode(aim, AimMode::Toggle, "menu_click"));
    EXPECT_EQ(dir.read(), "aim=toggle\n");
    EXPECT_THAT(events.fields_of("aim_mode"),
                ElementsAre("mode=hold source=start settings=" + dir.file() + " read=file",
                            "mode=hold source=menu_click changed=false", "mode=toggle source=menu_click changed=true"));
    EXPECT_THAT(events.fields_of("aim_saved"), ElementsAre("file=" + dir.file() + " aim=toggle"));

    // Toggle is the default when no file can be read, so the Hold seen earlier in this test must
    // have come from the file.
    const weapons::weapon::aim::AimSetting missing = load_aim_setting((dir.path / "none.txt").string());
    EXPECT_EQ(missing.aim_mode, AimMode::Toggle);
    EXPECT_THAT(events.fields_of("aim_mode").back(), ::testing::EndsWith(" read=default"));
}

} // namespace
} // namespace engine::mouse

// The launcher's clicks and action texts: the box under the cursor, the
// wheel over the lists, and what each action does to the choices, with
// numbers at the ends of their ranges.
#include "launcher/input.hpp"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <limits>

namespace launcher {
namespace {

Hits sample_hits()
{
    Hits hits;
    hits.boxes = {{"map:0", {0, 0, 100, 20}}, {"rot.toggle:A", {0, 30, 100, 50}}, {"rot.none", {80, 30, 100, 50}},
                  {"rot.up:1", {80, 30, 100, 50}}, {"focus:name", {200, 0, 300, 20}}};
    return hits;
}

TEST(LauncherClicks, TheTopmostBoxOrUnfocus)
{
    const Hits hits = sample_hits();
    EXPECT_EQ(click_id(hits, 10, 10), "map:0");
    EXPECT_EQ(click_id(hits, 100, 20), "map:0") << "edges are inside";
    // The last box listed wins where several cover the point.
    EXPECT_EQ(click_id(hits, 90, 40), "rot.up:1");
    EXPECT_EQ(click_id(hits, 10, 40), "rot.toggle:A");
    // A click beside the boxes is an action as well: it takes the focus from a text field.
    EXPECT_EQ(click_id(hits, 150, 10), "unfocus");
    // The box under the cursor picks the list, and the wheel's sign is turned round: up (1.0)
    // gives -3 rows, down (-0.5) gives 3. The half notch moves as far as the whole one.
    EXPECT_EQ(wheel_action(hits, 10, 10, 1.0f), "maps.scroll:-3");
    EXPECT_EQ(wheel_action(hits, 10, 40, -0.5f), "rot.scroll:3");
    // A text field belongs to no list, so the wheel does nothing over it, and a wheel value of 0
    // does nothing anywhere in this test.
    EXPECT_EQ(wheel_action(hits, 250, 10, 1.0f), std::nullopt);
    EXPECT_EQ(wheel_action(hits, 10, 10, 0.0f), std::nullopt);
}

// The maps are named M0, M1 and so on, so "map:2" must choose "M2". The character is Bob in lower
// case, the last of two, so one step on comes round to Ann.
Launcher launcher_with_maps(std::size_t maps)
{
    Launcher l;
    for (std::size_t i = 0; i < maps; ++i)
        l.maps.push_back("M" + std::to_string(i));
    l.characters = {{"Ann", ""}, {"Bob", ""}};
    l.choices.character = "bob";
    // The window row has one stop more than this list, for no size at all. From there 1 leads to
    // 1920x1080, -1 back round to 1280x720, and 3 steps return to no size.
    l.window_sizes = {{1920, 1080}, {1280, 720}};
    return l;
}

TEST(LauncherActions, EachRowAndItsNumbers)
{
    struct Case {
        // The two functions are plain pointers, so the lambdas in the table can capture nothing;
        // what they need comes through the launcher argument.
        const char* action;
        void (*before)(Launcher&);
        bool (*check)(const Launcher&);
    };
    const auto none = [](Launcher&) {};
    // Rows of choices wrap round: perk 6 plus 1 is NO_PERK, and the level before the first is 6.
    // Number rows stop at their ends: sensitivity at 0.25, the field of view at 80. An empty or
    // unreadable step leaves the value as it was. With 30 maps and 12 visible the furthest scroll
    // is 30 - 12 = 18; from 5, the largest 64-bit step must stop there without overflowing.
    // -2147483648 has no positive counterpart in 32 bits, so a step that negated it would
    // overflow. Map 99 is past the list and changes nothing.
    const Case cases[] = {
        {"spin:fps:-1", none, [](const Launcher& l) { return l.choices.fps == 240u; }},
        {"spin:perk:1", [](Launcher& l) { l.choices.perk = 6; }, [](const Launcher& l) { return l.choices.perk == NO_PERK; }},
        {"spin:level:-1", none, [](const Launcher& l) { return l.choices.level == 6; }},
        {"spin:mouse_sensitivity:-100", none, [](const Launcher& l) { return l.choices.mouse_sensitivity == 0.25f; }},
        {"spin:aim:2", none, [](const Launcher& l) { return l.choices.aim_hold; }},
        {"spin:fov:", none, [](const Launcher& l) { return l.choices.fov == 95; }},
        {"spin:fov:x", none, [](const Launcher& l) { return l.choices.fov == 95; }},
        {"spin:fov:-2147483648", none, [](const Launcher& l) { return l.choices.fov == 80; }},
        {"spin:perk:-2147483648", none, [](const Launcher& l) { return l.choices.perk == NO_PERK; }},
        {"spin:character:1", none, [](const Launcher& l) { return l.choices.character == "Ann"; }},
        {"spin:window:1", none, [](const Launcher& l) { return l.choices.window == std::pair{1920u, 1080u}; }},
        {"spin:window:-1", none, [](const Launcher& l) { return l.choices.window == std::pair{1280u, 720u}; }},
        {"spin:window:3", none, [](const Launcher& l) { return !l.choices.window; }},
        {"map:2", none, [](const Launcher& l) { return l.choices.map == "M2"; }},
        {"map:99", none, [](const Launcher& l) { return l.choices.map == "BH-WestLondon"; }},
        {"maps.scroll:-100", none, [](const Launcher& l) { return l.maps_scroll == 0; }},
        {"maps.scroll:100", [](Launcher& l) { l.maps_visible = 12; }, [](const Launcher& l) { return l.maps_scroll == 18; }},
        {"maps.scroll:9223372036854775807", [](Launcher& l) { l.maps_visible = 12; l.maps_scroll = 5; },
         [](const Launcher& l) { return l.maps_scroll == 18; }},
        {"maps.scroll:-9223372036854775808", [](Launcher& l) { l.maps_scroll = 5; },
         [](const Launcher& l) { return l.maps_scroll == 0; }},
        {"mapview:rotation", none, [](const Launcher& l) { return l.show_rotation; }},
        {"rot.toggle:M1.rom", [](Launcher& l) { l.choices.map_list = {}; },
         [](const Launcher& l) { return l.choices.map_list == std::vector<std::string>{"M1"}; }},
        {"rot.up:0", [](Launcher& l) { l.choices.map_list = {"A", "B"}; },
         [](const Launcher& l) { return l.choices.map_list == std::vector<std::string>{"A", "B"}; }},
        {"rot.up:1", [](Launcher& l) { l.choices.map_list = {"A", "B"}; },
         [](const Launcher& l) { return l.choices.map_list == std::vector<std::string>{"B", "A"}; }},
        {"rot.down:1", [](Launcher& l) { l.choices.map_list = {"A", "B"}; },
         [](const Launcher& l) { return l.choices.map_list == std::vector<std::string>{"A", "B"}; }},
        {"rot.reset", [](Launcher& l) { l.choices.map_list = {}; l.choices.map_position = 9; },
         [](const Launcher& l) { return l.choices.map_list == default_rotation() && l.choices.map_position == 0; }},
        {"focus:port", none, [](const Launcher& l) { return l.focus == TextField::port; }},
        {"unfocus", [](Launcher& l) { l.focus = TextField::name; }, [](const Launcher& l) { return !l.focus; }},
    };
    const Options options;
    const Started started;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A fresh launcher for each row, so no action builds on the one before; "before" then sets
        // what the row needs.
        Launcher l = launcher_with_maps(30);
        c.before(l);
        // None of these actions may end the launcher, whatever its number.
        EXPECT_FALSE(interpret_action(l, options, started, c.action).exit);
        EXPECT_TRUE(c.check(l));
    }
}

TEST(LauncherActions, TabCyclesTheFieldsOfTheMode)
{
    Launcher l;
    // The mode decides which fields Tab visits, so it is set before the first press.
    l.choices.play = PlayMode::host;
    const Options options;
    const Started started;
    std::vector<TextField> seen;
    // Four presses for three fields: the first starts at the port since nothing has the focus, and
    // the fourth shows the way round to it.
    for (int i = 0; i < 4; ++i) {
        interpret_action(l, options, started, "tab");
        seen.push_back(*l.focus);
    }
    EXPECT_EQ(seen, (std::vector<TextField>{TextField::port, TextField::name, TextField::extra, TextField::port}));
    // The focus still rests on the port here, a field that solo play lacks. Tab must not get stuck
    // on it but go to the mode's first field.
    l.choices.play = PlayMode::solo;
    interpret_action(l, options, started, "tab");
    EXPECT_EQ(l.focus, TextField::name) << "Port is not a field of solo play";
}

} // namespace
} // namespace launcher

namespace launcher {
namespace {

TEST(LauncherTyping, FiltersAndLimitsPerField)
{
    struct Case {
        TextField field;
        // "before" is the field's text, "typed" arrives in one piece, and "after" is the whole
        // field, not just what was added.
        std::string before, typed, after;
    };
    // Characters a field refuses are dropped one by one and the rest is kept: "12a34567" loses the
    // letter, then stops at five digits. An address keeps colons and brackets but no blanks,
    // quotes or accented letters. A name keeps blanks and accents but no quotes or control
    // characters. It holds 16 characters here: 15 are there, so of "xyz" only the x fits.
    const Case cases[] = {
        {TextField::port, "", "12a34567", "12345"},
        {TextField::address, "", "host-1.lan:7707 [::1] é\"", "host-1.lan:7707[::1]"},
        {TextField::name, "Big", " Joe \"Q\"\x01\xc3\xa9", "Big Joe Qé"},
        {TextField::name, "0123456789abcde", "xyz", "0123456789abcdex"},
        {TextField::extra, "-x", " --y\t\n", "-x --y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Launcher l;
        // The four fields start alike, so the field's kind alone decides what is let in.
        l.choices.port = l.choices.address = l.choices.name = l.choices.extra = c.before;
        type_into_field(l, c.field, c.typed);
        const std::string& value = c.field == TextField::port      ? l.choices.port
                                   : c.field == TextField::address ? l.choices.address
                                   : c.field == TextField::name    ? l.choices.name
                                                                   : l.choices.extra;
        EXPECT_EQ(value, c.after);
    }
    Launcher l;
    // The last letter takes two bytes. Erasing must remove both, or a lone 0xc3 would be left and
    // the name would no longer be valid UTF-8.
    l.choices.name = "Jo\xc3\xa9";
    l.focus = TextField::name;
    erase_last_character(l);
    EXPECT_EQ(l.choices.name, "Jo");
    // Without a focus there is no field to erase from, so a second call must leave "Jo" alone.
    l.focus.reset();
    erase_last_character(l);
    EXPECT_EQ(l.choices.name, "Jo");
}

TEST(LauncherTyping, KeyTestActionsDependOnTheFocus)
{
    struct Case {
        std::optional<TextField> focus;
        const char* action;
        std::vector<std::string> actions;
    };
    // Enter and Escape first serve a focused field, which they just leave; without one they launch
    // and quit. A key without a meaning, or text with no field to take it, adds no action.
    const Case cases[] = {
        {std::nullopt, "key:enter", {"launch"}}, {TextField::name, "key:enter", {"unfocus"}},
        {std::nullopt, "key:escape", {"quit"}},  {TextField::port, "key:escape", {"unfocus"}},
        {std::nullopt, "key:tab", {"tab"}},      {std::nullopt, "key:f1", {}},
        {std::nullopt, "type:abc", {}},
    };
    const Hits hits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Launcher l;
        l.focus = c.focus;
        std::vector<std::string> actions;
        std::vector<PasteRequest> pastes;
        perform_test_action(l, hits, c.action, actions, pastes);
        EXPECT_EQ(actions, c.actions);
    }
}

} // namespace
} // namespace launcher

namespace launcher {
namespace {

TEST(LauncherVolumes, ClicksOnTheSliderBoxes)
{
    // There is no box for the effects slider, so a click on it finds nothing even though the
    // slider exists, just as one on the unknown "bass" does.
    Hits hits;
    hits.boxes = {{"volume.slider:master", {100, 0, 200, 10}}, {"volume.slider:music", {100, 20, 200, 30}}};
    struct Case {
        const char* action;
        float master;
        // None means the music volume was never set, which differs from a volume of 0.0 set by a
        // click at the left end.
        std::optional<float> music;
    };
    // The number after the @ is the place along the slider, from 0 to 1. The music slider's whole
    // width covers 0 to 0.5, so @0.5 gives 0.25, while the master slider reaches 1.0 and @0.5
    // gives 0.5. Blanks around the number are let through; a missing or unreadable number changes
    // nothing.
    const Case cases[] = {
        {"volume_click:music@1", 1.0f, 0.5f},
        {"volume_click:music@0", 1.0f, 0.0f},
        {"volume_click:music@ 0.5 ", 1.0f, 0.25f},
        {"volume_click:master@0.5", 0.5f, std::nullopt},
        {"volume_click:bass@1", 1.0f, std::nullopt},
        {"volume_click:effects@1", 1.0f, std::nullopt},
        {"volume_click:music@x", 1.0f, std::nullopt},
        {"volume_click:music", 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Launcher l;
        std::vector<std::string> actions;
        std::vector<PasteRequest> pastes;
        perform_test_action(l, hits, c.action, actions, pastes);
        EXPECT_FLOAT_EQ(l.choices.volumes.master, c.master);
        EXPECT_EQ(l.choices.volumes.music, c.music);
        // The click sets the volume at once and leaves no action behind for the caller to carry
        // out.
        EXPECT_TRUE(actions.empty());
    }
    EXPECT_EQ(slider_id(VolumeSlider::effects), "volume.slider:effects");
}

} // namespace
} // namespace launcher

namespace launcher {
namespace {

TEST(LauncherPaste, CleanedModesAndCounts)
{
    struct Case {
        const char* name;
        TextField field;
        std::string before, clipboard, after, status;
    };
    // Port and address replace the old text, name and extra append to it. The port takes what
    // follows the colon. A name skips blank lines and takes the first line with text, trimmed and
    // with no blank put in between: "Al" gives "AlBig Bob". Extra arguments do get one blank
    // before them, and tabs and line feeds turn into blanks. With 10 characters in the name, 6 of
    // the 10 pasted ones fit the limit of 16.
    const Case cases[] = {
        {"port after a colon, replaced", TextField::port, "7707", "192.168.1.2:7707", "7707", ""},
        {"address keeps the colon", TextField::address, "old", "192.168.1.2:7707", "192.168.1.2:7707", ""},
        {"name: first line with text, appended", TextField::name, "Al", "   \n  Big Bob  \nsecond line", "AlBig Bob", ""},
        {"extra: words with single blanks", TextField::extra, "-x", "one\ttwo\nthree", "-x one two three", ""},
        {"nothing usable", TextField::address, "kept", " \n\n  \n", "kept", "Nothing usable to paste in the clipboard."},
        {"name limit cuts", TextField::name, "0123456789", "abcdefghij", "0123456789abcdef", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l;
        std::string& value = c.field == TextField::port      ? l.choices.port
                             : c.field == TextField::address ? l.choices.address
                             : c.field == TextField::name    ? l.choices.name
                                                             : l.choices.extra;
        value = c.before;
        paste_into_field(l, {c.field, "test"}, c.clipboard);
        EXPECT_EQ(value, c.after);
        EXPECT_EQ(l.status, c.status);
        // The field pasted into gets the focus, even when the clipboard held nothing usable.
        EXPECT_EQ(l.focus, c.field);
    }
    Launcher l;
    // The clipboard's text may come as an error instead; its reason goes into the status and the
    // field stays as it was.
    paste_into_field(l, {TextField::name, "ctrl+v"}, std::unexpected(std::string("no window system")));
    EXPECT_EQ(l.status, "Cannot read the clipboard (no window system).");
    EXPECT_EQ(l.choices.name, "");
}

TEST(LauncherPaste, TestActionsAskForPastes)
{
    const Hits hits;
    Launcher l;
    std::vector<std::string> actions;
    std::vector<PasteRequest> pastes;
    // A paste button's click becomes a request and no action, since the clipboard's text is handed
    // in later through paste_into_field.
    perform_test_action(l, hits, "click:paste:name", actions, pastes);
    // Nothing has the focus yet, so this paste has no field to go to and leaves no request.
    perform_test_action(l, hits, "paste", actions, pastes);
    l.focus = TextField::extra;
    perform_test_action(l, hits, "paste", actions, pastes);
    // The name after "paste:" is not a field, so the click stays an ordinary action and asks for
    // no paste.
    perform_test_action(l, hits, "click:paste:nowhere", actions, pastes);
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[0].field, TextField::name);
    EXPECT_EQ(pastes[0].via, "button");
    EXPECT_EQ(pastes[1].field, TextField::extra);
    EXPECT_EQ(pastes[1].via, "test");
    EXPECT_EQ(actions, std::vector<std::string>{"paste:nowhere"});
}

} // namespace
} // namespace launcher

namespace launcher {
namespace {

// The physical key, the logical key and the typed text are given apart, so a case can make them
// disagree as another keyboard layout would. "repeat" marks the messages of a key held down.
render::gpu::KeyInput press(SDL_Scancode scancode, SDL_Keycode keycode, std::string text = {}, bool repeat = false)
{
    return {.scancode = scancode, .keycode = keycode, .pressed = true, .repeat = repeat, .text = std::move(text)};
}

render::gpu::KeyInput release(SDL_Scancode scancode, SDL_Keycode keycode)
{
    return {.scancode = scancode, .keycode = keycode, .pressed = false, .repeat = false, .text = {}};
}

TEST(LauncherKeys, KeyMessagesBecomeActionsPastesAndTypedText)
{
    // Control and Shift come as key messages of their own, so a shortcut depends on the order of
    // the keys in the list.
    const auto ctrl = press(SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    const auto shift = press(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
    struct Case {
        const char* name;
        std::vector<render::gpu::KeyInput> keys;
        std::optional<TextField> focus;
        std::vector<std::string> actions;
        // The "via" of each paste asked for, in order; an empty list means that no paste may be
        // asked for.
        std::vector<std::string> vias;
        // Cases that type nothing leave this out, which checks that their keys did not slip into
        // the name as text.
        std::string name_after = "Player";
        bool focus_lost = false;
    };
    // Ctrl+V counts when either the physical or the logical key is V, so it works on layouts that
    // move the letter. A held Enter acts once, while held letters and Backspace repeat: two
    // Backspace messages turn "Player" into "Play". The name's limit applies to text typed in one
    // piece too: after the 6 letters of "Player", 10 of the 18 characters fit. A refused quote is
    // dropped without stopping the keys after it.
    const Case cases[] = {
        {"enter without focus plays", {press(SDL_SCANCODE_RETURN, SDLK_RETURN)}, std::nullopt, {"launch"}, {}},
        {"enter with focus unfocuses", {press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, TextField::name, {"unfocus"}, {}},
        {"a held enter acts once", {press(SDL_SCANCODE_RETURN, SDLK_RETURN), press(SDL_SCANCODE_RETURN, SDLK_RETURN, "", true)},
         std::nullopt, {"launch"}, {}},
        {"escape without focus quits", {press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, std::nullopt, {"quit"}, {}},
        {"escape with focus unfocuses", {press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, TextField::port, {"unfocus"}, {}},
        {"tab", {press(SDL_SCANCODE_TAB, SDLK_TAB)}, std::nullopt, {"tab"}, {}},
        {"ctrl+v by physical key", {ctrl, press(SDL_SCANCODE_V, SDLK_PERIOD)}, TextField::extra, {}, {"ctrl+v"}},
        {"ctrl+v by logical key", {ctrl, press(SDL_SCANCODE_PERIOD, SDLK_v)}, TextField::extra, {}, {"ctrl+v"}},
        {"v after ctrl's release types", {ctrl, release(SDL_SCANCODE_LCTRL, SDLK_LCTRL), press(SDL_SCANCODE_V, SDLK_v, "v")},
         TextField::name, {}, {}, "Playerv"},
        {"focus lost clears ctrl", {press(SDL_SCANCODE_V, SDLK_v, "v")}, TextField::name, {}, {}, "Playerv", true},
        {"shift+insert", {shift, press(SDL_SCANCODE_INSERT, SDLK_INSERT)}, TextField::name, {}, {"shift+insert"}},
        {"insert alone does nothing", {press(SDL_SCANCODE_INSERT, SDLK_INSERT)}, TextField::name, {}, {}},
        {"paste key", {press(SDL_SCANCODE_PASTE, SDLK_PASTE)}, TextField::name, {}, {"paste_key"}},
        {"paste key without focus", {press(SDL_SCANCODE_PASTE, SDLK_PASTE)}, std::nullopt, {}, {}},
        {"typed text, a refused quote and a repeat",
         {press(SDL_SCANCODE_B, SDLK_b, "B"), press(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTEDBL, "\""),
          press(SDL_SCANCODE_B, SDLK_b, "B", true), release(SDL_SCANCODE_B, SDLK_b), press(SDL_SCANCODE_UNKNOWN, 0, "\xc3\xa9")},
         TextField::name, {}, {}, "PlayerBB\xc3\xa9"},
        {"text without a focus types nothing", {press(SDL_SCANCODE_B, SDLK_b, "B")}, std::nullopt, {}, {}},
        {"text past the limit is dropped", {press(SDL_SCANCODE_B, SDLK_b, "0123456789abcdefgh")}, TextField::name, {}, {},
         "Player0123456789"},
        {"backspace repeats", {press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "", true)},
         TextField::name, {}, {}, "Play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l;
        l.choices.name = "Player";
        l.focus = c.focus;
        // The modifiers outlive one call, as Control may go down in one frame and V in a later
        // one. The focus_lost case starts with Control held; losing the window's focus must clear
        // it, or the V that follows would paste instead of typing.
        KeyModifiers modifiers{.left_ctrl = c.focus_lost};
        std::vector<std::string> actions;
        std::vector<PasteRequest> pastes;
        read_key_messages(l, modifiers, c.focus_lost, c.keys, actions, pastes);
        EXPECT_EQ(actions, c.actions);
        std::vector<std::string> vias;
        for (const PasteRequest& p : pastes)
            vias.push_back(p.via);
        EXPECT_EQ(vias, c.vias);
        EXPECT_EQ(l.choices.name, c.name_after);
    }
}

TEST(LauncherKeys, TwelveA34567IntoPortKeepsFiveDigits)
{
    Launcher l;
    // The port has a default text, which would otherwise take up room in the field.
    l.choices.port.clear();
    l.focus = TextField::port;
    std::vector<render::gpu::KeyInput> keys;
    // One message per character, so filter and limit work on the text so far: the "a" is dropped,
    // and "6" and "7" find five digits already there.
    for (const char c : std::string_view("12a34567"))
        keys.push_back(press(SDL_SCANCODE_UNKNOWN, c, std::string(1, c)));
    KeyModifiers modifiers;
    std::vector<std::string> actions;
    std::vector<PasteRequest> pastes;
    read_key_messages(l, modifiers, false, keys, actions, pastes);
    EXPECT_EQ(l.choices.port, "12345");
}

} // namespace
} // namespace launcher

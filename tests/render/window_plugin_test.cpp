// GpuPlugin with a real window (Xvfb in tests): keys, mouse buttons, resizes
// and closing reach the engine world; cursor options reach the window system.
#include "gpu_support.hpp"
#include "support/devices.hpp"
#include "render/gpu/key_messages.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/presses.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

namespace render::gpu::testing {
namespace {

// Each test gets a fresh App with an open window of 320 x 240 and a camera. Tests put events into
// SDL's queue, which the whole process shares, and the plugin takes them out during app.update(),
// so a pushed event shows in the world only after the next update.
class WindowPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(GpuPlugin{WindowDesc{.size = std::pair{320u, 240u}}, PresentMode::Fifo});
        // The renderer is tested first, so window_target() is asked only of one that exists.
        if (!renderer(app.world()) || !app.world().contains_resource<RenderAdapter>() ||
            !renderer(app.world())->window_target())
            HAVENRUN_SKIP_WITHOUT_DEVICE("no window or no Vulkan device");
        app.world().spawn(Camera{});
    }

    // Queries the world on each call. Tests call it again after an update instead of keeping the
    // reference.
    const WindowState& window()
    {
        return *core::Query<const WindowState&, core::With<PrimaryWindow>>(app.world()).single();
    }

    core::App app;
    // Read positions for the message readers, one for each kind of message.
    std::uint64_t cursor_keys = 0;
    std::uint64_t cursor_lost = 0;
};

// Only the physical key is filled in. The other fields stay zero, so the event is not a repeat and
// carries no keycode.
void push_key(Uint32 type, SDL_Scancode key)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

TEST_F(WindowPluginTest, KeysArePressedForOneFrameAndHeldUntilReleased)
{
    // A frame without input comes first, so that the press belongs to the second one.
    app.update();
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    app.update();
    EXPECT_TRUE(app.world().resource<Keyboard>().just_pressed(SDL_SCANCODE_F12));
    app.update();
    EXPECT_FALSE(app.world().resource<Keyboard>().just_pressed(SDL_SCANCODE_F12));
    EXPECT_TRUE(app.world().resource<Keyboard>().is_held(SDL_SCANCODE_F12));
    push_key(SDL_KEYUP, SDL_SCANCODE_F12);
    app.update();
    EXPECT_FALSE(app.world().resource<Keyboard>().is_held(SDL_SCANCODE_F12));
}

// The window takes clicks only while it has the input focus: give it the
// focus, as a click on it would, and wait until the window system says so.
bool focus_window(core::App& app)
{
    SDL_Window* window = nullptr;
    // SDL numbers windows upwards from 1, so the first id that answers is the window, and the test
    // needs no handle from the plugin.
    for (Uint32 id = 1; id < 64 && !window; ++id)
        window = SDL_GetWindowFromID(id);
    if (!window)
        return false;
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    // Focus is granted by the window system in its own time, and SDL learns of it only while
    // events are handled, hence an update on each turn. After 600 frames the function gives up and
    // the caller's assertion fails, so a missing focus cannot hang the run.
    for (int frame = 0; frame < 600; ++frame) {
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0)
            return true;
        app.update();
    }
    return false;
}

void push_button(Uint32 type, Uint8 button)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

TEST_F(WindowPluginTest, MouseButtonsArePressedForOneFrameAndHeldUntilReleased)
{
    const auto buttons = [&]() -> const MouseButtons& { return app.world().resource<MouseButtons>(); };
    app.update();
    ASSERT_TRUE(focus_window(app)) << "the window never took the input focus";
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    app.update();
    EXPECT_TRUE(buttons().just_pressed(SDL_BUTTON_LEFT));
    EXPECT_TRUE(buttons().is_held(SDL_BUTTON_LEFT));
    EXPECT_FALSE(buttons().is_held(SDL_BUTTON_RIGHT));
    app.update();
    EXPECT_FALSE(buttons().just_pressed(SDL_BUTTON_LEFT));
    EXPECT_TRUE(buttons().is_held(SDL_BUTTON_LEFT));
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    app.update();
    EXPECT_FALSE(buttons().is_held(SDL_BUTTON_LEFT));
    // released names the buttons let go in this frame only; the next update empties it.
    EXPECT_TRUE(buttons().released.contains(SDL_BUTTON_LEFT));
    app.update();
    EXPECT_TRUE(buttons().released.empty());

    // A click within one frame is still a press, and leaves the button up.
    ASSERT_TRUE(focus_window(app)) << "the window never took the input focus";
    // Both events wait in the queue for the same update, so the press must be recorded even though
    // the button is already up when the frame starts.
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    app.update();
    EXPECT_TRUE(buttons().just_pressed(SDL_BUTTON_RIGHT));
    EXPECT_TRUE(buttons().released.contains(SDL_BUTTON_RIGHT));
    EXPECT_FALSE(buttons().is_held(SDL_BUTTON_RIGHT));
}

// The second click of a button is kept back for the next frame, so that code asking just_pressed
// once a frame counts two clicks. Were both taken together, they would look like one.
TEST_F(WindowPluginTest, TwoClicksBetweenTwoFramesArePressesOfTwoFrames)
{
    const auto buttons = [&]() -> const MouseButtons& { return app.world().resource<MouseButtons>(); };
    app.update();
    ASSERT_TRUE(focus_window(app)) << "the window never took the input focus";
    for (int i = 0; i < 2; ++i) {
        push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
        push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    }
    push_key(SDL_KEYDOWN, SDL_SCANCODE_4);
    push_key(SDL_KEYUP, SDL_SCANCODE_4);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        app.update();
        EXPECT_TRUE(buttons().just_pressed(SDL_BUTTON_LEFT));
        // is_down is true here although is_held is not: the button is up again, but code asking
        // whether it is down must not miss the click.
        EXPECT_TRUE(is_down(buttons(), SDL_BUTTON_LEFT)) << "down during the frame";
        EXPECT_FALSE(buttons().is_held(SDL_BUTTON_LEFT));
        // The key's press and release are both used up in the first frame; a single press has
        // nothing to carry over.
        EXPECT_EQ(app.world().resource<Keyboard>().just_pressed(SDL_SCANCODE_4), frame == 0);
    }
    // Both clicks are spent by now, so the third frame shows neither a press nor a button down.
    app.update();
    EXPECT_FALSE(buttons().just_pressed(SDL_BUTTON_LEFT));
    EXPECT_FALSE(is_down(buttons(), SDL_BUTTON_LEFT));
}

// take_keys empties the keyboard for the rest of the frame and notes the held keys in TakenKeys.
// The next update puts them back as held but not as newly pressed, except those released
// meanwhile. Shift stays down throughout and returns; W is let go while taken and does not.
TEST_F(WindowPluginTest, KeysAMenuTookAreHeldAgainNextFrameUnlessReleased)
{
    const auto keys = [&]() -> Keyboard& { return app.world().resource_mut<Keyboard>(); };
    app.update();
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_W);
    app.update();
    take_keys(keys(), &app.world().resource_mut<TakenKeys>());
    EXPECT_FALSE(keys().is_held(SDL_SCANCODE_LSHIFT)) << "the later systems of the frame see no key";
    EXPECT_FALSE(keys().just_pressed(SDL_SCANCODE_W));
    push_key(SDL_KEYUP, SDL_SCANCODE_W);
    app.update();
    EXPECT_TRUE(keys().is_held(SDL_SCANCODE_LSHIFT)) << "Shift is still held";
    EXPECT_FALSE(keys().is_held(SDL_SCANCODE_W)) << "released while taken";
    EXPECT_FALSE(keys().just_pressed(SDL_SCANCODE_LSHIFT));
    // Taking the restored key a second time shows that this works frame after frame, as when a
    // menu stays open.
    take_keys(keys(), &app.world().resource_mut<TakenKeys>());
    app.update();
    EXPECT_TRUE(keys().is_held(SDL_SCANCODE_LSHIFT));
}

// The sign of steps is passed on unchanged even for a flipped wheel: SDL reports the direction
// beside the value and leaves turning it round to the reader.
void push_wheel(Sint32 steps, Uint32 direction)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = steps;
    e.wheel.direction = direction;
    SDL_PushEvent(&e);
}

TEST_F(WindowPluginTest, TheWheelsStepsAddUpForOneFrame)
{
    const auto wheel = [&] { return app.world().resource<MouseWheel>().steps; };
    app.update();
    push_wheel(1, SDL_MOUSEWHEEL_NORMAL);
    push_wheel(2, SDL_MOUSEWHEEL_NORMAL);
    app.update();
    // Both events of the frame count, 1 + 2 = 3, not just the last.
    EXPECT_EQ(wheel(), 3.0f);
    app.update();
    EXPECT_EQ(wheel(), 0.0f) << "only the frame's own steps";
    push_wheel(1, SDL_MOUSEWHEEL_FLIPPED);
    app.update();
    EXPECT_EQ(wheel(), -1.0f) << "a flipped wheel's step up is a step down";
}

// The cursor as SDL itself reports it, to compare with what the component asked for. The defaults
// describe a free, visible cursor.
struct SdlCursor {
    bool relative = false;
    bool grabbed = false;
    bool shown = true;
    friend bool operator==(const SdlCursor&, const SdlCursor&) = default;
};

// Lets a failed comparison print the three flags by name.
std::ostream& operator<<(std::ostream& out, const SdlCursor& c)
{
    return out << "relative=" << c.relative << " grabbed=" << c.grabbed << " shown=" << c.shown;
}

// Relative mode and visibility belong to SDL as a whole, the grab to the window. SDL_QUERY asks
// for visibility without changing it.
SdlCursor sdl_cursor(SDL_Window* window)
{
    return {SDL_GetRelativeMouseMode() == SDL_TRUE, (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_GRABBED) != 0,
            SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE};
}

TEST_F(WindowPluginTest, CursorOptionsOfThePrimaryWindowReachTheWindowSystem)
{
    const core::Entity window = *core::Query<core::Entity, core::With<PrimaryWindow>>(app.world()).single();
    SDL_Window* sdl = app.world().resource_mut<GpuContext>().window->sdl();
    struct Step {
        const char* name;
        std::optional<CursorOptions> options; // none: the component is removed
        SdlCursor expected;
    };
    // The steps share one window and run in this order, each starting from the state the last one
    // left, so releasing the mouse is tested as well as capturing it. Locked turns on relative
    // mode and the grab together, while visibility follows its own flag in either mode.
    const Step steps[] = {
        {"absent reads as free and visible", std::nullopt, {false, false, true}},
        {"locked and hidden captures the mouse", CursorOptions{CursorGrab::Locked, false}, {true, true, false}},
        {"free again releases it", CursorOptions{CursorGrab::None, true}, {false, false, true}},
        {"hidden but free", CursorOptions{CursorGrab::None, false}, {false, false, false}},
        {"locked and visible", CursorOptions{CursorGrab::Locked, true}, {true, true, true}},
        {"removing the options frees the cursor", std::nullopt, {false, false, true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.options)
            app.world().insert(window, *step.options);
        else
            app.world().remove<CursorOptions>(window);
        // Changing the component does nothing to SDL by itself; the update carries it over.
        app.update();
        EXPECT_EQ(sdl_cursor(sdl), step.expected);
    }
}

TEST_F(WindowPluginTest, ResizesReachTheWindowStateAndTheTarget)
{
    app.update();
    EXPECT_EQ(window().physical_width, 320u);
    EXPECT_EQ(window().physical_height, 240u);
    GpuContext& gpu = app.world().resource_mut<GpuContext>();
    SDL_SetWindowSize(gpu.window->sdl(), 400, 300);
    // The new size comes back from the window system as an event, which may take more than one
    // frame to arrive and reach the target.
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_EQ(window().physical_width, 400u);
    EXPECT_EQ(window().physical_height, 300u);
    Renderer* r = renderer(app.world());
    // The size the renderer draws at is checked apart from the window state, since the two could
    // disagree.
    EXPECT_EQ(r->target_size(r->window_target()), (std::pair{400u, 300u}));
}

TEST_F(WindowPluginTest, ClosingTheWindowEndsTheApplication)
{
    app.update();
    EXPECT_FALSE(app.should_exit());
    SDL_Event e{};
    // SDL sends this event when the last window is closed.
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    app.update();
    EXPECT_EQ(app.should_exit(), core::AppExit::success());
}

// Imitates a real keystroke, for which SDL sends the key and its text as two events, the key
// first. A null text means a key that types nothing. The text is copied into the event's fixed
// buffer and cut if too long.
void push_key_with_text(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers, const char* text,
                        Uint8 repeat = 0)
{
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym = {.scancode = scancode, .sym = keycode, .mod = modifiers, .unused = 0};
    SDL_PushEvent(&e);
    if (text) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        SDL_strlcpy(typed.text.text, text, sizeof(typed.text.text));
        SDL_PushEvent(&typed);
    }
}

void push_focus_lost()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

// Puts a message on one line so that a mismatch is easy to read: the repeated Q of the test below,
// on a layout where it types a, gives "20/97/down+repeat/a".
std::string describe(const KeyInput& key)
{
    return fmt::format("{}/{}/{}{}/{}", key.scancode, key.keycode, key.pressed ? "down" : "up",
                       key.repeat ? "+repeat" : "", key.text);
}

// The plugin joins each text to the key before it: seven key events and five texts become eight
// messages. Three texts go to their keys, the one typed with Ctrl is dropped, and the last stands
// alone. Ctrl with right Alt keeps its text because AltGr can arrive as that pair.
TEST_F(WindowPluginTest, KeyMessagesCarryBothKeysAndTheTextTheyTyped)
{
    core::MessageReader reader_keys(app.world().resource<core::Messages<KeyInput>>(), cursor_keys);
    app.update();
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, "a");      // a layout that moves keys
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, "a", 1);   // held: repeated with its text
    push_key_with_text(SDL_KEYUP, SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, nullptr);
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, nullptr);
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL, "v");     // a shortcut types nothing
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e, KMOD_LCTRL | KMOD_RALT, "\xe2\x82\xac"); // AltGr
    push_key_with_text(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr);
    // This text directly follows Return and must not be taken for what Return typed. It becomes a
    // message of its own with both key numbers 0.
    SDL_Event ime{};
    ime.type = SDL_TEXTINPUT;
    SDL_strlcpy(ime.text.text, "\xe6\x97\xa5", sizeof(ime.text.text)); // an input method's text, no key
    SDL_PushEvent(&ime);
    app.update();
    std::vector<std::string> seen;
    for (const KeyInput& key : reader_keys.read())
        seen.push_back(describe(key));
    const std::vector<std::string> expected = {
        fmt::format("{}/{}/down/a", int{SDL_SCANCODE_Q}, int{SDLK_a}),
        fmt::format("{}/{}/down+repeat/a", int{SDL_SCANCODE_Q}, int{SDLK_a}),
        fmt::format("{}/{}/up/", int{SDL_SCANCODE_Q}, int{SDLK_a}),
        fmt::format("{}/{}/down/", int{SDL_SCANCODE_LCTRL}, int{SDLK_LCTRL}),
        fmt::format("{}/{}/down/", int{SDL_SCANCODE_V}, int{SDLK_v}),
        fmt::format("{}/{}/down/\xe2\x82\xac", int{SDL_SCANCODE_E}, int{SDLK_e}),
        fmt::format("{}/{}/down/", int{SDL_SCANCODE_RETURN}, int{SDLK_RETURN}),
        "0/0/down/\xe6\x97\xa5",
    };
    EXPECT_EQ(seen, expected);
    // The physical keys still reach the keyboard state.
    EXPECT_TRUE(app.world().resource<Keyboard>().is_held(SDL_SCANCODE_LCTRL));
    // No new events were pushed, so anything left to read would be an old message seen twice.
    app.update();
    EXPECT_EQ(reader_keys.len(), 0u) << "each message is read once";
}

TEST_F(WindowPluginTest, LosingTheKeyboardFocusIsAMessage)
{
    core::MessageReader reader_lost(app.world().resource<core::Messages<KeyboardFocusLost>>(), cursor_lost);
    app.update();
    // Two frames pass so that focus changes from opening the window arrive before the clear; one
    // left over would be counted with the pushed loss below.
    app.update();
    reader_lost.clear(); // the display's own focus changes while the window opens
    push_focus_lost();
    app.update();
    EXPECT_EQ(reader_lost.read().size(), 1u);
    app.update();
    // The loss is reported once, when it happens, and not again in each frame without focus.
    EXPECT_TRUE(reader_lost.is_empty());
}

} // namespace
} // namespace render::gpu::testing

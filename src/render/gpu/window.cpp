/*
 * Wraps SDL windows, display modes and input for the renderer. Window::open starts SDL's video
 * subsystem if needed, creates the window and then applies an exclusive fullscreen mode; the
 * Window owns the SDL handle until its destructor. Sizes come in two units, SDL's logical ones and
 * drawable pixels, and the cursor is converted to pixels. Events are not read per window:
 * poll_window_events drains SDL's one queue for the whole program, so a second call in a frame
 * sees only what arrived since the first.
 */
#include "render/gpu/window.hpp"
#include "render/gpu/key_messages.hpp"
#include "render/gpu/presses.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>

namespace render::gpu {
namespace {

// SDL counts subsystem starts, so the check first avoids adding another start on each call.
bool ensure_video()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// SDL gives whole hertz and VideoMode holds millihertz, so 60 becomes 60000. Negative values
// become 0 before the unsigned casts.
VideoMode video_mode(const SDL_DisplayMode& mode)
{
    return {static_cast<std::uint32_t>(std::max(mode.w, 0)), static_cast<std::uint32_t>(std::max(mode.h, 0)),
            static_cast<std::uint16_t>(SDL_BITSPERPIXEL(mode.format)),
            static_cast<std::uint32_t>(std::max(mode.refresh_rate, 0)) * 1000u};
}

// The listed SDL display mode that matches a video mode, if any.
std::optional<SDL_DisplayMode> find_display_mode(int display, const VideoMode& wanted)
{
    // A failed count is negative, so the loop does not run and the result is empty. Comparing
    // after video_mode applies the same conversion that list_monitors used, so a mode picked from
    // its list can be found again.
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && video_mode(mode) == wanted)
            return mode;
    }
    return std::nullopt;
}

// Two copies of the program on one display (a host and a client) both hold
// the mouse in relative mode once their matches start, and the window system
// hands each the same motion and, to the one that grabbed it, the clicks: a
// window takes them only while it has the input focus. An event of no
// window is the focused window's, if there is one.
bool has_input_focus(std::uint32_t window_id)
{
    // The lookup gives null for an id whose window is gone, and the focus query gives null when no
    // window has the focus; both count as unfocused.
    SDL_Window* window = window_id != 0 ? SDL_GetWindowFromID(window_id) : SDL_GetKeyboardFocus();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

} // namespace

std::expected<std::unique_ptr<Window>, GpuError> Window::open(const WindowDesc& desc)
{
    if (!ensure_video())
        return std::unexpected(GpuError{std::string{"cannot start the window system: "} + SDL_GetError()});
    const auto [w, h] = desc.size.value_or(std::pair{1280u, 720u});
    Uint32 flags = SDL_WINDOW_VULKAN;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (desc.hidden)
        flags |= SDL_WINDOW_HIDDEN;
    // Each fullscreen kind starts as desktop fullscreen, so the window exists before a display
    // mode is chosen for it.
    if (desc.mode.kind != WindowModeKind::Windowed)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP; // exclusive modes are applied afterwards
    // The sizes are capped before the cast, so a huge request cannot turn into a negative int.
    SDL_Window* window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(std::min(w, 16384u)), static_cast<int>(std::min(h, 16384u)),
                                          flags);
    if (!window)
        return std::unexpected(GpuError{std::string{"cannot open the window: "} + SDL_GetError()});
    std::unique_ptr<Window> out{new Window(window, desc)};
    // The result is not passed on: if the exclusive mode is refused, open still returns the
    // window, with mode_ left at Borderless.
    if (desc.mode.kind == WindowModeKind::FullscreenCurrent || desc.mode.kind == WindowModeKind::FullscreenMode)
        out->set_mode(desc.mode);
    return out;
}

// Takes ownership of the SDL window. mode_ records what the window was created as, which is
// Borderless for each fullscreen kind; set_mode replaces it once an exclusive mode is in place.
Window::Window(SDL_Window* window, const WindowDesc& desc)
    : window_(window),
      mode_(desc.mode.kind == WindowModeKind::Windowed ? desc.mode : WindowMode{WindowModeKind::Borderless, {}}),
      scale_override_(desc.scale_factor_override), resizable_(desc.resizable)
{
}

Window::~Window()
{
    // Anything made from the SDL window, such as a Vulkan surface, has to be destroyed before
    // this.
    SDL_DestroyWindow(window_);
}

std::uint32_t Window::id() const
{
    return SDL_GetWindowID(window_);
}

// Drawable pixels, which differ from the logical window size on high-density displays. Callers
// have to cope with 0, for instance from a minimised window on Windows.
std::pair<std::uint32_t, std::uint32_t> Window::physical_size() const
{
    int w = 0;
    int h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

float Window::scale_factor() const
{
    if (scale_override_)
        return *scale_override_;
    int logical_w = 0;
    int logical_h = 0;
    SDL_GetWindowSize(window_, &logical_w, &logical_h);
    const auto [physical_w, physical_h] = physical_size();
    // Only the widths are compared: 2560 pixels over 1280 logical units gives 2. A zero logical
    // width gives 1 instead of a division by zero.
    return logical_w > 0 ? static_cast<float>(physical_w) / static_cast<float>(logical_w) : 1.0f;
}

std::optional<glm::dvec2> Window::cursor_position() const
{
    // SDL reports the mouse relative to the window that has mouse focus, so the position means
    // something here only if that is this window.
    if (SDL_GetMouseFocus() != window_)
        return std::nullopt;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    int logical_w = 0;
    int logical_h = 0;
    SDL_GetWindowSize(window_, &logical_w, &logical_h);
    const auto [physical_w, physical_h] = physical_size();
    if (logical_w <= 0 || logical_h <= 0)
        return std::nullopt;
    // Logical to pixel units: x 100 in a window 1280 wide with 2560 pixels gives 200.
    return glm::dvec2{double(x) * physical_w / logical_w, double(y) * physical_h / logical_h};
}

std::string Window::title() const
{
    return SDL_GetWindowTitle(window_);
}

void Window::set_title(const std::string& title)
{
    SDL_SetWindowTitle(window_, title.c_str());
}

// Returns false when SDL refuses, and mode_ changes only on success, so it keeps naming the last
// mode that was applied.
bool Window::set_mode(const WindowMode& mode)
{
    const int display = 0;
    int result = 0;
    switch (mode.kind) {
    case WindowModeKind::Windowed: result = SDL_SetWindowFullscreen(window_, 0); break;
    case WindowModeKind::Borderless: result = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP); break;
    case WindowModeKind::FullscreenCurrent: {
        SDL_DisplayMode desktop{};
        // The display mode has to be set before the fullscreen switch, because
        // SDL_WINDOW_FULLSCREEN uses the mode stored on the window.
        if (SDL_GetDesktopDisplayMode(display, &desktop) == 0)
            SDL_SetWindowDisplayMode(window_, &desktop);
        result = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
        break;
    }
    case WindowModeKind::FullscreenMode: {
        const auto listed = find_display_mode(display, mode.video);
        // A video mode the display does not list is turned down before the window is touched.
        if (!listed || SDL_SetWindowDisplayMode(window_, &*listed) != 0)
            return false;
        result = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
        break;
    }
    }
    if (result != 0)
        return false;
    mode_ = mode;
    return true;
}

// SDL is called only when a value differs from the stored one, so this can be called each frame.
// Capture both grabs the input and switches to relative motion, and it is independent of
// visibility.
void Window::set_cursor(bool captured, bool visible)
{
    if (captured != cursor_captured_) {
        SDL_SetWindowGrab(window_, captured ? SDL_TRUE : SDL_FALSE);
        SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
        cursor_captured_ = captured;
    }
    if (visible != cursor_visible_) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
        cursor_visible_ = visible;
    }
}

std::vector<Monitor> list_monitors()
{
    std::vector<Monitor> out;
    if (!ensure_video())
        return out;
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        Monitor monitor;
        // The name can be null, which std::string must not be given; a null or empty name leaves
        // the field at its default.
        if (const char* name = SDL_GetDisplayName(d); name && *name)
            monitor.name = name;
        SDL_DisplayMode desktop{};
        // If the query fails, the monitor is still listed, with its default size and refresh rate.
        if (SDL_GetDesktopDisplayMode(d, &desktop) == 0) {
            monitor.width = static_cast<std::uint32_t>(std::max(desktop.w, 0));
            monitor.height = static_cast<std::uint32_t>(std::max(desktop.h, 0));
            monitor.refresh_millihertz = video_mode(desktop).refresh_millihertz;
        }
        monitor.primary = d == 0;
        const int count = SDL_GetNumDisplayModes(d);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(d, i, &mode) == 0)
                monitor.modes.push_back(video_mode(mode));
        }
        out.push_back(std::move(monitor));
    }
    return out;
}

// For callers that need only the WindowEvents. The key messages are read and dropped, not left in
// the queue for a later call.
WindowEvents poll_window_events()
{
    KeyMessages unread;
    return poll_window_events(unread);
}

WindowEvents poll_window_events(KeyMessages& keys)
{
    WindowPresses unread;
    return poll_window_events(keys, unread);
}

// Appends to keys and presses without clearing them, so entries from earlier calls stay until the
// caller removes them. The returned WindowEvents starts empty on each call.
WindowEvents poll_window_events(KeyMessages& keys, WindowPresses& presses)
{
    WindowEvents events;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return events;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Comes before the switch, so read_key_event sees each event, including key repeats and
        // the types the switch passes over.
        read_key_event(e, keys);
        switch (e.type) {
        case SDL_QUIT: events.close_requested = true; break;
        case SDL_WINDOWEVENT:
            // The window id is not looked at, so closing one of several windows sets the same flag
            // as a quit.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                events.close_requested = true;
            // SDL can send both events for one resize; setting a flag makes them count once.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
                events.resized = true;
            break;
        case SDL_KEYDOWN:
            // A held key repeats its down event; only the first is recorded.
            if (!e.key.repeat) {
                events.keys_down.push_back(e.key.keysym.scancode);
                // presses keeps downs and ups in one list, in order. Two quick taps between polls
                // read down, up, down, up there, while keys_down and keys_up hold two entries each
                // and lose the order.
                presses.keys.push_back({e.key.keysym.scancode, true});
            }
            break;
        case SDL_KEYUP:
            events.keys_up.push_back(e.key.keysym.scancode);
            presses.keys.push_back({e.key.keysym.scancode, false});
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (!has_input_focus(e.button.windowID))
                break;
            events.buttons_down.push_back(e.button.button);
            presses.buttons.push_back({e.button.button, true});
            break;
        case SDL_MOUSEBUTTONUP:
            // Unlike the down event, a release is taken without focus, so a button held while the
            // focus moves away does not stay pressed. A release can therefore arrive with no
            // recorded press.
            events.buttons_up.push_back(e.button.button);
            presses.buttons.push_back({e.button.button, false});
            break;
        case SDL_MOUSEMOTION:
            if (!has_input_focus(e.motion.windowID))
                break;
            // Motion is summed over the poll: (3, -1) and then (2, 4) give (5, 3).
            events.mouse_motion += glm::vec2{static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)};
            break;
        case SDL_MOUSEWHEEL:
            // A flipped wheel reports the opposite sign, so it is negated: -1 flipped counts as
            // +1, and the sign means the same direction either way.
            events.mouse_wheel += static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y
                                                                                                 : e.wheel.y);
            break;
        default: break;
        }
    }
    return events;
}

} // namespace render::gpu

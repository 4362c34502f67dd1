#pragma once
// The game window over SDL2: opening it for Vulkan, its modes (windowed,
// borderless full screen, exclusive full screen), the monitor list with video
// modes, cursor capture, and the per-frame event pump (close, resize, keys,
// mouse buttons and motion).
#include "render/gpu/types.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace render::gpu {

struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_depth = 0;
    std::uint32_t refresh_millihertz = 0;
    friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

struct Monitor {
    std::optional<std::string> name;
    std::uint32_t width = 0; // desktop size, physical pixels
    std::uint32_t height = 0;
    bool primary = false;
    std::vector<VideoMode> modes;
    std::uint32_t refresh_millihertz = 0; // the desktop's, 0 when it reports none
};

enum class WindowModeKind : std::uint8_t { Windowed, Borderless, FullscreenCurrent, FullscreenMode };

struct WindowMode {
    WindowModeKind kind = WindowModeKind::Windowed;
    VideoMode video; // for FullscreenMode
    friend bool operator==(const WindowMode&, const WindowMode&) = default;
};

struct WindowDesc {
    std::string title = "Havenrun";
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size; // physical pixels; else 1280x720
    std::optional<float> scale_factor_override;
    WindowMode mode;
    bool resizable = true;
    bool hidden = false; // for tests that need no visible window
};

class Window {
public:
    static std::expected<std::unique_ptr<Window>, GpuError> open(const WindowDesc& desc);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl() const { return window_; }
    std::uint32_t id() const;
    // Drawable size in physical pixels.
    std::pair<std::uint32_t, std::uint32_t> physical_size() const;
    // The override when set, else the system's (drawable over logical size).
    float scale_factor() const;
    std::optional<float> scale_factor_override() const { return scale_override_; }
    const WindowMode& mode() const { return mode_; }
    bool resizable() const { return resizable_; }
    std::string title() const;
    // The cursor over the window in physical pixels; none while the window
    // does not have the mouse.
    std::optional<glm::dvec2> cursor_position() const;
    void set_title(const std::string& title);
    // Applies a mode on the primary monitor; false (mode unchanged) when the
    // windowing system refuses.
    bool set_mode(const WindowMode& mode);
    // Captures the mouse (relative motion, confined to the window) or frees it,
    // and shows or hides the cursor. Only changes reach the window system.
    void set_cursor(bool captured, bool visible);

private:
    Window(SDL_Window* window, const WindowDesc& desc);
    SDL_Window* window_;
    WindowMode mode_;
    std::optional<float> scale_override_;
    bool resizable_;
    bool cursor_captured_ = false;
    bool cursor_visible_ = true;
};

// Every monitor with its video modes; the first display is the primary one.
std::vector<Monitor> list_monitors();

// Keys are SDL scancodes, buttons SDL button numbers.
struct WindowEvents {
    bool close_requested = false;
    bool resized = false;
    std::vector<int> keys_down;
    std::vector<int> keys_up;
    std::vector<int> buttons_down;
    std::vector<int> buttons_up;
    glm::vec2 mouse_motion{0.0f};
    float mouse_wheel = 0.0f; // steps, positive up
};

// Drains the window system's event queue.
WindowEvents poll_window_events();

} // namespace render::gpu

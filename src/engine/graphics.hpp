#pragma once
// Display settings, the multisample count in force, the exclusive
// full-screen video mode and the "window_state" description of the window.
// The decisions are pure functions; the plugin's systems fetch and hand over.
#include "core/app.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/device_kind.hpp"
#include "render/gpu/types.hpp"
#include "render/gpu/warm_up.hpp"
#include "render/gpu/window.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace engine::graphics {

// Codes as the command line's display option gives them.
enum class DisplayMode : std::uint8_t { Windowed = 0, Borderless = 1, Fullscreen = 2 };

struct GraphicsSettings {
    DisplayMode display = DisplayMode::Windowed;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution; // physical pixels
    bool vsync = true;
    float fov = 90.0f;            // degrees
    std::uint32_t brightness = 100; // percent
    std::uint32_t msaa = 4;       // 1 (off), 2, 4 or 8
    bool msaa_chosen = false;     // by the command line (the launcher passes its setting there)
    std::uint16_t anisotropy = 8; // 1, 2, 4, 8 or 16
    bool anisotropy_chosen = false; // by the command line (the launcher passes its setting there)
    std::uint32_t effects_divisor = 1; // the dense effects' resolution: 1 full, 2 half, 4 quarter
    bool effects_chosen = false;       // by the command line
    std::uint32_t blur_divisor = 1;    // the full-screen blurs' resolution: 1 full, 2 half
    bool blur_chosen = false;          // by the command line
};

// The sample count every camera gets; exists once the start-up check ran.
struct AppliedMsaa {
    std::uint8_t samples = 4;
};

struct MsaaDecision {
    std::uint32_t wanted = 0;
    std::uint32_t used = 0;
    bool fallback = false;
    bool adapter_known = false;
};

// 1 and 4 need no test; 2 and 8 must be offered for RGBA8 sRGB, BGRA8 sRGB
// and 32-bit float depth alike, else 4 is used. Without an adapter, 4. Any
// other count is not a valid setting and also falls back to 4.
MsaaDecision decide_msaa(std::uint32_t wanted, const std::optional<render::gpu::MsaaSupport>& adapter);
// "wanted=8 used=4 fallback=true adapter_known=true"
std::string msaa_check_fields(const MsaaDecision& decision);
// "cameras=2 samples=4"
std::string msaa_applied_fields(std::uint32_t cameras, std::uint32_t samples);

// Among the modes of exactly this size: highest refresh, then highest bit
// depth, then the last listed.
std::optional<render::gpu::VideoMode> best_mode_of_size(std::span<const render::gpu::VideoMode> modes,
                                                        std::uint32_t width, std::uint32_t height);
// "1920x1080 1280x720", dropping entries equal to the one before.
std::string mode_list_text(std::span<const render::gpu::VideoMode> modes);

struct FullscreenChoice {
    render::gpu::WindowMode mode;
    std::string fields; // of the "fullscreen_mode" event
};
// The exclusive full-screen mode for the wanted size on the primary monitor.
FullscreenChoice choose_fullscreen_mode(const render::gpu::Monitor& monitor,
                                        const std::optional<std::pair<std::uint32_t, std::uint32_t>>& resolution);
// Given up on finding the primary monitor.
FullscreenChoice no_monitor_choice();

struct WindowDescription {
    render::gpu::WindowMode mode;
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    float scale_factor = 1.0f;
    render::gpu::PresentMode present = render::gpu::PresentMode::Fifo;
    bool resizable = true;
};
// The text of a "window_state" event.
std::string window_state_text(const WindowDescription& window);

// The window as the application opens it: titled "Havenrun"; vsync presents
// first-in-first-out, else the automatic no-vsync mode; windowed with a size
// at that physical size and scale 1.0, else the default size; borderless
// full screen for borderless and full screen (exclusive comes later).
render::gpu::WindowDesc window_desc_for(const GraphicsSettings& settings);

using PixelSize = std::pair<std::uint32_t, std::uint32_t>;
// The window size to open for a requested one: at least 1 by 1 and no larger
// than the display (a window larger than every screen only costs memory, and
// very large ones crash drivers); none when the request fits as it is.
std::optional<PixelSize> limited_window_size(PixelSize wanted, std::optional<PixelSize> display);
// Shrinks a windowed request to the display and writes "window_size_limited"
// when the size changes.
void limit_window_to_display(render::gpu::WindowDesc& desc, std::optional<PixelSize> display);
render::gpu::PresentMode present_mode_for(const GraphicsSettings& settings);

// ---- the plugin and its systems

// Inserts default GraphicsSettings when absent; default_msaa, then
// check_msaa, default_anisotropy, default_warm_up and
// default_effects_resolution at start-up;
// apply_msaa, pick_video_mode and log_window_state every frame.
struct GraphicsPlugin {
    void build(core::App& app) const;
};

struct PickVideoModeState {
    std::uint32_t runs = 0;
    bool done = false;
};

// Runs after this many frames without a primary monitor give up on it.
inline constexpr std::uint32_t monitor_wait_runs = 120;

// The sample count a device gets when nobody chose one: 1 on a processor (a
// software renderer tests depth and blends every sample of every fragment,
// which the flames' and smoke's layered sprites pay four times over), else
// the setting's default.
std::uint32_t msaa_for(const GraphicsSettings& settings, bool cpu_device);
// Applies msaa_for to the adapter found, saying so in the log when the
// device's kind decided it; runs before check_msaa.
void default_msaa(core::ResMut<GraphicsSettings> settings,
                  std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                  std::optional<core::Res<render::gpu::DeviceKind>> kind);
void check_msaa(core::ResMut<GraphicsSettings> settings,
                std::optional<core::Res<render::gpu::RenderAdapter>> adapter, core::Commands commands);
// The anisotropy a device gets when nobody chose one: 1 on a processor (a
// software renderer spends seconds a frame filtering grazing floors and
// layered cards anisotropically), else the setting's default.
std::uint16_t anisotropy_for(const GraphicsSettings& settings, bool cpu_device);
// Applies anisotropy_for to the adapter found, saying so in the log when the
// device's kind decided it.
void default_anisotropy(core::ResMut<GraphicsSettings> settings,
                        std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                        std::optional<core::Res<render::gpu::DeviceKind>> kind);
// On a processor device, the shaders of what is out of sight run once the
// helpers building them are done and the player is out of play
// (render/gpu/warm_up.hpp), not in the map's first frame; says so in the log.
void default_warm_up(std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                     std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands);
// The effects' resolution a device gets when nobody chose one: half on a
// processor (there the flames' and smoke's layered sprites close to the
// camera cost more than the whole scene behind them; at half the width and
// height they cost a quarter), else the setting's.
std::uint32_t effects_divisor_for(const GraphicsSettings& settings, bool cpu_device);
// Gives the cameras the effects' resolution (render::gpu::EffectsResolution),
// saying so in the log when the device's kind decided it.
void default_effects_resolution(core::Res<GraphicsSettings> settings,
                                std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                                std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands);
// The full-screen blurs' resolution a device gets when nobody chose one: half
// on a processor (the hit blur's thirteen reads of every pixel cost it more
// than the rest of the weapon camera; at half the width and height they cost
// a quarter), else the setting's.
std::uint32_t blur_divisor_for(const GraphicsSettings& settings, bool cpu_device);
// Gives the cameras the blurs' resolution (render::gpu::BlurResolution),
// saying so in the log when the device's kind decided it.
void default_blur_resolution(core::Res<GraphicsSettings> settings,
                             std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                             std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands);
void apply_msaa(std::optional<core::Res<AppliedMsaa>> applied,
                core::Query<core::Mut<render::gpu::Msaa>, core::Added<render::gpu::Camera>> cameras);
void pick_video_mode(core::Res<GraphicsSettings> settings,
                     core::Query<core::Mut<render::gpu::WindowState>, core::With<render::gpu::PrimaryWindow>> windows,
                     core::Query<const render::gpu::MonitorInfo&, core::With<render::gpu::PrimaryMonitor>> monitors,
                     core::Local<PickVideoModeState> state);
void log_window_state(core::Query<const render::gpu::WindowState&, core::Changed<render::gpu::WindowState>> windows,
                      core::Local<std::string> last);

} // namespace engine::graphics

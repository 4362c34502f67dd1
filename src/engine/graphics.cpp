#include "engine/graphics.hpp"

#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace engine::graphics {
namespace {

using render::gpu::MsaaSupport;
using render::gpu::VideoMode;
using render::gpu::WindowMode;
using render::gpu::WindowModeKind;

bool offers_everywhere(const MsaaSupport& m, std::uint32_t samples)
{
    // Queried in this order; the first format without the count decides.
    for (std::uint32_t flags : {m.rgba8_srgb, m.bgra8_srgb, m.depth32f})
        if (!(flags & samples))
            return false;
    return true;
}

std::string size_text(std::uint32_t width, std::uint32_t height)
{
    return fmt::format("{}x{}", width, height);
}

float hertz(std::uint32_t millihertz)
{
    return static_cast<float>(millihertz) / 1000.0f;
}

} // namespace

MsaaDecision decide_msaa(std::uint32_t wanted, const std::optional<MsaaSupport>& adapter)
{
    MsaaDecision d{wanted, 4, false, adapter.has_value()};
    if (wanted == 1 || wanted == 4)
        d.used = wanted;
    else if ((wanted == 2 || wanted == 8) && adapter && offers_everywhere(*adapter, wanted))
        d.used = wanted;
    d.fallback = d.used != wanted;
    return d;
}

std::string msaa_check_fields(const MsaaDecision& d)
{
    return fmt::format("wanted={} used={} fallback={} adapter_known={}", d.wanted, d.used, d.fallback,
                       d.adapter_known);
}

std::string msaa_applied_fields(std::uint32_t cameras, std::uint32_t samples)
{
    return fmt::format("cameras={} samples={}", cameras, samples);
}

std::optional<VideoMode> best_mode_of_size(std::span<const VideoMode> modes, std::uint32_t width,
                                           std::uint32_t height)
{
    std::optional<VideoMode> best;
    for (const VideoMode& mode : modes) {
        if (mode.width != width || mode.height != height)
            continue;
        // ">=" on full ties lets the later one win.
        if (!best || mode.refresh_millihertz > best->refresh_millihertz ||
            (mode.refresh_millihertz == best->refresh_millihertz && mode.bit_depth >= best->bit_depth))
            best = mode;
    }
    return best;
}

std::string mode_list_text(std::span<const VideoMode> modes)
{
    std::string out;
    std::string previous;
    for (const VideoMode& mode : modes) {
        std::string entry = size_text(mode.width, mode.height);
        if (entry == previous)
            continue;
        if (!out.empty())
            out += ' ';
        out += entry;
        previous = std::move(entry);
    }
    return out;
}

FullscreenChoice choose_fullscreen_mode(const render::gpu::Monitor& monitor,
                                        const std::optional<std::pair<std::uint32_t, std::uint32_t>>& resolution)
{
    const auto desktop = std::pair{monitor.width, monitor.height};
    const auto wanted = resolution.value_or(desktop);
    std::optional<VideoMode> taken = best_mode_of_size(monitor.modes, wanted.first, wanted.second);
    std::string result = resolution ? "chosen_size" : "desktop_size";
    if (!taken) {
        taken = best_mode_of_size(monitor.modes, desktop.first, desktop.second);
        result = "no_such_mode_used_desktop_size";
    }
    FullscreenChoice choice;
    std::string using_text;
    if (taken) {
        choice.mode = {WindowModeKind::FullscreenMode, *taken};
        using_text = fmt::format("{} refresh_hz={:.2f} bit_depth={}", size_text(taken->width, taken->height),
                                 hertz(taken->refresh_millihertz), taken->bit_depth);
    } else {
        choice.mode = {WindowModeKind::FullscreenCurrent, {}};
        result = "no_mode_listed";
        using_text = "current_mode";
    }
    choice.fields = fmt::format("result={} wanted={} using={} desktop={} monitor={} monitor_modes=[{}]", result,
                                size_text(wanted.first, wanted.second), using_text,
                                size_text(desktop.first, desktop.second),
                                pkg_assets::text::quoted(monitor.name.value_or("?")), mode_list_text(monitor.modes));
    return choice;
}

FullscreenChoice no_monitor_choice()
{
    return {{WindowModeKind::FullscreenCurrent, {}}, "result=no_monitor_found using=desktop_mode"};
}

std::string window_state_text(const WindowDescription& w)
{
    std::string mode;
    switch (w.mode.kind) {
    case WindowModeKind::Windowed: mode = "windowed"; break;
    case WindowModeKind::Borderless: mode = "borderless"; break;
    case WindowModeKind::FullscreenCurrent: mode = "fullscreen(desktop_mode)"; break;
    case WindowModeKind::FullscreenMode:
        mode = fmt::format("fullscreen({}@{:.2f}Hz)", size_text(w.mode.video.width, w.mode.video.height),
                           hertz(w.mode.video.refresh_millihertz));
        break;
    }
    const float logical_w = static_cast<float>(w.physical_width) / w.scale_factor;
    const float logical_h = static_cast<float>(w.physical_height) / w.scale_factor;
    return fmt::format("mode={} physical={} logical={:.0f}x{:.0f} scale_factor={:.2f} present_mode={} resizable={}",
                       mode, size_text(w.physical_width, w.physical_height), logical_w, logical_h, w.scale_factor,
                       render::gpu::present_mode_name(w.present), w.resizable);
}

render::gpu::PresentMode present_mode_for(const GraphicsSettings& settings)
{
    return settings.vsync ? render::gpu::PresentMode::Fifo : render::gpu::PresentMode::AutoNoVsync;
}

render::gpu::WindowDesc window_desc_for(const GraphicsSettings& settings)
{
    render::gpu::WindowDesc desc;
    desc.title = "Havenrun";
    if (settings.display == DisplayMode::Windowed) {
        desc.mode = {WindowModeKind::Windowed, {}};
        if (settings.resolution) {
            desc.size = settings.resolution;
            desc.scale_factor_override = 1.0f;
        }
    } else {
        desc.mode = {WindowModeKind::Borderless, {}};
    }
    return desc;
}

} // namespace engine::graphics

/*
 * Fits the wished graphics settings to the device, the monitor and the window, and logs what was
 * decided. Small functions without side effects make the choices and build the log text, and the
 * systems around them read resources, call these functions and store the results. At startup the
 * defaults for a processor used as graphics device come in first, then the sample count is checked
 * against the adapter and published for cameras that appear later. During updates the exclusive
 * fullscreen mode is picked once, as soon as a window and monitor are there, and changes of the
 * window state are logged.
 */
#include "engine/graphics.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/effects_resolution.hpp"

#include <fmt/format.h>

#include <array>

namespace engine::graphics {
namespace {

using render::gpu::MsaaSupport;
using render::gpu::VideoMode;
using render::gpu::WindowMode;
using render::gpu::WindowModeKind;

// Each mask holds one bit per sample count, the bit's value being the count itself. A mask of 5
// offers 1 and 4 samples but not 2, because 5 & 2 is zero.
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

// The modes carry thousandths of a hertz, so 59940 gives 59.94.
float hertz(std::uint32_t millihertz)
{
    return static_cast<float>(millihertz) / 1000.0f;
}

} // namespace

// Starts from 4 samples and moves away only when the wish can be met. Counts 1 and 4 are taken
// without asking the adapter, 2 and 8 need a known adapter that offers them for all three formats.
// Any other number, such as 3, ends at 4 with the fallback flag set, and so does 8 when no adapter
// is known.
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
        // Only neighbours are compared, so sizes that differ just in refresh rate collapse when
        // the list keeps them together. A size that returns after another one is printed again.
        if (entry == previous)
            continue;
        if (!out.empty())
            out += ' ';
        out += entry;
        previous = std::move(entry);
    }
    return out;
}

// Tries the wanted size, then the desktop size, and finally leaves the monitor in its current
// mode. Without a chosen resolution the wanted size already is the desktop size. The result word
// in the log tells which of these steps decided.
FullscreenChoice choose_fullscreen_mode(const render::gpu::Monitor& monitor,
                                        const std::optional<std::pair<std::uint32_t, std::uint32_t>>& resolution)
{
    const auto desktop = std::pair{monitor.width, monitor.height};
    const auto wanted = resolution.value_or(desktop);
    std::optional<VideoMode> taken = best_mode_of_size(monitor.modes, wanted.first, wanted.second);
    std::string result = resolution ? "chosen_size" : "desktop_size";
    // Set ahead of knowing whether the desktop size is listed; if it is not, the last branch
    // replaces the word with "no_mode_listed".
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

// The log line carries no sizes here, since there is no monitor to take them from.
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
    // A window of 2560x1440 pixels at scale 1.25 is logged as 2048x1152 logical.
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

// Fullscreen also begins as a borderless window, because the monitor's modes are read only later,
// by pick_video_mode. A chosen resolution is applied here for windowed display alone.
render::gpu::WindowDesc window_desc_for(const GraphicsSettings& settings)
{
    render::gpu::WindowDesc desc;
    desc.title = "Havenrun";
    if (settings.display == DisplayMode::Windowed) {
        desc.mode = {WindowModeKind::Windowed, {}};
        if (settings.resolution) {
            desc.size = settings.resolution;
            // At scale 1 a logical unit is one pixel, so desktop scaling does not enlarge the
            // chosen size.
            desc.scale_factor_override = 1.0f;
        }
    } else {
        desc.mode = {WindowModeKind::Borderless, {}};
    }
    return desc;
}

// Holds each side between 1 and the display's size, independently, so the aspect ratio may change:
// 2560x900 on a 1920x1080 display becomes 1920x900. A display with a zero side counts as unknown
// and sets no upper limit. None means the wish can stay as it is.
std::optional<PixelSize> limited_window_size(PixelSize wanted, std::optional<PixelSize> display)
{
    PixelSize used{std::max(wanted.first, 1u), std::max(wanted.second, 1u)};
    if (display && display->first > 0 && display->second > 0)
        used = {std::min(used.first, display->first), std::min(used.second, display->second)};
    if (used == wanted)
        return std::nullopt;
    return used;
}

void limit_window_to_display(render::gpu::WindowDesc& desc, std::optional<PixelSize> display)
{
    if (!desc.size || desc.mode.kind != WindowModeKind::Windowed)
        return;
    const std::optional<PixelSize> used = limited_window_size(*desc.size, display);
    if (!used)
        return;
    // Written before the size is replaced, as the line needs both the old and the new one.
    havenrun::write_event("window_size_limited",
                          fmt::format("wanted={}x{} used={}x{} display={}", desc.size->first, desc.size->second,
                                      used->first, used->second,
                                      display ? fmt::format("{}x{}", display->first, display->second) : "unknown"));
    desc.size = *used;
}

void GraphicsPlugin::build(core::App& app) const
{
    app.init_resource<GraphicsSettings>();
    // The chain matters: the check must see the sample count after the processor default has been
    // applied, or it would publish the old one. The other defaults touch separate settings and
    // need no order among themselves.
    app.add_systems(core::Startup, core::systems(core::chain(default_msaa, check_msaa), default_anisotropy,
                                                 default_warm_up, default_effects_resolution, default_blur_resolution));
    app.add_systems(core::Update, core::systems(apply_msaa, pick_video_mode, log_window_state));
}

std::uint32_t msaa_for(const GraphicsSettings& settings, bool cpu_device)
{
    // A count somebody chose stays even on a processor; only an unchosen one drops to 1.
    return !settings.msaa_chosen && cpu_device ? 1 : settings.msaa;
}

void default_msaa(core::ResMut<GraphicsSettings> settings, std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                  std::optional<core::Res<render::gpu::DeviceKind>> kind)
{
    // Without both the adapter and the device kind nothing is decided, and the setting goes on to
    // the check as it was.
    if (!adapter || !kind)
        return;
    const std::uint32_t used = msaa_for(settings.read(), (*kind)->cpu);
    // The values differ only when the processor rule took effect, which is why the log line below
    // can name that reason outright.
    if (used == settings.read().msaa)
        return;
    havenrun::write_event("msaa_default", fmt::format("msaa={} default={} reason=cpu_device adapter={}", used,
                                                      settings.read().msaa,
                                                      havenrun::field_value((*adapter)->info.name)));
    settings->msaa = used;
}

void check_msaa(core::ResMut<GraphicsSettings> settings, std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                core::Commands commands)
{
    // Stays empty without an adapter, and the decision then refuses 2 and 8 samples.
    std::optional<MsaaSupport> support;
    if (adapter)
        support = (*adapter)->info.msaa;
    const MsaaDecision decision = decide_msaa(settings.read().msaa, support);
    // The setting is overwritten with the count in use, so later readers do not see a wish that
    // was turned down.
    settings->msaa = decision.used;
    havenrun::write_event("msaa_check", msaa_check_fields(decision));
    // The decision yields only 1, 2, 4 or 8, so the narrowing loses nothing. This resource is what
    // apply_msaa waits for.
    commands.insert_resource(AppliedMsaa{static_cast<std::uint8_t>(decision.used)});
}

std::uint16_t anisotropy_for(const GraphicsSettings& settings, bool cpu_device)
{
    // Same rule as for the sample count: a chosen value wins, otherwise a processor gets 1.
    return !settings.anisotropy_chosen && cpu_device ? 1 : settings.anisotropy;
}

void default_anisotropy(core::ResMut<GraphicsSettings> settings,
                        std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                        std::optional<core::Res<render::gpu::DeviceKind>> kind)
{
    if (!adapter || !kind)
        return;
    const std::uint16_t used = anisotropy_for(settings.read(), (*kind)->cpu);
    if (used == settings.read().anisotropy)
        return;
    havenrun::write_event("anisotropy_default",
                          fmt::format("anisotropy={} default={} reason=cpu_device adapter={}", used,
                                      settings.read().anisotropy, havenrun::field_value((*adapter)->info.name)));
    settings->anisotropy = used;
}

void default_warm_up(std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                     std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands)
{
    // Unlike the other defaults this one has no setting to respect. On any other device no
    // resource is inserted here.
    if (!adapter || !kind || !(*kind)->cpu)
        return;
    havenrun::write_event("warm_up_default", fmt::format("warm_up=out_of_play default=first_frame reason=cpu_device "
                                                         "adapter={}",
                                                         havenrun::field_value((*adapter)->info.name)));
    commands.insert_resource(render::gpu::WarmUpTiming{.wait_out_of_play = true});
}

namespace {

// A full-screen resolution a device gets when nobody chose one: half on a
// processor, else the setting's.
std::uint32_t divisor_for(std::uint32_t setting, bool chosen, bool cpu_device)
{
    return !chosen && cpu_device ? 2 : setting;
}

// Says in the log when the device's kind decided the resolution of `what`
// ("effects", "blur") against the setting's.
void note_resolution_default(std::string_view what, std::uint32_t used, std::uint32_t setting,
                             const render::gpu::RenderAdapter& adapter)
{
    // A difference can arise only from an unchosen setting on a processor, so the fixed reason in
    // the text holds. A setting that already is 2 gives no difference and no line.
    if (used != setting)
        havenrun::write_event(fmt::format("{}_resolution_default", what),
                              fmt::format("{}_resolution={} default={} reason=cpu_device adapter={}", what,
                                          render::gpu::effects_resolution_word(used),
                                          render::gpu::effects_resolution_word(setting),
                                          havenrun::field_value(adapter.info.name)));
}

} // namespace

std::uint32_t effects_divisor_for(const GraphicsSettings& settings, bool cpu_device)
{
    return divisor_for(settings.effects_divisor, settings.effects_chosen, cpu_device);
}

void default_effects_resolution(core::Res<GraphicsSettings> settings,
                                std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                                std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands)
{
    if (!adapter || !kind)
        return;
    const std::uint32_t used = effects_divisor_for(*settings, (*kind)->cpu);
    note_resolution_default("effects", used, settings->effects_divisor, **adapter);
    // Inserted even when it equals the setting, because the renderer's resource is separate from
    // the settings. The setting itself is left unchanged, unlike the sample count.
    commands.insert_resource(render::gpu::EffectsResolution{used});
}

std::uint32_t blur_divisor_for(const GraphicsSettings& settings, bool cpu_device)
{
    return divisor_for(settings.blur_divisor, settings.blur_chosen, cpu_device);
}

void default_blur_resolution(core::Res<GraphicsSettings> settings,
                             std::optional<core::Res<render::gpu::RenderAdapter>> adapter,
                             std::optional<core::Res<render::gpu::DeviceKind>> kind, core::Commands commands)
{
    // Returning here leaves the blur resource uninserted, just as for the effects.
    if (!adapter || !kind)
        return;
    const std::uint32_t used = blur_divisor_for(*settings, (*kind)->cpu);
    note_resolution_default("blur", used, settings->blur_divisor, **adapter);
    commands.insert_resource(render::gpu::BlurResolution{used});
}

// Looks only at cameras added since its last run, so a camera spawned at a later map gets the
// count as well, while one already handled is not touched again.
void apply_msaa(std::optional<core::Res<AppliedMsaa>> applied,
                core::Query<core::Mut<render::gpu::Msaa>, core::Added<render::gpu::Camera>> cameras)
{
    if (!applied)
        return;
    const std::uint8_t samples = (*applied)->samples;
    std::uint32_t count = 0;
    for (core::Mut<render::gpu::Msaa> msaa : cameras) {
        // Writes only on a difference, so a camera that already has the count is not marked as
        // changed. It is still counted in the log line.
        msaa.set_if_neq(render::gpu::Msaa{samples});
        ++count;
    }
    if (count > 0)
        havenrun::write_event("msaa_applied", msaa_applied_fields(count, samples));
}

void pick_video_mode(core::Res<GraphicsSettings> settings,
                     core::Query<core::Mut<render::gpu::WindowState>, core::With<render::gpu::PrimaryWindow>> windows,
                     core::Query<const render::gpu::MonitorInfo&, core::With<render::gpu::PrimaryMonitor>> monitors,
                     core::Local<PickVideoModeState> state)
{
    // Once a choice is made it stands for the rest of the run; windowed and borderless displays
    // leave here every time.
    if (state->done || settings->display != DisplayMode::Fullscreen)
        return;
    // Counts every run up to the choice, including those that find no window yet.
    state->runs += 1;
    auto window = windows.single();
    if (!window)
        return;
    const render::gpu::MonitorInfo* monitor = monitors.single();
    FullscreenChoice choice;
    if (!monitor) {
        // The monitor may turn up some runs after the window, so the fallback to the desktop's
        // mode is held back until the allowed runs are used up. With a limit of 10, the eleventh
        // run would give up waiting.
        if (state->runs <= monitor_wait_runs)
            return;
        choice = no_monitor_choice();
    } else {
        choice = choose_fullscreen_mode(monitor->monitor, settings->resolution);
    }
    // Set only after a choice exists, so the early returns above lead to another try on the next
    // update.
    state->done = true;
    havenrun::write_event("fullscreen_mode", choice.fields);
    (*window)->mode = choice.mode;
}

void log_window_state(core::Query<const render::gpu::WindowState&, core::Changed<render::gpu::WindowState>> windows,
                      core::Local<std::string> last)
{
    // The query yields a window only when its state was marked as changed, so most updates can end
    // here.
    const render::gpu::WindowState* window = windows.single();
    if (!window)
        return;
    std::string text = window_state_text({window->mode, window->physical_width, window->physical_height,
                                          window->scale_factor(), window->present, window->resizable});
    // A change may concern something the text leaves out or rounds away. Comparing with the last
    // logged text keeps such changes from repeating the same line.
    if (text == *last)
        return;
    havenrun::write_event("window_state", text);
    *last = std::move(text);
}

} // namespace engine::graphics

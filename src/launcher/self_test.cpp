/*
 * Loads the launcher's GUI assets, turns the monitor's video modes into window sizes, logs changes
 * of choice and drives scripted runs that take pictures and then quit. The setup step reads the
 * launcher's characters for their portraits, so they have to be filled in beforehand. The monitor
 * and end-of-run steps are built to be called again and again, keeping their progress in local
 * state and doing nothing once it is marked finished. Picture results come back through observers
 * that share one mutex-guarded record with the end-of-run step, which reads it to decide when to
 * quit and with which status.
 */
#include "launcher/self_test.hpp"

#include "engine/screenshot.hpp"
#include "game/menus/menu_layout.hpp"
#include "game/menus/menu_textures.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/png.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ranges>

namespace launcher {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Saves the picture; a failure is logged and counted against the run.
struct SaveLauncherShot {
    std::filesystem::path path;
    // Shared ownership keeps the record alive until the picture arrives, however many frames that
    // takes.
    std::shared_ptr<ShotWatch> shots;
    void operator()(core::Trigger<render::gpu::ScreenshotCaptured> captured) const
    {
        // The file is written before the lock is taken, so test_end, which takes the same mutex,
        // does not wait for the PNG.
        const auto saved = render::gpu::write_png(path, captured.event().image);
        const std::lock_guard lock(shots->mutex);
        if (saved)
            return;
        shots->failed += 1;
        havenrun::write_event("screenshot_failed", fmt::format("file={} reason={}",
                                                               havenrun::field_value(path.string()),
                                                               pkg_assets::text::quoted(saved.error())));
        std::fprintf(stderr, "error: screenshot %s not saved: %s\n", path.string().c_str(), saved.error().c_str());
    }
};

// Tells test_end that the last picture has arrived.
struct MarkDelivered {
    // This has to be the same record that SaveLauncherShot counts failures in, because test_end
    // reads both fields together.
    std::shared_ptr<ShotWatch> shots;
    void operator()(core::Trigger<render::gpu::ScreenshotCaptured>) const
    {
        const std::lock_guard lock(shots->mutex);
        shots->delivered = true;
    }
};

void take_screenshot(core::Commands& commands, std::uint32_t frame, bool last, const std::shared_ptr<ShotWatch>& shots)
{
    // An error making the folder is not reported here. The picture is written later by
    // SaveLauncherShot, which logs and counts a failed write.
    std::error_code ignored;
    std::filesystem::create_directories(engine::screenshot::screenshot_folder, ignored);
    const std::string path =
        screenshot_path(engine::screenshot::unix_seconds(std::chrono::system_clock::now()), frame);
    havenrun::write_event("screenshot", fmt::format("file={} frame={}", havenrun::field_value(path), frame));
    auto request = commands.spawn(render::gpu::Screenshot{});
    request.observe(SaveLauncherShot{path, shots});
    // Only the highest requested frame gets the second observer, so the delivered flag stays false
    // while earlier pictures come in.
    if (last)
        request.observe(MarkDelivered{shots});
}

void end_run(core::MessageWriter<core::AppExit>& exit, bool failed)
{
    exit.write(failed ? core::AppExit::error(1) : core::AppExit::success());
}

} // namespace

std::vector<std::string> collect_names(const std::vector<std::uint8_t>& perks)
{
    std::vector<std::string> names;
    // The bound check comes before the indexing, since a perk number can be as high as 255.
    // Skipped numbers leave no gap, so a position in the result need not equal the perk number.
    for (const std::uint8_t perk : perks)
        if (perk < game::menus::gui::PERK_ICONS.size())
            names.emplace_back(game::menus::gui::PERK_ICONS[perk]);
    return names;
}

std::vector<std::string> launcher_textures(const Launcher& launcher)
{
    std::vector<std::string> names = collect_names({0, 1, 2, 3, 4, 5, 6});
    for (const auto& [name, portrait] : launcher.characters)
        if (!portrait.empty())
            names.push_back(portrait);
    return names;
}

void setup(core::Commands commands, core::ResMut<game::menus::gui::Gui> gui, core::Res<InstallRoot> install,
           core::ResMut<Launcher> launcher, core::ResMut<core::Assets<render::gpu::Image>> images,
           std::optional<core::Res<render::gpu::DeviceKind>> kind)
{
    // The device kind is an optional resource; without it the launcher counts as not running on a
    // processor.
    launcher->cpu_device = kind && (*kind)->cpu;
    const auto started = std::chrono::steady_clock::now();
    render::gpu::Camera camera;
    camera.projection = render::gpu::Orthographic{2.0f, 0.0f, 1000.0f};
    commands.spawn(camera, core::Transform{});
    game::menus::build_menu_layout(*gui, install->path, launcher_textures(*launcher), *images);
    game::menus::gui::spawn_menu_slots(commands);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    havenrun::write_event("launcher_ready", fmt::format("fonts={} textures={} seconds={:.2f}", gui->fonts.size(),
                                                        gui->textures.size(), seconds));
}

std::vector<Size> monitor_sizes(const render::gpu::Monitor& monitor)
{
    std::vector<Size> sizes;
    for (const render::gpu::VideoMode& mode : monitor.modes)
        sizes.emplace_back(mode.width, mode.height);
    // The desktop size joins the list even when no video mode has it; if one does, the repeat is
    // removed below.
    sizes.emplace_back(monitor.width, monitor.height);
    std::erase_if(sizes, [](const Size& size) { return size.first == 0 || size.second == 0; });
    std::ranges::stable_sort(sizes, [](const Size& a, const Size& b) {
        // Widening to 64 bits first keeps the product of two 32-bit sides from overflowing.
        // 1920x1080 and 1440x1440 both come to 2073600, so the width decides and 1920x1080 goes
        // first.
        const std::uint64_t area_a = std::uint64_t{a.first} * a.second;
        const std::uint64_t area_b = std::uint64_t{b.first} * b.second;
        return area_a != area_b ? area_a > area_b : a.first > b.first;
    });
    // Removing neighbours is enough here: equal area and equal width mean equal height, so the
    // sort has put all repeats side by side.
    const auto [first, last] = std::ranges::unique(sizes);
    sizes.erase(first, last);
    return sizes;
}

void read_monitor_list(Launcher& launcher, const render::gpu::Monitor* monitor, MonitorWatch& watch)
{
    if (watch.done)
        return;
    watch.runs += 1;
    if (!monitor) {
        // The count was raised just above, so calls 1 to 60 without a monitor return here and call
        // 61 settles for the sizes already in the launcher.
        if (watch.runs <= 60)
            return;
        watch.done = true;
        havenrun::write_event("launcher_display_modes",
                              fmt::format("monitor=none sizes={} source=fixed_list", launcher.window_sizes.size()));
        return;
    }
    std::vector<Size> sizes = monitor_sizes(*monitor);
    std::vector<std::string> texts;
    for (const auto& [width, height] : sizes)
        texts.push_back(fmt::format("{}x{}", width, height));
    havenrun::write_event(
        "launcher_display_modes",
        fmt::format("monitor={} primary={} desktop={}x{} refresh_hz={:.2f} video_modes={} sizes={} source=monitor [{}]",
                    pkg_assets::text::quoted(monitor->name.value_or("?")), monitor->primary, monitor->width,
                    monitor->height, monitor->refresh_millihertz / 1000.0, monitor->modes.size(), sizes.size(),
                    fmt::join(texts, " ")));
    // The list is moved only now because the log line above still needs its length.
    launcher.desktop_size = Size{monitor->width, monitor->height};
    launcher.window_sizes = std::move(sizes);
    watch.done = true;
}

void read_monitors(core::ResMut<Launcher> launcher,
                   core::Query<const render::gpu::MonitorInfo&, core::With<render::gpu::PrimaryMonitor>> primary,
                   core::Query<const render::gpu::MonitorInfo&> all, core::Local<MonitorWatch> watch)
{
    if (watch->done)
        return;
    const render::gpu::MonitorInfo* found = nullptr;
    // The loop serves to take the first match, if there is one; the second loop does the same over
    // all monitors when none is marked primary.
    for (const render::gpu::MonitorInfo& info : primary) {
        found = &info;
        break;
    }
    if (!found)
        for (const render::gpu::MonitorInfo& info : all) {
            found = &info;
            break;
        }
    read_monitor_list(*launcher, found ? &found->monitor : nullptr, *watch);
}

void log_choice_changes(Launcher& launcher)
{
    // An empty snapshot never equals the choices, so the first call always gets past this test and
    // logs every key.
    if (launcher.logged_choices == launcher.choices)
        return;
    const bool first = !launcher.logged_choices;
    for (std::string_view key : CHOICE_KEYS) {
        const std::string value = choice_text(launcher.choices, key);
        // The snapshot is read only after the test for the first call, when it is known to hold a
        // value.
        if (!first && choice_text(*launcher.logged_choices, key) == value)
            continue;
        havenrun::write_event(first ? "launcher_choice" : "launcher_change",
                              fmt::format("field={} value={}", key, pkg_assets::text::quoted(value)));
    }
    if (!first)
        launcher.status.clear();
    // The snapshot is replaced after the loop, which still compares against the old one. Without
    // this step the same change would be logged on every call.
    launcher.logged_choices = launcher.choices;
}

void log_changes(core::ResMut<Launcher> launcher)
{
    log_choice_changes(*launcher);
}

std::string screenshot_path(std::uint64_t seconds, std::uint32_t frame)
{
    return fmt::format("{}/launcher-{}-{}.png", engine::screenshot::screenshot_folder, seconds, frame);
}

void test_end(core::Commands commands, core::Res<Options> options, core::Res<core::FrameCount> frames,
              core::Local<TestEndState> state, core::MessageWriter<core::AppExit> exit)
{
    // After the run has ended, later calls must not write a second exit message.
    if (state->ended)
        return;
    const std::uint32_t frame = frames->value;
    const std::vector<std::uint32_t>& shots = options->screenshots;
    // The maximum is taken only when the frame was found, so the list is not empty there. A frame
    // listed twice still gives one picture.
    if (std::ranges::find(shots, frame) != shots.end())
        take_screenshot(commands, frame, frame == std::ranges::max(shots), state->shots);
    bool delivered = false;
    std::uint32_t failed = 0;
    {
        // Both fields are copied under one lock, so the decisions below work on values read at the
        // same moment.
        const std::lock_guard lock(state->shots->mutex);
        delivered = state->shots->delivered;
        failed = state->shots->failed;
    }
    if (!shots.empty() && delivered) {
        // The first frame that sees the delivery only notes its number: armed at 100, frames 101
        // to 105 wait and frame 106 quits.
        if (!state->armed_at) {
            state->armed_at = frame;
            if (frame <= 4294967290u)
                return;
        }
        // Adding 5 to a number up to 4294967290 still fits in 32 bits. Above that the sum would
        // wrap, so the run ends at once instead of waiting.
        if (frame > 4294967290u || frame > *state->armed_at + 5) {
            state->ended = true;
            if (failed > 0) {
                havenrun::write_event("screenshot_failed_quitting", fmt::format("failed={}", failed));
            } else {
                havenrun::write_event("screenshot_saved_quitting", "");
            }
            return end_run(exit, failed > 0);
        }
    }
    // Also reached during the wait after delivery, so a frame limit can end the run sooner.
    // Testing for "at least" catches a limit that fell on the arming frame, which returned early.
    if (!options->frames || frame < *options->frames)
        return;
    state->ended = true;
    havenrun::write_event("frame_limit_reached", fmt::format("frame={}", frame));
    // A scripted run whose pictures were not all saved has not done its job.
    if (!shots.empty() && (!delivered || failed > 0)) {
        const std::uint32_t last = std::ranges::max(shots);
        havenrun::write_event("screenshot_missing", fmt::format("frame={} ended_at_frame={} failed={}", last, frame, failed));
        std::fprintf(stderr, "error: the launcher ended at frame %u before its screenshot at frame %u was saved\n",
                     frame, last);
        return end_run(exit, true);
    }
    end_run(exit, false);
}

} // namespace launcher

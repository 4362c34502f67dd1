#pragma once
// The launcher's set-up and what a scripted launcher run leaves behind: the
// GUI assets loaded once, the monitor's window sizes, every choice at the
// start and each change after, the screenshots of --screenshot and the end
// of the run after the last one or at --frames.
#include "core/app.hpp"
#include "game/menus/gui.hpp"
#include "launcher/run.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/device_kind.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher {

// The served texture paths of the perk icons of these perk numbers, in order
// (a number without an icon is left out).
std::vector<std::string> collect_names(const std::vector<std::uint8_t>& perks);

// The launcher's texture list: the seven perk icons, then each character's
// portrait that is named.
std::vector<std::string> launcher_textures(const Launcher& launcher);

// Start-up: a 2D camera, the menus' fonts and pictures with the launcher's
// textures, the GUI slot pool, the device's kind; logs "launcher_ready".
void setup(core::Commands commands, core::ResMut<game::menus::gui::Gui> gui, core::Res<InstallRoot> install,
           core::ResMut<Launcher> launcher, core::ResMut<core::Assets<render::gpu::Image>> images,
           std::optional<core::Res<render::gpu::DeviceKind>> kind);

// A monitor's window sizes: every video mode's size and the desktop size,
// largest area first (the wider first at equal areas), without repeats or
// empty sizes.
std::vector<std::pair<std::uint32_t, std::uint32_t>> monitor_sizes(const render::gpu::Monitor& monitor);

// What read_monitors keeps between frames.
struct MonitorWatch {
    std::uint32_t runs = 0;
    bool done = false;
};
// One frame of the monitor reading: the primary monitor, else the first;
// with none for 60 frames the fixed list stays. Logs "launcher_display_modes".
void read_monitor_list(Launcher& launcher, const render::gpu::Monitor* monitor, MonitorWatch& watch);

void read_monitors(core::ResMut<Launcher> launcher,
                   core::Query<const render::gpu::MonitorInfo&, core::With<render::gpu::PrimaryMonitor>> primary,
                   core::Query<const render::gpu::MonitorInfo&> all, core::Local<MonitorWatch> watch);

// Logs every choice on the first call ("launcher_choice"), then each changed
// one ("launcher_change"); a change clears the status line.
void log_choice_changes(Launcher& launcher);

void log_changes(core::ResMut<Launcher> launcher);

// Shared between test_end and the observers of the last screenshot.
struct ShotWatch {
    std::mutex mutex;
    bool delivered = false;      // the last screenshot arrived (saved or not)
    std::uint32_t failed = 0;    // screenshots that were not saved
};
struct TestEndState {
    std::shared_ptr<ShotWatch> shots = std::make_shared<ShotWatch>();
    std::optional<std::uint32_t> armed_at;
    bool ended = false;
};

// The screenshot file of a frame: "work/screenshots/launcher-SECONDS-FRAME.png".
std::string screenshot_path(std::uint64_t seconds, std::uint32_t frame);

// Takes the --screenshot pictures, ends the run six frames after the last one
// was delivered, or at --frames. A run whose pictures were not all saved ends
// with status 1 and says so.
void test_end(core::Commands commands, core::Res<Options> options, core::Res<core::FrameCount> frames,
              core::Local<TestEndState> state, core::MessageWriter<core::AppExit> exit);

} // namespace launcher

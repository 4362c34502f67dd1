#pragma once
// Still pictures of the game window: on F12 or at listed frames, each a PNG
// under "work/screenshots" with a text file holding a command line that
// reproduces the view. The decisions and texts are pure functions here; the
// plugin's systems fetch and hand over.
#include "core/app.hpp"
#include "engine/camera.hpp"
#include "render/gpu/components.hpp"
#include "world/map.hpp"

#include <glm/glm.hpp>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::screenshot {

// Frames at which a picture is taken automatically, as typed.
struct AutoScreenshot {
    std::vector<std::uint32_t> frames;
};

// True once the capture of the last automatic picture has arrived (or could
// not be taken); `failed` counts automatic pictures that were not saved.
struct AutoScreenshotDone {
    bool done = false;
    std::uint32_t failed = 0;
};

// The frame in which the most recent picture was requested.
struct ScreenshotFrame {
    std::optional<std::uint32_t> frame;
};

inline constexpr std::string_view screenshot_folder = "work/screenshots";
// How a developer builds and starts the program from the source tree.
inline constexpr std::string_view run_command = "cmake --build build && build/src/havenrun";

struct ShotDecision {
    bool take = false;
    bool automatic = false;
    bool last = false; // the largest listed frame
};
// At most one picture per frame, automatic when the frame is listed.
ShotDecision decide_shot(std::uint32_t frame, std::span<const std::uint32_t> listed, bool f12_pressed);

// "-1530,2210,64,1.5708,-0.1200": served-game X, Y, Z (no decimals) and yaw,
// pitch in radians (four decimals), the form of the camera option.
std::string camera_text(glm::vec3 translation, float yaw, float pitch);

// "BH-Farm-1700000000-3", or "BH-Farm-run1-1700000000-3" with a log stem.
std::string base_name(std::string_view map, std::optional<std::string_view> stem, std::uint64_t seconds,
                      std::uint32_t number);

// The word as a POSIX shell reads it back: unchanged when it holds only
// characters a shell leaves alone, else in single quotes.
std::string shell_word(std::string_view word);

// The first base name from `number` on whose text file could be created anew
// (never replacing another run's picture); `number` is left at the one used.
// Else the system's reason the folder refuses the name.
std::expected<std::string, std::string> claim_base_name(const std::filesystem::path& folder, std::string_view map,
                                           std::optional<std::string_view> stem, std::uint64_t seconds,
                                           std::uint32_t& number, std::string_view text_line);

// The text file's one line, line feed included.
std::string reproduce_line(std::string_view map, std::string_view camera);

// Whole seconds since 1970-01-01 UTC; 0 for an earlier clock.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);

// Frames seen with the done flag set before the exit is requested.
inline constexpr std::uint32_t quit_delay_frames = 6;

// ---- the plugin and its systems

// Inserts AutoScreenshot (empty) unless present, ScreenshotFrame and
// AutoScreenshotDone; adds take_screenshots and quit_after_auto_screenshot
// to the update schedule.
struct ScreenshotPlugin {
    void build(core::App& app) const;
};

void take_screenshots(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::Res<core::FrameCount> frames,
                      core::Res<AutoScreenshot> automatic, std::optional<core::Res<world::map::MapRequest>> map,
                      core::Query<const core::Transform&, const camera::FlyCamera&> cameras,
                      std::optional<core::Res<render::gpu::RenderAdapter>> renderer,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      core::ResMut<ScreenshotFrame> shot_frame, core::ResMut<AutoScreenshotDone> done,
                      core::Commands commands, core::Local<std::uint32_t> counter);
void quit_after_auto_screenshot(core::Res<AutoScreenshotDone> done, core::MessageWriter<core::AppExit> exit,
                                core::Local<std::uint32_t> frames_since);
// At the end of a frame that asks to exit: a run whose automatic pictures
// were not all saved (frame limit first, window closed, no display, failed
// write) ends with an error status and says so, never as a success.
void fail_exit_without_auto_screenshot(core::World& world);

} // namespace engine::screenshot

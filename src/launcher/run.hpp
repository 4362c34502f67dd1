#pragma once
// Launcher mode: the program started with no argument, or with --launcher
// first. It reads its own options, opens its event log, finds the install,
// loads the player's choices, runs its window until PLAY, quit or the end of a
// scripted run, and then waits for the game it started and passes its exit
// status on.
#include "core/app.hpp"
#include "engine/child_process.hpp"
#include "launcher/state.hpp"
#include "base/stop_signals.hpp"
#include "render/gpu/shader.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace launcher {

// The launcher's own options, read once.
struct Options {
    std::vector<std::pair<std::uint32_t, std::string>> input; // frame, test action (letter case kept)
    std::vector<std::uint32_t> screenshots;
    std::optional<std::string> log;
    std::optional<std::string> settings;
    std::optional<std::uint32_t> frames;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window; // width, height
    bool dry_run = false;
    bool mute = false;
    friend bool operator==(const Options&, const Options&) = default;
};

// The served game's install folder.
struct InstallRoot {
    std::filesystem::path path;
};

// The game started by PLAY, shared between the launcher's application (which
// fills it) and `run` (which takes it out once the application has ended).
struct GameErrors;
struct StartedSlot {
    std::mutex mutex;
    std::optional<engine::ChildProcess> child;
    std::shared_ptr<GameErrors> errors; // the game's standard error on its way through
    Choices choices;                    // what PLAY started it with
};
struct Started {
    std::shared_ptr<StartedSlot> slot = std::make_shared<StartedSlot>();
    // True while a started game waits in the slot.
    bool holds_child() const;
};

// The window sizes offered until the monitor has been read.
std::vector<std::pair<std::uint32_t, std::uint32_t>> fixed_window_sizes();

// The options after the first argument (which is --launcher, or absent); the
// first error's message.
std::expected<Options, std::string> parse_options(std::span<const std::string> options);

// The launcher's exit status for the game's exit code: 0 for 0, 1 for a
// negative code or 1, the code from 2 to 254, 255 above.
int exit_status_of(std::int32_t code);

// After the application: with no game started, "shutdown" and the
// application's exit status; else waits for the game, logs how it ended
// ("launcher_child_exit") and gives its status as `exit_status_of` maps it; a
// game killed by a signal, or a failed wait, gives 1.
// A stop signal (SIGTERM, SIGINT, SIGHUP) while it waits is passed on to the
// game once ("launcher_stop_passed"); a game still running `grace` later is
// killed ("launcher_child_killed").
inline constexpr std::chrono::milliseconds STOP_GRACE = havenrun::STOP_GRACE;
int wait_for_game(core::AppExit exit, const Started& started);
int wait_for_game(core::AppExit exit, const Started& started, std::chrono::milliseconds grace);

// What `run` needs from outside, and what tests replace.
struct RunContext {
    std::FILE* err = stderr;
    std::optional<std::vector<std::filesystem::path>> steam_roots; // none: the usual places
    std::span<const render::gpu::PrebuiltShader> prebuilt_shaders;
    std::optional<std::filesystem::path> pipeline_cache_file;
};

// Launcher mode. `arguments` are the program's arguments without the program
// name: empty, or --launcher first. The process exit status (0 to 255).
int run(std::span<const std::string> arguments, const RunContext& context);

} // namespace launcher

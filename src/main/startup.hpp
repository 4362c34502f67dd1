#pragma once
// Game mode start-up: from the raw arguments to a running application and back
// to the process exit status. Everything runs once on the main thread before
// the frame loop; each failure ends with status 1 before the application exists.
#include "core/app.hpp"
#include "base/settings_file.hpp"
#include "base/args.hpp"
#include "base/join_address.hpp"
#include "render/gpu/shader.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun {

// Where start-up talks to the person starting the program, and the two
// outside dependencies tests replace.
struct StartupContext {
    std::FILE* out = stdout; // "note: " lines
    std::FILE* err = stderr; // "error: " and "warning: " lines
    // Folders that may hold Steam; none: the usual places.
    std::optional<std::vector<std::filesystem::path>> steam_roots;
    // Replaces the application's own frame loop; none: the application's.
    std::function<core::AppExit(core::App&)> runner;
    // Opens the game window hidden (tests).
    bool hidden_window = false;
    // Shaders compiled when the program was built; none: every shader is
    // compiled at start-up.
    std::span<const render::gpu::PrebuiltShader> prebuilt_shaders;
    // Where the renderer keeps its pipeline cache between runs; none: not kept.
    std::optional<std::filesystem::path> pipeline_cache_file;
    // BH_FIXED_STEP: frames per second of game time; every frame then advances
    // the clocks by exactly one such step, whatever the wall clock does.
    std::optional<double> fixed_step_hz;
    // BH_SEED: stands in for the process id in the gore frame seed.
    std::optional<std::uint32_t> seed;
};

// The value of BH_FIXED_STEP or BH_SEED as the program takes it: a whole
// positive number (the step at most 1000); anything else is none.
std::optional<double> fixed_step_of(const char* text);
std::optional<std::uint32_t> seed_of(const char* text);

// True when the arguments after the program path ask for the launcher: none at
// all, or "--launcher" first.
bool launcher_requested(std::span<const std::string> options);

// Game mode: event log, command line, join query, install lookup, start-up
// events, application assembly, run and "shutdown". `arguments` holds the
// program path first. Returns the process exit status.
int run_game(std::span<const std::string> arguments, const StartupContext& context);

// ---- Pieces of start-up, exposed for tests ----

struct LobbyDecision {
    bool show = false;
    std::string_view reason;
};
LobbyDecision decide_lobby(const Args& args);

// The map rotation the run starts with: the saved one, or the typed
// --map-list keeping the saved position while it still lies inside the list.
struct RotationPlan {
    std::vector<std::string> maps;
    std::uint64_t position = 0;
    bool vote = false;
    std::uint32_t vote_time = 0; // seconds
    std::string source;          // "file", "default" or "command_line"
};
RotationPlan plan_map_rotation(const Args& args, const settings_file::MapChoices& saved);

// Prints the note when a typed setting differs from the host's and logs
// "net_query_override". An absent typed value never differs.
void net_query_override(std::string_view what, const std::optional<std::string>& typed, std::string_view host,
                        std::FILE* out);

// Asks the host behind --join and adopts its map, mode, length and difficulty.
// The error is the message to print after "error: ".
std::expected<void, std::string> join_query(Args& args, const net::Ipv4SocketAddress& join,
                                            const StartupContext& context);

} // namespace havenrun

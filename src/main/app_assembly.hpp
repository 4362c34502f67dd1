#pragma once
// The one place that puts the application together: settings resources and
// plugins in their fixed order, then the program's own top-level systems.
#include "core/app.hpp"
#include "base/args.hpp"
#include "main/startup.hpp"
#include "pkg_assets/install.hpp"

#include <cstdio>
#include <string>

namespace havenrun {

// What start-up settled before the application exists.
struct StartupChoices {
    Args args; // after the join overrides
    pkg_assets::package_set::InstallInfo install;
    std::string first_map;
    std::string settings_path; // the settings file shared with the launcher
    settings_file::SettingsText settings_file; // its text, read once at start-up
    LobbyDecision lobby;
    RotationPlan rotation;
    bool hidden_window = false; // tests that need no visible window
    std::FILE* err = stderr;    // "warning: " lines of the plugins' set-up
    std::span<const render::gpu::PrebuiltShader> prebuilt_shaders = {};
    std::optional<std::filesystem::path> pipeline_cache_file = std::nullopt;
    std::optional<double> fixed_step_hz = std::nullopt;
    std::optional<std::uint32_t> seed = std::nullopt;
};

// Creates the application with every settings resource and plugin of this build.
core::App assemble_app(const StartupChoices& choices);

} // namespace havenrun

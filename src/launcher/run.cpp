#include "launcher/run.hpp"

#include "audio/volumes.hpp"
#include "game/map_rotation.hpp"
#include "launcher/draw.hpp"
#include "launcher/game_errors.hpp"
#include "launcher/host_check.hpp"
#include "launcher/input.hpp"
#include "launcher/launch.hpp"
#include "launcher/self_test.hpp"
#include "base/settings_file.hpp"
#include "player/tagged_entries.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/stop_signals.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"
#include "render/srgb.hpp"
#include "world/package_report.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>

namespace launcher {
namespace {

namespace text = pkg_assets::text;
using Message = std::string;

constexpr std::string_view DEFAULT_LOG = "logs/launcher.log";
constexpr std::uint32_t DEFAULT_WIDTH = 1280;
constexpr std::uint32_t DEFAULT_HEIGHT = 800;
constexpr float BACKGROUND_SRGB[3] = {0.05f, 0.04f, 0.04f};

constexpr std::string_view OPTION_LIST = "--dry-run --mute --frames N --screenshot N,.. --window WxH "
                                         "--input FRAME:ACTION,.. --log FILE --settings FILE";

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_size(std::string_view value)
{
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto width = text::read_u32(value.substr(0, x));
    const auto height = text::read_u32(value.substr(x + 1));
    if (!width || !height)
        return std::nullopt;
    return std::pair{*width, *height};
}

std::expected<std::vector<std::uint32_t>, Message> read_screenshots(std::string_view value)
{
    std::vector<std::uint32_t> frames;
    for (std::string_view piece : havenrun::split_commas(value)) {
        const auto frame = text::read_u32(text::trim(piece));
        if (!frame)
            return std::unexpected(fmt::format("bad --screenshot value: {}", value));
        frames.push_back(*frame);
    }
    return frames;
}

std::expected<void, Message> read_input(std::string_view value, Options& options)
{
    for (std::string_view item : havenrun::split_commas(value)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected(fmt::format("bad --input item: {}", item));
        const auto frame = text::read_u32(text::trim(item.substr(0, colon)));
        if (!frame)
            return std::unexpected(fmt::format("bad --input frame: {}", item));
        options.input.emplace_back(*frame, std::string(text::trim(item.substr(colon + 1))));
    }
    return {};
}

// One option with its value (none for a flag).
std::expected<void, Message> read_option(std::string_view name, const std::string& value, Options& options)
{
    if (name == "--frames") {
        options.frames = text::read_u32(value);
        if (!options.frames)
            return std::unexpected(Message("bad --frames value"));
    } else if (name == "--window") {
        options.window = read_size(value);
        if (!options.window)
            return std::unexpected(fmt::format("bad --window value: {}", value));
    } else if (name == "--screenshot") {
        auto frames = read_screenshots(value);
        if (!frames)
            return std::unexpected(frames.error());
        options.screenshots = std::move(*frames);
    } else if (name == "--input") {
        return read_input(value, options);
    } else if (name == "--log") {
        options.log = value;
    } else if (name == "--settings") {
        options.settings = value;
    }
    return {};
}

// The "needs" message of each option that takes a value.
std::optional<std::string_view> value_needed(std::string_view name)
{
    static const std::map<std::string_view, std::string_view> needs = {
        {"--frames", "--frames needs a number"},
        {"--screenshot", "--screenshot needs frame numbers"},
        {"--window", "--window needs WxH"},
        {"--input", "--input needs FRAME:ACTION,..."},
        {"--log", "--log needs a file name"},
        {"--settings", "--settings needs a file name"},
    };
    const auto found = needs.find(name);
    if (found == needs.end())
        return std::nullopt;
    return found->second;
}

void print_line(std::FILE* out, const std::string& line)
{
    fmt::print(out, "{}\n", line);
    std::fflush(out);
}

// Step 4: the choices from the settings file, or the defaults.
Choices load_choices(const std::string& path_text)
{
    const SettingsText file = read_settings_lines(pkg_assets::platform::path_from_utf8(path_text));
    if (!file.text) {
        havenrun::write_event("launcher_settings_none",
                              fmt::format("file={} reason={}", havenrun::field_value(path_text),
                                          text::quoted(file.problem.value_or("no such file"))));
        return default_options();
    }
    ParsedSettings parsed = parse_settings(*file.text);
    havenrun::write_event("launcher_settings_loaded",
                          fmt::format("file={} unusable_lines={} [{}]", havenrun::field_value(path_text),
                                      parsed.unusable.size(), havenrun::joined_field_values(parsed.unusable, " | ")));
    return std::move(parsed.choices);
}

// A starting map the install does not have (the game's own default on an
// install without it, or one since removed) gives way to the map a game with
// nothing else to go by plays, or the first installed one: PLAY then starts
// a game with the choices a new player first sees.
void choose_an_installed_map(Choices& choices, const std::vector<std::string>& installed)
{
    const std::string_view chosen = text::trim(choices.map);
    if (installed.empty() || game::map_rotation::contains_map(chosen, installed))
        return;
    std::string map = game::map_rotation::first_bh_map(installed).value_or(installed.front());
    havenrun::write_event("launcher_map_not_installed",
                          fmt::format("map={} instead={}", havenrun::field_value(chosen), havenrun::field_value(map)));
    choices.map = std::move(map);
}

// Steps 5 and 6: the launcher's state with the install's lists.
Launcher initial_state(Choices choices, const std::filesystem::path& install)
{
    Launcher launcher;
    launcher.choices = std::move(choices);
    launcher.maps = game::map_rotation::installed_maps(install);
    choose_an_installed_map(launcher.choices, launcher.maps);
    for (const player::CharacterRecord& record : player::filter_tagged_entries(player::read_character_records(install)))
        launcher.characters.emplace_back(record.name, record.portrait);
    const auto [effects, music] = audio::mixer::read_ini_volumes(install);
    launcher.served_effects_volume = effects;
    launcher.served_music_volume = music;
    launcher.window_sizes = fixed_window_sizes();
    launcher.reveal_map = true;
    return launcher;
}

render::gpu::WindowDesc window_desc(const Options& options)
{
    render::gpu::WindowDesc window;
    window.title = "Havenrun";
    if (options.window) {
        window.size = *options.window;
        window.scale_factor_override = 1.0f;
    } else {
        window.size = std::pair{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    }
    return window;
}

glm::vec4 background_colour()
{
    return {render::srgb_to_linear(BACKGROUND_SRGB[0]), render::srgb_to_linear(BACKGROUND_SRGB[1]),
            render::srgb_to_linear(BACKGROUND_SRGB[2]), 1.0f};
}

// Step 8 and 9: the launcher's window until it ends. The application, with
// its window and GPU device, is gone when this returns.
core::AppExit run_screen(const Options& options, const std::filesystem::path& install, Launcher launcher,
                         const Started& started, const RunContext& context)
{
    core::App app;
    app.add_plugins(render::gpu::GpuPlugin{window_desc(options), render::gpu::PresentMode::Fifo,
                                           context.prebuilt_shaders, context.pipeline_cache_file});
    app.insert_resource(render::gpu::ClearColor{background_colour()});
    app.insert_resource(InstallRoot{install});
    app.insert_resource(std::move(launcher));
    app.insert_resource(options);
    app.insert_resource(started);
    app.init_resource<game::menus::gui::Gui>();
    app.init_resource<Hits>();
    app.add_systems(core::Startup, setup);
    app.add_systems(core::Update, core::chain(read_monitors, input, poll_host_check, log_changes, test_end));
    app.add_systems(core::Update, havenrun::quit_on_stop_signal);
    app.add_systems(core::PostUpdate, paint);
    return app.run();
}

// Why the game PLAY started stopped at start-up: it ended with a failure and
// told why on its standard error; none otherwise.
std::optional<std::string> start_up_failure(const Started& started, int status)
{
    const std::shared_ptr<GameErrors> errors = started.slot->errors;
    if (!errors)
        return std::nullopt;
    const ErrorLines lines = finish_copying(*errors);
    if (status == 0 || !lines.first_error)
        return std::nullopt;
    return stop_reason(lines);
}

// The screen until it ends, and then the game it started. A game that stops
// at start-up brings the screen back with the game's reason on the status
// line, for another PLAY or to quit with the game's status; the scripted
// input belonged to the first screen and is not run again.
int run_until_played(Options options, const std::filesystem::path& install, Launcher launcher,
                     const RunContext& context)
{
    std::optional<int> failed;
    for (;;) {
        const Started started;
        const core::AppExit exit = run_screen(options, install, std::move(launcher), started, context);
        const bool launched = started.holds_child();
        const int status = wait_for_game(exit, started);
        const std::optional<std::string> reason = launched ? start_up_failure(started, status) : std::nullopt;
        if (!reason)
            return launched ? status : failed.value_or(status);
        havenrun::write_event("launcher_game_stopped",
                              fmt::format("status={} reason={}", status, text::quoted(*reason)));
        failed = status;
        launcher = initial_state(started.slot->choices, install);
        launcher.status = stopped_at_start_up(*reason);
        options.input.clear();
    }
}

} // namespace

bool Started::holds_child() const
{
    const std::lock_guard lock(slot->mutex);
    return slot->child.has_value();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> fixed_window_sizes()
{
    return {{1280, 720}, {1280, 960}, {1600, 900}, {1920, 1080}, {2560, 1440}};
}

std::expected<Options, std::string> parse_options(std::span<const std::string> args)
{
    Options options;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& name = args[at];
        if (name == "--dry-run") {
            options.dry_run = true;
        } else if (name == "--mute") {
            options.mute = true;
        } else if (const auto needs = value_needed(name)) {
            if (at + 1 >= args.size())
                return std::unexpected(std::string(*needs));
            if (auto read = read_option(name, args[++at], options); !read)
                return std::unexpected(read.error());
        } else {
            return std::unexpected(
                fmt::format("unknown launcher option: {} (the launcher takes {})", name, OPTION_LIST));
        }
    }
    return options;
}

int exit_status_of(std::int32_t code)
{
    if (code == 0)
        return 0;
    if (code < 0 || code == 1)
        return 1;
    return code >= 255 ? 255 : code;
}

namespace {

// How the game ended, waiting for it; a stop signal that reaches the launcher
// meanwhile is passed on to the game once, which then has `grace` to end
// before it is killed. The game runs in a process group of its own, so a
// terminal's signals reach only the launcher; whether a signal sent by process
// id (pkill, killall) reached the game as well cannot be seen from here, and
// the game takes that copy as the same request.
std::expected<engine::ChildEnd, std::string> finish_game(engine::ChildProcess& child, std::chrono::milliseconds grace)
{
    constexpr auto LOOK = std::chrono::milliseconds(200);
    std::optional<std::chrono::steady_clock::time_point> kill_at;
    bool killed = false;
    for (;;) {
        const auto end = engine::wait_process_for(child, LOOK);
        if (!end)
            return std::unexpected(end.error());
        if (*end)
            return **end;
        const auto now = std::chrono::steady_clock::now();
        if (!kill_at && havenrun::stop_signal_arrived()) {
            const int signal = havenrun::arrived_stop_signal();
            havenrun::log_stop_signal();
            const bool passed = engine::signal_process(child.pid, signal);
            havenrun::write_event("launcher_stop_passed",
                                  fmt::format("pid={} signal={} passed={} grace_ms={}", child.pid,
                                              havenrun::stop_signal_name(signal), passed, grace.count()));
            kill_at = now + (passed ? grace : std::chrono::milliseconds(0));
        }
        if (kill_at && !killed && now >= *kill_at) {
            havenrun::write_event("launcher_child_killed",
                                  fmt::format("pid={} reason=no_end_after_stop grace_ms={}", child.pid, grace.count()));
            engine::kill_process(child.pid);
            killed = true; // the wait goes on until it is gone
        }
    }
}

} // namespace

int wait_for_game(core::AppExit exit, const Started& started)
{
    return wait_for_game(exit, started, STOP_GRACE);
}

int wait_for_game(core::AppExit exit, const Started& started, std::chrono::milliseconds grace)
{
    std::optional<engine::ChildProcess> child;
    {
        const std::lock_guard lock(started.slot->mutex);
        child = std::exchange(started.slot->child, std::nullopt);
    }
    if (!child) {
        havenrun::write_event("shutdown", fmt::format("exit={} launched=false", core::to_string(exit)));
        return exit.code;
    }
    const auto end = finish_game(*child, grace);
    if (!end) {
        havenrun::write_event("launcher_child_exit",
                              fmt::format("pid={} error={}", child->pid, text::quoted(end.error())));
        return 1;
    }
    // A child killed by a signal has no exit code to pass on.
    if (end->signal) {
        havenrun::write_event("launcher_child_exit", fmt::format("pid={} signal={}", child->pid, *end->signal));
        return 1;
    }
    const std::int32_t code = end->code.value_or(1);
    havenrun::write_event("launcher_child_exit", fmt::format("pid={} code={}", child->pid, code));
    return exit_status_of(code);
}

int run(std::span<const std::string> arguments, const RunContext& context)
{
    const auto options = parse_options(arguments.subspan(arguments.empty() ? 0 : 1));
    if (!options) {
        print_line(context.err, "error: " + options.error());
        return 1;
    }
    const std::string log_path = options->log.value_or(std::string(DEFAULT_LOG));
    if (const auto opened = havenrun::open_event_log(pkg_assets::platform::path_from_utf8(log_path)); !opened)
        print_line(context.err, fmt::format("warning: could not create {}: {}", log_path, opened.error()));
    // The launcher's window and its wait for the game both end on a stop signal.
    havenrun::catch_stop_signals();

    const auto install = context.steam_roots ? pkg_assets::package_set::find_install(*context.steam_roots)
                                             : pkg_assets::package_set::find_install();
    if (!install) {
        print_line(context.err, "error: " + pkg_assets::package_set::install_error_text(install.error()));
        havenrun::write_event("error", "reason=install_not_found");
        return 1;
    }
    world::package_report::report_install_folders(pkg_assets::package_set::open(install->root));
    Launcher launcher = initial_state(load_choices(settings_path_of(*options)), install->root);
    havenrun::write_event(
        "launcher_open",
        fmt::format("install={} maps={} characters={} dry_run={} mute={} options={}",
                    text::quoted(pkg_assets::platform::path_to_utf8(install->root)), launcher.maps.size(),
                    launcher.characters.size(), options->dry_run, options->mute,
                    text::quoted(join_args(arguments))));
    return run_until_played(*options, install->root, std::move(launcher), context);
}

} // namespace launcher

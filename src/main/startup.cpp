/*
 * Takes the raw arguments to a running application and its exit status. run_game drives the rest:
 * it opens the event log, parses the options into one Args value, lets the join query overwrite
 * parts of it with the host's choices, then finds the install, logs the settled settings and moves
 * the Args into the application. That Args value is what the steps share, so order counts: the log
 * lines and the lobby decision read map, mode, length and difficulty after the query has changed
 * them. Join errors travel up as text and are printed in run_game, while a stop signal is asked
 * about separately and ends the run with success.
 */
#include "main/startup.hpp"

#include "game/difficulty.hpp"
#include "main/app_assembly.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/stop_signals.hpp"
#include "zeds/zed/spawn.hpp"
#include "main/unbuilt_options.hpp"
#include "base/net_protocol.hpp"
#include "net/query.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/package_files.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/package_report.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace havenrun {
namespace {

using pkg_assets::text::plain;
namespace text = pkg_assets::text;

inline constexpr std::string_view DEFAULT_SETTINGS = "settings/launcher.txt";
// The join check waits at most 3 s in all before the game gives up on the host.
inline constexpr std::uint32_t JOIN_QUERY_TRIES = 5;
inline constexpr std::chrono::milliseconds JOIN_QUERY_TRY_TIME{600};
// The same wait as the two values above, 5 tries x 600 ms = 3000 ms, kept in seconds for the
// messages and the log. Nothing derives it, so a change to either of those must be repeated here.
inline constexpr double JOIN_QUERY_SECONDS = 3.0;

void print(std::FILE* stream, std::string_view text)
{
    // The text goes in as an argument, not as the format string: it may hold file names or a
    // host's words, and a brace in those would otherwise be read as a placeholder. The flush makes
    // each message appear at once even when the stream is a buffered pipe or file.
    fmt::print(stream, "{}", text);
    std::fflush(stream);
}

std::string_view display_word(std::uint8_t display)
{
    // Every value other than the two named ones reads as "windowed", so a display mode added later
    // needs a case here or the log will misname it.
    switch (display) {
    case DISPLAY_BORDERLESS: return "borderless";
    case DISPLAY_FULLSCREEN: return "fullscreen";
    default: return "windowed";
    }
}

std::string hex_id(std::uint64_t id)
{
    // The # adds the prefix: 255 becomes "0xff".
    return fmt::format("{:#x}", id);
}

// Replaces one of mode, length or difficulty by the host's word when this game knows it.
void adopt_host_setting(std::string_view what, std::string_view host_word, std::uint8_t& value, bool given,
                        std::optional<std::uint8_t> (*parse)(std::string_view), std::string_view (*word)(std::uint8_t),
                        std::FILE* out)
{
    // The parse and word functions must belong to the same setting as value: one reads the host's
    // word, the other turns this game's value back into text for the log.
    const std::optional<std::uint8_t> host_value = parse(host_word);
    if (!host_value) {
        // A word this game cannot parse leaves value as it was and is recorded in the log alone;
        // the join still goes on.
        write_event("net_query_override", fmt::format("what={} host={} reason=unknown_kept_mine mine={}", what,
                                                      field_value(host_word), word(value)));
        return;
    }
    // Taken before value is overwritten below, since it must show what the person typed. A value
    // that merely came from the defaults counts as not typed, so replacing it prints no note.
    const std::optional<std::string> typed = given ? std::optional<std::string>(word(value)) : std::nullopt;
    net_query_override(what, typed, host_word, out);
    value = *host_value;
}

void log_query_answer(const net::query::HostAnswer& answer)
{
    const net::query::HostInfo& host = answer.info;
    // Written before the protocol check in join_query, so a host turned away for its protocol
    // still leaves its whole answer in the log. The words came over the network and pass through
    // field_value; the numbers need no quoting.
    write_event("net_query_answer",
                fmt::format("from={} after_ms={} host_map={} mode={} length={} difficulty={} players={} "
                            "max_players={} match_started={} protocol={} game_port={}",
                            net::query::to_text(answer.from),
                            std::chrono::duration_cast<std::chrono::milliseconds>(answer.elapsed).count(),
                            field_value(host.map), field_value(host.mode), field_value(host.length),
                            field_value(host.difficulty), host.players, host.max_players,
                            host.match_started, hex_id(host.protocol), host.game_port));
}

std::expected<pkg_assets::package_set::InstallInfo, pkg_assets::package_set::InstallError>
find_install(const StartupContext& context)
{
    // Tests whether a list was given, not whether it holds anything: an empty list still replaces
    // the usual places, so a caller can have no folder searched by default.
    if (context.steam_roots)
        return pkg_assets::package_set::find_install(*context.steam_roots);
    return pkg_assets::package_set::find_install();
}

void log_startup(const pkg_assets::package_set::InstallInfo& install, const Args& args)
{
    write_event("startup", fmt::format("install={} build={} map={} frames_limit={}",
                                       text::quoted(pkg_assets::platform::path_to_utf8(install.root)),
                                       text::quoted(install.label),
                                       args.map ? field_value(*args.map) : std::string("none"),
                                       args.frames ? std::to_string(*args.frames) : std::string("none")));
}

void log_difficulty(std::uint8_t difficulty)
{
    // More than logging: this sets the level for the process, and the row logged below is read
    // back from that state. It therefore has to run after join_query, which may have replaced the
    // difficulty by the host's.
    game::difficulty::set_difficulty_level(difficulty);
    const game::difficulty::DifficultyRow& row = game::difficulty::current_difficulty();
    write_event("difficulty",
                fmt::format("level={} name=\"{}\" game_difficulty={} zed_health_scale={} zed_damage_scale_solo={} "
                            "zed_speed_scale={} wave_size_scale={} kill_score_scale={} starting_cash={} "
                            "min_respawn_cash={} time_between_waves={} squad_time_scale={}",
                            row.word, row.display_name, plain(row.game_difficulty), plain(row.zed_health_scale),
                            plain(row.zed_damage_scale_solo), plain(row.zed_speed_scale), plain(row.wave_size_scale),
                            plain(row.kill_score_scale), plain(row.starting_cash), plain(row.min_respawn_cash),
                            row.time_between_waves, plain(row.squad_time_scale)));
}

void log_startup_choices(const Args& args)
{
    // God mode and the frame limit leave a line when they were asked for; the difficulty and the
    // trader menu are logged on every run that gets this far.
    if (args.god)
        write_event("god_mode", "on=true source=command_line");
    if (args.fps)
        write_event("frame_limit", fmt::format("fps={}", plain(*args.fps)));
    log_difficulty(args.difficulty);
    write_event("trader_menu", fmt::format("kind={}", args.trader_menu == TRADER_MENU_NU ? "nu" : "bh"));
}

void log_settings(const Args& args)
{
    write_event("game_options", fmt::format("mode={} length={} difficulty={}", mode_word(args.mode),
                                            length_word(args.length), difficulty_word(args.difficulty)));
    // A borderless window takes the screen's size, so a typed resolution has no effect there. The
    // log still shows the typed size and adds a field saying it was ignored.
    const bool resolution_ignored = args.display == DISPLAY_BORDERLESS && args.window.has_value();
    // The numbers in value_or are what the log shows for an option left out (fov=90, msaa=4). They
    // are not written back to args, where the option stays empty.
    write_event("graphics_settings",
                fmt::format("display={} resolution={} vsync={} fps_limit={} fov={} brightness={} msaa={} "
                            "anisotropy={}{}",
                            display_word(args.display),
                            args.window ? fmt::format("{}x{}", args.window->first, args.window->second) : "default",
                            args.no_vsync ? "off" : "on", args.fps ? plain(*args.fps) : "none", args.fov.value_or(90),
                            args.brightness.value_or(100), args.msaa.value_or(4), args.anisotropy.value_or(8),
                            resolution_ignored ? " resolution_ignored=borderless_uses_screen_size" : ""));
}

bool same_maps(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // Order and length count, letter case does not: {"A", "B"} matches {"a", "b"} but neither
    // {"b", "a"} nor {"a"}.
    return std::ranges::equal(a, b, [](const std::string& x, const std::string& y) {
        return pkg_assets::text::equals_ignoring_ascii_case(x, y);
    });
}

void log_map_rotation(const RotationPlan& plan, std::string_view first_map)
{
    std::vector<std::string> maps;
    for (const std::string& map : plan.maps)
        maps.push_back(field_value(map));
    write_event("map_rotation", fmt::format("list=[{}] position={} vote={} vote_time={} source={} start_map={}",
                                            fmt::join(maps, ","), plan.position, plan.vote, plan.vote_time,
                                            plan.source, field_value(first_map)));
}

// Numbers the command line accepts as written ("nan", "inf") but that no
// position, angle or time can be: each is replaced by a finite value, and the
// person starting the program is told which.
struct FiniteRule {
    // Also used for an infinity when limit is 0.
    float nan_value;
    float limit; // infinities become plus or minus this
};
constexpr float WORLD_LIMIT_GU = 1048576.0f; // far beyond any map
constexpr FiniteRule POSITION{0.0f, WORLD_LIMIT_GU};
constexpr FiniteRule ANGLE{0.0f, 0.0f};

void make_finite(std::string_view option, float& value, FiniteRule rule, std::FILE* err)
{
    // Finite values pass untouched however large: limit is what an infinity turns into, not a
    // bound on ordinary numbers. With POSITION, 5000000 stays as typed while inf becomes 1048576.
    if (std::isfinite(value))
        return;
    // An infinite angle has no direction: it takes the same value as NaN.
    const float used = std::isnan(value) || rule.limit == 0.0f ? rule.nan_value : std::copysign(rule.limit, value);
    // Both the warning and the event name the refused value, so they come before the assignment
    // that replaces it. For POSITION, -inf is reported with -1048576, since copysign keeps the
    // sign, and nan with 0.
    print(err, fmt::format("warning: {} value {} is not a finite number; using {}\n", option, plain(value),
                           plain(used)));
    write_event("option_value_clamped", fmt::format("option={} value={} used={}", option, plain(value), plain(used)));
    value = used;
}

void make_options_finite(Args& args, std::FILE* err)
{
    if (args.camera) {
        // The list holds pointers so that the replacement lands in args itself; a list of the
        // floats would change copies.
        for (float* coordinate : {&args.camera->x, &args.camera->y, &args.camera->z})
            make_finite("--camera", *coordinate, POSITION, err);
        make_finite("--camera", args.camera->yaw, ANGLE, err);
        make_finite("--camera", args.camera->pitch, ANGLE, err);
    }
    if (args.zed_at)
        for (float& coordinate : *args.zed_at)
            make_finite("--zed-at", coordinate, POSITION, err);
    if (args.autowalk)
        make_finite("--autowalk", *args.autowalk, {0.0f, 1e9f}, err);
    make_finite("--behind-yaw", args.behind_yaw, ANGLE, err);
    // A ramp that is switched off keeps its numbers unchecked.
    if (args.gamma_ramp && args.gamma_ramp->on) {
        // NaN falls back to the setting's own default for each number, taken from a fresh object
        // so that the defaults are not repeated here. An infinity becomes plus or minus 1000.
        const render::gamma_ramp::GammaRampSetting defaults;
        make_finite("--gamma-ramp", args.gamma_ramp->brightness, {defaults.brightness, 1000.0f}, err);
        make_finite("--gamma-ramp", args.gamma_ramp->contrast, {defaults.contrast, 1000.0f}, err);
        make_finite("--gamma-ramp", args.gamma_ramp->gamma, {defaults.gamma, 1000.0f}, err);
    }
}

// Options that would do nothing as typed: the person starting the run hears of
// each once instead of waiting for something that never comes.
void warn_idle_options(const Args& args, std::FILE* err)
{
    // Looks at whether --spawn was given, not at whether its kind is known. With --zed-at and an
    // unknown kind, the warning below speaks and this one stays silent.
    if (args.zed_at && !args.zed && !args.gorefast && !args.spawn)
        print(err, "warning: --zed-at places the zed of --zed, --gorefast or --spawn; none was given\n");
    if (args.spawn && !zeds::zed::spawn::parse_zed_kind(*args.spawn))
        print(err, fmt::format("warning: --spawn {} names no zed kind; no zed is spawned\n", field_value(*args.spawn)));
}

// The keys whose lines the game itself reads from the settings file.
bool is_game_settings_key(std::string_view key)
{
    static constexpr std::string_view KEYS[] = {"mouse_sensitivity", "invert_mouse", "aim",          "volume",
                                                "effects_volume",    "music_volume", "map_list",     "map_position",
                                                "vote_time_limit",   "map_vote"};
    // The comparison is exact, including letter case, and the caller trims the key first. A game
    // key missing from the list is not reported when its line is refused.
    return std::ranges::find(KEYS, key) != std::end(KEYS);
}

// A line of the game's keys that cannot be used ("volume=nan") leaves its
// default in place: named on the console and in the log, as a file that
// cannot be used is.
void report_refused_settings_lines(const std::string& path, std::string_view text, const StartupContext& context)
{
    // Goes through the lines the parser gave up on, so a usable line never reaches the checks
    // below.
    for (const std::string& line : settings_file::parse_settings(text).unusable) {
        // The key is what stands before the first '='. In "volume=nan" that is at index 6, giving
        // "volume", which is a game key, so the line is reported. Lines without '=' or with
        // another key are passed over in silence.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || !is_game_settings_key(pkg_assets::text::trim(std::string_view(line).substr(0, eq))))
            continue;
        print(context.err, fmt::format("warning: settings file {}: the line {} cannot be used; its default stays\n",
                                       field_value(path), field_value(line)));
        write_event("settings_line_refused", fmt::format("file={} line={}", pkg_assets::text::quoted(path),
                                                         pkg_assets::text::quoted(line)));
    }
}

// The settings file is read once per run; one that exists but cannot be used
// is named on the console, since the game then plays with default settings.
settings_file::SettingsText read_settings_once(const std::string& path, const StartupContext& context)
{
    settings_file::SettingsText file = settings_file::read_settings(path);
    if (file.text)
        report_refused_settings_lines(path, *file.text, context);
    // A problem is a warning and not an error: the run goes on, and the caller gets the same
    // object with its problem still set.
    if (file.problem) {
        print(context.err, fmt::format("warning: settings file {} {}; using default mouse, aim and map settings\n",
                                       path, *file.problem));
        write_event("settings_unreadable",
                    fmt::format("file={} reason={}", pkg_assets::text::quoted(path),
                                pkg_assets::text::quoted(*file.problem)));
    }
    // Handed back whole because run_game first takes the map choices from it and then moves it
    // into the application, which saves a second read.
    return file;
}

// The frame loop, each frame's log lines written together at its end.
core::AppExit run_frames_in_log_batches(core::App& app)
{
    // Asked before the first update too, so an application that already wants to end runs no
    // frame.
    std::optional<core::AppExit> exit = app.should_exit();
    while (!exit) {
        {
            // The inner braces end the batch right after update, which writes the frame's lines
            // before should_exit is asked. Widening the scope would hold them back longer.
            const EventBatch batch;
            app.update();
        }
        exit = app.should_exit();
    }
    return *exit;
}

// What the run read of package files: each file once, however many loaders used it.
void write_package_files()
{
    // Called after the application has run, so files loaded during play are counted as well as
    // those read at start-up.
    const auto counts = pkg_assets::package_files::counts(pkg_assets::package_files::run_files());
    write_event("package_files", fmt::format("reads={} files={} bytes={}", counts.reads, counts.files, counts.bytes));
}

// A stop signal that came while the run was still being prepared (asking the
// host): the run ends as it would at its first frame.
int end_before_the_run()
{
    // The signal is logged first so that the reason stands before "shutdown". The exit is a
    // success: stopping on request is not a failure.
    log_stop_signal();
    const core::AppExit exit = core::AppExit::success();
    write_event("shutdown", fmt::format("exit={}", core::to_string(exit)));
    return exit.code;
}

int run_application(core::App app, const StartupContext& context)
{
    // The application is held by value and lives until this function returns, so "shutdown" is
    // written before it is destroyed.
    app.set_runner(context.runner ? context.runner : run_frames_in_log_batches);
    const core::AppExit exit = app.run();
    write_package_files();
    write_event("shutdown", fmt::format("exit={}", core::to_string(exit)));
    return exit.code;
}

} // namespace

std::optional<double> fixed_step_of(const char* text)
{
    constexpr std::uint64_t MOST = 1000;
    const auto hz = text ? pkg_assets::text::read_unsigned(text, MOST) : std::nullopt;
    // Zero is refused along with unreadable text because a rate of 0 frames per second has no step
    // length. "60" gives 60.0; "0" and an unset variable give none, which leaves the fixed step
    // off.
    if (!hz || *hz == 0)
        return std::nullopt;
    return static_cast<double>(*hz);
}

std::optional<std::uint32_t> seed_of(const char* text)
{
    // getenv gives a null pointer for an unset variable; that is answered here and never reaches
    // the reader.
    return text ? pkg_assets::text::read_u32(text) : std::nullopt;
}

bool launcher_requested(std::span<const std::string> options)
{
    // The empty test must come first, as front() on an empty span is undefined. "--launcher" later
    // in the line does not count.
    return options.empty() || options.front() == "--launcher";
}

LobbyDecision decide_lobby(const Args& args)
{
    // The order of the tests is their priority. A net game shows the lobby even when it was
    // switched off, and an explicit switch beats the guess from the mode: waves with a frame limit
    // gives "test_run", but the same with the lobby switched on gives "flag_lobby". The reasons
    // are views kept by the caller, so they have to be string literals.
    if (!std::holds_alternative<NetNone>(args.net))
        return {true, "net_game"};
    if (args.lobby == Toggle::off)
        return {false, "flag_no_lobby"};
    if (args.lobby == Toggle::on)
        return {true, "flag_lobby"};
    if (args.mode == MODE_WAVES) {
        if (args.frames || !args.screenshot_frames.empty() || !args.inputs.empty())
            return {false, "test_run"};
        return {true, "waves_mode"};
    }
    return {false, "not_waves_mode"};
}

RotationPlan plan_map_rotation(const Args& args, const settings_file::MapChoices& saved)
{
    RotationPlan plan;
    if (args.map_list) {
        plan.maps = *args.map_list;
        // A typed list equal to the saved one counts as coming from the file.
        plan.source = same_maps(plan.maps, saved.map_list) ? "file" : "command_line";
        // The saved position is kept even when the typed list differs, as long as it is a valid
        // index. With three typed maps, a saved 2 stays 2 and a saved 3 becomes 0; an empty list
        // also gives 0.
        plan.position = saved.map_position < plan.maps.size() ? saved.map_position : 0;
    } else {
        plan.maps = saved.map_list;
        plan.source = saved.source;
        plan.position = saved.map_position;
    }
    // The toggle has three states: not given takes the saved choice, while on and off both
    // override it.
    plan.vote = args.map_vote == Toggle::not_given ? saved.map_vote : args.map_vote == Toggle::on;
    plan.vote_time = args.vote_time.value_or(saved.vote_time_limit);
    return plan;
}

void net_query_override(std::string_view what, const std::optional<std::string>& typed, std::string_view host,
                        std::FILE* out)
{
    // Letter case is ignored, so a map typed in other capitals brings no note. This is false when
    // nothing was typed, which is why the note below may read typed without checking it again. The
    // event is logged either way.
    const bool differs = typed && !pkg_assets::text::equals_ignoring_ascii_case(*typed, host);
    // The host's word reaches the terminal too: quoted when it is not plain.
    if (differs)
        print(out, fmt::format("note: the host plays {} {}; using that instead of your --{} {}\n", what,
                               field_value(host), what, field_value(*typed)));
    write_event("net_query_override", fmt::format("what={} host={} typed={} differs={}", what, field_value(host),
                                                  typed ? field_value(*typed) : std::string("none"), differs));
}

std::expected<void, std::string> join_query(Args& args, const net::Ipv4SocketAddress& join,
                                            const StartupContext& context)
{
    // The query port is the game port plus one. After 65535 the sum would wrap to 0 in 16 bits, so
    // that port is refused before anything is sent.
    if (join.port == 65535)
        return std::unexpected(fmt::format("--join port {} has no query port after it", join.port));
    const net::Ipv4SocketAddress query{join.ip, static_cast<std::uint16_t>(join.port + 1)};
    const std::string join_text = net::to_text(join);
    const std::string query_text = net::to_text(query);

    // The stop check is passed along so that the wait for a silent host can be cut short by a
    // signal.
    const auto answer = net::query::ask_host(query, JOIN_QUERY_TRIES, JOIN_QUERY_TRY_TIME, &stop_signal_arrived);
    // Comes before any look at the answer, or an interrupted query would be reported as a host
    // that does not answer. Nothing has been adopted at this point, so the caller must ask about
    // the signal before it trusts the success.
    if (stop_signal_arrived())
        return {}; // the caller ends the run
    // A host that answered with something this game refuses is there: saying
    // "no answer" and asking whether it was started would mislead.
    const bool refused = !answer && answer.error().starts_with(net::query::UNREADABLE_ANSWER);
    if (refused) {
        write_event("net_query_failed", fmt::format("side=client to={} reason={} map_given={}", query_text,
                                                    text::quoted(answer.error()), args.map.has_value()));
        // A typed map is enough to try the join without the host's settings: args stays as typed,
        // mode, length and difficulty included. Without one there is no map to load, so the join
        // fails.
        if (args.map) {
            print(context.err, fmt::format("warning: the host at {} (query port) answered, but the answer cannot be "
                                           "used ({}); trying to join anyway with --map {}\n",
                                           query_text, answer.error(), field_value(*args.map)));
            return {};
        }
        return std::unexpected(
            fmt::format("the host at {} answered on its query port {}, but the answer cannot be used: {}", join_text,
                        query.port, answer.error()));
    }
    if (!answer) {
        // The tries and seconds logged are the configured limits, not a measurement of this query.
        write_event("net_query_failed",
                    fmt::format("side=client to={} tries={} seconds={} reason={} map_given={}", query_text,
                                JOIN_QUERY_TRIES, pkg_assets::text::with_fraction(JOIN_QUERY_SECONDS),
                                text::quoted(answer.error()), args.map.has_value()));
        if (args.map) {
            print(context.err, fmt::format("warning: no answer from a host at {} (query port) after {} s ({}); "
                                           "trying to join anyway with --map {}\n",
                                           query_text, plain(JOIN_QUERY_SECONDS), answer.error(), field_value(*args.map)));
            return {};
        }
        return std::unexpected(fmt::format(
            "no answer from a host at {} (asked its query port {} for {} s: {}).\n"
            "  Is the host started with --host, and is the address / port right? A host on port P answers on UDP "
            "port P+1, so both must be reachable.\n"
            "  (To join without asking, add --map NAME --mode waves.)",
            join_text, query.port, plain(JOIN_QUERY_SECONDS), answer.error()));
    }

    log_query_answer(*answer);
    const net::query::HostInfo& host = answer->info;
    // Checked before anything is adopted, so a mismatch leaves args unchanged. Unlike a missing
    // answer it is final even with a typed map.
    if (host.protocol != net::PROTOCOL_ID) {
        write_event("net_query_failed", fmt::format("side=client reason=protocol_mismatch host_protocol={} my_protocol={}",
                                                    hex_id(host.protocol), hex_id(net::PROTOCOL_ID)));
        return std::unexpected(fmt::format("the host at {} runs a different version of Havenrun's network code "
                                           "(protocol {}, this game {}); both need the same version",
                                           join_text, hex_id(host.protocol), hex_id(net::PROTOCOL_ID)));
    }
    if (host.players > 5)
        print(context.out, fmt::format("note: the host at {} has {} of {} players; it may refuse you\n", join_text,
                                       host.players, host.max_players));

    // Reports first and assigns after: the other way round, the host's map would be compared with
    // itself and the note would never appear.
    net_query_override("map", args.map, host.map, context.out);
    args.map = host.map;
    adopt_host_setting("mode", host.mode, args.mode, args.mode_given, &parse_game_mode, &mode_word, context.out);
    adopt_host_setting("length", host.length, args.length, args.length_given, &parse_match_length, &length_word,
                       context.out);
    adopt_host_setting("difficulty", host.difficulty, args.difficulty, args.difficulty_given, &parse_difficulty,
                       &difficulty_word, context.out);

    if (host.match_started)
        print(context.out, fmt::format("note: the match at {} has already started\n", join_text));
    return {};
}

int run_game(std::span<const std::string> arguments, const StartupContext& context)
{
    // Asking for help or the version starts nothing, not even the log.
    switch (info_request(arguments.subspan(arguments.empty() ? 0 : 1))) {
    case InfoRequest::help: print(context.out, help_text()); return 0;
    case InfoRequest::version: print(context.out, version_text()); return 0;
    case InfoRequest::none: break;
    }
    // Picked from the raw arguments, since the log has to be open before the options are parsed.
    const std::string log_path = choose_event_log_path(arguments);
    // A log that cannot be created costs a warning and not the run.
    if (const auto opened = open_event_log(pkg_assets::platform::path_from_utf8(log_path)); !opened)
        print(context.err, fmt::format("warning: could not create {}: {}\n", log_path, opened.error()));
    // From here on a stop signal ends the run with its log whole, even before the first frame.
    catch_stop_signals();

    const std::span<const std::string> options = arguments.subspan(arguments.empty() ? 0 : 1);
    auto parsed = parse_args(options);
    if (!parsed)
        return report_command_line_error(parsed.error(), context.err);
    Args args = std::move(*parsed);
    // Done straight after parsing so that the steps below, and the application, get finite numbers
    // for these options.
    make_options_finite(args, context.err);
    warn_idle_options(args, context.err);
    if (const auto problem = first_map_problem(args))
        return report_command_line_error(*problem, context.err);

    if (!report_unbuilt_options(options, context.err))
        return 1;

    // join points into args.net while join_query changes args through a reference. That holds
    // because join_query writes the map, mode, length and difficulty and leaves net alone;
    // replacing net there would pull the address from under it.
    if (const auto* join = std::get_if<NetJoin>(&args.net)) {
        const auto joined = join_query(args, join->host, context);
        // Must stand before the test of joined: after a signal join_query returns success without
        // the host's settings, and the run would go on with the wrong ones.
        if (stop_signal_arrived())
            return end_before_the_run();
        if (!joined) {
            print(context.err, fmt::format("error: {}\n", joined.error()));
            return 1;
        }
    }

    // Looked up after the query, so a join that fails ends before any package is touched.
    const auto install = find_install(context);
    if (!install) {
        print(context.err, fmt::format("error: {}\n", pkg_assets::package_set::install_error_text(install.error())));
        write_event("error", "reason=install_not_found");
        return 1;
    }
    log_startup(*install, args);
    world::package_report::report_install_folders(pkg_assets::package_set::open(install->root));
    // Taken after the query because args.map may now be the host's. It is a separate string, so it
    // outlives the move of args below.
    const std::string first_map = first_map_name(args.map);

    log_startup_choices(args);
    const LobbyDecision lobby = decide_lobby(args);
    log_settings(args);
    const std::string settings_path = args.settings.value_or(std::string(DEFAULT_SETTINGS));
    settings_file::SettingsText settings_file = read_settings_once(settings_path, context);
    // Reads the settings text, so it must come before that text is moved into the application.
    const RotationPlan rotation = plan_map_rotation(args, settings_file::map_choices_of(settings_file));
    log_map_rotation(rotation, first_map);

    // args and settings_file are moved from here and must not be read afterwards. What was derived
    // from them, the first map, the lobby decision and the rotation, was worked out above for that
    // reason.
    return run_application(assemble_app(StartupChoices{std::move(args), *install, first_map, settings_path,
                                                       std::move(settings_file), lobby, rotation,
                                                       context.hidden_window, context.err,
                                                       context.prebuilt_shaders, context.pipeline_cache_file,
                                                       context.fixed_step_hz, context.seed}),
                           context);
}

} // namespace havenrun

/*
 * Turns the launcher's choices into the game's command line, checks it, and starts this same
 * program as the game. start_game runs the cheap checks on the choices, builds the arguments, then
 * either tests them at once through game_refusal or, when they name a host to join, hands them to
 * start_play_check and returns. finish_start is the shared last step: it takes the arguments with
 * the verdict on them, then logs, saves the choices and spawns the child. Refusals end up in the
 * launcher's status line and in the event log. A started child is recorded in the slot behind
 * Started, under its mutex, and start_game looks there first so that one game runs at a time.
 */
#include "launcher/launch.hpp"

#include "engine/child_process.hpp"
#include "game/map_rotation.hpp"
#include "launcher/game_errors.hpp"
#include "launcher/host_check.hpp"
#include "launcher/run.hpp"
#include "base/settings_file.hpp"
#include "base/args.hpp"
#include "base/event_log.hpp"
#include "base/args.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

namespace launcher {
namespace {

namespace text = pkg_assets::text;

// Where the choices are saved when no settings option was given; the path is relative, so it
// depends on the working directory.
constexpr std::string_view DEFAULT_SETTINGS_FILE = "settings/launcher.txt";
// Both bounds are inclusive: a host port of 1 or 65534 passes play_problem, 0 and 65535 are
// refused.
constexpr std::uint32_t LOWEST_PORT = 1;
constexpr std::uint32_t HIGHEST_PORT = 65534;

// Walks whole UTF-8 characters, so white space beyond ASCII counts too. A byte that does not
// decode is stepped over singly; without that step a length of 0 would loop forever.
bool has_white_space(std::string_view value)
{
    for (std::size_t at = 0; at < value.size();) {
        char32_t code = 0;
        const std::size_t length = text::decode_utf8(value, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        if (text::is_white_space(code))
            return true;
        at += length;
    }
    return false;
}

std::string number(std::uint32_t value)
{
    return std::to_string(value);
}

// The comparison is exact, order included: the default maps in another order count as a changed
// rotation and are passed to the game.
bool is_default_rotation(const std::vector<std::string>& maps)
{
    return maps == default_rotation();
}

// Rows 2 to 7: what a solo or host game plays.
void add_match_options(const Choices& c, std::vector<std::string>& args)
{
    // The map is passed without a test for empty because choices_to_args has already run
    // play_problem, which refuses a blank map for solo and host games.
    args.insert(args.end(), {"--map", std::string(text::trim(c.map))});
    if (!is_default_rotation(c.map_list))
        args.insert(args.end(), {"--map-list", choice_text(c, "map_list")});
    if (c.map_vote)
        args.emplace_back("--map-vote");
    // Options still at the value tested here are left out, so these literals must stay equal to
    // the game's own defaults. With 30 nothing is added; with 45 the arguments gain "--vote-time
    // 45".
    if (c.vote_time_limit != 30)
        args.insert(args.end(), {"--vote-time", number(c.vote_time_limit)});
    // Length, difficulty and wave go with the waves mode alone; in debug mode a wave that is still
    // set in the choices is dropped.
    if (c.mode == havenrun::MODE_WAVES) {
        args.insert(args.end(), {"--mode", "waves", "--length", choice_text(c, "length"), "--difficulty",
                                 choice_text(c, "difficulty")});
        if (c.wave)
            args.insert(args.end(), {"--wave", number(*c.wave)});
    } else {
        args.insert(args.end(), {"--mode", "debug"});
    }
}

// Rows 8 to 20: the player and the picture and sound settings.
void add_player_options(const Choices& c, bool mute, std::vector<std::string>& args)
{
    // A name of blanks trims to nothing and is left out, as if no name had been typed.
    if (const std::string_view name = text::trim(c.name); !name.empty())
        args.insert(args.end(), {"--name", std::string(name)});
    // The level travels with the perk: without a perk, a chosen level has no effect on the
    // arguments.
    if (c.perk != NO_PERK)
        args.insert(args.end(), {"--perk", choice_text(c, "perk"), "--perk-level", number(c.level)});
    if (const std::string_view character = text::trim(c.character); !character.empty())
        args.insert(args.end(), {"--character", std::string(character)});
    if (c.window)
        args.insert(args.end(), {"--window", choice_text(c, "window")});
    if (c.fps)
        args.insert(args.end(), {"--fps", number(*c.fps)});
    if (!c.vsync)
        args.emplace_back("--no-vsync");
    if (c.display != havenrun::DISPLAY_WINDOWED)
        args.insert(args.end(), {"--display", choice_text(c, "display")});
    if (c.fov != 90)
        args.insert(args.end(), {"--fov", number(c.fov)});
    if (c.brightness != 100)
        args.insert(args.end(), {"--brightness", number(c.brightness)});
    // A chosen setting is passed even at the default's value: the game's
    // default for a processor device is not the launcher's.
    if (c.msaa_chosen || c.msaa != 4)
        args.insert(args.end(), {"--msaa", c.msaa <= 1 ? std::string("0") : number(c.msaa)});
    if (c.anisotropy_chosen || c.anisotropy != 8)
        args.insert(args.end(), {"--anisotropy", number(c.anisotropy)});
    if (c.effects_resolution_chosen || c.effects_resolution != 1)
        args.insert(args.end(), {"--effects-resolution", choice_text(c, "effects_resolution")});
    // Either source silences the game: the launcher's own mute option, handed down by play_args,
    // or the sound choice being off.
    if (mute || !c.sound)
        args.emplace_back("--mute");
    if (c.trader == havenrun::TRADER_MENU_NU)
        args.insert(args.end(), {"--trader-menu", "nu"});
}

void refuse(Launcher& launcher, const std::string& message)
{
    havenrun::write_event("launcher_refused", fmt::format("reason={}", text::quoted(message)));
    launcher.status = message;
}

// Unlike refuse, this also logs the full argument list, since the cause may lie in the typed extra
// arguments and not in a choice on the screen.
void refuse_options(Launcher& launcher, const std::string& refusal, const std::vector<std::string>& args)
{
    havenrun::write_event("launcher_refused",
                          fmt::format("reason={} args={}", text::quoted(refusal), text::quoted(join_args(args))));
    launcher.status = fmt::format("The game would refuse these options: {}", refusal);
}

// A failed save is logged and nothing more: no result goes back to finish_start, so the game
// starts even when its choices could not be written.
void save_settings(const Choices& choices, const std::string& path_text)
{
    const std::filesystem::path path = pkg_assets::platform::path_from_utf8(path_text);
    const auto fail = [&](const std::string& reason) {
        havenrun::write_event("launcher_settings_save_failed", fmt::format("file={} reason={}",
                                                                           havenrun::field_value(path_text),
                                                                           text::quoted(reason)));
    };
    if (const auto written = save_choices(path, choices); !written)
        return fail(written.error());
    havenrun::write_event("launcher_settings_saved", fmt::format("file={}", havenrun::field_value(path_text)));
}

// Starts this program as the game, its standard error passing through this
// program when a pipe for it could be opened; true when it runs.
bool start_child(Launcher& launcher, const std::vector<std::string>& args, const Started& started)
{
    const auto exe = engine::running_executable();
    if (!exe) {
        launcher.status = fmt::format("Cannot find the game's program file: {}", exe.error());
        havenrun::write_event("launcher_start_failed", fmt::format("reason={}", text::quoted(exe.error())));
        return false;
    }
    const std::string exe_text = pkg_assets::platform::path_to_utf8(*exe);
    // The program's own path comes first, as argv[0], and the game's arguments follow it.
    std::vector<std::string> argv{exe_text};
    argv.insert(argv.end(), args.begin(), args.end());
    // Without the pipe the game still starts, its errors on the terminal only.
    auto errors = open_game_errors();
    engine::ChildStreams streams;
    if (errors) {
        streams.error = engine::ChildStream::file;
        streams.file = (*errors)->game_end;
    } else {
        havenrun::write_event("launcher_error_pipe_failed", fmt::format("reason={}", text::quoted(errors.error())));
    }
    const auto child = engine::spawn_process(engine::ChildSpawn{*exe, argv, streams, true});
    if (!child) {
        launcher.status = fmt::format("Cannot start the game: {}", child.error());
        havenrun::write_event("launcher_start_failed",
                              fmt::format("exe={} reason={}", text::quoted(exe_text), text::quoted(child.error())));
        return false;
    }
    // Copying begins once the child exists; when the spawn fails, the early return above drops the
    // pipe unused. It must also come before the move into the slot below, which leaves the local
    // pointer empty.
    if (errors)
        start_copying(**errors);
    havenrun::write_event("launcher_child_started", fmt::format("pid={} exe={}", child->pid, text::quoted(exe_text)));
    // The lock is taken after the spawn, so nobody waits on it while the process is created.
    // Child, error pipe and choices change together under it; the choices are a copy, so later
    // edits on the screen do not alter what is recorded for this game.
    const std::lock_guard lock(started.slot->mutex);
    started.slot->child = *child;
    started.slot->errors = errors ? std::move(*errors) : nullptr;
    started.slot->choices = launcher.choices;
    return true;
}

} // namespace

// Makes one readable line for the log; the child gets the argument vector itself, not this text.
// Empty arguments are quoted to stay visible: --name, Big Bob and an empty one give --name "Big
// Bob" "".
std::string join_args(std::span<const std::string> args)
{
    std::string joined;
    for (const std::string& arg : args) {
        if (!joined.empty())
            joined += ' ';
        if (arg.empty() || has_white_space(arg))
            joined += '"' + arg + '"';
        else
            joined += arg;
    }
    return joined;
}

// Splits at white space outside double quotes. Quotes are removed and may sit inside a word: a"b
// c"d gives the one argument ab cd. There is no escape character, so an argument cannot contain a
// quote. Blank input gives an empty list.
std::expected<std::vector<std::string>, std::string> split_extra_args(std::string_view value)
{
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    // Tells an empty argument from no argument: an opening quote sets it, so "" yields an empty
    // string, while a run of several blanks yields nothing.
    bool started = false;
    for (std::size_t at = 0; at < value.size();) {
        char32_t code = 0;
        std::size_t length = text::decode_utf8(value, at, code);
        if (length == 0) {
            length = 1;
            code = 0xFFFD; // a byte that is not UTF-8 belongs to the argument as it is
        }
        // Comparing a single byte is enough, because a UTF-8 sequence of several bytes cannot
        // contain the quote's value.
        if (value[at] == '"') {
            quoted = !quoted;
            started = true;
        } else if (!quoted && text::is_white_space(code)) {
            if (started)
                args.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current += value.substr(at, length);
            started = true;
        }
        at += length;
    }
    if (quoted)
        return std::unexpected(std::string("The extra arguments have an unclosed \" quote."));
    if (started)
        args.push_back(std::move(current));
    return args;
}

// Checks what can be judged from the choices alone, and returns the first problem found. Address,
// port and map are tested only for the play modes that use them; the extra arguments are tested
// for all.
std::optional<std::string> play_problem(const Choices& c)
{
    if (c.play == PlayMode::join && text::trim(c.address).empty())
        return "Type the host's address to join.";
    if (c.play == PlayMode::host) {
        const auto port = text::read_unsigned(text::trim(c.port), 65535);
        if (!port || *port < LOWEST_PORT || *port > HIGHEST_PORT)
            return fmt::format("The port must be a number from {} to {} (it is \"{}\").", LOWEST_PORT, HIGHEST_PORT,
                               c.port);
    }
    if (c.play != PlayMode::join && text::trim(c.map).empty())
        return "Pick a map.";
    if (const auto extra = split_extra_args(c.extra); !extra)
        return extra.error();
    return std::nullopt;
}

std::optional<std::string> map_not_installed(std::string_view map, std::span<const std::string> installed)
{
    const std::vector<std::string> maps(installed.begin(), installed.end());
    if (game::map_rotation::contains_map(map, maps))
        return std::nullopt;
    return fmt::format("{} is not installed: pick a map", map);
}

// Adds the installed-map test to the checks on the choices. A joining player skips it, as the host
// decides the map.
std::optional<std::string> play_problem(const Launcher& launcher)
{
    if (auto problem = play_problem(launcher.choices))
        return problem;
    if (launcher.choices.play == PlayMode::join)
        return std::nullopt;
    return map_not_installed(text::trim(launcher.choices.map), launcher.maps);
}

// Checks the choices again itself, so callers need not have done so. The extra arguments come
// after those built from the choices.
std::expected<std::vector<std::string>, std::string> choices_to_args(const Choices& c, bool mute)
{
    if (auto problem = play_problem(c))
        return std::unexpected(std::move(*problem));
    std::vector<std::string> args;
    if (c.play == PlayMode::join)
        args.insert(args.end(), {"--join", std::string(text::trim(c.address))});
    if (c.play == PlayMode::host)
        args.insert(args.end(), {"--host", std::string(text::trim(c.port))});
    if (c.play != PlayMode::join)
        add_match_options(c, args);
    add_player_options(c, mute, args);
    auto extra = split_extra_args(c.extra);
    if (!extra)
        return std::unexpected(extra.error());
    args.insert(args.end(), extra->begin(), extra->end());
    return args;
}

// The settings option is forwarded only when it was given; otherwise the game gets no --settings,
// although the launcher itself saves to its default file.
std::expected<std::vector<std::string>, std::string> play_args(const Choices& choices, const Options& options)
{
    auto args = choices_to_args(choices, options.mute);
    if (args && options.settings)
        args->insert(args->end(), {"--settings", *options.settings});
    return args;
}

// Runs the finished arguments through the game's parser before any process starts, so a refusal
// can be shown in the launcher. It judges the parsed map, not the chosen one, which also covers
// options typed as extra arguments.
std::optional<std::string> game_refusal(const std::vector<std::string>& args, std::span<const std::string> installed)
{
    const auto parsed = havenrun::parse_args(args);
    if (!parsed)
        return parsed.error();
    if (auto problem = havenrun::first_map_problem(*parsed))
        return problem;
    // A joining game plays the host's map.
    if (std::holds_alternative<havenrun::NetJoin>(parsed->net))
        return std::nullopt;
    return map_not_installed(havenrun::first_map_name(parsed->map), installed);
}

// Looks at the arguments and not at the play mode, because --join can also come from the extra
// arguments of a solo or host game.
bool names_a_host(std::span<const std::string> args)
{
    return std::ranges::find(args, "--join") != args.end();
}

std::string settings_path_of(const Options& options)
{
    return options.settings.value_or(std::string(DEFAULT_SETTINGS_FILE));
}

// True means that a game is running or that a dry run went through. False covers a refusal, a
// failed start and also a join whose check has just begun, so it does not always mean an error.
bool start_game(Launcher& launcher, const Options& options, const Started& started)
{
    // A second PLAY in the frame that started the game would start another
    // game that nobody waits for.
    if (started.holds_child()) {
        havenrun::write_event("launcher_refused", "reason=\"the game is already started\"");
        return true;
    }
    if (const auto problem = play_problem(launcher)) {
        refuse(launcher, *problem);
        return false;
    }
    auto args = play_args(launcher.choices, options);
    if (!args) {
        refuse(launcher, args.error());
        return false;
    }
    // Looking a host name up may wait on the network: never inside a frame.
    if (names_a_host(*args)) {
        start_play_check(launcher, std::move(*args));
        return false;
    }
    return finish_start(launcher, options, started, *args, game_refusal(*args, launcher.maps));
}

// The caller brings the verdict, so both the direct path and a check made outside the frame can
// end here. A refusal stops before the choices are saved; a dry run logs and saves like a real
// start but spawns nothing.
bool finish_start(Launcher& launcher, const Options& options, const Started& started,
                  const std::vector<std::string>& args, const std::optional<std::string>& refusal)
{
    if (refusal) {
        refuse_options(launcher, *refusal, args);
        return false;
    }
    havenrun::write_event("launcher_launch",
                          fmt::format("args={} dry_run={}", text::quoted(join_args(args)), options.dry_run));
    save_settings(launcher.choices, settings_path_of(options));
    if (options.dry_run)
        return true;
    return start_child(launcher, args, started);
}

} // namespace launcher

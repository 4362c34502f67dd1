#pragma once
// PLAY: the player's choices become the game's own command line, which the
// game's parser tests before the settings file is written and this program is
// started again as the game.
#include "launcher/state.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct Options;
struct Started;

// One command-line text for logs and the command preview: a text that is
// empty or holds white space goes between double quotes (inner quotes are not
// escaped), the texts joined with single blanks. It is never run by a shell.
std::string join_args(std::span<const std::string> args);

// Shell-like splitting without escapes: white space outside double quotes
// separates arguments, a pair of quotes may make an empty one; an unclosed
// quote is the message.
std::expected<std::vector<std::string>, std::string> split_extra_args(std::string_view text);

// Why PLAY cannot start with these choices, or none.
std::optional<std::string> play_problem(const Choices& choices);

// "NAME is not installed: pick a map" when no installed map is `map`
// (letter case and a trailing ".rom" aside), else none.
std::optional<std::string> map_not_installed(std::string_view map, std::span<const std::string> installed);

// Why PLAY cannot start on this screen: the choices' own problem, then a solo
// or host game whose starting map is not installed.
std::optional<std::string> play_problem(const Launcher& launcher);

// The game options for the choices (without --settings), or the message.
std::expected<std::vector<std::string>, std::string> choices_to_args(const Choices& choices, bool mute);

// What PLAY runs: the options for the choices with the launcher's --mute,
// then --settings FILE when the launcher was given one; or the message.
std::expected<std::vector<std::string>, std::string> play_args(const Choices& choices, const Options& options);

// What the game would say of the options before its first frame: its parser's
// refusal, its first-map test, or a first map that is not installed.
std::optional<std::string> game_refusal(const std::vector<std::string>& args, std::span<const std::string> installed);

// True when the options name a host to join: the game's parser looks its name
// up, which may wait on the network.
bool names_a_host(std::span<const std::string> args);

// The settings file PLAY writes: the launcher's --settings file, else
// "settings/launcher.txt".
std::string settings_path_of(const Options& options);

// PLAY: refuses, saves, starts the game and stores it in `started`. True when
// the launcher is to end now (a dry run, or the game started). Options that
// name a host leave their pre-check to the host-check thread and PLAY to
// `finish_start`.
bool start_game(Launcher& launcher, const Options& options, const Started& started);

// PLAY after the pre-check of `args`: refused with `refusal`, else saves and
// starts the game. True when the launcher is to end now.
bool finish_start(Launcher& launcher, const Options& options, const Started& started,
                  const std::vector<std::string>& args, const std::optional<std::string>& refusal);

} // namespace launcher

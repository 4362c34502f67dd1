#pragma once
// PLAY: the player's choices become the game's own command line, which the
// game's parser tests before the settings file is written and this program is
// started again as the game.
#include "launcher/choices.hpp"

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

// The game options for the choices (without --settings), or the message.
std::expected<std::vector<std::string>, std::string> choices_to_args(const Choices& choices, bool mute);

// The settings file PLAY writes: the launcher's --settings file, else
// "settings/launcher.txt".
std::string settings_path_of(const Options& options);

// PLAY: refuses, saves, starts the game and stores it in `started`. True when
// the launcher is to end now (a dry run, or the game started).
bool start_game(Launcher& launcher, const Options& options, const Started& started);

} // namespace launcher

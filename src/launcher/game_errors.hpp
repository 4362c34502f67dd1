#pragma once
// The started game's standard error passes through the launcher on its way to
// the terminal, so that the line telling why a game stopped at start-up can
// also be shown on the launcher's screen.
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace launcher {

// What the lines of the game's error output told so far.
struct ErrorLines {
    std::string partial;                    // the line still without its line feed
    std::optional<std::string> first;       // the first line
    std::optional<std::string> first_error; // the first line that begins "error: "
};

// A kept line holds at most this many bytes (whole characters).
inline constexpr std::size_t KEPT_LINE_BYTES = 400;

// Reads the next bytes of the output.
void take_output(ErrorLines& lines, std::string_view bytes);
// The output has ended: a last line without a line feed still counts.
void end_output(ErrorLines& lines);

// The reason to show: the first "error: " line without those words, else
// the first line; none when the game wrote nothing.
std::optional<std::string> stop_reason(const ErrorLines& lines);

// The status line for a game that stopped at start-up with that reason.
std::string stopped_at_start_up(std::string_view reason);

// The pipe between the game's standard error and this program's own, with
// the thread that copies it across as it comes.
struct GameErrors {
    int game_end = -1; // the write end, for the game; closed once it started
    int read_end = -1;
    std::thread copier;
    std::mutex lock;
    ErrorLines lines;
    ~GameErrors();
};

// A new pipe for a game about to start, its copier waiting for the game's
// first bytes; the system's error text.
std::expected<std::shared_ptr<GameErrors>, std::string> open_game_errors();

// The game has started with `game_end` as its standard error: this program
// lets go of that end, so the copy ends with the game's output.
void start_copying(GameErrors& errors);

// After the game has ended: waits until its output has ended, then what it told.
ErrorLines finish_copying(GameErrors& errors);

} // namespace launcher

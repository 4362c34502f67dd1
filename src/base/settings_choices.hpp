#pragma once
// The choices the settings file holds (the launcher's, some of which the game
// reads and rewrites): one field per key, their defaults, how one key=value
// sets a choice, the text form of each choice, and the reading and writing of
// a whole settings text.
#include "audio/voice.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings_file {

enum class PlayMode : std::uint8_t { solo, host, join };

// Perk number of "no perk chosen".
inline constexpr std::uint8_t NO_PERK = 255;
// The highest start wave the launcher offers.
inline constexpr std::uint32_t LAST_START_WAVE = 11;

struct Choices {
    PlayMode play = PlayMode::solo;
    std::string port = "7707";
    std::string address;
    std::string map = "BH-WestLondon";
    std::uint8_t mode = 1;       // havenrun::MODE_WAVES
    std::uint8_t length = 0;     // havenrun::LENGTH_SHORT
    std::uint8_t difficulty = 1; // game::difficulty::NORMAL
    std::optional<std::uint32_t> wave;
    std::string name;
    std::uint8_t perk = NO_PERK;
    std::uint8_t level = 0;
    std::string character = "Veverede_Rariv";
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window; // width, height
    std::optional<std::uint32_t> fps;
    bool vsync = true;
    std::uint8_t display = 0; // havenrun::DISPLAY_WINDOWED
    std::uint32_t fov = 90;
    std::uint32_t brightness = 100;
    // Left at the default (false) the game picks for the device (off,
    // trilinear or half, on a processor); chosen, it gets the setting. The
    // file writes a default as the bare number ("msaa=4") or "default" and a
    // choice with its "x" or word ("msaa=4x", "msaa=off",
    // "effects_resolution=full").
    std::uint32_t msaa = 4; // sample count, 1 or less is off
    bool msaa_chosen = false;
    std::uint16_t anisotropy = 8;
    bool anisotropy_chosen = false;
    std::uint32_t effects_resolution = 1; // divisor: 1 full, 2 half, 4 quarter
    bool effects_resolution_chosen = false;
    bool sound = true;
    std::uint8_t trader = 1; // havenrun::TRADER_MENU_CLASSIC
    std::string extra;
    audio::VolumeChoices volumes; // "volume", "effects_volume", "music_volume"
    bool aim_hold = false;
    float mouse_sensitivity = 3.0f;
    bool invert_mouse = false;
    std::vector<std::string> map_list;
    std::uint64_t map_position = 0;
    bool map_vote = false;
    std::uint32_t vote_time_limit = 30;

    friend bool operator==(const Choices&, const Choices&) = default;
};

// The 34 keys in the order the settings file is written.
inline constexpr std::array<std::string_view, 34> CHOICE_KEYS = {
    "play",           "port",           "address",      "map",          "mode",
    "length",         "difficulty",     "wave",         "name",         "perk",
    "level",          "character",      "window",       "fps",          "vsync",
    "display",        "fov",            "brightness",   "msaa",         "anisotropy",
    "effects_resolution", "sound",      "trader",       "extra",        "volume",
    "effects_volume", "music_volume",   "aim",          "mouse_sensitivity", "invert_mouse",
    "map_list",       "map_position",   "map_vote",     "vote_time_limit",
};

// The first line of the file that PLAY writes.
inline constexpr std::string_view SETTINGS_HEADER =
    "# Havenrun launcher choices (written when PLAY is pressed; the game rewrites the volume, aim and mouse lines)";

// The map rotation a fresh install plays.
std::vector<std::string> default_rotation();

Choices default_options();

// Sets one choice from its key and value text; the message leaves every
// choice as it was.
std::expected<void, std::string> apply_choice(Choices& choices, std::string_view key, std::string_view value);

// The text form the file holds; an unknown key gives an empty text.
std::string choice_text(const Choices& choices, std::string_view key);

struct ParsedSettings {
    Choices choices;
    std::vector<std::string> unusable; // the lines that could not be used, with why
};
// The lines of a settings text, cut at line feeds; a carriage return ending a
// line is dropped and a final line feed starts no further line.
std::vector<std::string_view> split_settings_lines(std::string_view text);

// Never fails: a line that cannot be used (not UTF-8, no "=", a refused
// value) is listed and skipped.
ParsedSettings parse_settings(std::string_view text);

// The whole file that PLAY writes: the header and the 34 key lines.
std::string settings_text(const Choices& choices);

// "1", "on", "yes", "true" / "0", "no", "off", "false" in any case, not
// trimmed; else "not on/off: TEXT".
std::expected<bool, std::string> parse_on_off(std::string_view text);
// Trimmed finite decimal number, not range-checked; else "not a volume: TEXT".
std::expected<float, std::string> parse_volume(std::string_view text);
// Trimmed, optional "+", decimal digits fitting 32 bits; else "not a number: TEXT".
std::expected<std::uint32_t, std::string> parse_number(std::string_view text);

// Round to three decimals after clamping to 0..high, halves away from zero;
// a value that is not finite counts as 0.
float round_volume(float value, float high);

} // namespace settings_file

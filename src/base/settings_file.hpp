#pragma once
// The settings lines that the game shares with the launcher: loaders for the
// mouse, aim, volume and map-rotation lines, and savers that rewrite only their
// own key lines and keep every other line of the file as it was.
//
// A save writes a temporary file beside the settings file and renames it into
// place, so an interrupted save never leaves a half-written file.
#include "audio/voice.hpp"
#include "base/settings_choices.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace settings_file {

// Where loaded values came from: "file" when the file holds a line of the
// loader's keys, else "default".
inline constexpr std::string_view SOURCE_FILE = "file";
inline constexpr std::string_view SOURCE_DEFAULT = "default";

struct KeyValue {
    std::string key;
    std::string value;
};

// The text with each pair's key line replaced by "key=value" (the first line
// of that key; later ones are dropped), missing pairs appended in list order,
// every other line kept as it is. Line ends become single line feeds (a
// carriage return goes only before a line feed); an empty text first gets a
// header comment.
std::string rewrite_settings_keys(std::string_view text, std::span<const KeyValue> pairs);

struct MouseChoices {
    float sensitivity = 3.0f;
    bool invert = false;
    std::string_view source = SOURCE_DEFAULT;
};
struct AimChoice {
    bool hold = false;
    std::string_view source = SOURCE_DEFAULT;
};
struct MapChoices {
    std::vector<std::string> map_list;
    std::uint64_t map_position = 0;
    std::uint32_t vote_time_limit = 30;
    bool map_vote = false;
    std::string_view source = SOURCE_DEFAULT;
};

struct AudioChoices {
    audio::VolumeChoices volumes;
    std::string_view source = SOURCE_DEFAULT;
};

// The settings file as read once at start-up: its text, or none when it is
// missing or cannot be used; `problem` says why a file that exists was not
// used ("is a folder", "cannot be read: ...", "is not UTF-8 text (line 3)").
struct SettingsText {
    std::optional<std::string> text;
    std::optional<std::string> problem;
};
// Reads only a regular file of bounded size, so a device or pipe named by
// --settings cannot hang or exhaust the program.
SettingsText read_settings(const std::filesystem::path& path);
// The launcher's read: the same file checks, but a file with lines that are
// not UTF-8 still gives its text, whose other lines parse_settings reads (it
// lists those lines as unusable and PLAY keeps them), so one bad byte cannot
// cost the player the choices of every other line.
SettingsText read_settings_lines(const std::filesystem::path& path);

// The loaders' choices from text already read; no text gives the defaults.
MouseChoices mouse_choices_of(const SettingsText& settings);
AimChoice aim_choice_of(const SettingsText& settings);
MapChoices map_choices_of(const SettingsText& settings);
AudioChoices audio_choices_of(const SettingsText& settings);

// Loaders never fail: an unreadable file or a refused line gives defaults.
MouseChoices load_mouse_choices(const std::filesystem::path& path);
AudioChoices load_audio_choices(const std::filesystem::path& path);
AimChoice load_aim_choice(const std::filesystem::path& path);
MapChoices load_map_choices(const std::filesystem::path& path);

// Savers return the operating system's error text on failure.
// PLAY's save: the key line of every choice rewritten as above, every other
// line kept as it is (comments, keys of another version, a line that is not
// UTF-8 and so could not be read); a missing or empty file gets the whole
// settings text.
std::expected<void, std::string> save_choices(const std::filesystem::path& path, const Choices& choices);
std::expected<void, std::string> save_mouse_settings(const std::filesystem::path& path, float sensitivity, bool invert);
std::expected<void, std::string> save_aim_mode(const std::filesystem::path& path, bool hold);
// The "volume", "effects_volume" and "music_volume" lines; an absent side
// volume is written "default". Values are written as they are, not clamped.
std::expected<void, std::string> save_volumes(const std::filesystem::path& path, const audio::VolumeChoices& volumes);
// The "map_list" and "map_position" lines.
std::expected<void, std::string> save_map_list(const std::filesystem::path& path, std::span<const std::string> maps,
                                               std::uint64_t position);

// Sets one slider's volume: "master" clamped to 0..1, "effects" and "music"
// to 0..0.5, rounded to three decimals; a value that is not finite counts as 0.
// False for any other name, which changes nothing.
bool set_volume_choice(audio::VolumeChoices& volumes, std::string_view slider, float value);

// Clamped to 0.25..25 and brought to the nearest 0.01 (halves away from zero);
// a value that is not finite becomes 3.
float normalise_mouse_sensitivity(float value);

} // namespace settings_file

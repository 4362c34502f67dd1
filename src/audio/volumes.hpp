#pragma once
// Loudness: the served game's own sound, music and ambient volumes from its
// ini file, combined with the player's choices from the settings file into
// the effects gain of every voice and the music gain of the songs.
#include "audio/output.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace audio::mixer {

// The served game's "System/Bleakhaven.ini"; empty when it cannot be read
// ("file_unreadable" with the reader's error when it is there but unreadable).
std::string read_game_ini(const std::filesystem::path& install);
// Calls `take` with each lower-cased key and its value read as a number, for
// the lines (trimmed) below the header line that equals `header` (ASCII case
// ignored) and before the next header, until `take` returns false. Lines
// without "=" or with a value that is not a number are skipped.
void walk_ini_section(std::string_view file, std::string_view header,
                      const std::function<bool(std::string_view, float)>& take);

// A volume of the ini as used: clamped to 0..1, the fallback when not finite;
// "ini_volume_warning" says when the value was changed.
float usable_volume(std::string_view key, float value, float fallback);

// SoundVolume and MusicVolume of the served game's audio section (the last
// valid line of each wins); 0.3 and 0.1 when missing.
std::pair<float, float> read_ini_volumes(const std::filesystem::path& install);
// AmbientVolume of the same section (the first valid line wins); 0.5 when missing.
float read_ambient_volume(const std::filesystem::path& install);

// Stores the choices, recomputes both gains and logs "audio_volume".
void apply_volumes(Audio& audio, const VolumeChoices& choices, std::string_view source);
// Start-up: the ini volumes ("audio_volumes"), then the player's choices.
void set_up_volumes(Audio& audio, const std::filesystem::path& install, const AudioSettings& settings);

} // namespace audio::mixer

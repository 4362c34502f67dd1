#pragma once
// Loudness: the served game's own sound, music and ambient volumes from its
// ini file, combined with the player's choices from the settings file into
// the effects gain of every voice and the music gain of the songs.
#include "audio/output.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

namespace audio::mixer {

// SoundVolume and MusicVolume of the served game's audio section (the last
// valid line of each wins); 0.3 and 0.1 when missing.
std::pair<float, float> read_ini_volumes(const std::filesystem::path& install);
// AmbientVolume of the same section (the first valid line wins); 0.5 when missing.
float read_ambient_volume(const std::filesystem::path& install);

// Stores the choices, recomputes both gains and logs "audio_volume".
void apply_volumes(Audio& audio, const VolumeChoices& choices, std::string_view source);
// Start-up: the ini volumes ("audio_volumes"), then the player's choices.
void set_up_volumes(Audio& audio, const std::filesystem::path& install);

} // namespace audio::mixer

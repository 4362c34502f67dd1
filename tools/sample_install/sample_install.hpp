#pragma once
// Writes a small synthetic install that the program can play: the folder
// layout, a build label, the script classes the level readers resolve, and two
// maps built from the same parts. Nothing in it comes from the served game; it
// exists so that a machine without the game still shows a map.
#include <expected>
#include <filesystem>
#include <string>

namespace havenrun::sample {

// The first map of the sample, and the one the map hop alternates with.
inline constexpr const char* SAMPLE_MAP = "Sample";
inline constexpr const char* SECOND_MAP = "Sample-Hall";
// The hall again under a served-style name: the map vote counts only "BH" maps.
inline constexpr const char* VOTE_MAP = "BH-Hall";

// Writes the install under `root` (created when missing; files of an earlier
// run are replaced). The bytes are the same on every run.
std::expected<void, std::string> write_sample_install(const std::filesystem::path& root);

} // namespace havenrun::sample

#pragma once
// Encodes samples into an Ogg Vorbis file for the music tests and benchmarks.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace audio_test {

// Interleaved float samples in -1..1, encoded at a high quality; empty on failure.
std::vector<unsigned char> encode_ogg(int channels, long rate, const std::vector<float>& interleaved);
// A sine of `amplitude` and `hertz` for `seconds`, on every channel.
std::vector<float> sine(int channels, long rate, float hertz, float amplitude, float seconds);
void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

} // namespace audio_test

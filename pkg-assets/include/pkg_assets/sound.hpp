#pragma once
// Sounds of the served game: RIFF/WAVE decoding of a stored sound file.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pkg_assets::sound {

struct DecodedSound {
    std::vector<std::int16_t> samples; // channels interleaved, as stored
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sample_loop;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    bool data_truncated = false;
};

// Decodes an 8- or 16-bit PCM RIFF/WAVE file held in memory; fails with a message.
std::expected<DecodedSound, std::string> parse_wav(std::span<const std::uint8_t> bytes);

} // namespace pkg_assets::sound

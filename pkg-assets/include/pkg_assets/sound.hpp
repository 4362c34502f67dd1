#pragma once
// Sounds of the served game: Sound and SoundGroup exports, and RIFF/WAVE
// decoding of a stored sound file.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pkg_assets::sound {

struct SoundExport {
    std::string file_type; // handed on, not checked
    std::vector<std::uint8_t> data;
    float weight = 0;
};

reader::Result<SoundExport> read_sound(const package::Package& package, std::size_t export_index);
// The members of a SoundGroup, in stored order.
reader::Result<std::vector<package::ObjectRef>> read_sound_list(const package::Package& package,
                                                                std::size_t export_index);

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

#pragma once
// Builds RIFF/WAVE files chunk by chunk for sound tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pkg_assets_testing {

struct WavBuilder {
    std::vector<std::uint8_t> bytes;

    WavBuilder(); // "RIFF", size, "WAVE"
    // A chunk whose header declares `declared_size` (defaults to the body's length);
    // a pad byte follows an odd declared size when `pad` is set.
    WavBuilder& chunk(std::string_view id, const std::vector<std::uint8_t>& body, std::int64_t declared_size = -1,
                      bool pad = true);
    WavBuilder& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
    WavBuilder& data(const std::vector<std::uint8_t>& body);
    // "smpl" body of 60 bytes with the given loop count and first loop.
    WavBuilder& smpl(std::uint32_t loop_count, std::uint32_t start, std::uint32_t end);
};

} // namespace pkg_assets_testing

/*
 * Builds a RIFF WAVE file in memory by appending chunks to bytes in call order, with numbers
 * stored low byte first.
 */
#include "pkg_assets_testing/wav_builder.hpp"

namespace pkg_assets_testing {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

// The RIFF size is written as 0, and chunk() leaves it so.
WavBuilder::WavBuilder()
{
    bytes = {'R', 'I', 'F', 'F'};
    put_u32(bytes, 0);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E'});
}

// A negative declared_size means the body's real size; other values go into the header as given,
// whatever the body holds.
WavBuilder& WavBuilder::chunk(std::string_view id, const std::vector<std::uint8_t>& body, std::int64_t declared_size,
                              bool pad)
{
    bytes.insert(bytes.end(), id.begin(), id.end());
    const auto size = declared_size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declared_size);
    put_u32(bytes, size);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // Parity follows the declared size, not the body: a 4-byte body declared as 5 gets a pad byte.
    if (pad && size % 2 == 1)
        bytes.push_back(0);
    return *this;
}

WavBuilder& WavBuilder::fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    std::vector<std::uint8_t> body;
    put_u16(body, tag);
    put_u16(body, channels);
    put_u32(body, rate);
    // Bytes per second, then bytes per frame: 8000 Hz, 2 channels and 16 bits give 32000 and 4.
    put_u32(body, rate * channels * bits / 8);
    put_u16(body, static_cast<std::uint16_t>(channels * bits / 8));
    put_u16(body, bits);
    return chunk("fmt ", body);
}

WavBuilder& WavBuilder::data(const std::vector<std::uint8_t>& body) { return chunk("data", body); }

WavBuilder& WavBuilder::smpl(std::uint32_t loop_count, std::uint32_t start, std::uint32_t end)
{
    // 36 header bytes plus one 24-byte loop record. The loop count sits at 28, the loop's start at
    // 44 and its end at 48. A larger loop_count adds no further records.
    std::vector<std::uint8_t> body(60, 0);
    std::vector<std::uint8_t> tmp;
    put_u32(tmp, loop_count);
    put_u32(tmp, start);
    put_u32(tmp, end);
    std::copy(tmp.begin(), tmp.begin() + 4, body.begin() + 28);
    std::copy(tmp.begin() + 4, tmp.begin() + 8, body.begin() + 44);
    std::copy(tmp.begin() + 8, tmp.begin() + 12, body.begin() + 48);
    return chunk("smpl", body);
}

} // namespace pkg_assets_testing

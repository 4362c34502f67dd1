/*
 * Turns the bytes of a RIFF/WAVE file into signed 16-bit samples, together with the format and
 * loop values that belong to them. parse_wav checks the 12-byte header, has walk_chunks gather the
 * known chunks into a WavChunks, and judges the format only after the walk, so the chunks may come
 * in any order. A data chunk that runs past the input is clipped and flagged, not refused.
 * Failures come back as text.
 */
#include "pkg_assets/sound.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace pkg_assets::sound {
namespace {

struct WavFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
};

// What the walk has gathered so far. An empty optional means that no usable chunk of that kind was
// met; a repeated chunk replaces the earlier one.
struct WavChunks {
    std::optional<WavFormat> format;
    std::optional<std::span<const std::uint8_t>> data;
    bool data_truncated = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

// Does no bounds check: the caller must know that at + 1 lies inside b.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// Compares exactly four bytes, so the trailing space in "fmt " counts, and at + 4 must not pass
// the end of b.
bool has_tag(std::span<const std::uint8_t> b, std::size_t at, const char* tag)
{
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

// The body is already clipped to the input. A fmt or smpl body that is too short is passed over as
// if it were absent.
void take_chunk(WavChunks& chunks, std::span<const std::uint8_t> id, std::span<const std::uint8_t> body, bool truncated)
{
    if (has_tag(id, 0, "fmt ") && body.size() >= 16) {
        chunks.format = WavFormat{le16(body, 0), le16(body, 2), le32(body, 4), le16(body, 14)};
    } else if (has_tag(id, 0, "data")) {
        chunks.data = body;
        chunks.data_truncated = truncated;
    } else if (has_tag(id, 0, "smpl") && body.size() >= 60 && le32(body, 28) != 0) {
        // 60 bytes hold the 36-byte smpl header and one 24-byte loop record, whose start and end
        // lie at 44 and 48. Further loops are not read.
        chunks.loop = std::pair{le32(body, 44), le32(body, 48)};
    }
}

WavChunks walk_chunks(std::span<const std::uint8_t> bytes)
{
    WavChunks chunks;
    // 64-bit offsets: a declared size near 4 GiB must not wrap the walk back.
    std::uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = le32(bytes, static_cast<std::size_t>(at) + 4);
        const std::uint64_t body_start = at + 8;
        const std::uint64_t declared_end = body_start + size;
        const std::uint64_t usable_end = std::min<std::uint64_t>(declared_end, bytes.size());
        take_chunk(chunks, bytes.subspan(static_cast<std::size_t>(at), 4),
                   bytes.subspan(static_cast<std::size_t>(body_start), static_cast<std::size_t>(usable_end - body_start)),
                   declared_end > bytes.size());
        // Chunks are padded to an even length: a 5-byte body at 20 ends at 25, and the next header
        // is at 26.
        at = declared_end + (size % 2);
    }
    return chunks;
}

std::vector<std::int16_t> convert_samples(std::span<const std::uint8_t> data, std::uint16_t bits)
{
    std::vector<std::int16_t> samples;
    if (bits == 8) {
        samples.reserve(data.size());
        // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        for (const std::uint8_t b : data)
            samples.push_back(static_cast<std::int16_t>((int{b} - 128) * 256));
    } else {
        samples.reserve(data.size() / 2);
        // An odd last byte, as a clipped chunk may leave, is dropped.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            samples.push_back(static_cast<std::int16_t>(le16(data, i)));
    }
    return samples;
}

} // namespace

std::expected<DecodedSound, std::string> parse_wav(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12 || !has_tag(bytes, 0, "RIFF") || !has_tag(bytes, 8, "WAVE"))
        return std::unexpected(std::string("not a RIFF/WAVE file"));
    const WavChunks chunks = walk_chunks(bytes);
    if (!chunks.format)
        return std::unexpected(std::string("no fmt chunk"));
    if (!chunks.data)
        return std::unexpected(std::string("no data chunk"));
    const WavFormat& format = *chunks.format;
    if (format.tag != 1)
        return std::unexpected(fmt::format("format tag {} is not PCM", format.tag));
    if (format.channels == 0 || format.sample_rate == 0)
        return std::unexpected(fmt::format("bad format: {} channels at {} Hz", format.channels, format.sample_rate));
    if (format.bits_per_sample != 8 && format.bits_per_sample != 16)
        return std::unexpected(fmt::format("{}-bit samples", format.bits_per_sample));
    // The samples are 16-bit by now; bits_per_sample still reports the width in the file.
    return DecodedSound{
        .samples = convert_samples(*chunks.data, format.bits_per_sample),
        .sample_loop = chunks.loop,
        .sample_rate = format.sample_rate,
        .channels = format.channels,
        .bits_per_sample = format.bits_per_sample,
        .data_truncated = chunks.data_truncated,
    };
}

} // namespace pkg_assets::sound

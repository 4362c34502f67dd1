// The baked vertex colours of a terrain sit, without a property of their own,
// at the very end of the TerrainInfo export: a counted array of 4-byte entries.
// Its count is found by trying the likely sizes.
#include "pkg_assets/terrain.hpp"

#include <algorithm>
#include <limits>

namespace pkg_assets::terrain {
namespace {

// The first match wins, so the exact vertex count n goes ahead of the guesses. Those are the
// powers of two from 1 to 2^22, many of them repeated, which costs time but changes nothing.
std::vector<std::uint64_t> candidate_counts(std::uint64_t n)
{
    std::vector<std::uint64_t> candidates{n};
    for (int i = 0; i <= 11; ++i)
        for (int k = 0; k <= 11; ++k)
            candidates.push_back(std::uint64_t{1} << (i + k));
    return candidates;
}

// Tests whether the encoded count stands directly before the last count * 4 bytes. For 100 entries
// that is 64 01 followed by 400 bytes, so at least 402 are needed.
bool array_ends_data(std::span<const std::uint8_t> data, std::uint64_t count)
{
    if (count > std::numeric_limits<std::int32_t>::max())
        return false;
    const std::uint64_t bytes = count * 4;  // count < 2^31: no overflow
    if (data.size() < bytes)
        return false;
    const std::vector<std::uint8_t> encoded = compact_index_bytes(static_cast<std::uint32_t>(count));
    const std::size_t start = data.size() - static_cast<std::size_t>(bytes);
    if (start < encoded.size())
        return false;
    return std::equal(encoded.begin(), encoded.end(), data.begin() + static_cast<std::ptrdiff_t>(start - encoded.size()));
}

} // namespace

// The first byte holds six bits and flags more with 0x40; later bytes hold seven and use 0x80.
// Thus 100 becomes 64 01, and 0 becomes a single zero byte.
std::vector<std::uint8_t> compact_index_bytes(std::uint32_t count)
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t rest = count >> 6;
    bytes.push_back(static_cast<std::uint8_t>((count & 0x3F) | (rest != 0 ? 0x40 : 0)));
    while (rest != 0) {
        const std::uint32_t next = rest >> 7;
        bytes.push_back(static_cast<std::uint8_t>((rest & 0x7F) | (next != 0 ? 0x80 : 0)));
        rest = next;
    }
    return bytes;
}

std::optional<VertexColours> read_vertex_colours(std::span<const std::uint8_t> data, std::uint64_t n)
{
    for (const std::uint64_t count : candidate_counts(n)) {
        if (!array_ends_data(data, count))
            continue;
        VertexColours found;
        found.array_length = static_cast<std::uint32_t>(count);
        // Too few entries for the vertices: all of them turn white, while array_length keeps the
        // count that was found.
        if (count < n) {
            found.colours.assign(static_cast<std::size_t>(n), Colour3{255, 255, 255});
            return found;
        }
        const std::size_t start = data.size() - static_cast<std::size_t>(count * 4);
        found.colours.reserve(static_cast<std::size_t>(n));
        // A longer array is cut to its first n entries. The fourth byte of each is dropped.
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t at = start + static_cast<std::size_t>(i * 4);
            found.colours.push_back({data[at], data[at + 1], data[at + 2]});
        }
        return found;
    }
    return std::nullopt;
}

} // namespace pkg_assets::terrain

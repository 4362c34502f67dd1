#include "pkg_assets/texture_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace pkg_assets::texture {
namespace {

constexpr std::array<const char*, 12> format_names = {
    "P8", "Rgba7", "Rgb16", "Dxt1", "Rgb8", "Rgba8", "NoData", "Dxt3", "Dxt5", "L8", "G16", "Rrrgggbbb",
};

std::uint64_t block_count(std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t across = (std::uint64_t{width} + 3) / 4;
    const std::uint64_t down = (std::uint64_t{height} + 3) / 4;
    return across * down;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

static_assert(std::endian::native == std::endian::little, "pixels are packed as little-endian words");

using Pixel = std::uint32_t; // R, G, B, A bytes in memory order

constexpr Pixel pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return static_cast<Pixel>(r | (g << 8) | (b << 16) | (a << 24));
}

constexpr unsigned channel(Pixel p, int shift) { return (p >> shift) & 0xFF; }

// 5:6:5 to 8 bits per channel by truncating division, as the served game's files expect.
constexpr auto widen_table(unsigned max)
{
    std::array<std::uint8_t, 64> table{};
    for (unsigned v = 0; v <= max; ++v)
        table[v] = static_cast<std::uint8_t>(v * 255 / max);
    return table;
}
constexpr auto widen5 = widen_table(31);
constexpr auto widen6 = widen_table(63);

Pixel widen_565(std::uint16_t c)
{
    return pack(widen5[(c >> 11) & 31], widen6[(c >> 5) & 63], widen5[c & 31], 255);
}

// wa parts of a and wb parts of b per colour channel, divided by the parts' sum; alpha 255.
template <unsigned wa, unsigned wb>
[[gnu::always_inline]] inline Pixel mix(Pixel a, Pixel b)
{
    constexpr unsigned parts = wa + wb;
    const unsigned r = (wa * channel(a, 0) + wb * channel(b, 0)) / parts;
    const unsigned g = (wa * channel(a, 8) + wb * channel(b, 8)) / parts;
    const unsigned bl = (wa * channel(a, 16) + wb * channel(b, 16)) / parts;
    return pack(r, g, bl, 255);
}

[[gnu::always_inline]] inline std::array<Pixel, 4> colour_table(const std::uint8_t* block, bool three_colour_allowed)
{
    const std::uint16_t raw0 = le16(block);
    const std::uint16_t raw1 = le16(block + 2);
    const Pixel c0 = widen_565(raw0);
    const Pixel c1 = widen_565(raw1);
    if (three_colour_allowed && raw0 <= raw1)
        return {c0, c1, mix<1, 1>(c0, c1), 0};
    return {c0, c1, mix<2, 1>(c0, c1), mix<1, 2>(c0, c1)};
}

// The eight alphas a DXT5 block's 3-bit codes pick from.
[[gnu::always_inline]] inline void dxt5_alpha_table(const std::uint8_t* block, std::uint8_t* table)
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    table[0] = static_cast<std::uint8_t>(a0);
    table[1] = static_cast<std::uint8_t>(a1);
    if (a0 > a1) {
        for (unsigned k = 2; k <= 7; ++k)
            table[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
    } else {
        for (unsigned k = 2; k <= 5; ++k)
            table[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
        table[6] = 0;
        table[7] = 255;
    }
}

std::uint64_t le48(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t{p[i]} << (8 * i);
    return bits;
}

// Writes one block's texels into the image at `dest`, whose rows lie `stride` bytes apart, cut to
// `rows` and `columns` on the right and bottom edges. Each texel goes straight into the image: a
// block gathered on the stack first would be read back in wider pieces than it was written,
// which stalls every load.
template <TextureFormat format>
[[gnu::always_inline]] inline void write_block(const std::uint8_t* block, std::uint8_t* dest, std::size_t stride,
                                               std::size_t rows, std::size_t columns)
{
    const std::uint8_t* colour = format == TextureFormat::Dxt1 ? block : block + 8;
    const std::array<Pixel, 4> table = colour_table(colour, format == TextureFormat::Dxt1);
    const std::uint32_t indices = le32(colour + 4);
    std::uint8_t alpha_table[8];
    std::uint64_t alpha_bits = 0;
    if constexpr (format == TextureFormat::Dxt5) {
        dxt5_alpha_table(block, alpha_table);
        alpha_bits = le48(block + 2);
    } else if constexpr (format == TextureFormat::Dxt3) {
        alpha_bits = le32(block) | (std::uint64_t{le32(block + 4)} << 32);
    }
#pragma GCC unroll 4
    for (std::size_t y = 0; y < rows; ++y, dest += stride) {
#pragma GCC unroll 4
        for (std::size_t x = 0; x < columns; ++x) {
            const unsigned i = static_cast<unsigned>(4 * y + x);
            Pixel texel = table[(indices >> (2 * i)) & 3];
            // DXT5 alphas are picked by 3-bit codes; DXT3 ones are four bits each, widened by 17.
            if constexpr (format == TextureFormat::Dxt5)
                texel = (texel & 0x00FFFFFFu) | (Pixel{alpha_table[(alpha_bits >> (3 * i)) & 7]} << 24);
            else if constexpr (format == TextureFormat::Dxt3)
                texel = (texel & 0x00FFFFFFu) | (static_cast<Pixel>(((alpha_bits >> (4 * i)) & 0xF) * 17) << 24);
            std::memcpy(dest + 4 * x, &texel, 4);
        }
    }
}

template <TextureFormat format>
std::vector<std::uint8_t> decode_dxt_as(const Mip& mip)
{
    const std::size_t width = mip.width;
    const std::size_t height = mip.height;
    std::vector<std::uint8_t> out(width * height * 4);
    const std::size_t across = (width + 3) / 4;
    const std::size_t down = (height + 3) / 4;
    constexpr std::size_t block_bytes = format == TextureFormat::Dxt1 ? 8 : 16;
    const std::size_t stride = width * 4;
    const std::uint8_t* block = mip.data.data();
    for (std::size_t by = 0; by < down; ++by) {
        const std::size_t rows = std::min<std::size_t>(4, height - 4 * by);
        std::uint8_t* dest = out.data() + 4 * by * stride;
        for (std::size_t bx = 0; bx < across; ++bx, block += block_bytes, dest += 16) {
            const std::size_t columns = std::min<std::size_t>(4, width - 4 * bx);
            // Whole blocks take the unrolled form; those on the right and bottom edges of odd
            // sizes are cut to the image.
            if (rows == 4 && columns == 4)
                write_block<format>(block, dest, stride, 4, 4);
            else
                write_block<format>(block, dest, stride, rows, columns);
        }
    }
    return out;
}

std::vector<std::uint8_t> decode_dxt(TextureFormat format, const Mip& mip)
{
    switch (format) {
    case TextureFormat::Dxt1: return decode_dxt_as<TextureFormat::Dxt1>(mip);
    case TextureFormat::Dxt3: return decode_dxt_as<TextureFormat::Dxt3>(mip);
    default: return decode_dxt_as<TextureFormat::Dxt5>(mip);
    }
}

std::vector<std::uint8_t> decode_p8(const Mip& mip, std::span<const PaletteColor> palette)
{
    const std::size_t count = std::size_t{mip.width} * mip.height;
    std::vector<std::uint8_t> out(count * 4);
    static constexpr PaletteColor magenta{255, 0, 255, 255};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t index = mip.data[i];
        const PaletteColor& colour = index < palette.size() ? palette[index] : magenta;
        std::memcpy(out.data() + i * 4, colour.data(), 4);
    }
    return out;
}

std::vector<std::uint8_t> decode_grey(const Mip& mip, std::size_t bytes_per_sample)
{
    const std::size_t count = std::size_t{mip.width} * mip.height;
    std::vector<std::uint8_t> out(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // G16 keeps only the high byte of each little-endian sample.
        const std::uint8_t v = mip.data[i * bytes_per_sample + bytes_per_sample - 1];
        out[i * 4 + 0] = v;
        out[i * 4 + 1] = v;
        out[i * 4 + 2] = v;
        out[i * 4 + 3] = 255;
    }
    return out;
}

std::vector<std::uint8_t> decode_bgra(const Mip& mip)
{
    const std::size_t bytes = std::size_t{mip.width} * mip.height * 4;
    std::vector<std::uint8_t> out(mip.data.begin(), mip.data.begin() + static_cast<std::ptrdiff_t>(bytes));
    for (std::size_t i = 0; i < bytes; i += 4)
        std::swap(out[i], out[i + 2]);
    return out;
}

} // namespace

std::string format_text(TextureFormat format)
{
    const auto value = static_cast<std::uint8_t>(format);
    if (value < format_names.size())
        return format_names[value];
    return fmt::format("Unknown({})", value);
}

std::optional<std::uint64_t> required_mip_bytes(TextureFormat format, std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t pixels = std::uint64_t{width} * height;
    switch (format) {
    case TextureFormat::P8:
    case TextureFormat::L8: return pixels;
    case TextureFormat::G16: return pixels * 2;
    case TextureFormat::Rgba8: return pixels * 4;
    case TextureFormat::Dxt1: return block_count(width, height) * 8;
    case TextureFormat::Dxt3:
    case TextureFormat::Dxt5: return block_count(width, height) * 16;
    default: return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> decode_mip(TextureFormat format, const Mip& mip,
                                                     std::optional<std::span<const PaletteColor>> palette)
{
    const std::optional<std::uint64_t> needed = required_mip_bytes(format, mip.width, mip.height);
    if (!needed || mip.data.size() < *needed)
        return std::nullopt;
    switch (format) {
    case TextureFormat::P8:
        if (!palette)
            return std::nullopt;
        return decode_p8(mip, *palette);
    case TextureFormat::L8: return decode_grey(mip, 1);
    case TextureFormat::G16: return decode_grey(mip, 2);
    case TextureFormat::Rgba8: return decode_bgra(mip);
    default: return decode_dxt(format, mip);
    }
}

} // namespace pkg_assets::texture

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

// Alpha of the 16 texels of a DXT3 block: four bits each, widened by 17.
std::array<std::uint8_t, 16> dxt3_alphas(const std::uint8_t* block)
{
    std::array<std::uint8_t, 16> alphas{};
    for (int i = 0; i < 8; ++i) {
        alphas[2 * i] = static_cast<std::uint8_t>((block[i] & 0x0F) * 17);
        alphas[2 * i + 1] = static_cast<std::uint8_t>((block[i] >> 4) * 17);
    }
    return alphas;
}

std::array<std::uint8_t, 16> dxt5_alphas(const std::uint8_t* block)
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    std::array<std::uint8_t, 8> table{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
    if (a0 > a1) {
        for (unsigned k = 2; k <= 7; ++k)
            table[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
    } else {
        for (unsigned k = 2; k <= 5; ++k)
            table[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
        table[6] = 0;
        table[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t{block[2 + i]} << (8 * i);
    std::array<std::uint8_t, 16> alphas{};
    for (int i = 0; i < 16; ++i)
        alphas[i] = table[(bits >> (3 * i)) & 7];
    return alphas;
}

// The 16 texels of one block, row by row.
[[gnu::always_inline]] inline std::array<Pixel, 16> decode_block(TextureFormat format, const std::uint8_t* block)
{
    const std::uint8_t* colour = format == TextureFormat::Dxt1 ? block : block + 8;
    const std::array<Pixel, 4> table = colour_table(colour, format == TextureFormat::Dxt1);
    const std::uint32_t indices = le32(colour + 4);
    std::array<Pixel, 16> texels;
    for (int i = 0; i < 16; ++i)
        texels[i] = table[(indices >> (2 * i)) & 3];
    if (format == TextureFormat::Dxt1)
        return texels;
    const std::array<std::uint8_t, 16> alphas = format == TextureFormat::Dxt3 ? dxt3_alphas(block) : dxt5_alphas(block);
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0x00FFFFFFu) | (Pixel{alphas[i]} << 24);
    return texels;
}

std::vector<std::uint8_t> decode_dxt(TextureFormat format, const Mip& mip)
{
    const std::size_t width = mip.width;
    const std::size_t height = mip.height;
    std::vector<std::uint8_t> out(width * height * 4);
    const std::size_t across = (width + 3) / 4;
    const std::size_t down = (height + 3) / 4;
    const std::size_t block_bytes = format == TextureFormat::Dxt1 ? 8 : 16;
    const std::uint8_t* block = mip.data.data();
    for (std::size_t by = 0; by < down; ++by) {
        const std::size_t rows = std::min<std::size_t>(4, height - 4 * by);
        for (std::size_t bx = 0; bx < across; ++bx, block += block_bytes) {
            const std::array<Pixel, 16> texels = decode_block(format, block);
            std::uint8_t* row = out.data() + ((4 * by) * width + 4 * bx) * 4;
            const std::size_t columns = std::min<std::size_t>(4, width - 4 * bx);
            if (columns == 4 && rows == 4) {
                for (std::size_t y = 0; y < 4; ++y, row += width * 4)
                    std::memcpy(row, texels.data() + 4 * y, 16);
                continue;
            }
            // Blocks on the right and bottom edges of odd sizes are cut to the image.
            for (std::size_t y = 0; y < rows; ++y, row += width * 4)
                std::memcpy(row, texels.data() + 4 * y, columns * 4);
        }
    }
    return out;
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

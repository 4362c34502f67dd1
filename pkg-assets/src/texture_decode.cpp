#include "pkg_assets/texture_decode.hpp"

#include <fmt/format.h>

#include <cstring>

namespace pkg_assets::texture {
namespace {

constexpr std::array<const char*, 12> format_names = {
    "P8", "Rgba7", "Rgb16", "Dxt1", "Rgb8", "Rgba8", "NoData", "Dxt3", "Dxt5", "L8", "G16", "Rrrgggbbb",
};

using Rgba = std::array<std::uint8_t, 4>;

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

// 5:6:5 to 8 bits per channel by truncating division, as the served game's files expect.
Rgba widen_565(std::uint16_t c)
{
    const unsigned r = (c >> 11) & 31;
    const unsigned g = (c >> 5) & 63;
    const unsigned b = c & 31;
    return {static_cast<std::uint8_t>(r * 255 / 31), static_cast<std::uint8_t>(g * 255 / 63),
            static_cast<std::uint8_t>(b * 255 / 31), 255};
}

std::array<Rgba, 4> colour_table(const std::uint8_t* block, bool three_colour_allowed)
{
    const std::uint16_t raw0 = le16(block);
    const std::uint16_t raw1 = le16(block + 2);
    const Rgba c0 = widen_565(raw0);
    const Rgba c1 = widen_565(raw1);
    std::array<Rgba, 4> table{c0, c1, {}, {}};
    if (three_colour_allowed && raw0 <= raw1) {
        for (int ch = 0; ch < 3; ++ch)
            table[2][ch] = static_cast<std::uint8_t>((c0[ch] + c1[ch]) / 2);
        table[2][3] = 255;
        table[3] = {0, 0, 0, 0};
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            table[2][ch] = static_cast<std::uint8_t>((2 * c0[ch] + c1[ch]) / 3);
            table[3][ch] = static_cast<std::uint8_t>((c0[ch] + 2 * c1[ch]) / 3);
        }
        table[2][3] = 255;
        table[3][3] = 255;
    }
    return table;
}

std::array<std::uint8_t, 16> dxt3_alphas(const std::uint8_t* block)
{
    std::array<std::uint8_t, 16> alphas{};
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t byte = block[i / 2];
        const unsigned nibble = (i % 2 == 0) ? (byte & 0x0f) : (byte >> 4);
        alphas[i] = static_cast<std::uint8_t>(nibble * 17);
    }
    return alphas;
}

std::array<std::uint8_t, 16> dxt5_alphas(const std::uint8_t* block)
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    std::array<unsigned, 8> table{a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (unsigned k = 2; k <= 7; ++k)
            table[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    } else {
        for (unsigned k = 2; k <= 5; ++k)
            table[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t{block[2 + i]} << (8 * i);
    std::array<std::uint8_t, 16> alphas{};
    for (int i = 0; i < 16; ++i)
        alphas[i] = static_cast<std::uint8_t>(table[(bits >> (3 * i)) & 7]);
    return alphas;
}

std::vector<std::uint8_t> decode_dxt(TextureFormat format, const Mip& mip)
{
    const std::size_t width = mip.width;
    const std::size_t height = mip.height;
    std::vector<std::uint8_t> out(width * height * 4, 0);
    const std::size_t across = (width + 3) / 4;
    const std::size_t down = (height + 3) / 4;
    const std::size_t block_bytes = format == TextureFormat::Dxt1 ? 8 : 16;
    for (std::size_t by = 0; by < down; ++by) {
        for (std::size_t bx = 0; bx < across; ++bx) {
            const std::uint8_t* block = mip.data.data() + (by * across + bx) * block_bytes;
            std::optional<std::array<std::uint8_t, 16>> alphas;
            if (format == TextureFormat::Dxt3)
                alphas = dxt3_alphas(block);
            else if (format == TextureFormat::Dxt5)
                alphas = dxt5_alphas(block);
            const std::uint8_t* colour = format == TextureFormat::Dxt1 ? block : block + 8;
            const std::array<Rgba, 4> table = colour_table(colour, format == TextureFormat::Dxt1);
            const std::uint32_t indices = le32(colour + 4);
            for (std::size_t i = 0; i < 16; ++i) {
                const std::size_t x = 4 * bx + i % 4;
                const std::size_t y = 4 * by + i / 4;
                if (x >= width || y >= height)
                    continue;
                Rgba pixel = table[(indices >> (2 * i)) & 3];
                if (alphas)
                    pixel[3] = (*alphas)[i];
                std::memcpy(out.data() + (y * width + x) * 4, pixel.data(), 4);
            }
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

#pragma once
// Pixel formats of the served game's textures and decoding of one mip level to
// plain RGBA8. Works on bytes only; reading Texture exports is in texture.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pkg_assets::texture {

// One byte on disk; values from 12 up are unknown formats that keep their byte.
enum class TextureFormat : std::uint8_t {
    P8 = 0,
    Rgba7 = 1,
    Rgb16 = 2,
    Dxt1 = 3,
    Rgb8 = 4,
    Rgba8 = 5,
    NoData = 6,
    Dxt3 = 7,
    Dxt5 = 8,
    L8 = 9,
    G16 = 10,
    Rrrgggbbb = 11,
};

// "P8", "Dxt1", ... or "Unknown(13)".
std::string format_text(TextureFormat format);

// One mip level as stored.
struct Mip {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Four bytes red, green, blue, alpha as stored.
using PaletteColor = std::array<std::uint8_t, 4>;

// Bytes one mip of this size must hold, or none when the format is not decoded.
std::optional<std::uint64_t> required_mip_bytes(TextureFormat format, std::uint32_t width, std::uint32_t height);

// RGBA8 pixels, rows from the top, or none when the mip cannot be decoded
// (unsupported format, too little data, P8 without a palette).
std::optional<std::vector<std::uint8_t>> decode_mip(TextureFormat format, const Mip& mip,
                                                     std::optional<std::span<const PaletteColor>> palette);

// The code that decodes DXT blocks. Both give the same bytes; the shuffle path exists for speed
// and runs only on processors that have its instructions.
enum class DxtPath : std::uint8_t { Portable, Shuffle };

// The path decode_mip takes on this processor.
DxtPath fastest_dxt_path();

// decode_mip with DXT blocks decoded on `path`, or on the portable one where this processor
// lacks `path`; lets the paths be compared.
std::optional<std::vector<std::uint8_t>> decode_mip_on(DxtPath path, TextureFormat format, const Mip& mip,
                                                        std::optional<std::span<const PaletteColor>> palette);

} // namespace pkg_assets::texture

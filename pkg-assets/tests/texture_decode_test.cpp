/*
 * Checks decode_mip, which turns one mip into RGBA bytes, in two ways. Small hand-built DXT blocks
 * and single uncompressed pixels are compared with colours worked out by hand. Larger images of
 * pseudo-random or enumerated blocks are then decoded twice, once on DxtPath::Portable and once on
 * the default path, and must match byte for byte. The hand-worked cases give the absolute answers,
 * and the comparisons spread them over many endpoints and sizes.
 */
#include "pkg_assets/texture_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pkg_assets::texture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// Little-endian by shifting, so the blocks come out the same whatever the byte order of the
// machine.
void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Eight bytes: two 565 endpoints, then two bits per pixel starting from the lowest. Pixel n of the
// block, row by row, uses bits 2n and 2n + 1, so the low byte of the index word is the top row.
Bytes colour_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
{
    Bytes b;
    put16(b, c0);
    put16(b, c1);
    put32(b, indices);
    return b;
}

// Two alpha endpoints, then three bits per pixel from the lowest up; the upper 16 bits of the
// argument are dropped. The value 0xFAC688 used below is 76543210 in octal, so eight pixels in
// turn pick entries 0 to 7.
Bytes dxt5_alpha_block(std::uint8_t a0, std::uint8_t a1, std::uint64_t bits48)
{
    Bytes b{a0, a1};
    for (int i = 0; i < 6; ++i)
        b.push_back(static_cast<std::uint8_t>(bits48 >> (8 * i)));
    return b;
}

// The first argument is taken by value, so the caller's bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows follow one another without padding, four bytes per pixel: x = 3, y = 2 in a 5-wide image
// starts at byte (2 * 5 + 3) * 4 = 52. The indexing is unchecked, so the pixel must lie inside the
// image.
Pixel pixel_at(const Bytes& image, std::uint32_t width, std::uint32_t x, std::uint32_t y)
{
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// Endpoint colours: 0xF800 is pure red (255, 0, 0), 0x001F pure blue (0, 0, 255),
// 0x1960 is red 3, green 11, blue 0, which widen by truncation to (24, 44, 0).
// Index word 0xE4E4E4E4 gives each row the entries 0, 1, 2, 3 left to right.
TEST(DecodeMip, DxtBlocksDecodeFromChosenEndpoints)
{
    struct Case {
        const char* name;
        TextureFormat format;
        Bytes block;
        std::vector<Pixel> first_row;
    };
    // In four-colour mode entry 2 is (2 * c0 + c1) / 3, so red and blue give 510 / 3 = 170 and 255
    // / 3 = 85. In three-colour mode it is the average, 127 after truncation, and entry 3 is
    // transparent black. Widening truncates as well: 3 * 255 / 31 = 24.7 becomes 24. DXT3 alphas
    // are nibbles times 17, low nibble first, so 0x21 gives 17 then 34. DXT5 entry 2 is 6 * 255 /
    // 7 = 218 with eight alphas and 255 / 5 = 51 with six.
    const Case cases[] = {
        {"dxt1 four-colour mode when c0 > c1", TextureFormat::Dxt1, colour_block(0xF800, 0x001F, 0xE4E4E4E4),
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        {"dxt1 three-colour mode when c0 < c1", TextureFormat::Dxt1, colour_block(0x001F, 0xF800, 0xE4E4E4E4),
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        {"dxt1 equal colours take three-colour mode, widening truncates", TextureFormat::Dxt1,
         colour_block(0x1960, 0x1960, 0xE4E4E4E4),
         {{24, 44, 0, 255}, {24, 44, 0, 255}, {24, 44, 0, 255}, {0, 0, 0, 0}}},
        {"dxt3 with c0 < c1 keeps four colours, nibble alphas", TextureFormat::Dxt3,
         concat(Bytes{0x21, 0xF3, 0, 0, 0, 0, 0, 0}, colour_block(0x001F, 0xF800, 0xE4E4E4E4)),
         {{0, 0, 255, 17}, {255, 0, 0, 34}, {85, 0, 170, 51}, {170, 0, 85, 255}}},
        {"dxt5 eight-alpha table when a0 > a1", TextureFormat::Dxt5,
         concat(dxt5_alpha_block(255, 0, 0xFAC688), colour_block(0xF800, 0xF800, 0)),
         {{255, 0, 0, 255}, {255, 0, 0, 0}, {255, 0, 0, 218}, {255, 0, 0, 182}}},
        {"dxt5 six-alpha table with 0 and 255 when a0 <= a1", TextureFormat::Dxt5,
         concat(dxt5_alpha_block(0, 255, 0xFAC688), colour_block(0xF800, 0xF800, 0)),
         {{255, 0, 0, 0}, {255, 0, 0, 255}, {255, 0, 0, 51}, {255, 0, 0, 102}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_mip(c.format, Mip{c.block, 4, 4}, std::nullopt);
        ASSERT_TRUE(image);
        // A 4 x 4 image at four bytes per pixel; the assertion must come before pixel_at, which
        // indexes without a check.
        ASSERT_EQ(image->size(), 64u);
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixel_at(*image, 4, x, 0), c.first_row[x]) << "x=" << x;
    }
}

TEST(DecodeMip, Dxt5SecondRowUsesUpperAlphaIndices)
{
    // Pixels 4..7 take alpha indices 4..7: 145, 109, 72, 36 for a0 = 255, a1 = 0.
    const Bytes block = concat(dxt5_alpha_block(255, 0, std::uint64_t{0xFAC688}), colour_block(0, 0, 0));
    const auto image = decode_mip(TextureFormat::Dxt5, Mip{block, 4, 4}, std::nullopt);
    ASSERT_TRUE(image);
    // These are 4, 3, 2 and 1 sevenths of 255, truncated. Their indices straddle the byte borders
    // of the 48-bit field, with pixel 5 using bits 15 to 17.
    const std::uint8_t want[] = {145, 109, 72, 36};
    for (std::uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(pixel_at(*image, 4, x, 1)[3], want[x]);
}

TEST(DecodeMip, PartialBlocksAndRequiredLength)
{
    // Two blocks across, one down: red block then blue block.
    const Bytes two_blocks = concat(colour_block(0xF800, 0xF800, 0), colour_block(0x001F, 0x001F, 0));
    struct Case {
        const char* name;
        Bytes data;
        bool decodes;
    };
    // The filler 0xAB differs from both blocks, so reading past the first 16 bytes would show up
    // as wrong pixels.
    Bytes long_data = two_blocks;
    long_data.resize(100, 0xAB);
    const Case cases[] = {
        {"exact 16 bytes", two_blocks, true},
        {"one byte short", Bytes(two_blocks.begin(), two_blocks.end() - 1), false},
        {"extra bytes ignored", long_data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 5 x 3 image rounds up to two blocks by one, which is 2 * 8 = 16 bytes of DXT1. Block
        // data is stored whole even where the image is smaller.
        const auto image = decode_mip(TextureFormat::Dxt1, Mip{c.data, 5, 3}, std::nullopt);
        ASSERT_EQ(image.has_value(), c.decodes);
        if (!image)
            continue;
        ASSERT_EQ(image->size(), 5u * 3u * 4u);
        // Column 3 is the last one from the red block and column 4 the first from the blue one.
        // The blue block's other three columns and both blocks' fourth row must be cut away, not
        // written into the next row.
        EXPECT_EQ(pixel_at(*image, 5, 3, 2), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(pixel_at(*image, 5, 4, 0), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(pixel_at(*image, 5, 4, 2), (Pixel{0, 0, 255, 255}));
    }
}

// A linear congruential generator whose multiplication wraps modulo 2^32, so one seed gives the
// same bytes on every machine. The top byte is taken because the low bits of such a generator
// repeat after short periods.
Bytes random_bytes(std::size_t count, std::uint32_t seed)
{
    Bytes out(count);
    for (std::uint8_t& byte : out) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// Blocks of random bytes, so that about half take each colour mode and each alpha mode; every
// fifth block has equal colour endpoints.
Bytes random_blocks(TextureFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    const std::size_t block_size = format == TextureFormat::Dxt1 ? 8 : 16;
    // The size must be one required_mip_bytes accepts, since its optional is dereferenced without
    // a test.
    Bytes data = random_bytes(*required_mip_bytes(format, width, height), seed);
    // The colour part is the last eight bytes: at offset 0 in DXT1 and at 8 in DXT3 and DXT5,
    // after the alphas.
    const std::size_t colour_at = block_size - 8;
    // Copying the two bytes of c0 over c1 makes them equal. Random bytes alone would do that about
    // once in 65536 blocks, too rarely for these small images to cover the border between the
    // colour modes.
    for (std::size_t at = 0; at < data.size(); at += 5 * block_size) {
        data[at + colour_at + 2] = data[at + colour_at];
        data[at + colour_at + 3] = data[at + colour_at + 1];
    }
    return data;
}

TEST(DecodeMipPaths, FastestPathGivesThePortableBytes)
{
#if defined(__x86_64__)
    ASSERT_EQ(fastest_dxt_path(), DxtPath::Shuffle) << "the comparisons would not reach the shuffle path";
#endif
    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    // Whole blocks only, cut blocks only, and both on the right and bottom edges.
    const Size sizes[] = {{1, 1}, {4, 4}, {5, 3}, {3, 9}, {13, 7}, {64, 36}, {130, 66}};
    std::uint32_t seed = 7;
    for (const TextureFormat format : {TextureFormat::Dxt1, TextureFormat::Dxt3, TextureFormat::Dxt5}) {
        for (const Size size : sizes) {
            SCOPED_TRACE(format_text(format) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            // The seed rises before each use, so the 21 pairs of format and size get seeds 8 to 28
            // and no two share their bytes.
            const Mip mip{random_blocks(format, size.width, size.height, ++seed), size.width, size.height};
            const auto portable = decode_mip_on(DxtPath::Portable, format, mip, std::nullopt);
            const auto fastest = decode_mip(format, mip, std::nullopt);
            ASSERT_TRUE(portable && fastest);
            // Comparing inside EXPECT_TRUE keeps the image bytes out of a failure message; the
            // trace line tells which format and size differed.
            EXPECT_TRUE(*portable == *fastest);
        }
    }
}

// A square image of `count` blocks (a square number) over random bytes, block n's first bytes
// replaced by `head(n)`.
template <typename Head>
Mip blocks_with_heads(TextureFormat format, std::uint32_t count, Head head)
{
    // The root must be whole for the blocks to fill the square: 65536 blocks give 256 per side and
    // 1024 pixels, 4096 give 64 per side and 256 pixels.
    const auto side = static_cast<std::uint32_t>(4 * std::sqrt(count));
    const std::size_t block_size = format == TextureFormat::Dxt1 ? 8 : 16;
    Bytes data = random_bytes(std::size_t{count} * block_size, count);
    for (std::uint32_t n = 0; n < count; ++n) {
        // A head may be shorter than the block, and the rest then stays random, as with the
        // alpha-only heads below whose colour part is left alone. A longer one would spill into
        // the next block.
        const Bytes bytes = head(n);
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(n * block_size));
    }
    return Mip{data, side, side};
}

// 565 endpoints whose channels all take the 6-bit value `v` (its low five bits for red and blue).
std::uint16_t grey_565(std::uint32_t v) { return static_cast<std::uint16_t>(((v & 31) << 11) | (v << 5) | (v & 31)); }

TEST(DecodeMipPaths, EveryEndpointPairGivesThePortableBytes)
{
    // Codes picking entries 0 to 7 in each half of a DXT5 block; 0 to 3 in each DXT1 row.
    const std::uint64_t all_alphas = 0xFAC688 | (std::uint64_t{0xFAC688} << 24);
    struct Case {
        const char* name;
        TextureFormat format;
        Mip mip;
    };
    const Case cases[] = {
        {"every dxt5 alpha pair", TextureFormat::Dxt5,
         blocks_with_heads(TextureFormat::Dxt5, 65536,
                           [&](std::uint32_t n) {
                               // 65536 blocks are 256 * 256 pairs: the low byte of n is the first
                               // alpha and the high byte the second, so n = 0x12FF gives 255 and
                               // 18. Both orders of the endpoints occur, and with them both alpha
                               // tables.
                               return dxt5_alpha_block(static_cast<std::uint8_t>(n & 255),
                                                       static_cast<std::uint8_t>(n >> 8), all_alphas);
                           })},
        {"every colour channel pair in both dxt1 modes", TextureFormat::Dxt1,
         blocks_with_heads(TextureFormat::Dxt1, 4096,
                           [](std::uint32_t n) { return colour_block(grey_565(n & 63), grey_565(n >> 6), 0xE4E4E4E4); })},
        {"every colour channel pair in four-colour mode", TextureFormat::Dxt5,
         blocks_with_heads(TextureFormat::Dxt5, 4096, [&](std::uint32_t n) {
             // The 4096 blocks are 64 * 64 pairs, with the low six bits of n as one endpoint and
             // the high six as the other. That covers every green pair and, through the low five
             // bits, every red and blue pair. DXT5 keeps four colours whichever endpoint is
             // larger, so here the pairs with c0 <= c1 reach the thirds as well.
             return concat(dxt5_alpha_block(0, 255, all_alphas),
                           colour_block(grey_565(n & 63), grey_565(n >> 6), 0xE4E4E4E4));
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto portable = decode_mip_on(DxtPath::Portable, c.format, c.mip, std::nullopt);
        const auto fastest = decode_mip(c.format, c.mip, std::nullopt);
        ASSERT_TRUE(portable && fastest);
        EXPECT_TRUE(*portable == *fastest);
    }
}

TEST(DecodeMip, UncompressedFormats)
{
    // The cases hold spans into this vector, so it must outlive them and must not be resized.
    const std::vector<PaletteColor> palette = {{1, 2, 3, 4}, {9, 8, 7, 0}};
    struct Case {
        const char* name;
        TextureFormat format;
        Bytes data;
        // Three states matter for P8: nullopt means no palette was given and the decode fails,
        // while an empty or short span decodes to magenta for each index it lacks.
        std::optional<std::span<const PaletteColor>> palette;
        std::optional<Pixel> want;
    };
    // The G16 bytes FF 12 are little-endian 0x12FF, whose high byte 0x12 becomes the grey. Value
    // 13 has no enumerator, yet an enum can hold it, so the decoder must refuse it instead of
    // assuming a known format.
    const Case cases[] = {
        {"p8 copies the palette colour with its alpha", TextureFormat::P8, {1}, palette, Pixel{9, 8, 7, 0}},
        {"p8 index past the palette is magenta", TextureFormat::P8, {2}, palette, Pixel{255, 0, 255, 255}},
        {"p8 with an empty palette is magenta", TextureFormat::P8, {0}, std::span<const PaletteColor>{},
         Pixel{255, 0, 255, 255}},
        {"p8 without a palette gives none", TextureFormat::P8, {0}, std::nullopt, std::nullopt},
        {"l8 is grey and opaque", TextureFormat::L8, {77}, std::nullopt, Pixel{77, 77, 77, 255}},
        {"g16 keeps the high byte", TextureFormat::G16, {0xFF, 0x12}, std::nullopt, Pixel{0x12, 0x12, 0x12, 255}},
        {"g16 one byte short", TextureFormat::G16, {0xFF}, std::nullopt, std::nullopt},
        {"rgba8 swaps red and blue", TextureFormat::Rgba8, {10, 20, 30, 40}, std::nullopt, Pixel{30, 20, 10, 40}},
        {"rgb16 is not decoded", TextureFormat::Rgb16, {1, 2, 3, 4}, std::nullopt, std::nullopt},
        {"unknown 13 is not decoded", static_cast<TextureFormat>(13), {1, 2, 3, 4}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_mip(c.format, Mip{c.data, 1, 1}, c.palette);
        ASSERT_EQ(image.has_value(), c.want.has_value());
        if (image) {
            EXPECT_EQ(pixel_at(*image, 1, 0, 0), *c.want);
        }
    }
}

TEST(TextureFormatText, NamesAndUnknownValues)
{
    EXPECT_EQ(format_text(TextureFormat::P8), "P8");
    EXPECT_EQ(format_text(TextureFormat::Dxt5), "Dxt5");
    EXPECT_EQ(format_text(TextureFormat::Rrrgggbbb), "Rrrgggbbb");
    // Values without a name keep their number in the text, so a file with an odd format can still
    // be reported exactly.
    EXPECT_EQ(format_text(static_cast<TextureFormat>(13)), "Unknown(13)");
}

} // namespace
} // namespace pkg_assets::texture

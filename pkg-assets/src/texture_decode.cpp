#include "pkg_assets/texture_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

constexpr std::size_t block_bytes(TextureFormat format) { return format == TextureFormat::Dxt1 ? 8 : 16; }

// Writes `count` whole blocks side by side into four image rows.
using WholeBlockRun = void (*)(const std::uint8_t* blocks, std::uint8_t* dest, std::size_t stride, std::size_t count);

template <TextureFormat format>
void write_whole_blocks(const std::uint8_t* blocks, std::uint8_t* dest, std::size_t stride, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        write_block<format>(blocks + i * block_bytes(format), dest + 16 * i, stride, 4, 4);
}

#if defined(__x86_64__)
// Decoding by table look-up per texel costs several times a copy of the output. Byte shuffles
// pick a whole row's colours and alphas from the block's tables at once; not every x86-64
// processor has them (SSSE3) or the bit deposits that spread the codes (BMI2), so this path is
// chosen at run time. It must give the same bytes as write_block.
#define SHUFFLE_TARGET __attribute__((target("ssse3,bmi2")))

// Byte i of row y's picker is texel 4y + i/4's code.
alignas(16) constexpr std::uint8_t row_spread[4][16] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
    {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7},
    {8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11},
    {12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15},
};

// Row y's alphas moved to the fourth byte of each texel; the others cleared (high bit set).
alignas(16) constexpr std::uint8_t row_alpha_place[4][16] = {
    {128, 128, 128, 0, 128, 128, 128, 1, 128, 128, 128, 2, 128, 128, 128, 3},
    {128, 128, 128, 4, 128, 128, 128, 5, 128, 128, 128, 6, 128, 128, 128, 7},
    {128, 128, 128, 8, 128, 128, 128, 9, 128, 128, 128, 10, 128, 128, 128, 11},
    {128, 128, 128, 12, 128, 128, 128, 13, 128, 128, 128, 14, 128, 128, 128, 15},
};

// Added to four times a texel's colour code to pick its bytes from the colour table: all four,
// or red, green and blue with alpha cleared where the alphas come from elsewhere.
alignas(16) constexpr std::uint8_t colour_bytes_rgba[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
alignas(16) constexpr std::uint8_t colour_bytes_rgb[16] = {0, 1, 2, 128, 0, 1, 2, 128, 0, 1, 2, 128, 0, 1, 2, 128};

// Mixes of two endpoint bytes in 16-bit lanes: the weights of each lane's pair, the divisor as a
// 16-bit reciprocal (exact for every sum the weights make), and what is ORed in afterwards.
struct Blend {
    alignas(16) std::int8_t weights[16];
    alignas(16) std::uint16_t reciprocal[8];
    alignas(16) std::uint16_t fill[8];
};

constexpr std::uint16_t fifths = 13108;
constexpr std::uint16_t sevenths = 9363;
constexpr std::uint16_t thirds = 21846;
constexpr std::uint16_t halves = 32768;

// The eight DXT5 alphas from a0 and a1, chosen by a0 > a1.
constexpr Blend alpha_blends[2] = {
    // Six alphas in fifths, then 0 (zero weights) and 255 (ORed in).
    {{5, 0, 0, 5, 4, 1, 3, 2, 2, 3, 1, 4, 0, 0, 0, 0},
     {fifths, fifths, fifths, fifths, fifths, fifths, fifths, fifths},
     {0, 0, 0, 0, 0, 0, 0, 255}},
    // Eight alphas in sevenths.
    {{7, 0, 0, 7, 6, 1, 5, 2, 4, 3, 3, 4, 2, 5, 1, 6},
     {sevenths, sevenths, sevenths, sevenths, sevenths, sevenths, sevenths, sevenths},
     {}},
};

// Colours 2 and 3 from the channels of c0 and c1, chosen by the three-colour mode. Alphas are 255
// on both ends, so the weights give 255, or 0 for the transparent black of the three-colour table.
constexpr Blend colour_blends[2] = {
    // Two mixes in thirds.
    {{2, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2}, {thirds, thirds, thirds, thirds, thirds, thirds, thirds, thirds}, {}},
    // The mean, then transparent black.
    {{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {halves, halves, halves, halves, halves, halves, halves, halves}, {}},
};

SHUFFLE_TARGET inline __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

SHUFFLE_TARGET inline std::uint64_t le64(const std::uint8_t* p)
{
    std::uint64_t bits;
    std::memcpy(&bits, p, 8);
    return bits;
}

// One byte per texel from codes of `bits` bits each, in texel order, under `mask` per byte.
SHUFFLE_TARGET inline __m128i spread_codes(std::uint64_t codes, unsigned bits, std::uint64_t mask)
{
    const unsigned half = 8 * bits;
    return _mm_set_epi64x(static_cast<long long>(_pdep_u64(codes >> half, mask)),
                          static_cast<long long>(_pdep_u64(codes, mask)));
}

// Eight mixed bytes, in the low half and repeated in the high one.
SHUFFLE_TARGET inline __m128i mix_pairs(__m128i pairs, const Blend& blend)
{
    const __m128i sums = _mm_maddubs_epi16(pairs, load(blend.weights));
    const __m128i mixed = _mm_or_si128(_mm_mulhi_epu16(sums, load(blend.reciprocal)), load(blend.fill));
    return _mm_packus_epi16(mixed, mixed);
}

// Both 5:6:5 endpoints' channels in 16-bit lanes: red, green, blue, alpha of c0, then of c1.
// Each field is masked in place and brought down by a high multiply (blue is first moved a byte
// up for it), then widened like widen_565: times 255, divided by a reciprocal and a shift.
alignas(16) constexpr std::uint8_t endpoint_lanes[16] = {0, 1, 0, 1, 128, 0, 128, 128, 2, 3, 2, 3, 128, 2, 128, 128};
alignas(16) constexpr std::uint16_t field_masks[8] = {0xF800, 0x07E0, 0x1F00, 0, 0xF800, 0x07E0, 0x1F00, 0};
alignas(16) constexpr std::uint16_t field_downs[8] = {32, 2048, 256, 0, 32, 2048, 256, 0};
constexpr std::uint16_t over31 = 33826; // 2^20 / 31, rounded up
constexpr std::uint16_t over63 = 16645; // 2^20 / 63, rounded up
alignas(16) constexpr std::uint16_t field_widen[8] = {over31, over63, over31, 0, over31, over63, over31, 0};
alignas(16) constexpr std::uint16_t opaque[8] = {0, 0, 0, 255, 0, 0, 0, 255};

SHUFFLE_TARGET inline __m128i widen_endpoints(std::uint32_t raw)
{
    const __m128i lanes = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(raw)), load(endpoint_lanes));
    const __m128i fields = _mm_mulhi_epu16(_mm_and_si128(lanes, load(field_masks)), load(field_downs));
    const __m128i scaled = _mm_mullo_epi16(fields, _mm_set1_epi16(255));
    const __m128i widened = _mm_srli_epi16(_mm_mulhi_epu16(scaled, load(field_widen)), 4);
    return _mm_or_si128(widened, load(opaque));
}

// The four colours of colour_table.
SHUFFLE_TARGET inline __m128i colour_register(const std::uint8_t* colour, bool three_colour_allowed)
{
    const std::uint32_t raw = le32(colour);
    const __m128i wide = widen_endpoints(raw);
    const __m128i ends = _mm_packus_epi16(wide, wide);
    // Each channel of c0 beside the same channel of c1, once for each mixed colour.
    const __m128i pairs = _mm_unpacklo_epi8(ends, _mm_srli_si128(ends, 4));
    const Blend& blend = colour_blends[three_colour_allowed && (raw & 0xFFFF) <= (raw >> 16)];
    return _mm_unpacklo_epi64(ends, mix_pairs(_mm_unpacklo_epi64(pairs, pairs), blend));
}

// The eight DXT5 alphas in the low bytes.
SHUFFLE_TARGET inline __m128i dxt5_alpha_register(const std::uint8_t* block)
{
    const __m128i pairs = _mm_set1_epi16(static_cast<short>(block[0] | (block[1] << 8)));
    return mix_pairs(pairs, alpha_blends[block[0] > block[1]]);
}

// The sixteen alphas in texel order.
template <TextureFormat format>
SHUFFLE_TARGET inline __m128i block_alphas(const std::uint8_t* block)
{
    if constexpr (format == TextureFormat::Dxt5)
        return _mm_shuffle_epi8(dxt5_alpha_register(block), spread_codes(le64(block) >> 16, 3, 0x0707070707070707));
    // DXT3 nibbles widen by 17: the nibble repeated.
    const __m128i nibbles = spread_codes(le64(block), 4, 0x0F0F0F0F0F0F0F0F);
    return _mm_or_si128(nibbles, _mm_slli_epi16(nibbles, 4));
}

template <TextureFormat format>
SHUFFLE_TARGET inline void shuffle_block(const std::uint8_t* block, std::uint8_t* dest, std::size_t stride)
{
    constexpr bool own_alpha = format != TextureFormat::Dxt1;
    const std::uint8_t* colour = own_alpha ? block + 8 : block;
    const __m128i colours = colour_register(colour, !own_alpha);
    // Four times each texel's 2-bit code, one byte per texel.
    const __m128i picks = spread_codes(le32(colour + 4), 2, 0x0C0C0C0C0C0C0C0C);
    const __m128i channel_bytes = load(own_alpha ? colour_bytes_rgb : colour_bytes_rgba);
    __m128i alphas = _mm_setzero_si128();
    if constexpr (own_alpha)
        alphas = block_alphas<format>(block);
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y, dest += stride) {
        const __m128i row_picks = _mm_add_epi8(_mm_shuffle_epi8(picks, load(row_spread[y])), channel_bytes);
        __m128i row = _mm_shuffle_epi8(colours, row_picks);
        if constexpr (own_alpha)
            row = _mm_or_si128(row, _mm_shuffle_epi8(alphas, load(row_alpha_place[y])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), row);
    }
}

template <TextureFormat format>
SHUFFLE_TARGET void shuffle_whole_blocks(const std::uint8_t* blocks, std::uint8_t* dest, std::size_t stride,
                                         std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        shuffle_block<format>(blocks + i * block_bytes(format), dest + 16 * i, stride);
}

bool processor_shuffles()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("bmi2");
    }();
    return has;
}
#undef SHUFFLE_TARGET
#endif

template <TextureFormat format>
WholeBlockRun whole_block_run(DxtPath path)
{
#if defined(__x86_64__)
    if (path == DxtPath::Shuffle && processor_shuffles())
        return shuffle_whole_blocks<format>;
#endif
    (void)path;
    return write_whole_blocks<format>;
}

template <TextureFormat format>
std::vector<std::uint8_t> decode_dxt_as(const Mip& mip, DxtPath path)
{
    const std::size_t width = mip.width;
    const std::size_t height = mip.height;
    std::vector<std::uint8_t> out(width * height * 4);
    const std::size_t across = (width + 3) / 4;
    const std::size_t down = (height + 3) / 4;
    const std::size_t stride = width * 4;
    const WholeBlockRun whole_blocks = whole_block_run<format>(path);
    const std::uint8_t* block = mip.data.data();
    for (std::size_t by = 0; by < down; ++by) {
        const std::size_t rows = std::min<std::size_t>(4, height - 4 * by);
        std::uint8_t* dest = out.data() + 4 * by * stride;
        // Whole blocks take the fast form; those on the right and bottom edges of odd sizes are
        // cut to the image.
        const std::size_t whole = rows == 4 ? width / 4 : 0;
        whole_blocks(block, dest, stride, whole);
        block += whole * block_bytes(format);
        dest += 16 * whole;
        for (std::size_t bx = whole; bx < across; ++bx, block += block_bytes(format), dest += 16)
            write_block<format>(block, dest, stride, rows, std::min<std::size_t>(4, width - 4 * bx));
    }
    return out;
}

std::vector<std::uint8_t> decode_dxt(TextureFormat format, const Mip& mip, DxtPath path)
{
    switch (format) {
    case TextureFormat::Dxt1: return decode_dxt_as<TextureFormat::Dxt1>(mip, path);
    case TextureFormat::Dxt3: return decode_dxt_as<TextureFormat::Dxt3>(mip, path);
    default: return decode_dxt_as<TextureFormat::Dxt5>(mip, path);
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

DxtPath fastest_dxt_path()
{
#if defined(__x86_64__)
    if (processor_shuffles())
        return DxtPath::Shuffle;
#endif
    return DxtPath::Portable;
}

std::optional<std::vector<std::uint8_t>> decode_mip(TextureFormat format, const Mip& mip,
                                                     std::optional<std::span<const PaletteColor>> palette)
{
    return decode_mip_on(DxtPath::Shuffle, format, mip, palette);
}

std::optional<std::vector<std::uint8_t>> decode_mip_on(DxtPath path, TextureFormat format, const Mip& mip,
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
    default: return decode_dxt(format, mip, path);
    }
}

} // namespace pkg_assets::texture

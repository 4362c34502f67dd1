#pragma once
// Words drawn with FreeType from DejaVu Sans (as Debian installs it): the
// sample's bitmap fonts and the words on its pictures.
#include "sample_parts.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace havenrun::sample {

inline constexpr const char* SAMPLE_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Coverage (0 to 255) of a one-channel picture.
struct Coverage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> alpha;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const
    {
        return x < width && y < height ? alpha[std::size_t{y} * width + x] : 0;
    }
};

// One page of a bitmap font: a cell per character (0 to 255, Latin-1) as wide
// as the character's advance and as high as the line, the glyph drawn at its
// bearing on the baseline; control characters have no cell.
struct GlyphSheet {
    Coverage page;
    std::vector<t::GlyphSpec> glyphs;
};

// The sheet of DejaVu Sans at `pixel_size` pixels (its em) for printable
// Latin-1, emboldened (each cell a little wider) when asked.
GlyphSheet glyph_sheet(std::uint32_t pixel_size, bool bold = false);

// One line of UTF-8 `text` as coverage, `pixel_size` pixels a line, bold when asked.
Coverage text_coverage(std::string_view text, std::uint32_t pixel_size, bool bold = false);

// `ground` with `words` laid over it (centred at `centre`, a fraction of the
// picture): `ink` where the glyphs cover it, `edge` in a ring around them.
using TexelAt = std::function<Texel(std::uint32_t, std::uint32_t)>;
TexelAt with_words(TexelAt ground, const Coverage& words, std::array<float, 2> centre, std::uint32_t width,
                   std::uint32_t height, Texel ink, Texel edge);

} // namespace havenrun::sample

/*
 * Renders characters through FreeType into one-channel coverage and lays such coverage over
 * pictures. glyph_sheet() and text_coverage() each open a face of their own, measure the line,
 * then render and blit one glyph at a time. A face has a single glyph slot that the next load
 * overwrites, so bitmap and advance are read before moving on. with_words() needs no font: it
 * wraps a ground function in another that blends in finished coverage.
 */
#include "sample_text.hpp"

#include "pkg_assets/text_read.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace havenrun::sample {
namespace {

constexpr std::uint32_t PAGE_WIDTH = 256;
constexpr std::uint32_t FIRST_PRINTABLE = 32, LAST_CONTROL = 159, LAST_CODE = 255;

// The library and the face, released together.
struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face()
    {
        // The face goes first: FT_Done_FreeType() also discards the library's faces, so closing a
        // face after it would touch freed memory.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

std::unique_ptr<Face> open_face(std::uint32_t pixel_size)
{
    // The owner exists before the first FreeType call, so a throw further down still releases
    // whatever was opened by then.
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0)
        throw std::runtime_error("the font library cannot start");
    if (FT_New_Face(face->library, SAMPLE_FONT_FILE, 0, &face->face) != 0)
        throw std::runtime_error(std::string("the sample's words are drawn from DejaVu Sans, which is missing: ") +
                                 SAMPLE_FONT_FILE + " (scripts/setup installs fonts-dejavu-core)");
    if (FT_Set_Pixel_Sizes(face->face, 0, pixel_size) != 0)
        throw std::runtime_error("DejaVu Sans cannot be set to " + std::to_string(pixel_size) + " pixels");
    return face;
}

long whole_pixels(FT_Pos value_26_6)
{
    // FreeType counts 64 units to a pixel; adding 32 before the shift rounds to the nearest. 100
    // units (1.56 pixels) give 132 >> 6 = 2, and 95 give 127 >> 6 = 1.
    return (value_26_6 + 32) >> 6;
}

// The glyph of `code` rendered (anti-aliased) into the face's slot, emboldened when asked.
bool render(FT_Face face, char32_t code, bool bold)
{
    if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0)
        return false;
    // The strength is in 64ths of a pixel, so y_ppem * 4 is a sixteenth of the em: 176 units, or
    // 2.75 pixels, at 44. It has to happen before rendering, while the slot still holds an
    // outline. The slot's advance stays as it was, which is why the callers widen it themselves.
    if (bold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, face->size->metrics.y_ppem * 4);
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

// Adds the rendered glyph's coverage into `out` with its pen at (x, baseline).
void blit(Coverage& out, const FT_GlyphSlot slot, long x, long baseline)
{
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const long px = x + slot->bitmap_left + static_cast<long>(col);
            // bitmap_top counts upwards from the baseline while rows count downwards, hence the
            // subtraction.
            const long py = baseline - slot->bitmap_top + static_cast<long>(row);
            if (px < 0 || py < 0 || px >= static_cast<long>(out.width) || py >= static_cast<long>(out.height))
                continue;
            std::uint8_t& cell = out.alpha[static_cast<std::size_t>(py) * out.width + static_cast<std::size_t>(px)];
            // The larger value wins, so overlapping glyphs neither wrap past 255 nor wipe each
            // other out. Rows are stepped by the pitch, which may be wider than the bitmap.
            cell = std::max(cell, bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col]);
        }
}

struct LineMetrics {
    long ascent, height;
};

LineMetrics line_metrics(FT_Face face)
{
    const long ascent = whole_pixels(face->size->metrics.ascender);
    // FreeType's descender is negative below the baseline, so it is negated to get a depth.
    const long descent = whole_pixels(-face->size->metrics.descender);
    return {ascent, std::max(1L, ascent + descent)};
}

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        // Bytes that do not decode become a question mark and one byte is skipped, so the loop
        // moves on even when the length is 0.
        codes.push_back(length == 0 ? U'?' : code);
        at += std::max<std::size_t>(length, 1);
    }
    return codes;
}

} // namespace

GlyphSheet glyph_sheet(std::uint32_t pixel_size, bool bold)
{
    const auto face = open_face(pixel_size);
    const LineMetrics line = line_metrics(face->face);
    // First the cells' widths, packed into rows of the page.
    struct Cell {
        std::uint32_t code, x, y, width;
    };
    std::vector<Cell> cells;
    std::uint32_t x = 0, y = 0;
    for (std::uint32_t code = FIRST_PRINTABLE; code <= LAST_CODE; ++code) {
        if (code >= 127 && code <= LAST_CONTROL)
            continue;
        if (FT_Load_Char(face->face, code, FT_LOAD_DEFAULT) != 0)
            continue;
        // Bold cells grow by a twelfth of the size in whole pixels: 3 at 44, and nothing below 12.
        const auto width = static_cast<std::uint32_t>(std::max(1L, whole_pixels(face->face->glyph->advance.x))) +
                           (bold ? pixel_size / 12 : 0);
        // A cell may end exactly at the page's edge. At x = 250 a cell 10 wide would reach 260, so
        // it opens the next row instead.
        if (x + width > PAGE_WIDTH) {
            x = 0;
            y += static_cast<std::uint32_t>(line.height);
        }
        cells.push_back({code, x, y, width});
        x += width;
    }
    GlyphSheet sheet;
    sheet.page.width = PAGE_WIDTH;
    sheet.page.height = y + static_cast<std::uint32_t>(line.height);
    sheet.page.alpha.assign(std::size_t{sheet.page.width} * sheet.page.height, 0);
    // Indexed by character code, so codes without a cell keep a default entry.
    sheet.glyphs.assign(LAST_CODE + 1, t::GlyphSpec{});
    for (const Cell& cell : cells) {
        // Each glyph is clipped to its own cell, so that filtering never bleeds a neighbour in.
        Coverage glyph{cell.width, static_cast<std::uint32_t>(line.height),
                       std::vector<std::uint8_t>(std::size_t{cell.width} * static_cast<std::size_t>(line.height), 0)};
        // A glyph that fails to render leaves its cell blank but keeps its place and width.
        if (render(face->face, cell.code, bold))
            blit(glyph, face->face->glyph, 0, line.ascent);
        for (std::uint32_t gy = 0; gy < glyph.height; ++gy)
            for (std::uint32_t gx = 0; gx < glyph.width; ++gx)
                sheet.page.alpha[std::size_t{cell.y + gy} * sheet.page.width + cell.x + gx] = glyph.at(gx, gy);
        sheet.glyphs[cell.code] = {static_cast<std::int32_t>(cell.x), static_cast<std::int32_t>(cell.y),
                                   static_cast<std::int32_t>(cell.width), static_cast<std::int32_t>(line.height), 0};
    }
    return sheet;
}

Coverage text_coverage(std::string_view text, std::uint32_t pixel_size, bool bold)
{
    const auto face = open_face(pixel_size);
    const LineMetrics line = line_metrics(face->face);
    const std::vector<char32_t> codes = code_points(text);
    long width = 0;
    for (const char32_t code : codes)
        if (FT_Load_Char(face->face, code, FT_LOAD_DEFAULT) == 0)
            width += whole_pixels(face->face->glyph->advance.x) + (bold ? pixel_size / 12 : 0);
    // Text without any loadable glyph still yields one empty column.
    Coverage out{static_cast<std::uint32_t>(std::max(1L, width)), static_cast<std::uint32_t>(line.height), {}};
    out.alpha.assign(std::size_t{out.width} * out.height, 0);
    long pen = 0;
    for (const char32_t code : codes) {
        if (!render(face->face, code, bold))
            continue;
        blit(out, face->face->glyph, pen, line.ascent);
        // The pen moves by the same sum as the measuring loop above; if the two differed, the last
        // glyphs would be cut off or leave a gap.
        pen += whole_pixels(face->face->glyph->advance.x) + (bold ? pixel_size / 12 : 0);
    }
    return out;
}

namespace {

std::uint8_t mix(std::uint8_t a, std::uint8_t b, std::uint32_t weight)
{
    // Adding 127 rounds to the nearest: a = 10, b = 235 and weight 128 give (1270 + 30080 + 127) /
    // 255 = 123. Weight 0 returns a exactly and 255 returns b.
    return static_cast<std::uint8_t>((a * (255 - weight) + b * weight + 127) / 255);
}

Texel mixed(const Texel& under, const Texel& over, std::uint32_t weight)
{
    return {mix(under[0], over[0], weight), mix(under[1], over[1], weight), mix(under[2], over[2], weight),
            mix(under[3], over[3], weight)};
}

} // namespace

TexelAt with_words(TexelAt ground, const Coverage& words, std::array<float, 2> centre, std::uint32_t width,
                   std::uint32_t height, Texel ink, Texel edge)
{
    // Words 100 wide centred at 0.5 of a 256 wide picture start at 128 - 50 = 78. The result may
    // be negative, and the overhang is then cut.
    const long left = static_cast<long>(centre[0] * static_cast<float>(width)) - static_cast<long>(words.width / 2);
    const long top = static_cast<long>(centre[1] * static_cast<float>(height)) - static_cast<long>(words.height / 2);
    // The coverage is captured by copy and the ground moved in, so the returned function may
    // outlive the arguments.
    return [=, ground = std::move(ground)](std::uint32_t x, std::uint32_t y) {
        const long wx = static_cast<long>(x) - left, wy = static_cast<long>(y) - top;
        const auto cover = [&](long dx, long dy) -> std::uint32_t {
            const long cx = wx + dx, cy = wy + dy;
            // Coverage::at() answers 0 past the right and bottom, but negative positions would
            // turn into huge unsigned ones, so they are caught here.
            return cx < 0 || cy < 0 ? 0 : words.at(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
        };
        std::uint32_t ring = 0;
        for (long dy = -2; dy <= 2; ++dy)
            for (long dx = -2; dx <= 2; ++dx)
                ring = std::max(ring, cover(dx, dy));
        // The edge is laid first because the 5 by 5 maximum also covers the glyph itself; in the
        // other order it would hide the ink.
        return mixed(mixed(ground(x, y), edge, ring), ink, cover(0, 0));
    };
}

} // namespace havenrun::sample

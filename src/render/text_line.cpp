#include "render/text_line.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_read.hpp"

namespace render::text_line {

struct LineFont::Handles {
    pkg_assets::reader::FileBytes bytes; // the face reads from them while it lives
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float size = 0.0f; // the pixel size the face is set to
    ~Handles()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

std::uint8_t channel(float value)
{
    return pkg_assets::saturating_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

long pixels(FT_Pos value_26_6)
{
    return (value_26_6 + 63) >> 6;
}

// Copies one rendered glyph into the picture at the pen, its alpha the coverage.
void blit(LinePicture& picture, const FT_GlyphSlot glyph, long pen_x, long baseline, glm::vec4 color)
{
    const FT_Bitmap& bitmap = glyph->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const long y = baseline - glyph->bitmap_top + static_cast<long>(row);
        if (y < 0 || y >= static_cast<long>(picture.height))
            continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const long x = pen_x + glyph->bitmap_left + static_cast<long>(col);
            if (x < 0 || x >= static_cast<long>(picture.width))
                continue;
            const std::uint8_t coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col];
            std::uint8_t* texel = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4];
            const auto alpha = static_cast<std::uint8_t>(std::round(static_cast<float>(coverage) * std::clamp(color.a, 0.0f, 1.0f)));
            texel[3] = std::max(texel[3], alpha);
        }
    }
}

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        codes.push_back(code);
        at += length;
    }
    return codes;
}

} // namespace

LineFont::LineFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
LineFont::LineFont(LineFont&&) noexcept = default;
LineFont& LineFont::operator=(LineFont&&) noexcept = default;
LineFont::~LineFont() = default;

std::filesystem::path default_font_file()
{
    namespace platform = pkg_assets::platform;
    if constexpr (!platform::IS_WINDOWS)
        return std::filesystem::path(DEFAULT_FONT);
    const auto windows = platform::env_var("WINDIR");
    const std::filesystem::path fonts = platform::path_from_utf8(windows ? *windows : "C:\\Windows") / "Fonts";
    std::error_code ignored;
    if (std::filesystem::is_regular_file(fonts / "DejaVuSans.ttf", ignored))
        return fonts / "DejaVuSans.ttf";
    return fonts / "arial.ttf";
}

std::expected<LineFont, std::string> LineFont::open(const std::filesystem::path& file)
{
    auto handles = std::make_unique<Handles>();
    if (FT_Init_FreeType(&handles->library) != 0)
        return std::unexpected("the font library cannot start");
    // Read through our own reader: FreeType's file names are narrow, which on
    // Windows cannot hold every path.
    auto bytes = pkg_assets::platform::read_file_bytes(file, FONT_FILE_LIMIT);
    if (!bytes)
        return std::unexpected("cannot read the font file " + pkg_assets::platform::path_to_utf8(file) + ": " +
                               bytes.error());
    handles->bytes = std::move(*bytes);
    if (FT_New_Memory_Face(handles->library, handles->bytes.data(), static_cast<FT_Long>(handles->bytes.size()), 0,
                           &handles->face) != 0)
        return std::unexpected("cannot read the font file " + pkg_assets::platform::path_to_utf8(file));
    return LineFont(std::move(handles));
}

LinePicture LineFont::draw(std::string_view text, float pixel_size, glm::vec4 color)
{
    LinePicture picture;
    FT_Face face = handles_->face;
    const auto size = pkg_assets::saturating_cast<FT_UInt>(std::round(std::max(pixel_size, 1.0f)));
    if (handles_->size != static_cast<float>(size)) {
        if (FT_Set_Pixel_Sizes(face, 0, size) != 0)
            return picture;
        handles_->size = static_cast<float>(size);
    }
    const std::vector<char32_t> codes = code_points(text);
    long width = 0;
    for (const char32_t code : codes)
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0)
            width += pixels(face->glyph->advance.x);
    const long ascent = pixels(face->size->metrics.ascender);
    const long descent = pixels(-face->size->metrics.descender);
    if (width <= 0 || ascent + descent <= 0)
        return picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(ascent + descent);
    // Every texel carries the colour, so filtering at the glyphs' edges blends toward it, not toward black.
    picture.rgba.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 0);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = channel(color.r);
        picture.rgba[i + 1] = channel(color.g);
        picture.rgba[i + 2] = channel(color.b);
    }
    long pen = 0;
    for (const char32_t code : codes) {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            continue;
        blit(picture, face->glyph, pen, ascent, color);
        pen += pixels(face->glyph->advance.x);
    }
    return picture;
}

} // namespace render::text_line

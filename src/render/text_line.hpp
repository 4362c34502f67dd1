#pragma once
// One line of text drawn into a picture with a scalable system font
// (FreeType), for UI nodes that show plain text.
#include <glm/vec4.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace render::text_line {

// The font the text nodes use: DejaVu Sans as Debian installs it.
inline constexpr std::string_view DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The font file to open: DEFAULT_FONT; on Windows DejaVu Sans in the
// system's font folder when installed there, else Arial, which Windows has.
std::filesystem::path default_font_file();
// Larger font files are not read.
inline constexpr std::uint64_t FONT_FILE_LIMIT = std::uint64_t{64} << 20;

// A line's picture: RGBA bytes, rows top to bottom, the text colour with the
// glyphs' coverage as alpha (straight alpha).
struct LinePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A loaded font face. Move-only; its FreeType handles close with it.
class LineFont {
public:
    // Opens the font file; the error names what failed.
    static std::expected<LineFont, std::string> open(const std::filesystem::path& file);
    LineFont(LineFont&&) noexcept;
    LineFont& operator=(LineFont&&) noexcept;
    ~LineFont();

    // The line (UTF-8; malformed bytes draw nothing) at a pixel size, in a
    // colour (sRGB, straight alpha). The picture is one line high (ascent
    // plus descent) and as wide as the pen's advance; an empty text gives a
    // picture of width 0.
    LinePicture draw(std::string_view text, float pixel_size, glm::vec4 color);

private:
    struct Handles;
    explicit LineFont(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

} // namespace render::text_line

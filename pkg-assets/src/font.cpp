/*
 * Reads a font export into glyph rectangles, texture references, kerning and an optional character
 * remap, then answers which glyph draws a character. The fields are read strictly in stored order
 * through one shared reader, so a wrong size anywhere shifts all that follows. The first failure
 * ends the read, and no partly filled font is returned. The look-up works on the finished font and
 * reads no package data.
 */
#include "pkg_assets/texture.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pkg_assets::texture {
namespace {

using reader::ByteReader;
using reader::Result;

// The limits are inclusive: 65536 passes and 65537 is an error. 65536 is also how many different
// values the 16-bit numbers in a remap pair can take.
constexpr std::int32_t max_characters = 65536;
constexpr std::int32_t max_textures = 256;
constexpr std::int32_t max_remaps = 65536;

// A compact count within 0..limit, or the "bad <what> count" error.
Result<std::size_t> read_limited_count(ByteReader& reader, std::int32_t limit, std::string_view what)
{
    const auto count = reader::read_compact_index(reader);
    if (!count)
        return std::unexpected(count.error());
    if (*count < 0 || *count > limit)
        return std::unexpected(reader.error(fmt::format("bad {} count {}", what, *count)));
    return static_cast<std::size_t>(*count);
}

// Takes four 32-bit numbers and one byte, 17 bytes in all. Sizes are stored as found, even zero or
// negative; font_glyph filters those.
Result<FontGlyph> read_glyph(ByteReader& reader)
{
    FontGlyph glyph;
    for (std::int32_t* field : {&glyph.start_u, &glyph.start_v, &glyph.u_size, &glyph.v_size}) {
        const auto value = reader::read_i32(reader);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }
    const auto page = reader::read_u8(reader);
    if (!page)
        return std::unexpected(page.error());
    glyph.texture_index = *page;
    return glyph;
}

Result<std::pair<std::uint16_t, std::uint16_t>> read_remap(ByteReader& reader)
{
    const auto character = reader::read_u16(reader);
    if (!character)
        return std::unexpected(character.error());
    const auto glyph = reader::read_u16(reader);
    if (!glyph)
        return std::unexpected(glyph.error());
    return std::pair{*character, *glyph};
}

} // namespace

Result<Font> read_font(const Package& package, std::size_t export_index)
{
    // The property list's values are not used, but parsing it moves the reader to the font data
    // that follows.
    ByteReader reader(package::export_data(package, export_index));
    if (auto list = properties::parse_property_list(package, reader); !list)
        return std::unexpected(list.error());
    Font font;
    const auto characters = read_limited_count(reader, max_characters, "character");
    if (!characters)
        return std::unexpected(characters.error());
    // The limits above bound these reservations to about a megabyte.
    font.characters.reserve(*characters);
    for (std::size_t i = 0; i < *characters; ++i) {
        auto glyph = read_glyph(reader);
        if (!glyph)
            return std::unexpected(glyph.error());
        font.characters.push_back(*glyph);
    }
    const auto textures = read_limited_count(reader, max_textures, "texture");
    if (!textures)
        return std::unexpected(textures.error());
    auto refs = package::read_object_refs(reader, static_cast<std::int64_t>(*textures));
    if (!refs)
        return std::unexpected(refs.error());
    font.textures = std::move(*refs);
    const auto kerning = reader::read_i32(reader);
    if (!kerning)
        return std::unexpected(kerning.error());
    font.kerning = *kerning;
    const auto remaps = read_limited_count(reader, max_remaps, "remap");
    if (!remaps)
        return std::unexpected(remaps.error());
    font.remap.reserve(*remaps);
    for (std::size_t i = 0; i < *remaps; ++i) {
        auto pair = read_remap(reader);
        if (!pair)
            return std::unexpected(pair.error());
        font.remap.push_back(*pair);
    }
    const auto flag = reader::read_u32(reader);
    if (!flag)
        return std::unexpected(flag.error());
    font.is_remapped = *flag != 0;
    // Bytes left at the end mean the data does not have the layout assumed here, so the whole font
    // is refused.
    if (!reader.at_end())
        return std::unexpected(reader.error(fmt::format("{} bytes left over", reader.remaining())));
    return font;
}

// Without remapping, the character is itself the glyph index. With it, a pair (8364, 130) makes
// character 8364 use glyph 130, and a character without a pair has no glyph.
std::optional<FontGlyph> font_glyph(const Font& font, std::uint32_t character)
{
    std::size_t glyph_number = character;
    if (font.is_remapped) {
        // A linear search in stored order, so the first of two pairs for one character wins.
        // Characters above 65535 cannot match a 16-bit key.
        const auto match = std::find_if(font.remap.begin(), font.remap.end(),
                                        [character](const auto& pair) { return pair.first == character; });
        if (match == font.remap.end())
            return std::nullopt;
        glyph_number = match->second;
    }
    if (glyph_number >= font.characters.size())
        return std::nullopt;
    const FontGlyph& glyph = font.characters[glyph_number];
    // A glyph without area counts as no glyph, just like an index past the end.
    if (glyph.u_size <= 0 || glyph.v_size <= 0)
        return std::nullopt;
    return glyph;
}

} // namespace pkg_assets::texture

#pragma once
// Texture and Palette exports, their mips, and bitmap fonts.
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/texture_decode.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pkg_assets::texture {

using package::ObjectRef;
using package::Package;

struct Texture {
    ObjectRef palette;                  // null without an object Palette property
    std::vector<Mip> mips;              // file order
    properties::PropertyList properties; // callers read further properties here
    std::size_t bytes_after_mips = 0;
    TextureFormat format = TextureFormat::P8;
};

// The first mip of a referenced texture with what decoding it needs.
struct TopMip {
    std::vector<std::uint8_t> data;
    std::vector<PaletteColor> palette; // empty unless P8 with a readable palette
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::P8;
};

reader::Result<Texture> read_texture(const Package& package, std::size_t export_index);
reader::Result<std::vector<PaletteColor>> read_palette(const Package& package, std::size_t export_index);

// The first mip of the texture a reference names, with its palette for P8; none on any failure.
std::optional<TopMip> read_top_mip(const package_set::PackageSet& set, const package::SharedPackage& package,
                                   ObjectRef ref);
// The density, scale and colour maps of one terrain decoration layer, in that order.
std::array<std::optional<TopMip>, 3> deco_layer_maps(const package_set::PackageSet& set,
                                                     const package::SharedPackage& package, ObjectRef density_map,
                                                     ObjectRef scale_map, ObjectRef color_map);

// ---- bitmap fonts ----

struct FontGlyph {
    std::int32_t start_u = 0;
    std::int32_t start_v = 0;
    std::int32_t u_size = 0;
    std::int32_t v_size = 0;
    std::uint8_t texture_index = 0;
};

struct Font {
    std::vector<FontGlyph> characters;
    std::vector<ObjectRef> textures;
    std::int32_t kerning = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> remap; // (character, glyph)
    bool is_remapped = false;
};

reader::Result<Font> read_font(const Package& package, std::size_t export_index);
// The rectangle that draws a character, or none.
std::optional<FontGlyph> font_glyph(const Font& font, std::uint32_t character);

} // namespace pkg_assets::texture

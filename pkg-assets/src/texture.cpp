/*
 * Turns the bytes of a package export into a texture with its mips, or into a palette of four-byte
 * colours. Both readers first get past the export's property list, then read a count and the data
 * behind it from one ByteReader, so the order of reads is the layout of the format. Counts and
 * lengths are checked before they size an allocation or a read. The first failure ends the read
 * and is returned as the error, with no partial result.
 */
#include "pkg_assets/texture.hpp"

#include "asset_properties.hpp"

#include <fmt/format.h>

namespace pkg_assets::texture {
namespace {

using reader::ByteReader;
using reader::Result;

constexpr std::int32_t max_mips = 20;
// Compared with the OR of both sides less one, so it must stay a power of two. A side of 8192
// gives 8191 and passes, 8193 gives 8192 and fails, and 0 wraps to 0xFFFFFFFF and fails too.
constexpr std::uint32_t max_mip_side = 8192;
constexpr std::int32_t max_palette_colours = 256;

TextureFormat format_of(const properties::PropertyList& list, const Package& package)
{
    const auto* value = asset_properties::property_as<properties::Byte>(list, package, "Format");
    // A missing property means P8. The byte is cast unchecked, so values without a named format
    // can come out; format_text and decode_mip cope with them.
    return value ? static_cast<TextureFormat>(value->value) : TextureFormat::P8;
}

Result<Mip> read_mip(ByteReader& reader)
{
    if (auto skip = reader::read_u32(reader); !skip)
        return std::unexpected(skip.error());
    const auto length = reader::read_compact_index(reader);
    if (!length)
        return std::unexpected(length.error());
    // The sign test must come first: a negative length cast to size_t would become huge.
    if (*length < 0 || static_cast<std::size_t>(*length) > reader.remaining())
        return std::unexpected(reader.error(fmt::format("mip data length {} does not fit", *length)));
    const auto data = reader::read_bytes(reader, static_cast<std::size_t>(*length));
    if (!data)
        return std::unexpected(data.error());
    Mip mip;
    mip.data.assign(data->begin(), data->end());
    const auto width = reader::read_u32(reader);
    if (!width)
        return std::unexpected(width.error());
    const auto height = reader::read_u32(reader);
    if (!height)
        return std::unexpected(height.error());
    for (int i = 0; i < 2; ++i)
        if (auto skip = reader::read_u8(reader); !skip)
            return std::unexpected(skip.error());
    // Sizes print signed, as the other numbers of these messages do.
    if (((*width - 1) | (*height - 1)) >= max_mip_side)
        return std::unexpected(reader.error(fmt::format("implausible mip size {}x{}", static_cast<std::int32_t>(*width),
                                                        static_cast<std::int32_t>(*height))));
    mip.width = *width;
    mip.height = *height;
    return mip;
}

} // namespace

Result<Texture> read_texture(const Package& package, std::size_t export_index)
{
    auto list = properties::export_properties(package, export_index);
    if (!list)
        return std::unexpected(list.error());
    Texture texture;
    texture.format = format_of(*list, package);
    if (const auto* palette = asset_properties::property_as<properties::Object>(*list, package, "Palette"))
        texture.palette = palette->ref;
    ByteReader reader(package::export_data(package, export_index), list->end);
    const auto count = reader::read_compact_index(reader);
    if (!count)
        return std::unexpected(count.error());
    // Zero passes and gives a texture without mips, so callers must check before taking the first.
    if (*count < 0 || *count > max_mips)
        return std::unexpected(reader.error(fmt::format("implausible mip count {}", *count)));
    texture.mips.reserve(static_cast<std::size_t>(*count));
    for (std::int32_t i = 0; i < *count; ++i) {
        auto mip = read_mip(reader);
        if (!mip)
            return std::unexpected(mip.error());
        texture.mips.push_back(std::move(*mip));
    }
    texture.bytes_after_mips = reader.remaining();
    // Moved last, since the format, the palette reference and the reader's start all come from the
    // list.
    texture.properties = std::move(*list);
    return texture;
}

Result<std::vector<PaletteColor>> read_palette(const Package& package, std::size_t export_index)
{
    ByteReader reader(package::export_data(package, export_index));
    if (auto list = properties::parse_property_list(package, reader); !list)
        return std::unexpected(list.error());
    const auto count = reader::read_compact_index(reader);
    if (!count)
        return std::unexpected(count.error());
    if (*count < 0 || *count > max_palette_colours)
        return std::unexpected(reader.error(fmt::format("palette has {} colours", *count)));
    // At most 256 * 4 = 1024 bytes, so the product can't overflow.
    const auto bytes = reader::read_bytes(reader, static_cast<std::size_t>(*count) * 4);
    if (!bytes)
        return std::unexpected(bytes.error());
    std::vector<PaletteColor> colours(static_cast<std::size_t>(*count));
    for (std::size_t i = 0; i < colours.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c)
            colours[i][c] = (*bytes)[i * 4 + c];
    return colours;
}

} // namespace pkg_assets::texture

// The lighting tail of a Model export: render sections, lightmaps with their
// lights and shadow masks, and the lightmap pages with their stored pixels.
#include "pkg_assets/bsp.hpp"
#include "asset_try.hpp"

#include <fmt/format.h>

namespace pkg_assets::bsp {
namespace {

using reader::Result;

// Largest width or height accepted for a lightmap page that holds pixels; 4096 itself passes.
constexpr std::uint32_t max_lightmap_page_side = 4096;

// Moves the reader without touching the bytes. The count is 64 bits wide so that callers can pass
// a product; once it is known to fit in what is left, the cast to size_t loses nothing. On failure
// the reader stays where it was.
Result<void> skip(ByteReader& in, std::uint64_t count)
{
    if (count > in.remaining())
        return std::unexpected(ReadError{reader::UnexpectedEnd{static_cast<std::size_t>(count), in.remaining()},
                                         in.position()});
    in.set_position(in.position() + static_cast<std::size_t>(count));
    return {};
}

// Compact indices vary in length, so they have to be read one by one; a fixed byte skip would lose
// the place.
Result<void> skip_compacts(ByteReader& in, int count)
{
    for (int i = 0; i < count; ++i)
        ASSET_TRY(reader::read_compact_index(in));
    return {};
}

// Bounds and leaf hulls: counted blocks passed over whole.
Result<void> skip_counted(ByteReader& in, std::string_view label, std::size_t element_size)
{
    ASSET_TRY_ASSIGN(auto count, read_count(in, label, element_size));
    return skip(in, static_cast<std::uint64_t>(count) * element_size);
}

// Walks a counted block whose elements have no fixed size. `each` must consume exactly one
// element, and its first error ends the walk.
template <typename Each>
Result<void> for_each_counted(ByteReader& in, std::string_view label, std::size_t min_size, Each each)
{
    ASSET_TRY_ASSIGN(auto count, read_count(in, label, min_size));
    for (std::int32_t i = 0; i < count; ++i)
        ASSET_TRY(each(in));
    return {};
}

// The bytes are copied into a vector, so the result does not depend on the reader's data. A count
// of 0 gives an empty vector.
Result<std::vector<std::uint8_t>> read_counted_bytes(ByteReader& in, std::string_view label)
{
    ASSET_TRY_ASSIGN(auto count, read_count(in, label, 1));
    ASSET_TRY_ASSIGN(auto bytes, reader::read_bytes(in, static_cast<std::size_t>(count)));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A vertex is ten floats, 40 bytes: position, two pairs of coordinates and a trailing vector.
// read_section uses that size to test its count.
Result<BspSectionVertex> read_section_vertex(ByteReader& in)
{
    BspSectionVertex vertex;
    ASSET_TRY_ASSIGN(auto position, read_vector(in));
    ASSET_TRY_ASSIGN(auto u0, reader::read_f32(in));
    ASSET_TRY_ASSIGN(auto v0, reader::read_f32(in));
    ASSET_TRY_ASSIGN(auto u1, reader::read_f32(in));
    ASSET_TRY_ASSIGN(auto v1, reader::read_f32(in));
    ASSET_TRY_ASSIGN(auto trailing, read_vector(in));
    vertex.position = position;
    vertex.texture_coords = {u0, v0};
    vertex.lightmap_coords = {u1, v1};
    vertex.trailing = trailing;
    return vertex;
}

// Of the values after the vertices, two are dropped. The page number is signed and kept as read;
// check_section_pages tests it once the pages are known.
Result<BspSection> read_section(ByteReader& in)
{
    BspSection section;
    ASSET_TRY_ASSIGN(auto count, read_count(in, "section vertex", 40));
    section.vertices.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(auto vertex, read_section_vertex(in));
        section.vertices.push_back(vertex);
    }
    ASSET_TRY(reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto material, package::read_object_ref(in));
    ASSET_TRY(reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto kept, reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto page, reader::read_i32(in));
    section.material = material;
    section.kept_value = kept;
    section.lightmap_texture = page;
    return section;
}

// The mask bytes come before the seven values that describe them. Those values are kept as stored
// and not compared with the length of `shadow_bits`, so code that indexes the mask has to do that
// itself.
Result<LightmapLight> read_lightmap_light(ByteReader& in)
{
    LightmapLight light;
    ASSET_TRY_ASSIGN(auto actor, package::read_object_ref(in));
    ASSET_TRY_ASSIGN(auto bits, read_counted_bytes(in, "shadow bit"));
    light.actor = actor;
    light.shadow_bits = std::move(bits);
    ASSET_TRY_ASSIGN(auto first, reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto mask_rows, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto row_bytes, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto min_x, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto min_y, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto max_x, reader::read_i32(in));
    ASSET_TRY_ASSIGN(auto max_y, reader::read_i32(in));
    light.first_value = first;
    light.mask_rows = mask_rows;
    light.row_bytes = row_bytes;
    light.min_x = min_x;
    light.min_y = min_y;
    light.max_x = max_x;
    light.max_y = max_y;
    return light;
}

Result<Lightmap> read_lightmap(ByteReader& in)
{
    Lightmap lightmap;
    // The table lists the fields in stored order; changing that order would put values into the
    // wrong fields without any error.
    std::int32_t* const fields[] = {&lightmap.first_index, &lightmap.surface, &lightmap.zone, &lightmap.offset_x,
                                    &lightmap.offset_y, &lightmap.width, &lightmap.height};
    for (std::int32_t* field : fields) {
        ASSET_TRY_ASSIGN(auto value, reader::read_compact_index(in));
        *field = value;
    }
    ASSET_TRY(skip(in, 64));
    ASSET_TRY_ASSIGN(auto origin, read_vector(in));
    ASSET_TRY_ASSIGN(auto axis_x, read_vector(in));
    ASSET_TRY_ASSIGN(auto axis_y, read_vector(in));
    lightmap.origin = origin;
    lightmap.axis_x = axis_x;
    lightmap.axis_y = axis_y;
    // 29 is a lower bound: a light with an empty mask takes 30 bytes, a one-byte reference, a
    // one-byte count and seven 32-bit values.
    ASSET_TRY_ASSIGN(auto count, read_count(in, "lightmap light", 29));
    lightmap.lights.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(auto light, read_lightmap_light(in));
        lightmap.lights.push_back(std::move(light));
    }
    // These two values are not kept but end the record; without reading them the next lightmap
    // would start too early.
    ASSET_TRY(reader::read_compact_index(in));
    ASSET_TRY(reader::read_u32(in));
    return lightmap;
}

// Reads one page and keeps its pixels if they are current. All fields are read before that is
// decided, so the reader ends at the next page either way.
Result<LightmapTexture> read_lightmap_texture(ByteReader& in)
{
    LightmapTexture texture;
    ASSET_TRY(reader::read_compact_index(in));
    ASSET_TRY_ASSIGN(auto count, read_count(in, "lightmap index", 4));
    texture.lightmaps.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ASSET_TRY_ASSIGN(auto index, reader::read_i32(in));
        texture.lightmaps.push_back(index);
    }
    ASSET_TRY(skip(in, 8));
    ASSET_TRY_ASSIGN(auto stamp, reader::read_u32(in));
    std::vector<std::vector<std::uint8_t>> mips;
    for (int i = 0; i < 2; ++i) {
        ASSET_TRY(reader::read_u32(in));
        ASSET_TRY_ASSIGN(auto mip, read_counted_bytes(in, "lightmap mip"));
        mips.push_back(std::move(mip));
    }
    ASSET_TRY_ASSIGN(auto format, reader::read_u8(in));
    ASSET_TRY_ASSIGN(auto width, reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto height, reader::read_u32(in));
    ASSET_TRY_ASSIGN(auto data_stamp, reader::read_u32(in));
    texture.format = format;
    // Pixels count as current when both stamps agree and at least one of the two mips has bytes.
    // Stamps 5 and 5 with mips of 16 and 0 bytes are current; stamps 5 and 4 are not, nor are
    // equal stamps with two empty mips.
    const bool current = stamp == data_stamp && (!mips[0].empty() || !mips[1].empty());
    // A page that is not current is no error: it comes back with its lightmap indices, format and
    // both stamps, while mips and size keep their defaults. Returning before the size test lets
    // such a page store any size, 0 x 0 included.
    if (!current) {
        texture.stamp = stamp;
        texture.data_stamp = data_stamp;
        return texture;
    }
    if (width < 1 || width > max_lightmap_page_side || height < 1 || height > max_lightmap_page_side)
        return std::unexpected(in.error(fmt::format("implausible lightmap size {} x {}", width, height)));
    texture.mips = std::move(mips);
    texture.width = width;
    texture.height = height;
    texture.stamp = stamp;
    texture.data_stamp = stamp;
    return texture;
}

// Sections are stored before the pages they name, so this runs after both are read. A negative
// page number passes, so users of a section must test the sign before indexing; with 3 pages, 2
// passes and 3 fails.
Result<void> check_section_pages(const BspLighting& lighting, const ByteReader& at)
{
    const std::size_t pages = lighting.lightmap_textures.size();
    for (std::size_t i = 0; i < lighting.sections.size(); ++i) {
        const std::int32_t page = lighting.sections[i].lightmap_texture;
        if (page >= 0 && static_cast<std::size_t>(page) >= pages)
            return std::unexpected(at.error(fmt::format("section {} lightmap texture {} >= {}", i, page, pages)));
    }
    return {};
}

} // namespace

// `model` must come from read_model on the same export, because its end position is where this
// reading starts. The blocks have no offsets of their own: each begins where the previous one
// ended, so those that are not kept must still be passed over exactly.
Result<BspLighting> read_model_tail(const Package& package, std::size_t export_index, const BspModel& model)
{
    ByteReader in(package::export_data(package, export_index));
    ASSET_TRY(reader::seek(in, model.end_position));
    ASSET_TRY(skip_counted(in, "bounds", 25));
    ASSET_TRY(skip_counted(in, "leaf hull", 4));
    // A leaf is three compacts and 8 bytes, at least 3 + 8 = 11.
    ASSET_TRY(for_each_counted(in, "leaf", 11, [](ByteReader& r) -> Result<void> {
        ASSET_TRY(skip_compacts(r, 3));
        return skip(r, 8);
    }));
    ASSET_TRY(for_each_counted(in, "light", 1, [](ByteReader& r) { return skip_compacts(r, 1); }));
    ASSET_TRY(skip(in, 8));

    BspLighting lighting;
    // The minimum sizes here are lower bounds. A section without vertices takes 18 bytes and
    // passes the test for 17.
    ASSET_TRY_ASSIGN(auto section_count, read_count(in, "section", 17));
    lighting.sections.reserve(static_cast<std::size_t>(section_count));
    for (std::int32_t i = 0; i < section_count; ++i) {
        ASSET_TRY_ASSIGN(auto section, read_section(in));
        lighting.sections.push_back(std::move(section));
    }
    ASSET_TRY_ASSIGN(auto lightmap_count, read_count(in, "lightmap", 100));
    lighting.lightmaps.reserve(static_cast<std::size_t>(lightmap_count));
    for (std::int32_t i = 0; i < lightmap_count; ++i) {
        ASSET_TRY_ASSIGN(auto lightmap, read_lightmap(in));
        lighting.lightmaps.push_back(std::move(lightmap));
    }
    ASSET_TRY_ASSIGN(auto texture_count, read_count(in, "lightmap texture", 1));
    lighting.lightmap_textures.reserve(static_cast<std::size_t>(texture_count));
    for (std::int32_t i = 0; i < texture_count; ++i) {
        ASSET_TRY_ASSIGN(auto texture, read_lightmap_texture(in));
        lighting.lightmap_textures.push_back(std::move(texture));
    }
    // The lightmap textures must end the export. Bytes left over show that some block was read
    // with the wrong layout, so the whole result is refused.
    if (!in.at_end())
        return std::unexpected(
            in.error(fmt::format("{} bytes left after the lightmap textures", in.remaining())));
    ASSET_TRY(check_section_pages(lighting, in));
    return lighting;
}

} // namespace pkg_assets::bsp

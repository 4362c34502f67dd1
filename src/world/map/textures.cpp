/*
 * Turns package textures into engine images, with one pass's cache, byte total, counters and log
 * lists shared through a TextureFetch. fetch_texture looks a texture up by object path, reads it
 * with its palette, uploads stored blocks or decoded RGBA8 levels, and remembers the outcome,
 * failure included. decoded_mips and the upload functions split that work in two: the first
 * returns levels in memory, the others make an image of them later. log_texture_lists reports what
 * the fetch has gathered so far, so it belongs after the uploads it should cover.
 */
#include "world/map/textures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/texture.hpp"

namespace world::map {
namespace {

namespace tex = pkg_assets::texture;
namespace props = pkg_assets::properties;
using pkg_assets::package::PackageObject;
using render::gpu::AddressMode;
using render::gpu::PixelFormat;

// The palette is empty both when the texture names none and when the named one could not be
// resolved or read; decoding is then tried without one.
struct ReadTexture {
    tex::Texture texture;
    std::optional<std::vector<tex::PaletteColor>> palette;
};

// Only a failed texture read gives nullopt; a failed palette lookup does not. The object's package
// must be set, as it is dereferenced unchecked.
std::optional<ReadTexture> read_with_palette(const pkg_assets::package_set::PackageSet& set,
                                             const PackageObject& object)
{
    auto texture = tex::read_texture(*object.package, object.index);
    if (!texture)
        return std::nullopt;
    // The texture is moved here, so the palette reference has to be taken from out.texture from
    // now on.
    ReadTexture out{std::move(*texture), std::nullopt};
    if (!out.texture.palette.is_null())
        if (const auto palette = pkg_assets::package_set::resolve_object(set, object.package, out.texture.palette))
            if (auto colours = tex::read_palette(*palette->package, palette->index))
                out.palette = std::move(*colours);
    return out;
}

// Clamps only when the named property exists, is a byte and equals 1. A missing property, another
// type or another value all repeat.
AddressMode clamp_mode(const ReadTexture& read, const pkg_assets::package::Package& package, std::string_view name)
{
    const props::Property* found = props::find_property(read.texture.properties, package, name);
    const auto* mode = found ? std::get_if<props::Byte>(&found->value) : nullptr;
    return mode && mode->value == 1 ? AddressMode::ClampToEdge : AddressMode::Repeat;
}

// Each level halves the first one's sides, rounding down but never below 1. For a 256x64 texture,
// level 7 must be 2x1: 256 >> 7 is 2, and 64 >> 7 is 0, raised to 1.
bool level_has_size(const tex::Mip& mip, std::uint32_t width, std::uint32_t height, std::uint32_t level)
{
    return mip.width == std::max(width >> level, 1u) && mip.height == std::max(height >> level, 1u);
}

// Levels decoded to RGBA8 while their sizes follow the chain and they decode.
std::vector<std::vector<std::uint8_t>> decode_levels(const ReadTexture& read)
{
    const auto& mips = read.texture.mips;
    std::vector<std::vector<std::uint8_t>> levels;
    if (mips.empty())
        return levels;
    std::optional<std::span<const tex::PaletteColor>> palette;
    if (read.palette)
        palette = std::span<const tex::PaletteColor>(*read.palette);
    // Stops at the first misfit instead of skipping it, because a level's place in the result is
    // its mip number. Square levels of 64, 32 and 8 give two levels, since the third should be 16.
    // An empty result means that even the first level failed.
    for (std::uint32_t level = 0; level < mips.size(); ++level) {
        if (!level_has_size(mips[level], mips[0].width, mips[0].height, level))
            break;
        auto pixels = tex::decode_mip(read.texture.format, mips[level], palette);
        if (!pixels)
            break;
        levels.push_back(std::move(*pixels));
    }
    return levels;
}

// An empty result means the format has no block upload here, which sends make_fetched to the RGBA8
// branch.
std::optional<PixelFormat> block_format(tex::TextureFormat format)
{
    switch (format) {
    case tex::TextureFormat::Dxt1:
        return PixelFormat::Bc1;
    case tex::TextureFormat::Dxt3:
        return PixelFormat::Bc2;
    case tex::TextureFormat::Dxt5:
        return PixelFormat::Bc3;
    default:
        return std::nullopt;
    }
}

// Stored block levels while their sizes and lengths follow the chain.
std::vector<const tex::Mip*> block_levels(const ReadTexture& read, PixelFormat format)
{
    const auto& mips = read.texture.mips;
    // These point into read.texture.mips, so the ReadTexture must outlive the returned list.
    std::vector<const tex::Mip*> levels;
    for (std::uint32_t level = 0; level < mips.size(); ++level) {
        // The length is checked as well because image_data joins levels back to back without
        // recording offsets; one short level would shift all that follow. An 8x8 BC1 level, for
        // example, is four blocks of 8 bytes, so 32 bytes.
        if (!level_has_size(mips[level], mips[0].width, mips[0].height, level) ||
            mips[level].data.size() != render::gpu::level_byte_size(format, mips[level].width, mips[level].height))
            break;
        levels.push_back(&mips[level]);
    }
    return levels;
}

// The filters keep the SamplerDesc defaults; a caller that needs another one sets it on the
// result, as load_texture_image does.
render::gpu::SamplerDesc level_sampler(AddressMode u, AddressMode v, std::uint16_t anisotropy)
{
    render::gpu::SamplerDesc sampler;
    sampler.address_u = u;
    sampler.address_v = v;
    sampler.address_w = AddressMode::ClampToEdge;
    sampler.anisotropy = anisotropy;
    return sampler;
}

ImageHandle add_image(core::Assets<render::gpu::Image>& images, render::gpu::ImageData data,
                      const render::gpu::SamplerDesc& sampler)
{
    render::gpu::Image image;
    image.data = std::move(data);
    image.sampler = sampler;
    return images.add(std::move(image));
}

// Joins the levels in the order given, so they must come largest first. bytes_of hides whether a
// level is a pointer to a stored mip or a plain byte vector, and it should return a reference:
// returning by value would copy each level once more before the insert.
template <class Levels, class Bytes>
render::gpu::ImageData image_data(std::uint32_t width, std::uint32_t height, PixelFormat format, const Levels& levels,
                                  Bytes bytes_of)
{
    render::gpu::ImageData data;
    data.width = width;
    data.height = height;
    data.mip_levels = static_cast<std::uint32_t>(levels.size());
    data.format = format;
    for (const auto& level : levels) {
        const auto& bytes = bytes_of(level);
        data.bytes.insert(data.bytes.end(), bytes.begin(), bytes.end());
    }
    return data;
}

// Whether a block texture goes decoded: on a device that would rather have
// it so, while the pass's texture bytes stay within the budget.
bool decode_blocks(const TextureFetch& fetch, const std::vector<tex::Mip>& mips)
{
    if (!fetch.settings.prefer_decoded)
        return false;
    std::uint64_t decoded = 0;
    for (const tex::Mip& mip : mips) {
        // Larger sides stay compressed whatever the budget. Within the limit, one level adds at
        // most 16384 * 16384 * 4 bytes, or 1 GiB.
        if (mip.width > 16384 || mip.height > 16384)
            return false;
        // RGBA8 takes 4 bytes a pixel, so a 1024x1024 level counts as 4 MiB, against 512 KiB
        // stored as BC1.
        decoded += std::uint64_t{mip.width} * mip.height * 4;
    }
    // fetch.bytes holds everything uploaded so far, so the answer depends on load order: early
    // textures may go decoded while later ones stay as blocks once the room is used up. Landing
    // exactly on the budget still counts as within it.
    return fetch.bytes + decoded <= std::uint64_t{decoded_budget};
}

// The fetch is changed only once levels are in hand, so a nullopt return leaves its counters and
// lists as they were.
FetchResult make_fetched(TextureFetch& fetch, const ReadTexture& read, const PackageObject& texture,
                         const std::string& path)
{
    const auto& mips = read.texture.mips;
    if (mips.empty())
        return std::nullopt;
    const std::uint32_t width = mips[0].width, height = mips[0].height;
    const auto& package = *texture.package;
    const AddressMode u = clamp_mode(read, package, "UClampMode");
    const AddressMode v = clamp_mode(read, package, "VClampMode");

    render::gpu::ImageData data;
    const auto format = block_format(read.texture.format);
    // Blocks cover 4x4 pixels, so the first level's sides must be multiples of 4: a 130x64 texture
    // goes decoded because 130 % 4 is 2. decode_blocks comes last and is asked only about textures
    // that could go up as blocks; the other formats are decoded without regard to the budget.
    if (format && fetch.settings.bc_supported && width % 4 == 0 && height % 4 == 0 && !decode_blocks(fetch, mips)) {
        const auto levels = block_levels(read, *format);
        // A first block level of the wrong length ends in no image; the RGBA8 branch is not tried
        // instead.
        if (levels.empty())
            return std::nullopt;
        data = image_data(width, height, *format, levels, [](const tex::Mip* mip) -> const auto& { return mip->data; });
        ++fetch.compressed;
    } else {
        const auto levels = decode_levels(read);
        if (levels.empty())
            return std::nullopt;
        data = image_data(width, height, PixelFormat::Rgba8, levels, [](const auto& level) -> const auto& { return level; });
    }
    // The size has to be taken before data is moved into the image below.
    fetch.bytes += data.bytes.size();
    if (u == AddressMode::ClampToEdge || v == AddressMode::ClampToEdge) {
        // At least one axis clamps here, so equal modes mean both do.
        const char* axes = u == v ? "uv" : u == AddressMode::ClampToEdge ? "u" : "v";
        fetch.clamped.push_back(fmt::format("{}:{}", havenrun::field_value(path), axes));
    }
    ++fetch.uploaded;
    return FetchedTexture{add_image(*fetch.images, std::move(data), level_sampler(u, v, fetch.settings.anisotropy)),
                          width, height};
}

} // namespace

// Anisotropy falls back to 8 only when none is given; an explicit value, such as 1, passes through
// unchanged.
TextureSettings texture_settings(std::optional<std::uint16_t> anisotropy, bool bc_supported, bool prefer_decoded)
{
    return {anisotropy.value_or(8), bc_supported, prefer_decoded};
}

FetchResult fetch_texture(TextureFetch& fetch, const PackageObject& texture)
{
    const std::string path = pkg_assets::package::object_path(texture);
    // Failures are cached too, so a broken texture is read and counted once, and objects with the
    // same path share one image handle.
    if (const auto cached = fetch.cache.find(path); cached != fetch.cache.end())
        return cached->second;
    FetchResult result;
    if (const auto read = read_with_palette(*fetch.set, texture))
        result = make_fetched(fetch, *read, texture, path);
    if (!result)
        ++fetch.failed;
    // Stored after the attempt whatever its outcome; an empty result is what stops a retry.
    fetch.cache.emplace(path, result);
    return result;
}

// Works without the cache and counters of a fetch, so each call reads and decodes the texture
// again.
std::optional<DecodedMips> decoded_mips(const pkg_assets::package_set::PackageSet& set, const PackageObject& texture)
{
    const auto read = read_with_palette(set, texture);
    if (!read)
        return std::nullopt;
    DecodedMips mips;
    mips.levels = decode_levels(*read);
    if (mips.levels.empty())
        return std::nullopt;
    // At least one decoded level proves that mips[0] exists.
    mips.width = read->texture.mips[0].width;
    mips.height = read->texture.mips[0].height;
    mips.address_u = clamp_mode(*read, *texture.package, "UClampMode");
    mips.address_v = clamp_mode(*read, *texture.package, "VClampMode");
    return mips;
}

// Expects RGBA8 levels that follow the chain from mips.width and mips.height. Each call adds a new
// image, uncached and not counted in uploaded, but its bytes do count and leave less budget for
// decode_blocks.
ImageHandle upload_levels(TextureFetch& fetch, const DecodedMips& mips)
{
    render::gpu::ImageData data = image_data(mips.width, mips.height, PixelFormat::Rgba8, mips.levels,
                                             [](const auto& level) -> const auto& { return level; });
    fetch.bytes += data.bytes.size();
    return add_image(*fetch.images, std::move(data),
                     level_sampler(mips.address_u, mips.address_v, fetch.settings.anisotropy));
}

// The kind should be "opacity" or "blend": log_texture_lists reports just those two, so an image
// of another kind is uploaded but appears in neither line.
ImageHandle upload_combined(TextureFetch& fetch, const DecodedMips& mips, const std::string& key,
                            const std::string& kind)
{
    fetch.combined.push_back({key, kind, static_cast<std::uint32_t>(mips.levels.size())});
    return upload_levels(fetch, mips);
}

// Needs no fetch: nothing is cached or counted, and no palette is looked up. Only the first level
// is used, with both axes repeating whatever the texture's clamp properties say.
std::optional<ImageHandle> load_texture_image(const pkg_assets::package::SharedPackage& package,
                                              std::size_t export_index, core::Assets<render::gpu::Image>& images)
{
    const auto texture = tex::read_texture(*package, export_index);
    if (!texture || texture->mips.empty())
        return std::nullopt;
    const tex::Mip& first = texture->mips.front();
    auto pixels = tex::decode_mip(texture->format, first, std::nullopt);
    if (!pixels)
        return std::nullopt;
    render::gpu::ImageData data;
    data.width = first.width;
    data.height = first.height;
    data.bytes = std::move(*pixels);
    render::gpu::SamplerDesc sampler = level_sampler(AddressMode::Repeat, AddressMode::Repeat, 1);
    sampler.mip = render::gpu::Filter::Nearest;
    return add_image(images, std::move(data), sampler);
}

// Decodes just the first level, which spares the work decode_levels would spend on the rest of the
// chain.
std::optional<FirstLevel> first_level(const pkg_assets::package_set::PackageSet& set, const PackageObject& texture)
{
    const auto read = read_with_palette(set, texture);
    if (!read || read->texture.mips.empty())
        return std::nullopt;
    std::optional<std::span<const tex::PaletteColor>> palette;
    // The span only views the palette held by read, which stays alive until the function returns.
    if (read->palette)
        palette = std::span<const tex::PaletteColor>(*read->palette);
    const tex::Mip& mip = read->texture.mips.front();
    auto pixels = tex::decode_mip(read->texture.format, mip, palette);
    if (!pixels)
        return std::nullopt;
    return FirstLevel{std::move(*pixels), mip.width, mip.height};
}

std::optional<std::vector<std::uint8_t>> first_level_pixels(const pkg_assets::package_set::PackageSet& set,
                                                            const PackageObject& texture)
{
    auto level = first_level(set, texture);
    if (!level)
        return std::nullopt;
    // Without the move the pixels would be copied, since a member of a local is not moved
    // implicitly on return.
    return std::move(level->pixels);
}

void log_texture_lists(const TextureFetch& fetch, const std::string& map)
{
    // Sorting a copy leaves the fetch untouched and makes the line independent of load order. The
    // entries went through field_value when make_fetched added them, unlike the combined keys,
    // which are treated when logged below.
    std::vector<std::string> clamped = fetch.clamped;
    std::sort(clamped.begin(), clamped.end());
    havenrun::write_event("textures_clamped",
                          fmt::format("count={} list=[{}]", clamped.size(), fmt::join(clamped, " ")));
    // Each kind gets its line even when no image matches, with zero counts and an empty list.
    for (const char* kind : {"opacity", "blend"}) {
        std::uint32_t textures = 0, with_mips = 0, levels_total = 0;
        std::vector<std::string> single;
        for (const CombinedImage& image : fetch.combined) {
            if (image.kind != kind)
                continue;
            ++textures;
            levels_total += image.levels;
            // Images with fewer than two levels are listed by key. Level counts of 9, 1 and 3 log
            // textures=3, with_mips=2 and levels_total=13, with one key under single.
            if (image.levels >= 2)
                ++with_mips;
            else
                single.push_back(image.key);
        }
        havenrun::write_event("texture_mips",
                              fmt::format("map={} kind={} textures={} with_mips={} levels_total={} single=[{}]", havenrun::field_value(map),
                                          kind, textures, with_mips, levels_total, havenrun::joined_field_values(single, " ")));
    }
}

} // namespace world::map

// The BSP model's baked light pages as engine images: current pages decoded
// as stored, stale ones rebuilt from the level's lights.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/texture_decode.hpp"
#include "world/map/bsp.hpp"

namespace world::map {
namespace {

namespace lb = pkg_assets::lightmap_build;
using pkg_assets::bsp::LightmapTexture;

// Produces one entry per light page, in the order of the model's page list, so that a section's
// page number can index the result directly. A page whose two stamps agree is decoded from its
// first mip; one whose stamps differ is computed again from lights and zone ambient colours. Both
// ways end in the same image setup, and a page that fails to decode keeps its place as an empty
// entry. The light input is gathered once, before the loop, and the build statistics add up over
// all rebuilt pages for a single event.
bool is_stale(const LightmapTexture& page)
{
    return page.stamp != page.data_stamp;
}

// RGBA8 sRGB, one level, opaque, clamped and filtered linearly.
ImageHandle add_page_image(core::Assets<render::gpu::Image>& images, std::vector<std::uint8_t> texels,
                           std::uint32_t width, std::uint32_t height)
{
    // Every fourth byte is alpha. Forcing it to 255 makes the page opaque whatever the decoder or
    // rebuild left there.
    for (std::size_t i = 3; i < texels.size(); i += 4)
        texels[i] = 255;
    render::gpu::Image image;
    image.data.width = width;
    image.data.height = height;
    image.data.bytes = std::move(texels);
    using render::gpu::AddressMode;
    // Clamping stops linear filtering at a border from blending in texels of the opposite edge.
    image.sampler.address_u = image.sampler.address_v = image.sampler.address_w = AddressMode::ClampToEdge;
    return images.add(std::move(image));
}

// Light input of the rebuild, prepared only when some page is stale.
struct RebuildInput {
    lb::LightTable lights;
    std::vector<lb::AmbientColour> ambient;
};

// The level's brightness is applied to the lights here, ahead of the rebuild. The ambient colours
// are read separately and are not passed through that scaling.
RebuildInput rebuild_input(const LoadPass& pass, const pkg_assets::bsp::BspModel& model)
{
    const float brightness = lb::level_brightness(pass.level, pass.classes);
    return {lb::scale_lights(pass.actors.lights, brightness),
            lb::zone_ambient_colors(pass.level, pass.classes, model)};
}

double mean_brightness(const std::vector<std::uint8_t>& texels, const std::vector<std::uint8_t>& mask)
{
    // Negative zero is the neutral start of a floating-point sum: adding 0.0 turns it into plain
    // 0.0. If no texel is summed it stays, and the page's mean prints as "-0.0".
    double sum = -0.0;
    double covered = 0.0;
    const std::size_t count = std::min(mask.size(), texels.size() / 4);
    // Averages the three colour channels of covered texels. Two covered texels of (30,60,90) and
    // (0,0,0) contribute 60 and 0, for a mean of 30.
    for (std::size_t i = 0; i < count; ++i)
        if (mask[i] == 1)
            sum += (double(texels[i * 4]) + texels[i * 4 + 1] + texels[i * 4 + 2]) / 3.0;
    for (const std::uint8_t m : mask)
        covered += m;
    // A page with no coverage divides by 1 instead of 0.
    return sum / (covered == 0.0 ? 1.0 : covered);
}

// None for a page without stored texels or one that does not decode. Polygons on such a page are
// then drawn unlit.
std::optional<ImageHandle> decode_page(const LightmapTexture& page, core::Assets<render::gpu::Image>& images)
{
    if (page.mips.empty() || page.mips.front().empty())
        return std::nullopt;
    // Stored values above 12 are lowered to 12 before the cast, so the enum never receives a
    // larger number.
    const auto format = static_cast<pkg_assets::texture::TextureFormat>(std::min<std::uint8_t>(page.format, 12));
    const pkg_assets::texture::Mip mip{page.mips.front(), page.width, page.height};
    auto texels = pkg_assets::texture::decode_mip(format, mip, std::nullopt);
    if (!texels)
        return std::nullopt;
    return add_page_image(images, std::move(*texels), page.width, page.height);
}

} // namespace

BspPages bsp_lightmap_pages(const LoadPass& pass, core::Assets<render::gpu::Image>& images)
{
    BspPages out;
    const pkg_assets::bsp::BspModel& model = *pass.model;
    auto tail = pkg_assets::bsp::read_model_tail(*pass.level, *pass.actors.bsp_model, model);
    if (!tail) {
        havenrun::write_event("bsp_lighting_error",
                              "error=" + pkg_assets::text::quoted(pkg_assets::reader::format_read_error(tail.error())));
        // Both lighting and pages are empty here, so page_of finds nothing and the whole level is
        // drawn without lightmaps.
        return out;
    }
    out.lighting = std::move(*tail);
    const auto started = Clock::now();
    const auto& pages = out.lighting->lightmap_textures;
    std::optional<RebuildInput> input;
    // Skipped when every page is current. The two lookups below dereference this input unchecked,
    // so they may be called only from the stale branch of the loop.
    if (std::ranges::any_of(pages, is_stale))
        input = rebuild_input(pass, model);
    const lb::LightLookup lights = [&](const pkg_assets::package::ObjectRef& actor) -> std::optional<lb::BakedLight> {
        // The range test comes first, and the name is read only for a reference that passes both.
        // An unknown actor gives none.
        if (!pkg_assets::package::ref_in_range(*pass.level, actor) || actor.is_null())
            return std::nullopt;
        const auto found = input->lights.find(std::string(pkg_assets::package::name(*pass.level, actor)));
        return found == input->lights.end() ? std::nullopt : std::optional(found->second);
    };
    const lb::AmbientLookup ambient = [&](std::int32_t zone) -> std::uint32_t {
        if (zone < 0 || std::size_t(zone) >= input->ambient.size())
            return 0;
        const lb::AmbientColour c = input->ambient[std::size_t(zone)];
        // Packs the first channel into the lowest byte: {0x10, 0x20, 0x30} becomes 0x302010. Zones
        // outside the list give 0, which is black.
        return c[0] | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16);
    };
    lb::LightBuildStats stats;
    std::vector<std::string> means;
    // Each round pushes exactly one entry, even for a failed decode. Skipping one would shift
    // every later page against the numbers stored in the sections.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!is_stale(pages[i])) {
            out.pages.push_back(decode_page(pages[i], images));
            continue;
        }
        std::vector<std::uint8_t> texels = lb::build_chunked(model, *out.lighting, i, lights, ambient, stats);
        const std::vector<std::uint8_t> mask = lb::page_coverage(*out.lighting, i);
        // The coverage mask keeps unused parts of the page out of the logged mean.
        means.push_back(fmt::format("{}:{:.1f}", i, mean_brightness(texels, mask)));
        out.pages.push_back(add_page_image(images, std::move(texels), lb::page_size, lb::page_size));
    }
    if (!means.empty()) {
        std::uint64_t approximated = 0;
        for (const auto& [effect, count] : stats.effects_approximated)
            approximated += count;
        // The clock started before the light input was gathered, so the time also covers decoding
        // the current pages.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        havenrun::write_event(
            "bsp_lightmaps_built",
            fmt::format("pages={} mean_by_page=[{}] lightmaps={} lights_used={} lights_missing={} lights_black={} "
                        "lights_bad_box={} effects_approximated={} ms={:.0f}",
                        means.size(), fmt::join(means, " "), stats.lightmaps, stats.lights_used, stats.lights_missing,
                        stats.lights_black, stats.lights_bad_box, approximated, ms));
    }
    return out;
}

void log_bsp_lightmaps(const BspPages& pages, std::uint64_t lightmapped, std::uint64_t unlit)
{
    std::vector<std::string> stale;
    std::size_t decoded = 0;
    std::size_t surface_lightmaps = 0;
    if (pages.lighting) {
        // A page is stale where its data stamp differs from its stamp.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stamps;
        for (const LightmapTexture& texture : pages.lighting->lightmap_textures)
            stamps.emplace_back(texture.stamp, texture.data_stamp);
        stale = pkg_assets::text::count_pairs(stamps);
        surface_lightmaps = pages.lighting->lightmaps.size();
    }
    // Counts entries that hold an image, so rebuilt pages are included along with decoded ones.
    for (const auto& page : pages.pages)
        decoded += page.has_value();
    havenrun::write_event(
        "bsp_lightmaps",
        fmt::format("pages={} pages_stale={} stale=[{}] pages_decoded={} surface_lightmaps={} polygons_lightmapped={} "
                    "polygons_unlit={} brightness={} lightmap_exposure={:.1f}",
                    pages.pages.size(), stale.size(), fmt::join(stale, " "), decoded, surface_lightmaps, lightmapped,
                    unlit, pkg_assets::text::plain(2.0f), lightmap_exposure));
}

} // namespace world::map

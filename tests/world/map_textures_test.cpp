/*
 * Builds small texture packages in a temporary install, opens the install as a package set and
 * runs the map's texture loading on it. TextureInstall collects the exports and writes them out in
 * one go, object() finds one again by name, and Fetch holds the image store and the running state
 * that fetch_texture updates. The tests compare both the images and the counters in that state, so
 * the order of fetches inside a test matters. The last test fills the state by hand and checks
 * only what is logged from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "world/map/textures.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::MipSpec;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using render::gpu::AddressMode;
using render::gpu::PixelFormat;

// Four bytes per texel and no row padding, so a 4 x 4 level is 64 bytes. That is the size a Format
// 5 level needs to be accepted.
ByteVec solid(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255)
{
    ByteVec bytes;
    for (std::uint32_t i = 0; i < width * height; ++i)
        bytes.insert(bytes.end(), {10, 20, 30, alpha});
    return bytes;
}

// Sizes are rounded up to whole 4 x 4 blocks of 16 bytes, 8 for alpha and 8 for colour. An 8 x 4
// level gives 2 blocks or 32 bytes, while 4 x 2, 2 x 1 and 1 x 1 still take one full block of 16
// bytes.
ByteVec dxt5_level(std::uint32_t width, std::uint32_t height)
{
    ByteVec bytes;
    const std::uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const ByteVec alpha = pkg_assets::testing::dxt5_alpha_block(255, 0, 0);
        const ByteVec colour = pkg_assets::testing::dxt_colour_block(0xF800, 0x001F, 0);
        bytes.insert(bytes.end(), alpha.begin(), alpha.end());
        bytes.insert(bytes.end(), colour.begin(), colour.end());
    }
    return bytes;
}

// A texture package "Tex" in a fresh install; textures are added by name.
struct TextureInstall {
    pkg_assets::testing::TempDir dir;
    PackageWriter writer;
    std::int32_t palette_ref = 0;

    // The export data is the property list followed directly by the mip list. Extra properties
    // therefore go in through fill, which runs before the bytes are taken. Returns the reference
    // of the new export.
    std::int32_t texture(std::string_view name, std::uint8_t format, const std::vector<MipSpec>& mips,
                         const std::function<void(PropertyWriter&)>& fill = {})
    {
        PropertyWriter p(writer);
        p.add_byte("Format", format);
        if (fill)
            fill(p);
        ByteVec data = p.bytes();
        const ByteVec list = pkg_assets::testing::mip_list(mips);
        data.insert(data.end(), list.begin(), list.end());
        return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = std::string(name),
                                  .data = data});
    }
    // The body is an empty property list, a compact colour count and then four bytes per colour.
    // The export is named "Pal" on every call, and the returned reference is what a texture's
    // Palette property takes.
    std::int32_t palette(const std::vector<std::array<std::uint8_t, 4>>& colours)
    {
        pkg_assets::testing::ByteWriter body;
        body.raw(PropertyWriter(writer).bytes()).compact(static_cast<std::int32_t>(colours.size()));
        for (const auto& colour : colours)
            body.raw(colour);
        return writer.add_export({.class_ref = writer.import_class("Engine", "Palette"), .name = "Pal",
                                  .data = body.bytes()});
    }

    // Writes the package; call once, after adding the exports.
    pkg_assets::package_set::PackageSet open()
    {
        pkg_assets::testing::InstallWriter(dir.path()).package("Textures", "Tex.utx", writer.build());
        return pkg_assets::package_set::open(dir.path());
    }
};

// The package and the index are both dereferenced unchecked, so the name must be one that was
// added before open().
pkg_assets::package::PackageObject object(const pkg_assets::package_set::PackageSet& set, std::string_view name)
{
    const auto package = pkg_assets::package_set::load_package(set, "Tex");
    const auto index = pkg_assets::package_set::find_export(*package, name);
    return {package, *index};
}

// The fetch state points at the images member of this same object and at the caller's set. Keep a
// Fetch where it was constructed, and let the set outlive it.
struct Fetch {
    core::Assets<render::gpu::Image> images;
    TextureFetch fetch;
    Fetch(const pkg_assets::package_set::PackageSet& set, bool bc, bool prefer_decoded = false)
    {
        fetch.set = &set;
        fetch.images = &images;
        // With no value for the first setting, the samplers come out with anisotropy 8, as the
        // first test expects.
        fetch.settings = texture_settings(std::nullopt, bc, prefer_decoded);
    }
    const render::gpu::Image& image(const FetchResult& result) { return *images.get(result->image); }
};

TEST(TextureFetch, MipChainsClampsCacheAndFailures)
{
    TextureInstall install;
    install.texture("Full", 5, {{solid(4, 4), 4, 4}, {solid(2, 2), 2, 2}, {solid(1, 1), 1, 1}},
                    [](PropertyWriter& p) { p.add_byte("UClampMode", 1); });
    // The third level repeats 2 x 2 where a halved chain needs 1 x 1. The chain is cut before it,
    // which leaves a usable image of two levels instead of a failure.
    install.texture("Broken", 5, {{solid(4, 4), 4, 4}, {solid(2, 2), 2, 2}, {solid(2, 2), 2, 2}},
                    [](PropertyWriter& p) { p.add_byte("UClampMode", 1).add_byte("VClampMode", 1); });
    // Ten bytes cannot fill a 4 x 4 level, which needs 64, and there is no earlier level to fall
    // back on, so the whole fetch fails.
    install.texture("Short", 5, {{ByteVec(10, 0), 4, 4}});
    const auto set = install.open();
    Fetch f(set, false);

    const FetchResult full = fetch_texture(f.fetch, object(set, "Full"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 4u);
    EXPECT_EQ(f.image(full).data.mip_levels, 3u);
    EXPECT_EQ(f.image(full).data.format, PixelFormat::Rgba8);
    EXPECT_EQ(f.image(full).sampler.address_u, AddressMode::ClampToEdge);
    EXPECT_EQ(f.image(full).sampler.address_v, AddressMode::Repeat);
    EXPECT_EQ(f.image(full).sampler.address_w, AddressMode::ClampToEdge);
    EXPECT_EQ(f.image(full).sampler.anisotropy, 8);
    // A second fetch of the same object must return the same image handle. It must not count as an
    // upload either, since the total below stays at 2.
    EXPECT_EQ(fetch_texture(f.fetch, object(set, "Full"))->image, full->image);

    const FetchResult broken = fetch_texture(f.fetch, object(set, "Broken"));
    ASSERT_TRUE(broken);
    EXPECT_EQ(f.image(broken).data.mip_levels, 2u);

    // Failures are remembered as well: ten attempts on the same texture raise the failed count
    // only once.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(fetch_texture(f.fetch, object(set, "Short")));
    EXPECT_EQ(f.fetch.uploaded, 2u);
    EXPECT_EQ(f.fetch.failed, 1u);
    // Texels of the levels kept, 16 + 4 + 1 for Full and 16 + 4 for Broken, at four bytes each
    // make 164. The cut level and the failed texture add nothing.
    EXPECT_EQ(f.fetch.bytes, (16 + 4 + 1 + 16 + 4) * 4u);
    EXPECT_THAT(f.fetch.clamped, ElementsAre("Tex.Full:u", "Tex.Broken:uv"));
}

// A processor device takes blocks decoded while the pass's decoded bytes fit.
TEST(TextureFetch, BlockCompressedUploadOnlyWhenTheGpuTakesItAndWantsIt)
{
    TextureInstall install;
    install.texture("Dxt5", 8,
                    {{dxt5_level(8, 4), 8, 4}, {dxt5_level(4, 2), 4, 2}, {dxt5_level(2, 1), 2, 1},
                     {dxt5_level(1, 1), 1, 1}});
    // A 6 x 6 level covers 2 x 2 blocks, so it needs four 8-byte blocks. This one has a single
    // block and must fail on every kind of device.
    install.texture("Odd", 3, {{pkg_assets::testing::dxt_colour_block(0, 0, 0), 6, 6}});
    // Same size with all four blocks present. It loads, but because 6 is not a multiple of 4 it is
    // expected decoded even where block compression is supported.
    install.texture("OddFull", 3,
                    {{[] {
                          ByteVec b;
                          for (int i = 0; i < 4; ++i) {
                              const ByteVec block = pkg_assets::testing::dxt_colour_block(0xF800, 0, 0);
                              b.insert(b.end(), block.begin(), block.end());
                          }
                          return b;
                      }(),
                      6, 6}});
    const auto set = install.open();
    struct Case {
        bool bc_supported;
        bool prefer_decoded;
        std::uint64_t bytes_before;
        bool bc;
    };
    // Decoded, the Dxt5 chain takes (32 + 8 + 2 + 1) * 4 = 172 bytes. With only 100 bytes of
    // budget left it no longer fits, so the fourth case keeps the blocks despite the preference.
    // The fifth has no budget left at all but decodes anyway, because the device cannot take
    // blocks.
    for (const Case c : {Case{true, false, 0, true}, Case{false, false, 0, false}, Case{true, true, 0, false},
                         Case{true, true, decoded_budget - 100, true}, Case{false, true, decoded_budget, false}}) {
        SCOPED_TRACE(::testing::Message() << c.bc_supported << c.prefer_decoded << c.bytes_before);
        const bool bc = c.bc;
        Fetch f(set, c.bc_supported, c.prefer_decoded);
        f.fetch.bytes = c.bytes_before;
        const FetchResult dxt5 = fetch_texture(f.fetch, object(set, "Dxt5"));
        ASSERT_TRUE(dxt5);
        EXPECT_EQ(f.image(dxt5).data.mip_levels, 4u);
        EXPECT_EQ(f.image(dxt5).data.format, bc ? PixelFormat::Bc3 : PixelFormat::Rgba8);
        EXPECT_EQ(f.image(dxt5).data.bytes.size(), bc ? 32u + 16 + 16 + 16 : (32u + 8 + 2 + 1) * 4);
        EXPECT_FALSE(fetch_texture(f.fetch, object(set, "Odd")));
        const FetchResult odd = fetch_texture(f.fetch, object(set, "OddFull"));
        ASSERT_TRUE(odd);
        EXPECT_EQ(f.image(odd).data.format, PixelFormat::Rgba8);
        // Only Dxt5 can count here, since OddFull is uploaded decoded in all the cases.
        EXPECT_EQ(f.fetch.compressed, bc ? 1u : 0u);
    }
}

TEST(TextureFetch, PalettesAndTheSingleImageLoader)
{
    TextureInstall install;
    // Added before the texture, because the Palette property stores the reference returned here.
    const std::int32_t palette = install.palette({{1, 2, 3, 255}, {4, 5, 6, 255}});
    install.texture("Paletted", 0, {{ByteVec{0, 1, 1, 0}, 2, 2}},
                    [&](PropertyWriter& p) { p.add_object("Palette", palette); });
    install.texture("Dxt5", 8, {{dxt5_level(8, 4), 8, 4}, {dxt5_level(4, 2), 4, 2}});
    const auto set = install.open();
    Fetch f(set, true);
    const FetchResult paletted = fetch_texture(f.fetch, object(set, "Paletted"));
    ASSERT_TRUE(paletted);
    // The indices start 0, 1, so the first two texels are the two palette colours, with their
    // bytes in the order they were written.
    EXPECT_EQ(std::vector<std::uint8_t>(f.image(paletted).data.bytes.begin(), f.image(paletted).data.bytes.begin() + 8),
              (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    core::Assets<render::gpu::Image> images;
    const auto p8 = object(set, "Paletted");
    // The single image loader refuses a paletted texture that fetch_texture has just accepted.
    EXPECT_FALSE(load_texture_image(p8.package, p8.index, images));
    const auto dxt5 = object(set, "Dxt5");
    // It also takes only the largest level, decoded, and gives it a plain sampler, although the
    // texture has two levels and is block compressed.
    const auto single = load_texture_image(dxt5.package, dxt5.index, images);
    ASSERT_TRUE(single);
    const auto& image = *images.get(*single);
    EXPECT_EQ(image.data.mip_levels, 1u);
    EXPECT_EQ(image.data.width, 8u);
    EXPECT_EQ(image.data.format, PixelFormat::Rgba8);
    EXPECT_EQ(image.sampler.anisotropy, 1);
    EXPECT_EQ(image.sampler.mip, render::gpu::Filter::Nearest);
}

TEST(TextureLists, ClampedSortedAndCombinedByKind)
{
    TextureFetch fetch;
    fetch.clamped = {"B.tex:u", "A.tex:uv"};
    // The number is the level count. Only k1 has more than one level, so with_mips is 1, the total
    // is 3 + 1 + 1 = 5, and k2 and k3 are listed as single.
    fetch.combined = {{"k1", "opacity", 3}, {"k2", "opacity", 1}, {"k3", "opacity", 1}};
    havenrun::EventCapture events;
    log_texture_lists(fetch, "Farm");
    EXPECT_THAT(events.fields_of("textures_clamped"), ElementsAre("count=2 list=[A.tex:uv B.tex:u]"));
    // One line is logged per kind, and a kind without textures still gets its line with zeros.
    EXPECT_THAT(events.fields_of("texture_mips"),
                ElementsAre("map=Farm kind=opacity textures=3 with_mips=1 levels_total=5 single=[k2 k3]",
                            "map=Farm kind=blend textures=0 with_mips=0 levels_total=0 single=[]"));
}

} // namespace
} // namespace world::map

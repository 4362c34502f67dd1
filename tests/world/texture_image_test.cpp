// One texture as one engine image: the largest level only, or nothing.
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "world/map/texture_image.hpp"

#include <gtest/gtest.h>

namespace world::map {
namespace {

namespace pt = pkg_assets::testing;

// Checks load_texture_image on textures built in memory: a decodable one adds a single image to
// the store, and anything else adds none. texture_object writes a Format byte, appends the mip
// list unless told not to, loads the finished bytes as a package and returns its export 0. The
// tests therefore reach the loader through the package reader, not through hand-filled objects.
pkg_assets::package::PackageObject texture_object(std::uint8_t format, const std::vector<pt::MipSpec>& mips,
                                                  bool with_mip_list = true)
{
    pt::PackageWriter writer;
    pt::PropertyWriter props(writer);
    props.add_byte("Format", format);
    pt::ByteVec data = props.bytes();
    // Leaving the list out is not the same as an empty list: without it the object's data ends
    // after its properties, which the "unreadable object" case needs.
    if (with_mip_list) {
        const pt::ByteVec list = pt::mip_list(mips);
        data.insert(data.end(), list.begin(), list.end());
    }
    writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = "Tex", .data = data});
    auto package = pt::load_bytes(writer.build(), "Textures");
    EXPECT_TRUE(package);
    return {package.value_or(nullptr), 0};
}

TEST(LoadTextureImage, LargestLevelOnlyAsRgba)
{
    // Four DXT1 blocks of one colour, then two smaller levels.
    const pt::ByteVec block = pt::dxt_colour_block(0xF800, 0xF800, 0);
    // A DXT1 block covers 4x4 texels, so the 8x8 level takes 2 * 2 = 4 blocks.
    pt::ByteVec top;
    for (int i = 0; i < 4; ++i)
        top.insert(top.end(), block.begin(), block.end());
    core::Assets<render::gpu::Image> images;
    const auto handle = load_texture_image(texture_object(3, {{top, 8, 8}, {block, 4, 4}, {block, 2, 2}}), images);
    ASSERT_TRUE(handle);
    const render::gpu::Image* image = images.get(*handle);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data.width, 8u);
    EXPECT_EQ(image->data.height, 8u);
    EXPECT_EQ(image->data.mip_levels, 1u);
    EXPECT_EQ(image->data.layers, 1u);
    EXPECT_TRUE(image->data.srgb);
    ASSERT_EQ(image->data.bytes.size(), 8u * 8u * 4u);
    // 0xF800 has all five red bits of RGB565 set, so the first decoded byte, red, is 255.
    EXPECT_EQ(image->data.bytes[0], 255);
    EXPECT_EQ(image->sampler, single_texture_sampler());
    EXPECT_EQ(image->sampler.address_w, render::gpu::AddressMode::ClampToEdge);
}

TEST(LoadTextureImage, NothingForWhatDoesNotDecode)
{
    struct Case {
        const char* name;
        pkg_assets::package::PackageObject texture;
    };
    const Case cases[] = {
        {"palette texture", texture_object(0, {{{1, 2, 3, 4}, 2, 2}})},
        {"no mip level", texture_object(5, {})},
        {"too few bytes", texture_object(5, {{{1, 2, 3}, 1, 1}})},
        {"unreadable object", texture_object(5, {}, false)},
        {"no package", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that a length of 0 shows that the failed load left no
        // image behind.
        core::Assets<render::gpu::Image> images;
        EXPECT_FALSE(load_texture_image(c.texture, images));
        EXPECT_EQ(images.len(), 0u);
    }
}

} // namespace
} // namespace world::map

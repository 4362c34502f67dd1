// Pictures by path and by reference on package fixtures: one entry per
// object, failures remembered, paths that name nothing searched again.
#include "game/menus/gui_texture.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace game::hud {
namespace {

using ::testing::ElementsAre;
namespace t = pkg_assets::testing;

// An RGBA8 texture of `levels` levels from w x h, halving.
std::int32_t add_texture(t::PackageWriter& writer, const std::string& name, std::uint32_t w, std::uint32_t h,
                         std::uint32_t levels = 1)
{
    t::PropertyWriter p(writer);
    // The mips below hold four bytes for each texel to match this format.
    p.add_byte("Format", 5);
    std::vector<t::MipSpec> mips;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // A 256 x 128 texture with three levels gets 256 x 128, 128 x 64 and 64 x 32. The floor of
        // 1 keeps a narrow texture from reaching a side of 0 before the other side is done.
        const std::uint32_t lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u);
        mips.push_back({t::ByteVec(std::size_t{lw} * lh * 4, 200), lw, lh});
    }
    return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = name,
                              .data = t::concat({p.bytes(), t::mip_list(mips)})});
}

// Writes two small packages to a temporary directory and opens them as a set. The cache's state
// lives in the members, so the tests can inspect it after calls made through cache().
class TextureCacheTest : public ::testing::Test {
protected:
    TextureCacheTest()
    {
        t::PackageWriter pics;
        add_texture(pics, "Wide", 256, 128, 3);
        // No package named Gone is written, so this import cannot be resolved. The shader Broken
        // exists but its Diffuse leads here, which makes it an object that is found and yields no
        // picture.
        const std::int32_t nothing = pics.add_import({"Engine", "Texture", pics.add_import({"Core", "Package", 0, "Gone"}),
                                                      "Nothing"});
        t::PropertyWriter shader(pics);
        shader.add_object("Diffuse", nothing);
        pics.add_export({.class_ref = pics.import_class("Engine", "Shader"), .name = "Broken", .data = shader.bytes()});
        // Refs holds nothing but an import of Pics.Wide, a second way to reach the same object.
        t::PackageWriter refs;
        const std::int32_t outer = refs.add_import({"Core", "Package", 0, "Pics"});
        wide_import_ = refs.add_import({"Engine", "Texture", outer, "Wide"});
        // Both packages have to be on disk before the set is opened on the directory.
        t::InstallWriter install(dir_.path());
        install.package("Textures", "Pics.utx", pics.build());
        install.package("Textures", "Refs.utx", refs.build());
        set_ = pkg_assets::package_set::open(dir_.path());
    }
    TextureCache cache() { return {textures_, missing_, set_, images_, by_path_}; }

    // Declared before set_, so the directory is destroyed after the package set that was opened on
    // it.
    t::TempDir dir_;
    pkg_assets::package_set::PackageSet set_;
    std::int32_t wide_import_ = 0;
    std::vector<menus::gui::GuiTexture> textures_;
    std::vector<std::string> missing_;
    core::Assets<render::gpu::Image> images_;
    std::unordered_map<std::string, CachedTexture> by_path_;
};

TEST_F(TextureCacheTest, DecodesEachObjectOnceAndSharesItsEntry)
{
    TextureCache c = cache();
    EXPECT_EQ(texture_by_path(c, "Pics.Wide"), 0u);
    // Another spelling of the path gives the same index, and so does the import from Refs below:
    // entries belong to the object, not to the way it was asked for.
    EXPECT_EQ(texture_by_path(c, "pics.wide"), 0u);
    const auto refs = pkg_assets::package_set::load_package(set_, "Refs");
    ASSERT_TRUE(refs);
    EXPECT_EQ(texture_image(c, refs, pkg_assets::package::object_ref_from_index(wide_import_)), 0u);
    ASSERT_EQ(textures_.size(), 1u);
    EXPECT_EQ(images_.len(), 1u);
    // The top mip's size, whatever the others.
    EXPECT_EQ(textures_[0].width, 256.0f);
    EXPECT_EQ(textures_[0].height, 128.0f);
    EXPECT_TRUE(missing_.empty());
    EXPECT_TRUE(by_path_.at("Pics.Wide").found);
}

TEST_F(TextureCacheTest, RemembersFailuresButSearchesUnknownPathsAgain)
{
    TextureCache c = cache();
    // The first request records the failure in by_path_. The second is answered from there, so the
    // path appears in missing_ once.
    EXPECT_EQ(texture_by_path(c, "Pics.Broken"), std::nullopt);
    EXPECT_EQ(texture_by_path(c, "Pics.Broken"), std::nullopt);
    // A path that names no object leaves no entry, so each request searches again and reports
    // again.
    EXPECT_EQ(texture_by_path(c, "Pics.Nope"), std::nullopt);
    EXPECT_EQ(texture_by_path(c, "Pics.Nope"), std::nullopt);
    // A null reference means that no picture was set. It gives no texture and is not reported,
    // unlike the export index 99, which the package does not have.
    EXPECT_EQ(texture_image(c, pkg_assets::package_set::load_package(set_, "Pics"),
                            pkg_assets::package::ObjectRef::null()),
              std::nullopt);
    EXPECT_EQ(texture_image(c, pkg_assets::package_set::load_package(set_, "Pics"),
                            pkg_assets::package::ObjectRef::export_at(99)),
              std::nullopt);
    EXPECT_THAT(missing_, ElementsAre("Pics.Broken", "Pics.Nope", "Pics.Nope", "Export(99)"));
    EXPECT_TRUE(textures_.empty());
    EXPECT_FALSE(by_path_.at("Pics.Broken").found);
    EXPECT_FALSE(by_path_.contains("Pics.Nope"));
}

} // namespace
} // namespace game::hud

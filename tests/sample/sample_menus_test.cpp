// The sample install holds every menu picture the menu pages draw, each
// found by its served path and decodable.
#include "sample_install.hpp"

#include "game/menus/gui_texture.hpp"
#include "game/menus/menu_textures.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

TEST(SampleMenus, EveryMenuPicturePerkIconAndTheBackdropLoadByPath)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(temp.path());
    std::vector<game::menus::gui::GuiTexture> textures;
    std::vector<std::string> missing;
    core::Assets<render::gpu::Image> images;
    std::unordered_map<std::string, game::hud::CachedTexture> by_path;
    game::hud::TextureCache cache{textures, missing, set, images, by_path};

    std::vector<std::string_view> paths(game::menus::gui::MENU_TEXTURES.begin(), game::menus::gui::MENU_TEXTURES.end());
    paths.insert(paths.end(), game::menus::gui::PERK_ICONS.begin(), game::menus::gui::PERK_ICONS.end());
    paths.push_back("InterfaceArt_tex.Menu.changeme_texture");
    for (const std::string_view path : paths) {
        SCOPED_TRACE(path);
        const auto index = game::hud::texture_by_path(cache, path);
        ASSERT_TRUE(index.has_value());
        // The perk icons are pictures drawn finer than the frames.
        const bool icon = std::ranges::find(game::menus::gui::PERK_ICONS, path) != game::menus::gui::PERK_ICONS.end();
        EXPECT_EQ(textures[*index].width, icon ? 64.0f : 32.0f);
    }
    EXPECT_EQ(textures.size(), 29u);
    EXPECT_THAT(missing, ::testing::IsEmpty());
}

} // namespace
} // namespace havenrun::sample

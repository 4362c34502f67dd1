// The trader pictures of a map reached after start-up: the menus load the
// first map's pictures with their textures, so after every later map load the
// catalogue's pictures the GUI lacks are added to its texture table.
#include "game/classic_menu/page.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <unordered_map>

#include "game/menus/gui_texture.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include <pkg_assets/package_set.hpp>
#include <pkg_assets/text_read.hpp>

namespace game::classic_menu {

// A picture counts as loaded when its lower-case name is a key of texture_names, the form
// add_map_pictures stores. The set drops repeats and sorts the result but keeps the catalogue's
// spelling, so two spellings that differ only in case both come back.
std::vector<std::string> missing_pictures(const menus::gui::Gui& gui, const buy_menu::ShopCatalogue& catalogue)
{
    std::set<std::string> wanted;
    for (const buy_menu::ShopItem& item : catalogue.items)
        if (!item.trader_texture.empty() &&
            !gui.texture_names.contains(pkg_assets::text::ascii_lower(item.trader_texture)))
            wanted.insert(item.trader_texture);
    return {wanted.begin(), wanted.end()};
}

void add_map_pictures(std::optional<core::ResMut<menus::gui::Gui>> gui,
                      std::optional<core::Res<buy_menu::ShopCatalogue>> catalogue,
                      std::optional<core::Res<world::map::MapRequest>> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images)
{
    if (!gui || !(*gui)->ready || !catalogue || !request || !images)
        return;
    const std::vector<std::string> paths = missing_pictures(**gui, **catalogue);
    // Leaving here keeps the package set unopened and writes no event when the map brings no new
    // picture.
    if (paths.empty())
        return;
    menus::gui::Gui& g = **gui;
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open((*request)->root);
    std::vector<std::string> missing;
    std::unordered_map<std::string, hud::CachedTexture> by_path;
    hud::TextureCache cache{g.textures, missing, set, **images, by_path};
    // The entry is written whatever texture_by_path returns, so a path that ends up in missing
    // also becomes a known name and the next call does not ask for it again.
    for (const std::string& path : paths)
        g.texture_names[pkg_assets::text::ascii_lower(path)] = hud::texture_by_path(cache, path);
    std::vector<std::string> quoted;
    for (const std::string& path : missing)
        quoted.push_back(havenrun::field_value(path));
    // The cache fills missing during the loop, so the counts are right only after it: five paths
    // with two missing give added=3. The subtraction is unsigned and needs missing to be no longer
    // than paths.
    havenrun::write_event("classic_menu_pictures",
                          fmt::format("added={} missing=[{}]", paths.size() - missing.size(), fmt::join(quoted, " ")));
}

} // namespace game::classic_menu

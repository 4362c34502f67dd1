// What the level loader asks of the buy menus before they exist: empty results.
#include "game/buy_menu.hpp"

namespace game::buy_menu {

ShopCatalogue load_shop_catalogue(const pkg_assets::package_set::PackageSet&,
                                  const pkg_assets::class_defaults::ClassIndex&,
                                  const pkg_assets::package::SharedPackage&)
{
    return {};
}

} // namespace game::buy_menu

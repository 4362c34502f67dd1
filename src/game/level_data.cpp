// What the level loader asks of pickups and the buy menus before they exist:
// empty results.
#include "game/buy_menu.hpp"
#include "game/pickups.hpp"

namespace game::pickups::rules {

Pickups load_random_spawns(const pkg_assets::package_set::PackageSet&, const pkg_assets::class_defaults::ClassIndex&,
                           const pkg_assets::package::SharedPackage&, std::span<const pkg_assets::level::PickupActor>)
{
    return {};
}

} // namespace game::pickups::rules

namespace game::buy_menu {

ShopCatalogue load_shop_catalogue(const pkg_assets::package_set::PackageSet&,
                                  const pkg_assets::class_defaults::ClassIndex&,
                                  const pkg_assets::package::SharedPackage&)
{
    return {};
}

} // namespace game::buy_menu

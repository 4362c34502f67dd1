#pragma once
// The shop catalogue: what the traders sell on the current map, and the buy
// menu's state as other modules see it.
#include "pkg_assets/class_defaults.hpp"

#include <cstdint>

namespace game::buy_menu {

struct BuyMenu {
    std::uint8_t style = 0; // 0 new style, 1 classic
    bool open = false;
};

// The local inventory as the shop shows it; the weapons' inventory keeps it.
struct ShopInventory {
    float weight = 0.0f;     // carried
    float max_weight = 0.0f; // the most the player may carry
};

// Per map: built by the level loader in the wave game, reset at unload. The
// buy menus give it their fields once they exist.
struct ShopCatalogue {};

// The items for sale; empty until the buy menus exist.
ShopCatalogue load_shop_catalogue(const pkg_assets::package_set::PackageSet& set,
                                  const pkg_assets::class_defaults::ClassIndex& classes,
                                  const pkg_assets::package::SharedPackage& level);

} // namespace game::buy_menu

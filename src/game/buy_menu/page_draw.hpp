#pragma once
// What both buy-menu pages are drawn from: the shop and the player as this
// frame holds them, and the group of resources the pages' draw systems fetch
// it from.
#include <optional>

#include "core/system.hpp"
#include "game/buy_menu.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "player/armour.hpp"

namespace game::buy_menu {

// What a page is drawn from besides its own state; null for what the run lacks.
struct BuyMenuDraw {
    const ShopCatalogue* cat = nullptr;
    const ShopInventory* inv = nullptr;
    const dosh::Dosh* dosh = nullptr;
    const player::armour::Armour* armour = nullptr;
    const perks::Veterancy* vet = nullptr;
    const waves::WaveGame* game = nullptr;
};

// The resources of a BuyMenuDraw, fetched together by a page's draw system.
struct PageSources {
    static constexpr bool param_group = true;
    std::optional<core::Res<ShopCatalogue>> catalogue;
    std::optional<core::Res<ShopInventory>> inventory;
    std::optional<core::Res<dosh::Dosh>> dosh;
    std::optional<core::Res<player::armour::Armour>> armour;
    std::optional<core::Res<perks::Veterancy>> veterancy;
    std::optional<core::Res<waves::WaveGame>> wave;
};

BuyMenuDraw page_draw(const PageSources& sources);

} // namespace game::buy_menu

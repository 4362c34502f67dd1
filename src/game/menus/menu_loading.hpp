#pragma once
// Filling MenuData and the Gui from the served game: the player's name, the
// characters with their portraits and biographies, the perk texts, the page
// layouts and pictures (once, after start-up), and the current map's title
// and story (after every map load).
#include "core/app.hpp"
#include "game/buy_menu.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "player/body/preview.hpp"
#include "player/character.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace game::menus {

struct MapTexts {
    std::string title;
    std::string description;
};

// "[LevelInfo0] Title" of the map's ".int" (else the map's name) and the
// story of its ".ucl": "[LevelSummary] Description", else the text after the
// first FallbackDesc=" up to the next quote, else nothing. The map's package
// name is used, so folders or an extension never leave "System".
MapTexts read_map_texts(const std::filesystem::path& install, std::string_view map);

// The command line's name, else "[DefaultPlayer] Name" of "defuser.ini",
// else "Player".
std::string player_name(const LobbySettings& lobby, std::string_view defuser_ini);

// Post-start-up, once: logs "menu_data", then "menu_open" page=Lobby or
// "lobby_skipped".
void load_menus(core::Commands commands, core::ResMut<gui::Gui> gui, core::ResMut<MenuData> data,
                core::ResMut<MenuState> state, std::optional<core::Res<LobbySettings>> lobby,
                std::optional<core::Res<world::map::MapRequest>> request,
                std::optional<core::Res<player::CharacterChoice>> choice,
                std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                std::optional<core::Res<buy_menu::BuyMenu>> buy_menu,
                std::optional<core::Res<buy_menu::ShopCatalogue>> catalogue,
                std::optional<core::Res<player::body::preview::CharacterPreview>> preview);

// After every map load; logs "menu_map_text" from the second load on.
void load_map_texts(std::optional<core::Res<world::map::MapRequest>> request,
                    std::optional<core::Res<world::map_change::MapEpoch>> epoch, core::ResMut<MenuData> data);

} // namespace game::menus

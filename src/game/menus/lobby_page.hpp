#pragma once
// The lobby page's systems: its buttons (ready, perks, options, disconnect), the networked match
// start that closes it, and its drawing. Ready alone, or the host's start, closes the lobby pages
// and hands the first pawn the lobby's perk.
#include "core/app.hpp"
#include "game/combat.hpp"
#include "game/menus.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_machine.hpp"
#include "game/menus/page_draw.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "net/lobby/lobby.hpp"
#include "base/net_session.hpp"

#include <optional>
#include <string_view>

namespace game::menus {

// What closing the lobby changes.
struct LobbyClosing {
    MenuState& state;
    const MenuData& data;
    perks::Veterancy veterancy;
    MenuInput& frame; // the cursor
    core::MessageWriter<combat::NewPawn>& pawns;
};

// Closes the lobby, profile and character-select pages, hands the pawn its
// perk and locks the cursor; logs "lobby_ready" for "ready" and "menu_close".
void close_lobby(LobbyClosing closing, std::string_view reason);

// Whether the match is a network game (its lobby active).
bool network_game(const net::NetLobby* lobby);

// The lobby's buttons, while the lobby is on top.
struct LobbyTouches {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<net::NetLobby>> lobby;
    core::MessageWriter<combat::NewPawn> pawns;
    core::MessageWriter<core::AppExit> exit;
};
void lobby_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state, core::Res<MenuData> data,
                   std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame,
                   LobbyTouches touches);

// A networked match start closes the lobby (read every frame, so that a start never waits).
void lobby_match_start(core::MessageReader<net::lobby::StartLocalMatch> starts, core::ResMut<MenuState> state,
                       core::Res<MenuData> data, std::optional<core::Res<perks::Veterancy>> veterancy,
                       core::ResMut<MenuInput> frame, core::MessageWriter<combat::NewPawn> pawns);

// The lobby page over the draw list.
void draw_lobby(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy, std::optional<core::Res<waves::WaveGame>> wave,
                std::optional<core::Res<waves::GameOptions>> options, std::optional<core::Res<net::NetLobby>> lobby);

} // namespace game::menus

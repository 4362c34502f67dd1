/*
 * Runs the lobby page: it turns button ids into changes of the menu state or of the shared network
 * lobby, closes the lobby, and collects the values its drawing shows. Without an active network
 * lobby, ready closes the pages at once and disconnect ends the program. With one, the buttons
 * just set request flags on the NetLobby, and the pages stay open until lobby_match_start reads a
 * start message. Both ways out go through close_lobby, which also writes the pawn message.
 */
#include "game/menus/lobby_page.hpp"

#include "game/menus/gui_pages.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace game::menus {
namespace {

using havenrun::write_event;

// Ready alone closes the lobby; in a network game it asks the host.
void ready(LobbyClosing closing, net::NetLobby* lobby, std::string_view perk, bool set_only)
{
    // With no host to ask, a scripted set_ready closes the lobby just as a press does.
    if (!network_game(lobby)) {
        close_lobby(closing, "ready");
        return;
    }
    // The toggle starts from my_ready, not from the last request: with my_ready still false, two
    // quick presses both request true. set_only can raise the request but not withdraw it, and
    // logs only when it changes it.
    if (!set_only) {
        lobby->ready_request = !lobby->my_ready;
        write_event("lobby_ready", fmt::format("player={} perk={} ready={} net=true", lobby_player(closing.data), perk,
                                               lobby->ready_request));
    } else if (!lobby->ready_request) {
        lobby->ready_request = true;
        write_event("lobby_ready", fmt::format("player={} perk={} ready=true net=true test=set_ready",
                                               lobby_player(closing.data), perk));
    }
}

gui::LobbyView lobby_view(const MenuState& state, const MenuData& data, const perks::Veterancy& vet,
                          const waves::WaveGame* wave, const waves::GameOptions* options, const net::NetLobby* lobby)
{
    gui::LobbyView view;
    view.data = &data;
    view.character = state.character;
    view.perk = vet.pending_perk;
    view.level = vet.chosen_level;
    // The wave is shown counting from one: wave 0 of 7 gives {1, 7}. Without a positive final_wave
    // the view keeps its default.
    if (wave && wave->final_wave > 0)
        view.wave = {static_cast<std::uint32_t>(wave->wave + 1), static_cast<std::uint32_t>(wave->final_wave)};
    if (options)
        view.difficulty = options->difficulty;
    if (lobby && lobby->active) {
        for (const net::LobbyRow& row : lobby->rows)
            view.players.push_back({row.name, row.ready, row.perk, row.level});
        view.ready_caption = lobby->my_ready ? "Unready" : "Ready";
        view.countdown = lobby->lobby_timeout;
    } else {
        // Offline there is one row, the local player, who counts as ready once the lobby page is
        // no longer open.
        view.players.push_back({data.player_name, !page_open(state, MenuPage::Lobby), vet.pending_perk, vet.chosen_level});
    }
    return view;
}

} // namespace

bool network_game(const net::NetLobby* lobby) { return lobby && lobby->active; }

void close_lobby(LobbyClosing c, std::string_view reason)
{
    // The pages are removed wherever they stand in the stack, so a profile page opened over the
    // lobby goes with it.
    std::erase_if(c.state.pages, [](MenuPage page) {
        return page == MenuPage::Lobby || page == MenuPage::Profile || page == MenuPage::ModelSelect;
    });
    c.state.drag.reset();
    // The pawn gets the perk and level held in the menu state; the veterancy serves the log line
    // below.
    c.pawns.write({c.state.lobby_perk, c.state.lobby_level});
    set_cursor(c.frame, false);
    if (reason == "ready")
        write_event("lobby_ready", fmt::format("player={} perk={} ", lobby_player(c.data),
                                               perks::perk_label(c.veterancy.perk, c.veterancy.level)));
    write_event("menu_close", fmt::format("page=Lobby reason={}", reason));
}

void lobby_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state_res, core::Res<MenuData> data,
                   std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame,
                   LobbyTouches touches)
{
    auto& [lobby_res, pawns, exit] = touches;
    MenuState& s = *state_res;
    const perks::Veterancy vet = veterancy_of(veterancy);
    net::NetLobby* lobby = lobby_res ? &**lobby_res : nullptr;
    // Holds references to this call's parameters, so it must not outlive the call; the veterancy
    // alone is a copy.
    const LobbyClosing closing{s, *data, vet, *frame, pawns};
    const std::string perk = perks::perk_label(vet.perk, vet.level);
    const std::string_view id = action->id;
    bool applied = true;
    if (id == "lobby.ready" || id == "lobby.set_ready") {
        ready(closing, lobby, perk, id == "lobby.set_ready");
    } else if (id == "lobby.perks") {
        s.profile_row = perk_row(vet.pending_perk);
        s.portrait = false;
        s.profile_yaw = 0;
        s.pages.push_back(MenuPage::Profile);
        write_event("menu_open", fmt::format("page=Profile reason=select_perk row={}", s.profile_row));
    } else if (id == "lobby.options") {
        write_event("menu_inert", "button=Options reason=no_settings_page");
    } else if (id == "lobby.disconnect") {
        // The network branch raises a flag and leaves the pages as they are.
        if (network_game(lobby))
            lobby->leave_requested = true;
        else
            exit.write(core::AppExit::success());
        write_event("menu_quit", "button=Disconnect");
    } else {
        // An unknown id is reported as not applied, whereas the inert options button counts as
        // applied.
        applied = false;
    }
    action->applied = applied;
}

void lobby_match_start(core::MessageReader<net::lobby::StartLocalMatch> starts, core::ResMut<MenuState> state,
                       core::Res<MenuData> data, std::optional<core::Res<perks::Veterancy>> veterancy,
                       core::ResMut<MenuInput> frame, core::MessageWriter<combat::NewPawn> pawns)
{
    // The messages are read before the page is tested. With the tests swapped, a start arriving
    // while the lobby is shut would stay unread and could close a lobby opened later.
    if (!starts.read().empty() && page_open(*state, MenuPage::Lobby))
        close_lobby({*state, *data, veterancy_of(veterancy), *frame, pawns}, "net_match_started");
}

void draw_lobby(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy, std::optional<core::Res<waves::WaveGame>> wave,
                std::optional<core::Res<waves::GameOptions>> options, std::optional<core::Res<net::NetLobby>> lobby)
{
    gui::draw_lobby_page(*canvas->painter, lobby_view(*state, *data, veterancy_of(veterancy), wave ? &**wave : nullptr,
                                                      options ? &**options : nullptr, lobby ? &**lobby : nullptr));
}

} // namespace game::menus

/*
 * Turns menu actions into changes of the pause page's state, and stops the game clock while that
 * page is open outside a network game. opens_pause and for_pause_page test the action's id and
 * split the work: opening and spectate ids go to open_pause, other pause ids to pause_actions.
 * Both set action->applied once they have dealt with an action. pause_game_clock watches the page
 * stack instead of the actions, so it follows the page however it was opened or closed.
 */
#include "game/menus/pause_page.hpp"

#include "game/menus/lobby_page.hpp"
#include "game/menus/pause_frame.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace game::menus {
namespace {

using havenrun::write_event;

bool is_opening(std::string_view id) { return id == "pause.open" || id == "pause.spectate"; }

// Any name other than the two tested, an unknown one included, gives the Perks tab.
PauseTab tab_named(std::string_view name)
{
    return name == "help" ? PauseTab::Help : name == "communication" ? PauseTab::Communication : PauseTab::Perks;
}

} // namespace

bool opens_pause(core::Res<MenuAction> action) { return is_opening(action->id); }

void open_pause(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame)
{
    // Set before the spectate branch, so that button too counts as handled although it just logs.
    action->applied = true;
    if (action->id == "pause.spectate") {
        write_event("menu_inert", fmt::format("button={} reason=not_built", action->id));
        return;
    }
    MenuState& s = *state;
    // Has to be read before set_cursor changes the cursor: closing the page uses it to decide
    // whether to call set_cursor again.
    s.pause_grabbed = frame->cursor.grab != render::gpu::CursorGrab::None;
    set_cursor(*frame, true);
    s.pages.push_back(MenuPage::Pause);
    s.pause_tab = PauseTab::Perks;
    // The page opens on the pending perk's row, not on the row last looked at.
    s.pause_row = perk_row(veterancy_of(veterancy).pending_perk);
    write_event("menu_open", "page=Pause reason=escape");
}

// Leaves out the ids that open_pause handles, so one action does not reach both systems.
bool for_pause_page(core::Res<MenuAction> action, core::Res<MenuState> state)
{
    return !is_opening(action->id) && action->id.starts_with(action_prefix(MenuPage::Pause)) &&
           top_page(*state) == MenuPage::Pause;
}

void pause_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                   std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame,
                   PauseTouches touches)
{
    auto& [lobby, perk_requests, exit] = touches;
    MenuState& s = *state;
    const std::string_view id = action->id;
    // Popping the top page is right because for_pause_page has checked that Pause is on top.
    if (id == "pause.close") {
        pop_page(s);
        if (s.pause_grabbed)
            set_cursor(*frame, false);
        write_event("menu_close", "page=Pause reason=escape");
    } else if (id == "pause.settings") {
        // Audio goes on top of Pause, which stays on the stack beneath it.
        s.audio_row = 0;
        s.pages.push_back(MenuPage::Audio);
        write_event("menu_open", "page=Audio reason=settings_button");
    } else if (id == "pause.save") {
        // A save from another tab returns early, leaving the action unapplied.
        if (s.pause_tab != PauseTab::Perks)
            return;
        perk_requests.write({std::min(s.pause_row, LAST_PERK_ROW)});
    } else if (id.starts_with("pause.perk:")) {
        const auto n = whole_number(id.substr(11), false);
        if (!n)
            return;
        // The limit is applied to the 64-bit number before narrowing: 300 cast first would turn
        // into 44 and slip past a later check.
        s.pause_row = static_cast<std::uint8_t>(std::min<std::int64_t>(*n, LAST_PERK_ROW));
        write_event("perk_page", fmt::format("page=Pause row={} perk={} level={}", s.pause_row,
                                             row_class(s.pause_row), veterancy_of(veterancy).chosen_level));
    } else if (id.starts_with("pause.tab:")) {
        s.pause_tab = tab_named(id.substr(10));
        write_event("pause_tab", fmt::format("tab={}", tab_name(s.pause_tab)));
    } else if (id == "pause.exit" || id == "pause.forfeit") {
        // Both buttons do the same: leave the session in a network game, otherwise end the
        // program. Dereferencing lobby relies on network_game being false for a null pointer.
        if (network_game(lobby ? &**lobby : nullptr))
            (*lobby)->leave_requested = true;
        else
            exit.write(core::AppExit::success());
        write_event("menu_quit", fmt::format("button={}", id));
    } else {
        return;
    }
    action->applied = true;
}

void pause_game_clock(core::Res<MenuState> state, std::optional<core::Res<net::NetLobby>> lobby,
                      core::ResMut<core::Time<core::Virtual>> clock, core::Res<core::FrameCount> frame,
                      core::Local<bool> paused)
{
    const bool pause = page_open(*state, MenuPage::Pause) && !network_game(lobby ? &**lobby : nullptr);
    // The local flag holds what was last applied, so the clock is touched and the event logged on
    // a change and not in every frame.
    if (pause == *paused)
        return;
    *paused = pause;
    if (pause)
        clock->pause();
    else
        clock->unpause();
    write_event("pause", fmt::format("paused={} frame={}", pause, frame->value));
}

void draw_pause(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy)
{
    draw_pause_frame(*canvas->painter, {*state, *data, veterancy_of(veterancy)});
}

} // namespace game::menus

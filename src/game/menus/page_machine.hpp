#pragma once
// The menu pages' machine: keys, clicks, drags, wheel turns and scripted test
// entries become named actions ("pause.close", "select.ok", "rotate:12"), and
// one dispatcher applies them to the page stack and to the game through its
// messages and the network lobby. While a page is open the menus own the
// keyboard and mouse: later systems of the frame see no input.
#include "audio/output.hpp"
#include "core/app.hpp"
#include "engine/mouse.hpp"
#include "game/buy_menu.hpp"
#include "game/map_vote.hpp"
#include "game/combat.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"
#include "net/lobby/lobby.hpp"
#include "net/session.hpp"
#include "player/character.hpp"
#include "render/gpu/components.hpp"
#include "weapons/weapon.hpp"
#include "weapons/weapon/weapon_bar.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

// Resource: the click targets of the last drawn menu frame, in drawing order
// (physical pixels).
struct MenuHits {
    std::vector<gui::GuiHit> hits;
};

// What one frame's actions read and change besides the page stack; the
// system copies the results out to messages and resources.
struct MenuContext {
    MenuState& state;
    const MenuData& data;
    perks::Veterancy veterancy;
    net::NetLobby* lobby = nullptr;           // a network game when active
    render::gpu::CursorOptions cursor;        // the primary window's
    std::vector<std::uint8_t> perk_requests;  // PerkRequest
    std::vector<combat::NewPawn> new_pawns;   // NewPawn
    std::vector<std::string> characters;      // ChangeCharacter
    bool exit = false;                        // the application ends with success
};

bool network_game(const MenuContext& context);

// The highest first row of the character grid (4 columns, 3 rows shown).
std::uint32_t max_top_row(std::size_t characters);

// yaw - round(pixels x 256), kept to 16 bits; none for a non-finite turn.
std::optional<std::uint16_t> turned(std::uint16_t yaw, double pixels);

// Closes the lobby, profile and character-select pages, hands the pawn its
// perk and locks the cursor; logs "lobby_ready" for "ready" and "menu_close".
void close_lobby(MenuContext& context, std::string_view reason);

// The action a scripted entry stands for, if any (with its "menu_action"
// refusal for an unknown perk name).
std::optional<std::string> scripted_action(const MenuState& state, std::string_view entry);
// The --input words the menus read: the entries above, "pause_menu" and "menu_dump".
std::vector<std::string> scripted_menu_words();

// The action Escape stands for with this page on top; none on the lobby and
// profile pages.
std::optional<std::string> escape_action(MenuPage top);

// Applies one action: logs "menu_action" and its own event, or
// "menu_action_ignored".
void apply_action(MenuContext& context, std::string_view action);

// The last registered hit box that holds the point (edges included).
const gui::GuiHit* hit_at(const std::vector<gui::GuiHit>& hits, float x, float y);

// The frame's input as the menus read it: the clock, keys, mouse, window and scripted lines.
struct MenuInput {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frame;
    core::Res<core::Time<>> time;
    std::optional<core::ResMut<render::gpu::Keyboard>> keyboard;
    std::optional<core::ResMut<render::gpu::MouseButtons>> buttons;
    std::optional<core::ResMut<render::gpu::MouseMotion>> motion;
    std::optional<core::ResMut<render::gpu::MouseWheel>> wheel;
    core::Query<core::Entity, const render::gpu::WindowState&, core::Maybe<render::gpu::CursorOptions&>,
                core::With<render::gpu::PrimaryWindow>>
        windows;
    std::optional<core::Res<weapons::weapon::ScriptedInput>> script;
};

// The match the menus start and pause: its starts, the buy menu, the game clock, the perk, the
// lobby and the weapon bar.
struct MenuMatch {
    static constexpr bool param_group = true;
    core::MessageReader<net::lobby::StartLocalMatch> starts;
    std::optional<core::Res<buy_menu::BuyMenu>> buy_menu;
    core::ResMut<core::Time<core::Virtual>> clock;
    std::optional<core::Res<perks::Veterancy>> veterancy;
    std::optional<core::ResMut<net::NetLobby>> lobby;
    std::optional<core::ResMut<weapons::weapon::weapon_bar::WeaponBar>> bar;
};

// What the menus ask of the game: a perk, a new pawn, a character, the exit, a map vote cast.
struct MenuRequests {
    static constexpr bool param_group = true;
    core::MessageWriter<perks::PerkRequest> perk_requests;
    core::MessageWriter<combat::NewPawn> pawns;
    core::MessageWriter<player::ChangeCharacter> changes;
    core::MessageWriter<core::AppExit> exit;
    core::MessageWriter<map_vote::CastMapVote> casts;
};

// The settings the audio, controls and vote pages change.
struct MenuSettings {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<audio::Audio>> audio;
    std::optional<core::ResMut<engine::mouse::MouseSettings>> mouse;
    std::optional<core::ResMut<weapons::weapon::aim::AimSetting>> aim;
    std::optional<core::ResMut<map_vote::MapVote>> vote;
};

// The system (see the file comment).
void menu_input(core::Commands commands, MenuInput input, core::ResMut<MenuState> state, core::Res<MenuHits> hits,
                core::Res<MenuData> data, MenuMatch match, MenuRequests requests, MenuSettings changed,
                core::Local<bool> held, core::Local<bool> paused);

} // namespace game::menus

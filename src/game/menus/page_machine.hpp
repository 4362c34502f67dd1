#pragma once
// The menu pages' machine, a chain of small systems in PreUpdate:
//  1. read_menu_input turns the window's events (pressed and released this frame) and the scripted
//     --input lines into the frame's MenuInput;
//  2. escape_key, scripted_actions and pointer_actions turn it into named actions ("pause.close",
//     "select.ok", "rotate:12"), in that order; the preview drag and the controls page act at once;
//  3. apply_menu_actions hands the actions one by one to the MenuActions schedule, where only the
//     system of the page the action is for runs;
//  4. the window's cursor and the game clock follow the pages, and while a page is open the menus own
//     the keyboard and mouse: later systems of the frame see no input.
// Each page's own systems live in its file (lobby_page, profile_page, select_page, pause_page,
// settings_input, map_vote_page).
#include "core/app.hpp"
#include "game/buy_menu.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "weapons/weapon/weapon_bar.hpp"

#include <cstdint>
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

// The pointer in the primary window (physical pixels).
struct Pointer {
    bool inside = false;
    float x = 0.0f, y = 0.0f;
};

// Resource: this frame's input as the menus read it, and what their systems gather for the frame's end.
struct MenuInput {
    bool held = false;                   // the left button, at the end of the frame
    bool down = false;                   // the left button, at some time of the frame
    bool escape = false;                 // the key or the scripted "pause_menu"
    std::vector<std::string> entries;    // the scripted lines of this frame, in list order
    std::optional<std::string> click;    // the last frame's target clicked, while a page is open
    Pointer pointer;
    float motion_x = 0.0f;               // the mouse's turn this frame
    float wheel = 0.0f;                  // steps, away from the player positive
    std::vector<std::string_view> arrows; // "up", "down", "left", "right" pressed this frame
    bool open_before = false;            // a page was open before the actions
    bool sensitivity_drag = false;       // a sensitivity drag was on before the actions
    std::vector<std::string> actions;    // in the order they apply
    render::gpu::CursorOptions cursor_before; // the primary window's
    render::gpu::CursorOptions cursor;        // what the actions want of it
};

// Resource: the action the MenuActions schedule is running for, and whether a page took it.
struct MenuAction {
    std::string id;
    bool applied = false;
};

// Runs the systems of the page each menu action is for, once per action.
inline constexpr core::ScheduleLabel MenuActions{"MenuActions"};

// The set of the machine's systems in PreUpdate: later readers of the keyboard and mouse run after it.
struct MenuInputSystems {};

// ---- run conditions

// Whether this page is on top of the stack.
template <MenuPage P>
bool page_on_top(core::Res<MenuState> state)
{
    return top_page(*state) == P;
}

// The action's page prefix: "pause.", "audio.", "lobby.", "profile.", "select.", "vote.".
std::string_view action_prefix(MenuPage page);

// Whether the running action is this page's and the page is on top.
template <MenuPage P>
bool action_for(core::Res<MenuAction> action, core::Res<MenuState> state)
{
    return action->id.starts_with(action_prefix(P)) && top_page(*state) == P;
}

// ---- helpers of the pages' systems

inline constexpr std::uint8_t LAST_PERK_ROW = 6;

// The perk row of a perk (none shows the first).
std::uint8_t perk_row(std::uint8_t perk);
std::string_view row_class(std::uint8_t row);

// A whole number: decimal digits with an optional "+" (and "-" when allowed).
std::optional<std::int64_t> whole_number(std::string_view text, bool signed_ok);

// The perk as the pages read it: none before start-up chose one.
perks::Veterancy veterancy_of(const std::optional<core::Res<perks::Veterancy>>& veterancy);

// The free cursor of an open page, or the game's locked one.
void set_cursor(MenuInput& frame, bool free);

// Takes the top page off the stack.
void pop_page(MenuState& state);

// The local player's name as the lobby's log lines give it.
std::string lobby_player(const MenuData& data);

// The highest first row of the character grid (4 columns, 3 rows shown).
std::uint32_t max_top_row(std::size_t characters);

// yaw - round(pixels x 256), kept to 16 bits; none for a non-finite turn.
std::optional<std::uint16_t> turned(std::uint16_t yaw, double pixels);

// The action a scripted entry stands for, if any (with its "menu_action"
// refusal for an unknown perk name).
std::optional<std::string> scripted_action(const MenuState& state, std::string_view entry);
// The --input words the menus read: the entries above, "pause_menu" and "menu_dump".
std::vector<std::string> scripted_menu_words();

// The action Escape stands for with this page on top; none on the lobby and
// profile pages.
std::optional<std::string> escape_action(MenuPage top);

// The last registered hit box that holds the point (edges included).
const gui::GuiHit* hit_at(const std::vector<gui::GuiHit>& hits, float x, float y);

// Whether a hit id starts a preview's drag ("profile.drag", "select.drag").
bool preview_drag_hit(std::string_view id);

// Applies one action: the vote window takes its "vote." ids; any other logs "menu_action", and
// "menu_action_ignored" when no page took it.
void apply_menu_action(core::World& world, std::string_view action);

// ---- the systems, in the order they run

// The raw input of the frame, as the menus read it.
struct WindowInput {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frame;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<render::gpu::MouseButtons>> buttons;
    std::optional<core::Res<render::gpu::MouseMotion>> motion;
    std::optional<core::Res<render::gpu::MouseWheel>> wheel;
    core::Query<const render::gpu::WindowState&, core::Maybe<const render::gpu::CursorOptions&>,
                core::With<render::gpu::PrimaryWindow>>
        windows;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
};

void read_menu_input(WindowInput input, core::Res<MenuState> state, core::Res<MenuHits> hits,
                     core::ResMut<MenuInput> frame, core::Local<bool> held);

// What the lobby hands to the first pawn: the perk at the first frame.
void remember_lobby_perk(core::ResMut<MenuState> state, std::optional<core::Res<perks::Veterancy>> veterancy);

// Escape: the top page's action; with none open, the weapon bar's own use of it or the pause menu.
void escape_key(core::ResMut<MenuInput> frame, core::Res<MenuState> state,
                std::optional<core::Res<buy_menu::BuyMenu>> buy_menu,
                std::optional<core::ResMut<weapons::weapon::weapon_bar::WeaponBar>> bar, core::Res<core::Time<>> time);

// The scripted entries: the page machine's, then the vote window's.
void scripted_actions(core::ResMut<MenuInput> frame, core::Res<MenuState> state);

// A click on one of last frame's buttons, then the wheel on the character grid and the vote list.
void pointer_actions(core::ResMut<MenuInput> frame, core::Res<MenuState> state);

// The exclusive system that runs the actions (see apply_menu_action).
void apply_menu_actions(core::World& world);

// The frame's cursor to the primary window when the actions changed it.
void apply_menu_cursor(core::Commands commands, core::Res<MenuInput> frame,
                       core::Query<core::Entity, core::Maybe<render::gpu::CursorOptions&>,
                                   core::With<render::gpu::PrimaryWindow>>
                           windows);

// While a page is open or was this frame, later systems see no key, button, motion or wheel.
struct InputTaken {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<render::gpu::Keyboard>> keyboard;
    std::optional<core::ResMut<render::gpu::MouseButtons>> buttons;
    std::optional<core::ResMut<render::gpu::MouseMotion>> motion;
    std::optional<core::ResMut<render::gpu::MouseWheel>> wheel;
};
void take_menu_input(InputTaken taken);
bool menus_own_input(core::Res<MenuInput> frame, core::Res<MenuState> state);

// Registers the machine and the pages' action systems.
void add_page_machine(core::App& app);

} // namespace game::menus

/*
 * Turns a frame's mouse, keyboard and scripted input into named menu actions and runs them against
 * the page stack. MenuInput is the shared record: read_menu_input rebuilds it, the systems after
 * it append to its action list, and apply_menu_actions then runs the MenuActions schedule once per
 * entry. Pages don't touch the window's cursor directly but state a wish in MenuInput, which is
 * carried out after the actions. The order in add_page_machine matters, because each step reads
 * what earlier ones left and the last one wipes the input for the rest of the frame.
 */
#include "game/menus/page_machine.hpp"

#include "engine/scripted_keys.hpp"
#include "game/menus/lobby_page.hpp"
#include "game/menus/map_vote_page.hpp"
#include "game/menus/pause_page.hpp"
#include "game/menus/profile_page.hpp"
#include "game/menus/select_page.hpp"
#include "game/menus/settings_input.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;

std::string page_text(const std::optional<MenuPage>& page)
{
    return page ? fmt::format("Some({})", page_name(*page)) : std::string("None");
}

// The range is half open: in a window 1920 wide, x = 1919.5 is inside and x = 1920 is not. A
// pointer outside gets the default, whose inside is false, so its zero coordinates must not be
// used.
Pointer pointer_of(const render::gpu::WindowState& window)
{
    const auto& at = window.cursor_position;
    if (!at || at->x < 0.0 || at->y < 0.0 || at->x >= window.physical_width || at->y >= window.physical_height)
        return {};
    return {true, static_cast<float>(at->x), static_cast<float>(at->y)};
}

// The result follows the table's order, not the order of the presses. The names view string
// literals, so they stay valid for as long as MenuInput keeps them.
std::vector<std::string_view> arrows_pressed(const render::gpu::Keyboard& keyboard)
{
    static constexpr std::pair<SDL_Scancode, std::string_view> arrows[]{
        {SDL_SCANCODE_UP, "up"}, {SDL_SCANCODE_DOWN, "down"}, {SDL_SCANCODE_LEFT, "left"},
        {SDL_SCANCODE_RIGHT, "right"}};
    std::vector<std::string_view> out;
    for (const auto& [code, name] : arrows)
        if (keyboard.just_pressed(code))
            out.push_back(name);
    return out;
}

// The scripted entries of --input and the menu actions they stand for.
const std::vector<std::pair<std::string_view, std::string_view>> PLAIN_ENTRIES{
    {"lobby_save", "profile.save"},        {"pause_exit", "pause.exit"},
    {"lobby_ready", "lobby.ready"},        {"volume_page", "pause.settings"},
    {"volume_back", "audio.back"},         {"lobby_options", "lobby.options"},
    {"pause_forfeit", "pause.forfeit"},    {"char_select_ok", "select.ok"},
    {"pause_settings", "pause.settings"},  {"lobby_set_ready", "lobby.set_ready"},
    {"toggle_portrait", "profile.3d"},     {"lobby_disconnect", "lobby.disconnect"},
    {"change_character", "profile.pick"},  {"char_select_open", "profile.pick"},
    {"lobby_select_perk", "lobby.perks"},  {"pause_select_perk", "pause.save"},
    {"char_select_cancel", "select.cancel"},
};
// Entries whose rest (after the ":") carries over to the action.
const std::vector<std::pair<std::string_view, std::string_view>> PREFIXED_ENTRIES{
    {"pause_tab:", "pause.tab:"}, {"char_pick:", "select.pick:"}, {"char_scroll:", "select.scroll:"},
    {"char_rotate:", "rotate:"}};
// Kept out of the tables because its action depends on the top page and its perk name must be
// parsed first.
constexpr std::string_view PERK_PICK = "perk_pick:";

bool has_actions(core::Res<MenuInput> frame) { return !frame->actions.empty(); }
bool escape_pressed(core::Res<MenuInput> frame) { return frame->escape; }
bool has_entries(core::Res<MenuInput> frame) { return !frame->entries.empty(); }
bool lobby_perk_unset(core::Res<MenuState> state) { return state->lobby_perk == LOBBY_PERK_UNSET; }

// The left button held at the end of this frame. The menus empty the window's
// held set while they take the input, so it only tells which of a press and a
// release within the frame came last.
bool left_held_now(const render::gpu::MouseButtons& buttons, bool held_before)
{
    const bool pressed = buttons.pressed.contains(SDL_BUTTON_LEFT);
    const bool released = buttons.released.contains(SDL_BUTTON_LEFT);
    if (pressed && released)
        return buttons.is_held(SDL_BUTTON_LEFT);
    // With no event this frame the earlier state carries on, and a release alone ends it.
    return pressed || (held_before && !released);
}

} // namespace

std::string_view action_prefix(MenuPage page)
{
    switch (page) {
    case MenuPage::Lobby: return "lobby.";
    case MenuPage::Profile: return "profile.";
    case MenuPage::Pause: return "pause.";
    case MenuPage::ModelSelect: return "select.";
    case MenuPage::Audio: return "audio.";
    case MenuPage::MapVote: return "vote.";
    }
    // Reached only by a value outside the enum. Every id starts with an empty prefix, so a new
    // page needs its own case above.
    return "";
}

// Anything above the last row falls back to row 0, so 7 gives 0. row_class differs: it clamps, so
// 7 gives the class of row 6.
std::uint8_t perk_row(std::uint8_t perk) { return perk > LAST_PERK_ROW ? std::uint8_t{0} : perk; }

std::string_view row_class(std::uint8_t row) { return perks::perk_class(std::min(row, LAST_PERK_ROW)); }

// One leading sign at most is stripped: "+12" gives 12, and "-12" gives -12 only with signed_ok.
// Otherwise the minus stays in the text handed to read_unsigned.
std::optional<std::int64_t> whole_number(std::string_view text, bool signed_ok)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (signed_ok && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The limit of 2^40 lies far below the int64 maximum, so the cast and the negation below can't
    // overflow.
    const auto value = text::read_unsigned(text, std::uint64_t{1} << 40);
    if (!value)
        return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(*value);
    return negative ? -magnitude : magnitude;
}

perks::Veterancy veterancy_of(const std::optional<core::Res<perks::Veterancy>>& veterancy)
{
    return veterancy ? **veterancy : perks::Veterancy{};
}

// Changes only the frame's wish. apply_menu_cursor brings it to the window after all actions have
// run, so the last call in a frame wins.
void set_cursor(MenuInput& frame, bool free)
{
    frame.cursor = free ? render::gpu::CursorOptions{render::gpu::CursorGrab::None, true}
                        : render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false};
}

void pop_page(MenuState& state)
{
    // pop_back on an empty vector is undefined, so an empty stack is left as it is.
    if (!state.pages.empty())
        state.pages.pop_back();
}

std::string lobby_player(const MenuData& data) { return text::quoted(data.player_name); }

std::uint32_t max_top_row(std::size_t characters)
{
    // Rounds up to whole rows, then takes off the three shown: 12 characters give 3 - 3 = 0, 13
    // give 4 - 3 = 1 and 20 give 5 - 3 = 2. With 8 there are only two rows and the unsigned
    // subtraction would wrap, hence the guard.
    return characters >= 9 ? static_cast<std::uint32_t>((characters + 3) / 4 - 3) : 0;
}

std::optional<std::uint16_t> turned(std::uint16_t yaw, double pixels)
{
    const double units = std::round(pixels * 256.0);
    if (!std::isfinite(units))
        return std::nullopt;
    // fmod comes before the cast because a double too large for int64 has no defined conversion.
    // The last cast wraps the yaw: with yaw 100 and 2 pixels the turn is 512, and 100 - 512 = -412
    // becomes 65124.
    const auto turn = static_cast<std::int64_t>(std::fmod(units, 65536.0));
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(yaw) - turn);
}

// Built from the same tables scripted_action reads, so a new table entry appears in both. Prefixed
// words keep their colon. "pause_menu" and "menu_dump" are added by hand because other functions
// handle them: read_menu_input and finish_menu_draw.
std::vector<std::string> scripted_menu_words()
{
    std::vector<std::string> words{std::string(PERK_PICK), "pause_menu", "menu_dump"};
    for (const auto& [word, action] : PLAIN_ENTRIES)
        words.emplace_back(word);
    for (const auto& [word, action] : PREFIXED_ENTRIES)
        words.emplace_back(word);
    return words;
}

// Plain entries must match whole, while prefixed ones swap the prefix and keep the rest unchecked:
// "char_scroll:-1" becomes "select.scroll:-1". An entry that fits nothing gives no action and no
// log line.
std::optional<std::string> scripted_action(const MenuState& state, std::string_view entry)
{
    for (const auto& [word, action] : PLAIN_ENTRIES)
        if (entry == word)
            return std::string(action);
    if (entry.starts_with(PERK_PICK)) {
        const std::uint8_t perk = perks::parse_perk(entry.substr(PERK_PICK.size()));
        if (perk > LAST_PERK_ROW) {
            write_event("menu_action", fmt::format("action={} refused=unknown_perk", field_value(entry)));
            return std::nullopt;
        }
        // The top page is the one before this frame's actions, since scripted_actions translates
        // all entries before any action is applied. The perk goes out as its number, so perk 3
        // gives "pause.perk:3" or "profile.perk:3".
        return fmt::format("{}{}", top_page(state) == MenuPage::Pause ? "pause.perk:" : "profile.perk:", perk);
    }
    for (const auto& [word, action] : PREFIXED_ENTRIES)
        if (entry.starts_with(word))
            return std::string(action) + std::string(entry.substr(word.size()));
    return std::nullopt;
}

std::optional<std::string> escape_action(MenuPage top)
{
    switch (top) {
    case MenuPage::Pause: return std::string("pause.close");
    case MenuPage::ModelSelect: return std::string("select.cancel");
    case MenuPage::Audio: return std::string("audio.back");
    case MenuPage::MapVote: return std::string("vote.close");
    // Listed without a default label so that the compiler can warn when a new page is left out. On
    // these two pages escape_key still stops at the open page and doesn't go on to the pause menu.
    case MenuPage::Lobby:
    case MenuPage::Profile: return std::nullopt;
    }
    return std::nullopt;
}

const gui::GuiHit* hit_at(const std::vector<gui::GuiHit>& hits, float x, float y)
{
    // Searched from the back because later boxes are drawn on top. An edge shared by two boxes
    // therefore goes to the one registered later. The returned pointer is into hits and lasts only
    // while that vector is unchanged.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (x >= it->rect.x0 && x <= it->rect.x1 && y >= it->rect.y0 && y <= it->rect.y1)
            return &*it;
    return nullptr;
}

bool preview_drag_hit(std::string_view id) { return id == "profile.drag" || id == "select.drag"; }

void apply_menu_action(core::World& world, std::string_view action)
{
    const bool vote = action.starts_with(action_prefix(MenuPage::MapVote));
    // Built before the schedule runs, because the action may change the stack. Both log lines then
    // name the page the action was meant for.
    const std::string fields =
        vote ? std::string() : fmt::format("id={} page={}", field_value(action), page_text(top_page(world.resource<MenuState>())));
    if (!vote)
        write_event("menu_action", fields);
    // A fresh value for each action, so that applied starts false and can't carry over from the
    // action before. The run conditions in MenuActions read the id from here.
    world.resource_mut<MenuAction>() = MenuAction{std::string(action), false};
    world.run_schedule(MenuActions);
    if (!vote && !world.resource<MenuAction>().applied)
        write_event("menu_action_ignored", fields);
}

// ---- the systems

void read_menu_input(WindowInput input, core::Res<MenuState> state, core::Res<MenuHits> hits,
                     core::ResMut<MenuInput> frame_res, core::Local<bool> held)
{
    auto& [frame, keyboard, buttons, motion, wheel, windows, script] = input;
    // Without the buttons resource the held state of the last frame stays.
    if (buttons)
        *held = left_held_now(**buttons, *held);
    const bool clicked = buttons && (*buttons)->just_pressed(SDL_BUTTON_LEFT);
    MenuInput next;
    next.held = *held;
    // A click within one frame is down for that frame, as the window's is_down tells.
    next.down = *held || clicked;
    const auto window = windows.single();
    next.pointer = window ? pointer_of(std::get<0>(*window)) : Pointer{};
    next.cursor_before = window && std::get<1>(*window) ? *std::get<1>(*window) : render::gpu::CursorOptions{};
    // Starts equal to cursor_before, so a frame in which no action asks for a change leaves the
    // window's cursor alone.
    next.cursor = next.cursor_before;
    if (script)
        for (const std::string_view entry : havenrun::actions_at(**script, frame->value))
            next.entries.emplace_back(entry);
    next.escape = (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_ESCAPE)) ||
                  std::ranges::find(next.entries, "pause_menu") != next.entries.end();
    // The boxes are those last drawn, which is what the player saw when clicking. The id is
    // copied, since finish_menu_draw replaces the hit list later in the frame.
    if (clicked && !state->pages.empty() && next.pointer.inside)
        if (const gui::GuiHit* hit = hit_at(hits->hits, next.pointer.x, next.pointer.y))
            next.click = hit->id;
    next.motion_x = motion ? (*motion)->delta.x : 0.0f;
    next.wheel = wheel ? (*wheel)->steps : 0.0f;
    if (keyboard)
        next.arrows = arrows_pressed(**keyboard);
    // Taken before any action runs, so that menus_own_input still knows of a page that closes
    // during this frame.
    next.open_before = !state->pages.empty();
    // The last frame's action list keeps its memory.
    next.actions = std::move(frame_res->actions);
    // The moved list still holds last frame's actions, which would run again without this.
    next.actions.clear();
    *frame_res = std::move(next);
}

// Runs only while lobby_perk is LOBBY_PERK_UNSET, so once a real perk is stored, later changes of
// Veterancy don't come in here.
void remember_lobby_perk(core::ResMut<MenuState> state, std::optional<core::Res<perks::Veterancy>> veterancy)
{
    const perks::Veterancy vet = veterancy_of(veterancy);
    state->lobby_perk = vet.perk;
    state->lobby_level = vet.level;
}

void escape_key(core::ResMut<MenuInput> frame, core::Res<MenuState> state,
                std::optional<core::Res<buy_menu::BuyMenu>> buy_menu,
                std::optional<core::ResMut<weapons::weapon::weapon_bar::WeaponBar>> bar, core::Res<core::Time<>> time)
{
    if (const auto top = top_page(*state)) {
        if (auto action = escape_action(*top))
            frame->actions.push_back(std::move(*action));
        // An open page uses up Escape even when it has no action for it, so neither the weapon bar
        // nor the pause menu reacts.
        return;
    }
    // With the buy menu open nothing is queued, so Escape doesn't open the pause menu over it.
    if (buy_menu && (*buy_menu)->open)
        return;
    // The first Escape only hides the bar. With the bar hidden, the next one gets to the pause
    // menu.
    if (bar && (*bar)->shown) {
        (*bar)->shown = false;
        (*bar)->changed_at = time->elapsed_seconds();
        weapons::weapon::weapon_bar::log_weapon_bar(**bar, "escape");
        return;
    }
    frame->actions.emplace_back("pause.open");
}

void scripted_actions(core::ResMut<MenuInput> frame, core::Res<MenuState> state)
{
    // Each entry is offered to both translators before the next one is looked at, so the actions
    // keep the order of the script.
    for (const std::string& entry : frame->entries) {
        if (auto action = scripted_action(*state, entry))
            frame->actions.push_back(std::move(*action));
        if (auto action = scripted_vote_hit(entry))
            frame->actions.push_back(std::move(*action));
    }
}

void pointer_actions(core::ResMut<MenuInput> frame, core::Res<MenuState> state)
{
    // Drag and settings targets queue no action here. drag_preview and controls_input, later in
    // the chain, deal with those.
    if (frame->click && !preview_drag_hit(*frame->click) && !settings_hit(*frame->click))
        frame->actions.push_back(*frame->click);
    // Only the wheel's sign counts: 1 step or 4 steps in a frame both queue a single scroll.
    // Turning it away from the player goes towards the first row, hence the negative number.
    if (frame->wheel != 0.0f && top_page(*state) == MenuPage::ModelSelect)
        frame->actions.emplace_back(frame->wheel > 0.0f ? "select.scroll:-1" : "select.scroll:1");
    else if (frame->wheel != 0.0f && top_page(*state) == MenuPage::MapVote)
        frame->actions.emplace_back(frame->wheel > 0.0f ? "vote.scroll:-3" : "vote.scroll:3");
}

void apply_menu_actions(core::World& world)
{
    MenuInput& frame = world.resource_mut<MenuInput>();
    const std::optional<MenuDrag>& drag = world.resource<MenuState>().drag;
    // Noted before the loop, because an action may change the drag state that this reads.
    frame.sensitivity_drag = drag && drag->kind == MenuDrag::Kind::Sensitivity;
    // A copy, because the systems run for each action can write to MenuInput, and a change to its
    // list would upset the loop.
    const std::vector<std::string> actions = frame.actions;
    for (const std::string& action : actions)
        apply_menu_action(world, action);
}

void apply_menu_cursor(core::Commands commands, core::Res<MenuInput> frame,
                       core::Query<core::Entity, core::Maybe<render::gpu::CursorOptions&>,
                                   core::With<render::gpu::PrimaryWindow>>
                           windows)
{
    const render::gpu::CursorOptions& want = frame->cursor;
    const render::gpu::CursorOptions& before = frame->cursor_before;
    auto window = windows.single();
    // Writing only on a real difference leaves the cursor options untouched in frames where the
    // menus want nothing new.
    if (!window || (want.grab == before.grab && want.visible == before.visible))
        return;
    if (std::get<1>(*window))
        *std::get<1>(*window) = want;
    else
        commands.entity(std::get<0>(*window)).insert(want);
}

bool menus_own_input(core::Res<MenuInput> frame, core::Res<MenuState> state)
{
    // Both halves are needed. open_before covers the frame that closes the last page, so the
    // closing click doesn't also fire a weapon; the stack covers the frame that opens one.
    return frame->open_before || !state->pages.empty();
}

void take_menu_input(InputTaken taken)
{
    auto& [keyboard, buttons, motion, wheel] = taken;
    // This empties the held keys and buttons too, not just this frame's presses. That is why
    // read_menu_input keeps its own held state from frame to frame.
    if (keyboard)
        **keyboard = {};
    if (buttons)
        **buttons = {};
    if (motion)
        (*motion)->delta = glm::vec2(0.0f);
    if (wheel)
        (*wheel)->steps = 0.0f;
}

void add_page_machine(core::App& app)
{
    // Both resources must exist before the systems below run, as those take them without optional.
    app.init_resource<MenuInput>().init_resource<MenuAction>();
    app.add_schedule(MenuActions);
    // At most one of them takes each action (their conditions tell them apart).
    app.add_systems(MenuActions,
                    core::systems(core::systems(open_pause).run_if(opens_pause),
                                  core::systems(pause_actions).run_if(for_pause_page),
                                  core::systems(audio_actions).run_if(action_for<MenuPage::Audio>),
                                  core::systems(lobby_actions).run_if(action_for<MenuPage::Lobby>),
                                  core::systems(profile_actions).run_if(action_for<MenuPage::Profile>),
                                  core::systems(select_actions).run_if(action_for<MenuPage::ModelSelect>),
                                  core::systems(rotate_preview).run_if(rotate_action),
                                  core::systems(map_vote_page::vote_actions).run_if(map_vote_page::vote_action)));
    // The chain runs after the window events and scripted keys have arrived, or it would read
    // stale input. Everything that queues actions stands before apply_menu_actions. The cursor
    // step follows it to see the final wish, and take_menu_input is last because the steps before
    // it still need the input.
    app.add_systems(core::PreUpdate,
                    core::chain(map_vote_page::sync_page, read_menu_input,
                                core::systems(remember_lobby_perk).run_if(lobby_perk_unset),
                                core::systems(escape_key).run_if(escape_pressed),
                                core::systems(scripted_actions).run_if(has_entries), pointer_actions,
                                core::systems(controls_input).run_if(controls_have_input),
                                core::systems(drag_preview).run_if(preview_drag_input),
                                core::systems(apply_menu_actions).run_if(has_actions),
                                core::systems(end_sensitivity_drag).run_if(sensitivity_drag_ended),
                                lobby_match_start, apply_menu_cursor, pause_game_clock,
                                core::systems(take_menu_input).run_if(menus_own_input))
                        .in_set(MenuInputSystems{})
                        .after(render::gpu::pump_window_events)
                        .after(engine::scripted_keys::press_scripted_keys));
}

} // namespace game::menus

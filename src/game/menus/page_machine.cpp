#include "game/menus/page_machine.hpp"

#include "game/menus/map_vote_page.hpp"
#include "game/menus/settings_input.hpp"
#include "main/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;

constexpr std::uint8_t LAST_ROW = 6;

std::string page_text(const std::optional<MenuPage>& page)
{
    return page ? fmt::format("Some({})", page_name(*page)) : std::string("None");
}

std::uint8_t row_of(std::uint8_t perk) { return perk > LAST_ROW ? std::uint8_t{0} : perk; }

std::string_view row_class(std::uint8_t row) { return perks::perk_class(std::min(row, LAST_ROW)); }

// A whole number: decimal digits with an optional "+" (and "-" when allowed).
std::optional<std::int64_t> whole_number(std::string_view text, bool signed_ok)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (signed_ok && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto value = text::read_unsigned(text, std::uint64_t{1} << 40);
    if (!value)
        return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(*value);
    return negative ? -magnitude : magnitude;
}

std::optional<double> real_number(std::string_view text)
{
    const auto value = text::read_f64(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

bool top_is(const MenuState& state, MenuPage page) { return top_page(state) == page; }

void set_cursor(MenuContext& c, bool free)
{
    c.cursor = free ? render::gpu::CursorOptions{render::gpu::CursorGrab::None, true}
                    : render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false};
}

void pop(MenuState& state)
{
    if (!state.pages.empty())
        state.pages.pop_back();
}

std::string lobby_player(const MenuContext& c) { return text::quoted(c.data.player_name); }

void log_highlight(const MenuContext& c, std::string_view why)
{
    const MenuState& s = c.state;
    const std::string_view name =
        s.select_cursor < c.data.characters.size() ? std::string_view(c.data.characters[s.select_cursor].name) : "";
    write_event("model_select", fmt::format("event=highlight why={} index={} name={} top_row={}", why,
                                            s.select_cursor, field_value(name), s.select_top_row));
}

std::uint32_t character_index(const MenuData& data, std::string_view name)
{
    for (std::size_t i = 0; i < data.characters.size(); ++i)
        if (text::equals_ignoring_ascii_case(data.characters[i].name, name))
            return static_cast<std::uint32_t>(i);
    return 0;
}

// ---- the actions, by page

bool pause_action(MenuContext& c, std::string_view action)
{
    MenuState& s = c.state;
    if (action == "pause.open") {
        s.pause_grabbed = c.cursor.grab != render::gpu::CursorGrab::None;
        set_cursor(c, true);
        s.pages.push_back(MenuPage::Pause);
        s.pause_tab = PauseTab::Perks;
        s.pause_row = row_of(c.veterancy.pending_perk);
        write_event("menu_open", "page=Pause reason=escape");
        return true;
    }
    if (action == "pause.spectate") {
        write_event("menu_inert", fmt::format("button={} reason=not_built", action));
        return true;
    }
    if (!top_is(s, MenuPage::Pause))
        return false;
    if (action == "pause.close") {
        pop(s);
        if (s.pause_grabbed)
            set_cursor(c, false);
        write_event("menu_close", "page=Pause reason=escape");
    } else if (action == "pause.settings") {
        s.audio_row = 0;
        s.pages.push_back(MenuPage::Audio);
        write_event("menu_open", "page=Audio reason=settings_button");
    } else if (action == "pause.save") {
        if (s.pause_tab != PauseTab::Perks)
            return false;
        c.perk_requests.push_back(std::min(s.pause_row, LAST_ROW));
    } else if (action.starts_with("pause.perk:")) {
        const auto n = whole_number(action.substr(11), false);
        if (!n)
            return false;
        s.pause_row = static_cast<std::uint8_t>(std::min<std::int64_t>(*n, LAST_ROW));
        write_event("perk_page", fmt::format("page=Pause row={} perk={} level={}", s.pause_row,
                                             row_class(s.pause_row), c.veterancy.chosen_level));
    } else if (action.starts_with("pause.tab:")) {
        const std::string_view name = action.substr(10);
        s.pause_tab = name == "help" ? PauseTab::Help : name == "communication" ? PauseTab::Communication
                                                                                : PauseTab::Perks;
        write_event("pause_tab", fmt::format("tab={}", tab_name(s.pause_tab)));
    } else if (action == "pause.exit" || action == "pause.forfeit") {
        if (network_game(c))
            c.lobby->leave_requested = true;
        else
            c.exit = true;
        write_event("menu_quit", fmt::format("button={}", action));
    } else {
        return false;
    }
    return true;
}

bool audio_action(MenuContext& c, std::string_view action)
{
    if (action != "audio.back" || !top_is(c.state, MenuPage::Audio))
        return false;
    pop(c.state);
    c.state.drag.reset();
    write_event("menu_close", "page=Audio reason=back");
    return true;
}

bool lobby_action(MenuContext& c, std::string_view action)
{
    MenuState& s = c.state;
    if (!top_is(s, MenuPage::Lobby))
        return false;
    const std::string perk = perks::perk_label(c.veterancy.perk, c.veterancy.level);
    if (action == "lobby.ready") {
        if (!network_game(c)) {
            close_lobby(c, "ready");
            return true;
        }
        c.lobby->ready_request = !c.lobby->my_ready;
        write_event("lobby_ready", fmt::format("player={} perk={} ready={} net=true", lobby_player(c), perk,
                                               c.lobby->ready_request));
    } else if (action == "lobby.set_ready") {
        if (!network_game(c)) {
            close_lobby(c, "ready");
            return true;
        }
        if (!c.lobby->ready_request) {
            c.lobby->ready_request = true;
            write_event("lobby_ready",
                        fmt::format("player={} perk={} ready=true net=true test=set_ready", lobby_player(c), perk));
        }
    } else if (action == "lobby.perks") {
        s.profile_row = row_of(c.veterancy.pending_perk);
        s.portrait = false;
        s.profile_yaw = 0;
        s.pages.push_back(MenuPage::Profile);
        write_event("menu_open", fmt::format("page=Profile reason=select_perk row={}", s.profile_row));
    } else if (action == "lobby.options") {
        write_event("menu_inert", "button=Options reason=no_settings_page");
    } else if (action == "lobby.disconnect") {
        if (network_game(c))
            c.lobby->leave_requested = true;
        else
            c.exit = true;
        write_event("menu_quit", "button=Disconnect");
    } else {
        return false;
    }
    return true;
}

bool profile_action(MenuContext& c, std::string_view action)
{
    MenuState& s = c.state;
    if (!top_is(s, MenuPage::Profile))
        return false;
    if (action.starts_with("profile.perk:")) {
        const auto n = whole_number(action.substr(13), false);
        if (!n)
            return false;
        s.profile_row = static_cast<std::uint8_t>(std::min<std::int64_t>(*n, LAST_ROW));
        write_event("perk_page", fmt::format("page=Profile row={} perk={} level={}", s.profile_row,
                                             row_class(s.profile_row), c.veterancy.chosen_level));
    } else if (action == "profile.3d") {
        s.portrait = !s.portrait;
        write_event("profile_view", fmt::format("portrait={}", s.portrait));
    } else if (action == "profile.pick") {
        s.select_cursor = character_index(c.data, s.character);
        s.select_top_row = s.select_cursor < 12 ? 0
                                                : std::min(max_top_row(c.data.characters.size()), s.select_cursor / 4 - 2);
        s.select_yaw = 0;
        s.pages.push_back(MenuPage::ModelSelect);
        write_event("menu_open", fmt::format("page=ModelSelect reason=change_character current={} characters={}",
                                             field_value(s.character), c.data.characters.size()));
        log_highlight(c, "opened");
    } else if (action == "profile.save") {
        if (!c.data.characters.empty() || !s.character.empty())
            c.characters.push_back(s.character);
        c.perk_requests.push_back(std::min(s.profile_row, LAST_ROW));
        pop(s);
        write_event("menu_close", fmt::format("page=Profile reason=save perk={} character={}",
                                              row_class(s.profile_row), field_value(s.character)));
    } else {
        return false;
    }
    return true;
}

bool select_action(MenuContext& c, std::string_view action)
{
    MenuState& s = c.state;
    if (!top_is(s, MenuPage::ModelSelect))
        return false;
    const std::size_t count = c.data.characters.size();
    if (action == "select.ok") {
        pop(s);
        if (s.select_cursor < count)
            s.character = c.data.characters[s.select_cursor].name;
        write_event("menu_close", fmt::format("page=ModelSelect reason=ok character={} applied_on=save",
                                              field_value(s.character)));
    } else if (action == "select.cancel") {
        pop(s);
        write_event("menu_close", fmt::format("page=ModelSelect reason=cancel character={}", field_value(s.character)));
    } else if (action.starts_with("select.cell:")) {
        const auto n = whole_number(action.substr(12), false);
        if (!n)
            return false;
        if (*n >= 0 && static_cast<std::uint64_t>(*n) < count) {
            s.select_cursor = static_cast<std::uint32_t>(*n);
            log_highlight(c, "click");
        }
    } else if (action.starts_with("select.pick:")) {
        const std::string_view name = action.substr(12);
        const auto found = std::ranges::find_if(c.data.characters, [&](const MenuCharacter& character) {
            return text::equals_ignoring_ascii_case(character.name, name);
        });
        if (found == c.data.characters.end()) {
            write_event("menu_action", fmt::format("action=char_pick:{} refused=unknown_character", field_value(name)));
            return true;
        }
        s.select_cursor = static_cast<std::uint32_t>(found - c.data.characters.begin());
        const std::uint32_t r = s.select_cursor / 4;
        if (r < s.select_top_row)
            s.select_top_row = r;
        else if (r > s.select_top_row + 2)
            s.select_top_row = r - 2;
        s.select_top_row = std::min(s.select_top_row, max_top_row(count));
        log_highlight(c, "scripted");
    } else if (action.starts_with("select.scroll:")) {
        const auto n = whole_number(action.substr(14), true);
        if (!n)
            return false;
        const std::int64_t top = std::clamp<std::int64_t>(std::int64_t{s.select_top_row} + *n, 0, max_top_row(count));
        s.select_top_row = static_cast<std::uint32_t>(top);
        write_event("model_select",
                    fmt::format("event=scroll top_row={} max_top_row={}", s.select_top_row, max_top_row(count)));
    } else {
        return false;
    }
    return true;
}

bool rotate_action(MenuContext& c, std::string_view action)
{
    if (!action.starts_with("rotate:"))
        return false;
    const auto pixels = real_number(action.substr(7));
    if (!pixels)
        return false;
    MenuState& s = c.state;
    const bool select = top_is(s, MenuPage::ModelSelect);
    std::uint16_t& yaw = select ? s.select_yaw : s.profile_yaw;
    const auto next = turned(yaw, *pixels);
    if (!next)
        return false;
    yaw = *next;
    write_event("preview_turn", fmt::format("view={} pixels={} profile_yaw={} select_yaw={}",
                                            select ? "ModelSelect" : "Profile", text::plain(*pixels), s.profile_yaw,
                                            s.select_yaw));
    return true;
}

// ---- the system's steps

struct Pointer {
    bool inside = false;
    float x = 0.0f, y = 0.0f;
};

Pointer pointer_of(const render::gpu::WindowState& window)
{
    const auto& at = window.cursor_position;
    if (!at || at->x < 0.0 || at->y < 0.0 || at->x >= window.physical_width || at->y >= window.physical_height)
        return {};
    return {true, static_cast<float>(at->x), static_cast<float>(at->y)};
}

// Escape's action, or the weapon bar's own use of it.
std::optional<std::string> escape_of(const MenuState& state, bool buy_menu_open,
                                     weapons::weapon::weapon_bar::WeaponBar* bar, float now)
{
    if (const auto top = top_page(state))
        return escape_action(*top);
    if (buy_menu_open)
        return std::nullopt;
    if (bar && bar->shown) {
        bar->shown = false;
        bar->changed_at = now;
        weapons::weapon::weapon_bar::log_weapon_bar(*bar, "escape");
        return std::nullopt;
    }
    return std::string("pause.open");
}

void clear_input(std::optional<core::ResMut<render::gpu::Keyboard>>& keyboard,
                 std::optional<core::ResMut<render::gpu::MouseButtons>>& buttons,
                 std::optional<core::ResMut<render::gpu::MouseMotion>>& motion,
                 std::optional<core::ResMut<render::gpu::MouseWheel>>& wheel)
{
    if (keyboard)
        **keyboard = {};
    if (buttons)
        **buttons = {};
    if (motion)
        (*motion)->delta = glm::vec2(0.0f);
    if (wheel)
        (*wheel)->steps = 0.0f;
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
constexpr std::string_view PERK_PICK = "perk_pick:";

} // namespace

bool network_game(const MenuContext& context) { return context.lobby && context.lobby->active; }

std::uint32_t max_top_row(std::size_t characters)
{
    return characters >= 9 ? static_cast<std::uint32_t>((characters + 3) / 4 - 3) : 0;
}

std::optional<std::uint16_t> turned(std::uint16_t yaw, double pixels)
{
    const double units = std::round(pixels * 256.0);
    if (!std::isfinite(units))
        return std::nullopt;
    const auto turn = static_cast<std::int64_t>(std::fmod(units, 65536.0));
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(yaw) - turn);
}

void close_lobby(MenuContext& c, std::string_view reason)
{
    std::erase_if(c.state.pages, [](MenuPage page) {
        return page == MenuPage::Lobby || page == MenuPage::Profile || page == MenuPage::ModelSelect;
    });
    c.state.drag.reset();
    c.new_pawns.push_back({c.state.lobby_perk, c.state.lobby_level});
    set_cursor(c, false);
    if (reason == "ready")
        write_event("lobby_ready", fmt::format("player={} perk={} ", lobby_player(c),
                                               perks::perk_label(c.veterancy.perk, c.veterancy.level)));
    write_event("menu_close", fmt::format("page=Lobby reason={}", reason));
}

std::vector<std::string> scripted_menu_words()
{
    std::vector<std::string> words{std::string(PERK_PICK), "pause_menu", "menu_dump"};
    for (const auto& [word, action] : PLAIN_ENTRIES)
        words.emplace_back(word);
    for (const auto& [word, action] : PREFIXED_ENTRIES)
        words.emplace_back(word);
    return words;
}

std::optional<std::string> scripted_action(const MenuState& state, std::string_view entry)
{
    for (const auto& [word, action] : PLAIN_ENTRIES)
        if (entry == word)
            return std::string(action);
    if (entry.starts_with(PERK_PICK)) {
        const std::uint8_t perk = perks::parse_perk(entry.substr(PERK_PICK.size()));
        if (perk > LAST_ROW) {
            write_event("menu_action", fmt::format("action={} refused=unknown_perk", field_value(entry)));
            return std::nullopt;
        }
        return fmt::format("{}{}", top_is(state, MenuPage::Pause) ? "pause.perk:" : "profile.perk:", perk);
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
    case MenuPage::Lobby:
    case MenuPage::Profile: return std::nullopt;
    }
    return std::nullopt;
}

void apply_action(MenuContext& c, std::string_view action)
{
    const std::string fields = fmt::format("id={} page={}", field_value(action), page_text(top_page(c.state)));
    write_event("menu_action", fields);
    const bool applied = action.starts_with("pause.")     ? pause_action(c, action)
                         : action.starts_with("audio.")   ? audio_action(c, action)
                         : action.starts_with("lobby.")   ? lobby_action(c, action)
                         : action.starts_with("profile.") ? profile_action(c, action)
                         : action.starts_with("select.")  ? select_action(c, action)
                                                          : rotate_action(c, action);
    if (!applied)
        write_event("menu_action_ignored", fields);
}

const gui::GuiHit* hit_at(const std::vector<gui::GuiHit>& hits, float x, float y)
{
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (x >= it->rect.x0 && x <= it->rect.x1 && y >= it->rect.y0 && y <= it->rect.y1)
            return &*it;
    return nullptr;
}

void menu_input(core::Commands commands, MenuInput input, core::ResMut<MenuState> state_res, core::Res<MenuHits> hits,
                core::Res<MenuData> data, MenuMatch match, MenuRequests requests, MenuSettings changed,
                core::Local<bool> held, core::Local<bool> paused)
{
    auto& [frame, time, keyboard, buttons, motion, wheel, windows, script] = input;
    auto& [starts, buy_menu, clock, veterancy, lobby, bar] = match;
    auto& [perk_requests, pawns, changes, exit, casts] = requests;
    auto& [audio, mouse, aim, vote] = changed;
    MenuState& state = *state_res;
    // 1. The left button.
    if (buttons && (*buttons)->pressed.contains(SDL_BUTTON_LEFT))
        *held = true;
    if (buttons && (*buttons)->released.contains(SDL_BUTTON_LEFT))
        *held = false;
    const bool clicked = buttons && (*buttons)->just_pressed(SDL_BUTTON_LEFT);
    // 2. The lobby perk, once.
    const perks::Veterancy vet = veterancy ? **veterancy : perks::Veterancy{};
    if (state.lobby_perk == LOBBY_PERK_UNSET) {
        state.lobby_perk = vet.perk;
        state.lobby_level = vet.level;
    }
    auto window = windows.single();
    const Pointer pointer = window ? pointer_of(std::get<1>(*window)) : Pointer{};
    const render::gpu::CursorOptions cursor_before =
        window && std::get<2>(*window) ? *std::get<2>(*window) : render::gpu::CursorOptions{};
    MenuContext context{state, *data, vet, lobby ? &**lobby : nullptr, cursor_before, {}, {}, {}, false};

    std::vector<std::string> actions;
    const std::vector<std::string_view> entries =
        script ? weapons::weapon::actions_at(**script, frame->value) : std::vector<std::string_view>{};
    // 3. Escape.
    const bool escape = (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_ESCAPE)) ||
                        std::ranges::find(entries, "pause_menu") != entries.end();
    if (escape)
        if (auto action = escape_of(state, buy_menu && (*buy_menu)->open, bar ? &**bar : nullptr,
                                    time->elapsed_seconds()))
            actions.push_back(std::move(*action));
    // 4. Scripted entries: the page machine's, then the vote window's.
    for (const std::string_view entry : entries) {
        if (auto action = scripted_action(state, entry))
            actions.push_back(std::move(*action));
        if (auto action = scripted_vote_hit(entry))
            actions.push_back(std::move(*action));
    }
    SettingsContext settings{state, hits->hits, audio ? &**audio : nullptr, mouse ? &**mouse : nullptr,
                             aim ? &**aim : nullptr};
    // 5. A click on last frame's targets.
    if (clicked && !state.pages.empty() && pointer.inside)
        if (const gui::GuiHit* hit = hit_at(hits->hits, pointer.x, pointer.y)) {
            if (hit->id == "profile.drag")
                state.drag = MenuDrag{MenuDrag::Kind::Profile};
            else if (hit->id == "select.drag")
                state.drag = MenuDrag{MenuDrag::Kind::ModelSelect};
            else if (!settings_click(settings, hit->id))
                actions.push_back(hit->id);
        }
    // 6. A drag: a preview's turn or a settings slider.
    if (state.drag && *held) {
        const float dx = motion ? (*motion)->delta.x : 0.0f;
        std::uint16_t* yaw = state.drag->kind == MenuDrag::Kind::Profile       ? &state.profile_yaw
                             : state.drag->kind == MenuDrag::Kind::ModelSelect ? &state.select_yaw
                                                                               : nullptr;
        if (yaw && dx != 0.0f) {
            if (const auto next = turned(*yaw, dx))
                *yaw = *next;
        } else if (!yaw && pointer.inside) {
            drag_settings_slider(settings, pointer.x);
        }
    } else if (state.drag && !*held) {
        const MenuDrag released = *state.drag;
        state.drag.reset();
        release_settings_slider(settings, released);
    }
    // 7. The arrow keys on the settings page, then the scripted ones.
    if (top_is(state, MenuPage::Audio)) {
        static constexpr std::pair<SDL_Scancode, std::string_view> arrows[]{
            {SDL_SCANCODE_UP, "up"}, {SDL_SCANCODE_DOWN, "down"}, {SDL_SCANCODE_LEFT, "left"},
            {SDL_SCANCODE_RIGHT, "right"}};
        for (const auto& [code, name] : arrows)
            if (keyboard && (*keyboard)->just_pressed(code))
                settings_key(settings, name);
        for (const std::string_view entry : entries)
            if (entry.starts_with("volume_key:"))
                settings_key(settings, entry.substr(11));
    }
    // 8. Scripted settings, whatever page is open.
    scripted_settings(settings, entries);
    // 9. The wheel on the character grid and the vote list.
    if (wheel && (*wheel)->steps != 0.0f && top_is(state, MenuPage::ModelSelect))
        actions.push_back((*wheel)->steps > 0.0f ? "select.scroll:-1" : "select.scroll:1");
    else if (wheel && (*wheel)->steps != 0.0f && top_is(state, MenuPage::MapVote))
        actions.push_back((*wheel)->steps > 0.0f ? "vote.scroll:-3" : "vote.scroll:3");

    // 10. Dispatch: the vote window takes its own ids first.
    const bool open_before = !state.pages.empty();
    const bool sensitivity_drag = state.drag && state.drag->kind == MenuDrag::Kind::Sensitivity;
    std::vector<map_vote::CastMapVote> cast;
    for (const std::string& action : actions)
        if (!map_vote_window_event(action, state, vote ? &**vote : nullptr, cast))
            apply_action(context, action);
    for (map_vote::CastMapVote& ballot : cast)
        casts.write(std::move(ballot));
    if (sensitivity_drag && !(state.drag && state.drag->kind == MenuDrag::Kind::Sensitivity))
        close_sensitivity_drag(settings);
    for (const std::uint8_t perk : context.perk_requests)
        perk_requests.write({perk});
    // 11. A networked match start closes the lobby.
    if (!starts.read().empty() && page_open(state, MenuPage::Lobby))
        close_lobby(context, "net_match_started");
    for (const combat::NewPawn& pawn : context.new_pawns)
        pawns.write(pawn);
    for (std::string& name : context.characters)
        changes.write({std::move(name)});
    if (context.exit)
        exit.write(core::AppExit::success());
    if (window && !(context.cursor.grab == cursor_before.grab && context.cursor.visible == cursor_before.visible)) {
        if (std::get<2>(*window))
            *std::get<2>(*window) = context.cursor;
        else
            commands.entity(std::get<0>(*window)).insert(context.cursor);
    }
    const bool pause = page_open(state, MenuPage::Pause) && !network_game(context);
    if (pause != *paused) {
        *paused = pause;
        if (pause)
            clock->pause();
        else
            clock->unpause();
        write_event("pause", fmt::format("paused={} frame={}", pause, frame->value));
    }
    if (open_before || !state.pages.empty())
        clear_input(keyboard, buttons, motion, wheel);
}

} // namespace game::menus

// The new-style buy menu's input: every frame it judges last frame's requests,
// notices the menu opening or closing (freeing and recapturing the cursor),
// turns keys, clicks, the wheel and scripted "nu:" words into actions and
// sends what the actions ask for. Keys are only read, never taken away.
#include "game/numenu/numenu.hpp"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/time.hpp"
#include "engine/scripted_keys.hpp"
#include "game/dosh.hpp"
#include "base/event_log.hpp"
#include "game/menus/menus_plugin.hpp"
#include "game/menus/page_machine.hpp"
#include "game/numenu/draw.hpp"
#include "base/input_actions.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/presses.hpp"
#include "base/scripted_input.hpp"
#include <pkg_assets/text_read.hpp>

namespace game::numenu {
namespace {

using havenrun::field_value;
using havenrun::write_event;
using Kind = NuAction::Kind;

struct KeyRow {
    int key;
    Kind kind;
};
// Table order is also the order of the actions when several keys go down in one frame. Tab, left
// and right all give the same `Column` action, which carries no direction.
constexpr std::array<KeyRow, 16> KEY_TABLE{{
    {SDL_SCANCODE_UP, Kind::Up},
    {SDL_SCANCODE_DOWN, Kind::Down},
    {SDL_SCANCODE_TAB, Kind::Column},
    {SDL_SCANCODE_LEFT, Kind::Column},
    {SDL_SCANCODE_RIGHT, Kind::Column},
    {SDL_SCANCODE_PAGEUP, Kind::PrevGroup},
    {SDL_SCANCODE_PAGEDOWN, Kind::NextGroup},
    {SDL_SCANCODE_RETURN, Kind::Enter},
    {SDL_SCANCODE_KP_ENTER, Kind::Enter},
    {SDL_SCANCODE_B, Kind::Buy},
    {SDL_SCANCODE_S, Kind::Sell},
    {SDL_SCANCODE_R, Kind::Fill},
    {SDL_SCANCODE_C, Kind::Clip},
    {SDL_SCANCODE_A, Kind::FillAll},
    {SDL_SCANCODE_V, Kind::BuyArmour},
    {SDL_SCANCODE_G, Kind::Grenade},
}};

// Words that take no argument. `scripted_action` matches them whole and `NuMenuPlugin::build`
// registers each with "nu:" in front, so a word added here is both understood and announced.
struct WordRow {
    std::string_view word;
    Kind kind;
};
constexpr std::array<WordRow, 14> WORDS{{
    {"up", Kind::Up},
    {"down", Kind::Down},
    {"tab", Kind::Column},
    {"prev_group", Kind::PrevGroup},
    {"next_group", Kind::NextGroup},
    {"enter", Kind::Enter},
    {"buy", Kind::Buy},
    {"sell", Kind::Sell},
    {"fill", Kind::Fill},
    {"clip", Kind::Clip},
    {"fill_all", Kind::FillAll},
    {"armour", Kind::BuyArmour},
    {"grenade", Kind::Grenade},
    {"close", Kind::Close},
}};

// Ties a click target's id, or the front part of it, to an action; the strings have to agree with
// the ids the drawing code registers.
struct IdRow {
    std::string_view id;
    Kind kind;
};
// Compared whole, so "nu.fill" does not catch "nu.fill_all" whatever the order of the rows.
constexpr std::array<IdRow, 8> PLAIN_IDS{{
    {"nu.buy", Kind::Buy},
    {"nu.sell", Kind::Sell},
    {"nu.fill", Kind::Fill},
    {"nu.clip", Kind::Clip},
    {"nu.fill_all", Kind::FillAll},
    {"nu.armour", Kind::BuyArmour},
    {"nu.grenade", Kind::Grenade},
    {"nu.close", Kind::Close},
}};
// Compared as prefixes, colon included; what follows the colon must be a number.
constexpr std::array<IdRow, 4> NUMBERED_IDS{{
    {"nu.shop:", Kind::PickShop},
    {"nu.gear:", Kind::PickGear},
    {"nu.group:", Kind::Group},
    {"nu.perk:", Kind::Perk},
}};

// Gives none when the digits do not read as an unsigned number. The cap comes before the cast
// because a larger value would turn negative: 18446744073709551615 would become -1.
std::optional<std::int64_t> index_argument(std::string_view digits)
{
    const std::optional<std::uint64_t> n = pkg_assets::text::read_u64(digits);
    if (!n)
        return std::nullopt;
    // Past every list anyway: kept as the largest argument.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*n, INT64_MAX));
}

// Logs the word and returns none, so that a caller can reject a word in a single return statement.
std::optional<NuAction> unknown(std::string_view word)
{
    write_event("numenu_action", fmt::format("action={} result=unknown", field_value(word)));
    return std::nullopt;
}

// Finds a weapon by class name, ignoring case, first among the rows the shop shows now and then
// among the owned items. A weapon in both is therefore picked in the shop.
std::optional<NuAction> select_named(std::string_view name, const NuContext& context)
{
    // A name without a dot gets the package in front: "Frag" becomes "BHMod.Frag", while a name
    // with a dot is taken as it is.
    const std::string wanted =
        name.find('.') == std::string_view::npos ? "BHMod." + std::string(name) : std::string(name);
    // The action carries the row's position in the view, not the catalogue index stored in that
    // row, since the two differ as soon as the view leaves out or reorders items.
    for (std::size_t r = 0; r < context.view.rows.size(); ++r)
        if (pkg_assets::text::equals_ignoring_ascii_case(context.catalogue.items[context.view.rows[r].item].class_path,
                                                         wanted))
            return NuAction{Kind::PickShop, static_cast<std::int64_t>(r)};
    if (const std::optional<std::size_t> owned = buy_menu::owned_index(context.owned, wanted))
        return NuAction{Kind::PickGear, static_cast<std::int64_t>(*owned)};
    write_event("numenu_action", fmt::format("action=select weapon={} result=not_listed", field_value(wanted)));
    return std::nullopt;
}

// A script can click only a box that the last drawn page registered. This goes by id and not by
// position, so it needs neither a window nor a pointer.
std::optional<NuAction> scripted_click(std::string_view id, const NuMenu& menu)
{
    const auto found = std::ranges::find(menu.hits, id, &NuHit::id);
    if (found == menu.hits.end()) {
        write_event("numenu_click", fmt::format("id={} source=test result=no_such_box", field_value(id)));
        return std::nullopt;
    }
    write_event("numenu_click", fmt::format("id={} source=test", field_value(id)));
    return hit_action(id);
}

struct WindowView {
    const render::gpu::WindowState* state = nullptr;
    render::gpu::CursorOptions cursor;
};

// Frees the cursor when the menu opens over a captured one; returns whether it was captured.
bool free_cursor(core::Commands& commands, core::Entity window, render::gpu::CursorOptions* options)
{
    // Copied before the options are overwritten, because the return value depends on the old grab.
    // A window without the component counts as having the default options.
    const render::gpu::CursorOptions before = options ? *options : render::gpu::CursorOptions{};
    const render::gpu::CursorOptions after{render::gpu::CursorGrab::None, true};
    if (options)
        *options = after;
    else
        commands.entity(window).insert(after);
    return before.grab != render::gpu::CursorGrab::None;
}

std::optional<NuAction> click_action(const NuMenu& menu, const render::gpu::WindowState& window)
{
    if (!window.cursor_position)
        return std::nullopt;
    const double x = window.cursor_position->x, y = window.cursor_position->y;
    // The test is written as a negated conjunction so that a NaN coordinate is rejected as well.
    // The far edges are excluded: in a window 1920 wide, x = 1920 is outside.
    if (!(x >= 0.0 && x < window.physical_width && y >= 0.0 && y < window.physical_height))
        return std::nullopt;
    const NuHit* hit = hit_at(menu.hits, static_cast<float>(x), static_cast<float>(y));
    if (!hit)
        return std::nullopt;
    // Logged only once the id has proved to mean something, so a click on a box without an action
    // leaves no event.
    std::optional<NuAction> action = hit_action(hit->id);
    if (action)
        write_event("numenu_click", fmt::format("id={} source=mouse", field_value(hit->id)));
    return action;
}

// Without a keyboard the list is empty, so `key_actions` needs no case of its own for that.
std::vector<int> pressed_keys(const render::gpu::Keyboard* keys)
{
    std::vector<int> out;
    if (keys)
        out.assign(keys->pressed.begin(), keys->pressed.end());
    return out;
}

// Passes each output on to the queue of its type. What is left after the three request types is
// the wish to close, which only clears `open`; the next run of `input` sees that and does the
// cursor and logging work. A second close in the same frame finds the menu shut and logs nothing.
void send(const std::vector<NuOutput>& outputs, buy_menu::BuyMenu& buy, core::MessageWriter<buy_menu::ShopRequest>& shop,
          core::MessageWriter<player::armour::BuyVest>& vests, core::MessageWriter<perks::PerkRequest>& perks)
{
    for (const NuOutput& output : outputs) {
        if (const auto* request = std::get_if<buy_menu::ShopRequest>(&output))
            shop.write(*request);
        else if (std::holds_alternative<player::armour::BuyVest>(output))
            vests.write({});
        else if (const auto* perk = std::get_if<perks::PerkRequest>(&output))
            perks.write(*perk);
        else if (buy.open) {
            buy.open = false;
            write_event("buy_menu", "open=false reason=numenu_close_button");
        }
    }
}

} // namespace

// Turns a click target's id into its action, for mouse and scripted clicks alike. "nu.gear:12"
// gives `PickGear` with 12; an id outside both tables gives none.
std::optional<NuAction> hit_action(std::string_view id)
{
    for (const IdRow& row : PLAIN_IDS)
        if (id == row.id)
            return NuAction{row.kind, 0};
    for (const IdRow& row : NUMBERED_IDS) {
        if (!id.starts_with(row.id))
            continue;
        const std::optional<std::int64_t> n = index_argument(id.substr(row.id.size()));
        // Perks are numbered 0 to 6, so "nu.perk:7" is refused here. The other numbers are not
        // compared with their lists at this point.
        if (!n || (row.kind == Kind::Perk && *n >= 7))
            return std::nullopt;
        return NuAction{row.kind, *n};
    }
    return std::nullopt;
}

// Takes the word with "nu:" already removed. Whole words are tried first, then the families with
// an argument; `select_named` and `scripted_click` log their own failures and the rest end in
// `unknown`.
std::optional<NuAction> scripted_action(std::string_view word, const NuMenu& menu, const NuContext& context)
{
    for (const WordRow& row : WORDS)
        if (word == row.word)
            return NuAction{row.kind, 0};
    if (word.starts_with("group:")) {
        const std::optional<std::int64_t> n = index_argument(word.substr(6));
        if (!n)
            return unknown(word);
        // Scripts count groups from 1 and the action from 0, so "group:3" gives 2. Zero is kept at
        // 0 instead of becoming -1.
        return NuAction{Kind::Group, *n == 0 ? 0 : *n - 1};
    }
    if (word.starts_with("wheel:")) {
        const std::optional<std::int32_t> n = pkg_assets::text::read_i32(word.substr(6));
        if (!n)
            return unknown(word);
        // Signed, unlike the other arguments: "wheel:-3" scrolls exactly as one turn of the mouse
        // wheel upwards does.
        return NuAction{Kind::Scroll, *n};
    }
    if (word.starts_with("select:"))
        return select_named(word.substr(7), context);
    if (word.starts_with("click:"))
        return scripted_click(word.substr(6), menu);
    return unknown(word);
}

// Digits come first, then the table in its order. Shift changes only the digits: key 3 alone opens
// group index 2 and with shift picks perk index 2.
std::vector<NuAction> key_actions(const std::vector<int>& pressed, bool shift)
{
    const auto down = [&](int key) { return std::ranges::find(pressed, key) != pressed.end(); };
    std::vector<NuAction> actions;
    constexpr std::array<int, 8> DIGITS{SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                        SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8};
    for (std::size_t d = 0; d < DIGITS.size(); ++d) {
        if (!down(DIGITS[d]))
            continue;
        if (!shift)
            actions.push_back({Kind::Group, static_cast<std::int64_t>(d)});
        else if (d < 7)
            actions.push_back({Kind::Perk, static_cast<std::int64_t>(d)});
    }
    for (const KeyRow& row : KEY_TABLE)
        if (down(row.key))
            actions.push_back({row.kind, 0});
    return actions;
}

// Searched from the back, so where boxes overlap the one registered last wins. All four edges
// count as inside, which also gives a shared edge to the later box. The pointer leads into `hits`
// and is valid only until that vector changes.
const NuHit* hit_at(const std::vector<NuHit>& hits, float x, float y)
{
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->rect.x0 <= x && x <= it->rect.x1 && it->rect.y0 <= y && y <= it->rect.y1)
            return &*it;
    return nullptr;
}

void input(core::Commands commands, core::ResMut<buy_menu::BuyMenu> buy, core::ResMut<NuMenu> menu,
           ShopLedger ledger,
           std::optional<core::Res<havenrun::ScriptedInput>> script, core::Res<core::FrameCount> frame,
           std::optional<core::Res<render::gpu::Keyboard>> keyboard,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel, NuWindows windows, ShopOrders orders)
{
    const auto& [catalogue, inventory, dosh, armour, veterancy] = ledger;
    auto& [shop, vests, perk_requests] = orders;
    const buy_menu::ShopCatalogue no_catalogue;
    const buy_menu::ShopInventory no_inventory;
    const buy_menu::ShopCatalogue& items = catalogue ? **catalogue : no_catalogue;
    const buy_menu::ShopInventory& owned = inventory ? **inventory : no_inventory;
    const perks::Veterancy vet = veterancy ? **veterancy : perks::Veterancy{};
    const buy_menu::PerkChoice perk{vet.perk, vet.level};
    const float money = dosh ? (*dosh)->total : 0.0f;
    const float points = armour ? (*armour)->points : 0.0f;
    // The view is a parameter because it is built at several points, and only where one is needed;
    // everything else in the context is fixed for the frame.
    const auto context_with = [&](const buy_menu::ShopView& view) {
        return NuContext{items, owned, points, perk, view, money};
    };

    NuMenu& nu = *menu;
    {
        // The list is emptied as it is taken, so each record is judged once. This stands ahead of
        // the open check so that requests sent just before the menu closed are still judged.
        const std::vector<NuPending> records = std::exchange(nu.pending, {});
        if (!records.empty()) {
            const buy_menu::ShopView view = buy_menu::shop_view(items, owned, perk, money);
            check_pending(records, nu, context_with(view));
        }
    }
    // Changing to another style while the menu is open counts as closing this one, with the same
    // cleanup.
    const bool open = buy->open && buy->style == buy_menu::BuyMenuStyle::Nu;
    auto window = windows.single();
    if (!open) {
        // `was_open` still holds last frame's state, so this block runs once per closing and not
        // on every frame the menu stays shut.
        if (nu.was_open) {
            // Locks the cursor again only if opening the menu had freed a captured one; a cursor
            // that was already free stays free.
            if (window && nu.restore_cursor) {
                auto [entity, state, options] = *window;
                const render::gpu::CursorOptions locked{render::gpu::CursorGrab::Locked, false};
                if (options)
                    *options = locked;
                else
                    commands.entity(entity).insert(locked);
            }
            write_event("numenu_close", fmt::format("dosh={:.0f} weight={}/{}", money, owned.weight, owned.max_weight));
            nu.was_open = false;
        }
        return;
    }
    // First frame of an opening: selection, scrolling and status start afresh, so nothing carries
    // over from the previous visit.
    if (!nu.was_open) {
        nu.column = SHOP_COLUMN;
        nu.follow = true;
        nu.gear_row = nu.shop_row = 0;
        nu.top_line = 0;
        nu.status.reset();
        if (window) {
            auto [entity, state, options] = *window;
            // Must be remembered now, because after this call the window no longer shows whether
            // its cursor was captured.
            nu.restore_cursor = free_cursor(commands, entity, options ? &*options : nullptr);
        }
        const buy_menu::ShopView view = buy_menu::shop_view(items, owned, perk, money);
        const NuContext context = context_with(view);
        write_event("numenu_open", open_fields(context, buy_menu::fill_all_plan(items, owned)));
    }
    nu.was_open = true;

    const render::gpu::Keyboard* keys = keyboard ? &**keyboard : nullptr;
    const bool shift =
        keys && (render::gpu::is_down(*keys, SDL_SCANCODE_LSHIFT) || render::gpu::is_down(*keys, SDL_SCANCODE_RSHIFT));
    // The list is filled in a fixed order, keys, click, wheel and then script, and worked through
    // in that order below.
    std::vector<NuAction> actions = key_actions(pressed_keys(keys), shift);
    // The click is matched against the boxes of the last drawn page, which is the one the player
    // was looking at, as the new page is drawn only later in the frame.
    if (window && buttons && (*buttons)->just_pressed(SDL_BUTTON_LEFT))
        if (std::optional<NuAction> click = click_action(nu, std::get<1>(*window)))
            actions.push_back(*click);
    // Only the direction of the wheel counts: 0.5 or 4 steps up both give -3, and any turn down
    // gives 3.
    if (wheel && (*wheel)->steps != 0.0f)
        actions.push_back({Kind::Scroll, (*wheel)->steps > 0.0f ? -3 : 3});

    const buy_menu::ShopView view = buy_menu::shop_view(items, owned, perk, money);
    // One context serves all of this frame's actions, so two purchases in the same frame are both
    // judged by the same amount of money.
    const NuContext context = context_with(view);
    // Entries for this frame without the "nu:" prefix belong to others and are passed over
    // silently; the prefix is cut off before parsing.
    if (script)
        for (const std::string_view entry : havenrun::actions_at(**script, frame->value))
            if (entry.starts_with("nu:"))
                if (std::optional<NuAction> action = scripted_action(entry.substr(3), nu, context))
                    actions.push_back(*action);
    // Each action's requests are built and sent before the next action is looked at.
    for (const NuAction& action : actions)
        send(build_requests(nu, action, context), *buy, shop, vests, perk_requests);
}

void NuMenuPlugin::build(core::App& app) const
{
    std::vector<std::string> words;
    for (const WordRow& row : WORDS)
        words.push_back("nu:" + std::string(row.word));
    // The families take free arguments, so only their prefixes can be registered. They have to
    // match the prefixes tested in `scripted_action`.
    for (const char* family : {"nu:group:", "nu:wheel:", "nu:select:", "nu:click:"})
        words.emplace_back(family);
    havenrun::know_input_actions(app, words);
    // A menu state that is already in the world is kept and not reset to defaults.
    if (!app.world().contains_resource<NuMenu>())
        app.init_resource<NuMenu>();
    app.add_message<buy_menu::ShopRequest>()
        .add_message<player::armour::BuyVest>()
        .add_message<perks::PerkRequest>();
    // Runs after the window events and the scripted key presses so that this frame's input is seen
    // in this frame, and after the menus' own input systems.
    app.add_systems(core::PreUpdate, core::systems(input)
                                         .after(render::gpu::pump_window_events)
                                         .after(engine::scripted_keys::press_scripted_keys)
                                         .after(menus::MenuInputSystems{}));
    if (!app.world().contains_resource<menus::gui::UnderPage>())
        app.init_resource<menus::gui::UnderPage>();
    // Drawn after `input` has run in the same frame, so the page shows the new selection at once,
    // and before the menus draw, because they use the under-page list filled here.
    app.add_systems(core::PostUpdate, core::systems(draw).before(menus::MenuDrawSystems{}));
}

} // namespace game::numenu

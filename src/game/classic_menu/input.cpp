// The classic buy menu's input: every frame it reports last frame's requests,
// notices the menu opening or closing (freeing and recapturing the cursor),
// turns keys, clicks, the wheel and scripted "bh:" words into actions and
// carries them out. Keys are only read, never taken away.
#include "game/classic_menu/classic_menu.hpp"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

#include "engine/scripted_keys.hpp"
#include "game/buy_menu/prices.hpp"
#include "game/numenu/draw.hpp"
#include "game/classic_menu/page.hpp"
#include "game/menus/menus_plugin.hpp"
#include "base/event_log.hpp"
#include "base/input_actions.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map_change.hpp"
#include <pkg_assets/text_read.hpp>

namespace game::classic_menu {
namespace {

using havenrun::field_value;
using havenrun::write_event;
using Kind = ClassicAction::Kind;

// Inclusive: a second click exactly this long after the first still counts as a double click.
constexpr float DOUBLE_CLICK_SECONDS = 0.5f;

// Rows are tested in table order, so that is also the order of the actions when several keys go
// down in one frame: Up comes before Enter, whichever was pressed first.
struct KeyRow {
    int key;
    Kind kind;
};
// Sized by its rows: a spare default row would map scancode 0 (a key the
// window cannot name) to Up.
constexpr auto KEY_TABLE = std::to_array<KeyRow>({
    {SDL_SCANCODE_UP, Kind::Up},
    {SDL_SCANCODE_DOWN, Kind::Down},
    {SDL_SCANCODE_TAB, Kind::Tab},
    {SDL_SCANCODE_LEFT, Kind::Left},
    {SDL_SCANCODE_RIGHT, Kind::Right},
    {SDL_SCANCODE_RETURN, Kind::Enter},
    {SDL_SCANCODE_KP_ENTER, Kind::Enter},
    {SDL_SCANCODE_C, Kind::Clip},
    {SDL_SCANCODE_F, Kind::Fill},
    {SDL_SCANCODE_A, Kind::FillAll},
});

struct WordRow {
    std::string_view word;
    Kind kind;
};
// These words are matched whole and need no prefix. Buying, selling, the vest, filling all and
// closing have no word here and are reached through the "bh:" words.
constexpr std::array<WordRow, 8> MENU_WORDS{{
    {"menu_up", Kind::Up},
    {"menu_down", Kind::Down},
    {"menu_tab", Kind::Tab},
    {"menu_left", Kind::Left},
    {"menu_right", Kind::Right},
    {"menu_enter", Kind::Enter},
    {"menu_fill", Kind::Fill},
    {"menu_clip", Kind::Clip},
}};
// The count must equal the number of rows. A spare row would hold an empty word with the kind Up,
// and a bare "bh:" would then match it.
constexpr std::array<WordRow, 13> BH_WORDS{{
    {"up", Kind::Up},
    {"down", Kind::Down},
    {"tab", Kind::Tab},
    {"left", Kind::Left},
    {"right", Kind::Right},
    {"enter", Kind::Enter},
    {"buy", Kind::Buy},
    {"sell", Kind::Sell},
    {"clip", Kind::Clip},
    {"fill", Kind::Fill},
    {"vest", Kind::Vest},
    {"close", Kind::Close},
    {"fill_all", Kind::FillAll},
}};

struct IdRow {
    std::string_view id;
    Kind kind;
    std::int32_t delta;
};
// The two scroll ids are listed whole because the numbered ids below are read as unsigned, which
// has no place for -1.
constexpr std::array<IdRow, 8> PLAIN_IDS{{
    {"bh.sell", Kind::Sell, 0},
    {"bh.exit", Kind::Close, 0},
    {"bh.vest", Kind::Vest, 0},
    {"bh.purchase", Kind::Buy, 0},
    {"bh.autofill", Kind::FillAll, 0},
    {"bh.perk_tab", Kind::PerkTab, 0},
    {"bh.scroll:1", Kind::Scroll, 1},
    {"bh.scroll:-1", Kind::Scroll, -1},
}};

// Gives the number after the prefix: "bh.sale:3" with "bh.sale:" gives 3. Nothing comes back both
// for another prefix and for a tail that is not a number. The number is not checked against any
// list here.
std::optional<std::uint64_t> numbered(std::string_view id, std::string_view prefix)
{
    if (!id.starts_with(prefix))
        return std::nullopt;
    return pkg_assets::text::read_u64(id.substr(prefix.size()));
}

// Turns an id into at most one action; an id that matches nothing adds none. The prefixes exclude
// one another, so the order of the tests below does not matter.
void single_click_action(std::string_view id, std::vector<ClassicAction>& actions)
{
    for (const IdRow& row : PLAIN_IDS)
        if (id == row.id) {
            actions.push_back({row.kind, 0, row.delta, 0, 0});
            return;
        }
    if (id == "bh.store_tab")
        return;
    if (const auto n = numbered(id, "bh.sale:"))
        actions.push_back({Kind::PickSale, 0, 0, *n, 0});
    else if (const auto slot = numbered(id, "bh.inv:"))
        actions.push_back({Kind::PickInventory, 0, 0, *slot, 0});
    else if (const auto clip = numbered(id, "bh.clip:"))
        actions.push_back({Kind::Clip, 0, 0, 1, *clip});
    else if (const auto fill = numbered(id, "bh.fill:"))
        actions.push_back({Kind::Fill, 0, 0, 1, *fill});
    else if (const auto filter = numbered(id, "bh.filter:"))
        actions.push_back({Kind::Filter, 0, 0, *filter, 0});
    else if (const auto perk = numbered(id, "bh.perk:"); perk && *perk <= perks::LAST_PERK)
        actions.push_back({Kind::Perk, static_cast<std::uint8_t>(*perk), 0, 0, 0});
}

void unknown(std::string_view word)
{
    write_event("classic_menu_action", fmt::format("action={} result=unknown", field_value(word)));
}

// Looks among the sale rows first and in the inventory only if the class is not for sale under the
// current filter. A name without a dot gets the package put in front, so "Shotgun" is sought as
// "BHMod.Shotgun". The armour slot has no class and cannot be selected this way.
void select_named(std::string_view name, const ClassicRows& rows, std::vector<ClassicAction>& actions)
{
    const std::string wanted =
        name.find('.') == std::string_view::npos ? "BHMod." + std::string(name) : std::string(name);
    if (const std::optional<std::size_t> row = find_sale_row(rows, wanted)) {
        actions.push_back({Kind::PickSale, 0, 0, *row, 0});
        return;
    }
    for (std::size_t i = 0; i < rows.slots.size(); ++i) {
        const InvSlot& slot = rows.slots[i];
        if (slot.kind != SlotKind::Empty && slot.class_path &&
            pkg_assets::text::equals_ignoring_ascii_case(*slot.class_path, wanted)) {
            actions.push_back({Kind::PickInventory, 0, 0, i, 0});
            return;
        }
    }
    write_event("classic_menu_action", fmt::format("action=select weapon={} result=not_listed", field_value(wanted)));
}

// Fixed words are tried first, then the families with an argument after the colon. The lengths
// given to substr are those of the family names with their colon, so a renamed family needs a new
// length as well. An argument that is not a number is logged as unknown and adds no action.
void bh_word(std::string_view word, float now, ClassicMenu& menu, const ClassicRows& rows,
             std::vector<ClassicAction>& actions)
{
    for (const WordRow& row : BH_WORDS)
        if (word == row.word) {
            actions.push_back({row.kind, 0, 0, 0, 0});
            return;
        }
    if (word.starts_with("filter:")) {
        if (const auto n = pkg_assets::text::read_u64(word.substr(7)))
            actions.push_back({Kind::Filter, 0, 0, *n, 0});
        else
            unknown(word);
        return;
    }
    if (word.starts_with("wheel:")) {
        if (const auto n = pkg_assets::text::read_i32(word.substr(6)))
            actions.push_back({Kind::Scroll, 0, *n, 0, 0});
        else
            unknown(word);
        return;
    }
    if (word.starts_with("click:")) {
        const std::string_view id = word.substr(6);
        // A scripted click must name a box that is in the hit list now, so a script cannot press a
        // button that the page does not offer at that moment.
        if (std::ranges::find(menu.hits, id, &ClassicHit::id) == menu.hits.end()) {
            write_event("classic_menu_click", fmt::format("id={} source=test result=no_such_box", field_value(id)));
            return;
        }
        click(now, menu, std::string(id), "test", actions);
        return;
    }
    if (word.starts_with("select:")) {
        select_named(word.substr(7), rows, actions);
        return;
    }
    unknown(word);
}

// Searches from the back, so where boxes overlap the one added later wins. All four edges count as
// inside, which means that a point on a shared edge also goes to the later box. The pointer is
// good only until the hit list changes.
const ClassicHit* hit_at(const std::vector<ClassicHit>& hits, double x, double y)
{
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->rect.x0 <= x && x <= it->rect.x1 && it->rect.y0 <= y && y <= it->rect.y1)
            return &*it;
    return nullptr;
}

void mouse_click(float now, ClassicMenu& menu, const render::gpu::WindowState& window,
                 std::vector<ClassicAction>& actions)
{
    if (!window.cursor_position)
        return;
    const double x = window.cursor_position->x, y = window.cursor_position->y;
    // Written as a negated "inside" test so that a NaN coordinate, which fails every comparison,
    // is turned away as well.
    if (!(x >= 0.0 && x < window.physical_width && y >= 0.0 && y < window.physical_height))
        return;
    if (const ClassicHit* hit = hit_at(menu.hits, x, y))
        click(now, menu, std::string(hit->id), "mouse", actions);
}

// The "before" figures were stored with each request and the "after" figures are this frame's.
// Equal figures on both sides mean that the request changed nothing. All records of one frame
// share the same "after" figures, so several requests sent together show their joint effect.
void report_results(std::vector<ClassicPending> records, float money, const buy_menu::ShopInventory& owned,
                    float points)
{
    for (const ClassicPending& p : records)
        write_event("classic_menu_result",
                    fmt::format("action={} item={} dosh_before={:.0f} dosh_after={:.0f} weight_before={} "
                                "weight_after={}/{} armour_before={:.0f} armour_after={:.0f}",
                                p.action, field_value(p.item), p.dosh, money, p.weight, owned.weight,
                                owned.max_weight, p.armour, points));
}

// The fill-all plan is computed only for its total, to be logged; nothing is requested here.
std::string open_fields(const ClassicMenu& menu, const ClassicRows& rows)
{
    std::size_t can_buy = 0;
    for (const SaleRow& row : rows.sale)
        can_buy += affordable(rows, row) ? 1 : 0;
    const buy_menu::FillAllPlan plan = buy_menu::fill_all_plan(*rows.catalogue, *rows.inventory);
    return fmt::format("dosh={:.0f} weight={}/{} perk={} filter={} sale_rows={} can_buy={} inv_rows={} selected={} "
                       "auto_fill={} armour={:.0f}",
                       rows.money, rows.inventory->weight, rows.inventory->max_weight, perks::perk_label(*rows.vet),
                       menu.filter, rows.sale.size(), can_buy, filled_slots(rows).size(),
                       field_value(shop_item_text(menu.selection, rows)), plan.total, rows.armour);
}

// Overwrites the window's cursor options in place, or inserts the component when the window has
// none yet.
void set_cursor(core::Commands& commands, core::Entity window, render::gpu::CursorOptions* options,
                render::gpu::CursorOptions wanted)
{
    if (options)
        *options = wanted;
    else
        commands.entity(window).insert(wanted);
}

// Sorts each output to the queue of its own type. The last branch takes whatever is left to be the
// wish to close, so a new kind of output needs its own branch above or it would close the menu.
void send(const std::vector<ClassicOutput>& outputs, buy_menu::BuyMenu& buy,
          core::MessageWriter<buy_menu::ShopRequest>& shop, core::MessageWriter<player::armour::BuyVest>& vests,
          core::MessageWriter<perks::PerkRequest>& perks)
{
    for (const ClassicOutput& output : outputs) {
        if (const auto* request = std::get_if<buy_menu::ShopRequest>(&output))
            shop.write(*request);
        else if (std::holds_alternative<player::armour::BuyVest>(output))
            vests.write({});
        else if (const auto* perk = std::get_if<perks::PerkRequest>(&output))
            perks.write(*perk);
        else {
            // Only the shared open flag is cleared here. The menu's own flag stays set until the
            // next run of input, which sees the difference, gives the cursor back and logs the
            // closing. Actions still queued in this frame are carried out nevertheless.
            buy.open = false;
            write_event("buy_menu", "open=false reason=classic_exit_button");
        }
    }
}

} // namespace

// Shared by the mouse and the scripts, so both get the same double click rule and the same log
// line. The first click of a pair has already added its own pick; the second adds a double click
// in place of another pick.
void click(float now, ClassicMenu& menu, std::string_view id, std::string_view source,
           std::vector<ClassicAction>& actions)
{
    const bool twice = menu.last_click && *menu.last_click == id && now - menu.last_click_time <= DOUBLE_CLICK_SECONDS;
    write_event("classic_menu_click", fmt::format("id={} source={} double={}", field_value(id), source, twice));
    const std::optional<std::uint64_t> sale = numbered(id, "bh.sale:");
    const std::optional<std::uint64_t> slot = numbered(id, "bh.inv:");
    // Only sale and inventory rows know a double click, with the list in the byte and the row in
    // a. Any other id clicked twice quickly simply gives its single action twice.
    if (twice && sale)
        actions.push_back({Kind::DoubleClick, SALE_LIST, 0, *sale, 0});
    else if (twice && slot)
        actions.push_back({Kind::DoubleClick, INVENTORY_LIST, 0, *slot, 0});
    else
        single_click_action(id, actions);
    // Forgetting the id after a double click keeps a third click from pairing with the second:
    // clicks on one row at 0.0, 0.3 and 0.6 seconds count as single, double, single.
    if (twice)
        menu.last_click.reset();
    else
        menu.last_click = std::string(id);
    menu.last_click_time = now;
}

std::vector<ClassicAction> key_actions(const std::vector<int>& pressed)
{
    const auto down = [&](int key) { return std::ranges::find(pressed, key) != pressed.end(); };
    std::vector<ClassicAction> actions;
    constexpr std::array<int, 7> DIGITS{SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                        SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7};
    // The action holds the perk counted from 0, so key 1 gives perk 0 and key 7 gives perk 6. Perk
    // actions come before those of the key table.
    for (std::size_t d = 0; d < DIGITS.size(); ++d)
        if (down(DIGITS[d]))
            actions.push_back({Kind::Perk, static_cast<std::uint8_t>(d), 0, 0, 0});
    for (const KeyRow& row : KEY_TABLE)
        if (down(row.key))
            actions.push_back({row.kind, 0, 0, 0, 0});
    return actions;
}

void scripted_entry(std::string_view entry, float now, ClassicMenu& menu, const ClassicRows& rows,
                    std::vector<ClassicAction>& actions)
{
    // Too short to hold even the "bh:" prefix, so it cannot be one of the menu's entries.
    if (entry.size() < 3)
        return;
    for (const WordRow& row : MENU_WORDS)
        if (entry == row.word) {
            actions.push_back({row.kind, 0, 0, 0, 0});
            return;
        }
    // Other entries are passed over in silence, as they may belong to someone else; a bad word
    // after "bh:" is logged as unknown.
    if (entry.starts_with("bh:"))
        bh_word(entry.substr(3), now, menu, rows, actions);
}

void input(core::Commands commands, core::ResMut<buy_menu::BuyMenu> buy, core::ResMut<ClassicMenu> menu,
           numenu::ShopLedger ledger,
           std::optional<core::Res<havenrun::ScriptedInput>> script, core::Res<core::FrameCount> frame,
           std::optional<core::Res<core::Time<>>> time, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel, ClassicWindows windows,
           numenu::ShopOrders orders)
{
    const auto& [catalogue, inventory, dosh, armour, veterancy] = ledger;
    auto& [shop, vests, perk_requests] = orders;
    // Empty local data takes the place of a missing catalogue or inventory, so the menu still
    // runs. The rows keep pointers to this data and to the perk below, so no rows may be kept
    // beyond this call.
    const buy_menu::ShopCatalogue no_catalogue;
    const buy_menu::ShopInventory no_inventory;
    const buy_menu::ShopCatalogue& items = catalogue ? **catalogue : no_catalogue;
    const buy_menu::ShopInventory& owned = inventory ? **inventory : no_inventory;
    const perks::Veterancy vet = veterancy ? **veterancy : perks::Veterancy{};
    const float money = dosh ? (*dosh)->total : 0.0f;
    const float points = armour ? (*armour)->points : 0.0f;
    const float now = time ? (*time)->elapsed_seconds() : 0.0f;
    // Only the filter differs between calls within a frame; money, items, armour and perk are the
    // values read above.
    const auto rows_now = [&](const ClassicMenu& m) { return build_rows(items, owned, money, points, vet, m.filter); };

    ClassicMenu& classic = *menu;
    // Runs before the test for an open menu, so that a request sent just before closing is still
    // reported. The list is emptied here, before this frame's actions can add to it, so each
    // record is reported once.
    report_results(std::exchange(classic.pending, {}), money, owned, points);
    // A change to another menu style while the shop is open counts as closing this menu.
    const bool open = buy->open && buy->style == buy_menu::BuyMenuStyle::Classic;
    auto window = windows.single();
    if (!open) {
        // The menu's own flag remembers the previous run, so the closing steps happen once, on the
        // first run that finds it shut.
        if (classic.open) {
            if (window && classic.restore_cursor) {
                auto [entity, state, options] = *window;
                set_cursor(commands, entity, options ? &*options : nullptr,
                           {render::gpu::CursorGrab::Locked, false});
            }
            write_event("classic_menu_close",
                        fmt::format("dosh={:.0f} weight={}/{}", money, owned.weight, owned.max_weight));
            classic.open = false;
        }
        return;
    }
    if (!classic.open) {
        // The filter starts on the player's own perk, or on 0 without one. It must be set before
        // the rows are built, since they depend on it.
        classic.filter = vet.perk == perks::NO_PERK ? 0 : vet.perk;
        classic.top = 0;
        classic.focus = INVENTORY_LIST;
        const ClassicRows rows = rows_now(classic);
        classic.selection = {};
        // Starts on the first slot that holds either of these two classes, ignoring case; without
        // one, nothing is selected.
        for (std::size_t i = 0; i < rows.slots.size(); ++i) {
            const InvSlot& slot = rows.slots[i];
            if (slot.kind != SlotKind::Empty && slot.class_path &&
                (pkg_assets::text::equals_ignoring_ascii_case(*slot.class_path, "BHMod.Dualies") ||
                 pkg_assets::text::equals_ignoring_ascii_case(*slot.class_path, "BHMod.Single"))) {
                classic.selection = {ClassicSelection::Kind::Inventory, i, {}};
                break;
            }
        }
        // A click from before the menu was last closed must not pair with the first click after
        // opening.
        classic.last_click.reset();
        classic.layout_size[0] = classic.layout_size[1] = 0.0f;
        if (window) {
            auto [entity, state, options] = *window;
            // The old options are read before they are overwritten. Only a cursor that was grabbed
            // is locked again on closing; one that was already free stays free.
            const render::gpu::CursorOptions before = options ? *options : render::gpu::CursorOptions{};
            classic.restore_cursor = before.grab != render::gpu::CursorGrab::None;
            set_cursor(commands, entity, options ? &*options : nullptr, {render::gpu::CursorGrab::None, true});
        }
        write_event("classic_menu_open", open_fields(classic, rows));
        classic.open = true;
    }

    std::vector<ClassicAction> actions;
    if (keyboard)
        actions = key_actions(std::vector<int>((*keyboard)->pressed.begin(), (*keyboard)->pressed.end()));
    if (window && buttons && (*buttons)->just_pressed(SDL_BUTTON_LEFT))
        mouse_click(now, classic, std::get<1>(*window), actions);
    // However far the wheel turned, a frame scrolls by one step: 3.0 gives -1, towards the top,
    // and -0.5 gives 1. NaN has to be excluded by name, because it differs from 0 and would
    // otherwise scroll down.
    if (wheel && (*wheel)->steps != 0.0f && !std::isnan((*wheel)->steps))
        actions.push_back({Kind::Scroll, 0, (*wheel)->steps > 0.0f ? -1 : 1, 0, 0});
    if (script) {
        // All entries of the frame are read against these rows, before any action is carried out.
        // A "bh:select:" in the same frame as a "bh:filter:" therefore searches the old list; to
        // search the new one it must come in a later frame.
        const ClassicRows rows = rows_now(classic);
        for (const std::string_view entry : havenrun::actions_at(**script, frame->value))
            scripted_entry(entry, now, classic, rows, actions);
    }
    // Rows are rebuilt for each action because the one before it may have changed the filter, and
    // row numbers only mean something against the current list.
    for (const ClassicAction& action : actions)
        send(dispatch(action, classic, rows_now(classic)), *buy, shop, vests, perk_requests);
}

// Registers every word the menu understands, then its state, messages and systems. The words come
// from the same tables that input matches against, so a new row is known to both.
void ClassicMenuPlugin::build(core::App& app) const
{
    std::vector<std::string> words;
    for (const WordRow& row : MENU_WORDS)
        words.emplace_back(row.word);
    for (const WordRow& row : BH_WORDS)
        words.push_back("bh:" + std::string(row.word));
    // Families are registered by their prefix, as their arguments are open; one added to bh_word
    // must be added here as well.
    for (const char* family : {"bh:filter:", "bh:wheel:", "bh:select:", "bh:click:"})
        words.emplace_back(family);
    havenrun::know_input_actions(app, words);
    // State that already exists is kept and not reset.
    if (!app.world().contains_resource<ClassicMenu>())
        app.init_resource<ClassicMenu>();
    app.add_message<buy_menu::ShopRequest>()
        .add_message<player::armour::BuyVest>()
        .add_message<perks::PerkRequest>();
    // Runs after the window events and the scripted keys, so that a press is acted on in the frame
    // in which it arrives.
    app.add_systems(core::PreUpdate, core::systems(input)
                                         .after(render::gpu::pump_window_events)
                                         .after(engine::scripted_keys::press_scripted_keys)
                                         .after(menus::MenuInputSystems{}));
    if (!app.world().contains_resource<menus::gui::UnderPage>())
        app.init_resource<menus::gui::UnderPage>();
    // Drawn after the new-style menu's page and before the other menus' drawing.
    app.add_systems(core::PostUpdate, core::systems(draw).after(numenu::draw).before(menus::MenuDrawSystems{}));
    app.add_systems(world::map_change::PostMapLoad, add_map_pictures);
}

} // namespace game::classic_menu

/*
 * Moves the highlight and scroll position of a character grid four cells wide with three rows in
 * view, then commits or drops the choice. Each button arrives as an action id, and select_actions
 * marks the action applied once a branch has handled it. The highlight lives in select_cursor and
 * select_top_row, apart from the chosen character, which is written on OK. Drawing reads the same
 * two fields, so a move shows up without further calls.
 */
#include "game/menus/select_page.hpp"

#include "game/menus/model_select.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;

// "select.pick:NAME": the first character of that name comes into view.
void pick(MenuState& s, const MenuData& data, std::string_view name)
{
    // Takes the first match in list order, so of two equal names the earlier one wins.
    const auto found = std::ranges::find_if(data.characters, [&](const MenuCharacter& character) {
        return text::equals_ignoring_ascii_case(character.name, name);
    });
    if (found == data.characters.end()) {
        write_event("menu_action", fmt::format("action=char_pick:{} refused=unknown_character", field_value(name)));
        return;
    }
    s.select_cursor = static_cast<std::uint32_t>(found - data.characters.begin());
    // Scrolls no further than needed to show the row. Cursor 21 is in row 5; with top row 1 the
    // rows 1 to 3 are in view, so the top row becomes 3.
    const std::uint32_t r = s.select_cursor / 4;
    if (r < s.select_top_row)
        s.select_top_row = r;
    else if (r > s.select_top_row + 2)
        s.select_top_row = r - 2;
    s.select_top_row = std::min(s.select_top_row, max_top_row(data.characters.size()));
    log_highlight(s, data, "scripted");
}

} // namespace

void log_highlight(const MenuState& s, const MenuData& data, std::string_view why)
{
    // The cursor can lie past the end, for example when the list is empty; the name is then logged
    // as empty.
    const std::string_view name =
        s.select_cursor < data.characters.size() ? std::string_view(data.characters[s.select_cursor].name) : "";
    write_event("model_select", fmt::format("event=highlight why={} index={} name={} top_row={}", why,
                                            s.select_cursor, field_value(name), s.select_top_row));
}

void select_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state, core::Res<MenuData> data)
{
    MenuState& s = *state;
    const std::string_view id = action->id;
    const std::size_t count = data->characters.size();
    if (id == "select.ok") {
        // With the cursor out of range, OK still closes the window but keeps the previous
        // character.
        pop_page(s);
        if (s.select_cursor < count)
            s.character = data->characters[s.select_cursor].name;
        write_event("menu_close", fmt::format("page=ModelSelect reason=ok character={} applied_on=save",
                                              field_value(s.character)));
    } else if (id == "select.cancel") {
        pop_page(s);
        write_event("menu_close", fmt::format("page=ModelSelect reason=cancel character={}", field_value(s.character)));
    } else if (id.starts_with("select.cell:")) {
        const auto n = whole_number(id.substr(12), false);
        if (!n)
            return;
        // A number outside the list leaves the highlight alone, yet the action counts as applied.
        if (*n >= 0 && static_cast<std::uint64_t>(*n) < count) {
            s.select_cursor = static_cast<std::uint32_t>(*n);
            log_highlight(s, *data, "click");
        }
    } else if (id.starts_with("select.pick:")) {
        pick(s, *data, id.substr(12));
    } else if (id.starts_with("select.scroll:")) {
        const auto n = whole_number(id.substr(14), true);
        if (!n)
            return;
        // The sum is signed so that scrolling above the top clamps: top row 1 with a step of -3
        // gives -2, then 0. The highlight does not follow and may leave the view.
        const std::int64_t top = std::clamp<std::int64_t>(std::int64_t{s.select_top_row} + *n, 0, max_top_row(count));
        s.select_top_row = static_cast<std::uint32_t>(top);
        write_event("model_select",
                    fmt::format("event=scroll top_row={} max_top_row={}", s.select_top_row, max_top_row(count)));
    } else {
        return;
    }
    action->applied = true;
}

void draw_model_select(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                       std::optional<core::Res<perks::Veterancy>> veterancy)
{
    // Painted back to front: profile, fade, then the window.
    gui::GuiPainter& painter = *canvas->painter;
    draw_profile_view(painter, *state, *data, veterancy_of(veterancy));
    fade(painter, "ModelSelect.Fade");
    const auto preview = preview_texture(*painter.gui, 1);
    gui::draw_model_select_page(painter, {state->select_cursor, state->select_top_row, &*data}, preview.has_value(),
                                preview.value_or(0));
}

} // namespace game::menus

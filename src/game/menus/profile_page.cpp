/*
 * Handles the profile page's buttons and the turning of the character previews on the profile and
 * model selection pages. The choices sit in MenuState until "profile.save" sends them on as a
 * character change and a perk request. A preview turns in two ways, by a "rotate:" action or by
 * dragging with the mouse, and both go through turned and write the same two yaw fields. A drag
 * lasts over several frames, with state->drag marking it from the click to the release.
 */
#include "game/menus/profile_page.hpp"

#include "game/menus/gui_pages.hpp"
#include "game/menus/select_page.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;

// Refuses infinities and NaN as well as unreadable text, so they never reach turned.
std::optional<double> real_number(std::string_view text)
{
    const auto value = text::read_f64(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Also returns 0 when no name matches or the list is empty, so the result does not prove that such
// an entry exists.
std::uint32_t character_index(const MenuData& data, std::string_view name)
{
    for (std::size_t i = 0; i < data.characters.size(); ++i)
        if (text::equals_ignoring_ascii_case(data.characters[i].name, name))
            return static_cast<std::uint32_t>(i);
    return 0;
}

// Drags of other kinds share the same state field; this test keeps the preview code from turning
// or ending them.
bool is_preview(const MenuDrag& drag)
{
    return drag.kind == MenuDrag::Kind::Profile || drag.kind == MenuDrag::Kind::ModelSelect;
}

} // namespace

void profile_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state, core::Res<MenuData> data,
                     std::optional<core::Res<perks::Veterancy>> veterancy,
                     core::MessageWriter<perks::PerkRequest> perk_requests,
                     core::MessageWriter<player::ChangeCharacter> changes)
{
    MenuState& s = *state;
    const std::string_view id = action->id;
    if (id.starts_with("profile.perk:")) {
        const auto n = whole_number(id.substr(13), false);
        if (!n)
            return;
        s.profile_row = static_cast<std::uint8_t>(std::min<std::int64_t>(*n, LAST_PERK_ROW));
        write_event("perk_page", fmt::format("page=Profile row={} perk={} level={}", s.profile_row,
                                             row_class(s.profile_row), veterancy_of(veterancy).chosen_level));
    } else if (id == "profile.3d") {
        s.portrait = !s.portrait;
        write_event("profile_view", fmt::format("portrait={}", s.portrait));
    } else if (id == "profile.pick") {
        s.select_cursor = character_index(*data, s.character);
        // Scrolls so that the current character is in view, with four to a row. Index 13 is in row
        // 3, which makes row 1 the top one unless max_top_row is lower. Below 12 the top is 0,
        // since subtracting 2 from row 0 or 1 would go below zero.
        s.select_top_row =
            s.select_cursor < 12 ? 0 : std::min(max_top_row(data->characters.size()), s.select_cursor / 4 - 2);
        s.select_yaw = 0;
        s.pages.push_back(MenuPage::ModelSelect);
        write_event("menu_open", fmt::format("page=ModelSelect reason=change_character current={} characters={}",
                                             field_value(s.character), data->characters.size()));
        log_highlight(s, *data, "opened");
    } else if (id == "profile.save") {
        // No character change is sent when the list and the stored name are both empty; the perk
        // request below goes out either way.
        if (!data->characters.empty() || !s.character.empty())
            changes.write({s.character});
        perk_requests.write({std::min(s.profile_row, LAST_PERK_ROW)});
        // The row and the character stay in the state after the page is popped, so the log line
        // can still read them.
        pop_page(s);
        write_event("menu_close", fmt::format("page=Profile reason=save perk={} character={}",
                                              row_class(s.profile_row), field_value(s.character)));
    } else {
        return;
    }
    action->applied = true;
}

bool rotate_action(core::Res<MenuAction> action) { return action->id.starts_with("rotate:"); }

void rotate_preview(core::ResMut<MenuAction> action, core::ResMut<MenuState> state)
{
    // Skips the 7 characters of "rotate:". rotate_action must have matched first, because substr
    // throws on an id shorter than that.
    const auto pixels = real_number(std::string_view(action->id).substr(7));
    if (!pixels)
        return;
    MenuState& s = *state;
    const bool select = top_page(s) == MenuPage::ModelSelect;
    // A reference, so the assignment below changes the state itself. Any top page other than
    // ModelSelect turns the profile's yaw.
    std::uint16_t& yaw = select ? s.select_yaw : s.profile_yaw;
    const auto next = turned(yaw, *pixels);
    // Without a new yaw the action is left unapplied, just as with an unreadable number.
    if (!next)
        return;
    yaw = *next;
    write_event("preview_turn", fmt::format("view={} pixels={} profile_yaw={} select_yaw={}",
                                            select ? "ModelSelect" : "Profile", text::plain(*pixels), s.profile_yaw,
                                            s.select_yaw));
    action->applied = true;
}

// True on the starting click and for as long as the drag is stored, which includes the release
// frame: drag_preview needs that frame to clear the drag.
bool preview_drag_input(core::Res<MenuInput> frame, core::Res<MenuState> state)
{
    return (frame->click && preview_drag_hit(*frame->click)) || (state->drag && is_preview(*state->drag));
}

void drag_preview(core::Res<MenuInput> frame, core::ResMut<MenuState> state)
{
    MenuState& s = *state;
    // Taken before the click can start a drag, so it tells a drag from an earlier frame from one
    // that begins now. On release held is false but running is true, and the last motion counts;
    // for a click let go within its own frame both are false.
    const bool running = s.drag && is_preview(*s.drag);
    if (frame->click == "profile.drag")
        s.drag = MenuDrag{MenuDrag::Kind::Profile};
    else if (frame->click == "select.drag")
        s.drag = MenuDrag{MenuDrag::Kind::ModelSelect};
    if (!s.drag || !is_preview(*s.drag))
        return;
    // The motion up to the release, in the frame the button is let go, still
    // turns; a click within one frame turns nothing, its motion came before it.
    std::uint16_t& yaw = s.drag->kind == MenuDrag::Kind::Profile ? s.profile_yaw : s.select_yaw;
    if ((frame->held || running) && frame->motion_x != 0.0f)
        if (const auto next = turned(yaw, frame->motion_x))
            yaw = *next;
    // Runs after the turn, because resetting earlier would lose the drag's kind and its last
    // motion.
    if (!frame->held)
        s.drag.reset();
}

void draw_profile(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                  std::optional<core::Res<perks::Veterancy>> veterancy)
{
    draw_profile_view(*canvas->painter, *state, *data, veterancy_of(veterancy));
}

} // namespace game::menus

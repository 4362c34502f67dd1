/*
 * Runs the map vote window from the shared MapVote resource: it decides when the page is open,
 * draws it, and turns its hit ids into selections, scrolling and ballots. sync_page compares
 * vote_page_wanted with the page stack and opens or closes the page, so the open and close ids
 * merely flip page_closed. Drawing labels rows and buttons with "vote." ids; these come back
 * through vote_actions to map_vote_window_event, which changes MenuState or collects a ballot for
 * vote_actions to send. Rows and the selection are indices into the view's map list, and
 * vote_refusal is the one rule that drawing, the submit button and submission share.
 */
#include "game/menus/map_vote_page.hpp"

#include "game/map_vote/rules.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using gui::GuiPainter;
using gui::Rect;
using havenrun::field_value;
using havenrun::write_event;
using map_vote::MapVoteEntry;

constexpr float WINNER_LINGER = 3.0f; // seconds the winner stays on show
constexpr std::string_view BORDER = "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent";
constexpr std::uint32_t TITLE_GREY = gui::from_argb(0xFFE1E1E1u);
constexpr std::uint32_t CYAN = gui::from_argb(0xFF00FFFFu);
constexpr std::uint32_t DISABLED_GREY = gui::from_argb(0xFF6E6E6Eu);
constexpr std::uint32_t SELECTED = gui::from_argb(0xC8141478u);
constexpr std::uint32_t HOVER = gui::from_argb(0x28FFFFFFu);
constexpr std::uint32_t LIST_BACK = gui::from_argb(0x78000000u);
constexpr std::uint32_t HEADER_BACK = gui::from_argb(0xA0000000u);
constexpr std::uint32_t TOTAL_GREY = gui::from_argb(0xC8C8C8C8u);
constexpr std::uint32_t VOTE_LINE = gui::from_argb(0xFFC8C8C8u);

// A served widget's rectangle, or the default fractions when it has no size.
Rect widget_in(const gui::Gui& gui, std::string_view widget, const Rect& parent, gui::WidgetLayout fallback)
{
    gui::WidgetLayout layout = gui::layout_record(gui, widget);
    // Written as negated comparisons so that a NaN size also falls back. The served caption
    // survives the fallback.
    if (!(layout.width > 0.0f) || !(layout.height > 0.0f)) {
        fallback.caption = layout.caption;
        layout = fallback;
    }
    return gui::resolve_layout(layout, parent);
}

// Values of magnitude at most 1 are read by resolve_layout as shares of the parent, so these
// follow the parent's size.
gui::WidgetLayout fractions(float left, float top, float width, float height)
{
    gui::WidgetLayout layout;
    layout.left = left;
    layout.top = top;
    layout.width = width;
    layout.height = height;
    return layout;
}

float line_of(const GuiPainter& painter, std::string_view font) { return gui::font_line_height(painter, font); }

// Stretches the Gui's white picture, tinted, over the rectangle; without that picture nothing is
// drawn.
void fill(GuiPainter& painter, const Rect& rect, std::uint32_t color, std::string_view label)
{
    if (painter.gui && painter.gui->white)
        gui::push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, rect, color, label);
}

// Nothing comes back both for an unknown own id and for a player without a vote; vote_status_lines
// words the two alike.
std::optional<std::string> own_vote(const map_vote::MapVoteView& view, const std::optional<std::uint64_t>& own)
{
    if (!own)
        return std::nullopt;
    for (const map_vote::PlayerVote& vote : view.votes)
        if (vote.peer == *own)
            return vote.map;
    return std::nullopt;
}

bool page_on_top(const MenuState& state) { return top_page(state) == MenuPage::MapVote; }

const map_vote::MapVoteView* view_of(const map_vote::MapVote* vote)
{
    return vote && vote->view ? &*vote->view : nullptr;
}

void draw_status(GuiPainter& painter, const Rect& area, const std::vector<std::pair<std::string, std::uint32_t>>& lines)
{
    const std::string font_path = gui::font_for_size("VexSmallFont", gui::screen_width(painter));
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, font_path) : nullptr;
    const float m = line_of(painter, font_path);
    // A line height of zero would make the division below meaningless, so nothing is drawn then.
    if (!font || !(m > 0.0f))
        return;
    // Whole lines that fit, at least one: an area 100 pixels high with 18-pixel lines has room for
    // 5. Of 8 lines the loop then starts at index 3, keeping the newest end of the list.
    const auto room = static_cast<std::size_t>(std::max(1.0f, std::floor((area.y1 - area.y0) / m)));
    float y = area.y0;
    for (std::size_t i = first_status_line(lines.size(), room); i < lines.size(); ++i, y += m)
        hud::draw_text(painter, *font, lines[i].first, area.x0, y, 1.0f, lines[i].second, "MapVote.Status");
}

std::string voter_name(const VoteDrawInputs& inputs, std::uint64_t peer)
{
    for (const auto& [id, name] : inputs.players)
        if (id == peer)
            return name;
    // A vote may come from a peer with no player record; the number still tells voters apart.
    return fmt::format("Player {}", peer);
}

void log_refused(std::string_view id)
{
    write_event("menu_action", fmt::format("action={} refused=window_not_open", field_value(id)));
}

// A candidate's name in the map list, with why the host would refuse it
// when its prefix is not the served game's: the player sees that at once.
std::string candidate_cell(const MapVoteEntry& candidate)
{
    // A refusal without a reason word, the disabled map, adds no note here; draw_vote_list greys
    // its row instead.
    const auto refusal = vote_refusal(candidate);
    return refusal && !refusal->reason.empty() ? candidate.name + "  (not a BH map)" : candidate.name;
}

} // namespace

// The text is the readable refusal; the reason is a short word for the log and may be empty.
// Callers must therefore test the optional itself, not the reason, to learn whether a map is
// refused.
std::optional<VoteRefusalText> vote_refusal(const MapVoteEntry& candidate)
{
    // In the host's order: a map without the prefix is refused before one
    // played too recently.
    if (!map_vote::has_map_prefix(candidate.name))
        return VoteRefusalText{"The selected Map is not a BH map.", "wrong_prefix"};
    if (!candidate.eligible)
        return VoteRefusalText{"The selected Map is disabled.", {}};
    return std::nullopt;
}

// Returns indices into maps, not copies, so a row still names its candidate after sorting. The
// stable sort keeps tied maps in candidate order: votes {1, 0, 3, 1} give {2, 0, 3}.
std::vector<std::uint32_t> counted_candidates(const std::vector<MapVoteEntry>& maps)
{
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i = 0; i < maps.size(); ++i)
        if (maps[i].votes > 0)
            rows.push_back(i);
    std::ranges::stable_sort(rows, [&](std::uint32_t a, std::uint32_t b) { return maps[a].votes > maps[b].votes; });
    return rows;
}

// One of the visible rows goes to the heading, and at least one is assumed to remain. With 10
// visible and 30 maps the room is 9, so a top_row of 28 is held at 21; with fewer maps than room
// the list starts at 0. The early test also keeps count - room from wrapping below zero.
std::size_t first_shown_row(std::uint32_t top_row, std::size_t count, std::size_t visible)
{
    const std::size_t room = std::max<std::size_t>(visible > 0 ? visible - 1 : 0, 1);
    return count < room ? 0 : std::min<std::size_t>(top_row, count - room);
}

// Skips the oldest lines when they outnumber the room. A room of zero is treated as one, so the
// last line is still chosen.
std::size_t first_status_line(std::size_t lines, std::size_t room)
{
    const std::size_t shown = std::max<std::size_t>(room, 1);
    return lines > shown ? lines - shown : 0;
}

// Draws the heading row, then rows from list.first until the box is full. Callers may pass more
// rows than fit. The candidates pointer must stay valid for the call.
void draw_vote_list(GuiPainter& painter, const VoteList& list)
{
    const Rect inner{list.box.x0 + 6.0f, list.box.y0 + 6.0f, list.box.x1 - 6.0f, list.box.y1 - 6.0f};
    const float width = inner.x1 - inner.x0;
    const float r = list.row_height;
    std::vector<float> starts;
    float share = 0.0f;
    for (const VoteColumn& column : list.columns) {
        // Each column starts where the shares before it end: shares 0.6, 0.2 and 0.2 of a width of
        // 1000 start at 0, 600 and 800.
        starts.push_back(inner.x0 + share * width);
        share += column.share;
    }
    fill(painter, {inner.x0, inner.y0, inner.x1, inner.y0 + r}, HEADER_BACK, list.prefix + ".Header");
    for (std::size_t j = 0; j < list.columns.size(); ++j)
        gui::draw_text_aligned(painter, list.font, list.columns[j].heading,
                               {starts[j] + 4.0f, inner.y0, inner.x1, inner.y0 + r}, 0, true, TITLE_GREY,
                               list.prefix + ".Heading");
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, list.font) : nullptr;
    const float half_line = line_of(painter, list.font) / 2.0f;
    float top = inner.y0 + r;
    for (std::size_t i = list.first; i < list.rows.size(); ++i, top += r) {
        // The half pixel of tolerance keeps a row that fits exactly from being dropped through
        // float rounding.
        if (top + r > inner.y1 + 0.5f)
            break;
        const VoteRow& row = list.rows[i];
        const Rect box{inner.x0, top, inner.x1, top + r};
        // Compares candidate indices, not row positions, so one pick lights up in both lists
        // although they are ordered differently. A selected row shows no hover colour.
        if (list.selection && *list.selection == row.candidate)
            fill(painter, box, SELECTED, list.prefix + ".Selected");
        else if (gui::cursor_in(painter, box))
            fill(painter, box, HOVER, list.prefix + ".Hover");
        // A row whose index lies outside the candidates is still drawn, but without own-vote or
        // refusal colouring.
        const MapVoteEntry* candidate =
            list.candidates && row.candidate < list.candidates->size() ? &(*list.candidates)[row.candidate] : nullptr;
        const bool own = candidate && list.own_map && text::equals_ignoring_ascii_case(candidate->name, *list.own_map);
        // Refusal outranks the own vote: a map the player voted for that is now refused turns
        // grey, though it keeps its "<" mark.
        const std::uint32_t color = candidate && vote_refusal(*candidate) ? DISABLED_GREY : own ? CYAN : TITLE_GREY;
        // Cells beyond the last column are skipped. The first cell gets the whole row width to the
        // right edge; the others are placed by hand, half a line above the row's middle, to centre
        // them vertically.
        for (std::size_t j = 0; j < row.cells.size() && j < starts.size(); ++j) {
            if (j == 0)
                gui::draw_text_aligned(painter, list.font, own ? row.cells[0] + "  <" : row.cells[0],
                                       {starts[0] + 4.0f, top, inner.x1, top + r}, 0, true, color,
                                       list.prefix + ".Cell");
            else if (font)
                hud::draw_text(painter, *font, row.cells[j], std::round(starts[j] + 4.0f),
                               std::round(top + r / 2.0f - half_line), 1.0f, color, list.prefix + ".Cell");
        }
        // The hit id carries the candidate index, so map_vote_window_event can use it on the map
        // list without knowing the sorting or scrolling.
        gui::push_label(painter, fmt::format("vote.row:{}", row.candidate), box);
    }
}

// The votes come first and the outcome last, because draw_status drops lines from the front when
// space runs out. A winner ends the list early: neither countdown nor own vote follows.
std::vector<std::pair<std::string, std::uint32_t>>
vote_status_lines(const map_vote::MapVoteView& view, const VoteDrawInputs& inputs)
{
    std::vector<std::pair<std::string, std::uint32_t>> lines;
    for (const map_vote::PlayerVote& vote : view.votes)
        lines.emplace_back(fmt::format("{} has voted for {}(BH)", voter_name(inputs, vote.peer), vote.map), VOTE_LINE);
    if (view.winner) {
        lines.emplace_back(fmt::format("{}(BH) has won !", *view.winner), CYAN);
        return lines;
    }
    // A negative time leaves the countdown line out.
    if (view.seconds_left >= 0)
        lines.emplace_back(fmt::format("Voting ends in {} seconds ({} of {} players voted)", view.seconds_left,
                                       view.votes.size(), view.players),
                           gui::WHITE);
    const auto own = own_vote(view, inputs.own_id);
    lines.emplace_back(own ? "Your vote: " + *own : std::string("You have not voted yet."), gui::WHITE);
    return lines;
}

// Lays the page out from the outside in: frame, title bar, vote counts, map list, then footer with
// status text and buttons. Without a view it still draws the frame, empty lists and a Close
// button.
void draw_map_vote_page(GuiPainter& painter, const MenuState& state, const VoteDrawInputs& inputs)
{
    if (!painter.gui)
        return;
    const gui::Gui& gui = *painter.gui;
    const float w = gui::screen_width(painter), h = gui::screen_height(painter);
    // The middle four fifths of the screen: at 1920 pixels wide and a left edge of 0 it runs from
    // 192 to 1728.
    const Rect frame{painter.screen.x0 + 0.1f * w, painter.screen.y0 + 0.1f * h, painter.screen.x0 + 0.9f * w,
                     painter.screen.y0 + 0.9f * h};
    const std::string caption_font = gui::font_for_size("VexDefaultFont", w);
    const float t = line_of(painter, caption_font) + 8.0f;
    // The border starts halfway down the title bar, so the bar drawn after it covers the border's
    // top edge.
    gui::draw_nine_slice(painter, BORDER, {frame.x0, frame.y0 + t / 2.0f, frame.x1, frame.y1}, gui::WHITE,
                         "MapVote.FrameBG");
    const Rect bar{frame.x0, frame.y0, frame.x1, frame.y0 + t};
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Tabdark", bar, gui::WHITE, "MapVote.TitleBar");
    gui::draw_text_aligned(painter, caption_font, "Map Voting (Majority Mode)", bar, 1, true, TITLE_GREY,
                           "MapVote.Title");
    const std::string list_font = gui::font_for_size("VexServerListFont", w);
    const float list_line = line_of(painter, list_font);
    // A quarter more than the font's line, rounded: a 16-pixel line gives 20-pixel rows. The floor
    // of 1 matters because the visible row count below divides by it.
    const float r = list_line > 0.0f ? std::max(1.0f, std::round(1.25f * list_line)) : 1.0f;
    // Static, so that the maps reference has something lasting to bind to when there is no view.
    static const std::vector<MapVoteEntry> none;
    const map_vote::MapVoteView* view = view_of(inputs.vote);
    const std::vector<MapVoteEntry>& maps = view ? view->maps : none;
    const std::optional<std::string> own = view ? own_vote(*view, inputs.own_id) : std::nullopt;
    const auto row_of = [&](std::uint32_t i, bool counts) {
        const MapVoteEntry& m = maps[i];
        return counts ? VoteRow{i, {m.name, std::to_string(m.votes)}}
                      : VoteRow{i, {candidate_cell(m), std::to_string(m.plays), std::to_string(m.maps_ago)}};
    };

    const Rect counts_box =
        widget_in(gui, "QVMapVotingPage.VoteCountListBox", frame, fractions(0.02f, 0.077369f, 0.96f, 0.26752f));
    gui::draw_nine_slice(painter, BORDER, counts_box, gui::WHITE, "MapVote.CountBG");
    // Always starts at row 0: vote_top_row scrolls the full map list, not the counts.
    VoteList counts{counts_box, {{"MapName", 0.75f}, {"Votes", 0.25f}}, {}, 0, state.vote_pick, own, &maps, r,
                    list_font, "MapVote.Counts"};
    for (const std::uint32_t i : counted_candidates(maps))
        counts.rows.push_back(row_of(i, true));
    draw_vote_list(painter, counts);

    const Rect maps_box =
        widget_in(gui, "MapVotingPage.MapListBox", frame, fractions(0.02f, 0.37102f, 0.96f, 0.293104f));
    fill(painter, maps_box, LIST_BACK, "MapVote.MapListBG");
    // Counts rows over the whole box, heading included, which first_shown_row expects: a box 290
    // pixels high with 20-pixel rows gives 14.
    const auto visible = static_cast<std::size_t>(std::max(0.0f, std::floor((maps_box.y1 - maps_box.y0) / r)));
    VoteList all{maps_box, {{"Map Name", 0.6f}, {"Played", 0.2f}, {"Seq", 0.2f}}, {},
                 first_shown_row(state.vote_top_row, maps.size(), visible), state.vote_pick, own, &maps, r, list_font,
                 "MapVote.Maps"};
    for (std::uint32_t i = 0; i < maps.size(); ++i)
        all.rows.push_back(row_of(i, false));
    draw_vote_list(painter, all);
    gui::draw_text_aligned(painter, list_font, fmt::format("{} Total Maps", maps.size()),
                           {maps_box.x0, maps_box.y0 + 6.0f, maps_box.x1 - 10.0f, maps_box.y0 + 6.0f + r}, 2, false,
                           TOTAL_GREY, "MapVote.TotalMaps");

    const Rect footer = widget_in(gui, "VotingPage.MatchSetupFooter", frame,
                                  fractions(0.019921f, 0.686457f, 0.962109f, 0.291406f));
    // Resolved inside the footer, and the status area below inside this box in turn, so their
    // fractions refer to different parents.
    const Rect back =
        widget_in(gui, "MapVoteFooter.MapvoteFooterBackground", footer, fractions(0.0f, 0.0f, 1.0f, 0.82f));
    gui::draw_titled_frame(painter, back, "Chat", "MapVote.FooterBG");
    if (view)
        draw_status(painter,
                    widget_in(gui, "MapVoteFooter.ChatScrollBox", back,
                              fractions(0.043845f, 0.22358f, 0.91897f, 0.582534f)),
                    vote_status_lines(*view, inputs));
    // The order matters: the pick is tested for presence and range before it indexes maps, since
    // the selection is kept apart from the view and may not fit its list.
    const bool can_submit = view && !view->winner && state.vote_pick && *state.vote_pick < maps.size() &&
                            !vote_refusal(maps[*state.vote_pick]);
    const auto button = [&](std::string_view widget, std::string_view id, std::string_view fallback_caption,
                            gui::WidgetLayout fallback, std::uint8_t button_state) {
        // A named string, because the view handed to draw_button points into it and must last
        // through that call.
        const std::string caption = gui::layout_record(gui, widget).caption;
        gui::draw_button(painter, id, widget_in(gui, widget, footer, fallback),
                         caption.empty() ? fallback_caption : std::string_view(caption), button_state);
    };
    button("MapVoteFooter.SubmitButton", "vote.submit", "Submit", fractions(0.704931f, 0.849625f, 0.160075f, 0.165403f),
           can_submit ? gui::BUTTON_NORMAL : gui::BUTTON_DISABLED);
    button("MapVoteFooter.CloseButton", "vote.close", "Close", fractions(0.861895f, 0.849625f, 0.137744f, 0.165403f),
           gui::BUTTON_NORMAL);
}

namespace {

// Scripted entry, the window's hit id it presses; a word ending in ":" carries
// its argument over.
constexpr std::pair<std::string_view, std::string_view> SCRIPTED_VOTE_HITS[]{
    {"vote_submit", "vote.submit"}, {"vote_close", "vote.close"},     {"vote_open", "vote.open"},
    {"vote:", "vote.pick:"},        {"vote_row:", "vote.row:"},       {"vote_scroll:", "vote.scroll:"}};

} // namespace

// A word ending in ":" matches as a prefix and the rest is carried over: "vote_row:3" becomes
// "vote.row:3". Other words must match whole, so their remainder is empty and "vote_submit"
// becomes "vote.submit".
std::optional<std::string> scripted_vote_hit(std::string_view entry)
{
    for (const auto& [word, id] : SCRIPTED_VOTE_HITS) {
        if (word.ends_with(':') ? entry.starts_with(word) : entry == word)
            return std::string(id) + std::string(entry.substr(word.size()));
    }
    return std::nullopt;
}

// The words keep their trailing ":", which marks those that take an argument.
std::vector<std::string> scripted_vote_words()
{
    std::vector<std::string> words;
    for (const auto& hit : SCRIPTED_VOTE_HITS)
        words.emplace_back(hit.first);
    return words;
}

// Appends at most one ballot to casts and logs either the ballot or the refusal. It checks the
// pick again because a "vote.pick:" id or a scripted hit does not pass through the button's
// disabled state.
void submit_map_vote(const std::vector<MapVoteEntry>& candidates, std::vector<map_vote::CastMapVote>& casts,
                     std::optional<std::uint32_t> selection, std::string_view reason)
{
    if (!selection || *selection >= candidates.size()) {
        write_event("map_vote_submit", fmt::format("via={} refused=no_map_selected", reason));
        return;
    }
    const MapVoteEntry& candidate = candidates[*selection];
    if (const auto refusal = vote_refusal(candidate)) {
        write_event("map_vote_submit", fmt::format("map={} via={} refused=\"{}\"{}{}", field_value(candidate.name),
                                                   reason, refusal->text, refusal->reason.empty() ? "" : " reason=",
                                                   refusal->reason));
        return;
    }
    write_event("map_vote_submit", fmt::format("map={} via={}", field_value(candidate.name), reason));
    casts.push_back({candidate.name});
}

// The result tells whether the id belongs to this window, not whether it succeeded: refused and
// malformed "vote." ids return true as well. The vote may be null, in which case the map list
// counts as empty.
bool map_vote_window_event(std::string_view id, MenuState& state, map_vote::MapVote* vote,
                           std::vector<map_vote::CastMapVote>& casts)
{
    if (!id.starts_with("vote."))
        return false;
    static const std::vector<MapVoteEntry> none;
    const std::vector<MapVoteEntry>& maps = vote && vote->view ? vote->view->maps : none;
    // Handled before the test for the top page, because reopening has to work while the page is
    // closed. Clearing the flag is enough: sync_page adds the page if the vote still wants it.
    if (id == "vote.open") {
        if (vote)
            vote->page_closed = false;
        write_event("map_vote_window", fmt::format("event=reopen vote={}", vote && vote->view.has_value()));
        return true;
    }
    if (!page_on_top(state)) {
        log_refused(id);
        return true;
    }
    // Leaves the page stack alone; sync_page removes the page and restores the cursor when it sees
    // the flag.
    if (id == "vote.close") {
        if (vote)
            vote->page_closed = true;
        write_event("map_vote_window", "event=close_button");
    } else if (id == "vote.submit") {
        submit_map_vote(maps, casts, state.vote_pick, "submit");
    } else if (id.starts_with("vote.row:")) {
        // One optional "+": the reader takes it.
        const auto n = text::read_unsigned(id.substr(9), std::uint64_t{1} << 32);
        // Text that is no number is logged as refused, while a number past the end of the list is
        // ignored without a log line. The range test comes before the narrowing to 32 bits.
        if (!n)
            log_refused(id);
        else if (*n < maps.size()) {
            state.vote_pick = static_cast<std::uint32_t>(*n);
            write_event("map_vote_select", fmt::format("row={} map={}", *n, field_value(maps[*n].name)));
        }
    } else if (id.starts_with("vote.pick:")) {
        const std::string_view name = id.substr(10);
        const auto found =
            std::ranges::find_if(maps, [&](const MapVoteEntry& m) { return text::equals_ignoring_ascii_case(m.name, name); });
        if (found == maps.end()) {
            write_event("map_vote_submit", fmt::format("map={} via=pick refused=unknown_map", field_value(name)));
        } else {
            // Selects and submits in one step. The selection stays on the named map even when
            // submit_map_vote then refuses it.
            state.vote_pick = static_cast<std::uint32_t>(found - maps.begin());
            submit_map_vote(maps, casts, state.vote_pick, "pick");
        }
    } else if (id.starts_with("vote.scroll:")) {
        std::string_view digits = id.substr(12);
        // The sign is taken off by hand because the reader handles unsigned numbers.
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+'))
            digits.remove_prefix(1);
        // One sign at most: the reader would take a second "+".
        const auto n = digits.starts_with('+') ? std::nullopt : text::read_unsigned(digits, std::uint64_t{1} << 40);
        if (!n) {
            log_refused(id);
        } else {
            // Signed 64-bit sums let the position pass below zero before clamping: from row 5 a
            // step of -8 gives -3, held at 0. With 10 maps a step of 20 stops at 9, and an empty
            // list stays at 0.
            const std::int64_t step = negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
            const std::int64_t last = maps.empty() ? 0 : static_cast<std::int64_t>(maps.size()) - 1;
            state.vote_top_row = static_cast<std::uint32_t>(std::clamp<std::int64_t>(state.vote_top_row + step, 0, last));
        }
    } else {
        log_refused(id);
    }
    return true;
}

// Closing the window outranks everything else. Without a winner the page stays while the view is
// shown; with one it lingers from announced_at: announced at 10.0, it is wanted at 12.9 and no
// longer at 13.0. Until announced_at is set, the winner stays up.
bool vote_page_wanted(const map_vote::MapVote& vote, float now)
{
    if (!vote.view || !vote.view->shown || vote.page_closed)
        return false;
    if (!vote.view->winner)
        return true;
    return !vote.announced_at || now - *vote.announced_at < WINNER_LINGER;
}

namespace map_vote_page {

// Brings the page stack into line with the vote and acts only when the two differ, so the
// selection, scroll position and cursor are set once per opening, not on every run.
void sync_page(core::Commands commands, core::Res<core::Time<core::Real>> time,
               std::optional<core::Res<map_vote::MapVote>> vote, core::ResMut<MenuState> state,
               core::Query<core::Entity, core::Maybe<render::gpu::CursorOptions&>, core::With<render::gpu::PrimaryWindow>>
                   windows)
{
    auto window = windows.single();
    // Leaves before any state changes, so the page is opened or closed on a later run once there
    // is a single window.
    if (!window)
        return;
    const bool wanted = vote && vote_page_wanted(**vote, time->elapsed_seconds());
    const bool open = page_open(*state, MenuPage::MapVote);
    if (wanted == open)
        return;
    const auto [entity, options] = *window;
    // A window without cursor options is treated as having the default ones.
    const render::gpu::CursorOptions before = options ? *options : render::gpu::CursorOptions{};
    render::gpu::CursorOptions after = before;
    if (wanted) {
        const map_vote::MapVoteView& view = *(*vote)->view;
        // Remembered before the cursor is freed, since closing needs to know whether to lock it
        // again.
        state->vote_grabbed = before.grab != render::gpu::CursorGrab::None;
        after = {render::gpu::CursorGrab::None, true};
        state->pages.push_back(MenuPage::MapVote);
        // An index picked in an earlier vote could name a different map in this one.
        state->vote_pick.reset();
        state->vote_top_row = 0;
        write_event("menu_open", fmt::format("page=MapVote maps={} time_left={}", view.maps.size(), view.seconds_left));
    } else {
        std::erase(state->pages, MenuPage::MapVote);
        // The cursor is locked again only if it was grabbed at opening and no other page remains
        // that needs it.
        if (state->pages.empty() && state->vote_grabbed)
            after = {render::gpu::CursorGrab::Locked, false};
        const map_vote::MapVoteView* view = vote ? view_of(&**vote) : nullptr;
        // The close flag is tested first, so a window closed while the winner is on show logs
        // "closed", not "map_won".
        const std::string_view reason = vote && (*vote)->page_closed ? "closed"
                                        : view && view->winner         ? "map_won"
                                                                       : "vote_over";
        write_event("menu_close", fmt::format("page=MapVote reason={}", reason));
    }
    if (after.grab == before.grab && after.visible == before.visible)
        return;
    // A window that had no cursor options gets them inserted through the commands; otherwise they
    // are changed in place.
    if (options)
        *options = after;
    else
        commands.entity(entity).insert(after);
}

bool vote_action(core::Res<MenuAction> action) { return action->id.starts_with(action_prefix(MenuPage::MapVote)); }

void vote_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                  std::optional<core::ResMut<map_vote::MapVote>> vote,
                  core::MessageWriter<map_vote::CastMapVote> casts)
{
    // Ballots are gathered in a plain vector so that map_vote_window_event needs no message
    // writer, then sent from here.
    std::vector<map_vote::CastMapVote> cast;
    action->applied = map_vote_window_event(action->id, *state, vote ? &**vote : nullptr, cast);
    for (map_vote::CastMapVote& ballot : cast)
        casts.write(std::move(ballot));
}

void draw_map_vote(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                   std::optional<core::Res<map_vote::MapVote>> vote, std::optional<core::Res<net::NetLobby>> lobby,
                   core::Query<const net::NetPlayer&> players)
{
    VoteDrawInputs inputs;
    inputs.vote = vote ? &**vote : nullptr;
    for (const net::NetPlayer& player : players)
        inputs.players.emplace_back(player.peer, player.name);
    // Alone there are no records: the one player is 0 with the menus' name.
    if (inputs.players.empty())
        inputs.players.emplace_back(0, data->player_name);
    // Offline the own id is 0, the same id as the stand-alone record added above, so own_vote and
    // voter_name both find the lone player.
    inputs.own_id = lobby && (*lobby)->active ? (*lobby)->my_peer : std::optional<std::uint64_t>(0);
    draw_map_vote_page(*canvas->painter, *state, inputs);
}

} // namespace map_vote_page
} // namespace game::menus

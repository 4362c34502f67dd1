#pragma once
// The map-vote window: it opens by itself while a vote shows, lists the maps
// with votes, every candidate and who voted for what, and sends the player's
// choice. Hit ids "vote.row:N", "vote.submit" and "vote.close"; scripted
// "vote_submit", "vote_close", "vote_open", "vote:NAME", "vote_row:N" and
// "vote_scroll:N".
#include "core/app.hpp"
#include "game/map_vote.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "base/net_session.hpp"
#include "render/gpu/components.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::menus {

struct VoteColumn {
    std::string_view heading;
    float share; // of the list's inner width
};

// One list: the candidate index of each row and its cells.
struct VoteRow {
    std::uint32_t candidate = 0;
    std::vector<std::string> cells;
};

struct VoteList {
    gui::Rect box;
    std::vector<VoteColumn> columns;
    std::vector<VoteRow> rows;
    std::size_t first = 0;
    std::optional<std::uint32_t> selection;
    std::optional<std::string> own_map;
    const std::vector<map_vote::MapVoteEntry>* candidates = nullptr;
    float row_height = 1.0f;
    std::string font;
    std::string prefix; // quad labels
};
void draw_vote_list(gui::GuiPainter& painter, const VoteList& list);

// What the page shows besides the vote: the players' names by id and the
// local player's id.
struct VoteDrawInputs {
    const map_vote::MapVote* vote = nullptr;
    std::vector<std::pair<std::uint64_t, std::string>> players;
    std::optional<std::uint64_t> own_id;
};
void draw_map_vote_page(gui::GuiPainter& painter, const MenuState& state, const VoteDrawInputs& inputs);

// Why a vote for the candidate would be refused, as the page says it (and,
// for a map without the served game's prefix, the host's word for it); none
// when the vote would count. Such candidates are drawn greyed.
struct VoteRefusalText {
    std::string_view text;
    std::string_view reason;
};
std::optional<VoteRefusalText> vote_refusal(const map_vote::MapVoteEntry& candidate);

// The rows of the counts list: candidates with votes, most first, ties in
// candidate order.
std::vector<std::uint32_t> counted_candidates(const std::vector<map_vote::MapVoteEntry>& maps);

// The first candidate row shown with `visible` rows of room.
std::size_t first_shown_row(std::uint32_t top_row, std::size_t count, std::size_t visible);

// The window's status lines (text, colour) in drawing order.
std::vector<std::pair<std::string, std::uint32_t>>
vote_status_lines(const map_vote::MapVoteView& view, const VoteDrawInputs& inputs);

// The last lines that fit in `room` lines (at least one).
std::size_t first_status_line(std::size_t lines, std::size_t room);

// The hit id a scripted entry stands for, if any.
std::optional<std::string> scripted_vote_hit(std::string_view entry);

// The scripted entries above, as --input's known action words.
std::vector<std::string> scripted_vote_words();

// Handles an id beginning with "vote."; false for any other.
bool map_vote_window_event(std::string_view id, MenuState& state, map_vote::MapVote* vote,
                           std::vector<map_vote::CastMapVote>& casts);

// Sends the selected candidate (reason "submit" or "pick"), or logs why not.
void submit_map_vote(const std::vector<map_vote::MapVoteEntry>& candidates, std::vector<map_vote::CastMapVote>& casts,
                     std::optional<std::uint32_t> selection, std::string_view reason);

// Whether the window should be open now (real seconds).
bool vote_page_wanted(const map_vote::MapVote& vote, float now);

namespace map_vote_page {

// Opens and closes the window with the vote.
void sync_page(core::Commands commands, core::Res<core::Time<core::Real>> time,
               std::optional<core::Res<map_vote::MapVote>> vote, core::ResMut<MenuState> state,
               core::Query<core::Entity, core::Maybe<render::gpu::CursorOptions&>, core::With<render::gpu::PrimaryWindow>>
                   windows);

// The window's "vote." ids, whatever page is on top (refused unless the window is).
void vote_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                  std::optional<core::ResMut<map_vote::MapVote>> vote,
                  core::MessageWriter<map_vote::CastMapVote> casts);
bool vote_action(core::Res<MenuAction> action);

// The window over the draw list, with the players' names by id.
void draw_map_vote(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                   std::optional<core::Res<map_vote::MapVote>> vote, std::optional<core::Res<net::NetLobby>> lobby,
                   core::Query<const net::NetPlayer&> players);

} // namespace map_vote_page
} // namespace game::menus

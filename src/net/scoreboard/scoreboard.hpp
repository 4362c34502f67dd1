#pragma once
// The scoreboard of a network game: while the player holds Tab, every player's
// kills, health and cash under a title with the difficulty, wave and map and
// the time since the match began. The rows come from the lobby's records, the
// relayed pawn records and the local player's own state; the board is drawn
// in the served game's bitmap fonts through the GUI layer onto a pool of its
// own, below the menus.
#include "core/app.hpp"
#include "game/menus/gui.hpp"
#include "net/protocol/messages.hpp"
#include "base/net_session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::scoreboard {

inline constexpr std::size_t POOL_SIZE = 600;
inline constexpr game::menus::gui::SlotPool POOL{POOL_SIZE, 300, {}};
inline constexpr std::string_view BOX_TEXTURE = "InterfaceArt_tex.Menu.changeme_texture";

// RGBA, red in the lowest byte.
inline constexpr std::uint32_t RED = 0xFF0000FFu;
inline constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t YELLOW = 0xFF00FFFFu;
inline constexpr std::uint32_t GREEN = 0xFF00FF00u;
inline constexpr std::uint32_t CASH_YELLOW = 0xFF7DFFFFu;
inline constexpr std::uint32_t BOX_WHITE = 0x80FFFFFFu;

struct Row {
    std::uint64_t peer = 0;
    std::string name;
    std::uint32_t kills = 0;
    std::uint32_t assists = 0; // nothing counts assists
    std::int32_t dosh = 0;
    std::uint32_t deaths = 0;
    std::int32_t health = 0;
    bool dead = false;
    bool me = false;
    friend bool operator==(const Row&, const Row&) = default;
};

struct Scoreboard {
    std::vector<Row> rows; // this frame's, sorted
    std::string drawn_summary;
    std::optional<std::vector<Row>> logged_rows;
    float logged_at = 0.0f;              // real seconds
    std::optional<float> started_at;     // real seconds the local match has run since
    bool slots_spawned = false;
    bool shown = false;
};

// One image node of the scoreboard's pool.
struct ScoreSlot {
    std::uint64_t index = 0;
};

// Inserts Scoreboard and adds the row collection and the drawing, in both roles.
void build(core::App& app);

// ---- rows

// The local player's own numbers.
struct LocalScore {
    std::uint32_t kills = 0;
    float dosh = 0.0f;
    float health = 100.0f;
    std::uint32_t deaths = 0;
    bool dead = false;
};

// One row per record in record order, then sorted: the local player's from
// its own state, the others' from their pawn records, a player without one
// with no kills, the difficulty's starting cash and full health.
std::vector<Row> score_rows(const std::vector<NetPlayer>& players, const std::vector<protocol::NetPawn>& pawns,
                            std::optional<std::uint64_t> me, const LocalScore& local);

// Most kills first, then assists, then cash; then names in byte order.
void sort_rows(std::vector<Row>& rows);

// The "scoreboard" line's fields.
std::string rows_text(const std::vector<Row>& rows);

// Shown during the local match while the key is held or the script asks,
// unless the buy menu is open.
bool board_wanted(bool match_started, bool buy_menu_open, bool key_held, bool scripted);

// ---- texts

// "Difficulty | Wave N | title", the wave counted from 1.
std::string title_text(std::uint8_t difficulty, std::uint64_t wave, std::string_view map_title);
// "M:SS" below an hour, else "H:MM:SS"; negative and not-a-number count as 0.
std::string elapsed_text(float seconds);
std::string info_text(bool dead, std::optional<float> started_at, float now);
// "£ 999", "£ 1.00K", "£ -5".
std::string cash_text(std::int32_t dosh);
struct Status {
    std::string text;
    std::uint32_t color = WHITE;
};
Status status_of(const Row& row);

// ---- layout

// The ladder face for a window this wide.
std::string_view score_font(float width);
// A row's height for `rows` rows in a window this high, with text height u.
float row_height(float height, std::size_t rows, float u);

// What a drawn board reports.
struct Drawn {
    std::string font;
    float u = 1.0f;
    float row_h = 0.0f;
    bool box_texture = false;
};
// Queues the board's boxes and texts.
Drawn draw_board(game::menus::gui::GuiPainter& painter, const std::vector<Row>& rows, const std::string& title,
                 const std::string& info);

// The text "scoreboard_drawn" is written again for when it changes.
std::string board_summary(float width, float height, const std::string& title, const std::string& info,
                          const std::vector<Row>& rows);

} // namespace net::scoreboard

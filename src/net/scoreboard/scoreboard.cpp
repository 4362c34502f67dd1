// The scoreboard's rows every frame, and its drawing while it is shown.
#include "net/scoreboard/scoreboard.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/dosh.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/input_actions.hpp"
#include "net/pawns.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/presses.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace net::scoreboard {
namespace {

namespace gui = game::menus::gui;
using gui::GuiPainter;
using gui::Rect;
using havenrun::write_event;

// Indexed by the difficulty level that title_text gets, so the order of the names matters; a level
// past the end is titled "Normal" there.
constexpr std::array<std::string_view, 5> DIFFICULTY_NAMES{"Beginner", "Normal", "Hard", "Suicidal",
                                                           "Hell on Earth"};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Text positions go through here to land
// on whole pixels.
float round_half_away(float value)
{
    return std::round(value);
}

// The text's width at scale 1, 0 without a font.
float text_width(const gui::GuiFont* font, std::string_view text)
{
    // The 0 keeps draw_centred's arithmetic defined without a font; draw_at then draws nothing.
    return font ? game::hud::measure_text(*font, text, 1.0f).first : 0.0f;
}

void draw_at(GuiPainter& painter, const gui::GuiFont* font, std::string_view text, float x, float y,
             std::uint32_t color)
{
    if (font)
        game::hud::draw_text(painter, *font, text, x, y, 1.0f, color, "score_text");
}

void draw_centred(GuiPainter& painter, const gui::GuiFont* font, std::string_view text, float centre, float y,
                  std::uint32_t color)
{
    // Only the left edge is rounded, after the halving: a text 61 wide about 400 starts at 369.5,
    // so at 370.
    draw_at(painter, font, text, round_half_away(centre - text_width(font, text) / 2.0f), y, color);
}

// Boxes are stacked from y0 in steps of row_h + gap. draw_board places the row texts with the same
// step, so a change to one must be made to the other or texts drift off their boxes.
void draw_boxes(GuiPainter& painter, std::size_t rows, float margin, float box, float y0, float row_h, float gap,
                Drawn& drawn)
{
    const gui::Gui& ui = *painter.gui;
    const std::optional<std::uint64_t> texture = gui::find_texture(ui, BOX_TEXTURE);
    drawn.box_texture = texture.has_value();
    for (std::size_t i = 0; i < rows; ++i) {
        const float top = y0 + static_cast<float>(i) * (row_h + gap);
        const Rect rect{margin, top, margin + box, top + row_h};
        // Without the box texture a plain white one is stretched over the same rectangle; with
        // neither, the row has no box but its texts are still drawn.
        if (texture)
            gui::draw_nine_slice(painter, texture, rect, BOX_WHITE, "score_box");
        else if (ui.white)
            gui::push_draw_item(painter, *ui.white, {0.0f, 0.0f, 1.0f, 1.0f}, rect, BOX_WHITE, "score_box");
    }
}

// ---- systems

// The keys that show the board, held or scripted, and the buy menu that hides it.
struct BoardKeys {
    static constexpr bool param_group = true;
    // Each of these may be absent: no keyboard counts as no key held, no script or no frame count
    // as no scripted action, and no buy menu as a closed one.
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    std::optional<core::Res<core::FrameCount>> frame;
    std::optional<core::Res<game::buy_menu::BuyMenu>> buy_menu;
};

// Rebuilds the rows on each run, whether the board is shown or not, so the log follows the scores
// of a player who never opens it. `scripted` is kept between runs because "scores_on" holds until
// "scores_off".
void collect_scores(core::Res<core::Time<core::Real>> real, core::Res<NetLobby> lobby,
                    core::Query<const NetPlayer&> records, core::Query<const protocol::NetPawn&> pawn_records,
                    std::optional<core::Res<game::combat::KillCount>> kills,
                    std::optional<core::Res<game::dosh::Dosh>> dosh,
                    std::optional<core::Res<game::combat::PlayerHealth>> health, BoardKeys keys,
                    core::ResMut<Scoreboard> board, core::Local<bool> scripted)
{
    const auto& [keyboard, script, frame, buy_menu] = keys;
    const float now = real->elapsed_seconds();
    const bool running = lobby->local_match_started;
    // The start time is taken once, on the first run that sees the match going, and dropped when
    // it is not, so the next match counts from zero again.
    if (!running)
        board->started_at.reset();
    else if (!board->started_at)
        board->started_at = now;

    // Without their resources kills and dosh are 0, while health, deaths and dead keep
    // LocalScore's own defaults.
    LocalScore local;
    local.kills = kills ? (*kills)->kills : 0;
    local.dosh = dosh ? (*dosh)->total : 0.0f;
    if (health) {
        local.health = (*health)->health;
        local.deaths = (*health)->deaths;
        local.dead = (*health)->dead;
    }
    std::vector<NetPlayer> players;
    for (const NetPlayer& player : records)
        players.push_back(player);
    std::vector<protocol::NetPawn> pawns;
    for (const protocol::NetPawn& pawn : pawn_records)
        pawns.push_back(pawn);
    std::vector<Row> rows = score_rows(players, pawns, lobby->my_peer, local);

    // The script is looked up by frame number, so both resources are needed. When one frame holds
    // both actions, the later one wins.
    if (script && frame)
        for (const std::string_view action : havenrun::actions_at(**script, (*frame)->value)) {
            if (action == "scores_on")
                *scripted = true;
            else if (action == "scores_off")
                *scripted = false;
        }
    const bool held = keyboard && render::gpu::is_down(**keyboard, SDL_SCANCODE_TAB);
    const bool shown = board_wanted(running, buy_menu && (*buy_menu)->open, held, *scripted);
    // Logged only when the state flips, not on every frame. The row count comes from the fresh
    // `rows`, as board->rows still holds the previous ones here.
    if (shown != board->shown) {
        board->shown = shown;
        write_event("scoreboard_shown", fmt::format("shown={} rows={}", shown, rows.size()));
    }
    // The first rows are logged at once, later ones only when they differ from those last logged
    // and a second has passed. After a log at 10.0, a change at 10.4 waits until 11.0; if it is
    // undone before then, it is not logged.
    if (running && (!board->logged_rows || (*board->logged_rows != rows && now - board->logged_at >= 1.0f))) {
        write_event("scoreboard", rows_text(rows));
        board->logged_rows = rows;
        board->logged_at = now;
    }
    // Must stay last: the move empties `rows`, which both log events above still read.
    board->rows = std::move(rows);
}

void draw_scoreboard(core::Res<core::Time<core::Real>> real, core::ResMut<Scoreboard> board,
                     gui::SlotQuery<ScoreSlot> slots, std::optional<core::Res<world::map::LevelTitle>> level_title,
                     std::optional<core::Res<game::waves::WaveGame>> wave,
                     std::optional<core::Res<game::combat::PlayerHealth>> health,
                     std::optional<core::Res<gui::Gui>> ui,
                     core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                     core::Commands commands, core::Local<std::size_t> in_use)
{
    if (!ui || !(*ui)->ready)
        return;
    // The slots are spawned once, through commands, and the first drawing is left to a later run,
    // when the slot query can find them.
    if (!board->slots_spawned) {
        gui::spawn_slots<ScoreSlot>(commands, POOL);
        board->slots_spawned = true;
        return;
    }
    const render::gpu::WindowState* window = windows.single();
    if (!window)
        return;
    // Clearing the summary makes the next showing log "scoreboard_drawn" again, even if nothing on
    // the board has changed.
    if (!board->shown) {
        board->drawn_summary.clear();
        // Hidden before and now: no slot to write.
        if (*in_use == 0)
            return;
    }
    GuiPainter painter = gui::build_painter(**ui, *window);
    if (board->shown) {
        // Without a wave game the wave is 0, which title_text shows as "Wave 1"; without a level
        // title the last part is empty.
        const std::string title =
            title_text(game::difficulty::difficulty_level(), wave ? (*wave)->wave : 0,
                       level_title ? std::string_view((*level_title)->title) : std::string_view{});
        const std::string info = info_text(health && (*health)->dead, board->started_at, real->elapsed_seconds());
        const Drawn drawn = draw_board(painter, board->rows, title, info);
        const float w = painter.screen.x1, h = painter.screen.y1;
        // The summary holds the info line, so while the player lives the elapsed time changes it,
        // and the event is written, about once a second. The info line of a dead player is
        // constant, so then only the title, rows or screen size bring a new event.
        std::string summary = board_summary(w, h, title, info, board->rows);
        if (summary != board->drawn_summary) {
            write_event("scoreboard_drawn",
                        fmt::format("rows={} screen={}x{} font={} yl={} row_h={} box_texture={} title={} info={} "
                                    "quads={}",
                                    board->rows.size(), w, h, drawn.font, drawn.u, drawn.row_h, drawn.box_texture,
                                    pkg_assets::text::quoted(title),
                                    pkg_assets::text::quoted(pkg_assets::text::trim(info)), painter.quads.size()));
            board->drawn_summary = std::move(summary);
        }
    }
    // Also reached on the run that hides the board, with nothing drawn into the painter: the slots
    // used before must be written once more, or the old board would stay on screen.
    gui::realize_draw_list<ScoreSlot>(painter.quads, **ui, slots, *in_use, POOL);
}

} // namespace

// Each player record gives one row, filled from one of three sources: the local state for this
// player, the pawn record with the same peer for others, or a newcomer's values when there is
// none. The rows come back sorted.
std::vector<Row> score_rows(const std::vector<NetPlayer>& players, const std::vector<protocol::NetPawn>& pawns,
                            std::optional<std::uint64_t> me, const LocalScore& local)
{
    std::vector<Row> rows;
    for (const NetPlayer& player : players) {
        Row row{player.peer, player.name};
        // This player's own numbers come from the local state even if a pawn record exists.
        // dosh_field and health_field bring them into the form the pawn records carry, so rows
        // compare alike. Without a known peer no row is marked as this player's.
        if (me && player.peer == *me) {
            row.kills = local.kills;
            row.dosh = pawns::dosh_field(local.dosh);
            row.deaths = local.deaths;
            row.dead = local.dead;
            row.health = pawns::health_field(local.health);
            row.me = true;
        } else if (const auto pawn = std::ranges::find(pawns, player.peer, &protocol::NetPawn::peer);
                   pawn != pawns.end()) {
            row.kills = pawn->pawn.kills;
            row.dosh = pawn->pawn.dosh;
            row.deaths = pawn->pawn.deaths;
            row.health = pawn->pawn.health;
            row.dead = pawn->pawn.dead;
        } else {
            // No pawn record for this player: it is listed with the difficulty's starting cash and
            // full health, and its kills, deaths and dead flag stay at Row's defaults.
            row.dosh = pawns::dosh_field(game::difficulty::current_difficulty().starting_cash);
            row.health = 100;
        }
        rows.push_back(std::move(row));
    }
    sort_rows(rows);
    return rows;
}

// More kills come first, then more assists, then more dosh, then the lower name: with 5 kills and
// equal assists, 300 dosh stands above 200. The sort is stable, so players equal in all four keep
// the order of their records.
void sort_rows(std::vector<Row>& rows)
{
    std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
        if (a.kills != b.kills)
            return a.kills > b.kills;
        if (a.assists != b.assists)
            return a.assists > b.assists;
        if (a.dosh != b.dosh)
            return a.dosh > b.dosh;
        return a.name < b.name; // byte order: std::string compares as unsigned char
    });
}

// The text of the "scoreboard" log event, one part per row in board order; no rows give an empty
// text.
std::string rows_text(const std::vector<Row>& rows)
{
    std::vector<std::string> parts;
    for (const Row& row : rows)
        parts.push_back(fmt::format("{}{}:kills={}:dosh={}:deaths={}:health={}:dead={}", havenrun::field_value(row.name),
                                    row.me ? "(me)" : "", row.kills, row.dosh, row.deaths, row.health, row.dead));
    return fmt::format("{}", fmt::join(parts, " | "));
}

bool board_wanted(bool match_started, bool buy_menu_open, bool key_held, bool scripted)
{
    // An open buy menu hides the board even while the key is held or a script asks for it.
    return match_started && !buy_menu_open && (key_held || scripted);
}

std::string title_text(std::uint8_t difficulty, std::uint64_t wave, std::string_view map_title)
{
    const std::string_view name = difficulty < DIFFICULTY_NAMES.size() ? DIFFICULTY_NAMES[difficulty] : "Normal";
    // The wave counts from zero, so wave 0 reads "Wave 1".
    return fmt::format("{} | Wave {} | {}", name, wave + 1, map_title);
}

std::string elapsed_text(float seconds)
{
    // Zero, negative and NaN times all fail the comparison and give 0. Fractions are cut off, so
    // 59.9 reads "0:59", and the saturating cast keeps a huge value within range.
    const std::int64_t whole = seconds > 0.0f ? pkg_assets::saturating_cast<std::int64_t>(seconds) : 0;
    if (whole < 3600)
        return fmt::format("{}:{:02}", whole / 60, whole % 60);
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::string info_text(bool dead, std::optional<float> started_at, float now)
{
    // Being dead replaces the elapsed time altogether. The leading spaces are part of the drawn
    // text and count in its centring; the log trims them.
    if (dead)
        return "   You are dead. Fire to view other players.";
    return "Elapsed Time: " + elapsed_text(started_at ? now - *started_at : 0.0f);
}

std::string cash_text(std::int32_t dosh)
{
    // 999 reads "£ 999", 1000 reads "£ 1.00K" and 12340 reads "£ 12.34K". Negative amounts are
    // written out in full.
    if (dosh <= 999)
        return fmt::format("£ {}", dosh);
    return fmt::format("£ {:.2f}K", static_cast<float>(dosh) / 1000.0f);
}

Status status_of(const Row& row)
{
    // Death is tested first, so a dead player's health is not shown whatever its record says.
    if (row.dead)
        return {"  DEAD", RED};
    // The limits belong to the better colour: 80 is green, 79 and 50 are yellow, 49 is red.
    const std::uint32_t color = row.health >= 80 ? GREEN : row.health >= 50 ? YELLOW : RED;
    return {fmt::format("{} HP", row.health), color};
}

// Each limit belongs to the larger font: a width of 800 takes the 9 font and 1280 the 14 font.
// draw_board takes its unit from the chosen font's height, so this choice scales the whole board.
std::string_view score_font(float width)
{
    if (width < 800.0f)
        return "QVFonts.QVBtsrmVr7";
    if (width < 1024.0f)
        return "QVFonts.QVBtsrmVr9";
    if (width < 1280.0f)
        return "QVFonts.QVBtsrmVr12";
    if (width < 1600.0f)
        return "QVFonts.QVBtsrmVr14";
    return "QVFonts.QVBtsrmVr18";
}

float row_height(float height, std::size_t rows, float u)
{
    // Counting at least one row keeps the division below defined for an empty board.
    const float count = static_cast<float>(std::max<std::size_t>(rows, 1));
    // Shares the height among the rows and takes off the gap of 0.25 u that follows each. With
    // height 768 and u 12, 30 rows get 684.83 / 30 - 3, about 19.8.
    const float fitted = (height - 10.5f * u * 0.67f + 1.25f) / count - 0.25f * u;
    // Six rows on that screen would get about 111 each and are held to 25.5, while 40 would get
    // about 14.1 and are raised to 14.4. The bounds are in order only while u is not negative.
    return std::clamp(fitted, 1.2f * u, 2.125f * u);
}

// Works out the layout from the font's height, adds the boxes first and the texts after them, and
// returns the measures for the log event.
Drawn draw_board(GuiPainter& painter, const std::vector<Row>& rows, const std::string& title, const std::string& info)
{
    Drawn drawn;
    const float w = painter.screen.x1 - painter.screen.x0, h = painter.screen.y1 - painter.screen.y0;
    drawn.font = std::string(score_font(w));
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, drawn.font) : nullptr;
    // The unit u is the height of a sample text, at least 1; without a font it keeps Drawn's
    // default and the boxes are still laid out.
    if (font)
        drawn.u = std::max(1.0f, game::hud::measure_text(*font, "Test", 1.0f).second);
    const float u = drawn.u;
    drawn.row_h = row_height(h, rows.size(), u);
    const float gap = 0.25f * u;
    // The box takes about 70% of the width. The margin is floored and the box gets the remainder:
    // at width 1024 the margin is 153 and the box 718, not 716.8.
    const float margin = std::floor((w - 0.7f * w) * 0.5f);
    const float box = w - 2.0f * margin;
    const float y0 = 10.0f * u;
    if (painter.gui)
        draw_boxes(painter, rows.size(), margin, box, y0, drawn.row_h, gap, drawn);

    draw_centred(painter, font, title, w / 2.0f, round_half_away(0.13f * h), RED);
    draw_centred(painter, font, info, w / 2.0f, round_half_away(0.13f * h + u), RED);
    // The headers stand 1.1 u above the first box: with u 12 at 107, over boxes that start at 120.
    const float header_y = round_half_away(10.0f * u - 1.1f * u);
    const float name_x = round_half_away(margin + 0.075f * box);
    draw_at(painter, font, "PLAYER", name_x, header_y, WHITE);
    // Column centres are fractions of the box, not of the screen, so they move with it: margin 153
    // and box 718 put the kills at 512.
    const float kills_c = margin + 0.5f * box, assists_c = margin + 0.6f * box, status_c = margin + 0.7f * box,
                cash_c = margin + 0.8f * box;
    draw_centred(painter, font, "Kills", kills_c, header_y, WHITE);
    draw_centred(painter, font, "Assists", assists_c, header_y, WHITE);
    draw_centred(painter, font, "Status", status_c, header_y, WHITE);
    draw_centred(painter, font, "Cash", cash_c, header_y, WHITE);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Centres a line of height u in its box: with u 12 and row height 25.5 the first text
        // starts at 120 + 6.75, rounded to 127.
        const float y =
            round_half_away(static_cast<float>(i) * (drawn.row_h + gap) + (drawn.row_h - u) * 0.5f + y0);
        draw_at(painter, font, row.name, name_x, y, row.me ? RED : WHITE);
        draw_centred(painter, font, std::to_string(row.kills), kills_c, y, WHITE);
        draw_centred(painter, font, std::to_string(row.assists), assists_c, y, WHITE);
        const Status status = status_of(row);
        draw_centred(painter, font, status.text, status_c, y, status.color);
        draw_centred(painter, font, cash_text(row.dosh), cash_c, y, CASH_YELLOW);
    }
    return drawn;
}

// Serves only for comparison with the last drawing, and covers more than the log event prints,
// such as each row's values. A field left out here could change on the board without a new event.
std::string board_summary(float width, float height, const std::string& title, const std::string& info,
                          const std::vector<Row>& rows)
{
    std::vector<std::string> parts;
    for (const Row& row : rows)
        parts.push_back(fmt::format("{}/{}/{}/{}/{}/{}/{}/{}/{}", row.peer, row.name, row.kills, row.assists, row.dosh,
                                    row.deaths, row.health, row.dead, row.me));
    return fmt::format("{}x{} {} {} {}", width, height, title, info, fmt::join(parts, ";"));
}

void build(core::App& app)
{
    // Makes the two action names that collect_scores reacts to known to the input script; they
    // must match the names compared there.
    havenrun::know_input_actions(app, {"scores_on", "scores_off"});
    app.init_resource<Scoreboard>();
    // The chain runs the collecting first, so the drawing uses the rows and the shown state of the
    // same frame.
    app.add_systems(core::Update, core::chain(collect_scores, draw_scoreboard));
}

} // namespace net::scoreboard

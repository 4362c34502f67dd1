/*
 * Draws the whole lobby screen in one pass from a LobbyView, appending quads and clickable boxes
 * to the painter. Positions come mostly from the served layout records, resolved against the
 * screen in physical pixels, with some sizes taken as fractions of the screen or as fixed insets.
 * The helpers read the painter's Gui without checking it, so draw_lobby_page tests it once before
 * calling them. Order matters, because a later quad lies over an earlier one. The view's data
 * pointer may be null; the page then still draws, with empty titles and names.
 */
#include "game/difficulty.hpp"
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace game::menus::gui {
namespace {

constexpr std::size_t LOBBY_ROWS = 6;
// Counted in decoded characters, not bytes, so the cut does not split a multi-byte letter.
constexpr std::size_t NAME_CHARACTERS = 20;
// Black at alpha 0xA0, that is 160 of 255 or about 63% opaque.
constexpr std::uint32_t COUNTDOWN_BACKING = from_argb(0xA0000000u);

// The text up to its `count`-th character (a byte that starts no UTF-8
// sequence counts as one).
std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        char32_t code = 0;
        // The step of at least one byte keeps the loop moving when nothing could be decoded. A
        // two-byte letter advances by 2 but uses up one of the count.
        at += std::max<std::size_t>(1, pkg_assets::text::decode_utf8(text, at, code));
    }
    return text.substr(0, at);
}

// A record's text as the served layout sets it: its font on the ladder, its
// alignment, its colour (white when it has none), vertically centred.
void draw_layout_text(GuiPainter& painter, const WidgetLayout& layout, const Rect& rect, std::string_view text,
                      std::string_view label)
{
    draw_text_aligned(painter, font_for_size(layout.font, screen_width(painter)), text, rect, layout.align, true,
                      layout.color.value_or(WHITE), label);
}

// Looks the record up by widget name and places it against the whole screen; a record relative to
// another box needs its own resolve_layout call, as in draw_chat_line.
void draw_layout_text(GuiPainter& painter, std::string_view widget, std::string_view text, std::string_view label)
{
    const WidgetLayout layout = layout_record(*painter.gui, widget);
    draw_layout_text(painter, layout, resolve_layout(layout, painter.screen), text, label);
}

std::string ladder_font(const GuiPainter& painter) { return font_for_size("", screen_width(painter)); }

// Null until the view has its data; the pointer reaches into that data and must not outlive it.
const std::array<std::string, 7>* perk_names(const LobbyView& view)
{
    return view.data ? &view.data->perk_texts.names : nullptr;
}

// A perk number past the table, or a view without data, gives an empty name, so a player row reads
// just "Lv 5 " instead of failing. The result borrows the stored string.
std::string_view perk_name(const LobbyView& view, std::uint8_t perk)
{
    const auto* names = perk_names(view);
    return names && perk < names->size() ? std::string_view((*names)[perk]) : std::string_view{};
}

// The line lies over the world behind the lobby, which may be as light as
// the text: a dark backing across its record keeps it readable.
void draw_countdown(GuiPainter& painter, const LobbyView& view)
{
    const WidgetLayout layout = layout_record(*painter.gui, "LobbyMenu.TimeOutCounter");
    const Rect rect = resolve_layout(layout, painter.screen);
    // The backing goes in before the text so that it lies underneath. Its source is the single
    // texel of the white picture, and the tint supplies the colour. Without that picture the text
    // is still drawn.
    if (painter.gui->white && rect.x1 > rect.x0 && rect.y1 > rect.y0)
        push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, rect, COUNTDOWN_BACKING, "TimeOutCounterBG");
    // Zero and negative counts both mean that no countdown is running; 10 gives "Game will
    // auto-commence in: 10".
    const std::string text = view.countdown <= 0 ? std::string("Waiting for players to be ready...")
                                                 : fmt::format("Game will auto-commence in: {}", view.countdown);
    draw_text_aligned(painter, ladder_font(painter), text, rect, layout.align, true, layout.color.value_or(WHITE),
                      "TimeOutCounter");
}

// Draws row r in stages: the frame and the ready box for every row, then the check mark and name
// if a player sits there, then icon and level if the perk is known. An empty row therefore keeps
// its frame.
void draw_player_row(GuiPainter& painter, const LobbyView& view, std::size_t r)
{
    const Gui& gui = *painter.gui;
    // The record names mix two countings: the first row uses Player1BackDrop but ReadyBox0. Quad
    // labels count from 0.
    const std::size_t n = r + 1;
    const Rect back = layout_rect(gui, fmt::format("LobbyMenu.Player{}BackDrop", n), painter.screen);
    const float h = back.y1 - back.y0;
    // A square as wide as the row is high takes the left end, and the bar fills the rest at 80% of
    // the height. For a row from y 100 to 140, the square is 40 wide and the bar runs from 104 to
    // 136.
    draw_texture(painter, "BH_InterfaceArt_tex.Menu.Item_box_box", rect_from_corners(back.x0, back.y0, back.x0 + h, back.y1),
                 WHITE, fmt::format("PerkBG{}", r));
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Item_box_bar",
                    rect_from_corners(back.x0 + h, back.y0 + 0.1f * h, back.x1, back.y0 + 0.9f * h), WHITE,
                    fmt::format("PlayerBG{}", r));

    const WidgetLayout ready_layout = layout_record(gui, fmt::format("LobbyMenu.ReadyBox{}", r));
    const Rect ready = resolve_layout(ready_layout, painter.screen);
    const float side = 0.03f * screen_height(painter);
    // Here caption_width is the share of the record left of the check box: a record 200 wide with
    // 0.8 puts the box 160 from its left edge.
    const float square_x = ready.x0 + (ready.x1 - ready.x0) * ready_layout.caption_width;
    const Rect square = rect_from_corners(square_x, ready.y0, square_x + side, ready.y0 + side);
    draw_texture(painter, "BH_InterfaceArt_tex.Menu.Item_box_box_Disabled", square, WHITE, fmt::format("ReadyBox{}", r));

    if (r >= view.players.size())
        return;
    const LobbyPlayer& player = view.players[r];
    if (player.ready)
        draw_texture(painter, "BH_InterfaceArt_tex.Menu.Checkbox", square, WHITE, fmt::format("ReadyCheck{}", r));
    // The name gets the space between the record's left edge and the box, and the box's height, so
    // the two line up.
    draw_text_aligned(painter, font_for_size(ready_layout.font, screen_width(painter)),
                      first_characters(player.name, NAME_CHARACTERS),
                      rect_from_corners(ready.x0, square.y0, square.x0, square.y1), 0, true, CAPTION_GREY,
                      fmt::format("PlayerName{}", r));

    // No look for this perk number means no icon and no level line; the name above stays.
    const std::optional<PerkLook> look = perk_look(player.perk);
    if (!look)
        return;
    const Rect icon_at = layout_rect(gui, fmt::format("LobbyMenu.Player{}P", n), painter.screen);
    const float q = icon_at.y1 - icon_at.y0;
    // Shifts the icon right by half of what the square has to spare: a 40 high row with a 32 high
    // icon moves it 4. The vertical place comes from the record alone.
    const float left = icon_at.x0 + (h - q) / 2.0f;
    draw_texture(painter, look->icon, rect_from_corners(left, icon_at.y0, left + q, icon_at.y0 + q), WHITE,
                 fmt::format("PlayerPerk{}", r));
    draw_layout_text(painter, fmt::format("LobbyMenu.Player{}Veterancy", n),
                     fmt::format("Lv {} {}", player.level, perk_name(view, player.perk)), fmt::format("PlayerVet{}", r));
}

void draw_movie_frame(GuiPainter& painter)
{
    const Rect at = layout_rect(*painter.gui, "LobbyMenu.ADBG", painter.screen);
    // The picture is 320 x 240 on a screen 1024 wide and grows with the width, so 2048 gives 640 x
    // 480.
    const float scale = screen_width(painter) / 1024.0f;
    const float mw = 320.0f * scale, mh = 240.0f * scale;
    // The border adds 10 to the width and 37 to the height, in fixed pixels that do not scale.
    // With the offsets below, this leaves 5 at each side, 30 above and 7 beneath the picture.
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent",
                    rect_from_corners(at.x0, at.y0, at.x0 + mw + 10.0f, at.y0 + mh + 37.0f), WHITE, "ADBG");
    if (painter.gui->white)
        push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1},
                       rect_from_corners(at.x0 + 5.0f, at.y0 + 30.0f, at.x0 + 5.0f + mw, at.y0 + 30.0f + mh), BLACK,
                       "Movie(not_played)");
}

void draw_game_info(GuiPainter& painter, const LobbyView& view)
{
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent",
                    layout_rect(*painter.gui, "LobbyMenu.GameInfoB", painter.screen), WHITE, "GameInfoB");
    draw_layout_text(painter, "LobbyMenu.CurrentMapL",
                     fmt::format("Current Map: {}", view.data ? view.data->map_title : std::string()), "CurrentMapL");
    draw_layout_text(painter, "LobbyMenu.DifficultyL",
                     fmt::format("Difficulty Level: {}", difficulty_name(view.difficulty)), "DifficultyL");

    const Rect wave = layout_rect(*painter.gui, "LobbyMenu.WaveB", painter.screen);
    // The shorter side keeps the circle round; it stays at the record's top left corner, so spare
    // room falls to the right or below.
    const float side = std::min(wave.x1 - wave.x0, wave.y1 - wave.y0);
    draw_texture(painter, "BleakhavenHUD.HUD.Hud_Bio_Circle",
                 rect_from_corners(wave.x0, wave.y0, wave.x0 + side, wave.y0 + side), WHITE, "WaveB");
    const WidgetLayout wave_text = layout_record(*painter.gui, "LobbyMenu.WaveL");
    // Without a wave pair the text is "?/?"; a pair of 3 and 10 reads "3/10".
    const std::string waves = view.wave ? fmt::format("{}/{}", view.wave->first, view.wave->second) : "?/?";
    // The alignment is fixed to 1, centre, whatever the record says.
    draw_text_aligned(painter, font_for_size(wave_text.font, screen_width(painter)), waves,
                      resolve_layout(wave_text, painter.screen), 1, true, wave_text.color.value_or(WHITE), "WaveL");
}

void draw_story_and_portrait(GuiPainter& painter, const LobbyView& view)
{
    const Rect story = layout_rect(*painter.gui, "LobbyMenu.StoryBoxBackground", painter.screen);
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent", story, WHITE, "StoryBox");
    // The text is inset from the border by 20 left, 25 above and 10 on the other two sides, in
    // pixels that do not grow with the screen.
    push_text(painter, ladder_font(painter), view.data ? view.data->map_description : std::string(),
              rect_from_corners(story.x0 + 20.0f, story.y0 + 25.0f, story.x1 - 10.0f, story.y1 - 10.0f), TEXT_GREY,
              "Story");

    const Rect frame = layout_rect(*painter.gui, "LobbyMenu.PlayerPortraitB", painter.screen);
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent", frame, WHITE, "PlayerPortraitB");
    const Rect columns = layout_rect(*painter.gui, "LobbyMenu.PlayerPortrait", painter.screen);
    // The portrait takes its left and right edges from its own record but its top and bottom from
    // the frame, 30 below the frame's top and 6 above its bottom.
    draw_texture(painter, portrait_texture(painter, view.data, view.character),
                 rect_from_corners(columns.x0, frame.y0 + 30.0f, columns.x1, frame.y1 - 6.0f), WHITE,
                 fmt::format("Portrait:{}", view.character));
}

void draw_local_perk(GuiPainter& painter, const LobbyView& view)
{
    const Gui& gui = *painter.gui;
    const WidgetLayout perk_box = layout_record(gui, "LobbyMenu.BGPerk");
    const Rect box = resolve_layout(perk_box, painter.screen);
    draw_caption_box(painter, box, perk_box.caption, false, "BGPerk");
    const WidgetLayout effects_box = layout_record(gui, "LobbyMenu.BGPerkEffects");
    draw_caption_box(painter, resolve_layout(effects_box, painter.screen), effects_box.caption, false,
                     "BGPerkEffects");
    // The look is fetched just to test that the perk is known; otherwise both boxes stay empty
    // under their captions.
    if (perk_look(view.perk)) {
        // The last two sizes are a width and a height, not corners: 10 is 5 at each side, and 37
        // is the 30 above plus 7 below.
        draw_perk_row(painter, {box.x0 + 5.0f, box.y0 + 30.0f, (box.x1 - box.x0) - 10.0f, (box.y1 - box.y0) - 37.0f,
                                view.perk, view.level, perk_name(view, view.perk), false, false, true});
        if (view.data)
            perk_panel::draw_level_effects(painter, layout_rect(gui, "LobbyMenu.PerkEffectsScroll", painter.screen),
                                           view.data->perk_texts, view.perk, view.level);
    }
    // Added even when the perk is unknown, so the area can still be clicked. It shares its id with
    // the footer's perks button, and both stand for the same action.
    push_label(painter, "lobby.perks", layout_rect(gui, "LobbyMenu.PerkClickArea", painter.screen));
}

void draw_chat_line(GuiPainter& painter)
{
    const Rect chat = layout_rect(*painter.gui, "LobbyMenu.ChatBox", painter.screen);
    const WidgetLayout edit = layout_record(*painter.gui, "BHLobbyChat.ebSend");
    // The edit line is resolved against the chat box, not the screen, so its fractional sizes are
    // shares of that box.
    const Rect line = resolve_layout(edit, chat);
    // caption_width divides the line: at 400 wide, 0.1 gives the caption 40 and the edit field the
    // other 360.
    const float split = line.x0 + (line.x1 - line.x0) * edit.caption_width;
    const float bottom = line.y0 + 0.03f * screen_height(painter);
    std::string_view caption = edit.caption;
    // Strips trailing blanks from the caption, turning "Say: " into "Say:". The empty test must
    // come first, since back() on an empty view is undefined.
    while (!caption.empty() && std::string_view(" \t\r\n").find(caption.back()) != std::string_view::npos)
        caption.remove_suffix(1);
    draw_text_aligned(painter, ladder_font(painter), caption, rect_from_corners(line.x0, line.y0, split, bottom), 0,
                      true, CAPTION_GREY, "ChatSay");
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Innerborder", rect_from_corners(split, line.y0, line.x1, bottom),
                    WHITE, "ChatEdit");
}

void draw_footer(GuiPainter& painter, const LobbyView& view)
{
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border", footer_band(painter), WHITE, "LobbyFooter");
    struct Button {
        std::string_view id;
        std::string caption;
    };
    const Gui& gui = *painter.gui;
    const std::array<Button, 4> buttons{{
        {"lobby.perks", layout_record(gui, "LobbyFooter.Perks").caption},
        {"lobby.options", layout_record(gui, "LobbyFooter.Options").caption},
        {"lobby.ready", view.ready_caption},
        {"lobby.disconnect", layout_record(gui, "LobbyFooter.Cancel").caption},
    }};
    // Every button takes the width of the widest caption, so all four are measured before one is
    // placed. A longer ready caption can thus widen and shift the whole row. Without a font the
    // captions count as 0 wide and only the padding is left.
    const GuiFont* font = find_font(gui, ladder_font(painter));
    float widest = 0.0f;
    for (const Button& button : buttons)
        widest = std::max(widest, font ? hud::measure_text(*font, button.caption, 1.0f).first : 0.0f);
    const float w = screen_width(painter);
    const Rect band = footer_band(painter);
    const float gap = w * 5.0f / 2560.0f;
    const float width = 0.16f * (band.y1 - band.y0) + widest;
    const auto [top, bottom] = footer_button_span(painter);
    // Works back from the right edge so that the row ends 0.45% of the width short of it. On 1920
    // x 1080 with a widest caption of 100, a button is 108.64 wide and a gap 3.75, so the row
    // starts at 1465.55 and ends at 1911.36.
    float left = painter.screen.x0 + w - 0.0045f * w - 3.0f * gap - 4.0f * width;
    for (const Button& button : buttons) {
        draw_button(painter, button.id, rect_from_corners(left, top, left + width, bottom), button.caption,
                    BUTTON_NORMAL);
        left += width + gap;
    }
}

} // namespace

std::string_view difficulty_name(std::uint8_t difficulty)
{
    using namespace game::difficulty;
    // A number past the table shows the name of the NORMAL entry, so the index stays in range.
    return difficulty < DIFFICULTY_TABLE.size() ? DIFFICULTY_TABLE[difficulty].display_name
                                                : DIFFICULTY_TABLE[NORMAL].display_name;
}

std::optional<std::uint64_t> portrait_texture(const GuiPainter& painter, const MenuData* data,
                                              std::string_view character)
{
    // Missing data, an unknown character and an entry without a portrait all end in none, so
    // callers need no checks of their own.
    const MenuCharacter* entry = data ? find_character(*data, character) : nullptr;
    if (!entry || !entry->portrait)
        return std::nullopt;
    return painter_texture(painter, *entry->portrait);
}

// The bottom 5% of the screen: y 1026 to 1080 on a screen 1080 high. The strip and its buttons
// both use it, which keeps them together.
Rect footer_band(const GuiPainter& painter)
{
    const float h = screen_height(painter);
    return rect_from_corners(painter.screen.x0, painter.screen.y1 - 0.05f * h, painter.screen.x1, painter.screen.y1);
}

std::pair<float, float> footer_button_span(const GuiPainter& painter)
{
    const Rect band = footer_band(painter);
    const float height = 0.035f * screen_height(painter);
    // Centres the buttons in the band: at 1080 high they are 37.8 tall around y 1053, from 1034.1
    // to 1071.9.
    const float top = (band.y0 + band.y1) / 2.0f - height / 2.0f;
    return {top, top + height};
}

void draw_lobby_page(GuiPainter& painter, const LobbyView& view)
{
    // A painter built from the window alone has no Gui and draws nothing here.
    if (!painter.gui)
        return;
    draw_countdown(painter, view);
    // The row count is fixed: fewer players leave empty rows, and players beyond the sixth are not
    // drawn.
    for (std::size_t r = 0; r < LOBBY_ROWS; ++r)
        draw_player_row(painter, view, r);
    draw_movie_frame(painter);
    draw_game_info(painter, view);
    draw_story_and_portrait(painter, view);
    draw_local_perk(painter, view);
    draw_chat_line(painter);
    draw_footer(painter, view);
}

} // namespace game::menus::gui

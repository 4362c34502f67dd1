/*
 * Lays out and draws the character select window: a titled frame, a scrolling grid of portraits, a
 * large picture and two buttons. The rectangles build on each other, from the screen to the
 * window, from the window to the inner frame and from there to the grid. The functions that
 * compute the window, frame and picture depend only on the Gui's layout values and the screen, so
 * other code can ask for the same places without drawing. Drawing keeps no state of its own; the
 * highlighted character and first row come in with the view and are clamped here. Later items
 * cover earlier ones, so the order of the calls is part of the look.
 */
#include "game/menus/model_select.hpp"

#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus::gui {
namespace {

constexpr std::size_t COLUMNS = 4;
// draw_scroll_bar repeats this number as 3.0f when it sizes the grip, so both have to change
// together.
constexpr std::size_t VISIBLE_ROWS = 3;

// The grid's scrolling: rows in all, the last first row, the first row shown.
struct GridRows {
    std::size_t total = 0;
    std::size_t last_first = 0;
    std::size_t first = 0;
};

// Rounds the row count up and limits the requested first row, so scrolling stops with the last row
// at the bottom. For 30 characters there are 33 / 4 = 8 rows and the last first row is 5; a
// request for 9 becomes 5.
GridRows grid_rows(std::size_t characters, std::uint32_t requested)
{
    GridRows rows;
    rows.total = (characters + COLUMNS - 1) / COLUMNS;
    // The test comes before the subtraction because the numbers are unsigned: with two rows, 2 - 3
    // would wrap to a huge value.
    rows.last_first = rows.total >= VISIBLE_ROWS ? rows.total - VISIBLE_ROWS : 0;
    rows.first = std::min<std::size_t>(requested, rows.last_first);
    return rows;
}

// The portrait list and the scroll zone at its right.
struct GridArea {
    Rect list;
    float zone_width = 0.0f;
};

// The list takes the left part of the frame, from 5 to 50 percent of the inset width and from 5 to
// 95 percent of its height. With an inner frame from 0 to 1030 the inset runs from 20 to 1020 and
// the list from 70 to 520. The scroll zone's width is a share of the screen instead, 38.4 pixels
// at 1920 with the default.
GridArea grid_area(const GuiPainter& painter, const Rect& inner)
{
    const Rect l = rect_from_corners(inner.x0 + 20.0f, inner.y0 + 35.0f, inner.x1 - 10.0f, inner.y1 - 10.0f);
    const float lw = l.x1 - l.x0, lh = l.y1 - l.y0;
    return {rect_from_corners(l.x0 + 0.05f * lw, l.y0 + 0.05f * lh, l.x1 - 0.5f * lw, l.y1 - 0.05f * lh),
            class_value(*painter.gui, "XInterface.GUIVertScrollBar.WinWidth", 0.02f) * screen_width(painter)};
}

// The whole texture scaled to fit the cell within its borders, centred.
void draw_portrait(GuiPainter& painter, const Rect& cell, const MenuCharacter& character)
{
    const std::optional<std::uint64_t> texture =
        character.portrait ? painter_texture(painter, *character.portrait) : std::nullopt;
    // With no portrait, or one that has no loaded texture, the cell stays without a picture;
    // draw_cells still labels it.
    if (!texture || *texture >= painter.gui->textures.size())
        return;
    const float hb = class_value(*painter.gui, "XInterface.GUIVertImageListBox.HorzBorder", 2.0f);
    const float vb = class_value(*painter.gui, "XInterface.GUIVertImageListBox.VertBorder", 2.0f);
    const float iw = (cell.x1 - cell.x0) - 2.0f * hb, ih = (cell.y1 - cell.y0) - 2.0f * vb;
    // Borders can use up a very small cell. Written this way, the test also turns away NaN sizes.
    if (!(iw > 0.0f) || !(ih > 0.0f))
        return;
    const GuiTexture& picture = painter.gui->textures[*texture];
    // The smaller ratio keeps the whole picture inside without distortion. A 128 by 256 picture in
    // a 100 by 100 space gets 0.390625 and is drawn 50 by 100.
    const float scale = std::min(iw / picture.width, ih / picture.height);
    const float pw = picture.width * scale, ph = picture.height * scale;
    const float cx = (cell.x0 + cell.x1) / 2.0f, cy = (cell.y0 + cell.y1) / 2.0f;
    draw_texture(painter, texture, rect_from_corners(cx - pw / 2.0f, cy - ph / 2.0f, cx + pw / 2.0f, cy + ph / 2.0f),
                 WHITE, fmt::format("ModelSelect.Portrait:{}", character.name));
}

void draw_cells(GuiPainter& painter, const GridArea& area, const std::vector<MenuCharacter>& characters,
                const GridRows& rows, std::size_t highlighted)
{
    // The scroll zone lies inside the list's right edge, so its width is taken off before the
    // columns are shared out.
    const float cell_w = ((area.list.x1 - area.list.x0) - area.zone_width) / static_cast<float>(COLUMNS);
    const float cell_h = (area.list.y1 - area.list.y0) / static_cast<float>(VISIBLE_ROWS);
    for (std::size_t i = 0; i < VISIBLE_ROWS; ++i)
        for (std::size_t j = 0; j < COLUMNS; ++j) {
            // `k` is the position in the full character list, not on the visible grid. With first
            // row 2, the cell in row 1, column 3 shows character 3 * 4 + 3 = 15, and the label
            // below carries that same number.
            const std::size_t k = (rows.first + i) * COLUMNS + j;
            if (k >= characters.size())
                continue;
            const float x = area.list.x0 + static_cast<float>(j) * cell_w;
            const float y = area.list.y0 + static_cast<float>(i) * cell_h;
            const Rect cell = rect_from_corners(x, y, x + cell_w, y + cell_h);
            // The selection goes down before the portrait, which would otherwise be covered by it.
            if (k == highlighted)
                draw_nine_slice(painter, "InterfaceArt_tex.Menu.buttonGreyDark01", cell, WHITE, "ModelSelect.Selection");
            draw_portrait(painter, cell, characters[k]);
            push_label(painter, fmt::format("select.cell:{}", k), cell);
        }
}

void draw_scroll_bar(GuiPainter& painter, const GridArea& area, const GridRows& rows)
{
    const float zw = area.zone_width;
    const Rect zone = rect_from_corners(area.list.x1 - zw, area.list.y0, area.list.x1, area.list.y1);
    if (painter.gui->white)
        push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, zone, 0xFF232120u, "ModelSelect.ScrollZone");
    constexpr std::string_view bar = "BH_InterfaceArt_tex.Menu.scrollbar";
    // Both arrows are squares as wide as the zone, and the track is what remains between them.
    // Their labels carry the row step, -1 for up and 1 for down.
    const Rect up = rect_from_corners(zone.x0, zone.y0, zone.x0 + zw, zone.y0 + zw);
    const Rect down = rect_from_corners(zone.x0, zone.y1 - zw, zone.x0 + zw, zone.y1);
    draw_nine_slice(painter, bar, up, WHITE, "ModelSelect.ScrollUp");
    draw_nine_slice(painter, bar, down, WHITE, "ModelSelect.ScrollDown");
    push_label(painter, "select.scroll:-1", up);
    push_label(painter, "select.scroll:1", down);

    const float track_top = zone.y0 + zw;
    const float d = (zone.y1 - zw) - track_top;
    // The grip covers the visible share of the rows, but at least 12 pixels of height. The lower
    // limit of 1 avoids a division by zero for an empty list, and the upper one keeps the grip to
    // the full track when there are fewer than three rows.
    const float shown = std::min(1.0f, 3.0f / static_cast<float>(std::max<std::size_t>(rows.total, 1)));
    const float grip = std::max(12.0f, shown * d);
    const float along = std::min(1.0f, static_cast<float>(rows.first) /
                                           static_cast<float>(std::max<std::size_t>(rows.last_first, 1)));
    // The grip travels only over the part of the track it doesn't fill. With the track at 100, 400
    // long, 8 rows and first row 2 of 5, the grip is 150 high and starts at 100 + 0.4 * 250 = 200.
    const float top = track_top + along * (d - grip);
    draw_nine_slice(painter, bar, rect_from_corners(zone.x0, top, zone.x1, top + grip), WHITE, "ModelSelect.Grip");
}

void draw_buttons(GuiPainter& painter, const Rect& window)
{
    const Gui& gui = *painter.gui;
    const float w = screen_width(painter), h = screen_height(painter);
    const float bh = class_value(gui, "XInterface.GUIButton.WinHeight", 0.04f) * h;
    const WidgetLayout ok = layout_record(gui, "LockedFloatingWindow.LockedOKButton");
    const WidgetLayout cancel = layout_record(gui, "LockedFloatingWindow.LockedCancelButton");
    const float bw = ok.width * w, cw = cancel.width * w;
    // The buttons are placed from the window's lower right corner: OK first, a tenth of its size
    // plus the edge border away from the corner, then cancel ending exactly where OK begins.
    // Widths come from the layout records as shares of the screen.
    const float left = window.x1 - 1.1f * bw - class_value(gui, "BHGui.BHModelSelect.EdgeBorder[2]", 16.0f);
    const float top = window.y1 - 1.1f * bh - class_value(gui, "BHGui.BHModelSelect.EdgeBorder[3]", 24.0f);
    draw_button(painter, "select.cancel", rect_from_corners(left - cw, top, left, top + bh), cancel.caption,
                BUTTON_NORMAL);
    draw_button(painter, "select.ok", rect_from_corners(left, top, left + bw, top + bh), ok.caption, BUTTON_NORMAL);
}

} // namespace

// Left, top, width and height are shares of the screen. With the defaults on 1920 by 1080 the
// window runs from 240 to 1660.8 across and from 162 to 918 down.
Rect model_select_window_rect(const Gui& gui, const Rect& screen)
{
    const float w = screen.x1 - screen.x0, h = screen.y1 - screen.y0;
    const float left = class_value(gui, "BHGui.BHModelSelect.WinLeft", 0.125f);
    const float top = class_value(gui, "BHGui.BHModelSelect.WinTop", 0.15f);
    const float width = class_value(gui, "BHGui.BHModelSelect.WinWidth", 0.74f);
    const float height = class_value(gui, "BHGui.BHModelSelect.WinHeight", 0.7f);
    return rect_from_corners(screen.x0 + w * left, screen.y0 + h * top, screen.x0 + w * (left + width),
                             screen.y0 + h * (top + height));
}

// The frame's position is a share of the window, but its size is a share of the screen; mixing the
// two up would shrink it.
Rect model_select_inner_rect(const Gui& gui, const Rect& screen)
{
    const Rect window = model_select_window_rect(gui, screen);
    WidgetLayout frame = layout_record(gui, "LockedFloatingWindow.InternalFrameImage");
    // A width that isn't positive means the record is unusable, and then all four numbers are
    // replaced together, so positions and sizes always come from one source.
    if (!(frame.width > 0.0f)) {
        frame.left = 0.04f;
        frame.top = 0.075f;
        frame.width = 0.680742f;
        frame.height = 0.555859f;
    }
    const float x0 = window.x0 + (window.x1 - window.x0) * frame.left;
    const float y0 = window.y0 + (window.y1 - window.y0) * frame.top;
    return rect_from_corners(x0, y0, x0 + (screen.x1 - screen.x0) * frame.width,
                             y0 + (screen.y1 - screen.y0) * frame.height);
}

// wanted_previews uses this same rectangle to size its request, so the model is rendered at the
// size at which it is drawn here.
Rect model_select_image_rect(const Gui& gui, const Rect& screen)
{
    return layout_rect(gui, "VexonModelSelect.iBK", model_select_window_rect(gui, screen));
}

void draw_model_select_page(GuiPainter& painter, const ModelSelectView& view, bool has_preview,
                            std::uint64_t preview)
{
    if (!painter.gui)
        return;
    const Gui& gui = *painter.gui;
    const Rect window = model_select_window_rect(gui, painter.screen);

    const std::string title_font = font_for_size("VexDefaultFont", screen_width(painter));
    const GuiFont* font = find_font(gui, title_font);
    // The title bar is as high as the sample text plus 8 pixels; if the font isn't found, only the
    // 8 pixels remain.
    const float t = (font ? hud::measure_text(*font, "Wqg|", 1.0f).second : 0.0f) + 8.0f;
    // The background starts halfway down the title bar, which is drawn afterwards and covers its
    // upper edge.
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent",
                    rect_from_corners(window.x0, window.y0 + t / 2.0f, window.x1, window.y1), WHITE,
                    "ModelSelect.FrameBG");
    const Rect title_bar = rect_from_corners(window.x0, window.y0, window.x1, window.y0 + t);
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Tabdark", title_bar, WHITE, "ModelSelect.TitleBar");
    draw_text_aligned(painter, title_font, "Select Character", title_bar, 1, true, TEXT_GREY, "ModelSelect.Title");

    // Static, so the reference below still refers to a living list when the view has no data.
    static const std::vector<MenuCharacter> none;
    const std::vector<MenuCharacter>& characters = view.data ? view.data->characters : none;
    // Limits the highlight to the last character: 9 with five characters becomes 4. The empty
    // check comes first because size() - 1 would wrap around.
    const std::size_t h = characters.empty() ? 0 : std::min<std::size_t>(view.highlighted, characters.size() - 1);
    const std::string_view name = characters.empty() ? std::string_view{} : std::string_view(characters[h].name);
    const Rect inner = model_select_inner_rect(gui, painter.screen);
    draw_titled_frame(painter, inner, name, "ModelSelect.sb_Main");

    const Rect image = model_select_image_rect(gui, painter.screen);
    constexpr std::string_view backdrop = "InterfaceArt_tex.Menu.changeme_texture";
    draw_nine_slice(painter, backdrop, rect_from_corners(image.x0 + 4.0f, image.y0 + 4.0f, image.x1 + 4.0f, image.y1 + 4.0f),
                    0x80000000u, "ModelSelect.iBK.Shadow");
    draw_nine_slice(painter, backdrop, image, 0x80FFFFFFu, "ModelSelect.iBK");
    push_label(painter, "select.drag", image);
    // Without a preview the backdrop stays visible, and the drag label is placed either way.
    if (has_preview)
        draw_texture(painter, preview, image, WHITE, fmt::format("ModelSelect.SpinnyDude:{}", name));

    const GridArea area = grid_area(painter, inner);
    const GridRows rows = grid_rows(characters.size(), view.first_row);
    // The grid gets the limited highlight, so its selection matches the name in the frame. A
    // highlighted character that is scrolled out of view has no selection drawn, though its name
    // still shows.
    draw_cells(painter, area, characters, rows, h);
    draw_scroll_bar(painter, area, rows);
    draw_buttons(painter, window);
}

} // namespace game::menus::gui

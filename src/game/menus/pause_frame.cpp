/*
 * Paints the pause menu from the outside in: background, title bar, tab control, tab buttons, open
 * page, footer. draw_pause_frame works out the rectangles and hands them to the helpers, which
 * place their widgets relative to the rectangle they get. Nothing is kept between calls: the open
 * tab and the selected row come from the PauseView, and clicks are tied to the "pause." ids given
 * to the buttons. The helpers dereference painter.gui, so they rely on the null check at the top
 * of draw_pause_frame.
 */
#include "game/menus/pause_frame.hpp"

#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/perk_panel.hpp"

#include <algorithm>
#include <array>

namespace game::menus {
namespace {

using gui::GuiPainter;
using gui::Rect;

constexpr std::string_view THIN_BORDER_SLIGHT = "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent";

// Returns 0 without a gui or when the font is not found, so a button sized from it shrinks to its
// fixed padding instead of failing.
float text_width(const GuiPainter& painter, std::string_view font_path, std::string_view text)
{
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, font_path) : nullptr;
    return font ? hud::measure_text(*font, text, 1.0f).first : 0.0f;
}

// Needs painter.gui to be set; unlike text_width it does not check.
Rect place(const GuiPainter& painter, std::string_view widget, const Rect& parent)
{
    return gui::layout_rect(*painter.gui, widget, parent);
}

// The three tabs along the top of the tab control, above the page area, so
// that no page widget lies over them.
void draw_tabs(GuiPainter& painter, const Rect& tc, PauseTab open, float height)
{
    const std::string font = gui::font_for_size("", gui::screen_width(painter));
    constexpr std::array<std::pair<std::string_view, PauseTab>, 3> tabs{
        {{"Perks", PauseTab::Perks}, {"Communication", PauseTab::Communication}, {"Help", PauseTab::Help}}};
    const float top = tc.y0;
    // Tabs run left to right from 7 pixels inside the control. With tc.x0 at 100 and a first label
    // 50 wide, that tab spans 107 to 201 and the next starts at 205.
    float x = tc.x0 + 7.0f;
    for (const auto& [label, tab] : tabs) {
        const float width = text_width(painter, font, label) + 44.0f;
        // The lower-cased label becomes the id's tail, which tab_named compares with "help" and
        // "communication". Renaming a label here therefore also changes which tab its click opens.
        const std::string id = "pause.tab:" + pkg_assets::text::ascii_lower(label);
        gui::draw_button(painter, id, gui::rect_from_corners(x, top, x + width, top + height), label,
                         tab == open ? gui::BUTTON_BRIGHT : gui::BUTTON_NORMAL);
        x += width + 4.0f;
    }
}

void draw_perks_page(GuiPainter& painter, const PauseView& view, const Rect& area)
{
    const gui::Gui& gui = *painter.gui;
    // Keeps the row inside the seven perks, whatever value the state holds; the list, the effects
    // and the requirements then show the same perk.
    const std::uint8_t row = std::min<std::uint8_t>(view.state.pause_row, 6);
    const int level = view.veterancy.level;
    // Draws one captioned background: the widget's layout gives both the caption and, resolved
    // against the page area, the rectangle. It is called before the content that belongs on that
    // background.
    const auto box = [&](std::string_view widget, std::string_view label) {
        const gui::WidgetLayout layout = gui::layout_record(gui, widget);
        gui::draw_caption_box(painter, gui::resolve_layout(layout, area), layout.caption, false, label);
    };
    box("BHTab_MidGamePerks.BGPerks", "BGPerks");
    gui::draw_perk_list(painter, place(painter, "BHTab_MidGamePerks.PerkSelectList", area), view.data.perk_texts.names,
                        row, level, "pause.perk");
    box("BHTab_MidGamePerks.BGPerkEffects", "BGPerkEffects");
    perk_panel::draw_level_effects(painter, place(painter, "BHTab_MidGamePerks.PerkEffectsScroll", area),
                                   view.data.perk_texts, row, level);
    box("BHTab_MidGamePerks.BGPerksNextLevel", "BGPerksNextLevel");
    perk_panel::draw_requirements(painter, place(painter, "BHTab_MidGamePerks.PerkProgressList", area),
                                  view.data.perk_texts, row);
    const gui::WidgetLayout save = gui::layout_record(gui, "BHTab_MidGamePerks.SaveButton");
    gui::draw_button(painter, "pause.save", gui::resolve_layout(save, area), save.caption, gui::BUTTON_NORMAL);
}

void draw_footer(GuiPainter& painter, const Rect& tc, const Rect& area, float line_height)
{
    const gui::Gui& gui = *painter.gui;
    const float w = gui::screen_width(painter);
    const std::string font = gui::font_for_size("", w);
    // All four buttons share one width, taken from the BrowserButton caption plus 1 % of the
    // screen width. Their own captions are not measured, so a longer one does not widen its
    // button.
    const float width = 0.01f * w + text_width(painter, font, gui::layout_record(gui, "BHTab_MidGamePerks.BrowserButton").caption);
    // Just the top edge of this placement is used; the horizontal positions are worked out below.
    const Rect settings = place(painter, "BHTab_MidGamePerks.SettingsButton", area);
    const float top = settings.y0;
    const float height = 1.5f * line_height;
    const float gap = 0.05f * width;
    // Centres the row on the tab control. With a width of 100 the gap is 5 and the row 415 wide,
    // so in a control from 0 to 1000 the buttons start at 292.5, 397.5, 502.5 and 607.5.
    float x = (tc.x0 + tc.x1) / 2.0f - (4.0f * width + 3.0f * gap) / 2.0f;
    // Captions are held as strings of their own, so they do not depend on how long the layout
    // records live.
    const std::array<std::pair<std::string_view, std::string>, 4> buttons{{
        {"pause.settings", gui::layout_record(gui, "BHTab_MidGamePerks.SettingsButton").caption},
        {"pause.spectate", "Spectate"},
        {"pause.forfeit", "Forfeit"},
        {"pause.exit", gui::layout_record(gui, "BHTab_MidGamePerks.QuitGameButton").caption},
    }};
    for (const auto& [id, caption] : buttons) {
        gui::draw_button(painter, id, gui::rect_from_corners(x, top, x + width, top + height), caption,
                         gui::BUTTON_NORMAL);
        x += width + gap;
    }
}

} // namespace

// At 1920 x 1080 this gives about x 211.8 to 1776.3 and y 6.7 to 1076.2.
Rect pause_frame_rect(float width, float height)
{
    return gui::rect_from_corners(0.110313f * width, 0.006158f * height, 0.925157f * width, 0.996469f * height);
}

void draw_pause_frame(GuiPainter& painter, const PauseView& view)
{
    if (!painter.gui)
        return;
    const float w = gui::screen_width(painter), h = gui::screen_height(painter);
    const Rect frame = pause_frame_rect(w, h);
    // The background starts 4 % of the frame's height below its top, leaving the upper strip to
    // the title bar drawn next.
    gui::draw_nine_slice(painter, THIN_BORDER_SLIGHT,
                         gui::rect_from_corners(frame.x0, frame.y0 + 0.04f * (frame.y1 - frame.y0), frame.x1, frame.y1),
                         gui::WHITE, "FrameBG");
    const std::string title_font = gui::font_for_size("VexDefaultFont", w);
    // The bar follows the font's line height, with 8 pixels to spare, so it grows with the font
    // chosen for the screen width.
    const float title_height = gui::font_line_height(painter, title_font) + 8.0f;
    const Rect bar = gui::rect_from_corners(frame.x0, frame.y0, frame.x1, frame.y0 + title_height);
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Tabdark", bar, gui::WHITE, "TitleBar");
    gui::draw_text_aligned(painter, title_font, view.data.map_title, bar, 1, true, gui::TEXT_GREY, "Title");
    const Rect tc = place(painter, "BHInvasionLoginMenu.LoginMenuTC", frame);
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border", tc, gui::WHITE, "TabBackground");
    const float tab_height = 0.035f * h;
    draw_tabs(painter, tc, view.state.pause_tab, tab_height);
    // The page area begins under the tabs and ends at the frame's bottom, not the tab control's.
    // Perks page and footer both resolve their widgets against it, so moving it moves both.
    const Rect area = gui::rect_from_corners(tc.x0, tc.y0 + tab_height, tc.x1, frame.y1);
    // The other two tabs have no page of their own here: they show the frame, the tabs and the
    // footer.
    if (view.state.pause_tab == PauseTab::Perks)
        draw_perks_page(painter, view, area);
    draw_footer(painter, tc, area, gui::font_line_height(painter, gui::font_for_size("", w)));
}

} // namespace game::menus

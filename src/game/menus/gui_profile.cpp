/*
 * Draws the profile page for one frame by resolving layout records against the page's panel and
 * adding draw items and hit boxes to the painter. draw_profile_page finds the panel once and
 * passes it to the character, perk and biography helpers, while the footer is placed from the
 * screen itself. The helpers read painter.gui without a check, so they rely on the null test at
 * the top of draw_profile_page. Without menu data the frames, perk rows and buttons still appear,
 * but the texts taken from that data are left out.
 */
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus::gui {
namespace {

// Highest index into the seven perk names; a larger selection is clamped to it before the perk
// panels use it.
constexpr std::uint8_t LAST_PERK = 6;

// A medium captioned box of a profile record in the panel; its rectangle.
Rect draw_profile_box(GuiPainter& painter, const Rect& panel, std::string_view widget, std::string_view label)
{
    const WidgetLayout layout = layout_record(*painter.gui, widget);
    const Rect box = resolve_layout(layout, panel);
    draw_caption_box(painter, box, layout.caption, false, label);
    return box;
}

// The two modes exclude each other: a portrait adds no drag box, so "profile.drag" can only be hit
// in preview mode. The preview rectangle comes from profile_preview_rect, so it matches what
// callers outside get for the same screen.
void draw_character(GuiPainter& painter, const ProfileView& view, const Rect& panel, bool has_preview,
                    std::uint64_t preview)
{
    if (view.portrait_mode) {
        draw_texture(painter, portrait_texture(painter, view.data, view.character),
                     layout_rect(*painter.gui, "BHTab_Profile.PlayerPortrait", panel), WHITE,
                     fmt::format("Portrait:{}", view.character));
        return;
    }
    const Rect spin = profile_preview_rect(*painter.gui, painter.screen);
    // Added before the has_preview test, so the drag area exists even in a frame that has no
    // preview picture.
    push_label(painter, "profile.drag", spin);
    if (has_preview)
        draw_texture(painter, preview, spin, WHITE, fmt::format("SpinnyDude:{}", view.character));
}

void draw_perks(GuiPainter& painter, const ProfileView& view, const Rect& panel)
{
    const std::uint8_t perk = std::min(view.selected_perk, LAST_PERK);
    const Rect list = draw_profile_box(painter, panel, "BHTab_Profile.BGPerks", "BGPerks");
    static const std::array<std::string, 7> no_names{};
    // The bottom corner lies 3 px below the box because draw_perk_list makes each of its seven
    // rows 1 px shorter than a seventh. The rows thus end 3 - 7 = -4, that is 4 px above the box's
    // bottom edge.
    draw_perk_list(painter, rect_from_corners(list.x0 + 6.0f, list.y0 + 38.0f, list.x1 - 4.0f, list.y1 + 3.0f),
                   view.data ? view.data->perk_texts.names : no_names, perk, view.level, "profile.perk");
    draw_profile_box(painter, panel, "BHTab_Profile.BGPerkEffects", "BGPerkEffects");
    if (view.data)
        perk_panel::draw_level_effects(painter, layout_rect(*painter.gui, "BHTab_Profile.PerkEffectsScroll", panel),
                                       view.data->perk_texts, perk, view.level);
    draw_profile_box(painter, panel, "BHTab_Profile.BGPerksNextLevel", "BGPerksNextLevel");
    if (view.data)
        perk_panel::draw_requirements(painter, layout_rect(*painter.gui, "BHTab_Profile.PerkProgressList", panel),
                                      view.data->perk_texts, perk);
}

void draw_biography(GuiPainter& painter, const ProfileView& view, const Rect& panel)
{
    const Rect frame = draw_profile_box(painter, panel, "BHTab_Profile.BGBiography", "BGBiography");
    // The 35 px at the top keep the text clear of the box caption, which is centred 12 px below
    // the top edge.
    const Rect text = rect_from_corners(frame.x0 + 20.0f, frame.y0 + 35.0f, frame.x1 - 10.0f, frame.y1 - 10.0f);
    // A further 2 % margin on each side: a 500 x 200 text area loses 10 px left and right and 4 px
    // above and below.
    const float dx = 0.02f * (text.x1 - text.x0), dy = 0.02f * (text.y1 - text.y0);
    push_text(painter, font_for_size("", screen_width(painter)),
              view.data ? biography(*view.data, view.character) : std::string_view{},
              rect_from_corners(text.x0 + dx, text.y0 + dy, text.x1 - dx, text.y1 - dy), TEXT_GREY, "Biography");
}

void draw_footer(GuiPainter& painter)
{
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border", footer_band(painter), WHITE, "ProfileFooter");
    const WidgetLayout back = layout_record(*painter.gui, "BHProfileAndAchievements_Footer.BackB");
    const float w = screen_width(painter);
    // The button is anchored at its right edge, 0.45 % of the width from the screen's side. On a
    // 1000 px screen that is 995.5, and a record width of 0.1 puts the left edge at 895.5. Only
    // the record's width and caption are used.
    const float right = painter.screen.x0 + w - 0.0045f * w;
    const auto [top, bottom] = footer_button_span(painter);
    draw_button(painter, "profile.save", rect_from_corners(right - w * back.width, top, right, bottom), back.caption,
                BUTTON_NORMAL);
}

} // namespace

// The target's record is relative to the panel, whose own record is relative to the screen, hence
// the two nested steps.
Rect profile_preview_rect(const Gui& gui, const Rect& screen)
{
    return layout_rect(gui, "BHTab_Profile.DropTarget", layout_rect(gui, "BHProfilePage.Panel", screen));
}

void draw_profile_page(GuiPainter& painter, const ProfileView& view, bool has_preview, std::uint64_t preview)
{
    if (!painter.gui)
        return;
    const Gui& gui = *painter.gui;
    const Rect panel = layout_rect(gui, "BHProfilePage.Panel", painter.screen);
    draw_profile_box(painter, panel, "BHTab_Profile.BG3DView", "BG3DView");
    draw_character(painter, view, panel, has_preview, preview);
    // The caption names the view that is not shown at the moment.
    draw_button(painter, "profile.3d", layout_rect(gui, "BHTab_Profile.Player3DView", panel),
                view.portrait_mode ? "3D View" : "Portrait", BUTTON_NORMAL);
    const WidgetLayout pick = layout_record(gui, "BHTab_Profile.bPickModel");
    draw_button(painter, "profile.pick", resolve_layout(pick, panel), pick.caption, BUTTON_NORMAL);
    draw_perks(painter, view, panel);
    draw_biography(painter, view, panel);
    draw_footer(painter);
}

} // namespace game::menus::gui

/*
 * Builds a complete menu GUI in memory, with pictures, a font and widget layouts, so that page
 * code can run without game files. synthetic_gui registers the pictures first, then the font that
 * refers to one of them by index, then the layouts, and marks the result ready last. menu_data
 * supplies texts and characters whose portrait paths match the registered pictures. hit_ids and
 * extent read back what a painter recorded, and window_of makes the window it paints for.
 */
#include "gui_fixture.hpp"

#include "game/menus/menu_textures.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace gui_fixture {
namespace {

using game::menus::gui::GuiTexture;
using game::menus::gui::WidgetLayout;

// Portraits are registered for Char0 to Char19. menu_data with more than 20 characters names
// portraits that have no picture here.
constexpr std::size_t PORTRAITS = 20;

// Portraits are tall and the font page is just big enough for the block glyph and the space beside
// it, so their sizes differ from the common 32 x 32.
GuiTexture default_picture(std::string_view path)
{
    if (path.starts_with("Portraits."))
        return {{}, 64, 128};
    if (path == "Fonts.Page")
        return {{}, 12, 10};
    return {{}, 32, 32};
}

// A second layout under the same widget name replaces the first. The name keeps its case here,
// unlike the picture paths.
void add(Gui& gui, std::string_view widget, WidgetLayout layout) { gui.layouts[std::string(widget)] = std::move(layout); }

WidgetLayout at(float left, float top, float width, float height, std::string caption = {})
{
    WidgetLayout layout;
    layout.caption = std::move(caption);
    layout.left = left;
    layout.top = top;
    layout.width = width;
    layout.height = height;
    return layout;
}

// Most places are whole pixels of the screen. The chat entry `ebSend` has values below 1 instead;
// as shares of the 260 x 100 chat box they come to 13, 50, 234 and 30, whole pixels again.
void add_lobby_layouts(Gui& gui)
{
    WidgetLayout counter = at(400, 10, 480, 30);
    counter.align = 1;
    add(gui, "LobbyMenu.TimeOutCounter", counter);
    for (int r = 0; r < 6; ++r) {
        // Rows are 50 apart and 40 high, which leaves gaps of 10. The sixth starts at 60 + 5 * 50
        // = 310 and ends at 350, above the perk box at 370.
        const float top = 60.0f + 50.0f * static_cast<float>(r);
        add(gui, fmt::format("LobbyMenu.Player{}BackDrop", r + 1), at(20, top, 500, 40));
        WidgetLayout ready = at(70, top + 4, 440, 30);
        ready.caption_width = 0.9f;
        // The ready boxes count from 0 while the other widgets of a row count from 1: the first
        // row has ReadyBox0 beside Player1BackDrop.
        add(gui, fmt::format("LobbyMenu.ReadyBox{}", r), ready);
        add(gui, fmt::format("LobbyMenu.Player{}P", r + 1), at(20, top + 2, 36, 36));
        WidgetLayout vet = at(250, top, 200, 40);
        vet.align = 2;
        vet.color = 0xFF40C0FFu;
        add(gui, fmt::format("LobbyMenu.Player{}Veterancy", r + 1), vet);
    }
    add(gui, "LobbyMenu.ADBG", at(560, 60, 0, 0));
    add(gui, "LobbyMenu.GameInfoB", at(1000, 20, 260, 170));
    add(gui, "LobbyMenu.CurrentMapL", at(1010, 30, 240, 30));
    add(gui, "LobbyMenu.DifficultyL", at(1010, 70, 240, 30));
    add(gui, "LobbyMenu.WaveB", at(1010, 110, 60, 70));
    add(gui, "LobbyMenu.WaveL", at(1010, 110, 60, 60));
    add(gui, "LobbyMenu.StoryBoxBackground", at(560, 420, 400, 200));
    add(gui, "LobbyMenu.PlayerPortraitB", at(1000, 200, 260, 300));
    // Top and height stay 0 here, while the frame PlayerPortraitB above has a full rectangle.
    add(gui, "LobbyMenu.PlayerPortrait", at(1020, 0, 220, 0));
    add(gui, "LobbyMenu.BGPerk", at(20, 370, 500, 110, "Perk"));
    add(gui, "LobbyMenu.BGPerkEffects", at(20, 490, 500, 130, "Effects"));
    add(gui, "LobbyMenu.PerkEffectsScroll", at(40, 520, 460, 90));
    add(gui, "LobbyMenu.PerkClickArea", at(20, 370, 500, 110));
    add(gui, "LobbyMenu.ChatBox", at(1000, 520, 260, 100));
    WidgetLayout say = at(0.05f, 0.5f, 0.9f, 0.3f, "Say:  ");
    say.caption_width = 0.25f;
    add(gui, "BHLobbyChat.ebSend", say);
    add(gui, "LobbyFooter.Perks", at(0, 0, 0, 0, "Perks"));
    add(gui, "LobbyFooter.Options", at(0, 0, 0, 0, "Options"));
    add(gui, "LobbyFooter.ReadyButton", at(0, 0, 0, 0, "Served Ready"));
    add(gui, "LobbyFooter.Cancel", at(0, 0, 0, 0, "Disconnect"));
}

// The tab's boxes fit within the 1152 x 612 size of the panel: columns at 10 to 310, 330 to 730
// and 750 to 1140, with the biography below them ending at 600.
void add_profile_layouts(Gui& gui)
{
    add(gui, "BHProfilePage.Panel", at(64, 36, 1152, 612));
    add(gui, "BHTab_Profile.BG3DView", at(10, 10, 300, 400, "Character"));
    add(gui, "BHTab_Profile.DropTarget", at(20, 50, 280, 300));
    add(gui, "BHTab_Profile.PlayerPortrait", at(20, 50, 280, 300));
    add(gui, "BHTab_Profile.Player3DView", at(20, 360, 130, 30));
    add(gui, "BHTab_Profile.bPickModel", at(160, 360, 130, 30, "Pick"));
    add(gui, "BHTab_Profile.BGPerks", at(330, 10, 400, 420, "Perks"));
    add(gui, "BHTab_Profile.BGPerkEffects", at(750, 10, 390, 200, "Effects"));
    add(gui, "BHTab_Profile.PerkEffectsScroll", at(770, 50, 350, 150));
    add(gui, "BHTab_Profile.BGPerksNextLevel", at(750, 220, 390, 210, "Next Level"));
    add(gui, "BHTab_Profile.PerkProgressList", at(770, 260, 350, 160));
    add(gui, "BHTab_Profile.BGBiography", at(10, 440, 1130, 160, "Biography"));
    add(gui, "BHProfileAndAchievements_Footer.BackB", at(0, 0, 0.1f, 0, "Save"));
}

void add_model_select_layouts(Gui& gui)
{
    // The window is given in shares of the screen: on 1280 x 720 it starts at (160, 90) and is 960
    // x 540. The shares below then also give whole pixels, as 0.03125 * 960 = 30 and 0.4375 * 960
    // = 420.
    gui.numbers["bhgui.bhmodelselect.winleft"] = 0.125f;
    gui.numbers["bhgui.bhmodelselect.wintop"] = 0.125f;
    gui.numbers["bhgui.bhmodelselect.winwidth"] = 0.75f;
    gui.numbers["bhgui.bhmodelselect.winheight"] = 0.75f;
    add(gui, "LockedFloatingWindow.InternalFrameImage", at(0.03125f, 0.1f, 0.7f, 0.6f));
    add(gui, "VexonModelSelect.iBK", at(0.5f, 0.25f, 0.4375f, 0.5f));
    add(gui, "LockedFloatingWindow.LockedOKButton", at(0, 0, 0.0625f, 0, "OK"));
    add(gui, "LockedFloatingWindow.LockedCancelButton", at(0, 0, 0.078125f, 0, "Cancel"));
}

} // namespace

pkg_assets::texture::Font block_font()
{
    pkg_assets::texture::Font font;
    // 128 entries let any ASCII code index the table directly. Control codes and 127 keep the
    // default, empty glyph.
    font.characters.resize(128);
    for (std::size_t c = 33; c < 127; ++c)
        font.characters[c] = {0, 0, 6, 10, 0};
    // The space starts at x = 6, just right of the block, so drawing it samples none of the
    // block's texels.
    font.characters[' '] = {6, 0, 3, 10, 0};
    font.kerning = 1;
    return font;
}

// The index is the position in `textures`, so entries must not be removed or reordered afterwards.
// Adding a path again points its name at the new picture and leaves the old one in the list. Keys
// are lower-cased, so a lookup has to use the lower-case path.
std::uint64_t add_picture(Gui& gui, std::string_view path, const GuiTexture& texture)
{
    gui.textures.push_back(texture);
    const std::uint64_t index = gui.textures.size() - 1;
    gui.texture_names[pkg_assets::text::ascii_lower(path)] = index;
    return index;
}

Gui synthetic_gui(const PictureOf& picture)
{
    // An empty function selects the default pictures. A given one is asked for every path
    // registered here, including "White" and "Fonts.Page", and gets the path in its original case.
    const PictureOf of = picture ? picture : PictureOf(default_picture);
    Gui gui;
    gui.white = add_picture(gui, "White", of("White"));
    for (const std::string_view path : game::menus::gui::MENU_TEXTURES)
        add_picture(gui, path, of(path));
    for (const std::string_view path : game::menus::gui::PERK_ICONS)
        add_picture(gui, path, of(path));
    add_picture(gui, "InterfaceArt_tex.Menu.changeme_texture", of("InterfaceArt_tex.Menu.changeme_texture"));
    for (std::size_t i = 0; i < PORTRAITS; ++i) {
        const std::string path = fmt::format("Portraits.Char{}", i);
        add_picture(gui, path, of(path));
    }
    // Glyphs name page 0 of their font; the list beside the font turns that into the picture's
    // index. The page must therefore be added before the font.
    const std::uint64_t page = add_picture(gui, "Fonts.Page", of("Fonts.Page"));
    gui.fonts.push_back({block_font(), {page}});
    // All ladder names share font 0, so text measures the same whichever size a page picks.
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26})
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = 0;
    add_page_layouts(gui);
    gui.ready = true;
    return gui;
}

void add_page_layouts(Gui& gui)
{
    add_lobby_layouts(gui);
    add_profile_layouts(gui);
    add_model_select_layouts(gui);
}

game::menus::MenuData menu_data(std::size_t characters)
{
    game::menus::MenuData data;
    // Each text carries its own indices, so a test can tell which entry was drawn: perk 2 at level
    // 3 reads "P2L3".
    for (std::size_t perk = 0; perk < 7; ++perk) {
        data.perk_texts.names[perk] = fmt::format("Perk{}", perk);
        for (std::size_t level = 0; level < 7; ++level)
            data.perk_texts.level_effects[perk][level] = fmt::format("P{}L{}", perk, level);
    }
    data.perk_texts.requirements[6] = {"Deal %x damage", "Kill 3 zeds"};
    data.map_title = "Farm";
    data.map_description = "A dark farm";
    data.player_name = "Player";
    for (std::size_t i = 0; i < characters; ++i)
        data.characters.push_back({fmt::format("Char{}", i), fmt::format("Portraits.Char{}", i)});
    // The other characters have no entry, which lets tests cover a missing biography.
    data.bios["Char0"] = "Born in the fens";
    return data;
}

std::vector<std::string> hit_ids(const game::menus::gui::GuiPainter& painter)
{
    std::vector<std::string> out;
    for (const game::menus::gui::GuiHit& hit : painter.hits)
        out.push_back(hit.id);
    return out;
}

// Starts from an inside-out rectangle that the first match replaces. Quads (10, 20)-(30, 40) and
// (5, 25)-(20, 60) give (5, 20)-(30, 60). Without a match the infinities remain and x0 is above
// x1, which a test can check for.
game::menus::gui::Rect extent(const game::menus::gui::GuiPainter& painter, std::string_view prefix)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    game::menus::gui::Rect out{inf, inf, -inf, -inf};
    for (const game::menus::gui::GuiQuad& q : painter.quads)
        if (q.label.starts_with(prefix))
            out = {std::min(out.x0, q.target.x0), std::min(out.y0, q.target.y0), std::max(out.x1, q.target.x1),
                   std::max(out.y1, q.target.y1)};
    return out;
}

render::gpu::WindowState window_of(std::uint32_t width, std::uint32_t height, std::optional<glm::dvec2> cursor)
{
    render::gpu::WindowState window;
    window.physical_width = width;
    window.physical_height = height;
    // A fixed scale keeps results independent of the machine's display settings.
    window.scale_factor_override = 1.0f;
    window.cursor_position = cursor;
    return window;
}

} // namespace gui_fixture

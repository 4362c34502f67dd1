// The menus' frame on a synthetic Gui: the pause frame's geometry and tabs,
// the character-select window over the faded profile page, the dump line,
// the preview requests, and the map texts and player name the pages show.
#include "game/menus/gui_text.hpp"
#include "game/menus/menu_loading.hpp"
#include "game/menus/menus_plugin.hpp"
#include "game/menus/page_machine.hpp"
#include "game/menus/pause_frame.hpp"
#include "support/gui_fixture.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace game::menus {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own copy of this fixture, so a test may change gui, data or state without
// affecting the next one.
struct DrawTest : ::testing::Test {
    gui::Gui gui = gui_fixture::synthetic_gui();
    MenuData data = gui_fixture::menu_data(14);
    MenuState state;

    // Every call builds a new painter from gui as it is at that moment, with no hits or quads from
    // an earlier drawing. Tests that add layouts therefore do so before they call it.
    gui::GuiPainter painter(std::uint32_t w, std::uint32_t h) const
    {
        return gui::build_painter(gui, gui_fixture::window_of(w, h));
    }
};

TEST_F(DrawTest, PauseFrameOnAFullHdScreen)
{
    // The expected edges are absolute pixels for this one screen size. The tolerances only absorb
    // rounding in the written numbers, so a change in the frame's proportions shows up here.
    const gui::Rect frame = pause_frame_rect(1920, 1080);
    EXPECT_NEAR(frame.x0, 211.8f, 0.05f);
    EXPECT_NEAR(frame.x1, 1776.3f, 0.05f);
    EXPECT_NEAR(frame.y0, 6.65f, 0.01f);
    EXPECT_NEAR(frame.y1, 1076.2f, 0.05f);
    gui::GuiPainter p = painter(1920, 1080);
    state.pages = {MenuPage::Pause};
    draw_pause_frame(p, {state, data, perks::Veterancy{2, 3, 2, 3}});
    // The background starts 42.8 pixels below the frame's own top, so its y0 is about 49.5 on this
    // screen.
    EXPECT_NEAR(gui_fixture::extent(p, "FrameBG").y0 - frame.y0, 42.8f, 0.05f);
    const auto ids = gui_fixture::hit_ids(p);
    // Rows count from 0, so perk 6 is the seventh row; finding it shows that the list is drawn
    // that far down.
    EXPECT_THAT(ids, Contains("pause.perk:6"));
    EXPECT_THAT(ids, Contains("pause.save"));
    EXPECT_THAT(ids, Contains("pause.tab:communication"));
}

// The pause window's served records as the sample install places them:
// the tab control and the Perks page's boxes, in fractions of their parents.
void add_pause_layouts(gui::Gui& gui)
{
    // Assigning by name replaces a layout that the synthetic Gui may already hold under that name,
    // so these numbers win. A record without a caption gets an empty one.
    const auto add = [&](std::string name, float l, float t, float w, float h, std::string caption = {}) {
        gui::WidgetLayout layout;
        layout.caption = std::move(caption);
        layout.left = l;
        layout.top = t;
        layout.width = w;
        layout.height = h;
        gui.layouts[std::move(name)] = std::move(layout);
    };
    add("BHInvasionLoginMenu.LoginMenuTC", 0.02f, 0.05f, 0.96f, 0.93f);
    add("BHTab_MidGamePerks.BGPerks", 0.02f, 0.03f, 0.45f, 0.7f, "Select Perk");
    // The list lies inside its box: 0.03 to 0.46 across within 0.02 to 0.47, and 0.09 to 0.71 down
    // within 0.03 to 0.73. The effects text sits in its own box in the same way.
    add("BHTab_MidGamePerks.PerkSelectList", 0.03f, 0.09f, 0.43f, 0.62f);
    add("BHTab_MidGamePerks.BGPerkEffects", 0.5f, 0.03f, 0.48f, 0.33f, "Perk Effects");
    add("BHTab_MidGamePerks.PerkEffectsScroll", 0.52f, 0.09f, 0.44f, 0.25f);
    add("BHTab_MidGamePerks.SaveButton", 0.4f, 0.75f, 0.2f, 0.05f, "Select Perk");
    add("BHTab_MidGamePerks.SettingsButton", 0.0f, 0.86f, 0.2f, 0.05f, "Settings");
    add("BHTab_MidGamePerks.BrowserButton", 0.0f, 0.86f, 0.2f, 0.05f, "Server Browser");
}

TEST_F(DrawTest, EveryPauseTabIsOnTopWhereItIsDrawn)
{
    // The layouts must be in place before the painters are built, because this test is about page
    // boxes that could reach up into the tabs.
    add_pause_layouts(gui);
    struct Case { const char* name; std::uint32_t w, h; PauseTab open; };
    const Case cases[] = {
        {"the Perks page at 1280x720", 1280, 720, PauseTab::Perks},
        {"the Perks page at 640x480", 640, 480, PauseTab::Perks},
        {"the Help page at 1920x1080", 1920, 1080, PauseTab::Help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::GuiPainter p = painter(c.w, c.h);
        state.pages = {MenuPage::Pause};
        state.pause_tab = c.open;
        draw_pause_frame(p, {state, data, perks::Veterancy{2, 3, 2, 3}});
        const gui::Rect tc = gui_fixture::extent(p, "TabBackground");
        // The strip for the tabs is 0.035 of the window height, not of the tab control: 25.2
        // pixels at 720 and 16.8 at 480.
        const float page_top = tc.y0 + 0.035f * static_cast<float>(c.h);
        // Counting the tabs keeps the test from passing when none was drawn, since the checks
        // inside the loop would then never run.
        int tabs = 0;
        for (const gui::GuiHit& hit : p.hits) {
            if (hit.id.starts_with("pause.perk:"))
                EXPECT_GE(hit.rect.y0, page_top - 0.01f) << hit.id << " starts below the tabs";
            if (!hit.id.starts_with("pause.tab:"))
                continue;
            ++tabs;
            SCOPED_TRACE(hit.id);
            // Along the top of the tab control, above the page area.
            EXPECT_FLOAT_EQ(hit.rect.y0, tc.y0);
            EXPECT_LE(hit.rect.y1, page_top + 0.01f);
            // A click anywhere inside the tab picks the tab, not what a page drew.
            for (const float fx : {0.1f, 0.5f, 0.9f})
                for (const float fy : {0.1f, 0.5f, 0.9f}) {
                    // The nine points stay at 10, 50 and 90 percent of the tab. Edges count as
                    // hits, so a point on a shared edge could belong to the neighbouring tab as
                    // well.
                    const float x = hit.rect.x0 + fx * (hit.rect.x1 - hit.rect.x0);
                    const float y = hit.rect.y0 + fy * (hit.rect.y1 - hit.rect.y0);
                    // hit_at prefers the box registered last, so this fails if a page adds a box
                    // over a tab after the tab was added.
                    const gui::GuiHit* top = hit_at(p.hits, x, y);
                    ASSERT_NE(top, nullptr);
                    EXPECT_EQ(top->id, hit.id) << "at " << x << "," << y;
                }
        }
        EXPECT_EQ(tabs, 3);
    }
}

TEST_F(DrawTest, TheHelpTabKeepsTabsAndFooterAndTheFooterButtonsMatch)
{
    gui::GuiPainter p = painter(1280, 720);
    state.pause_tab = PauseTab::Help;
    draw_pause_frame(p, {state, data, {}});
    // The exact list also proves what is absent: on the Help tab there are no perk rows and no
    // save button, and the order is the order of registration.
    EXPECT_THAT(gui_fixture::hit_ids(p),
                ElementsAre("pause.tab:perks", "pause.tab:communication", "pause.tab:help", "pause.settings",
                            "pause.spectate", "pause.forfeit", "pause.exit"));
    std::vector<float> widths;
    for (const gui::GuiHit& hit : p.hits)
        if (!hit.id.starts_with("pause.tab:"))
            widths.push_back(hit.rect.x1 - hit.rect.x0);
    // The widths are compared for exact equality, so the four footer buttons must share one
    // computed width rather than be rounded separately.
    EXPECT_TRUE(std::ranges::all_of(widths, [&](float w) { return w == widths.front(); }));
    // The larger font starts at exactly 1280, and the size is compared unrounded: 1279.5 still
    // takes the smaller one.
    EXPECT_EQ(gui::font_for_size("", 1280.0f), "QVFonts.QVBtsrmVr16");
    EXPECT_EQ(gui::font_for_size("", 1279.5f), "QVFonts.QVBtsrmVr14");
}

TEST_F(DrawTest, DumpListsHitsAndQuadsButNotGlyphs)
{
    gui::GuiPainter p = painter(640, 480);
    // Fractional edges show the rounding in the dump: 1.4 becomes 1 and 30.6 becomes 31.
    gui::push_label(p, "pause.close", {1.4f, 2, 30.6f, 40});
    gui::push_draw_item(p, 0, {0, 0, 1, 1}, {0, 0, 10, 10}, gui::WHITE, "Box");
    // The quoted letter in the name marks this quad as a glyph, which is left out of the listing,
    // so a page full of text still gives a short line.
    gui::push_draw_item(p, 0, {0, 0, 1, 1}, {0, 0, 10, 10}, gui::WHITE, "Title'A'");
    EXPECT_EQ(dump_text(MenuPage::Pause, p),
              "page=Some(Pause) window=640x480 quads=2 hits=[pause.close:(1,2)-(31,40)] Box:(0,0)-(10,10)");
    EXPECT_THAT(dump_text(std::nullopt, p), HasSubstr("page=None "));
}

TEST_F(DrawTest, PreviewRequests)
{
    const gui::Rect canvas{0, 0, 1280, 720};
    // Slot 0 of the result belongs to the profile page and slot 1 to the character-select window,
    // so with Profile on top only the first is filled.
    state.pages = {MenuPage::Lobby, MenuPage::Profile};
    state.character = "Char1";
    auto wanted = wanted_previews(state, gui, data, canvas);
    ASSERT_TRUE(wanted[0].has_value());
    EXPECT_NEAR(wanted[0]->offset.x, 333.3f, 0.05f) << "16:9 with the default offsets";
    // Angles run from 0 to 65535 for a full turn, so 32768 is half a turn. The page's own yaw is
    // added to it: 10 gives 32778 further down.
    EXPECT_EQ(wanted[0]->yaw, 32768);
    EXPECT_EQ(wanted[0]->draw_scale, 0.9f);
    EXPECT_FALSE(wanted[1].has_value());
    // The portrait flag stays set for the rest of the test and affects only slot 0; the select
    // window's preview still appears.
    state.portrait = true;
    EXPECT_FALSE(wanted_previews(state, gui, data, canvas)[0].has_value()) << "the portrait view drops it";
    state.pages.push_back(MenuPage::ModelSelect);
    state.select_cursor = 3;
    state.select_yaw = 10;
    wanted = wanted_previews(state, gui, data, canvas);
    ASSERT_TRUE(wanted[1].has_value());
    EXPECT_EQ(wanted[1]->character, "Char3");
    EXPECT_EQ(wanted[1]->offset, glm::vec3(250, 1, -24));
    EXPECT_EQ(wanted[1]->yaw, 32778);
    // The fixture has 14 characters, numbered 0 to 13, so 14 is the first cursor past the end.
    state.select_cursor = 14;
    EXPECT_FALSE(wanted_previews(state, gui, data, canvas)[1].has_value()) << "a cursor outside the list";
    // With its layout gone the preview has no area to take a size from, and the request falls back
    // to one pixel instead of zero.
    gui.layouts.erase("VexonModelSelect.iBK");
    state.select_cursor = 0;
    wanted = wanted_previews(state, gui, data, canvas);
    ASSERT_TRUE(wanted[1].has_value());
    EXPECT_EQ(wanted[1]->width, 1u) << "never below one pixel";
    EXPECT_EQ(wanted[1]->height, 1u);
}

TEST(MenuTexts, MapTitleStoryAndPlayerName)
{
    pkg_assets::testing::TempDir temp;
    pkg_assets::testing::InstallWriter install(temp.path());
    // Two sections carry a Title, and the one in LevelInfo0 counts even though LevelSummary comes
    // first. The quotes around the value are removed.
    install.file("System/Farm.int", "[LevelSummary]\nTitle=Not this\n[LevelInfo0]\nTitle=\"The Farm\"\n");
    // The description is searched for in the middle of other text, and the first FallbackDesc
    // wins.
    install.file("System/Farm.ucl", "junk FallbackDesc=\"A dark farm\" more FallbackDesc=\"no\"");
    // The closing quote is missing on purpose: the text then runs to the end of the file.
    install.file("System/Open.ucl", "FallbackDesc=\"to the end");
    // A Description under LevelSummary takes precedence over FallbackDesc.
    install.file("System/Told.ucl", "[LevelSummary]\nDescription=\"Told here\"\nFallbackDesc=\"not here\"");
    MapTexts farm = read_map_texts(temp.path(), "Farm");
    EXPECT_EQ(farm.title, "The Farm");
    EXPECT_EQ(farm.description, "A dark farm");
    EXPECT_EQ(read_map_texts(temp.path(), "../Maps/Farm.rom").title, "The Farm") << "the map's package name";
    EXPECT_EQ(read_map_texts(temp.path(), "Open").description, "to the end");
    EXPECT_EQ(read_map_texts(temp.path(), "Told").description, "Told here");
    // With no files to read, the map's name stands in for the title and the description stays
    // empty.
    const MapTexts none = read_map_texts(temp.path(), "Missing");
    EXPECT_EQ(none.title, "Missing");
    EXPECT_EQ(none.description, "");

    // The name comes from the explicit option first, then from the DefaultPlayer section, and is
    // Player when neither gives one.
    EXPECT_EQ(player_name({}, "[DefaultPlayer]\nName=Bob\n"), "Bob");
    EXPECT_EQ(player_name({.name = "Ann"}, "[DefaultPlayer]\nName=Bob\n"), "Ann");
    EXPECT_EQ(player_name({}, ""), "Player");
}

} // namespace
} // namespace game::menus

// The widgets of the 2D layer on a synthetic Gui: the quads of nine-slice
// boxes, pictures, buttons, sliders and perk rows, and the served layout
// records resolved against their parents.
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/perk_panel.hpp"
#include "support/gui_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <ostream>

namespace game::menus::gui {

// GoogleTest finds PrintTo through the argument's namespace, so this overload stands outside the
// anonymous one.
void PrintTo(const Rect& r, std::ostream* out) { *out << fmt::format("({},{})-({},{})", r.x0, r.y0, r.x1, r.y1); }

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using gui_fixture::extent;
using gui_fixture::hit_ids;

// One quad as the tables write it.
struct Quad {
    std::string label;
    std::uint64_t texture;
    Rect source;
    Rect target;
    std::uint32_t color;
    // Floats are compared exactly, so expected values must be exact or computed with the same
    // float arithmetic as the code under test.
    friend bool operator==(const Quad&, const Quad&) = default;
    friend void PrintTo(const Quad& q, std::ostream* out)
    {
        *out << fmt::format("{{{} tex {} src ({},{})-({},{}) dst ({},{})-({},{}) {:08X}}}", q.label, q.texture,
                            q.source.x0, q.source.y0, q.source.x1, q.source.y1, q.target.x0, q.target.y0,
                            q.target.x1, q.target.y1, q.color);
    }
};

// Keeps the push order. The empty default prefix matches every label, so it returns all quads.
std::vector<Quad> quads_of(const GuiPainter& painter, std::string_view prefix = {})
{
    std::vector<Quad> out;
    for (const GuiQuad& q : painter.quads)
        if (q.label.starts_with(prefix))
            out.push_back({q.label, q.texture, q.source, q.target, q.color});
    return out;
}

// GoogleTest builds a new fixture for each test, so a test may erase or add entries in gui without
// affecting the others. A painter made after such a change sees it.
struct WidgetTest : ::testing::Test {
    Gui gui = gui_fixture::synthetic_gui();
    // The path must exist in the synthetic gui, since the result is dereferenced unchecked.
    std::uint64_t tex(std::string_view path) const { return *find_texture(gui, path); }
    GuiPainter painter(std::optional<glm::dvec2> cursor = {}) const
    {
        return build_painter(gui, gui_fixture::window_of(1280, 720, cursor));
    }
    // The texture that the caption glyphs are cut from.
    std::uint64_t page() const { return *find_texture(gui, "Fonts.Page"); }
};

TEST_F(WidgetTest, NineSliceCornersKeepTheirTexelsAndTheMiddleStretchesOneTexel)
{
    const std::uint64_t wide = gui_fixture::add_picture(gui, "Test.Wide", {{}, 64, 32});
    struct Case {
        const char* name;
        Rect box;
        std::vector<Quad> want;
    };
    // The label's digits are row and column. A corner is half the picture, capped at half the box:
    // min(32, 50) x min(16, 10) in the first case and min(32, 20) x min(16, 20) in the second. A
    // capped corner is squeezed, still sampling its full 32 x 16 texels. The first box has 20 - 2
    // * 10 = 0 pixels left for a middle row; the second has 40 - 2 * 16 = 8.
    const Case cases[] = {
        {"64 x 32 in 100 x 20: corners 32 x 10, the middle column 36 wide samples 31.5 to 32.5",
         {10, 20, 110, 40},
         {{"b[00]", wide, {0, 0, 32, 16}, {10, 20, 42, 30}, 0xFF00FF00u},
          {"b[01]", wide, {31.5f, 0, 32.5f, 16}, {42, 20, 78, 30}, 0xFF00FF00u},
          {"b[02]", wide, {32, 0, 64, 16}, {78, 20, 110, 30}, 0xFF00FF00u},
          {"b[20]", wide, {0, 16, 32, 32}, {10, 30, 42, 40}, 0xFF00FF00u},
          {"b[21]", wide, {31.5f, 16, 32.5f, 32}, {42, 30, 78, 40}, 0xFF00FF00u},
          {"b[22]", wide, {32, 16, 64, 32}, {78, 30, 110, 40}, 0xFF00FF00u}}},
        {"narrower than two corners: no middle column",
         {0, 0, 40, 40},
         {{"b[00]", wide, {0, 0, 32, 16}, {0, 0, 20, 16}, 0xFF00FF00u},
          {"b[02]", wide, {32, 0, 64, 16}, {20, 0, 40, 16}, 0xFF00FF00u},
          {"b[10]", wide, {0, 15.5f, 32, 16.5f}, {0, 16, 20, 24}, 0xFF00FF00u},
          {"b[12]", wide, {32, 15.5f, 64, 16.5f}, {20, 16, 40, 24}, 0xFF00FF00u},
          {"b[20]", wide, {0, 16, 32, 32}, {0, 24, 20, 40}, 0xFF00FF00u},
          {"b[22]", wide, {32, 16, 64, 32}, {20, 24, 40, 40}, 0xFF00FF00u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPainter p = painter();
        draw_nine_slice(p, "test.wide", c.box, 0xFF00FF00u, "b");
        EXPECT_THAT(quads_of(p), ElementsAreArray(c.want));
    }
    GuiPainter p = painter();
    // An unknown path and an empty index both push nothing, so the one quad expected below comes
    // from the third call, with the whole picture as its source.
    draw_nine_slice(p, "No.Such.Picture", {0, 0, 40, 40}, WHITE, "b");
    draw_texture(p, std::optional<std::uint64_t>{}, {0, 0, 40, 40}, WHITE, "t");
    draw_texture(p, "test.wide", {1, 2, 3, 4}, 0x80FFFFFFu, "t");
    EXPECT_THAT(quads_of(p), ElementsAre(Quad{"t", wide, {0, 0, 64, 32}, {1, 2, 3, 4}, 0x80FFFFFFu}));
}

TEST_F(WidgetTest, AButtonLightsUnderTheCursorAndLosesItsHitWhenDisabled)
{
    const Rect box{100, 100, 200, 130};
    struct Case {
        const char* name;
        std::uint8_t state;
        std::optional<glm::dvec2> cursor;
        std::string_view texture;
        std::uint32_t caption;
        bool hit;
    };
    // The button's far edges count as inside: a cursor at (200, 130) lights it and x = 201 does
    // not. Bright shares the highlighted picture and differs by its white caption. Disabled
    // ignores the cursor and gives up its hit box.
    const Case cases[] = {
        {"normal", BUTTON_NORMAL, std::nullopt, "BH_InterfaceArt_tex.Menu.Button", BLACK, true},
        {"normal under the cursor", BUTTON_NORMAL, glm::dvec2{200, 130}, "BH_InterfaceArt_tex.Menu.button_Highlight",
         BLACK, true},
        {"normal beside the cursor", BUTTON_NORMAL, glm::dvec2{201, 130}, "BH_InterfaceArt_tex.Menu.Button", BLACK, true},
        {"highlighted", BUTTON_HIGHLIGHTED, std::nullopt, "BH_InterfaceArt_tex.Menu.button_Highlight", BLACK, true},
        {"bright", BUTTON_BRIGHT, std::nullopt, "BH_InterfaceArt_tex.Menu.button_Highlight", WHITE, true},
        {"disabled under the cursor", BUTTON_DISABLED, glm::dvec2{150, 110}, "BH_InterfaceArt_tex.Menu.Button", BLACK,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPainter p = painter(c.cursor);
        draw_button(p, "page.go", box, "OK", c.state);
        // Each glyph advances 6 + 1, so the caption starts at 100 + (100 - 14) / 2 = 143 with 'K'
        // at 150, and its top is 100 + (30 - 10) / 2 = 110.
        const std::uint64_t t = tex(c.texture);
        // 32 x 32 corners in a 30 high box: 16 x 15, no middle row; "OK" is 14 wide, 10 high.
        EXPECT_THAT(quads_of(p), ElementsAre(Quad{"page.go[00]", t, {0, 0, 16, 16}, {100, 100, 116, 115}, WHITE},
                                             Quad{"page.go[01]", t, {15.5f, 0, 16.5f, 16}, {116, 100, 184, 115}, WHITE},
                                             Quad{"page.go[02]", t, {16, 0, 32, 16}, {184, 100, 200, 115}, WHITE},
                                             Quad{"page.go[20]", t, {0, 16, 16, 32}, {100, 115, 116, 130}, WHITE},
                                             Quad{"page.go[21]", t, {15.5f, 16, 16.5f, 32}, {116, 115, 184, 130}, WHITE},
                                             Quad{"page.go[22]", t, {16, 16, 32, 32}, {184, 115, 200, 130}, WHITE},
                                             Quad{"page.go.Caption'O'", page(), {0, 0, 6, 10}, {143, 110, 149, 120}, c.caption},
                                             Quad{"page.go.Caption'K'", page(), {0, 0, 6, 10}, {150, 110, 156, 120}, c.caption}));
        EXPECT_EQ(p.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(p.hits[0].id, "page.go");
            EXPECT_EQ(p.hits[0].rect, box);
        }
    }
}

TEST_F(WidgetTest, ASliderClampsItsKnobAndFillsToTheKnobsCentre)
{
    // 200 x 20: band 105 to 115, knob 28 wide (1.4 x height), travel 172.
    struct Case {
        const char* name;
        float value;
        bool active;
        std::optional<glm::dvec2> cursor;
        Rect knob;
        float fill_right;
        std::uint32_t tint;
    };
    // The value is clamped to 0 to 1 and places the knob's left edge: 100 + 0.5 * 172 = 186. The
    // fill ends half a knob further, at 186 + 14 = 200, so it never reaches either end of the bar:
    // 114 at the least, 286 at the most. The tint is grey unless the slider is active or under the
    // cursor, whose far corner counts as inside.
    const Case cases[] = {
        {"1.5 sits at the right end", 1.5f, false, std::nullopt, {272, 103, 300, 117}, 286, 0xFFC8C8C8u},
        {"-1 sits at the left end", -1.0f, false, std::nullopt, {100, 103, 128, 117}, 114, 0xFFC8C8C8u},
        {"a half, active", 0.5f, true, std::nullopt, {186, 103, 214, 117}, 200, WHITE},
        {"under the cursor", 0.0f, false, glm::dvec2{300, 120}, {100, 103, 128, 117}, 114, WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPainter p = painter(c.cursor);
        draw_slider(p, "audio.volume", {100, 100, 300, 120}, c.value, c.active);
        // The knob is one stretched picture, while the bar and fill are made of several quads and
        // are compared by the area they cover.
        EXPECT_THAT(quads_of(p, "audio.volume.Knob"),
                    ElementsAre(Quad{"audio.volume.Knob", tex("InterfaceArt_tex.Menu.SliderGripBlurry"),
                                     {0, 0, 32, 32}, c.knob, c.tint}));
        EXPECT_EQ(extent(p, "audio.volume.Fill"), (Rect{100, 105, c.fill_right, 115}));
        EXPECT_EQ(extent(p, "audio.volume.Bar"), (Rect{100, 105, 300, 115}));
        EXPECT_THAT(hit_ids(p), ElementsAre("audio.volume"));
    }
    // Without the knob's picture the bar and fill still show.
    gui.texture_names.erase("interfaceart_tex.menu.slidergripblurry");
    // Built after the erasure. The slider keeps its hit box, so it can still be used without a
    // visible knob.
    GuiPainter p = painter();
    draw_slider(p, "s", {100, 100, 300, 120}, 0.5f, false);
    EXPECT_THAT(quads_of(p, "s.Knob"), IsEmpty());
    // The band is 10 high, which leaves no middle row: two rows of three slices.
    EXPECT_EQ(quads_of(p, "s.Fill").size(), 6u);
    EXPECT_THAT(hit_ids(p), ElementsAre("s"));
}

TEST_F(WidgetTest, LayoutRecordsTakeFractionsOfTheParentAndPixels)
{
    struct Case {
        const char* name;
        WidgetLayout layout;
        Rect want;
    };
    const Rect parent{100, 50, 900, 450}; // 800 x 400
    // A value from -1 to 1 is a fraction of the parent's side and anything beyond is pixels. A
    // left of 0.5 is 100 + 0.5 * 800 = 500, and a top of -1 is 50 - 400 = -350. Values left out
    // are 0, which gives the first box no height. A width of -50 from x 300 ends at 250, and the
    // corners are swapped into order.
    const Case cases[] = {
        {"left 0.5 and width 200 in a parent 800 wide from 100", {.left = 0.5f, .width = 200}, {500, 50, 700, 50}},
        {"fractions on both axes", {.left = 0.25f, .top = 0.5f, .width = 0.5f, .height = 0.25f}, {300, 250, 700, 350}},
        {"pixels on both axes", {.left = 20, .top = 10, .width = 30, .height = 40}, {120, 60, 150, 100}},
        {"1 is a fraction, the whole parent", {.left = 1, .top = -1, .width = 1, .height = 1}, {900, -350, 1700, 50}},
        {"a negative size gives ordered corners", {.left = 200, .top = 0, .width = -50, .height = 1}, {250, 50, 300, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_layout(c.layout, parent), c.want);
    }
    gui.layouts["Page.Box"] = {.caption = "Go", .left = 0.5f, .width = 200};
    EXPECT_EQ(layout_rect(gui, "Page.Box", parent), (Rect{500, 50, 700, 50}));
    EXPECT_EQ(layout_record(gui, "Page.Box").caption, "Go");
    const WidgetLayout none = layout_record(gui, "page.box"); // names are exact
    EXPECT_EQ(none.caption, "");
    EXPECT_EQ(none.color, std::nullopt);
    // A missing record acts as an all-zero one: an empty box at the parent's top left corner.
    EXPECT_EQ(layout_rect(gui, "Page.Missing", parent), (Rect{100, 50, 100, 50}));

    // Class values are looked up in lower case, unlike layout names. A name without an entry gives
    // the caller's fallback.
    gui.numbers["bhgui.bhmodelselect.nfov"] = 20.0f;
    EXPECT_EQ(class_value(gui, "BHGui.BHModelSelect.nfov", 15.0f), 20.0f);
    EXPECT_EQ(class_value(gui, "BHGui.BHModelSelect.Other", 15.0f), 15.0f);
}

TEST_F(WidgetTest, CaptionBoxesAndTitledFramesPlaceTheirTexts)
{
    GuiPainter p = painter();
    // The two calls differ in both caption and flag: the captioned one with true gets the thin
    // border, the empty one with false the medium border.
    draw_caption_box(p, {100, 100, 300, 200}, "Hi", true, "box");
    draw_caption_box(p, {100, 100, 300, 200}, "", false, "bare");
    // "Hi" is 14 wide, so it starts at 200 - 7 = 193. Its top, 120.5 - 5 = 115.5, rounds to 116.
    // The covered area ends at 206 because the last kerning pixel has no ink.
    draw_titled_frame(p, {100, 100, 300, 200}, "Hi", "frame");
    EXPECT_EQ(quads_of(p, "box[00]")[0].texture, tex("BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent"));
    EXPECT_EQ(quads_of(p, "bare[00]")[0].texture, tex("BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent"));
    // The dot separates the caption's quads from the slices, whose labels continue with a bracket.
    EXPECT_THAT(quads_of(p, "bare."), IsEmpty());
    // The caption band runs from y 100 to 124: a 10 high line at 107, from x 122.
    EXPECT_THAT(quads_of(p, "box.Caption"),
                ElementsAre(Quad{"box.Caption'H'", page(), {0, 0, 6, 10}, {122, 107, 128, 117}, CAPTION_GREY},
                            Quad{"box.Caption'i'", page(), {0, 0, 6, 10}, {129, 107, 135, 117}, CAPTION_GREY}));
    // The title band (140, 108)-(260, 133): centred at 200 and 120.5.
    EXPECT_EQ(extent(p, "frame.Caption"), (Rect{193, 116, 206, 126}));
}

TEST_F(WidgetTest, APerkRowShowsItsBoxBarIconNameLevelAndAnEmptyFrame)
{
    GuiPainter p = painter();
    draw_perk_row(p, {.x = 10, .y = 20, .width = 300, .height = 40, .perk = 2, .level = 5, .name = "Sharp",
                      .progress_frame_lower = true});
    // The box is a square with the row's height as its side. The bar takes the remaining 300 - 40
    // = 260 and starts one pixel inside the box, at 10 + 40 - 1 = 49, so that no gap shows between
    // them.
    EXPECT_EQ(extent(p, "PerkBox:BHVetSharpshooter"), (Rect{10, 20, 50, 60}));
    EXPECT_EQ(quads_of(p, "PerkBox:")[0].texture, tex("BH_InterfaceArt_tex.Menu.Item_box_box"));
    EXPECT_EQ(extent(p, "PerkBar:BHVetSharpshooter"), (Rect{49, 27, 309, 53}));
    EXPECT_EQ(quads_of(p, "PerkBar:")[0].texture, tex("BH_InterfaceArt_tex.Menu.Item_box_bar"));
    // Written out as float products because the comparison is exact. The icon has a margin of 2 on
    // each side and is 36 wide.
    const float inset = 0.05f * 40.0f;
    EXPECT_THAT(quads_of(p, "PerkIcon:"),
                ElementsAre(Quad{"PerkIcon:BHVetSharpshooter", tex("BleakhavenHUD.Perks.Perk_SharpShooter"),
                                 {0, 0, 32, 32}, {10 + inset, 20 + inset, 10 + inset + 0.9f * 40, 20 + inset + 0.9f * 40},
                                 WHITE}));
    // Name at round(10 + 36 + 15) and round(24.4); "Lv 5" is 25 wide and ends at 295.
    EXPECT_EQ(extent(p, "PerkName:BHVetSharpshooter'"), (Rect{61, 24, 95, 34}));
    EXPECT_EQ(extent(p, "PerkLevel:BHVetSharpshooter'"), (Rect{270, 24, 294, 34}));
    EXPECT_EQ(quads_of(p, "PerkName:")[0].color, BLACK);
    // Row top, text offset, text height and gap: 20 + 4.4 + 10 + 1.6 = 36. The frame runs from 61,
    // the name's left edge, to 295, where the level text ends.
    const float top = 20 + 0.11f * 40 + 10 + 0.04f * 40;
    EXPECT_EQ(extent(p, "PerkProgressBG"), (Rect{10 + 0.9f * 40 + 0.05f * 300, top, 295, top + 0.3f * 40}));
    // A row by itself registers no hit boxes; draw_perk_list adds them.
    EXPECT_THAT(hit_ids(p), IsEmpty());

    // Selected and hovered, the frame above the texts; without the bar's picture.
    gui.texture_names.erase("bh_interfaceart_tex.menu.item_box_bar_highlighted");
    GuiPainter q = painter();
    draw_perk_row(q, {.x = 10, .y = 20, .width = 300, .height = 40, .perk = 2, .level = 5, .name = "Sharp",
                      .selected = true, .hovered = true});
    EXPECT_EQ(quads_of(q, "PerkBox:")[0].texture, tex("BH_InterfaceArt_tex.Menu.Item_box_box_Highlighted"));
    EXPECT_THAT(quads_of(q, "PerkBar:"), IsEmpty());
    EXPECT_EQ(quads_of(q, "PerkIcon:").size(), 1u);
    // Alpha is the top byte and red the lowest, so this is opaque red.
    EXPECT_EQ(quads_of(q, "PerkName:")[0].color, 0xFF0000FFu);
    // Without progress_frame_lower the gap is subtracted instead of added, which puts the frame at
    // 32.8 instead of 36.
    EXPECT_EQ(extent(q, "PerkProgressBG").y0, 20 + 0.11f * 40 + 10 - 0.04f * 40);
}

TEST_F(WidgetTest, APerkListStacksSevenRowsWithTheirHits)
{
    const std::array<std::string, 7> names{"A", "B", "C", "D", "E", "F", "G"};
    // The cursor lies in row 3, the one row expected in highlighted pictures and red text below.
    GuiPainter p = painter(glm::dvec2{100, 130}); // over row 3 (120 to 160)
    draw_perk_list(p, {0, 0, 280, 287}, names, 3, 2, "profile.perk");
    // The id is the given prefix, a colon and the row's index, which is also the perk's number.
    EXPECT_THAT(hit_ids(p), ElementsAre("profile.perk:0", "profile.perk:1", "profile.perk:2", "profile.perk:3",
                                        "profile.perk:4", "profile.perk:5", "profile.perk:6"));
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Rows follow each other every 40 pixels without a gap, so the seventh ends at 280, short
        // of the area's 287. The hit box spans the full width of 280, while the box picture covers
        // just the first 40.
        const float top = 40.0f * static_cast<float>(i);
        EXPECT_EQ(p.hits[i].rect, (Rect{0, top, 280, top + 40}));
        const std::string perk_class(perk_look(static_cast<std::uint8_t>(i))->perk_class);
        EXPECT_EQ(extent(p, "PerkBox:" + perk_class), (Rect{0, top, 40, top + 40}));
        EXPECT_EQ(quads_of(p, "PerkBox:" + perk_class)[0].texture,
                  tex(i == 3 ? "BH_InterfaceArt_tex.Menu.Item_box_box_Highlighted" : "BH_InterfaceArt_tex.Menu.Item_box_box"));
        EXPECT_EQ(quads_of(p, "PerkName:" + perk_class)[0].color, i == 3 ? 0xFF0000FFu : BLACK);
        // The names are single letters, so the first name quad holds the whole name and shows that
        // row i received names[i].
        EXPECT_EQ(quads_of(p, "PerkName:" + perk_class)[0].label, "PerkName:" + perk_class + "'" + names[i] + "'");
    }
    // This icon comes from a different package than the medic's, so an icon path cannot be built
    // from one fixed package name.
    EXPECT_EQ(quads_of(p, "PerkIcon:BHVetDemolitions")[0].texture, tex("Bleakhaven2HUD.Perk_Icons.Perk_Demolition"));
}

TEST(PerkLooks, SevenPerksHaveALookAndAnythingAboveSixHasNone)
{
    EXPECT_EQ(perk_look(0)->perk_class, "BHVetFieldMedic");
    EXPECT_EQ(perk_look(0)->icon, "BleakhavenHUD.Perks.Perk_Medic");
    EXPECT_EQ(perk_look(6)->perk_class, "BHVetDemolitions");
    // 7 is the first number past the table and 255 the largest a byte can hold. Both give an empty
    // result, so a caller has to check before dereferencing.
    EXPECT_EQ(perk_look(7), std::nullopt);
    EXPECT_EQ(perk_look(255), std::nullopt);
}

} // namespace
} // namespace game::menus::gui

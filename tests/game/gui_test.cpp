// The 2D layer: quads and hit boxes of a painter, their realisation on a pool
// of image nodes, and text in hand-built bitmap fonts.
#include "game/menus/gui.hpp"
#include "game/menus/gui_text.hpp"
#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game::menus::gui {
namespace {

using ::testing::ElementsAre;
using pkg_assets::texture::Font;
using pkg_assets::texture::FontGlyph;

// The sizes are physical pixels and the scale factor divides them into logical ones, so 1920 x
// 1080 at scale 2 is a logical 960 x 540.
render::gpu::WindowState window_of(std::uint32_t width, std::uint32_t height, float scale = 1.0f)
{
    render::gpu::WindowState window;
    window.physical_width = width;
    window.physical_height = height;
    window.scale_factor_override = scale;
    return window;
}

TEST(GuiPainter, PushesQuadsInLogicalPixelsAndSkipsEmptyOnes)
{
    // Ordered comparisons with NaN are false, so the last case is not taken for an empty box. Its
    // right edge falls back to the left one, 10 / 2 = 5, and a quad of zero width is pushed,
    // although a plain zero width pushes none.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect target;
        std::optional<Rect> want; // logical pixels
    };
    const Case cases[] = {
        {"a box at scale 2 halves", {100, 50, 300, 150}, Rect{50, 25, 150, 75}},
        {"zero width pushes nothing", {100, 50, 100, 150}, std::nullopt},
        {"negative height pushes nothing", {100, 50, 300, 40}, std::nullopt},
        {"a NaN corner is pushed, taking the other corner's coordinate", {10, 20, nan, 60}, Rect{5, 10, 5, 30}},
    };
    const Gui gui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh painter for each case keeps the count at 0 or 1 and the quad under test at index
        // 0.
        GuiPainter painter = build_painter(gui, window_of(1920, 1080, 2.0f));
        push_draw_item(painter, 3, {0, 0, 4, 4}, c.target, 0xFF0000FFu, "box");
        ASSERT_EQ(painter.quads.size(), c.want ? 1u : 0u);
        if (!c.want)
            continue;
        const GuiQuad& q = painter.quads[0];
        EXPECT_EQ(q.target, *c.want);
        EXPECT_EQ(q.texture, 3u);
        EXPECT_EQ(q.color, 0xFF0000FFu);
        EXPECT_EQ(q.label, "box");
    }
}

TEST(GuiPainter, TakesTheWindowsSizeScaleAndCursor)
{
    const Gui gui;
    const GuiPainter painter = build_painter(gui, window_of(1920, 1080, 2.0f));
    // The screen rectangle stays in physical pixels while the logical size is divided by the scale
    // factor, 1920 / 2 = 960.
    EXPECT_EQ(painter.screen, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(painter.logical_size[0], 960.0f);
    // The axes scale separately: 1.5 / 1.125 is 4:3, the stretch that makes a 4:3 area fill a 16:9
    // window.
    EXPECT_EQ(painter.virtual_scale[0], 1.5f);
    EXPECT_EQ(painter.virtual_scale[1], 1.125f);
    EXPECT_EQ(painter.alpha, 255);

    struct Case {
        const char* name;
        std::optional<glm::dvec2> at;
        bool has;
    };
    // The window is half open: 1919.5 is inside a width of 1920, but exactly 1920 or 1080 is
    // outside, as is anything below 0.
    const Case cursors[] = {
        {"inside", glm::dvec2{1919.5, 1079.5}, true},
        {"on the right edge", glm::dvec2{1920.0, 10.0}, false},
        {"on the bottom edge", glm::dvec2{10.0, 1080.0}, false},
        {"left of the window", glm::dvec2{-0.5, 10.0}, false},
        {"elsewhere", std::nullopt, false},
    };
    for (const Case& c : cursors) {
        SCOPED_TRACE(c.name);
        render::gpu::WindowState window = window_of(1920, 1080);
        window.cursor_position = c.at;
        const GuiPainter p = build_painter(gui, window);
        EXPECT_EQ(p.has_cursor, c.has);
        // The position is read only when the flag is set. It keeps its fraction, 1919.5, rather
        // than being rounded to a whole pixel.
        if (c.has)
            EXPECT_EQ(p.cursor[0], 1919.5f);
    }
    // At scale 1 physical and logical pixels coincide, so the rectangle comes back with the
    // numbers that went in.
    GuiPainter hits = build_painter(gui, window_of(640, 480));
    push_label(hits, "lobby.ready", {1, 2, 3, 4});
    ASSERT_EQ(hits.hits.size(), 1u);
    EXPECT_EQ(hits.hits[0].id, "lobby.ready");
    EXPECT_EQ(hits.hits[0].rect, (Rect{1, 2, 3, 4}));
}

// The menus' pool of 3000 slots in a world, realised frame after frame.
class GuiPool : public ::testing::Test {
protected:
    // Entity i carries MenuSlot{i} and is stored at slots_[i], so a slot number serves as an index
    // here. All slots start Hidden, which matches shown_ starting at 0. The two textures let quads
    // alternate between images.
    GuiPool()
    {
        gui_.textures.push_back({images_.add(render::gpu::Image{}), 1, 1});
        gui_.textures.push_back({images_.add(render::gpu::Image{}), 8, 8});
        for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
            slots_.push_back(world_.spawn(MenuSlot{i}, render::gpu::UiNode{}, render::gpu::UiImage{},
                                          render::gpu::Visibility::Hidden));
    }
    // Quad i uses texture i % 2 and spans x from i to i + 2, so a node's left edge tells which
    // quad it received. The colour's bytes are alpha, blue, green, red from the top: 0x80FF0000 is
    // blue at alpha 128 / 255.
    void frame(std::size_t quads)
    {
        std::vector<GuiQuad> list;
        for (std::size_t i = 0; i < quads; ++i)
            list.push_back({"q", i % 2, {0, 0, 1, 1}, {float(i), 0, float(i) + 2, 3}, 0x80FF0000u});
        core::Query<const MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                    core::Mut<render::gpu::Visibility>>
            query(world_);
        // shown_ goes in as the previous frame's count and comes back as this frame's. Without
        // that carry-over a shorter list could not tell which slots to hide.
        realize_draw_list(list, gui_, query, shown_);
    }
    render::gpu::Visibility visibility(std::size_t slot) { return *world_.get<render::gpu::Visibility>(slots_[slot]); }
    const render::gpu::UiNode& node(std::size_t slot) { return *world_.get<render::gpu::UiNode>(slots_[slot]); }

    core::World world_;
    core::Assets<render::gpu::Image> images_;
    Gui gui_;
    std::vector<core::Entity> slots_;
    // The number of slots left showing by the last frame, kept between calls of frame().
    std::size_t shown_ = 0;
    havenrun::EventCapture events_;
};

TEST_F(GuiPool, ShowsQuadIOnSlotIAndHidesOnlyWhatStoppedShowing)
{
    using render::gpu::Visibility;
    // Growing from 0 to 25 shows slots 0 to 24, which makes slot 25 the first one that must stay
    // hidden.
    frame(25);
    EXPECT_EQ(shown_, 25u);
    EXPECT_EQ(visibility(24), Visibility::Inherited);
    EXPECT_EQ(node(24).left, render::gpu::Val::px(24));
    EXPECT_EQ(node(24).width, render::gpu::Val::px(2));
    EXPECT_EQ(world_.get<render::gpu::UiImage>(slots_[1])->image, gui_.textures[1].image);
    EXPECT_EQ(world_.get<render::gpu::UiImage>(slots_[1])->color, glm::vec4(0, 0, 1, 128.0f / 255.0f));
    EXPECT_EQ(visibility(25), Visibility::Hidden);

    // A slot past both counts is not written, whatever it holds.
    *world_.get_mut<Visibility>(slots_[40]) = Visibility::Visible;
    // Shrinking from 25 to 10 shows slots 0 to 9 and hides 10 to 24. Slot 40 lies past both
    // counts, so the Visible planted there survives and proves that the rest of the pool is left
    // alone.
    frame(10);
    EXPECT_EQ(visibility(9), Visibility::Inherited);
    EXPECT_EQ(visibility(10), Visibility::Hidden);
    EXPECT_EQ(visibility(24), Visibility::Hidden);
    EXPECT_EQ(visibility(40), Visibility::Visible);

    // An empty list after a full one must hide all 25 slots, since each of them was showing a
    // frame ago.
    frame(25);
    frame(0);
    for (std::size_t i = 0; i < 25; ++i)
        EXPECT_EQ(visibility(i), Visibility::Hidden) << i;
    EXPECT_EQ(shown_, 0u);
    EXPECT_FALSE(events_.has("menu_pool_full"));
}

TEST_F(GuiPool, AListLongerThanThePoolShowsItsFirst3000AndSaysSo)
{
    struct Case {
        std::size_t quads;
        std::vector<std::string> logged;
    };
    // Exactly 3000 quads fill the pool without a log entry. One more logs a single event with both
    // counts.
    const Case cases[] = {{3000, {}}, {3001, {"quads=3001 pool=3000"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quads);
        // Both cases share one fixture, so the first one's events must not count for the second.
        events_.clear();
        frame(c.quads);
        EXPECT_EQ(events_.fields_of("menu_pool_full"), c.logged);
        // The count is capped at the pool size, and slot 2999 still holds quad 2999: the quad
        // dropped is the one at the end of the list.
        EXPECT_EQ(shown_, 3000u);
        EXPECT_EQ(node(2999).left, render::gpu::Val::px(2999));
    }
}

// ---- text

// Glyphs by code point: 'A' 6 wide, 'B' 7, 'C' 5, all 10 high, on page 0;
// 'W' 9 x 14 and 'g' 6 x 12; 'b' empty (no glyph).
Font test_font(std::int32_t kerning = 1)
{
    // The table is indexed by code point. Entries not set below stay empty, which is what makes
    // 'b' a character without a glyph. The fields are left, top, width, height and page, so 'B'
    // covers texels 6 to 13.
    Font font;
    font.characters.resize(128);
    font.characters['A'] = {0, 0, 6, 10, 0};
    font.characters['B'] = {6, 0, 7, 10, 0};
    font.characters['C'] = {13, 0, 5, 10, 0};
    font.characters['W'] = {18, 0, 9, 14, 0};
    font.characters['g'] = {27, 0, 6, 12, 0};
    font.characters['|'] = {33, 0, 2, 13, 1}; // on a page that did not load
    font.characters[' '] = {40, 0, 3, 1, 0};
    // Kerning is added after each drawn glyph: 'A' advances 6 + 1 = 7 by default.
    font.kerning = kerning;
    return font;
}

// Registers one font under a lower-case name, as lookups lower-case what they are asked for. Its
// page 0 is texture index 7 and its page 1 has no texture, which is the page '|' sits on.
struct TextFixture {
    Gui gui;
    TextFixture(Font font = test_font())
    {
        gui.fonts.push_back({std::move(font), {7, std::nullopt}});
        gui.font_names["test.font"] = 0;
    }
    GuiPainter painter(float scale = 1.0f) { return build_painter(gui, window_of(800, 600, scale)); }
    const GuiFont& font() const { return gui.fonts[0]; }
};

// Left edges in logical pixels, in the order the quads were pushed.
std::vector<float> lefts(const GuiPainter& painter)
{
    std::vector<float> out;
    for (const GuiQuad& q : painter.quads)
        out.push_back(q.target.x0);
    return out;
}

TEST(GuiText, DrawsOneQuadPerGlyphAndSkipsCharactersWithout)
{
    struct Case {
        const char* name;
        std::string text;
        float scale;
        std::vector<float> lefts;
    };
    // The pen starts at 10. 'A' moves it by 6 + 1 to 17 and 'B' by 7 + 1 to 25, while a character
    // without a glyph adds neither width nor kerning. '|' has a glyph but no picture, so it draws
    // nothing and still advances 2 + 1, from 17 to 20. The literal after \xFF is split because 'B'
    // is a hex digit and would otherwise join the escape.
    const Case cases[] = {
        {"three glyphs", "ABC", 1.0f, {10, 17, 25}},
        {"a middle letter without a glyph leaves no gap", "AbC", 1.0f, {10, 17}},
        {"scale 2 doubles sizes and advances", "AB", 2.0f, {10, 24}},
        {"a page without a picture moves the pen", "A|B", 1.0f, {10, 20}},
        {"a byte that is not UTF-8 is one character without a glyph", "A\xFF" "B", 1.0f, {10, 17}},
        {"a sequence cut by the end reads nothing past it", "A\xE2\x82", 1.0f, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        // The window stays at scale 1 here, so the scale in the table is the text's own.
        GuiPainter p = f.painter();
        hud::draw_text(p, f.font(), c.text, 10, 20, c.scale, WHITE, "t");
        EXPECT_EQ(lefts(p), c.lefts);
    }
    TextFixture f;
    // Now the window scale is 2 and the text scale 1. The glyph's physical box (10, 20)-(17, 30)
    // is halved, while its source stays in texels.
    GuiPainter p = f.painter(2.0f);
    hud::draw_text(p, f.font(), "B", 10, 20, 1.0f, 0xFF00FF00u, "name");
    ASSERT_EQ(p.quads.size(), 1u);
    EXPECT_EQ(p.quads[0].label, "name'B'");
    // The quad carries the texture index registered for the page, 7, and not the page number 0.
    EXPECT_EQ(p.quads[0].texture, 7u);
    EXPECT_EQ(p.quads[0].source, (Rect{6, 0, 13, 10}));
    EXPECT_EQ(p.quads[0].target, (Rect{5, 10, 8.5f, 15})); // physical divided by the scale factor
    EXPECT_EQ(p.quads[0].color, 0xFF00FF00u);
}

TEST(GuiText, MeasuresAdvancesWithKerningAndTheTallestGlyph)
{
    TextFixture f;
    // The kerning after the last glyph counts: (7 + 8) * 2 = 30, although the ink ends 2 pixels
    // earlier.
    EXPECT_EQ(hud::measure_text(f.font(), "AB", 2.0f), (std::pair{((6.0f + 1) + (7.0f + 1)) * 2, 20.0f}));
    // 'b' adds nothing to the 9 + 1 of 'W'. Text without any glyph measures zero in height too,
    // instead of one line.
    EXPECT_EQ(hud::measure_text(f.font(), "Wb", 1.0f), (std::pair{10.0f, 14.0f}));
    EXPECT_EQ(hud::measure_text(f.font(), "", 1.0f), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(hud::measure_text(f.font(), "bbb", 1.0f), (std::pair{0.0f, 0.0f}));
}

TEST(GuiText, ARemappedFontDrawsOnlyCharactersWithAPair)
{
    Font font = test_font();
    font.is_remapped = true;
    // The pairs lead from the character in the text to the one whose glyph is drawn. The 'A' in
    // the text has a glyph but no pair, so it is skipped without an advance and 'y' lands at 6 + 1
    // = 7.
    font.remap = {{'x', 'A'}, {'y', 'C'}};
    TextFixture f(std::move(font));
    GuiPainter p = f.painter();
    hud::draw_text(p, f.font(), "xAy", 0, 0, 1.0f, WHITE, "r");
    ASSERT_EQ(p.quads.size(), 2u);
    // The source's left edge identifies the glyph: 0 is 'A' and 13 is 'C'.
    EXPECT_EQ(p.quads[0].source.x0, 0.0f);
    EXPECT_EQ(p.quads[1].source.x0, 13.0f);
    EXPECT_EQ(p.quads[1].target.x0, 7.0f);
}

TEST(GuiText, AlignsOneLineInABoxOnWholePixels)
{
    // "W" with kerning 11 is 20 wide; with kerning 12, 21 wide.
    struct Case {
        const char* name;
        std::int32_t kerning;
        std::uint8_t align;
        bool centre_vertically;
        float x, y;
    };
    // The box is 100 wide and 30 high. A width of 20 gives 100 + (100 - 20) / 2 = 140 centred and
    // 200 - 20 = 180 at the right; a width of 21 gives 139.5, which rounds up. Vertically, (30 -
    // 14) / 2 = 8.
    const Case cases[] = {
        {"left", 11, 0, false, 100, 0},
        {"centred", 11, 1, false, 140, 0},
        {"right", 11, 2, false, 180, 0},
        {"any other alignment is right", 11, 7, false, 180, 0},
        {"139.5 rounds to 140", 12, 1, false, 140, 0},
        {"centred vertically on the line height 14", 11, 0, true, 100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f(test_font(c.kerning));
        GuiPainter p = f.painter();
        draw_text_aligned(p, "TEST.FONT", "W", {100, 0, 200, 30}, c.align, c.centre_vertically, WHITE, "a");
        ASSERT_EQ(p.quads.size(), 1u);
        EXPECT_EQ(p.quads[0].target.x0, c.x);
        EXPECT_EQ(p.quads[0].target.y0, c.y);
    }
    TextFixture f;
    GuiPainter p = f.painter();
    // An unknown font is no error: the text is dropped and the line height below is 0.
    draw_text_aligned(p, "no.such.font", "W", {100, 0, 200, 30}, 0, false, WHITE, "a");
    EXPECT_TRUE(p.quads.empty());
    // The line height belongs to the font, not to a text: 14 is its tallest glyph, 'W'.
    EXPECT_EQ(font_line_height(p, "test.font"), 14.0f);
    EXPECT_EQ(font_line_height(p, "no.such.font"), 0.0f);
}

TEST(GuiText, WrapsAtWordsAndBars)
{
    // "AB" measures 15, "AB AB" 34 (the space is 3 wide, kerning 1).
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    // The limit is inclusive, as 34 fits in 34: 15 + 4 + 15. The space at a break is dropped.
    // "ABCABC" measures 42 against a limit of 10 and is still not split inside the word.
    const Case cases[] = {
        {"two words fit, the third goes on", "AB AB AB", 34, {"AB AB", "AB"}},
        {"a word wider than the limit stands alone", "ABCABC AB", 10, {"ABCABC", "AB"}},
        {"one bar makes two lines", "AB|C", 1000, {"AB", "C"}},
        {"two bars make an empty line between", "AB||C", 1000, {"AB", "", "C"}},
        {"an empty text is one empty line", "", 1000, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        EXPECT_EQ(wrap_text(f.painter(), "test.font", c.text, c.width), c.lines);
    }
    TextFixture f;
    // Without a font nothing can be measured, so even a width of 1 breaks no words, but bars still
    // end lines.
    EXPECT_EQ(wrap_text(f.painter(), "no.such.font", "AB AB|AB", 1), (std::vector<std::string>{"AB AB", "AB"}));
}

TEST(GuiText, PushesAsManyWrappedLinesAsTheBoxHolds)
{
    TextFixture f; // line height 14
    GuiPainter p = f.painter();
    // Two lines take 28 of the 30 pixels. A third would end at 42, so it is left out rather than
    // drawn over the edge.
    push_text(p, "test.font", "A|B|C", {0, 0, 100, 30}, WHITE, "box");
    ASSERT_EQ(p.quads.size(), 2u);
    EXPECT_EQ(p.quads[0].target.y0, 0.0f);
    EXPECT_EQ(p.quads[1].target.y0, 14.0f);
}

TEST(GuiText, TheLadderPicksASizeByNameAndScreenWidth)
{
    struct Case {
        const char* font;
        float width;
        const char* want;
    };
    // Widths one pixel apart pin the step: 1279 still takes the smaller size and 1280 already the
    // larger. The names match in any case, and VexDefaultFont gives the same size at 320 and at
    // 4000.
    const Case cases[] = {
        {"", 1279, "QVFonts.QVBtsrmVr14"},
        {"", 1280, "QVFonts.QVBtsrmVr16"},
        {"VexLargeFont", 1279, "QVFonts.QVBtsrmVr20"},
        {"vexlargefont", 1280, "QVFonts.QVBtsrmVr22"},
        {"VexDefaultFont", 320, "QVFonts.QVBtsrmVr10"},
        {"VexDefaultFont", 4000, "QVFonts.QVBtsrmVr10"},
        {"VexSmallFont", 639, "QVFonts.QVBtsrmVr7"},
        {"VexHeaderFont", 800, "QVFonts.QVBtsrmVr22"},
        {"VexServerListFont", 1023, "QVFonts.QVBtsrmVr8"},
        {"SomeOtherFont", 799, "QVFonts.QVBtsrmVr10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.width));
        EXPECT_EQ(font_for_size(c.font, c.width), c.want);
    }
}

TEST(GuiText, FindsFontsAndTexturesByLowerCasedPath)
{
    TextFixture f;
    EXPECT_EQ(find_font(f.gui, "Test.Font"), &f.gui.fonts[0]);
    EXPECT_EQ(find_font(f.gui, "other"), nullptr);
    // Keys have to be stored in lower case, because the lookup lower-cases the path it is given
    // and not the keys.
    f.gui.texture_names["bh_interfaceart_tex.menu.button"] = 4;
    // A path can be present without a texture. The caller gets the same empty result as for a path
    // that was never entered.
    f.gui.texture_names["bh_interfaceart_tex.menu.broken"] = std::nullopt;
    EXPECT_EQ(find_texture(f.gui, "BH_InterfaceArt_tex.Menu.Button"), 4u);
    EXPECT_EQ(find_texture(f.gui, "BH_InterfaceArt_tex.Menu.Broken"), std::nullopt);
    EXPECT_EQ(find_texture(f.gui, "Never.Asked"), std::nullopt);
}

} // namespace
} // namespace game::menus::gui

// The launcher screen on a synthetic GUI: fonts by width class, the Play box
// per mode, fields, spins, the map lists, the settings boxes and what every
// frame leaves for the input.
#include "game/menus/gui_text.hpp"
#include "launcher/draw.hpp"
#include "launcher/launch.hpp"
#include "launcher/run.hpp"
#include "launcher/self_test.hpp"
#include "base/event_log.hpp"
#include "net/query.hpp"
#include "support/gui_fixture.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace launcher {
namespace {

using game::menus::gui::GuiPainter;
using game::menus::gui::Rect;
using gui_fixture::extent;
using gui_fixture::hit_ids;
using ::testing::Contains;
using ::testing::Not;

// A Gui whose ladder faces differ: glyphs of face N are (N - 2) wide and N
// tall, kerning 1, so a character advances N - 1 pixels.
game::menus::gui::Gui sized_gui()
{
    // Starts from the shared synthetic GUI and replaces just its fonts, so textures and other
    // parts stay as the fixture made them.
    game::menus::gui::Gui gui = gui_fixture::synthetic_gui();
    // The page id is taken once and shared by every face below. The fixture has to contain
    // "Fonts.Page", since the result is used without a check.
    const std::uint64_t page = *game::menus::gui::find_texture(gui, "Fonts.Page");
    // The old faces go, and the names set below point at positions in the new list.
    gui.fonts.clear();
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26}) {
        pkg_assets::texture::Font font;
        font.characters.resize(128);
        // 33 to 126 are the printable ASCII characters other than the blank, which gets its own
        // width below.
        for (std::size_t c = 33; c < 127; ++c)
            font.characters[c] = {0, 0, size - 2, size, 0};
        // The blank is half the face size, rounded down, and with the kerning it advances size / 2
        // + 1: 6 pixels at face 10, where a letter advances 9.
        font.characters[' '] = {6, 0, size / 2, size, 0};
        font.kerning = 1;
        gui.fonts.push_back({font, {page}});
        // The name maps to the index of the font just pushed, so this must follow the push_back.
        // The keys are lower case while the tests ask for "QVFonts.QVBtsrmVr14", so they rely on a
        // lookup that ignores case.
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = gui.fonts.size() - 1;
    }
    return gui;
}

Launcher sample_launcher()
{
    // The default starting map is not among these three, which would disable PLAY, so "Sample" is
    // chosen. Tests that need the refusal set the map back.
    Launcher l;
    l.maps = {"BH-Farm", "BH-Manor", "Sample"};
    l.choices.map = "Sample";
    l.characters = {{"Veverede_Rariv", "Portraits.Char0"}};
    return l;
}

// The launcher is taken by reference because drawing writes to it: the clamped scroll, the count
// of visible rows and the cleared reveal request are read by the tests afterwards. Without a
// cursor given, nothing is hovered.
GuiPainter paint_once(const game::menus::gui::Gui& gui, Launcher& l, std::uint32_t w = 1280, std::uint32_t h = 800,
                      std::optional<glm::dvec2> cursor = {})
{
    GuiPainter painter = game::menus::gui::build_painter(gui, gui_fixture::window_of(w, h, cursor));
    draw::draw_launcher(painter, l);
    return painter;
}

// As paint_once, but with the options the launcher was started with, which take part in the
// command preview.
GuiPainter paint_with(const game::menus::gui::Gui& gui, Launcher& l, const Options& options, std::uint32_t w,
                      std::uint32_t h)
{
    GuiPainter painter = game::menus::gui::build_painter(gui, gui_fixture::window_of(w, h));
    draw::draw_launcher(painter, l, options);
    return painter;
}

// The characters of the glyph quads whose label starts with `label` and an apostrophe.
std::string text_of(const GuiPainter& painter, std::string_view label)
{
    // A glyph quad is labelled with its text's label and the character between apostrophes. For
    // "Title'P'" the prefix has 6 characters of 8, and taking off the closing apostrophe leaves 1,
    // the "P". Joined in drawing order this gives the text as painted, after any clipping.
    std::string out;
    const std::string prefix = std::string(label) + "'";
    for (const auto& quad : painter.quads)
        if (quad.label.starts_with(prefix))
            out += quad.label.substr(prefix.size(), quad.label.size() - prefix.size() - 1);
    return out;
}

std::vector<std::uint32_t> colours_of(const GuiPainter& painter, std::string_view label)
{
    // The label matches as a plain prefix, so "Field.name" also takes its border and text quads.
    // Callers add the apostrophe when they want glyphs alone.
    std::vector<std::uint32_t> out;
    for (const auto& quad : painter.quads)
        if (quad.label.starts_with(label))
            out.push_back(quad.color);
    return out;
}

float glyph_height(const GuiPainter& painter, std::string_view label)
{
    // The first glyph is enough, as in these fonts each glyph of a face is as tall as the face's
    // number. 0 means the label was not drawn.
    for (const auto& quad : painter.quads)
        if (quad.label.starts_with(std::string(label) + "'"))
            return quad.target.y1 - quad.target.y0;
    return 0.0f;
}

bool has_hit(const GuiPainter& painter, std::string_view id)
{
    // The whole id must match, while hits_starting below counts by prefix.
    return std::ranges::any_of(painter.hits, [&](const auto& hit) { return hit.id == id; });
}

std::size_t hits_starting(const GuiPainter& painter, std::string_view prefix)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(painter.hits, [&](const auto& hit) { return hit.id.starts_with(prefix); }));
}

// The face is picked by window width alone. 1023 and 1024 lie on the two sides of a limit and give
// body faces 12 and 14.
TEST(LauncherScreen, FacesFollowTheWidthClass)
{
    const auto gui = sized_gui();
    struct Case {
        std::uint32_t width;
        float body, small;
    };
    for (const Case c : {Case{1024, 14, 12}, Case{1023, 12, 10}, Case{1280, 16, 14}, Case{639, 8, 7}}) {
        SCOPED_TRACE(c.width);
        Launcher l = sample_launcher();
        const GuiPainter p = paint_once(gui, l, c.width, 800);
        EXPECT_EQ(glyph_height(p, "Label.Name"), c.body);
        EXPECT_EQ(glyph_height(p, "Play.Caption"), c.small);
        // The title keeps its height of 10 at every one of these widths.
        EXPECT_EQ(glyph_height(p, "Title"), 10.0f);
    }
}

// The Play box grows with the rows its mode needs, and the Player box below takes up the
// difference, so its bottom edge does not move.
TEST(LauncherScreen, PlayBoxHeightPerModeAndPlayerBoxEndsAtTheBottomBar)
{
    const auto gui = sized_gui();
    // 16-px body at 1280: rh 26, pad 8, step 34.
    struct Case {
        PlayMode mode;
        float height;
        std::vector<std::string> ids;
    };
    // The height is rows times step plus 45 pixels: two rows give 113, three give 147 for the
    // port, four give 181 for the address and the host check.
    const Case cases[] = {
        {PlayMode::solo, 2 * 34 + 45, {"play:solo", "play:host", "play:join", "focus:name"}},
        {PlayMode::host, 3 * 34 + 45, {"play:solo", "play:host", "play:join", "focus:port", "focus:name"}},
        {PlayMode::join,
         4 * 34 + 45,
         {"play:solo", "play:host", "play:join", "focus:address", "paste:address", "check_host", "focus:name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Launcher l = sample_launcher();
        l.choices.play = c.mode;
        l.choices.address = "127.0.0.1";
        const GuiPainter p = paint_once(gui, l);
        const Rect play = extent(p, "Play[");
        EXPECT_FLOAT_EQ(play.y1 - play.y0, c.height);
        EXPECT_FLOAT_EQ(extent(p, "Player[").y1, extent(p, "Graphics[").y1);
        std::vector<std::string> ids = hit_ids(p);
        // Only the leading boxes are compared. If fewer were drawn, resize would add empty ids and
        // the comparison would fail, as it should.
        ids.resize(c.ids.size());
        EXPECT_EQ(ids, c.ids);
        // Exactly four white caption quads, so the chosen mode stands out whichever of the three
        // it is.
        EXPECT_EQ(colours_of(p, "play:" + std::string(c.mode == PlayMode::solo ? "solo" : c.mode == PlayMode::host ? "host" : "join") + ".Caption"),
                  std::vector<std::uint32_t>(4, draw::WHITE));
    }
}

// The phrase names the port and the one after it, so the port must leave room for the second.
// 65534 gives 65534-65535, but 65535 has no next port and falls back to the letters P and P+1, as
// does text that is no number.
TEST(LauncherScreen, PortPhrases)
{
    struct Case {
        std::string port, phrase;
    };
    const Case cases[] = {
        {"+7707", "UDP ports 7707-7708 open"},  {" 7707 ", "UDP ports 7707-7708 open"},
        {"0", "UDP ports 0-1 open"},            {"65534", "UDP ports 65534-65535 open"},
        {"65535", "UDP ports P and P+1 open"},  {"-1", "UDP ports P and P+1 open"},
        {"+", "UDP ports P and P+1 open"},      {"abc", "UDP ports P and P+1 open"},
        {"", "UDP ports P and P+1 open"},       {"99999999999", "UDP ports P and P+1 open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draw::port_phrase(c.port), c.phrase) << c.port;
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.play = PlayMode::host;
    l.choices.port = "+7707";
    const GuiPainter p = paint_once(gui, l);
    // The note shows the parsed number, not the typed text, so the plus is gone.
    EXPECT_EQ(text_of(p, "HostNote"), "Others join your address (UDP ports 7707-7708 open).");
}

// The check box disappears while a check runs, so a second one cannot be started over the first.
TEST(LauncherScreen, NoCheckHostBoxWhileACheckRuns)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.play = PlayMode::join;
    l.choices.address = "10.0.0.1";
    EXPECT_TRUE(has_hit(paint_once(gui, l), "check_host"));
    EXPECT_EQ(text_of(paint_once(gui, l), "HostHint"), "Asks the host what it plays.");
    // A slot that holds no answer yet is what marks a running check; nothing is sent over the
    // network here.
    l.host_check = std::make_shared<net::query::HostCheckSlot>();
    const GuiPainter asking = paint_once(gui, l);
    EXPECT_FALSE(has_hit(asking, "check_host"));
    EXPECT_EQ(text_of(asking, "HostHint"), "Asking the host...");
}

// What would stop PLAY is worked out while drawing. It removes the launch box, fills the status
// line and hides the command preview, while quit stays usable.
TEST(LauncherScreen, APlayProblemDisablesPlayAndShowsOnTheStatusLine)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    const GuiPainter fine = paint_once(gui, l);
    EXPECT_TRUE(has_hit(fine, "launch"));
    EXPECT_TRUE(text_of(fine, "Status").empty());
    EXPECT_THAT(text_of(fine, "Command"), ::testing::StartsWith("Command: havenrun --map Sample "));
    // The address is still empty by default, and joining needs one.
    l.choices.play = PlayMode::join;
    const GuiPainter joining = paint_once(gui, l);
    EXPECT_FALSE(has_hit(joining, "launch"));
    EXPECT_TRUE(has_hit(joining, "quit"));
    EXPECT_EQ(text_of(joining, "Status"), "Type the host's address to join.");
    EXPECT_THAT(colours_of(joining, "Status'"), ::testing::Each(draw::WARNING_AMBER));
    // One dimmed quad takes the place of the clickable button.
    EXPECT_EQ(colours_of(joining, "PlayDisabled"), std::vector<std::uint32_t>{draw::DIMMER});
    EXPECT_TRUE(text_of(joining, "Command").empty());
    // A status text of its own comes first.
    l.status = "Saved";
    // The address is still missing here, so this shows that the launcher's own message hides the
    // play problem.
    EXPECT_EQ(text_of(paint_once(gui, l), "Status"), "Saved");
}

// A focused field shows a caret, drawn as an underscore, and no hint, even when it is empty.
TEST(LauncherScreen, FieldPlaceholderCaretAndClipping)
{
    const auto gui = sized_gui();
    struct Case {
        const char* name;
        std::optional<TextField> focus;
        std::string text, hint;
    };
    const Case cases[] = {
        {"unfocused empty name", std::nullopt, "", "(BH's default)"},
        {"focused empty name", TextField::name, "_", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l = sample_launcher();
        l.focus = c.focus;
        const GuiPainter p = paint_once(gui, l);
        EXPECT_EQ(text_of(p, "Field.name.Text"), c.text);
        EXPECT_EQ(text_of(p, "Field.name.Hint"), c.hint);
        // The first quad of the field is its border, whose colour marks the focus.
        EXPECT_EQ(colours_of(p, "Field.name")[0], c.focus ? draw::FOCUS_RED : draw::LIST_BLACK);
    }
    Launcher l = sample_launcher();
    // 300 letters are far wider than the field, and the final "Z" appears nowhere else, so the end
    // of the text can be recognised.
    for (int i = 0; i < 300; ++i)
        l.choices.extra += static_cast<char>('a' + i % 26);
    l.choices.extra += "Z";
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused);
        l.focus = focused ? std::optional(TextField::extra) : std::nullopt;
        const GuiPainter p = paint_once(gui, l);
        const std::string shown = text_of(p, "Field.extra.Text");
        const std::string whole = l.choices.extra + (focused ? "_" : "");
        // The shown text has to be shorter than the whole, or the checks below would say nothing
        // about clipping.
        ASSERT_LT(shown.size(), whole.size());
        // The end of the text stays visible and the start is cut, because typing happens at the
        // end. With focus the caret counts as part of that end.
        EXPECT_TRUE(whole.ends_with(shown)) << shown;
        const Rect field = extent(p, "Field.extra.Border");
        const Rect text = extent(p, "Field.extra.Text");
        // 16 pixels of the border's width are kept free of text.
        EXPECT_LE(text.x1 - text.x0, field.x1 - field.x0 - 16.0f);
        // The body face at 1280 is 16, where a character advances 15 pixels. Less than that may be
        // left over, so as many characters are shown as fit.
        EXPECT_GT(text.x1 - text.x0, field.x1 - field.x0 - 16.0f - 15.0f);
    }
}

TEST(LauncherScreen, FitFontTakesTheLargestFaceThatFits)
{
    const auto gui = sized_gui();
    const GuiPainter p = game::menus::gui::build_painter(gui, gui_fixture::window_of(1280, 800));
    // Ten characters: 130 px at 14, 110 at 12.
    const std::string ten = "abcdefghij";
    // The search goes down from the face asked for: 130 pixels at 14 is too wide for 120, 110 at
    // 12 fits.
    EXPECT_EQ(draw::fit_font(p, "QVFonts.QVBtsrmVr14", ten, 120), "QVFonts.QVBtsrmVr12");
    // Nothing fits 10 pixels, even face 7 needs 60. The smallest face is returned then, so the
    // caller always gets a face but not always one that fits.
    EXPECT_EQ(draw::fit_font(p, "QVFonts.QVBtsrmVr14", ten, 10), "QVFonts.QVBtsrmVr7");
    // A text exactly as wide as the limit still fits.
    EXPECT_EQ(draw::fit_font(p, "QVFonts.QVBtsrmVr14", ten, 130), "QVFonts.QVBtsrmVr14");
    // A face that is not on the ladder starts the search at the top, here 26 with 250 pixels.
    EXPECT_EQ(draw::fit_font(p, "Other.Font", ten, 1000), "QVFonts.QVBtsrmVr26");
    const std::vector<std::string_view> labels = {"ab", "abcdefghij"};
    // One face for all labels, so the widest label decides: "ab" alone would have kept 14.
    EXPECT_EQ(draw::common_font(p, "QVFonts.QVBtsrmVr14", labels, 120), "QVFonts.QVBtsrmVr12");
    // Without fonts every face fits a width of at least 0.
    const game::menus::gui::Gui bare;
    const GuiPainter none = game::menus::gui::build_painter(bare, gui_fixture::window_of(1280, 800));
    // Without fonts a text measures 0, and 0 fits into 0.
    EXPECT_EQ(draw::fit_font(none, "QVFonts.QVBtsrmVr14", ten, 0), "QVFonts.QVBtsrmVr14");
    // A negative width is less than 0, so no face fits and the smallest is returned.
    EXPECT_EQ(draw::fit_font(none, "QVFonts.QVBtsrmVr14", ten, -1), "QVFonts.QVBtsrmVr7");
}

// The window height at which the starting-map list shows `rows` rows.
std::uint32_t height_for_rows(const game::menus::gui::Gui& gui, std::uint64_t rows)
{
    // The rows follow from the layout, so the height is found by drawing at each size instead of
    // repeating the layout's sums here.
    for (std::uint32_t h = 500; h < 2000; ++h) {
        // A new launcher for each height, so the scroll and row count of the last try do not carry
        // over.
        Launcher l = sample_launcher();
        paint_once(gui, l, 1280, h);
        if (l.maps_visible == rows)
            return h;
    }
    // 0 means that no height tried gives this many rows, and the caller must check for it.
    return 0;
}

TEST(LauncherScreen, StartingMapListScrollsToTheChosenMapAndClamps)
{
    const auto gui = sized_gui();
    const std::uint32_t h = height_for_rows(gui, 10);
    ASSERT_NE(h, 0u);
    struct Case {
        const char* name;
        std::size_t maps;
        std::size_t chosen;
        bool reveal;
        std::uint64_t scroll, want;
        bool bar;
    };
    // With 10 rows a revealed map is put in the middle: 25 - 10 / 2 = 20, and index 3 stops at 0.
    // At scroll 18 the rows 18 to 27 already show index 25, so the list stays still. Without a
    // request clamping alone applies: 12 maps in 10 rows allow at most 2.
    const Case cases[] = {
        {"index 25 revealed", 40, 25, true, 0, 20, true},
        {"index 3 revealed", 40, 3, true, 30, 0, true},
        {"visible map stays", 40, 25, true, 18, 18, true},
        {"no request, no jump", 40, 25, false, 0, 0, true},
        {"50 clamps to 2 with 12 maps", 12, 0, false, 50, 2, true},
        {"8 maps: 0, no bar", 8, 0, false, 50, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l = sample_launcher();
        l.maps.clear();
        for (std::size_t i = 0; i < c.maps; ++i)
            l.maps.push_back(fmt::format("BH-Map{}", i));
        // The lower case name must still find "BH-Map25", so the chosen map is looked up without
        // regard to case.
        l.choices.map = fmt::format("bh-map{}", c.chosen);
        l.reveal_map = c.reveal;
        l.maps_scroll = c.scroll;
        const GuiPainter p = paint_once(gui, l, 1280, h);
        EXPECT_EQ(l.maps_scroll, c.want);
        // The request counts for one frame. If it stayed set, the list would jump back whenever
        // the player scrolled the chosen map out of view.
        EXPECT_FALSE(l.reveal_map);
        EXPECT_EQ(hits_starting(p, "map:"), std::min<std::size_t>(10, c.maps));
        // The id carries the map's index in the whole list, not its row, so a click after
        // scrolling still means the right map.
        EXPECT_EQ(has_hit(p, fmt::format("map:{}", c.want)), true);
        // A right edge of 0 stands for a track that was not drawn: eight maps fit into ten rows.
        EXPECT_EQ(extent(p, "MapTrack").x1 > 0, c.bar);
        // The highlight belongs to the map and scrolls away with it. With 12 maps and scroll 2,
        // the chosen index 0 is out of view.
        const bool chosen_shown = c.chosen >= c.want && c.chosen < c.want + 10;
        EXPECT_EQ(colours_of(p, "MapChosen").size(), chosen_shown ? 1u : 0u);
    }
}

// The rotation view lists the entries in play order with arrows to move them, along with the
// installed maps that can be added.
TEST(LauncherScreen, RotationRowsArrowsAndWarnings)
{
    const auto gui = sized_gui();
    struct Case {
        const char* name;
        std::vector<std::string> rotation;
        std::vector<std::string> present, absent;
        // The first entry cannot go up and the last cannot go down, so a filled rotation has two
        // dimmed arrows. A single entry has both of them on its own row.
        std::size_t dimmed;
    };
    const Case cases[] = {
        {"two entries",
         {"BH-Farm", "Sample"},
         {"rot.toggle:BH-Farm", "rot.down:0", "rot.up:1", "rot.toggle:BH-Manor", "rot.reset", "spin:map_vote:1"},
         {"rot.up:0", "rot.down:1"},
         2},
        {"not installed", {"Nowhere"}, {"rot.toggle:Nowhere"}, {"rot.up:0", "rot.down:0"}, 2},
        {"empty", {}, {"rot.toggle:BH-Farm", "rot.toggle:Sample"}, {"rot.none"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l = sample_launcher();
        l.show_rotation = true;
        l.choices.map_list = c.rotation;
        const GuiPainter p = paint_once(gui, l);
        const auto ids = hit_ids(p);
        for (const std::string& id : c.present)
            EXPECT_THAT(ids, Contains(id));
        for (const std::string& id : c.absent)
            EXPECT_THAT(ids, Not(Contains(id)));
        EXPECT_EQ(colours_of(p, "RotArrowOff").size(), c.dimmed);
        // Each entry has two boxes that do nothing, whether its arrows are live or dimmed.
        EXPECT_EQ(hits_starting(p, "rot.none"), 2 * c.rotation.size());
        EXPECT_EQ(text_of(p, "RotEmpty").empty(), !c.rotation.empty());
        EXPECT_EQ(text_of(p, "mapview:rotation.Caption"), fmt::format("Rotation ({})", c.rotation.size()));
        // The two views share the map box, so the starting maps must not be clickable behind the
        // rotation.
        EXPECT_FALSE(has_hit(p, "map:0"));
    }
    Launcher l = sample_launcher();
    l.show_rotation = true;
    // A rotation may name a map that is not installed. It stays listed, marked in amber, and can
    // still be toggled off.
    l.choices.map_list = {"Nowhere"};
    const GuiPainter p = paint_once(gui, l);
    EXPECT_THAT(text_of(p, "RotName"), ::testing::StartsWith("1. Nowhere (not installed)"));
    EXPECT_EQ(colours_of(p, "RotName'")[0], draw::WARNING_AMBER);
    // The toggle box comes before the arrows' boxes of its row.
    const auto ids = hit_ids(p);
    const auto toggle = std::ranges::find(ids, "rot.toggle:Nowhere");
    ASSERT_NE(toggle, ids.end());
    EXPECT_EQ(*(toggle + 1), "rot.none");
    EXPECT_EQ(*(toggle + 2), "rot.none");
}

// When joining, the host decides the map and game settings, so none of them may be clickable and
// only what the host answered is shown.
TEST(LauncherScreen, JoinModeMapBoxShowsTheHostAnswerOnly)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.play = PlayMode::join;
    l.choices.address = "h";
    const GuiPainter quiet = paint_once(gui, l);
    // The prefix "map" without a colon also covers the boxes that switch between the two map
    // views.
    EXPECT_EQ(hits_starting(quiet, "map"), 0u);
    EXPECT_EQ(hits_starting(quiet, "rot."), 0u);
    EXPECT_EQ(hits_starting(quiet, "spin:map_vote"), 0u);
    EXPECT_FALSE(text_of(quiet, "MapJoin").empty());
    EXPECT_TRUE(text_of(quiet, "HostAnswer").empty());
    EXPECT_EQ(extent(quiet, "MapList").x1 > 0, false);
    // The answer is kept with the address it came from, here the same "h" that is in the address
    // field.
    l.host_info = std::pair{std::string("h"), std::string("Sample - waves short Normal - 1/6 players")};
    const GuiPainter answered = paint_once(gui, l);
    // Glyphs of one line share their top edge, so the count of different tops is the count of
    // lines. The heading and the three parts between the dashes give 4.
    std::set<float> rows;
    for (const auto& quad : answered.quads)
        if (quad.label.starts_with("HostAnswer'"))
            rows.insert(quad.target.y0);
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_THAT(text_of(answered, "HostAnswer"), ::testing::StartsWith("Host:Sample"));
    EXPECT_EQ(text_of(answered, "GameJoin"), "Set by the host.");
    EXPECT_EQ(hits_starting(answered, "spin:mode"), 0u);
}

TEST(LauncherScreen, SettingsBoxesShrinkAndShowTheirChoices)
{
    // The row height, the gap and their sum, the step from one row to the next.
    const draw::Rows rows{20, 6, 26};
    // Eight rows and 45 fixed pixels need 8 * 26 + 45 = 253, but there are 150. The step may be at
    // most (150 - 45) / 8, rounded down 13, which splits into 10 and 3 and uses 149.
    const draw::Rows graphics = draw::shrink_rows(rows, 150, 8, 45);
    EXPECT_EQ(graphics.rh, 10);
    EXPECT_EQ(graphics.pad, 3);
    EXPECT_EQ(8 * graphics.step + 45, 149);
    // Shrinking has a floor: 12 rows in 282 - 180 = 102 pixels would allow a step of 8, but it
    // stays at 13 with rows of 10.
    const draw::Rows column = draw::shrink_rows(rows, 300 - 18, 12, 180);
    EXPECT_EQ(column.rh, 10);
    EXPECT_EQ(column.step, 13);
    // With room to spare the rows keep their size; they are never stretched.
    const draw::Rows roomy = draw::shrink_rows(rows, 600, 8, 45);
    EXPECT_EQ(roomy.step, 26);

    const auto gui = sized_gui();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Choices&);
        std::vector<std::string> present, absent;
        std::string label, text;
    };
    // A setting without effect stays visible but loses its arrows: the window size when
    // borderless, the length, difficulty and wave in debug mode, the level without a perk. The
    // value 1 has words of its own, "Off" for msaa and "Trilinear" for anisotropy.
    const Case cases[] = {
        {"borderless", [](Choices& c) { c.display = 1; }, {"spin:display:1"}, {"spin:window:1", "spin:window:-1"},
         "Spin.window.Value", "Screen size"},
        {"fullscreen with a size", [](Choices& c) { c.display = 2; c.window = std::pair{1600u, 900u}; },
         {"spin:window:1"}, {}, "Spin.window.Value", "1600 x 900"},
        {"debug mode", [](Choices& c) { c.mode = 0; }, {"spin:mode:1"},
         {"spin:length:1", "spin:difficulty:-1", "spin:wave:1"}, "Spin.mode.Value", "Debug (no waves)"},
        {"msaa 1", [](Choices& c) { c.msaa = 1; }, {}, {}, "Spin.msaa.Value", "Off"},
        {"anisotropy 1", [](Choices& c) { c.anisotropy = 1; }, {}, {}, "Spin.anisotropy.Value", "Trilinear"},
        {"anisotropy 16", [](Choices& c) { c.anisotropy = 16; }, {}, {}, "Spin.anisotropy.Value", "Anisotropic 16x"},
        {"effects default", [](Choices&) {}, {"spin:effects_resolution:1", "spin:effects_resolution:-1"}, {},
         "Spin.effects_resolution.Value", "Full"},
        {"effects quarter", [](Choices& c) { c.effects_resolution = 4; }, {}, {}, "Spin.effects_resolution.Value",
         "Quarter"},
        {"no perk", [](Choices& c) { c.perk = NO_PERK; }, {"spin:perk:1"}, {"spin:level:1"}, "Spin.perk.Value",
         "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launcher l = sample_launcher();
        c.change(l.choices);
        const GuiPainter p = paint_once(gui, l);
        for (const std::string& id : c.present)
            EXPECT_TRUE(has_hit(p, id)) << id;
        for (const std::string& id : c.absent)
            EXPECT_FALSE(has_hit(p, id)) << id;
        EXPECT_EQ(text_of(p, c.label), c.text);
    }
    // A processor device: the settings left at their defaults show what the
    // game will pick for it, a chosen one shows as chosen.
    Launcher cpu = sample_launcher();
    // The flag changes what is shown, while the choices themselves keep their default values.
    cpu.cpu_device = true;
    const GuiPainter cpu_defaults = paint_once(gui, cpu);
    EXPECT_EQ(text_of(cpu_defaults, "Spin.msaa.Value"), "Off (CPU)");
    EXPECT_EQ(text_of(cpu_defaults, "Spin.anisotropy.Value"), "Trilinear (CPU)");
    EXPECT_EQ(text_of(cpu_defaults, "Spin.effects_resolution.Value"), "Half (CPU)");
    // 8 differs from the default 4, so it counts as the player's even though no chosen flag is
    // set.
    cpu.choices.msaa = 8;
    EXPECT_EQ(text_of(paint_once(gui, cpu), "Spin.msaa.Value"), "MSAA 8x");
    // Turned back to the defaults' values, they are the player's.
    cpu.choices.msaa = 4;
    // The value 4 equals the default, so only the flag can tell a choice from an untouched
    // setting.
    cpu.choices.msaa_chosen = true;
    cpu.choices.anisotropy_chosen = true;
    cpu.choices.effects_resolution_chosen = true;
    const GuiPainter cpu_chosen = paint_once(gui, cpu);
    EXPECT_EQ(text_of(cpu_chosen, "Spin.msaa.Value"), "MSAA 4x");
    EXPECT_EQ(text_of(cpu_chosen, "Spin.anisotropy.Value"), "Anisotropic 8x");
    EXPECT_EQ(text_of(cpu_chosen, "Spin.effects_resolution.Value"), "Full");
    Launcher l = sample_launcher();
    l.choices.mode = 0;
    const GuiPainter debug = paint_once(gui, l);
    // The value itself turns grey along with the missing arrows, while the mode that caused it
    // stays white.
    EXPECT_THAT(colours_of(debug, "Spin.length.Value'"), ::testing::Each(draw::NOTE_GREY));
    EXPECT_THAT(colours_of(debug, "Spin.mode.Value'"), ::testing::Each(draw::WHITE));
}

TEST(LauncherScreen, VolumeSlidersShowTheirFractions)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.volumes.master = 0.25f;
    l.choices.volumes.effects = 0.25f;
    // The music volume was not chosen, so the slider falls back to this served value.
    l.served_music_volume = 0.5f;
    const GuiPainter p = paint_once(gui, l);
    struct Case {
        const char* key;
        std::string value;
        float fraction;
    };
    for (const Case c : {Case{"master", "0.25", 0.25f}, Case{"effects", "0.25", 0.5f}, Case{"music", "0.50", 1.0f}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(text_of(p, fmt::format("Audio.{}.Value", c.key)), c.value);
        const auto hit = std::ranges::find_if(p.hits, [&](const auto& h) {
            return h.id == fmt::format("volume.slider:{}", c.key);
        });
        ASSERT_NE(hit, p.hits.end());
        const Rect knob = extent(p, fmt::format("volume.slider:{}.Knob", c.key));
        const float w = hit->rect.x1 - hit->rect.x0;
        const float g = knob.x1 - knob.x0;
        // The knob's left edge moves over the track's width less the knob's own, so at fraction 1
        // its right edge meets the end of the track and does not pass it.
        EXPECT_NEAR(knob.x0, hit->rect.x0 + c.fraction * (w - g), 0.01f);
    }
}

// The pictures take the space left under the player rows and are dropped when it is too small.
TEST(LauncherScreen, PicturesBelowThePlayerRows)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.perk = 0;
    const GuiPainter p = paint_once(gui, l);
    EXPECT_EQ(colours_of(p, "PerkIcon").size(), 1u);
    EXPECT_EQ(colours_of(p, "Portrait").size(), 1u);
    // A 64 x 128 portrait keeps its shape.
    const Rect portrait = extent(p, "Portrait");
    // The height is twice the width whatever size the picture is fitted to.
    EXPECT_NEAR((portrait.y1 - portrait.y0) / (portrait.x1 - portrait.x0), 2.0f, 0.01f);
    l.choices.perk = NO_PERK;
    // The character is found without regard to case, but the caption shows the chosen text as it
    // is, with blanks for underscores.
    l.choices.character = "veverede_rariv";
    const GuiPainter none = paint_once(gui, l);
    EXPECT_TRUE(colours_of(none, "PerkIcon").empty());
    EXPECT_EQ(colours_of(none, "Portrait").size(), 1u);
    EXPECT_EQ(text_of(none, "Spin.character.Value"), "veverede rariv");
    // Too low a window leaves no room for either.
    l.choices.perk = 0;
    const GuiPainter low = paint_once(gui, l, 1280, 420);
    EXPECT_TRUE(colours_of(low, "PerkIcon").empty());
    EXPECT_TRUE(colours_of(low, "Portrait").empty());
    // With no characters to step through the spin has no arrows.
    l.characters.clear();
    EXPECT_FALSE(has_hit(paint_once(gui, l), "spin:character:1"));
}

// An install without usable fonts must still leave a launcher that can be operated, so the boxes
// may not depend on anything being painted.
TEST(LauncherScreen, WithoutFontsRowsCollapseButEveryBoxStaysClickable)
{
    game::menus::gui::Gui gui = gui_fixture::synthetic_gui();
    gui.fonts.clear();
    gui.font_names.clear();
    // Filled areas need the white texture, so without it the map list leaves no quads at all.
    gui.white.reset();
    Launcher l = sample_launcher();
    l.maps_scroll = 7;
    const GuiPainter p = paint_once(gui, l);
    // Rows without height all fit at once. The largest number stands for that, where dividing by
    // the row height would not work.
    EXPECT_EQ(l.maps_visible, std::numeric_limits<std::uint64_t>::max());
    // Since every row is visible there is nothing to scroll, and the 7 is clamped to 0.
    EXPECT_EQ(l.maps_scroll, 0u);
    EXPECT_EQ(hits_starting(p, "map:"), 3u);
    for (const char* id : {"play:solo", "focus:name", "spin:perk:1", "focus:extra", "quit", "launch"})
        EXPECT_TRUE(has_hit(p, id)) << id;
    EXPECT_TRUE(colours_of(p, "MapList").empty());
    l.show_rotation = true;
    paint_once(gui, l);
    EXPECT_EQ(l.rotation_visible, std::numeric_limits<std::uint64_t>::max());
}

TEST(LauncherScreen, CursorHoverAndTheFrameOrder)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    // A position left of the window counts as no cursor, so nothing may be hovered.
    const GuiPainter away = paint_once(gui, l, 1280, 800, glm::dvec2{-5, 10});
    EXPECT_FALSE(away.has_cursor);
    EXPECT_TRUE(colours_of(away, "MapHover").empty());
    ASSERT_GE(away.quads.size(), 3u);
    // The frame is the first quad, so everything else is painted on top of it.
    EXPECT_TRUE(away.quads.front().label.starts_with("Frame"));
    const auto map0 = std::ranges::find_if(away.hits, [](const auto& h) { return h.id == "map:0"; });
    ASSERT_NE(map0, away.hits.end());
    // Two pixels inside the box found in the frame before. This relies on the layout being the
    // same in both frames.
    const GuiPainter over = paint_once(gui, l, 1280, 800, glm::dvec2{map0->rect.x0 + 2, map0->rect.y0 + 2});
    EXPECT_EQ(colours_of(over, "MapHover").size(), 1u);
    // Frame, title bar, title, then the boxes in their order.
    std::vector<std::string> boxes;
    // Repeats in a row are kept once, since a box has several quads. A box painted again after
    // another one would appear twice and fail the comparison.
    for (const auto& quad : away.quads)
        for (const char* name : {"Frame[", "TitleBar[", "Title'", "Play[", "Player[", "Graphics[", "Map[", "Game[",
                                 "Sound, menus[", "Audio[", "Controls["})
            if (quad.label.starts_with(name) && (boxes.empty() || boxes.back() != name))
                boxes.push_back(name);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Frame[", "TitleBar[", "Title'", "Play[", "Player[", "Graphics[", "Map[",
                                               "Game[", "Sound, menus[", "Audio[", "Controls["}));
}

// The label on the screen and the argument passed to the game come from the same choice and must
// not drift apart.
TEST(LauncherScreen, TheTraderLabelNamesTheMenuPlaySends)
{
    const auto gui = sized_gui();
    struct Case {
        const char* value;
        std::string label;
        bool sends_nu;
    };
    for (const Case& c : {Case{"bh", "BH classic", false}, Case{"nu", "NuMenu (new)", true}}) {
        SCOPED_TRACE(c.value);
        Launcher l = sample_launcher();
        ASSERT_TRUE(apply_choice(l.choices, "trader", c.value));
        EXPECT_EQ(text_of(paint_once(gui, l), "Spin.trader.Value"), c.label);
        const auto args = choices_to_args(l.choices, false);
        ASSERT_TRUE(args.has_value());
        // Only the new menu needs an argument; the classic one is sent by leaving it out.
        EXPECT_EQ(std::ranges::find(*args, "--trader-menu") != args->end(), c.sends_nu);
    }
}

// The default starting map may be missing from an install. The launcher does not pick another in
// its place but asks the player to.
TEST(LauncherScreen, AStartingMapTheInstallLacksHighlightsNothingAndRefusesPlay)
{
    const auto gui = sized_gui();
    Launcher l = sample_launcher();
    l.choices.map = "BH-WestLondon";
    const GuiPainter p = paint_once(gui, l);
    EXPECT_EQ(text_of(p, "Status"), "BH-WestLondon is not installed: pick a map");
    EXPECT_FALSE(has_hit(p, "launch"));
    EXPECT_TRUE(colours_of(p, "MapChosen").empty());
    EXPECT_EQ(colours_of(p, "PlayDisabled"), std::vector<std::uint32_t>{draw::DIMMER});
    // Another case than the listed "Sample" is enough for both the play check and the highlight.
    l.choices.map = "sample";
    const GuiPainter chosen = paint_once(gui, l);
    EXPECT_TRUE(has_hit(chosen, "launch"));
    EXPECT_EQ(colours_of(chosen, "MapChosen").size(), 1u);
    EXPECT_TRUE(text_of(chosen, "Status").empty());
}

// The preview's lines, top to bottom: the glyphs of each row of "Command" quads.
std::vector<std::string> command_lines(const GuiPainter& painter)
{
    // Keyed by the top edge and therefore sorted downwards, while the glyphs of a line are added
    // in drawing order. "Command'" is 8 characters and the closing apostrophe one more, which is
    // why 9 come off the length.
    std::map<float, std::string> rows;
    for (const auto& quad : painter.quads)
        if (quad.label.starts_with("Command'"))
            rows[quad.target.y0] += quad.label.substr(8, quad.label.size() - 9);
    std::vector<std::string> lines;
    for (const auto& [y, line] : rows)
        lines.push_back(line);
    return lines;
}

// Long extra arguments must not push the help line out of the frame, so the preview is cut at two
// lines at each of these window sizes.
TEST(LauncherScreen, TheCommandPreviewTakesTwoLinesAndTheHelpLineStaysInTheFrame)
{
    const auto gui = sized_gui();
    const std::string words = "--frames 30 --window 640x480 --seed 7 --log logs/a-long-name-for-the-log.log";
    // Nothing, one set of arguments, four sets, and a single word of 400 characters that has no
    // blank to wrap at.
    const std::string extras[] = {"", words, words + " " + words + " " + words + " " + words, std::string(400, 'x')};
    // Noted along the way so that the end of the test can tell whether both outcomes really
    // occurred.
    bool cut_seen = false, whole_seen = false;
    for (const auto& [w, h] : {std::pair{1280u, 800u}, std::pair{1280u, 720u}, std::pair{800u, 600u},
                               std::pair{640u, 480u}}) {
        for (const std::string& extra : extras) {
            SCOPED_TRACE(fmt::format("{} extra characters at {}x{}", extra.size(), w, h));
            Launcher l = sample_launcher();
            l.choices.extra = extra;
            Options options;
            // These two options come from the launcher's own start. "--settings s.txt" ends the
            // command, so a preview that was not cut can be recognised by its last words.
            options.mute = true;
            options.settings = "s.txt";
            const GuiPainter p = paint_with(gui, l, options, w, h);
            // What PLAY would run, and the lines it takes in full.
            const std::string command = "Command: havenrun " + join_args(*play_args(l.choices, options));
            ASSERT_NE(command.find(" --mute "), std::string::npos) << command;
            ASSERT_TRUE(command.ends_with(" --settings s.txt")) << command;
            const float cw = 0.93f * static_cast<float>(w);
            // The line count of the uncut text, wrapped with the same face and width as the
            // preview, gives the expected count without a fixed number per window size.
            const std::size_t full = game::menus::gui::wrap_text(p, draw::faces_for_width(static_cast<float>(w)).small,
                                                                 command, cw).size();
            const std::vector<std::string> lines = command_lines(p);
            ASSERT_EQ(lines.size(), std::min<std::size_t>(full, 2)) << fmt::format("{}", fmt::join(lines, "|"));
            // The 400 characters are wider than any of these windows, so that word is cut however
            // many lines the wrapping reports.
            const bool cut = full > 2 || extra.size() == 400;
            EXPECT_EQ(lines.back().ends_with("..."), cut) << lines.back();
            if (!cut) {
                EXPECT_TRUE(lines.back().ends_with(" --settings s.txt")) << lines.back();
            }
            (cut ? cut_seen : whole_seen) = true;
            const float frame_bottom = 0.98f * static_cast<float>(h);
            // The apostrophe limits both extents to glyphs, so backgrounds with the same label do
            // not count.
            const Rect help = extent(p, "Help'");
            const Rect preview = extent(p, "Command'");
            // A help line that was not drawn would have no height and could pass the next check by
            // accident.
            EXPECT_GT(help.y1, help.y0);
            EXPECT_LE(help.y1, frame_bottom) << "the help line inside the frame";
            EXPECT_GE(help.y0, preview.y1) << "below the preview";
            // The content ends at 0.965 of the width, and half a pixel is allowed for rounding.
            EXPECT_LE(preview.x1, 0.965f * static_cast<float>(w) + 0.5f) << "the preview inside the content width";
        }
    }
    // Without this the test could pass with every preview cut, or none, and leave one branch
    // unchecked.
    EXPECT_TRUE(cut_seen && whole_seen);
}

TEST(LauncherScreen, PreviewLinesEndInAnEllipsisWhenCut)
{
    const auto gui = sized_gui();
    const GuiPainter painter = game::menus::gui::build_painter(gui, gui_fixture::window_of(1280, 800));
    const std::string face = "QVFonts.QVBtsrmVr10"; // 9 px a character, a blank 6
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    };
    // In 60 pixels "aa bb" takes 42 and fits, while "aaaa bbbb" takes 78 and wraps. When more text
    // follows the second line, letters make way for the dots: "bbbb..." would need 63, "bbb..."
    // takes 54. A single word of 81 pixels is cut the same way, not broken over two lines.
    const Case cases[] = {
        {"fits", "aa bb", {"aa bb"}},
        {"two lines", "aaaa bbbb", {"aaaa", "bbbb"}},
        {"a third line is cut", "aaaa bbbb cccc", {"aaaa", "bbb..."}},
        {"a long word is cut", "aaaaaaaaa", {"aaa..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw::preview_lines(painter, face, c.text, 60.0f), c.want);
    }
}

TEST(LauncherDisplayModes, SizeLists)
{
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        render::gpu::Monitor monitor;
        Sizes want;
    };
    render::gpu::Monitor two_rates;
    two_rates.width = 1920;
    two_rates.height = 1080;
    // Width, height, colour depth and the rate in thousandths of a hertz. The same size at two
    // rates must give one entry.
    two_rates.modes = {{1920, 1080, 24, 60000}, {1920, 1080, 24, 50000}, {1280, 720, 24, 60000}};
    render::gpu::Monitor equal_areas;
    equal_areas.width = 0;
    equal_areas.height = 0;
    // 1200 x 1200 and 1600 x 900 are both 1440000 pixels, so the area alone cannot order them.
    equal_areas.modes = {{1200, 1200, 24, 0}, {1600, 900, 24, 0}, {0, 600, 24, 0}};
    const Case cases[] = {
        {"two refresh rates", two_rates, {{1920, 1080}, {1280, 720}}},
        {"equal areas, the wider first; empty sizes left out", equal_areas, {{1600, 900}, {1200, 1200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitor_sizes(c.monitor), c.want);
    }
    Launcher l;
    // The fixed sizes stand in until a monitor is known.
    l.window_sizes = fixed_window_sizes();
    MonitorWatch watch;
    // A monitor at the first try replaces the whole list, sets the desktop size and ends the
    // watch.
    read_monitor_list(l, &two_rates, watch);
    EXPECT_TRUE(watch.done);
    EXPECT_EQ(l.window_sizes, (Sizes{{1920, 1080}, {1280, 720}}));
    EXPECT_EQ(l.desktop_size, (std::pair{1920u, 1080u}));
    Launcher none;
    none.window_sizes = fixed_window_sizes();
    MonitorWatch waiting;
    // The monitor may be reported late, so 60 tries without one still leave the watch open. The
    // next one gives up and keeps the fixed sizes, with no desktop size to go by.
    for (int i = 0; i < 60; ++i)
        read_monitor_list(none, nullptr, waiting);
    EXPECT_FALSE(waiting.done);
    read_monitor_list(none, nullptr, waiting);
    EXPECT_TRUE(waiting.done);
    EXPECT_EQ(none.window_sizes, fixed_window_sizes());
    EXPECT_FALSE(none.desktop_size);
}

// The rate logged is the desktop's own, not a listed mode's of the same size.
TEST(LauncherDisplayModes, TheRefreshRateIsTheDesktops)
{
    render::gpu::Monitor monitor;
    monitor.name = "Farm";
    monitor.primary = true;
    monitor.width = 1920;
    monitor.height = 1080;
    // The first mode of the desktop's size has 144 Hz, so taking the rate from the list would show
    // up in both cases.
    monitor.modes = {{1920, 1080, 24, 144000}, {1920, 1080, 24, 60000}};
    struct Case {
        const char* name;
        std::uint32_t desktop_millihertz;
        const char* want;
    };
    const Case cases[] = {
        {"the desktop runs at 60 Hz", 60000, "refresh_hz=60.00"},
        {"the desktop reports no rate", 0, "refresh_hz=0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.refresh_millihertz = c.desktop_millihertz;
        // The capture has to exist before the monitor is read, or the event is missed. Being made
        // anew in each pass, it holds one case's event.
        const auto events = havenrun::capture_events();
        Launcher l;
        MonitorWatch watch;
        read_monitor_list(l, &monitor, watch);
        // One event per reading. It counts two video modes but one size, since the rates are
        // merged.
        EXPECT_EQ(events.fields_of("launcher_display_modes"),
                  std::vector<std::string>{fmt::format("monitor=\"Farm\" primary=true desktop=1920x1080 {} "
                                                       "video_modes=2 sizes=1 source=monitor [1920x1080]",
                                                       c.want)});
    }
}

// The launcher finds its textures by position, so the order is fixed: seven perk icons by perk
// code, then the portraits.
TEST(LauncherSetUp, TexturesArePerkIconsThenNamedPortraits)
{
    // The names follow the order of the codes asked for, not the order of the codes themselves.
    EXPECT_EQ(collect_names({6, 0}), (std::vector<std::string>{"Bleakhaven2HUD.Perk_Icons.Perk_Demolition",
                                                               "BleakhavenHUD.Perks.Perk_Medic"}));
    Launcher l;
    l.characters = {{"A", "Portraits.A"}, {"B", ""}, {"C", "Portraits.C"}};
    const auto names = launcher_textures(l);
    // Seven icons and two portraits. B has no portrait name and is skipped, so C's picture moves
    // up to index 8 and positions do not match the character list.
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[0], "BleakhavenHUD.Perks.Perk_Medic");
    EXPECT_EQ(names[7], "Portraits.A");
    EXPECT_EQ(names[8], "Portraits.C");
    EXPECT_EQ(screenshot_path(17, 3), "work/screenshots/launcher-17-3.png");
}

TEST(LauncherDump, FormatRectsRoundsEachCorner)
{
    // Halves round away from zero: 20.5 becomes 21 and -0.5 becomes -1, while 10.4 goes to 10 and
    // 99.6 to 100. An id may hold a colon itself, as "map:0" does.
    const std::vector<game::menus::gui::GuiHit> boxes = {{"launch", {10.4f, 20.5f, 99.6f, -0.5f}},
                                                         {"map:0", {0, 0, 1, 1}}};
    EXPECT_EQ(game::menus::format_rects(boxes),
              (std::vector<std::string>{"launch:(10,21)-(100,-1)", "map:0:(0,0)-(1,1)"}));
}

} // namespace
} // namespace launcher

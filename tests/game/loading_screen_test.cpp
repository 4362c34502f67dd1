// The loading screen: its ini and Latin-1 readers, the page a show builds
// from the install (seeded generator), the layout by window size, the quads of
// a page, the slots and the handshake with travel.
#include "base/random.hpp"
#include "game/loading_screen.hpp"
#include "game/loading_screen_text.hpp"
#include "game/menus/gui_text.hpp"
#include "base/event_log.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace game::loading_screen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace t = pkg_assets::testing;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ini_section returns the pairs in file order with keys in lower case and repeats kept, which is
// what lets a section list several backgrounds.
TEST(LoadingScreenText, ReadsTheSectionsPairs)
{
    struct Case {
        const char* name;
        std::string text;
        Pairs pairs;
    };
    // The bytes C2 A0 and C2 85 are UTF-8 for the no-break space and the next-line character,
    // which count as blanks here. In the row without comment syntax, ";K" becomes the key ";k",
    // "#x" has no equals sign and adds nothing, and "=e" gives an empty key.
    const Case cases[] = {
        {"the header's letter case does not matter", "[guiv9x.vexonserverloading]\nA=1\n", {{"a", "1"}}},
        {"blanks inside the brackets do", "[ GUIV9x.VexonServerLoading ]\nA=1\n", {}},
        {"carriage returns end lines as line feeds do", "[GUIV9x.VexonServerLoading]\r\nA=1\r\nB=2\r\n",
         {{"a", "1"}, {"b", "2"}}},
        {"keys differing in case and blanks both stay", "[GUIV9x.VexonServerLoading]\nBackgrounds=x\n  backgrounds = y\n",
         {{"backgrounds", "x"}, {"backgrounds", "y"}}},
        {"values are trimmed, inner blanks kept", "[GUIV9x.VexonServerLoading]\nK=  a b = c;  \n", {{"k", "a b = c;"}}},
        {"a line without = adds nothing", "[GUIV9x.VexonServerLoading]\njust words\nK=v\n", {{"k", "v"}}},
        {"no comment syntax", "[GUIV9x.VexonServerLoading]\n;K=v\n#x\n=e\n", {{";k", "v"}, {"", "e"}}},
        {"other sections are skipped, repeats count", "[GUIV9x.VexonServerLoading]\nA=1\n[Other]\nB=2\n"
                                                      "[GUIV9x.VexonServerLoading]\nC=3",
         {{"a", "1"}, {"c", "3"}}},
        {"Latin-1 blanks trim too", "\xC2\xA0[GUIV9x.VexonServerLoading]\xC2\x85\nA=1\xC2\xA0\n", {{"a", "1"}}},
        {"a bracket alone is no header", "[\nA=1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini_section(c.text, "GUIV9x.VexonServerLoading"), c.pairs);
    }
}

TEST(LoadingScreenText, ReadsFilesByteForByteAsLatin1)
{
    const t::TempDir dir;
    // Byte E9 is e acute in Latin-1 and becomes C3 A9 in UTF-8. A missing file reads as empty
    // text, so callers get no pairs instead of an error.
    std::ofstream(dir.path() / "a.int", std::ios::binary) << "Caf\xE9";
    EXPECT_EQ(read_latin1_text(dir.path() / "a.int"), "Caf\xC3\xA9");
    EXPECT_EQ(read_latin1_text(dir.path() / "missing.int"), "");
    EXPECT_TRUE(ini_section(read_latin1_text(dir.path() / "missing.int"), "LevelSummary").empty());
}

TEST(LoadingScreenTexts, BackgroundsHintsAndMapNames)
{
    // An empty value stays in the list as an entry that can be picked. Without the key the
    // built-in list applies, in which loadingscreen2 stands twice and must not be reduced to one.
    EXPECT_THAT(read_backgrounds("[GUIV9x.VexonServerLoading]\nBackgrounds=A.B\nbackgrounds=\nBACKGROUNDS=C.D\n"),
                ElementsAre("A.B", "", "C.D"));
    EXPECT_THAT(read_backgrounds(""), ElementsAre("v9xMenus.Loading.loadingscreen1", "v9xMenus.Loading.loadingscreen2",
                                                  "v9xMenus.Loading.loadingscreen2", "v9xMenus.Loading.loadingscreen4"));
    struct Hints {
        const char* name;
        std::string value;
        std::vector<std::string> hints;
    };
    // Hints are the quoted parts of the value: in ("",x"b") the x outside the quotes is dropped,
    // and the empty text counts. A backslash takes the next character as it is, so at the end of
    // the text there is nothing to take. The second BHHints key added to every row must be
    // ignored.
    const Hints hints[] = {
        {"two texts, the second with escaped quotes", R"(("Weld doors.","Say \"Go!\" now"))",
         {"Weld doors.", "Say \"Go!\" now"}},
        {"an empty text counts", R"(("",x"b"))", {"", "b"}},
        {"a text open at the end is kept", R"(("open)", {"open"}},
        {"a backslash at the very end adds nothing", "(\"a\\", {"a"}},
    };
    for (const Hints& c : hints) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_hints("[BHGameType]\nBHHints=" + c.value + "\nBHHints=(\"second key\")\n"), c.hints);
    }
    EXPECT_TRUE(read_hints("[BHGameType]\nOther=(\"a\")\n").empty());

    struct Name {
        const char* map;
        const char* name;
    };
    // The name is what follows the last slash or backslash, without its last extension: a.b.c
    // gives a.b. A dot or slash at the very start cuts nothing, so .hidden and /x stay whole.
    const Name names[] = {
        {"BH-Manor", "BH-Manor"},           {"Maps/BH-Manor.rom", "BH-Manor"}, {"C:\\Maps\\BH-Manor.rom", "BH-Manor"},
        {".hidden", ".hidden"},            {"a.b.c", "a.b"},                   {"/x", "/x"},
    };
    for (const Name& n : names)
        EXPECT_EQ(map_package_name(n.map), n.name) << n.map;
}

TEST(LoadingScreenTexts, TheSeedComesFromTheWallClock)
{
    using namespace std::chrono;
    // Seconds and nanoseconds are combined by exclusive or, here to 0x1D3B5977, and the lowest bit
    // is then set so that the seed is never 0, a state xorshift can't leave. The clock before the
    // epoch below gives 1.
    EXPECT_EQ(clock_seed(system_clock::time_point(seconds(0x12345678) + nanoseconds(0x0F0F0F0F))),
              (0x12345678u ^ 0x0F0F0F0Fu) | 1u);
    EXPECT_EQ(clock_seed(system_clock::time_point(seconds(-5))), 1u);
}

// An install with two backgrounds, hints, and maps with and without a level summary.
class LoadingPages : public ::testing::Test {
protected:
    // Shot is 40 wide and Other 30, so a test can tell from the width which one was picked. M1 has
    // a plain screenshot with title and author, M2 a sequence without texts, and M3 a package
    // without a level summary.
    LoadingPages()
    {
        t::PackageWriter pics;
        texture(pics, "Back", 1030, 770);
        const std::int32_t shot = texture(pics, "Shot", 40, 20);
        const std::int32_t other = texture(pics, "Other", 30, 10);
        t::PropertyWriter show(pics), fade(pics), sequence(pics);
        show.add_object("Material", shot);
        fade.add_object("Material", other);
        // The item order, Shot then Other, is the index that the sequence pick refers to.
        sequence.add_struct_array("SequenceItems", {show, fade});
        pics.add_export({.class_ref = pics.import_class("Engine", "MaterialSequence"), .name = "Seq",
                         .data = sequence.bytes()});
        install_.package("Textures", "Pics.utx", pics.build());
        map("M1", "Texture", "Shot", "Summary Title", "Ann");
        map("M2", "MaterialSequence", "Seq", "", "");
        install_.package("Maps", "M3.rom", t::PackageWriter().build());
    }
    std::int32_t texture(t::PackageWriter& writer, const std::string& name, std::uint32_t w, std::uint32_t h)
    {
        t::PropertyWriter p(writer);
        p.add_byte("Format", 5);
        return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = name,
                                  .data = t::concat({p.bytes(), t::mip_list({{t::ByteVec(std::size_t{w} * h * 4, 90),
                                                                                w, h}})})});
    }
    // An empty title or author leaves the property out altogether. shot_class must be the class
    // that shot has in Pics, because the import carries it.
    void map(const std::string& name, const char* shot_class, const char* shot, const char* title, const char* author)
    {
        t::PackageWriter writer;
        const std::int32_t picture =
            writer.add_import({"Engine", shot_class, writer.add_import({"Core", "Package", 0, "Pics"}), shot});
        t::PropertyWriter p(writer);
        if (*title)
            p.add_string("Title", title);
        if (*author)
            p.add_string("Author", author);
        p.add_object("ScreenShot", picture);
        writer.add_export({.class_ref = writer.import_class("Engine", "LevelSummary"), .name = "LevelSummary",
                           .data = p.bytes()});
        install_.package("Maps", name + ".rom", writer.build());
    }
    // backgrounds takes whole lines, key included, while hints is just the value after BHHints=. A
    // screen reads these texts once, so this has to run before its first show.
    void texts(std::string_view backgrounds, std::string_view hints)
    {
        install_.file("System/defuser.ini", "[GUIV9x.VexonServerLoading]\n" + std::string(backgrounds));
        install_.file("System/BHMod.int", "[BHGameType]\nBHHints=" + std::string(hints) + "\n");
    }
    // Drives the requests of one frame without an app; 7 is the frame number that the log lines
    // repeat.
    void show(std::vector<std::string> maps, std::size_t hides = 0)
    {
        handle_requests(screen_, maps, hides, install_.root(), images_, 7);
    }

    // dir_ must be declared before install_, whose initialiser uses its path.
    t::TempDir dir_;
    t::InstallWriter install_{dir_.path() / "game"};
    // The fixed seed lets a test repeat the picks with xorshift32.
    LoadingScreen screen_{.rng = 12345};
    core::Assets<render::gpu::Image> images_;
    havenrun::EventCapture events_;
};

TEST_F(LoadingPages, AHideWinsOverTheShowsOfItsFrame)
{
    texts("Backgrounds=Pics.Back\n", "(\"Hint\")");
    show({}, 1);
    EXPECT_THAT(events_.fields_of("loading_screen_hide"), ElementsAre("ignored=not_shown frame=7"));
    // The hide also cancels a show of the same frame: no page is built, and the hide is logged as
    // ignored. Of several shows in one frame, as below, the last wins.
    show({"M1"}, 1);
    EXPECT_FALSE(screen_.page);
    EXPECT_FALSE(events_.has("loading_screen_show"));
    show({"M2", "M1"});
    ASSERT_TRUE(screen_.page);
    EXPECT_EQ(screen_.page->map, "M1");
    // Nothing is drawn in this test, so the count that the hide logs is set by hand.
    screen_.page->frames_shown = 4;
    show({}, 1);
    EXPECT_FALSE(screen_.page);
    EXPECT_THAT(events_.fields_of("loading_screen_hide"),
                ElementsAre("ignored=not_shown frame=7", "ignored=not_shown frame=7", "map=M1 frames_shown=4 frame=7"));
}

TEST_F(LoadingPages, APageHasItsBackgroundHintTitleAuthorAndPreview)
{
    texts("Backgrounds=Pics.Back\n", R"(("One","Say \"Go\" now"))");
    install_.file("System/M1.int", "[LevelSummary]\nTitle=\"File Title\"\n");
    show({"Maps/M1.rom"});
    // One generator step picks the background, even from a list of one, and the next picks the
    // hint. The state left behind must be x2, so an added pick shows up here.
    const std::uint32_t x1 = base::random::xorshift32(12345), x2 = base::random::xorshift32(x1);
    ASSERT_TRUE(screen_.page);
    const LoadingPage& page = *screen_.page;
    EXPECT_EQ(page.map, "Maps/M1.rom");
    EXPECT_EQ(page.map_name, "M1");
    EXPECT_EQ(page.hint, x2 % 2 ? "Say \"Go\" now" : "One");
    // The title in System/M1.int goes before the summary's title, while the author, missing from
    // that file, comes from the package.
    EXPECT_EQ(page.title, "File Title");
    EXPECT_EQ(page.author, "Ann");
    EXPECT_EQ(screen_.rng, x2);
    ASSERT_TRUE(page.background && page.preview);
    EXPECT_EQ(screen_.images[*page.preview].width, 40.0f);
    EXPECT_THAT(events_.fields_of("loading_screen_texts"),
                ElementsAre("backgrounds=[Pics.Back] hints=2 rng_seed=12345"));
    EXPECT_THAT(events_.fields_of("loading_screen_show"),
                ElementsAre(StartsWith("map=Maps/M1.rom background=Pics.Back texels=1030x770 picks=1 "
                                       "text=\". . . LOADING\" map_name=\"M1\" preview=Pics.Shot preview_texels=40x20 "
                                       "title=\"File Title\" author=\"Ann\" hint=")));
    // The texts are read once; a picture shown before is not decoded again.
    show({"M1"});
    EXPECT_EQ(events_.count("loading_screen_texts"), 1u);
    // The two pictures are Back and Shot; the second show adds none.
    EXPECT_EQ(screen_.images.size(), 2u);
}

// A text from data longer than the page's glyph slots is cut there before it is laid out,
// whole characters kept: a 1 MB title must not cost the loading screen its frame rate.
TEST_F(LoadingPages, LongTitlesAuthorsAndHintsAreCutAtThePagesSlots)
{
    // The map's text file is Latin-1: each e acute byte becomes two bytes of UTF-8.
    std::string drawn_title;
    // The limit counts characters, not bytes: the expected title has LOADING_SLOTS characters in
    // twice as many bytes.
    for (std::size_t i = 0; i < LOADING_SLOTS; ++i)
        drawn_title += "\xc3\xa9";
    const std::string long_author(5000, 'a');
    map("M4", "Texture", "Shot", "", long_author.c_str());
    texts("Backgrounds=\n", "(\"" + std::string(200000, 'h') + "\")");
    // 3000 accented letters come before the megabyte of t, so the cut falls among two-byte
    // characters and must not split one.
    install_.file("System/M4.int",
                  "[LevelSummary]\nTitle=\"" + std::string(3000, '\xe9') + std::string(1 << 20, 't') + "\"\n");
    show({"M4"});
    ASSERT_TRUE(screen_.page);
    const LoadingPage& page = *screen_.page;
    EXPECT_EQ(page.title, drawn_title);
    EXPECT_EQ(page.author, long_author.substr(0, LOADING_SLOTS));
    EXPECT_EQ(page.hint, std::string(LOADING_SLOTS, 'h'));
    // The stored list holds the cut hint as well, so later shows don't handle the long text again.
    EXPECT_EQ(screen_.hints, std::vector<std::string>{std::string(LOADING_SLOTS, 'h')});
}

TEST_F(LoadingPages, MissingPartsLeaveTheirPlaceEmpty)
{
    struct Case {
        const char* name;
        const char* backgrounds;
        const char* map;
        const char* map_text; // System/<map>.int; null: no file
        std::string want;
        const char* title;
    };
    // An empty entry means black at once and is logged as no picks, while a background that can't
    // load costs ten picks before the page stays black. M3 shows that a text file does not count
    // for a map without a level summary. In the last row an empty Title in the file hides the
    // summary's title instead of falling back on it.
    const Case cases[] = {
        {"an empty background value: black, no pick", "Backgrounds=\n", "M1", nullptr,
         "background=none(black) texels=0x0 picks=0 ", "Summary Title"},
        {"backgrounds that never load: ten picks", "Backgrounds=Pics.None\n", "M1", nullptr,
         "background=none(black) texels=0x0 picks=10 ", "Summary Title"},
        {"no level summary", "Backgrounds=\n", "M3", "[LevelSummary]\nTitle=Ignored\n",
         "preview=no_level_summary preview_texels=0x0 title=\"\" author=\"\"", ""},
        {"an empty title in the map's file wins", "Backgrounds=\n", "M1", "[LevelSummary]\nTitle=\n", "title=\"\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts over: a new LoadingScreen drops the texts and pictures already read, and
        // the text file an earlier row left for this map is removed, so that null really means no
        // file.
        events_.clear();
        screen_ = LoadingScreen{.rng = 12345};
        texts(c.backgrounds, "");
        std::filesystem::remove(install_.root() / "System" / (std::string(c.map) + ".int"));
        if (c.map_text)
            install_.file(std::filesystem::path("System") / (std::string(c.map) + ".int"), c.map_text);
        show({c.map});
        ASSERT_TRUE(screen_.page);
        EXPECT_FALSE(c.want.starts_with("background=") && screen_.page->background);
        EXPECT_EQ(screen_.page->title, c.title);
        EXPECT_EQ(screen_.page->hint, "");
        EXPECT_THAT(events_.fields_of("loading_screen_show"), ElementsAre(HasSubstr(c.want)));
    }
}

TEST_F(LoadingPages, ASequencePreviewShowsOneOfItsMaterials)
{
    texts("Backgrounds=\n", "");
    show({"M2"});
    // The empty background entry takes a step, the sequence another; there is no hint.
    const std::uint32_t x = base::random::xorshift32(base::random::xorshift32(12345));
    // An even x picks item 0, Shot, and an odd one item 1, Other; the log prints the same
    // zero-based index.
    const std::size_t i = x % 2;
    ASSERT_TRUE(screen_.page && screen_.page->preview);
    EXPECT_EQ(screen_.rng, x);
    EXPECT_EQ(screen_.images[*screen_.page->preview].width, i == 0 ? 40.0f : 30.0f);
    EXPECT_THAT(events_.fields_of("loading_screen_show"),
                ElementsAre(HasSubstr(fmt::format(" preview=\"Pics.Seq[{}_of_2]=Pics.{}\" preview_texels={} ", i,
                                                  i == 0 ? "Shot" : "Other", i == 0 ? "40x20" : "30x10"))));
}

TEST(LoadingLayout, PlacesThePageByWindowSize)
{
    struct Case {
        float w, h;
        std::string fonts[3];
        float author_y_minus_py;
    };
    // The rows for 799 and 800 fix the width at which the first two fonts step up. In these rows
    // the third font and the author's offset follow the height: 576 gives QVArial22DS and 21,
    // while 600 and more give QVArial18DS and 25.
    const Case cases[] = {
        {1280, 720, {"QVFonts.QVBtsrmVr20", "QVFontsTwo.QVArial18DS", "QVFontsTwo.QVArial18DS"}, 25},
        {1024, 576, {"QVFonts.QVBtsrmVr18", "QVFontsTwo.QVArial18DS", "QVFontsTwo.QVArial22DS"}, 21},
        {799, 600, {"QVFonts.QVBtsrmVr14", "QVFontsTwo.QVArial12DS", "QVFontsTwo.QVArial18DS"}, 25},
        {800, 600, {"QVFonts.QVBtsrmVr16", "QVFontsTwo.QVArial14DS", "QVFontsTwo.QVArial18DS"}, 25},
        {1600, 900, {"QVFonts.QVBtsrmVr22", "QVFontsTwo.QVArial22DS", "QVFontsTwo.QVArial18DS"}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const LoadingLayout layout = loading_layout(c.w, c.h);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layout.fonts[i], c.fonts[i]);
        EXPECT_EQ(layout.author_y - layout.preview.y0, c.author_y_minus_py);
        EXPECT_EQ(layout.right, 0.99f * c.w);
    }
    // The fields are rounded: right is 0.99 * 640 = 633.6, shown as 634, and loading_top is 0.48 *
    // 480 = 230.4, shown as 230. The quad count is the second argument.
    EXPECT_EQ(layout_fields(loading_layout(640, 480), 3),
              "screen=640x480 right=634 loading_top=230 map_top=288 hint=(32,384,w=595) preview=(342,20)-(616,226) "
              "fonts=[QVFonts.QVBtsrmVr14 QVFontsTwo.QVArial12DS QVFontsTwo.QVArial22DS] quads=3");
}

// Every character from 32 to 126 a glyph 8 wide and 10 high, kerning 0, on page 0.
menus::gui::GuiFont block_font(std::int32_t width = 8)
{
    menus::gui::GuiFont font;
    font.font.characters.resize(128);
    for (std::size_t c = 32; c < 127; ++c)
        font.font.characters[c] = {0, 0, width, 10, 0};
    font.pages = {0};
    return font;
}

// Neighbouring quads with the same text before the quote fold into one entry, so the result is the
// drawing order of the text groups, not of their glyphs.
std::vector<std::string> labels(const menus::gui::GuiPainter& painter)
{
    std::vector<std::string> out;
    for (const menus::gui::GuiQuad& q : painter.quads) {
        const std::string group = q.label.substr(0, q.label.find('\''));
        if (out.empty() || out.back() != group)
            out.push_back(group);
    }
    return out;
}

TEST(LoadingPaint, DrawsTheTextGroupsTheirFontsAllow)
{
    struct Case {
        const char* name;
        std::string title, author;
        std::vector<std::string> groups;
    };
    // The author depends on the title: without one, or with UnTitled, neither line is drawn. The
    // check for Anonymous respects letter case.
    const Case cases[] = {
        {"title and author", "Manor", "Ann", {"loading", "map_name", "hint", "title", "author"}},
        {"an untitled map shows neither", "UnTitled", "Ann", {"loading", "map_name", "hint"}},
        {"no title, no author line", "", "Ann", {"loading", "map_name", "hint"}},
        {"Anonymous is no author", "Manor", "Anonymous", {"loading", "map_name", "hint", "title"}},
        {"anonymous in other letters is", "Manor", "anonymous", {"loading", "map_name", "hint", "title", "author"}},
    };
    const menus::gui::GuiFont font = block_font();
    const menus::gui::GuiFont* const fonts[3] = {&font, &font, &font};
    render::gpu::WindowState window;
    window.physical_width = 1280;
    window.physical_height = 720;
    const LoadingLayout layout = loading_layout(1280, 720);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingPage page{.map = "M", .map_name = "M", .hint = "H", .title = c.title, .author = c.author};
        menus::gui::GuiPainter painter = menus::gui::build_painter(window);
        paint_page(painter, page, layout, {}, fonts);
        EXPECT_EQ(labels(painter), c.groups);
    }
    // The loading text ends at 0.99 W: 13 glyphs of 7.2 at scale 0.9.
    LoadingPage page{.map = "M", .map_name = "M"};
    menus::gui::GuiPainter painter = menus::gui::build_painter(window);
    const menus::gui::GuiFont* const only_loading[3] = {&font, nullptr, nullptr};
    paint_page(painter, page, layout, {}, only_loading);
    // The 13 characters of ". . . LOADING", blanks included, and the one of the map name make 14;
    // the page has no hint, title or author.
    ASSERT_EQ(painter.quads.size(), 14u);
    // 1267.2 - 93.6 = 1173.6, so the first glyph starts at 1174; its top is 345.6, rounded to 346.
    EXPECT_EQ(painter.quads[0].target.x0, std::round(0.99f * 1280 - 13 * 7.2f));
    EXPECT_EQ(painter.quads[0].target.y0, std::round(0.48f * 720));
}

TEST(LoadingPaint, HintLinesBreakAtBlanksAndBars)
{
    const menus::gui::GuiFont font = block_font(10); // 9 per character at scale 0.9
    struct Case {
        const char* name;
        std::string hint;
        float width;
        std::vector<std::string> lines;
    };
    // At 9 per character, "aa bb" is exactly 45 wide and still fits, so the limit is inclusive;
    // with " cc" it would be 72. A word wider than the line is kept whole.
    const Case cases[] = {
        {"words fill a line", "aa bb cc", 45, {"aa bb", "cc"}},
        {"a wider word stands alone", "aaaaaaaaaa bb", 45, {"aaaaaaaaaa", "bb"}},
        {"empty words are dropped", "  aa   bb ", 100, {"aa bb"}},
        {"two bars give an empty line", "aa||bb", 100, {"aa", "", "bb"}},
        {"an empty hint is one empty line", "", 100, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hint_lines(font, c.hint, c.width), c.lines);
    }
}

// The plugin on a 1280 x 720 window with the layout's fonts known (hand-built).
class LoadingDraw : public ::testing::Test {
protected:
    // texts_loaded, the empty background entry and the fonts stored under the layout's own names
    // spare the plugin from reading them from the directory, to which nothing has been written.
    // The fonts belong to a 1280 x 720 window; another size can ask for other names. The update at
    // the end lets the plugin run once before a test puts in its page.
    LoadingDraw()
    {
        app_.insert_resource(world::map::MapRequest{dir_.path(), "A"});
        app_.init_asset<render::gpu::Image>();
        app_.add_plugins(LoadingScreenPlugin{});
        render::gpu::WindowState window;
        window.physical_width = 1280;
        window.physical_height = 720;
        app_.world().spawn(std::move(window), render::gpu::PrimaryWindow{});
        LoadingScreen& screen = app_.world().resource_mut<LoadingScreen>();
        auto& images = app_.world().resource_mut<core::Assets<render::gpu::Image>>();
        // This is index 0, which page() uses as the background; the size is stated here because
        // the image itself is blank.
        screen.images.push_back({images.add(render::gpu::Image{}), 1030, 770});
        for (const std::string& path : loading_layout(1280, 720).fonts)
            screen.fonts[path] = block_font(1);
        screen.texts_loaded = true;
        screen.backgrounds = {""};
        app_.update();
    }
    // Puts a page in directly, without a show request. With the 13 characters of the loading text
    // it comes to name_length + 13 quads.
    void page(std::size_t name_length, bool background = false)
    {
        LoadingScreen& screen = app_.world().resource_mut<LoadingScreen>();
        screen.page = LoadingPage{.background = background ? std::optional<std::uint64_t>(0) : std::nullopt,
                                  .map = "A",
                                  .map_name = std::string(name_length, 'x')};
    }
    // Results are placed by slot.index, so the order in which the query visits the slots does not
    // matter.
    std::vector<render::gpu::Visibility> slots(std::size_t from, std::size_t to)
    {
        std::vector<render::gpu::Visibility> out(to - from);
        for (auto [slot, visibility] : core::Query<const LoadingSlot&, const render::gpu::Visibility&>(app_.world()))
            if (slot.index >= from && slot.index < to)
                out[slot.index - from] = visibility;
        return out;
    }
    render::gpu::Visibility background() { return *core::Query<const render::gpu::Visibility&, core::With<LoadingBackground>>(app_.world()).single(); }

    t::TempDir dir_;
    core::App app_;
    havenrun::EventCapture events_;
};

TEST_F(LoadingDraw, FillsSlotsAndHidesOnlyThoseInUseBefore)
{
    using render::gpu::Visibility;
    page(300 - 13, true); // with the loading text: 300 quads
    app_.update();
    EXPECT_EQ(background(), Visibility::Visible);
    const auto* back = core::Query<const render::gpu::UiImage&, core::With<LoadingBackground>>(app_.world()).single();
    // The picture is 1030 x 770, but the part drawn is 1024 x 768.
    EXPECT_EQ(back->rect, glm::vec4(0, 0, 1024, 768));
    EXPECT_EQ(slots(299, 301), (std::vector{Visibility::Inherited, Visibility::Hidden}));
    EXPECT_THAT(events_.fields_of("loading_screen_layout"), ElementsAre(HasSubstr(" quads=300")));
    // A shorter page has to hide slots 200 to 299, which the page before left visible.
    page(200 - 13);
    app_.update();
    EXPECT_EQ(slots(199, 201), (std::vector{Visibility::Inherited, Visibility::Hidden}));
    EXPECT_EQ(slots(299, 300), std::vector{Visibility::Hidden});
    const auto* black = core::Query<const render::gpu::UiImage&, core::With<LoadingBackground>>(app_.world()).single();
    EXPECT_EQ(black->color.a, 0.0f); // the node's black shows through
    // The hide message takes effect in the next update and must leave none of the 1024 slots
    // showing.
    app_.world().write_message(HideLoadingScreen{});
    app_.update();
    EXPECT_EQ(background(), Visibility::Hidden);
    EXPECT_EQ(slots(0, 1024), std::vector<Visibility>(1024, Visibility::Hidden));
}

TEST_F(LoadingDraw, APageAnnouncesItselfOnItsThirdDrawnFrame)
{
    app_.world().write_message(ShowLoadingScreen{"M1"});
    // Five frames, more than the three needed, show that the layout and the announcement are
    // logged once for the page.
    for (int frame = 0; frame < 5; ++frame)
        app_.update();
    EXPECT_EQ(events_.count("loading_screen_layout"), 1u);
    EXPECT_THAT(events_.fields_of("loading_screen_shown"), ElementsAre(StartsWith("map=M1 frames_shown=3 frame=")));
    // A new show starts a new count and a new announcement.
    app_.world().write_message(ShowLoadingScreen{"M2"});
    // Two frames of the new page are not enough; the third update makes the second entry.
    app_.update();
    app_.update();
    EXPECT_EQ(events_.count("loading_screen_shown"), 1u);
    app_.update();
    EXPECT_THAT(events_.fields_of("loading_screen_shown"), ElementsAre(StartsWith("map=M1 "), StartsWith("map=M2 ")));
    EXPECT_EQ(events_.count("loading_screen_layout"), 2u);
}

TEST_F(LoadingDraw, TheTestModeRunsOnlyWhenAsked)
{
    // Without a LoadingTest resource the mode stays off, even past frame 20.
    for (int frame = 0; frame < 22; ++frame)
        app_.update();
    EXPECT_FALSE(events_.has("loading_test"));
    EXPECT_FALSE(events_.has("loading_screen_show"));
    // This app is given no window, image assets or map request, and the plugin must still run and
    // log its show. The 21 updates are enough to reach frame 20, and events_ catches this app's
    // events too.
    core::App asked;
    asked.insert_resource(LoadingTest{"BH-Manor"});
    asked.add_plugins(LoadingScreenPlugin{});
    for (int frame = 0; frame <= 20; ++frame)
        asked.update();
    EXPECT_THAT(events_.fields_of("loading_test"), ElementsAre("step=show map=BH-Manor frame=20"));
    EXPECT_THAT(events_.fields_of("loading_screen_show"), ElementsAre(StartsWith("map=BH-Manor ")));
}

} // namespace
} // namespace game::loading_screen

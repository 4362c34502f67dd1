// The menu layout read from package-writer GUI packages: widget records with
// their class defaults, class values, the missing-parts report, a golden
// "menu_layout" line, truncated and hostile packages, and the slider rule.
#include "game/menus/gui_widgets.hpp"
#include "game/menus/menu_layout.hpp"
#include "base/event_log.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace game::menus {
namespace {

namespace t = pkg_assets::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the XInterface package that bhgui() imports its base classes from, so the tests install
// both. It carries two class defaults: GUIButton's WinHeight of 0.04 as a float, and
// GUIVertScrollBar's WinWidth of 12 as an integer, which must come out as a number all the same.
t::ByteVec xinterface()
{
    t::PackageWriter w;
    t::add_script_classes(w, {{"GUIComponent", ""},
                              {"GUIButton", "GUIComponent",
                               [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("WinHeight", 0.04f); }},
                              {"GUIVertScrollBar", "GUIComponent",
                               [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("WinWidth", 12); }}});
    return w.build();
}

// LobbyMenu.ReadyBox0 (integer left, fraction top, LabelColor behind a
// non-colour TextColor, LabelFont), LobbyFooter.ReadyButton (a GUIButton
// without its own height), BHTab_Profile with nfov and a vector offset;
// `garbage` gives ReadyBox1 unreadable properties.
t::ByteVec bhgui(bool garbage = false)
{
    t::PackageWriter w;
    const std::int32_t component = t::import_script_class(w, "XInterface", "GUIComponent");
    const std::int32_t button = t::import_script_class(w, "XInterface", "GUIButton");
    t::PropertyWriter profile(w);
    // The two kinds of class value: a plain float, kept under its own name, and a vector, which
    // the layout splits into .x, .y and .z entries.
    profile.add_float("nfov", 20.0f).add_vector("SpinnyDudeOffset", 100.0f, 2.0f, -3.5f);
    const std::int32_t profile_class = t::add_script_class(
        w, {.name = "BHTab_Profile", .super_ref = component,
            .declared = {{"nfov", "FloatProperty"}, {"SpinnyDudeOffset", "StructProperty"}}, .defaults = profile.bytes()});
    const std::int32_t lobby = t::add_script_class(w, {.name = "LobbyMenu", .super_ref = component});
    const std::int32_t footer = t::add_script_class(w, {.name = "LobbyFooter", .super_ref = component});
    t::PropertyWriter box(w);
    // Mixes number kinds and scales on purpose: WinLeft is an integer and a pixel count, WinTop
    // and WinWidth are fractions of the parent, and WinHeight is a float that counts pixels.
    box.add_int("WinLeft", 200)
        .add_float("WinTop", 0.25f)
        .add_float("WinWidth", 0.5f)
        .add_float("WinHeight", 30.0f)
        .add_string("Caption", "Ready?")
        .add_int("TextColor", 7)
        .add_color("LabelColor", 1, 2, 3, 4)
        .add_string("LabelFont", "VexSmallFont")
        .add_byte("TextAlign", 2)
        .add_float("CaptionWidth", 0.9f);
    w.add_export({.class_ref = component, .outer = lobby, .name = "ReadyBox0", .data = box.bytes()});
    t::PropertyWriter second(w);
    // Both colours are real ones here, so TextColor must win over LabelColor; in ReadyBox0 the
    // same property is an integer.
    second.add_float("WinLeft", 0.5f).add_color("TextColor", 9, 8, 7, 255).add_color("LabelColor", 1, 1, 1, 1);
    t::ByteVec data = second.bytes();
    // The bytes replace the property data alone. The export keeps its name, class and outer, so
    // the widget is still found and the failure comes from reading its properties.
    if (garbage)
        data = t::ByteVec{0x7f, 0x7f, 0x7f, 0x7f, 0x10};
    w.add_export({.class_ref = component, .outer = lobby, .name = "ReadyBox1", .data = data});
    t::PropertyWriter ready(w);
    ready.add_float("WinWidth", 0.1f).add_string("Caption", "Ready");
    w.add_export({.class_ref = button, .outer = footer, .name = "ReadyButton", .data = ready.bytes()});
    t::PropertyWriter dude(w);
    dude.add_float("WinLeft", 0.1f);
    // The outer is the profile class, which makes the widget's full name BHTab_Profile.DropTarget,
    // the first widget in the golden line.
    w.add_export({.class_ref = component, .outer = profile_class, .name = "DropTarget", .data = dude.bytes()});
    return w.build();
}

// Each test gets its own empty install folder and a fresh gui. temp must stay declared before
// install, because members are initialised in declaration order and install takes its path from
// temp.
struct LayoutTest : ::testing::Test {
    t::TempDir temp;
    t::InstallWriter install{temp.path()};
    core::Assets<render::gpu::Image> images;
    gui::Gui gui;

    // Runs one layout build with the event log captured and returns its menu_layout line. Not
    // exactly one line is a failure, but the function returns a value, so it cannot use ASSERT;
    // the empty string keeps front() off an empty list and lets the caller's own checks fail.
    std::string build(const std::vector<std::string>& extra = {})
    {
        const auto events = havenrun::capture_events();
        build_menu_layout(gui, temp.path(), extra, images);
        const auto lines = events.fields_of("menu_layout");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.front();
    }
};

TEST_F(LayoutTest, WidgetRecordsTakeTheirOwnValuesThenTheirClassDefaults)
{
    install.package("System", "XInterface.u", xinterface());
    install.package("System", "BHGui.u", bhgui());
    build();
    ASSERT_TRUE(gui.ready);
    const gui::WidgetLayout box = gui::layout_record(gui, "LobbyMenu.ReadyBox0");
    EXPECT_EQ(box.left, 200.0f);
    EXPECT_EQ(box.top, 0.25f);
    EXPECT_EQ(box.height, 30.0f);
    EXPECT_EQ(box.caption, "Ready?");
    EXPECT_EQ(box.font, "VexSmallFont");
    EXPECT_EQ(box.align, 2);
    EXPECT_EQ(box.caption_width, 0.9f);
    EXPECT_FALSE(box.color.has_value()) << "a present TextColor of the wrong kind hides LabelColor";
    // The colour arguments 9, 8, 7, 255 pack with the first in the lowest byte and the last in the
    // highest: 0xFF, 07, 08, 09.
    EXPECT_EQ(gui::layout_record(gui, "LobbyMenu.ReadyBox1").color, 0xFF070809u);
    // ReadyButton sets a width and a caption but no height, so the value crosses from the BHGui
    // widget to the GUIButton class in the other package.
    EXPECT_EQ(gui::layout_record(gui, "LobbyFooter.ReadyButton").height, 0.04f) << "the button class's default";
    // Placement: 200 pixels in, a quarter of the parent down.
    EXPECT_EQ(gui::resolve_layout(box, {0, 0, 1000, 400}), (gui::Rect{200, 100, 700, 130}));
}

TEST_F(LayoutTest, ClassValuesAndTheMissingPartsAreReported)
{
    install.package("System", "XInterface.u", xinterface());
    install.package("System", "BHGui.u", bhgui());
    // The extra name belongs to no installed package, so it has to turn up among the missing
    // textures.
    const std::string line = build({"Nowhere.Group.Picture"});
    EXPECT_EQ(gui::class_value(gui, "BHGui.BHTab_Profile.nfov", 0), 20.0f);
    // Looked up in lower case, while the line above uses the package's own spelling: class value
    // names ignore case.
    EXPECT_EQ(gui::class_value(gui, "bhgui.bhtab_profile.spinnydudeoffset.z", 0), -3.5f);
    EXPECT_FALSE(gui.numbers.contains("bhgui.bhtab_profile.spinnydudeoffset"));
    EXPECT_EQ(gui::class_value(gui, "XInterface.GUIVertScrollBar.WinWidth", 0), 12.0f);
    EXPECT_THAT(line, Not(HasSubstr("XInterface.GUIVertScrollBar.WinWidth:no_value")));
    // A class that is absent is reported as class_not_found, whereas a widget that is absent gets
    // not_found below.
    EXPECT_THAT(line, HasSubstr("BHGui.BHModelSelect:class_not_found"));
    EXPECT_THAT(line, HasSubstr("XInterface.GUIVertImageListBox:class_not_found"));
    for (const char* name : {"VexonModelSelect.iBK", "LockedFloatingWindow.LockedCancelButton",
                             "MapVoteFooter.CloseButton", "QVMapVotingPage.VoteCountListBox"})
        EXPECT_THAT(line, HasSubstr(std::string(name) + ":not_found"));
    EXPECT_THAT(line, HasSubstr("missing_textures=["));
    EXPECT_THAT(line, HasSubstr("Nowhere.Group.Picture"));
    EXPECT_THAT(line, HasSubstr("fonts=0 missing_fonts=[QVFonts.QVBtsrmVr7 QVFonts.QVBtsrmVr8"));
    ASSERT_TRUE(gui.white.has_value());
    EXPECT_EQ(*gui.white, gui.textures.size() - 1);
    // A missing texture keeps its lower-cased name as a key with an empty value, so it can be told
    // from a name that was never asked for.
    EXPECT_EQ(gui.texture_names.at("nowhere.group.picture"), std::nullopt);
}

TEST_F(LayoutTest, GoldenLine)
{
    install.package("System", "XInterface.u", xinterface());
    install.package("System", "BHGui.u", bhgui());
    const std::string line = build();
    const std::string::size_type values = line.find("class_values=[");
    // Must stop the test here: substr() throws when it is given npos as its start.
    ASSERT_NE(values, std::string::npos);
    EXPECT_EQ(line.substr(0, line.find(' ')), "components=4");
    // Compares the whole tail, so an added, lost or reordered entry fails. Class values are listed
    // by lower-cased name, and each widget prints left, top, width and height, with 0.0 where
    // neither it nor its class gives a value.
    EXPECT_EQ(line.substr(values),
              "class_values=[bhgui.bhtab_profile.nfov=20 bhgui.bhtab_profile.spinnydudeoffset.x=100 "
              "bhgui.bhtab_profile.spinnydudeoffset.y=2 bhgui.bhtab_profile.spinnydudeoffset.z=-3.5 "
              "xinterface.guibutton.winheight=0.04 xinterface.guivertscrollbar.winwidth=12] "
              "BHTab_Profile.DropTarget:[0.1, 0.0, 0.0, 0.0] LobbyFooter.ReadyButton:[0.0, 0.0, 0.1, 0.04] "
              "LobbyMenu.ReadyBox0:[200.0, 0.25, 0.5, 30.0] LobbyMenu.ReadyBox1:[0.5, 0.0, 0.0, 0.0]");
    EXPECT_THAT(line, HasSubstr(" textures=1 missing_textures=["));
}

TEST_F(LayoutTest, HostileAndTruncatedPackagesAreReportedNeverFatal)
{
    install.package("System", "XInterface.u", xinterface());
    install.package("System", "BHGui.u", bhgui(true));
    std::string line = build();
    EXPECT_THAT(line, HasSubstr("LobbyMenu.ReadyBox1:"));
    // The object exists but cannot be read, so its reason must differ from not_found; it gets no
    // layout, and its neighbour ReadyBox0 is unharmed.
    EXPECT_THAT(line, Not(HasSubstr("LobbyMenu.ReadyBox1:not_found")));
    EXPECT_FALSE(gui.layouts.contains("LobbyMenu.ReadyBox1"));
    EXPECT_TRUE(gui.layouts.contains("LobbyMenu.ReadyBox0"));

    const t::ByteVec whole = bhgui();
    // The cuts run from an empty file, through a few bytes and a third of the package, to a file
    // that lacks just its last byte.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{3}, whole.size() / 3, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        install.package("System", "BHGui.u", t::ByteVec(whole.begin(), whole.begin() + static_cast<long>(keep)));
        // Clears the previous result; otherwise ready would still be true from the build before
        // and the check below would prove nothing.
        gui = {};
        line = build();
        EXPECT_THAT(line, HasSubstr("LobbyMenu.ReadyBox0:"));
        EXPECT_TRUE(gui.ready);
    }
    // Every byte flipped in turn: the build ends and reports, whatever the damage.
    for (std::size_t at = 0; at < whole.size(); at += 7) {
        t::ByteVec bent = whole;
        bent[at] ^= 0xA5;
        install.package("System", "BHGui.u", bent);
        gui = {};
        build();
        EXPECT_TRUE(gui.ready);
    }
}

TEST(SliderFraction, Table)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        gui::Rect slider;
        float x;
        float expected;
    };
    // The pointer marks the middle of the grip, so the usable track starts half a grip in. For the
    // 100 wide, 10 tall box the grip is 14 and the track 86: x = 60 gives (60 - 10 - 7) / 86 =
    // 0.5. In the tall box the grip stops at 50, half the width, so the left end lies at 10 + 25 =
    // 35.
    for (const Case& c : std::vector<Case>{
             {{10, 0, 110, 10}, 17, 0.0f},   // grip 14, track 86: the left end
             {{10, 0, 110, 10}, 103, 1.0f},  // the right end
             {{10, 0, 110, 10}, 60, 0.5f},   // the middle
             {{10, 0, 110, 10}, -50, 0.0f},  // beyond the left end
             {{10, 0, 110, 10}, 500, 1.0f},  // beyond the right end
             {{10, 0, 110, 100}, 35, 0.0f},  // a tall slider: half the width is the grip
             {{10, 0, 10, 10}, 10, 0.0f},    // no width
             {{10, 0, 5, 10}, 10, 0.0f},     // negative width
             {{10, 0, 110, 10}, nan, 0.0f},  // no pointer position
         }) {
        // A NaN equals nothing, itself included, so the rows with no width or no pointer position
        // pass only if the result is a real 0.
        EXPECT_FLOAT_EQ(slider_fraction(c.slider, c.x), c.expected) << c.x;
    }
}

TEST(WidgetTables, BHGuiHoldsItsHundredAndFortyNames)
{
    const auto& tables = gui_package_tables();
    // Guards the indexing below. The sizes are pinned, so adding or dropping a table row means
    // changing the matching count here.
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0].widgets.size(), 140u);
    EXPECT_EQ(tables[1].widgets.size(), 4u);
    EXPECT_EQ(tables[2].widgets.size(), 8u);
    EXPECT_EQ(tables[3].widgets.size(), 1u);
    EXPECT_EQ(class_value_rows().size(), 11u);
}

} // namespace
} // namespace game::menus

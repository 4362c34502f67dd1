// The lobby, profile and character-select pages on a synthetic Gui: which
// texts, pictures and hit boxes each draws from its view.
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/model_select.hpp"
#include "support/gui_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace game::menus::gui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using gui_fixture::extent;
using gui_fixture::hit_ids;
using ::testing::Not;

// The text drawn under a label, read back from its glyph quads.
std::string text_of(const GuiPainter& painter, std::string_view label)
{
    // Each glyph quad is labelled with the text's label and the character in quotes, as in
    // WaveL'2'. The result follows drawing order. Text that was not drawn and empty text both come
    // back as an empty string.
    std::string out;
    const std::string prefix = std::string(label) + "'";
    // The exact length test admits one character between the quotes. For WaveL the prefix is 6
    // long, a glyph label 8, and the character sits at index 6.
    for (const GuiQuad& q : painter.quads)
        if (q.label.size() == prefix.size() + 2 && q.label.starts_with(prefix) && q.label.back() == '\'')
            out += q.label[prefix.size()];
    return out;
}

// Matches by prefix, so callers end the prefix with a bracket or colon where a longer name could
// also match.
std::size_t count_of(const GuiPainter& painter, std::string_view prefix)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        painter.quads, [&](const GuiQuad& q) { return q.label.starts_with(prefix); }));
}

// Finds the first quad with exactly this label, or null. The pointer leads into the painter's own
// list, so it is valid only while that painter lives and draws nothing more.
const GuiQuad* quad(const GuiPainter& painter, std::string_view label)
{
    const auto found = std::ranges::find(painter.quads, label, &GuiQuad::label);
    return found == painter.quads.end() ? nullptr : &*found;
}

// The same lookup for hit boxes, by id; null means that the page offers no such control.
const GuiHit* hit(const GuiPainter& painter, std::string_view id)
{
    const auto found = std::ranges::find(painter.hits, id, &GuiHit::id);
    return found == painter.hits.end() ? nullptr : &*found;
}

// Googletest builds a new fixture for each test, so a test may alter the Gui or the data without
// affecting the next one.
struct PageTest : ::testing::Test {
    Gui gui = gui_fixture::synthetic_gui();
    MenuData data = gui_fixture::menu_data(10);
    GuiPainter painter(std::uint32_t width = 1280, std::uint32_t height = 720) const
    {
        return build_painter(gui, gui_fixture::window_of(width, height));
    }
    // Dereferences the lookup without a check, so the path must be one that the synthetic Gui
    // contains.
    std::uint64_t tex(std::string_view path) const { return *find_texture(gui, path); }
    LobbyView lobby() const
    {
        LobbyView view;
        // The view keeps a pointer to the fixture's data rather than a copy; the data must outlive
        // the drawing.
        view.data = &data;
        view.character = "Char1";
        return view;
    }
};

// ---- lobby

TEST_F(PageTest, TheLobbyCountdownWaitsAtZeroAndCountsOtherwise)
{
    struct Case {
        std::int32_t countdown;
        const char* text;
    };
    // Zero and negative values share the waiting text, so a countdown that runs below zero never
    // shows as a number.
    const Case cases[] = {{0, "Waiting for players to be ready..."},
                          {-3, "Waiting for players to be ready..."},
                          {15, "Game will auto-commence in: 15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countdown);
        GuiPainter p = painter();
        LobbyView view = lobby();
        view.countdown = c.countdown;
        draw_lobby_page(p, view);
        EXPECT_EQ(text_of(p, "TimeOutCounter"), c.text);
    }
}

TEST_F(PageTest, TheLobbyCountdownLiesOnADarkBackingAcrossItsRecord)
{
    GuiPainter p = painter();
    draw_lobby_page(p, lobby());
    // Iterators are used here instead of quad() because the positions in the list are compared: a
    // quad drawn earlier lies beneath a later one.
    const auto backing = std::ranges::find(p.quads, std::string("TimeOutCounterBG"), &GuiQuad::label);
    const auto first_glyph = std::ranges::find_if(p.quads, [](const GuiQuad& q) { return q.label.starts_with("TimeOutCounter'"); });
    ASSERT_NE(backing, p.quads.end());
    ASSERT_NE(first_glyph, p.quads.end());
    EXPECT_LT(backing - p.quads.begin(), first_glyph - p.quads.begin()) << "beneath the text";
    EXPECT_EQ(backing->target, (Rect{400, 10, 880, 40}));
    EXPECT_EQ(backing->color, from_argb(0xA0000000u));
    // The glyphs must stay within the backing's height, 10 to 40.
    EXPECT_GE(first_glyph->target.y0, 10.0f);
    EXPECT_LE(first_glyph->target.y1, 40.0f);
}

TEST_F(PageTest, LobbyRowsShowListedPlayersAndOnlyBackdropsBelow)
{
    LobbyView view = lobby();
    // Three players for six rows. Bob's perk number is out of range and the last has none, so
    // neither gets an icon or level text. The last name has 25 letters and is cut to 20.
    view.players = {{"Ann", true, 0, 3}, {"Bob", false, 9, 6}, {"Abcdefghijklmnopqrstuvwxy", true, perks::NO_PERK, 0}};
    GuiPainter p = painter();
    draw_lobby_page(p, view);
    struct Row {
        const char* name;
        bool check;
        const char* vet; // empty: no perk icon or level text
    };
    const Row rows[] = {
        {"Ann", true, "Lv 3 Perk0"},
        {"Bob", false, ""}, // perk 9 came from another machine: no perk
        {"Abcdefghijklmnopqrst", true, ""},
        {"", false, ""}, {"", false, ""}, {"", false, ""},
    };
    // Every row has its backdrop and ready square, listed player or not. The check mark, name,
    // level text and icon depend on the player.
    for (std::size_t r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_NE(quad(p, fmt::format("PerkBG{}", r)), nullptr);
        EXPECT_EQ(count_of(p, fmt::format("PlayerBG{}[", r)), 6u);
        EXPECT_NE(quad(p, fmt::format("ReadyBox{}", r)), nullptr);
        EXPECT_EQ(quad(p, fmt::format("ReadyCheck{}", r)) != nullptr, rows[r].check);
        EXPECT_EQ(text_of(p, fmt::format("PlayerName{}", r)), rows[r].name);
        EXPECT_EQ(text_of(p, fmt::format("PlayerVet{}", r)), rows[r].vet);
        EXPECT_EQ(quad(p, fmt::format("PlayerPerk{}", r)) != nullptr, *rows[r].vet != '\0');
    }
    // Row 0: backdrop (20, 60)-(520, 100); the ready square at 70 + 440 x 0.9, 0.03 x 720 wide.
    EXPECT_EQ(quad(p, "PerkBG0")->target, (Rect{20, 60, 60, 100}));
    EXPECT_EQ(quad(p, "PerkBG0")->texture, tex("BH_InterfaceArt_tex.Menu.Item_box_box"));
    // The side is 21.6 and the left edge 70 + 396 = 466, so the square runs from (466, 64) to
    // (487.6, 85.6).
    const float side = 0.03f * 720.0f;
    const float square = 70.0f + 440.0f * 0.9f;
    EXPECT_EQ(quad(p, "ReadyBox0")->target, (Rect{square, 64, square + side, 64 + side}));
    EXPECT_EQ(quad(p, "ReadyCheck0")->texture, tex("BH_InterfaceArt_tex.Menu.Checkbox"));
    // The icon sits 2 inside the backdrop on each side: 20 to 60 becomes 22 to 58.
    EXPECT_EQ(quad(p, "PlayerPerk0")->target, (Rect{22, 62, 58, 98}));
    EXPECT_EQ(quad(p, "PlayerPerk0")->texture, tex("BleakhavenHUD.Perks.Perk_Medic"));
    EXPECT_EQ(quad(p, "PlayerVet0'L'")->color, 0xFF40C0FFu); // the record's colour
    EXPECT_EQ(extent(p, "PlayerVet0'").x1, 449.0f);          // right aligned in 250..450, the kerning after
}

TEST_F(PageTest, TheLobbyShowsMapDifficultyWaveStoryPortraitAndChat)
{
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> wave;
        std::uint8_t difficulty;
        const char* wave_text;
        const char* difficulty_text;
    };
    // A wave without a value shows as question marks. Difficulty 9 lies outside the known levels
    // and must fall back to normal instead of reading past the names.
    const Case cases[] = {
        {"no wave information", std::nullopt, 1, "?/?", "Difficulty Level: Normal"},
        {"wave 2 of 7, hell on earth", std::pair{2u, 7u}, 4, "2/7", "Difficulty Level: Hell on Earth"},
        {"an unknown difficulty is normal", std::pair{1u, 4u}, 9, "1/4", "Difficulty Level: Normal"},
        {"beginner", std::nullopt, 0, "?/?", "Difficulty Level: Beginner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyView view = lobby();
        view.wave = c.wave;
        view.difficulty = c.difficulty;
        GuiPainter p = painter();
        draw_lobby_page(p, view);
        EXPECT_EQ(text_of(p, "WaveL"), c.wave_text);
        EXPECT_EQ(text_of(p, "DifficultyL"), c.difficulty_text);
        EXPECT_EQ(text_of(p, "CurrentMapL"), "Current Map: Farm");
        EXPECT_EQ(text_of(p, "Story"), "A dark farm");
        EXPECT_EQ(text_of(p, "ChatSay"), "Say:");
    }
    // A new painter with the default view, since the positions checked from here on don't depend
    // on the cases above.
    GuiPainter p = painter();
    draw_lobby_page(p, lobby());
    // The wave circle is square at the record's corner.
    EXPECT_EQ(quad(p, "WaveB")->target, (Rect{1010, 110, 1070, 170}));
    EXPECT_EQ(quad(p, "WaveB")->texture, tex("BleakhavenHUD.HUD.Hud_Bio_Circle"));
    // "char1" names Char1 whatever the case: x from the picture record, y inside the frame.
    EXPECT_EQ(quad(p, "Portrait:Char1")->texture, tex("Portraits.Char1"));
    EXPECT_EQ(quad(p, "Portrait:Char1")->target, (Rect{1020, 230, 1240, 494}));
    // Chat: the edit line is (1013, 570)-(1247, 600) in the chat box, split at a quarter.
    EXPECT_EQ(extent(p, "ChatEdit"), (Rect{1013 + 234 * 0.25f, 570, 1247, 570 + 0.03f * 720}));
}

TEST_F(PageTest, TheLobbyMovieAreaGrowsWithTheScreenWidth)
{
    GuiPainter p = painter(1920, 1080);
    draw_lobby_page(p, lobby());
    // The frame is 610 by 487. The picture inside leaves 5 at the left and right and 30 at the
    // top, and its 600 by 450 keeps the 4:3 shape.
    EXPECT_EQ(extent(p, "ADBG["), (Rect{560, 60, 560 + 610, 60 + 487}));
    EXPECT_EQ(quad(p, "Movie(not_played)")->target, (Rect{565, 90, 565 + 600, 90 + 450}));
    EXPECT_EQ(quad(p, "Movie(not_played)")->color, 0xFF000000u);
    EXPECT_EQ(quad(p, "Movie(not_played)")->texture, *gui.white);
}

TEST_F(PageTest, TheLobbyLocalPerkShowsItsRowAndEffectsUnlessItIsNoPerk)
{
    struct Case {
        std::uint8_t perk;
        bool shown;
    };
    // Perks are numbered 0 to 6, so 7 is the first invalid number and is treated like having no
    // perk.
    for (const Case c : {Case{3, true}, Case{perks::NO_PERK, false}, Case{7, false}}) {
        SCOPED_TRACE(int(c.perk));
        LobbyView view = lobby();
        view.perk = c.perk;
        // Level 9 is above what the effect texts cover; the expected P3L6 shows it limited to 6.
        view.level = 9;
        GuiPainter p = painter();
        draw_lobby_page(p, view);
        EXPECT_EQ(count_of(p, "PerkBox:BHVetCommando") > 0, c.shown);
        EXPECT_EQ(text_of(p, "PerkEffects"), c.shown ? "P3L6" : "");
        // The two captions are checked in all three cases: the boxes stay in place when there is
        // no perk to describe.
        EXPECT_EQ(text_of(p, "BGPerk.Caption"), "Perk");
        EXPECT_EQ(text_of(p, "BGPerkEffects.Caption"), "Effects");
    }
    LobbyView view = lobby();
    view.perk = 3;
    GuiPainter p = painter();
    draw_lobby_page(p, view);
    // Inside the perk box (20, 370)-(520, 480): at (25, 400), 490 wide, 73 high.
    EXPECT_EQ(extent(p, "PerkBox:BHVetCommando"), (Rect{25, 400, 98, 473}));
}

TEST_F(PageTest, TheLobbyFooterHasFourButtonsAndTheReadyCaptionFollowsTheLocalState)
{
    for (const char* caption : {"Ready", "Unready"}) {
        SCOPED_TRACE(caption);
        LobbyView view = lobby();
        view.ready_caption = caption;
        GuiPainter p = painter();
        draw_lobby_page(p, view);
        // lobby.perks appears twice because the perk box and the first footer button open the same
        // thing. The box comes first, which is why it is hits[0] below.
        EXPECT_THAT(hit_ids(p), ElementsAre("lobby.perks", "lobby.perks", "lobby.options", "lobby.ready",
                                            "lobby.disconnect"));
        EXPECT_EQ(text_of(p, "lobby.ready.Caption"), caption);
        EXPECT_EQ(text_of(p, "lobby.disconnect.Caption"), "Disconnect");
        EXPECT_EQ(p.hits[0].rect, (Rect{20, 370, 520, 480}));
        // "Disconnect" is the widest caption (70): buttons 0.16 x 36 + 70 wide, 2.5 apart, ending 0.45 % from the right.
        const float b = 0.16f * 36.0f + 70.0f;
        // A button is 5.76 + 70 = 75.76 wide, and four of them with three gaps start at 963.7. The
        // width comes from the widest caption, so switching between Ready and Unready must not
        // move any button.
        const float left = 1280.0f - 0.0045f * 1280.0f - 3 * 2.5f - 4 * b;
        // Starts at 1 to skip the perk box; entries 1 to 4 are the footer buttons from left to
        // right.
        for (std::size_t i = 1; i < 5; ++i) {
            SCOPED_TRACE(i);
            const Rect r = p.hits[i].rect;
            EXPECT_NEAR(r.x0, left + static_cast<float>(i - 1) * (b + 2.5f), 1e-3);
            EXPECT_NEAR(r.x1 - r.x0, b, 1e-3);
            // The buttons are 25.2 high, centred on 702, the middle of the footer from 684 to 720.
            EXPECT_NEAR(r.y0, 702.0f - 12.6f, 1e-3);
            EXPECT_NEAR(r.y1, 702.0f + 12.6f, 1e-3);
        }
        EXPECT_EQ(extent(p, "LobbyFooter["), (Rect{0, 684, 1280, 720}));
    }
}

TEST_F(PageTest, ALobbyWithoutRecordsOrPicturesStillDraws)
{
    Gui bare;
    // Marked ready although it holds no records, so the page goes through its drawing code and has
    // to cope with every lookup coming back empty.
    bare.ready = true;
    GuiPainter p = build_painter(bare, gui_fixture::window_of(1280, 720));
    draw_lobby_page(p, lobby());
    EXPECT_TRUE(p.quads.empty());
    // The controls keep working without any pictures: the hit boxes must not depend on a texture
    // being found.
    EXPECT_THAT(hit_ids(p), ElementsAre("lobby.perks", "lobby.perks", "lobby.options", "lobby.ready",
                                        "lobby.disconnect"));
}

// ---- profile

ProfileView profile(const MenuData& data, std::string character = "Char0")
{
    // The view points at the caller's data, which must outlive it. Level 2 is the L2 in the effect
    // texts expected below.
    ProfileView view;
    view.data = &data;
    view.character = std::move(character);
    view.level = 2;
    return view;
}

TEST_F(PageTest, TheProfileShowsThePreviewOrThePortrait)
{
    // The drop target (20, 50, 280, 300) in the panel at (64, 36).
    const Rect spin{84, 86, 364, 386};
    struct Case {
        const char* name;
        bool portrait_mode;
        bool has_preview;
        const char* picture; // label of the character's picture, if any
        bool drag;
        const char* switch_caption;
    };
    // The caption names the mode the button switches to, not the current one. Dragging belongs to
    // the 3D mode alone, and it is offered even before a preview exists.
    const Case cases[] = {
        {"3D mode without a preview keeps the drag box", false, false, nullptr, true, "Portrait"},
        {"3D mode with a preview", false, true, "SpinnyDude:Char0", true, "Portrait"},
        {"portrait mode", true, true, "Portrait:Char0", false, "3D View"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileView view = profile(data);
        view.portrait_mode = c.portrait_mode;
        GuiPainter p = painter();
        // The last argument is the preview's texture handle; 4 is a recognisable value that must
        // turn up on the quad in 3D mode.
        draw_profile_page(p, view, c.has_preview, 4);
        // The two prefixes are summed so that a page drawing both the preview and the portrait
        // would fail.
        EXPECT_EQ(count_of(p, "SpinnyDude:") + count_of(p, "Portrait:"), c.picture ? 1u : 0u);
        if (c.picture) {
            EXPECT_EQ(quad(p, c.picture)->target, spin);
            EXPECT_EQ(quad(p, c.picture)->texture, c.portrait_mode ? tex("Portraits.Char0") : 4u);
        }
        EXPECT_EQ(hit(p, "profile.drag") != nullptr, c.drag);
        if (c.drag) {
            EXPECT_EQ(hit(p, "profile.drag")->rect, spin);
        }
        EXPECT_EQ(text_of(p, "profile.3d.Caption"), c.switch_caption);
    }
    // The preview rectangle is also available without drawing and has to agree with the one the
    // page uses.
    EXPECT_EQ(profile_preview_rect(gui, {0, 0, 1280, 720}), spin);
}

TEST_F(PageTest, TheProfileClampsThePerkAndShowsItsTexts)
{
    struct Case {
        std::uint8_t selected;
        const char* box;
        const char* effects;
        const char* requirement;
    };
    const Case cases[] = {
        // "Deal %x damage" names no figure the texts give: it shows a question mark.
        {9, "PerkBox:BHVetDemolitions[00]", "P6L2", "Deal ? damage"},
        {1, "PerkBox:BHVetSupportSpec[00]", "P1L2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selected));
        // The profile is at level 2 in both cases, so the effect text changes with the perk alone:
        // 9 is limited to 6, the last perk, and gives P6L2.
        ProfileView view = profile(data);
        view.selected_perk = c.selected;
        GuiPainter p = painter();
        draw_profile_page(p, view, false, 0);
        EXPECT_EQ(quad(p, c.box)->texture, tex("BH_InterfaceArt_tex.Menu.Item_box_box_Highlighted"));
        // A box frame is made of nine quads, so dividing their number by nine gives the seven perk
        // rows.
        EXPECT_EQ(count_of(p, "PerkBox:") / 9, 7u);
        EXPECT_EQ(text_of(p, "PerkEffects"), c.effects);
        EXPECT_EQ(text_of(p, "RequirementText0"), c.requirement);
    }
}

TEST_F(PageTest, TheProfileBiographyIsEmptyForACharacterWithoutOne)
{
    // The lower-case char0 must still find Char0, so names are matched without regard to case.
    for (const auto& [character, bio] : {std::pair{"char0", "Born in the fens"}, std::pair{"Char1", ""}}) {
        SCOPED_TRACE(character);
        GuiPainter p = painter();
        draw_profile_page(p, profile(data, character), false, 0);
        EXPECT_EQ(text_of(p, "Biography"), bio);
        // The box and its caption are drawn even when there is no text to put in it.
        EXPECT_EQ(count_of(p, "BGBiography["), 9u);
        EXPECT_EQ(text_of(p, "BGBiography.Caption"), "Biography");
    }
}

TEST_F(PageTest, TheProfileHitsAndTheSaveButton)
{
    GuiPainter p = painter();
    draw_profile_page(p, profile(data), false, 0);
    // The order is part of the check: the preview's controls, then the seven perks, then the
    // footer's button.
    EXPECT_THAT(hit_ids(p), ElementsAre("profile.drag", "profile.3d", "profile.pick", "profile.perk:0",
                                        "profile.perk:1", "profile.perk:2", "profile.perk:3", "profile.perk:4",
                                        "profile.perk:5", "profile.perk:6", "profile.save"));
    // Perk rows in the perk box (330, 10)-(730, 430) of the panel: from (400, 84) to (790, 469).
    EXPECT_EQ(hit(p, "profile.perk:0")->rect, (Rect{400, 84, 790, 84 + (469.0f - 84.0f) / 7.0f - 1.0f}));
    const Rect save = hit(p, "profile.save")->rect;
    // The gap of 5.76 is 0.45 percent of 1280, the same margin as in the lobby's footer.
    EXPECT_NEAR(save.x1, 1280.0f - 5.76f, 1e-3);
    EXPECT_NEAR(save.x1 - save.x0, 128.0f, 1e-3);
    EXPECT_NEAR(save.y0, 702.0f - 12.6f, 1e-3);
    EXPECT_EQ(text_of(p, "profile.save.Caption"), "Save");
    EXPECT_EQ(text_of(p, "profile.pick.Caption"), "Pick");
    EXPECT_EQ(extent(p, "ProfileFooter["), (Rect{0, 684, 1280, 720}));
}

// ---- character select

std::vector<std::string> cell_hits(const GuiPainter& painter)
{
    std::vector<std::string> out;
    // Keeps the cells in the order they were added and leaves out the window's other controls,
    // such as the scroll buttons.
    for (const GuiHit& hit : painter.hits)
        if (hit.id.starts_with("select.cell:"))
            out.push_back(hit.id);
    return out;
}

// The range is half open: cells(8, 20) names cells 8 to 19, and equal bounds give an empty list.
std::vector<std::string> cells(std::size_t from, std::size_t to)
{
    std::vector<std::string> out;
    for (std::size_t k = from; k < to; ++k)
        out.push_back(fmt::format("select.cell:{}", k));
    return out;
}

TEST_F(PageTest, TheCharacterGridScrollsWithinItsRowsAndTheGripFollows)
{
    struct Case {
        const char* name;
        std::size_t characters;
        std::uint32_t first_row;
        std::vector<std::string> cells;
        float grip_share; // of the track, from its top
        bool at_bottom;
    };
    // The grid shows 3 rows of 4. Twenty characters need 5 rows, so the first row is at most 5 - 3
    // = 2, which starts at cell 8, and the grip covers 3/5 of the track. Ten characters fit into 3
    // rows, so any scroll position becomes 0.
    const Case cases[] = {
        {"10 characters: 3 rows that never scroll, a full grip", 10, 5, cells(0, 10), 1.0f, true},
        {"20 characters: first row 7 shows as 2, the grip at the bottom", 20, 7, cells(8, 20), 0.6f, true},
        {"20 characters from the top", 20, 0, cells(0, 12), 0.6f, false},
    };
    // The zone: 0.02 x 1280 wide at the list's right, the list 0.05 to 0.95 of the frame's height.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuData many = gui_fixture::menu_data(c.characters);
        GuiPainter p = painter();
        draw_model_select_page(p, {.highlighted = 0, .first_row = c.first_row, .data = &many}, false, 0);
        EXPECT_EQ(cell_hits(p), c.cells);
        EXPECT_EQ(count_of(p, "ModelSelect.Portrait:"), c.cells.size());
        const Rect up = hit(p, "select.scroll:-1")->rect;
        const Rect down = hit(p, "select.scroll:1")->rect;
        const Rect grip = extent(p, "ModelSelect.Grip");
        // The track is the space between the two scroll buttons: from the lower edge of the upper
        // one to the upper edge of the lower one.
        const float track = down.y0 - up.y1;
        EXPECT_NEAR(grip.y1 - grip.y0, c.grip_share * track, 1e-3);
        // Compares the end that should touch a button: the lower end when scrolled fully down,
        // otherwise the upper one.
        EXPECT_NEAR(c.at_bottom ? grip.y1 : grip.y0, c.at_bottom ? down.y0 : up.y1, 1e-3);
        EXPECT_EQ(grip.x0, up.x0);
        EXPECT_NEAR(grip.x1 - grip.x0, 0.02f * 1280.0f, 1e-3);
    }
}

TEST_F(PageTest, TheHighlightedCharacterIsKeptInsideTheTable)
{
    struct Case {
        const char* name;
        std::size_t characters;
        std::uint32_t highlighted;
        const char* title;
        std::size_t selection_cell; // none when the table is empty
    };
    // An index past the end is moved to the last character, 50 to 9. With no characters there is
    // nothing to move to, so the title is empty and 99 tells the loop to expect no selection.
    const Case cases[] = {
        {"inside", 10, 4, "Char4", 4},
        {"past the table shows the last", 10, 50, "Char9", 9},
        {"an empty table", 0, 3, "", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuData some = gui_fixture::menu_data(c.characters);
        GuiPainter p = painter();
        draw_model_select_page(p, {.highlighted = c.highlighted, .data = &some}, true, 5);
        EXPECT_EQ(text_of(p, "ModelSelect.sb_Main.Caption"), c.title);
        // Holds for the empty table too: the preview is drawn with an empty name after the colon.
        EXPECT_EQ(quad(p, fmt::format("ModelSelect.SpinnyDude:{}", c.title))->target,
                  model_select_image_rect(gui, p.screen));
        if (c.selection_cell == 99) {
            EXPECT_EQ(count_of(p, "ModelSelect.Selection"), 0u);
            EXPECT_THAT(cell_hits(p), IsEmpty());
            continue;
        }
        const GuiHit* cell = hit(p, fmt::format("select.cell:{}", c.selection_cell));
        // Ends the test here if the cell is absent, since the next line reads its rectangle.
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(extent(p, "ModelSelect.Selection"), cell->rect);
    }
}

TEST_F(PageTest, CellsTooSmallForTheirBordersDrawNoPortraitsButKeepTheirHits)
{
    // A border this wide on both sides uses up the cell, so no area is left for a picture. The
    // cell must still be clickable.
    gui.numbers["xinterface.guivertimagelistbox.horzborder"] = 100.0f;
    GuiPainter p = painter();
    draw_model_select_page(p, {.data = &data}, false, 0);
    EXPECT_EQ(count_of(p, "ModelSelect.Portrait:"), 0u);
    EXPECT_EQ(cell_hits(p), cells(0, 10));
}

TEST_F(PageTest, TheCharacterWindowFramesTitleAndButtons)
{
    GuiPainter p = painter();
    draw_model_select_page(p, {.data = &data}, false, 0);
    EXPECT_THAT(hit_ids(p), Contains("select.drag"));
    EXPECT_EQ(p.hits.front().id, "select.drag");
    // The list is kept in a variable because the last four ids are cut out with a pair of
    // iterators, which must come from the same vector. The cells lie between the drag bar and
    // these four.
    const std::vector<std::string> ids = hit_ids(p);
    EXPECT_THAT(std::vector(ids.end() - 4, ids.end()),
                ElementsAre("select.scroll:-1", "select.scroll:1", "select.cancel", "select.ok"));
    // The window (160, 90)-(1120, 630); the title bar is the line height 10 plus 8 high.
    EXPECT_EQ(extent(p, "ModelSelect.TitleBar"), (Rect{160, 90, 1120, 108}));
    // The background begins at 99, halfway down the title bar of 90 to 108, so the bar overlaps
    // its upper edge.
    EXPECT_EQ(extent(p, "ModelSelect.FrameBG"), (Rect{160, 99, 1120, 630}));
    EXPECT_EQ(text_of(p, "ModelSelect.Title"), "Select Character");
    // 109 wide centred at 640: from round(585.5).
    EXPECT_EQ(extent(p, "ModelSelect.Title'"), (Rect{586, 94, 694, 104}));
    EXPECT_EQ(quad(p, "ModelSelect.iBK[00]")->color, 0x80FFFFFFu);
    EXPECT_EQ(quad(p, "ModelSelect.iBK.Shadow[00]")->target.x0, 644.0f);
    EXPECT_EQ(quad(p, "ModelSelect.ScrollZone")->color, 0xFF232120u);
    // OK 80 x 28.8 at (1120 - 88 - 16, 630 - 31.68 - 24); Cancel 100 wide before it.
    const Rect ok = hit(p, "select.ok")->rect;
    const Rect cancel = hit(p, "select.cancel")->rect;
    EXPECT_NEAR(ok.x0, 1016.0f, 1e-3);
    EXPECT_NEAR(ok.y0, 574.32f, 1e-3);
    EXPECT_NEAR(ok.x1 - ok.x0, 80.0f, 1e-3);
    EXPECT_NEAR(ok.y1 - ok.y0, 28.8f, 1e-3);
    // Compared exactly, without a tolerance: Cancel ends at the very value where OK starts, with
    // no gap between them.
    EXPECT_EQ(cancel.x1, ok.x0);
    EXPECT_NEAR(cancel.x1 - cancel.x0, 100.0f, 1e-3);
    EXPECT_EQ(cancel.y0, ok.y0);
    EXPECT_EQ(text_of(p, "select.ok.Caption"), "OK");
    EXPECT_EQ(text_of(p, "select.cancel.Caption"), "Cancel");
}

TEST_F(PageTest, TheCharacterWindowFallsBackToTheServedDefaults)
{
    // No records at all, so the sizes come from the built-in shares: left 0.125, top 0.15, width
    // 0.74 and height 0.7 of the screen. The screen of 1000 by 500 makes a mix-up of the two axes
    // show.
    const Gui bare;
    const Rect screen{0, 0, 1000, 500};
    const Rect window = model_select_window_rect(bare, screen);
    EXPECT_NEAR(window.x0, 125.0f, 1e-3);
    EXPECT_NEAR(window.y0, 75.0f, 1e-3);
    EXPECT_NEAR(window.x1, 865.0f, 1e-3);
    EXPECT_NEAR(window.y1, 425.0f, 1e-3);
    const Rect inner = model_select_inner_rect(bare, screen);
    // The offset is a share of the window, but the size is a share of the screen. The left edge is
    // 125 + 740 x 0.04 = 154.6, while the width is 1000 x 0.680742 = 680.742.
    EXPECT_NEAR(inner.x0, 125 + (1000 * 0.74f) * 0.04f, 1e-3);
    EXPECT_NEAR(inner.y0, 75 + (500 * 0.7f) * 0.075f, 1e-3);
    EXPECT_NEAR(inner.x1 - inner.x0, 1000 * 0.680742f, 1e-3);
    EXPECT_NEAR(inner.y1 - inner.y0, 500 * 0.555859f, 1e-3);
}

} // namespace
} // namespace game::menus::gui

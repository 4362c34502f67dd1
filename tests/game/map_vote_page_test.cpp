// The map-vote window: its lists, status lines, window events and votes,
// and its opening and closing with the vote in an app on a manual clock.
#include "game/menus/map_vote_page.hpp"
#include "game/menus/menus_plugin.hpp"
#include "base/event_log.hpp"
#include "support/gui_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace game::menus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using map_vote::MapVoteEntry;

// Builds n eligible maps without votes, named BH-Map0 upwards, so a map's number in its name
// equals its row.
std::vector<MapVoteEntry> candidates(std::size_t n)
{
    std::vector<MapVoteEntry> maps;
    for (std::size_t i = 0; i < n; ++i)
        maps.push_back({"BH-Map" + std::to_string(i), 0, static_cast<std::uint32_t>(i), 0, true});
    return maps;
}

// Builds a vote that is already on screen, with one player and 20 seconds left; the expected log
// and status texts below repeat these numbers. Tests then alter single fields of the view.
map_vote::MapVote running_vote(std::vector<MapVoteEntry> maps)
{
    map_vote::MapVote vote;
    vote.view = map_vote::MapVoteView{};
    vote.view->maps = std::move(maps);
    vote.view->shown = true;
    vote.view->players = 1;
    vote.view->seconds_left = 20;
    return vote;
}

TEST(MapVoteLists, CountsByVotesThenCandidateOrder)
{
    std::vector<MapVoteEntry> maps = candidates(4);
    maps[0].votes = 1;
    maps[1].votes = 2;
    maps[3].votes = 1;
    // The votes are 1, 2, 0, 1: index 1 leads, then 0 and 3 tie and stay in candidate order, and
    // index 2 is left out.
    EXPECT_THAT(counted_candidates(maps), ElementsAre(1, 0, 3)) << "equal votes keep their order; none for 0 votes";
    EXPECT_EQ(first_shown_row(11, 12, 20), 0u) << "all fit";
    EXPECT_EQ(first_shown_row(11, 12, 5), 8u) << "min(11, 12 - (5 - 1))";
    // Of 30 lines the last 5 are shown, starting at 25. With 3 lines the start stays at 0, where
    // an unsigned 3 - 5 would wrap round to a huge index.
    EXPECT_EQ(first_status_line(30, 5), 25u);
    EXPECT_EQ(first_status_line(3, 5), 0u);
}

TEST(MapVoteWindow, EventsSelectSubmitScrollAndRefuse)
{
    const auto events = havenrun::capture_events();
    map_vote::MapVote vote = running_vote(candidates(12));
    vote.view->maps[5] = {"BH-Farm", 2, 3, 0, true};
    vote.view->maps[6].eligible = false;
    vote.view->maps[7].name = "Sample-Hall";
    MenuState state;
    std::vector<map_vote::CastMapVote> casts;
    // The calls share state, vote and casts, so their order matters: each one starts from the
    // selection and scroll row left by those before it.
    const auto event = [&](std::string_view id) { return map_vote_window_event(id, state, &vote, casts); };
    // True means the event belongs to this window, even though it is refused while the page is not
    // open; pause.close below is not the window's and gives false.
    EXPECT_TRUE(event("vote.submit"));
    EXPECT_THAT(events.fields_of("menu_action"), ElementsAre("action=vote.submit refused=window_not_open"));
    state.pages = {MenuPage::MapVote};
    EXPECT_FALSE(event("pause.close"));
    event("vote.submit");
    // A pick casts its vote at once, without a submit, and finds the map whatever its letter case.
    event("vote.pick:bh-farm");
    event("vote.pick:BH-Nowhere");
    // A disabled map can still be selected; the refusal comes at submit.
    event("vote.row:6");
    event("vote.submit");
    event("vote.row:7");
    event("vote.submit");
    // With 12 maps the last row is 11, so this selects nothing and logs no map_vote_select event.
    event("vote.row:12");
    // The sign does not make the number relative: with row 7 selected, "+1" selects row 1.
    event("vote.row:+1");
    state.vote_top_row = 2;
    // Scrolling is relative and clamped: 2 - 5 stops at 0, and 0 + 100 stops at 11, the last row.
    event("vote.scroll:-5");
    EXPECT_EQ(state.vote_top_row, 0u);
    event("vote.scroll:100");
    EXPECT_EQ(state.vote_top_row, 11u);
    event("vote.close");
    EXPECT_TRUE(vote.page_closed);
    event("vote.open");
    EXPECT_FALSE(vote.page_closed);
    // Closing and reopening the window keeps the selected row.
    EXPECT_EQ(state.vote_pick, 1u);
    // Of the picks and submits above, just the pick of BH-Farm got through. The assertion also
    // guards the indexing below.
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].map, "BH-Farm");
    EXPECT_THAT(events.fields_of("map_vote_submit"),
                ElementsAre("via=submit refused=no_map_selected", "map=BH-Farm via=pick",
                            "map=BH-Nowhere via=pick refused=unknown_map",
                            "map=BH-Map6 via=submit refused=\"The selected Map is disabled.\"",
                            "map=Sample-Hall via=submit refused=\"The selected Map is not a BH map.\" "
                            "reason=wrong_prefix"));
    EXPECT_THAT(events.fields_of("map_vote_select"),
                ElementsAre("row=6 map=BH-Map6", "row=7 map=Sample-Hall", "row=1 map=BH-Map1"));
    EXPECT_THAT(events.fields_of("map_vote_window"), ElementsAre("event=close_button", "event=reopen vote=true"));
    // Scripted hits are translated into the same ids that map_vote_window_event takes; a hit of
    // another kind gives no value.
    EXPECT_EQ(scripted_vote_hit("vote:BH-Farm"), "vote.pick:BH-Farm");
    EXPECT_EQ(scripted_vote_hit("vote_row:0"), "vote.row:0");
    EXPECT_EQ(scripted_vote_hit("volume:master=1"), std::nullopt);
}

TEST(MapVoteWindow, WantedUntilThreeSecondsAfterTheWin)
{
    map_vote::MapVote vote = running_vote(candidates(2));
    // Without a winner there is no deadline, so even a late time keeps the page wanted.
    EXPECT_TRUE(vote_page_wanted(vote, 100.0f));
    vote.view->winner = "BH-Map1";
    vote.announced_at = 10.0f;
    EXPECT_TRUE(vote_page_wanted(vote, 12.9f));
    // The end is exclusive: 10 + 3 = 13.0 is already too late, while 12.9 is not.
    EXPECT_FALSE(vote_page_wanted(vote, 13.0f));
    vote.page_closed = true;
    EXPECT_FALSE(vote_page_wanted(vote, 11.0f)) << "closed by the player";
    // Reset so that the last check can fail for the shown flag alone.
    vote.page_closed = false;
    vote.view->shown = false;
    EXPECT_FALSE(vote_page_wanted(vote, 11.0f)) << "before its scoreboard delay";
}

TEST(MapVoteDraw, OwnVoteCyanStatusAndSelection)
{
    gui::Gui gui = gui_fixture::synthetic_gui();
    map_vote::MapVote vote = running_vote(candidates(3));
    vote.view->maps[1].name = "Sample";
    vote.view->maps[2].votes = 1;
    // Player 0 voted for BH-Map2. The draw call below passes 0 as the own player too, so this
    // counts as the viewer's own vote.
    vote.view->votes = {{0, "BH-Map2"}};
    MenuState state;
    state.pages = {MenuPage::MapVote};
    state.vote_pick = 0;
    gui::GuiPainter p = gui::build_painter(gui, gui_fixture::window_of(1280, 720));
    draw_map_vote_page(p, state, {&vote, {{0, "Ann"}}, 0});
    // Text is painted as one quad per character, with the character in the label, so counting
    // labels by colour tells which text was drawn how.
    const auto cyan_less = std::ranges::count_if(p.quads, [](const gui::GuiQuad& q) {
        return q.label == "MapVote.Maps.Cell'<'" && q.color == gui::from_argb(0xFF00FFFFu);
    });
    EXPECT_EQ(cyan_less, 1);
    EXPECT_EQ(std::ranges::count_if(p.quads, [](const gui::GuiQuad& q) { return q.label == "MapVote.Counts.Cell'<'"; }),
              1);
    // The map the host would refuse for its prefix: greyed, with why.
    const auto greyed = [&](std::string_view glyph) {
        return std::ranges::count_if(p.quads, [&](const gui::GuiQuad& q) {
            return q.label == fmt::format("MapVote.Maps.Cell'{}'", glyph) && q.color == gui::from_argb(0xFF6E6E6Eu);
        });
    };
    EXPECT_EQ(greyed("S"), 1) << "Sample";
    EXPECT_EQ(greyed("("), 1) << "(not a BH map)";
    // Three map names are listed and two start with BH, so a single grey B must come from the note
    // behind Sample.
    EXPECT_EQ(greyed("B"), 1) << "the B of BH, and no BH map's";
    EXPECT_GT(gui_fixture::extent(p, "MapVote.Maps.Selected").x1, 0.0f);
    EXPECT_GT(gui_fixture::extent(p, "MapVote.MapListBG").x1, 0.0f);
    const auto ids = gui_fixture::hit_ids(p);
    // The first vote.row:2 comes from the counts list, where BH-Map2 is the one map with a vote;
    // rows 0 to 2 of the map list follow, then the buttons.
    EXPECT_THAT(ids, ElementsAre("vote.row:2", "vote.row:0", "vote.row:1", "vote.row:2", "vote.submit", "vote.close"));
    const auto lines = vote_status_lines(*vote.view, {&vote, {{0, "Ann"}}, 0});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, "Ann has voted for BH-Map2(BH)");
    EXPECT_EQ(lines[1].first, "Voting ends in 20 seconds (1 of 1 players voted)");
    EXPECT_EQ(lines[2].first, "Your vote: BH-Map2");
}

// A small app with the menus plugin, a running vote and a primary window. Time moves by hand, half
// a second per frame, so the tests do not depend on real time.
struct VoteApp {
    core::App app;
    VoteApp()
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(MenusPlugin{});
        app.insert_resource(running_vote(candidates(2)));
        render::gpu::WindowState window;
        window.physical_width = 640;
        window.physical_height = 480;
        app.world().spawn(window, render::gpu::PrimaryWindow{},
                          render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false});
    }
    void frame()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(500));
        app.update();
    }
    map_vote::MapVote& vote() { return app.world().resource_mut<map_vote::MapVote>(); }
};

TEST(MapVotePageApp, OpensWithTheVoteAndClosesAfterTheWin)
{
    const auto events = havenrun::capture_events();
    VoteApp run;
    run.frame();
    EXPECT_THAT(run.app.world().resource<MenuState>().pages, ElementsAre(MenuPage::MapVote));
    EXPECT_THAT(events.fields_of("menu_open"), ElementsAre("page=MapVote maps=2 time_left=20"));
    run.vote().view->winner = "BH-Map0";
    // Taken from the app's own clock, so the three seconds count from the current frame.
    run.vote().announced_at = run.app.world().resource<core::Time<core::Real>>().elapsed_seconds();
    // Five frames of 0.5 s make 2.5 s, still inside the three seconds. The two frames after that
    // reach 3.0 and 3.5 s, so the check does not hang on rounding at the limit itself.
    for (int i = 0; i < 5; ++i)
        run.frame();
    EXPECT_THAT(events.fields_of("menu_close"), IsEmpty()) << "2.5 s after the win";
    run.frame();
    run.frame();
    EXPECT_THAT(events.fields_of("menu_close"), ElementsAre("page=MapVote reason=map_won"));
    EXPECT_THAT(run.app.world().resource<MenuState>().pages, IsEmpty());
}

TEST(MapVoteWindow, ARowOrScrollNumberTakesOneSignAtMost)
{
    const auto events = havenrun::capture_events();
    map_vote::MapVote vote = running_vote(candidates(12));
    MenuState state;
    state.pages = {MenuPage::MapVote};
    // Starting at 4 leaves room both ways, so a wrongly accepted number would show as 3 or 5
    // instead of being hidden by the clamp at 0.
    state.vote_top_row = 4;
    std::vector<map_vote::CastMapVote> casts;
    // The mixed signs matter as well: dropping a leading plus and reading the rest as a signed
    // number would let "+-1" through as -1.
    for (const std::string_view id : {"vote.row:++1", "vote.scroll:++1", "vote.scroll:-+1", "vote.scroll:+-1"})
        map_vote_window_event(id, state, &vote, casts);
    EXPECT_EQ(state.vote_pick, std::nullopt);
    EXPECT_EQ(state.vote_top_row, 4u);
    EXPECT_THAT(events.fields_of("menu_action"),
                ElementsAre("action=vote.row:++1 refused=window_not_open", "action=vote.scroll:++1 refused=window_not_open",
                            "action=vote.scroll:-+1 refused=window_not_open",
                            "action=vote.scroll:+-1 refused=window_not_open"));
    // A single plus is accepted: the row is taken as it stands, 3, while the scroll adds to the
    // top row, 4 + 2 = 6.
    map_vote_window_event("vote.row:+3", state, &vote, casts);
    map_vote_window_event("vote.scroll:+2", state, &vote, casts);
    EXPECT_EQ(state.vote_pick, 3u);
    EXPECT_EQ(state.vote_top_row, 6u);
}

} // namespace
} // namespace game::menus

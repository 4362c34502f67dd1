/*
 * Runs map travel in a whole app on a throwaway install and checks it through the events it logs.
 * The fixture starts the app on map A with a rotation of A and B and runs the first frame. A test
 * then asks for travel by script, by a BeginTravel message or by a RestartGame message, and steps
 * frames until an expected event appears. The captured events last for the whole test, so waiting
 * for the same event twice needs a clear in between. The outcome is also read from the app's
 * resources, such as the current map and the travel phase.
 */
#include "game/travel.hpp"

#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "game/loading_screen.hpp"
#include "game/map_vote.hpp"
#include "game/menus.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/settings_file.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace game::travel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class TravelRun : public ::testing::Test {
protected:
    TravelRun()
    {
        for (const char* map : {"A.rom", "B.rom", "BH-V.rom"})
            install_.file(std::filesystem::path("Maps") / map, "");
    }

    // The resources go in before the plugins, and the window before the update at the end. That
    // update loads map A, which is why the tests see the travelled map as load 2.
    void start(std::vector<havenrun::InputStep> inputs = {}, bool vote = false)
    {
        app_.insert_resource(world::map::MapRequest{root_, "A"});
        app_.insert_resource(map_rotation::MapRotation{{"A", "B"}, 0});
        app_.insert_resource(map_rotation::RotationSave{settings(), true});
        map_vote::VoteConfig config;
        config.enabled = vote;
        config.single_player = vote;
        app_.insert_resource(config);
        app_.insert_resource(havenrun::ScriptedInput{std::move(inputs)});
        app_.insert_resource(core::ManualClock{});
        app_.add_plugins(world::map_change::MapChangePlugin{}, map_vote::MapVotePlugin{},
                         loading_screen::LoadingScreenPlugin{}, TravelPlugin{});
        // The loading screen is drawn, and so announced, only while there is a window.
        render::gpu::WindowState window;
        window.physical_width = 1280;
        window.physical_height = 720;
        app_.world().spawn(std::move(window), render::gpu::PrimaryWindow{});
        app_.update();
    }
    // Runs frames until the event has been written (at most `limit` frames).
    void run_until(std::string_view event, int limit = 20)
    {
        // The check comes before each frame, so an event captured earlier ends the wait without
        // any update.
        for (int frame = 0; frame < limit && !events_.has(event); ++frame)
            app_.update();
        ASSERT_TRUE(events_.has(event)) << event;
    }
    // Keeps capture order and repeats, since callers compare the whole sequence. The prefixes also
    // let in names such as travel_test.
    std::vector<std::string> travel_events() const
    {
        std::vector<std::string> names;
        for (const havenrun::CapturedEvent& e : events_.events())
            if (e.name.starts_with("travel") || e.name.starts_with("map_change") || e.name == "loading_screen_shown" ||
                e.name == "map_rotation_next" || e.name == "new_map_player")
                names.push_back(e.name);
        return names;
    }
    std::filesystem::path settings() const { return root_ / "launcher.txt"; }
    const Travel& travel() { return app_.world().resource<Travel>(); }
    std::string current_map() { return app_.world().resource<world::map::MapRequest>().map; }

    pkg_assets::testing::TempDir temp_;
    pkg_assets::testing::InstallWriter install_{temp_.path() / "game"};
    // Refers into install_, so it must be declared after it. Members are destroyed in reverse
    // order: the app goes first, while the event capture and the directory still exist.
    const std::filesystem::path& root_ = install_.root();
    havenrun::EventCapture events_;
    core::App app_;
};

TEST_F(TravelRun, ScriptedTravelShowsTheScreenLoadsAndFinishes)
{
    start({{3, "travel:b.rom"}});
    run_until("travel_done");
    // The first map_change belongs to map A, loaded in start(); the second is the travel itself,
    // after the screen was shown and the load asked for.
    EXPECT_THAT(travel_events(), ElementsAre("map_change", "travel_test", "travel_begin", "loading_screen_shown",
                                             "travel_load", "map_change", "new_map_player", "travel_done"));
    EXPECT_THAT(events_.fields_of("travel_begin"), ElementsAre("from=A to=B reason=test frame=3"));
    EXPECT_THAT(events_.fields_of("travel_done")[0], StartsWith("from=A to=B reason=test load=2 load_seconds="));
    EXPECT_EQ(current_map(), "B");
    EXPECT_EQ(travel().travels, 1u);
    EXPECT_TRUE(std::holds_alternative<phase::Idle>(travel().phase));
}

TEST_F(TravelRun, AnEmptyScriptedMapTakesTheRotation)
{
    // No name follows the colon, so the rotation supplies the map: from position 0 it steps to B.
    start({{2, "travel:"}});
    run_until("travel_done");
    EXPECT_THAT(events_.fields_of("travel_map_missing"), ElementsAre("map=\"\" reason=test instead=B"));
    EXPECT_EQ(current_map(), "B");
    // Read back from the file, not from memory: the step to position 1 must have been saved.
    EXPECT_EQ(settings_file::load_map_choices(settings()).map_position, 1u);
}

// A requested name comes from a script or a peer: it cannot forge fields or
// reorder the line.
TEST_F(TravelRun, ARequestedNameIsQuotedWhenItIsNotPlain)
{
    start();
    // The name holds quotes, spaces, a false map=B field and, as its last three bytes, the UTF-8
    // form of U+202E. The log line must quote it, escape the inner quotes and spell out the last
    // character.
    app_.world().write_message(BeginTravel{"No \"such\" map=B\xE2\x80\xAE", "test", std::nullopt});
    run_until("travel_done");
    EXPECT_THAT(events_.fields_of("travel_map_missing"),
                ElementsAre("map=\"No \\\"such\\\" map=B\\u{202e}\" reason=test instead=B"));
}

// Each pass lets the travel accept B while its file exists, then removes the file so that the map
// change itself is refused. The first two failures clear restart_sent and let the match ask again;
// the third leaves it set. B is expected every time, so a refused travel must not move the
// rotation on to A.
TEST_F(TravelRun, ARefusedChangeFailsAndTheMatchAsksAgainTwice)
{
    start();
    app_.insert_resource(end_game::MatchOver{true, false});
    std::vector<std::string> failed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::ofstream(root_ / "Maps" / "B.rom").put('\0');
        auto& over = app_.world().resource_mut<end_game::MatchOver>();
        ASSERT_FALSE(over.restart_sent);
        over.restart_sent = true;
        app_.world().write_message(end_game::RestartGame{});
        app_.update();
        ASSERT_TRUE(std::holds_alternative<phase::Showing>(travel().phase));
        std::filesystem::remove(root_ / "Maps" / "B.rom");
        // Drops an earlier pass's travel_failed, which would end the wait at once and be read as
        // index 0.
        events_.clear();
        run_until("travel_failed");
        failed.push_back(events_.fields_of("travel_failed")[0]);
        EXPECT_THAT(events_.fields_of("map_change_refused")[0], StartsWith("map=B reason=no_such_map"));
    }
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_THAT(failed[0], HasSubstr("reason=map_change_refused failures=1 restart_again=true"));
    EXPECT_THAT(failed[1], HasSubstr("failures=2 restart_again=true"));
    EXPECT_THAT(failed[2], HasSubstr("failures=3 restart_again=false"));
    EXPECT_TRUE(app_.world().resource<end_game::MatchOver>().restart_sent);
    EXPECT_EQ(current_map(), "A");
}

TEST_F(TravelRun, AMapThatDoesNotLoadIsAFailedTravel)
{
    start();
    // Added after start(), so map A loads normally and the failure hits the load of B.
    app_.add_systems(world::map_change::MapLoad, [](core::Commands commands) {
        commands.insert_resource(world::map_change::MapLoadFailure{"broken"});
    });
    app_.world().write_message(BeginTravel{"B", "test", std::nullopt});
    run_until("travel_failed");
    EXPECT_THAT(events_.fields_of("travel_failed")[0], HasSubstr("map=B reason=map_load_failed failures=1"));
    EXPECT_FALSE(events_.has("travel_done"));
}

TEST_F(TravelRun, ATravelWhileLoadingIsQueuedAndRunsAfterIt)
{
    start();
    app_.world().write_message(BeginTravel{"B", "test", std::nullopt});
    run_until("travel_load");
    // The change runs at the start of the next frame; this request arrives before it.
    app_.world().write_message(BeginTravel{"A", "test", std::nullopt});
    run_until("travel_dequeued");
    // The first travel may already have logged travel_done; without clearing, the wait could end
    // before the queued travel to A has run.
    events_.clear();
    run_until("travel_done");
    EXPECT_EQ(current_map(), "A");
    EXPECT_EQ(travel().travels, 2u);
}

// A script or a peer repeating its request every frame must not restart the
// travel each time: the loading screen would be put up anew and the map never load.
TEST_F(TravelRun, ARequestRepeatedEveryFrameTravelsOnce)
{
    std::vector<havenrun::InputStep> every_frame;
    // The script covers frames 2 to 59, more than the 20 frames run_until allows, so the repeats
    // last through the whole travel.
    for (std::uint32_t frame = 2; frame < 60; ++frame)
        every_frame.push_back({frame, "travel:B"});
    start(std::move(every_frame));
    run_until("travel_done");
    EXPECT_EQ(events_.count("travel_begin"), 1u);
    EXPECT_EQ(events_.count("travel_queued"), 0u);
    // One line stands for all the repeats; their number is reported in travel_done as
    // repeats_ignored.
    EXPECT_THAT(events_.fields_of("travel_ignored"),
                ElementsAre("reason=same_travel_under_way map=B state=Showing { map: \"B\" }"));
    EXPECT_THAT(events_.fields_of("travel_done")[0], HasSubstr(" repeats_ignored="));
    EXPECT_EQ(current_map(), "B");
    EXPECT_EQ(travel().travels, 1u);
}

TEST_F(TravelRun, ARepeatedRequestForAnotherMapOrHostTravelStillReplacesIt)
{
    start();
    // The same map with 4 and then 5 as its last value counts as a new travel, and so does another
    // map. Three requests therefore give three travel_begin events, and the last one decides the
    // map.
    app_.world().write_message(BeginTravel{"B", "host", 4});
    app_.update();
    app_.world().write_message(BeginTravel{"B", "host", 5});
    app_.update();
    app_.world().write_message(BeginTravel{"BH-V", "host", 5});
    run_until("travel_done");
    EXPECT_EQ(events_.count("travel_begin"), 3u);
    EXPECT_FALSE(events_.has("travel_ignored"));
    EXPECT_EQ(current_map(), "BH-V");
}

TEST_F(TravelRun, TheVoteChoosesTheNextMap)
{
    start({}, true);
    app_.world().write_message(end_game::RestartGame{});
    app_.update();
    ASSERT_TRUE(std::holds_alternative<phase::Voting>(travel().phase));
    // Only maps with the served game's prefix can be voted for.
    app_.world().write_message(map_vote::CastMapVote{"B"});
    app_.world().write_message(map_vote::CastMapVote{"bh-v"});
    run_until("travel_done");
    EXPECT_THAT(events_.fields_of("map_vote_refused"), ElementsAre("peer=0 map=B reason=wrong_prefix"));
    // The refused vote for B does not count, and the one valid vote is enough for all_voted. The
    // lower-case name is reported as BH-V.
    EXPECT_THAT(events_.fields_of("map_vote_end"), ElementsAre("winner=BH-V reason=all_voted tie=false"));
    EXPECT_THAT(events_.fields_of("map_vote_won"), ElementsAre("text=\"BH-V(BH) has won !\" role=Local"));
    EXPECT_THAT(events_.fields_of("map_vote_travel"), ElementsAre("map=BH-V reason=all_voted travel=wired"));
    EXPECT_EQ(current_map(), "BH-V");
    EXPECT_FALSE(app_.world().resource<map_vote::MapVote>().ballot) << "the travel's end resets the vote";
}

TEST_F(TravelRun, AVoteThatNeverStartsFallsBackToTheRotation)
{
    start({}, true);
    app_.world().resource_mut<map_vote::VoteConfig>().single_player = true;
    // The vote stays enabled but will not open by itself, so the restart must still reach a map: B
    // from the rotation.
    app_.world().resource_mut<map_vote::VoteConfig>().auto_open = false;
    app_.world().write_message(end_game::RestartGame{});
    run_until("travel_done");
    EXPECT_THAT(events_.fields_of("map_vote_skipped"), ElementsAre("reason=auto_open_off"));
    EXPECT_TRUE(events_.has("travel_vote_skipped"));
    EXPECT_EQ(current_map(), "B");
}

TEST_F(TravelRun, RestartWhileBusyIsIgnored)
{
    start({{2, "travel:B"}});
    run_until("travel_begin");
    app_.world().write_message(end_game::RestartGame{});
    app_.update();
    EXPECT_THAT(events_.fields_of("travel_ignored"), ElementsAre("reason=busy state=Showing { map: \"B\" }"));
}

TEST_F(TravelRun, ANewMapResetsThePlayerAndOpensTheLobby)
{
    start({{2, "travel:B"}});
    // These go in after start(), so that the travel, not the first load, is what acts on them.
    // Health, deaths, kills and the menu are set away from their fresh values, so a reset left out
    // would show.
    app_.insert_resource(menus::LobbySettings{true, "waves_mode"});
    app_.insert_resource(waves::GameOptions{havenrun::MODE_WAVES});
    app_.insert_resource(perks::Veterancy{3, 5});
    app_.insert_resource(combat::PlayerHealth{.health = 40.0f, .deaths = 2, .to_give = 2.0f, .dead = true});
    app_.insert_resource(combat::KillCount{9});
    app_.insert_resource(menus::MenuState{.pages = {menus::MenuPage::Pause, menus::MenuPage::Audio},
                                          .drag = menus::MenuDrag{menus::MenuDrag::Kind::Volume, 1},
                                          .lobby_perk = 2});
    run_until("travel_done");
    EXPECT_THAT(events_.fields_of("menu_open"), ElementsAre("page=Lobby reason=new_map"));
    // An arrow marks a value that was reset, old to new. The perk has none, as it is carried over.
    // Closed pages are listed in the order they were stacked.
    EXPECT_THAT(events_.fields_of("new_map_player"),
                ElementsAre("load=2 health=40->100 dead=true->false deaths=2->0 kills=9->0 perk=BHVetCommando:5 "
                            "closed_pages=[Pause,Audio] lobby=true lobby_reason=waves_mode cursor=unchanged"));
    const auto& menu = app_.world().resource<menus::MenuState>();
    EXPECT_THAT(menu.pages, ElementsAre(menus::MenuPage::Lobby));
    EXPECT_FALSE(menu.drag) << "the travel reset ends a drag";
    EXPECT_EQ(menu.lobby_perk, menus::LOBBY_PERK_UNSET) << "the reopened lobby takes the new pawn's perk";
    EXPECT_EQ(app_.world().resource<combat::PlayerHealth>().health, 100.0f);
    EXPECT_EQ(app_.world().resource<combat::PlayerHealth>().to_give, 0.0f) << "nothing left to give";
    EXPECT_EQ(app_.world().messages<combat::RespawnPawn>()->total(), 1u);
}

TEST(TravelPhase, LogText)
{
    EXPECT_EQ(phase_text(phase::Idle{}), "Idle");
    EXPECT_EQ(phase_text(phase::Voting{812}), "Voting { since: 812 }");
    EXPECT_EQ(phase_text(phase::Loading{"B", 4, 2}), "Loading { map: \"B\", asked: 4, epoch: 2 }");
}

} // namespace
} // namespace game::travel

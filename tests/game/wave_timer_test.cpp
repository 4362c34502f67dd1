// The wave game's phase machine in a small app: scripted skips and ends, the
// boss wave without a place for the boss, the win, the restart, the start
// wave option, the frame and lobby guards, and a client following the host.
#include "game/waves.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/end_game.hpp"
#include "game/menus.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/net_session.hpp"
#include "base/scripted_input.hpp"

namespace game::waves {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Frames of a quarter second; one regular wave on a map without zombie volumes.
struct WaveRun {
    core::App app;

    // Time stands still except in frames(). The client role goes in before the plugins are added.
    // The single wave has mask 1, which picks the one squad, and a size of 5.
    explicit WaveRun(std::vector<havenrun::InputStep> steps, std::optional<std::uint64_t> start = std::nullopt,
                     bool client = false)
    {
        app.insert_resource(core::ManualClock{});
        if (client)
            app.insert_resource(net::NetMode{net::NetMode::Role::Join});
        app.add_plugins(GamePlugin{}, end_game::EndGamePlugin{});
        app.insert_resource(GameOptions{havenrun::MODE_WAVES, havenrun::LENGTH_SHORT, 1, start});
        app.insert_resource(havenrun::ScriptedInput{std::move(steps)});
        GameData data;
        data.waves = {{1u, 5u}};
        data.standard_squads = {{"P.Clot"}}; // never placed: the map has no volume
        app.insert_resource(data);
        app.world().spawn(core::Transform{glm::vec3(0.0f)}, engine::camera::FlyCamera{});
    }
    // The clock moves before the update, so each frame sees its new time. Four frames make a
    // second: frames(260) is 65 s.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
            app.update();
        }
    }
    const WaveGame& game() { return app.world().resource<WaveGame>(); }
};

TEST(WaveTimer, SkipsEndsTheBossWaveWinsAndRestarts)
{
    const auto events = havenrun::capture_events();
    // The script goes by frame number, and the frames() calls below add up to 9, 13, 23, 33, 41,
    // 51, 311 and 511. The win is therefore checked well before the restart at 420.
    WaveRun run({{12, "next_wave"}, {30, "end_wave"}, {40, "next_wave"}, {420, "restart_game"}});
    run.frames(9);
    EXPECT_FALSE(events.has("game_start")) << "nothing before frame 10";
    run.frames(4);
    EXPECT_THAT(events.fields_of("game_start"),
                ElementsAre("mode=waves length=Short difficulty=Normal final_wave=1 countdown=10"));
    EXPECT_THAT(events.fields_of("wave_countdown"), ElementsAre("skipped=true"));
    run.frames(10);
    EXPECT_EQ(run.game().phase, WavePhase::Wave);
    EXPECT_THAT(events.fields_of("wave_start"), ElementsAre(StartsWith("wave=1 of=1 wave_max_monsters=5 ")));
    run.frames(10);
    // Nothing is living because the squad had no volume to spawn in.
    EXPECT_THAT(events.fields_of("wave_end_test"), ElementsAre("wave=1 living=0"));
    run.frames(8);
    EXPECT_THAT(events.fields_of("wave_end"), ElementsAre("wave=1"));
    EXPECT_EQ(run.game().phase, WavePhase::Countdown);
    EXPECT_LE(run.game().countdown, 60) << "60 s of trader time on normal";
    run.frames(10);
    EXPECT_EQ(run.game().phase, WavePhase::BossWave);
    EXPECT_THAT(events.fields_of("wave_start"), Contains("wave=boss class=\"\""));
    // No volume for the boss: after 60 s the empty boss wave ends and the next tick wins.
    run.frames(260);
    EXPECT_THAT(events.fields_of("wave_end"), ElementsAre("wave=1", "wave=boss"));
    EXPECT_THAT(events.fields_of("game_end"), ElementsAre("result=won"));
    EXPECT_EQ(run.game().phase, WavePhase::Won);
    EXPECT_EQ(run.app.world().resource<WaveHud>().text, "YOU WON - ENTER TO PLAY AGAIN");
    EXPECT_TRUE(run.app.world().resource<end_game::MatchOver>().over);
    EXPECT_THAT(events.fields_of("end_game"), ElementsAre(StartsWith("result=survived wave=3 ")));
    run.frames(200);
    EXPECT_THAT(events.fields_of("game_start"), Contains(HasSubstr(" restart=true")));
    EXPECT_EQ(run.game().restarts, 1u);
    // These are the regular and the boss wave of the first match: the restart does not clear the
    // count. Only 91 frames, under 23 s, have passed since.
    EXPECT_EQ(run.game().waves_done, 2u);
    EXPECT_NE(run.game().phase, WavePhase::Won);
    EXPECT_THAT(events.fields_of("end_game_over"), ElementsAre(StartsWith("at=")));
}

TEST(WaveTimer, StartWaveOption)
{
    // The option counts waves from 1, want is the index counted from 0. Both 0 and 1 mean the
    // first wave; 2 is one past it and gives index 1, the boss wave; 3 is first cut to 2.
    struct Case {
        std::optional<std::uint64_t> wave;
        std::uint64_t want;
        std::vector<std::string> warnings;
    };
    // One wave on the map: a start past it begins the boss wave, with a warning.
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {}},
        {2, 1, {"option=--wave value=2 used=2 waves=1 start=boss_wave"}},
        {3, 1, {"option=--wave value=3 used=2 waves=1 start=boss_wave"}},
        {std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave.value_or(99));
        // A new capture per case, so the warnings compared are those of this run alone.
        const auto events = havenrun::capture_events();
        WaveRun run({}, c.wave);
        // Gets past the start at frame 10, yet is only 3 s long, too short for the countdown to
        // run out.
        run.frames(12);
        EXPECT_EQ(run.game().wave, c.want);
        EXPECT_EQ(events.fields_of("option_value_clamped"), c.warnings);
    }
}

TEST(WaveTimer, LobbyHoldsTheMatch)
{
    const auto events = havenrun::capture_events();
    WaveRun run({});
    run.app.insert_resource(menus::MenuState{.pages = {menus::MenuPage::Lobby}});
    // 40 frames are 10 s, as long as the whole countdown. Without the lobby the match would have
    // started at frame 10 and the countdown fallen below 10.
    run.frames(40);
    EXPECT_FALSE(events.has("game_start"));
    EXPECT_EQ(run.game().countdown, 10);
}

TEST(WaveTimer, ClientFollowsTheHost)
{
    const auto events = havenrun::capture_events();
    // The client's line stays empty until a record from the host arrives, and then says it is
    // waiting until that record is marked as started.
    WaveRun run({}, std::nullopt, true);
    run.frames(12);
    EXPECT_THAT(run.app.world().resource<WaveHud>().text, IsEmpty()) << "no record yet";
    net::protocol::WaveShare record;
    run.app.insert_resource(RemoteWave{record});
    run.frames(1);
    EXPECT_EQ(run.app.world().resource<WaveHud>().text, "WAITING FOR THE HOST");
    record.started = true;
    record.phase = 7; // reduced modulo 5: BossWave
    record.final_wave = 4;
    // An index counted from 0, so the log shows wave=5 of=4: one past the last regular wave.
    record.wave_num = 4;
    run.app.insert_resource(RemoteWave{record});
    run.frames(1);
    EXPECT_THAT(events.fields_of("game_start"), ElementsAre("mode=waves follow_host=true final_wave=4 wave=4 phase=BossWave"));
    EXPECT_THAT(events.fields_of("wave_follow"), ElementsAre(StartsWith("phase=BossWave wave=5 of=4 ")));
    EXPECT_EQ(run.app.world().resource<WaveHud>().text, "PATRIARCH");
}

} // namespace
} // namespace game::waves

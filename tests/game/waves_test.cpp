// The match rules on plain data: kill rewards, wave sizes, squads and their
// codes, the squad delay, the volume rating, spawn spots on a real floor, the
// wave line, the end picture's layout, the end state's restart and zed time.
#include "game/waves.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/difficulty.hpp"
#include "game/end_game.hpp"
#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

namespace game::waves {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Sets the process-wide difficulty for one test and puts normal back after.
struct AtDifficulty {
    explicit AtDifficulty(std::uint8_t level) { difficulty::set_difficulty_level(level); }
    // Sets normal rather than the level found before, so these guards do not nest. It also runs
    // when a fatal assertion leaves the test early.
    ~AtDifficulty() { difficulty::set_difficulty_level(difficulty::NORMAL); }
};

TEST(KillReward, ScaledByDifficultyAndLength)
{
    struct Case {
        const char* name;
        std::uint8_t level;
        float score;
        std::uint8_t length;
        std::uint32_t want;
    };
    // The reward is the score times a difficulty factor and a length factor, made whole and at
    // least 1. Short gives 1.75: 7 becomes 12.25, so 12. Beginner gives 2: 0.4 x 2 x 1.75 is 1.4,
    // so 1. A huge score stops at 2147483647, the largest signed 32-bit value.
    const Case cases[] = {
        {"0.4 on beginner, short: 1.4 gives 1", difficulty::BEGINNER, 0.4f, havenrun::LENGTH_SHORT, 1},
        {"7 on normal, normal length", difficulty::NORMAL, 7.0f, havenrun::LENGTH_NORMAL, 7},
        {"7 on normal, short: 12.25 gives 12", difficulty::NORMAL, 7.0f, havenrun::LENGTH_SHORT, 12},
        {"zero earns 1", difficulty::HARD, 0.0f, havenrun::LENGTH_LONG, 1},
        {"a level byte of 5 reads normal", 5, 7.0f, havenrun::LENGTH_NORMAL, 7},
        {"NaN earns 1", difficulty::NORMAL, std::nanf(""), havenrun::LENGTH_NORMAL, 1},
        {"past the 32-bit range", difficulty::NORMAL, 1e12f, havenrun::LENGTH_NORMAL, 2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AtDifficulty level(c.level);
        EXPECT_EQ(difficulty::kill_reward(c.score, c.length), c.want);
    }
}

TEST(WaveHudText, EachPhase)
{
    WaveGame game;
    game.final_wave = 4;
    // The index counts from 0 and is shown plus one; a countdown below zero is shown as 0.
    game.wave = 1;
    game.countdown = -3;
    EXPECT_EQ(wave_hud_text(game, std::nullopt), "WAVE 2/4  NEXT IN 0");
    game.phase = WavePhase::Wave;
    game.living = 3;
    game.zeds_left = 4;
    // ZEDS is the living plus those still to spawn: 3 + 4 = 7.
    EXPECT_EQ(wave_hud_text(game, std::string("TRADER: 12m")), "WAVE 2/4  ZEDS 7  TRADER: 12m");
    game.phase = WavePhase::BossWave;
    EXPECT_EQ(wave_hud_text(game, std::nullopt), "PATRIARCH");
    game.phase = WavePhase::Won;
    EXPECT_EQ(wave_hud_text(game, std::nullopt), "YOU WON - ENTER TO PLAY AGAIN");
    game.phase = WavePhase::Lost;
    EXPECT_EQ(wave_hud_text(game, std::nullopt), "YOU DIED - ENTER TO PLAY AGAIN");
}

TEST(SquadCodes, CountsAndLetters)
{
    const std::vector<std::pair<std::string, std::string>> letters{{"A", "P.Clot"}, {"B", "P.Bloat"}};
    struct Case {
        const char* code;
        std::size_t clots, bloats;
    };
    // Letters are matched without regard to case. A missing count or a bare plus sign means 1, and
    // 0 adds nothing. In 3X2 the letter X is unknown and the 2 has no letter after it, so both
    // drop out. Four billion is cut to MAX_SQUAD, while the 23-digit number does not fit in 64
    // bits and falls back to 1.
    const Case cases[] = {
        {"2a", 2, 0}, {"0A", 0, 0}, {"A", 1, 0}, {"+A", 1, 0}, {"4A1B", 4, 1}, {"3X2", 0, 0},
        {"4000000000A", MAX_SQUAD, 0}, {"99999999999999999999999A", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Squad squad = squad_from_code(c.code, letters);
        EXPECT_EQ(std::ranges::count(squad, "P.Clot"), static_cast<std::ptrdiff_t>(c.clots));
        EXPECT_EQ(std::ranges::count(squad, "P.Bloat"), static_cast<std::ptrdiff_t>(c.bloats));
    }
    // Names and counts pair up by position. The empty name is skipped along with its count of 5,
    // without shifting the 1 that belongs to P.Bloat.
    EXPECT_THAT(expand_squad({"P.Clot", "", "P.Bloat"}, {2, 5, 1}), ElementsAre("P.Clot", "P.Clot", "P.Bloat"));
    EXPECT_THAT(expand_squad({"P.Clot"}, {2000000000}), SizeIs(MAX_SQUAD));
    EXPECT_EQ(squad_text({"BHChar.ZombieClot_STANDARD", "Boss"}), "ZombieClot Boss");
}

GameData two_squads()
{
    GameData data;
    // The first value is a bit mask of squads, the lowest bit being the first squad: 0b1011 picks
    // A, B and D. The second is the wave's size before scaling.
    data.waves = {{0b1011u, 3u}, {0u, 700u}};
    data.standard_squads = {{"A"}, {"B"}, {"C"}, {"D"}};
    return data;
}

TEST(StartWave, SizesAndSquadOrder)
{
    EXPECT_THAT(squads_of_mask(0b1011u, 4), ElementsAre(3, 1, 0));
    // Bit 3 names a fourth squad, which a list of two does not have, so it is dropped; the others
    // still come highest first.
    EXPECT_THAT(squads_of_mask(0b1011u, 2), ElementsAre(1, 0));
    {
        const AtDifficulty hard(difficulty::HARD);
        GameData data = two_squads();
        WaveGame game;
        game.final_wave = 2;
        start_wave(game, data);
        EXPECT_EQ(game.zeds_left, 5) << "3 x 1.3 = 3.9, then at least 5";
        EXPECT_EQ(game.max_at_once, 5u);
        // Of the three squads in the mask, one is already drawn as pending and two wait their
        // turn.
        EXPECT_THAT(game.pending, SizeIs(1));
        EXPECT_THAT(game.squads, SizeIs(2));
    }
    {
        const AtDifficulty hoe(difficulty::HELL_ON_EARTH);
        const auto events = havenrun::capture_events();
        GameData data = two_squads();
        data.waves[1].first = 0b10000u; // names no squad of the four
        WaveGame game;
        game.wave = 1;
        // The size is still worked out and logged as 800, but zeds_left goes to 0. Otherwise the
        // wave would wait for zeds that no squad can supply.
        start_wave(game, data);
        EXPECT_EQ(game.max_at_once, 32u);
        EXPECT_EQ(game.zeds_left, 0) << "a wave of no squads has nothing to wait for";
        EXPECT_EQ(events.count("game_warning"), 1u);
        EXPECT_THAT(events.fields_of("wave_start"), ElementsAre(HasSubstr("zeds=800 max_at_once=32 squads=[]")));
    }
}

TEST(SquadDelay, PeriodLengthAndDifficulty)
{
    GameData data;
    data.spawn_period = 2.0f;
    WaveGame game;
    EXPECT_FLOAT_EQ(squad_delay(game, data, havenrun::LENGTH_NORMAL), 6.0f) << "S = 1 at the wave's start";
    game.wave = 4;
    // 0.04 x 39.269908 is pi / 2, the top of the sine, where the delay is shortest within its
    // swing.
    game.wave_seconds = 39.269908f; // sin(0.04 t) = 1
    EXPECT_NEAR(squad_delay(game, data, havenrun::LENGTH_NORMAL), 2.2f, 1e-4f);
    EXPECT_NEAR(squad_delay(game, data, havenrun::LENGTH_LONG), 2.0f, 1e-4f);
    // Declared here so that the checks above run on normal. Hard shortens the same delay to 0.85
    // of it: 2.0 becomes 1.7.
    const AtDifficulty hard(difficulty::HARD);
    EXPECT_NEAR(squad_delay(game, data, havenrun::LENGTH_LONG), 1.7f, 1e-4f);
}

// A volume that is accepted as it stands, so a test need only change what it wants refused. Its
// door is looked up by name in the context's doors.
world::zvolume::ZedSpawnVolume open_volume()
{
    world::zvolume::ZedSpawnVolume volume;
    volume.name = "V";
    volume.location = {1000.0f, 0.0f, 0.0f};
    volume.enabled = true;
    volume.normal_zeds = true;
    volume.allow_plain_sight_spawns = true;
    volume.spawn_points = {{1000.0f, 0.0f, 0.0f}};
    volume.room_doors = {{"Shut", false}};
    return volume;
}

TEST(RateZvolume, RefusalsInOrder)
{
    GameData data;
    // The key is lower case while the squad below says P.Crawler, so the lookup must ignore case.
    // P.Clot has no entry and is still accepted.
    data.zed_volumes.zed_classes["p.crawler"] = {2, 26.0f, 44.0f, {}};
    SquadContext context;
    context.now = 100.0f;
    context.doors = {{"Shut", true, false}};
    const std::vector<std::string> clot{"P.Clot"};
    using Volume = world::zvolume::ZedSpawnVolume;
    struct Case {
        const char* name;
        std::function<void(Volume&, SquadContext&)> change;
        std::vector<std::string> pending;
        std::optional<std::string_view> want;
    };
    // Each row departs from a volume that would score. The time is 100: a failure at 96 is still
    // too recent, and touched_until equal to now still counts as touched. A welded-only door
    // refuses once sealed, although it is still marked open. The volume lies 1000 units from the
    // origin, less than the minimum distance of 1200.
    const Case cases[] = {
        {"a fit volume scores", [](Volume&, SquadContext&) {}, clot, std::nullopt},
        {"failed 4 s ago", [](Volume& v, SquadContext&) { v.last_failed_time = 96.0f; }, clot, "failed_recently"},
        {"its door shut", [](Volume&, SquadContext& c) { c.doors[0].open = false; }, clot, "room_door"},
        {"a welded-only door sealed", [](Volume& v, SquadContext& c) { v.room_doors[0].only_when_welded = true; c.doors[0].sealed = true; }, clot, "room_door"},
        {"touched", [](Volume& v, SquadContext&) { v.touched_until = 100.0f; }, clot, "touched"},
        {"disabled", [](Volume& v, SquadContext&) { v.enabled = false; }, clot, "disabled"},
        {"no points", [](Volume& v, SquadContext&) { v.spawn_points.clear(); }, clot, "no_spawn_points"},
        {"leapers not allowed", [](Volume&, SquadContext&) {}, {"P.Crawler"}, "zed_types"},
        {"empty squad", [](Volume&, SquadContext&) {}, {}, "zed_types"},
        {"too close", [](Volume& v, SquadContext&) { v.min_distance_to_player = 1200.0f; }, clot, "too_close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume volume = open_volume();
        // Fresh copies, since a row's change writes to both and must not carry over to the next
        // row.
        SquadContext ctx = context;
        c.change(volume, ctx);
        const Rating rating = rate_zvolume(volume, false, false, false, c.pending, data, ctx, 0.5f);
        EXPECT_EQ(rating.refused, c.want);
        if (!c.want)
            EXPECT_GE(rating.score, 1.0f);
    }
}

TEST(ChooseZvolume, EqualScoresKeepTheFirst)
{
    GameData data;
    data.zed_volumes.volumes = {open_volume(), open_volume()};
    data.zed_volumes.volumes[1].name = "W";
    // This context lists no doors, so the volumes must not depend on one.
    for (auto& volume : data.zed_volumes.volumes)
        volume.room_doors.clear();
    WaveGame game;
    game.pending = {"P.Clot"};
    SquadContext context;
    context.now = 100.0f;
    // The random part differs per volume; without desirability only the floor of 1 is left.
    for (auto& volume : data.zed_volumes.volumes)
        volume.spawn_desirability = 0.0f;
    // Index 0 shows that a later volume needs a higher score, not an equal one, to take over.
    EXPECT_EQ(choose_zvolume(game, data, context, false, false), 0u);
}

// A floor box under a 300-unit volume of the served game, on the real collision world.
TEST(FreeSpotsAround, GridOnAFloor)
{
    world::physics::PhysicsWorld physics;
    // Map points hold height as their third value, the collision world as its second, which is why
    // the floor is thin there.
    physics.add_static_box(world::map::engine_point({0.0f, 0.0f, -10.0f}), glm::vec3(20.0f, 0.2f, 20.0f),
                           glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 1u);
    world::zvolume::ZedSpawnVolume volume;
    volume.location = {0.0f, 0.0f, 100.0f};
    // Builds the six faces of a box, each from four corners: h to each side of the origin, and 128
    // up and down from height 100, so from -28 to 228. The floor at -10 thus lies inside it.
    const auto box = [](float h) {
        world::zvolume::VolumeBrush brush;
        const float z0 = 100.0f - 128.0f, z1 = 100.0f + 128.0f;
        brush.push_back({{-h, -h, z0}, {h, -h, z0}, {h, h, z0}, {-h, h, z0}});
        brush.push_back({{-h, -h, z1}, {-h, h, z1}, {h, h, z1}, {h, -h, z1}});
        brush.push_back({{-h, -h, z0}, {-h, h, z0}, {-h, h, z1}, {-h, -h, z1}});
        brush.push_back({{h, -h, z0}, {h, -h, z1}, {h, h, z1}, {h, h, z0}});
        brush.push_back({{-h, -h, z0}, {-h, -h, z1}, {h, -h, z1}, {h, -h, z0}});
        brush.push_back({{-h, h, z0}, {h, h, z0}, {h, h, z1}, {-h, h, z1}});
        return brush;
    };
    volume.brush = box(150.0f);
    EXPECT_FLOAT_EQ(brush_extent(volume, {1.0f, 0.0f, 0.0f}), 150.0f);
    // The next step, 168, would lie outside the half-width of 150, so each axis stops at 112.
    free_spots_around(volume, physics);
    // Spacing 56: offsets -112 .. 112 on both axes, 5 x 5 cells, all free and inside.
    EXPECT_THAT(volume.spawn_points, SizeIs(25));
    // The grid is filled from the low corner, and the spots keep the height of the location, not
    // of the floor.
    EXPECT_EQ(volume.spawn_points.front(), glm::vec3(-112.0f, -112.0f, 100.0f));

    // Blocked everywhere: a box filling the volume leaves no spots.
    physics.add_static_box(world::map::engine_point({0.0f, 0.0f, 100.0f}), glm::vec3(10.0f, 3.0f, 10.0f),
                           glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 1u);
    // The list still holds 25 spots here; the call must replace them, not add to them.
    free_spots_around(volume, physics);
    EXPECT_THAT(volume.spawn_points, IsEmpty());
}

TEST(EndPicture, LayoutBySizeAndScale)
{
    struct Case {
        float w, h, scale;
        glm::vec2 min, max;
    };
    // The picture is a centred square as large as the shorter screen side, held between 320 and
    // 1024, and then divided by the scale. For 1920 x 1080 the side is 1024: (1920 - 1024) / 2 =
    // 448 and (1080 - 1024) / 2 = 28. Scale 2 halves these to 224 and 14. For 400 x 300 the side
    // is 320, so the top lies at -10, off the screen.
    const Case cases[] = {
        {1920, 1080, 1, {448, 28}, {1472, 1052}},
        {1280, 720, 1, {280, 0}, {1000, 720}},
        {1920, 1080, 2, {224, 14}, {736, 526}},
        {400, 300, 1, {40, -10}, {360, 310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const end_game::PictureRect rect = end_game::picture_rect(c.w, c.h, c.scale);
        EXPECT_EQ(rect.min, c.min);
        EXPECT_EQ(rect.max, c.max);
    }
    end_game::EndPicture picture;
    picture.amplitude = {0.02f, 0.0f};
    picture.rate = {0.5f, 0.0f};
    // At 0.5 cycles a second, 0.5 s is a quarter of a cycle, where the swing reaches its full
    // 0.02.
    EXPECT_NEAR(end_game::overlay_offset(picture, 0.5f).x, 0.02f, 1e-6f);
    EXPECT_EQ(end_game::overlay_offset(picture, 0.5f).y, 0.0f);
}

TEST(EndState, FireAfterFiveSecondsTimerAfterFourteen)
{
    using end_game::EndFrame;
    end_game::MatchOver over;
    // The match ends at time 10, so the times below count from there. The fade takes 3 s in all: a
    // frame of 0.1 s adds 0.1 / 3.
    EXPECT_TRUE(end_game::step_end(over, true, false, EndFrame{10.0f, 0.1f, false}).ended);
    EXPECT_FALSE(over.won);
    EXPECT_NEAR(over.fade, 0.1f / 3.0f, 1e-6f) << "the fade starts in the frame of the end";
    EXPECT_FALSE(end_game::step_end(over, true, false, EndFrame{14.9f, 0.1f, true}).restart) << "at 4.9 s";
    EXPECT_TRUE(end_game::step_end(over, true, false, EndFrame{15.0f, 0.1f, true}).restart) << "at 5.0 s";
    EXPECT_TRUE(over.restart_sent);

    end_game::MatchOver timed;
    end_game::step_end(timed, true, true, EndFrame{0.0f, 0.0f, false});
    EXPECT_FALSE(end_game::step_end(timed, true, true, EndFrame{14.0f, 0.0f, false}).restart);
    const auto events = havenrun::capture_events();
    // The timer needs more than 14 s, whereas fire works from exactly 5 s. Fire is pressed in this
    // frame too, yet the timer is the reason logged.
    EXPECT_TRUE(end_game::step_end(timed, true, true, EndFrame{14.01f, 0.0f, true}).restart);
    EXPECT_THAT(events.fields_of("end_game_restart"), ElementsAre(HasSubstr("reason=timer")));
    // Once the match is no longer over, the state is cleared, ready for the next end.
    EXPECT_TRUE(end_game::step_end(timed, false, false, EndFrame{20.0f, 0.0f, false}).cleared);
    EXPECT_FALSE(timed.over);
    EXPECT_EQ(timed.ended_at, 0.0f);
}

} // namespace
} // namespace game::waves

namespace game::zed_time {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

ZedTimeFrame at(float now, float real_delta = 0.0f)
{
    ZedTimeFrame frame;
    frame.now = now;
    frame.real = now;
    frame.real_delta = real_delta;
    return frame;
}

TEST(ZedTime, CooldownRollAndStart)
{
    const auto events = havenrun::capture_events();
    ZedTime state;
    ZedTimeNet net;
    // At 5 s this event falls in the cooldown. It must be refused before the random state is
    // touched.
    step_zed_time(state, net, {{std::nullopt, "kill", 0.025f, 0.0f}}, at(5.0f));
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.roll_state, 0x6C078965u) << "the cooldown draws no roll";
    // A chance of 1 gets through at the same moment, cooldown or not. Its duration of 0 means the
    // default of 3 s.
    const ZedTimeEffects started = step_zed_time(state, net, {{std::nullopt, "test", 1.0f, 0.0f}}, at(5.0f));
    EXPECT_TRUE(started.started);
    EXPECT_TRUE(started.show_message);
    EXPECT_FLOAT_EQ(state.remaining, 3.0f);
    EXPECT_FLOAT_EQ(state.speed, 0.2f);
    EXPECT_FALSE(step_zed_time(state, net, {{std::nullopt, "test", 1.0f, 0.0f}}, at(5.0f)).show_message)
        << "the HUD line only once";
    EXPECT_THAT(events.fields_of("dramatic_event")[0], HasSubstr("refused=cooldown since=5.0"));
}

TEST(ZedTime, ChancesDoubleAndQuadruple)
{
    const auto events = havenrun::capture_events();
    ZedTime state;
    ZedTimeNet net;
    // After 31 s the chance is doubled, 0.025 to 0.050, and after 61 s quadrupled to 0.100. A new
    // state has a fixed roll state, so the rolls repeat from run to run.
    step_zed_time(state, net, {{std::nullopt, "kill", 0.025f, 0.0f}}, at(31.0f));
    step_zed_time(state, net, {{std::nullopt, "kill", 0.025f, 0.0f}}, at(61.0f));
    const auto lines = events.fields_of("dramatic_event");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("chance=0.050"));
    EXPECT_THAT(lines[1], HasSubstr("chance=0.100"));
}

TEST(ZedTime, RampAtTheEndAndALongFrame)
{
    const auto events = havenrun::capture_events();
    ZedTime state;
    ZedTimeNet net;
    net.role = ZedTimeRole::Host;
    step_zed_time(state, net, {}, ZedTimeFrame{0.0f, 0.0f, 0.0f, "test", false});
    // The clock stays slow down to 0.498 s left, then rises linearly to full
    // speed: 0.2 at 0.498, 0.6 at 0.249. Each frame counts 1.1 real seconds a second.
    struct Case {
        const char* name;
        float left; // seconds left after the frame
        float speed;
        bool ramping;
    };
    const Case cases[] = {
        {"half a second left", 0.5f, 0.2f, false},
        {"just above the boundary", 0.4985f, 0.2f, false},
        {"just below it: the ramp begins", 0.4975f, 0.2008f, true},
        {"half way down the ramp", 0.249f, 0.6f, true},
    };
    float now = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Solved backwards from the wanted time left: going from 3.0 to 0.5 takes 2.5 / 1.1 = 2.27
        // real seconds. On the ramp the speed is 1 - 0.8 x left / 0.498, so 0.4975 gives 0.2008.
        const float real_delta = (state.remaining - c.left) / 1.1f;
        const ZedTimeEffects frame = step_zed_time(state, net, {}, at(now, real_delta));
        now += 1.0f;
        EXPECT_NEAR(state.remaining, c.left, 1e-5f);
        EXPECT_NEAR(state.speed, c.speed, 5e-4f);
        EXPECT_EQ(state.speeding_up, c.ramping);
        EXPECT_EQ(frame.speed_up_sound, c.ramping && c.left > 0.4f) << "the exit sound once, as the ramp begins";
    }
    step_zed_time(state, net, {}, at(now, 1.0f));
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.speed, 1.0f);
    // The host sends one command per change of state and none for the frames between.
    ASSERT_EQ(net.commands.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<command::Start>(net.commands[0]));
    EXPECT_TRUE(std::holds_alternative<command::SpeedUp>(net.commands[1]));
    EXPECT_TRUE(std::holds_alternative<command::End>(net.commands[2]));

    ZedTime quick;
    ZedTimeNet alone;
    step_zed_time(quick, alone, {}, ZedTimeFrame{0.0f, 0.0f, 0.0f, "test", false});
    // One frame of 5 s uses up the whole 3 s and jumps over the ramp.
    const ZedTimeEffects ended = step_zed_time(quick, alone, {}, at(1.0f, 5.0f));
    EXPECT_FALSE(ended.speed_up_sound) << "no ramp, no exit sound";
    EXPECT_FALSE(quick.active);
}

TEST(ZedTime, BossDeathAndRemoteNonsense)
{
    ZedTime state;
    ZedTimeNet net;
    ZedTimeFrame frame = at(1.0f);
    frame.boss_died = true;
    // A boss death starts zed time even 1 s in, and for twice the usual 3 s.
    step_zed_time(state, net, {}, frame);
    EXPECT_FLOAT_EQ(state.remaining, 6.0f) << "inside the cooldown";
    ZedTime other;
    // The first event's chance is not a number; it must neither count as a success nor upset the
    // second, which has chance 1 and does start zed time.
    step_zed_time(other, net, {{7u, "remote", std::numeric_limits<float>::quiet_NaN(), 0.0f},
                               {7u, "remote", 1.0f, std::numeric_limits<float>::infinity()}},
                  at(20.0f));
    EXPECT_FLOAT_EQ(other.remaining, 3.0f) << "an infinite duration reads as the default";
}

TEST(ZedTime, Allowances)
{
    // With 3 as the first value, the rows fit the second value less 2; with 4, they fit the second
    // value held to at most 4.
    EXPECT_EQ(extension_allowance(3, 6), 4u);
    EXPECT_EQ(extension_allowance(3, 2), 0u);
    EXPECT_EQ(extension_allowance(4, 3), 3u);
    EXPECT_EQ(extension_allowance(4, 6), 4u);
    EXPECT_EQ(extension_allowance(0, 6), 0u);
}

} // namespace
} // namespace game::zed_time

// The boss in the AI frame: its shows and knock-down, the answers of its
// attack decision, the actions it plays out while busy, and the escape to a
// hiding spot that ends in a heal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Calls the boss's AI steps one by one on a hand-built zed. boss_shows_and_knockdown turns pending
// flags into the BossBusy state, boss_busy_frame plays the running action until it returns the zed
// to Chase or to its door, boss_brain_step advances sneaks and makes decisions, and boss_escape
// finds a hiding spot, heads for it and starts the heal. The zed and its BossBrain carry all
// progress between these calls, so a test can enter at any stage by setting their fields. Time
// moves only by the frame's dt or the dt passed in, and results are read from the fields and the
// captured events.
constexpr float UNIT = world::map::unit_scale;

pkg_assets::skeletal::AnimSequence sequence(std::string name)
{
    pkg_assets::skeletal::AnimSequence s;
    s.name = std::move(name);
    s.frame_count = 10;
    s.rate = 10.0f;
    s.track_length = 10.0f;
    return s;
}

// Sequences 0 KnockDown, 1 Heal, 2 Entrance, 3 VictoryLaugh, 4 PreFireMissile,
// 5 FireMissile, 6 PreFireMG, 7 FireMG, 8 FireEndMG, 9 Charge.
ZedClass boss_class()
{
    // The numbers in the records below are positions in the name list, so a name that is added,
    // removed or moved there means changing the records too.
    ZedClass c;
    c.kind = ZedKind::Patriarch;
    c.collision_radius = 27.0f;
    c.collision_height = 50.0f;
    render::skinned::SkinnedAnimation animation;
    for (const char* name : {"KnockDown", "Heal", "Entrance", "VictoryLaugh", "PreFireMissile", "FireMissile",
                             "PreFireMG", "FireMG", "FireEndMG", "Charge"})
        animation.sequences.push_back(sequence(name));
    c.model.animation = std::move(animation);
    c.spine_bone = 0;
    BossAnims b;
    // Each of these records pairs a sequence with its length in seconds, and the tests count time
    // by those seconds. The knock-down lasts 2.5 s although its sequence has 10 frames at rate 10.
    b.knock_down = {0, 2.5f};
    b.heal = {1, 2.0f};
    b.entrance = {2, 3.0f};
    b.victory_laugh = {3, 4.0f};
    b.missile_ready = true;
    b.missile_pre_fire = {4, 1.0f};
    b.missile_fire_end = {5, 0.5f};
    b.mg_ready = true;
    b.mg_pre_fire = {6, 1.0f};
    b.mg_fire = {7, 1.0f};
    b.mg_fire_end = {8, 1.0f};
    b.charging = 9;
    // One bone for each syringe, in order of use: the first heal hides bone 11, the second 12 and
    // the third 13.
    b.syringe_bones = {Bone{11}, Bone{12}, Bone{13}};
    c.boss = b;
    return c;
}

// The seed is a parameter so that a test of random decisions can try many of them.
Zed boss(std::uint32_t rng = 4242)
{
    Zed zed;
    zed.id = 9;
    zed.rng = rng;
    zed.kind = ZedKind::Patriarch;
    zed.state = ZedState::Chase;
    zed.health = 4000.0f;
    zed.boss = BossBrain{};
    zed.boss->knockdown_levels = {3200.0f, 2000.0f, 1250.0f, 1000.0f};
    return zed;
}

// One local target straight ahead of the boss and no level geometry, so nothing blocks the sight
// between them.
struct Bench {
    ZedClasses classes;
    think::ThinkFrame frame{.classes = classes};
    explicit Bench(float d = 600.0f)
    {
        classes.list.push_back(boss_class());
        frame.dt = 0.1f;
        frame.targets.push_back({TargetRef::local(), glm::vec3(0.0f, 0.0f, -d * UNIT), {}, {}, true, true});
    }
    const ZedClass& cls() const { return classes.list[0]; }
};

TEST(BossShows, EntranceLaughAndKnockdownPutTheBossInBusy)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*ask)(Zed&);
        ZedState state;
        const char* event;
        const char* fields;
    };
    // Each row raises its flags on a chasing boss. The row with both flags expects a single
    // entrance event, so the laugh is dropped and not played later.
    const std::vector<Case> cases{
        {"entrance", [](Zed& z) { z.boss->entrance_pending = true; }, ZedState::Chase, "boss_entrance",
         "id=9 start=Entrance seconds=3.00"},
        {"both: the entrance wins", [](Zed& z) { z.boss->entrance_pending = z.boss->victory_pending = true; },
         ZedState::Chase, "boss_entrance", "id=9 start=Entrance seconds=3.00"},
        {"laugh", [](Zed& z) { z.boss->victory_pending = true; }, ZedState::Chase, "boss_entrance",
         "id=9 start=VictoryLaugh seconds=4.00"},
        {"knock-down", [](Zed& z) { z.boss->knockdown_asked = true; }, ZedState::Chase, "boss_knockdown",
         "id=9 start health=4000 seconds=2.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = boss();
        c.ask(zed);
        boss_ai::boss_shows_and_knockdown(zed, bench.cls());
        EXPECT_EQ(zed.state, ZedState::BossBusy);
        EXPECT_THAT(events.fields_of(c.event), ElementsAre(c.fields));
        // An ask left standing would start its show again on a later frame, so the flags must be
        // cleared together.
        EXPECT_FALSE(zed.boss->entrance_pending || zed.boss->victory_pending || zed.boss->knockdown_asked);
    }
}

// Two ways not to start a show: falling keeps the ask for later, while a class without the
// sequence discards it, since waiting could never help.
TEST(BossShows, AFallingBossWaitsAndAMissingSequenceDropsTheAsk)
{
    Bench bench;
    Zed zed = boss();
    zed.state = ZedState::Falling;
    zed.boss->entrance_pending = true;
    boss_ai::boss_shows_and_knockdown(zed, bench.cls());
    EXPECT_TRUE(zed.boss->entrance_pending);
    ZedClass bare = boss_class();
    bare.boss->entrance.sequence.reset();
    // Back on its feet with the same ask still pending, the boss now meets the class that has no
    // entrance sequence.
    zed.state = ZedState::Chase;
    boss_ai::boss_shows_and_knockdown(zed, bare);
    EXPECT_FALSE(zed.boss->entrance_pending);
    EXPECT_EQ(zed.state, ZedState::Chase);
}

TEST(BossKnockdown, DuringABurstDropsItWithACooldownAndWaitsTheSequenceOut)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    Zed zed = boss();
    // A burst is running when the knock-down is asked for; the knock-down must end it instead of
    // letting it go on afterwards.
    zed.boss->burst = ChaingunBurst{};
    zed.boss->knockdown_asked = true;
    boss_ai::boss_shows_and_knockdown(zed, bench.cls());
    EXPECT_FALSE(zed.boss->burst);
    // The cooldown is drawn at random, so only its range from 5 to 15 seconds can be checked.
    EXPECT_GE(zed.boss->chaingun_cooldown, 5.0f);
    EXPECT_LE(zed.boss->chaingun_cooldown, 15.0f);
    // Taken from the knock-down record's seconds; boss_busy_frame counts it down.
    EXPECT_FLOAT_EQ(zed.boss->escape_delay, 2.5f);
    EXPECT_TRUE(zed.boss->escape_pending);
    // The escape starts exactly when the knock-down's seconds have passed.
    bench.frame.dt = 0.5f;
    // Four frames of 0.5 s use 2.0 of the 2.5 seconds, so the boss must still be busy. The fifth
    // brings the delay to exactly zero, and these values have no rounding error as floats.
    for (int i = 0; i < 4; ++i)
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.state, ZedState::BossBusy);
    boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.state, ZedState::Chase);
    // The escape begins in the same frame in which the boss leaves BossBusy, already cloaked and
    // counted as its first.
    EXPECT_EQ(zed.boss->boss_mode, BossMode::FindSpot);
    EXPECT_TRUE(zed.cloaked);
    EXPECT_EQ(zed.boss->escapes, 1u);
    ASSERT_THAT(zed.sound_requests, SizeIs(1));
    EXPECT_EQ(zed.sound_requests[0].sound, boss_ai::SAVE_ME);
    EXPECT_FLOAT_EQ(zed.sound_requests[0].value, 2.0f);
    EXPECT_FLOAT_EQ(zed.sound_requests[0].radius, 500.0f);
    EXPECT_THAT(events.fields_of("boss_escape"), ElementsAre("id=9 start health=4000"));
}

TEST(BossBusy, EntranceEndsInTheInitialSneakThatOnlySightEnds)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    Zed zed = boss();
    zed.boss->entrance_pending = true;
    boss_ai::boss_shows_and_knockdown(zed, bench.cls());
    // Two frames of 1.5 s make up exactly the 3 seconds of the entrance.
    bench.frame.dt = 1.5f;
    boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
    boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.state, ZedState::Chase);
    // Value 1 is the initial sneak, 0 is a sneak chosen in a decision and 2 means none.
    EXPECT_EQ(zed.boss->sneak, 1);
    EXPECT_TRUE(zed.cloaked);
    EXPECT_THAT(events.fields_of("boss_entrance"), ElementsAre(HasSubstr("start=Entrance"), "id=9 end next=InitialSneak"));
    // No level: the target is in sight, so the initial sneak ends on its first tick, never by time.
    bench.frame.dt = 0.6f;
    // A decided sneak would be ended by this much time. The initial one must still name the found
    // player as its reason, which shows that sight and not the clock ended it.
    zed.boss->sneak_seconds = 100.0f;
    boss_ai::boss_brain_step(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.boss->sneak, 2);
    EXPECT_THAT(events.fields_of("boss_sneak"), ElementsAre("id=9 end reason=found_player initial=true distance_gu=600"));
}

// The counterpart of the initial sneak: with sneak at 0 the target is just as visible, but only
// the elapsed time may end it.
TEST(BossBusy, ADecidedSneakEndsByTimeOnly)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    Zed zed = boss();
    zed.boss->sneak = 0;
    // The tick is due within this frame of 0.5 s, which is when the boss cloaks.
    zed.boss->sneak_tick = 0.5f;
    zed.state = ZedState::Melee; // no decision this frame
    bench.frame.dt = 0.5f;
    boss_ai::boss_brain_step(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.boss->sneak, 0); // in sight, yet sneaking on
    EXPECT_THAT(events.fields_of("boss_sneak"), ElementsAre("id=9 cloak"));
    // Now the sneak has lasted long enough for the next step to end it by time.
    zed.boss->sneak_seconds = 10.1f;
    boss_ai::boss_brain_step(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.boss->sneak, 2);
    EXPECT_THAT(events.fields_of("boss_sneak").back(), HasSubstr("end reason=time initial=false"));
}

TEST(BossBusy, MissileCarriesItsOvershootAndEndsAtTheDoorItBashes)
{
    for (const bool door : {false, true}) {
        SCOPED_TRACE(door);
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = boss();
        if (door)
            zed.door_bash = DoorBash{};
        zed.state = ZedState::BossBusy;
        zed.boss->missile_phase = 0;
        // The frame lasts 0.1 s but the shot is due after 0.03 s, so 0.07 s are left over. They
        // count against the 0.5 s of the next phase: 0.5 - 0.07 = 0.43. Without the carry-over,
        // the action would grow longer with long frames.
        zed.boss->missile_fire_at = 0.03f;
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
        EXPECT_EQ(zed.boss->missile_phase, 1);
        EXPECT_NEAR(zed.boss->missile_fire_at, 0.43f, 1e-5f); // 0.5 s of fire with 0.07 s used
        EXPECT_EQ(zed.body_anim, Sequence{5});
        EXPECT_EQ(events.count("boss_rocket_shot"), 1u);
        ASSERT_THAT(zed.sound_requests, SizeIs(1));
        EXPECT_EQ(zed.sound_requests[0].kind, 10);
        // Longer than the 0.43 s that remain, so this frame finishes the action.
        bench.frame.dt = 0.5f;
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
        // A boss that was bashing a door goes back to it and not to the chase.
        EXPECT_EQ(zed.state, door ? ZedState::DoorBashing : ZedState::Chase);
        // Phase 2 means that no missile action is running.
        EXPECT_EQ(zed.boss->missile_phase, 2);
        EXPECT_EQ(events.count("boss_missile"), 1u);
    }
}

// The heal lasts 2 seconds and each frame here takes 1, so the first reaches half way and the
// second completes it. Health and syringe have to be handled once each, however the frames fall.
TEST(BossBusy, HealGivesHealthOnceAndAFourthHealCountsNoSyringe)
{
    struct Case {
        std::uint64_t syringes_before;
        std::uint64_t syringes_after;
        std::vector<std::size_t> hidden;
    };
    // The count before the heal picks the bone: 0 hides the first, 11, and 2 hides the third, 13.
    // With 3 used there is no syringe left, so the count stays at 3 and nothing is hidden, yet the
    // health is still given.
    for (const Case& c : {Case{0, 1, {11}}, Case{2, 3, {13}}, Case{3, 3, {}}}) {
        SCOPED_TRACE(c.syringes_before);
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = boss();
        zed.health = 900.0f;
        zed.state = ZedState::BossBusy;
        zed.boss->heal_phase = 0;
        zed.boss->syringes_used = c.syringes_before;
        bench.frame.dt = 1.0f; // past both marks at once: 50 % of the heal
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
        EXPECT_FLOAT_EQ(zed.health, 1900.0f);
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
        // The gain of 1000 was given in the first frame and must not be added again at the end.
        EXPECT_FLOAT_EQ(zed.health, 1900.0f);
        EXPECT_EQ(zed.state, ZedState::Chase);
        EXPECT_EQ(zed.boss->syringes_used, c.syringes_after);
        EXPECT_EQ(zed.hidden_bones, c.hidden);
        EXPECT_THAT(events.fields_of("boss_heal").back(),
                    "id=9 done health=1900 syringes=" + std::to_string(c.syringes_after));
    }
}

TEST(BossBusy, HealOfLengthZeroCompletesInItsFirstFrame)
{
    Bench bench;
    ZedClass c = boss_class();
    // With no length, the health, the syringe and the return to Chase all fall into one call: 4000
    // + 1000 = 5000 health and one syringe used.
    c.boss->heal.seconds = 0.0f;
    Zed zed = boss();
    zed.state = ZedState::BossBusy;
    zed.boss->heal_phase = 0;
    boss_ai::boss_busy_frame(zed, c, bench.frame);
    EXPECT_EQ(zed.state, ZedState::Chase);
    EXPECT_EQ(zed.boss->syringes_used, 1u);
    EXPECT_FLOAT_EQ(zed.health, 5000.0f);
}

TEST(BossBusy, ACloseHitBreaksTheBurstIntoACharge)
{
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close);
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = boss();
        zed.state = ZedState::BossBusy;
        zed.boss->burst = ChaingunBurst{};
        zed.boss->burst->shots_left = 40;
        // Ten times the frame's 0.1 s, so the burst cannot move to its next phase by itself and
        // the close hit alone decides the result.
        zed.boss->burst->phase_timer = 1.0f;
        zed.boss->hurt_close = close;
        boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
        EXPECT_EQ(zed.boss->burst.has_value(), !close);
        EXPECT_EQ(zed.boss->charging, close);
        if (close) {
            EXPECT_EQ(zed.state, ZedState::Chase);
            // The number of attacks in a charge is random, either one or two.
            EXPECT_GE(zed.boss->charge_attacks_left, 1u);
            EXPECT_LE(zed.boss->charge_attacks_left, 2u);
            // The count is the one set above, so no shot was fired in the frame that broke off the
            // burst.
            EXPECT_THAT(events.fields_of("boss_chaingun"), ElementsAre("id=9 end reason=shot_from_close shots_left=40"));
            ASSERT_TRUE(zed.anim_request);
            // Sequence 9 is the class's charging animation.
            EXPECT_EQ(zed.anim_request->sequence, 9u);
        } else {
            EXPECT_EQ(zed.state, ZedState::BossBusy);
        }
    }
}

// BossBusy must never be a dead end: a zed without a brain, and one whose brain has no action
// running, both go back to Chase in a single frame.
TEST(BossBusy, ABrainlessZedReturnsToChase)
{
    Bench bench;
    Zed zed = boss();
    zed.boss.reset();
    zed.state = ZedState::BossBusy;
    boss_ai::boss_busy_frame(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.state, ZedState::Chase);
    Zed idle = boss();
    idle.state = ZedState::BossBusy;
    boss_ai::boss_busy_frame(idle, bench.cls(), bench.frame);
    EXPECT_EQ(idle.state, ZedState::Chase);
}

TEST(BossDecision, AMissileAnswerPutsTheBossInBusy)
{
    const auto events = havenrun::capture_events();
    // The decision is random, so seeds are tried until one chooses the missile. The test passes at
    // the first such seed and fails if none of the 199 does.
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        Bench bench;
        Zed zed = boss(seed);
        // Puts the boss in the position of having only just sneaked and charged.
        zed.boss->since_sneak = zed.boss->since_charge = 0.0f;
        boss_ai::boss_brain_step(zed, bench.cls(), bench.frame);
        if (zed.boss->missile_phase == 0) {
            EXPECT_EQ(zed.state, ZedState::BossBusy);
            EXPECT_EQ(zed.body_anim, Sequence{4});
            // The events are captured across the whole search, so only the last line belongs to
            // this seed.
            EXPECT_THAT(events.fields_of("boss_missile").back(), HasSubstr("start next_in="));
            return;
        }
    }
    FAIL() << "no seed chose the missile";
}

// ---- the escape

// Points (served units, along -Z of the engine) on a flat floor, linked in a chain.
world::nav::NavNetwork network(std::vector<glm::vec3> served, bool chain = true)
{
    // Points are named by their index, Point0 and so on, which is what the events print as
    // hide_spot.
    world::nav::NavNetwork nav;
    for (std::size_t i = 0; i < served.size(); ++i)
        nav.points.push_back({"Point" + std::to_string(i), world::map::engine_point(served[i])});
    // There must be one link list for each point even when the points are left unlinked.
    nav.links.resize(served.size());
    // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping round. Each
    // link goes both ways and costs 1 whatever the distance.
    for (std::size_t i = 0; chain && i + 1 < served.size(); ++i) {
        nav.links[i].push_back({static_cast<std::uint32_t>(i + 1), 1.0f});
        nav.links[i + 1].push_back({static_cast<std::uint32_t>(i), 1.0f});
    }
    return nav;
}

Zed escaping()
{
    Zed zed = boss();
    zed.boss->boss_mode = BossMode::FindSpot;
    // The time until the escape's first cloak tick: a step of 0.1 s leaves it pending and one of
    // 0.6 s passes it.
    zed.boss->cloak_tick = 0.5f;
    return zed;
}

// With nowhere to hide, one call does the whole escape: it finds no spot, reports the heal as
// arrived, leaves the escape mode and makes the boss busy. The empty result tells the caller that
// there is no place to walk to.
TEST(BossEscape, AnEmptyNetworkHealsInPlace)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    Zed zed = escaping();
    const world::nav::NavNetwork nav;
    EXPECT_FALSE(boss_ai::boss_escape(zed, bench.cls(), bench.frame.targets[0].feet, 0.1f, &nav, nullptr));
    EXPECT_THAT(events.fields_of("boss_escape"), ElementsAre("id=9 hide_spot=none"));
    EXPECT_THAT(events.fields_of("boss_heal"), ElementsAre(HasSubstr("start reason=arrived escape_seconds=0.1")));
    EXPECT_EQ(zed.state, ZedState::BossBusy);
    EXPECT_EQ(zed.boss->boss_mode, BossMode::Fight);
    EXPECT_EQ(zed.boss->heal_phase, 0);
}

// A level seen from above (served units, all at height 50): the boss at the
// origin, its target 600 units along X, a wall at X 400 from Y 100 on and one
// at Y 600 from X 450 to 700, both hiding points from the target.
struct Level {
    // Served X runs along the engine's negative Z, served Y along its X and height along its Y,
    // with 50 served units to one engine unit.
    world::physics::PhysicsWorld physics;
    glm::vec3 boss_at = world::map::engine_point({0.0f, 0.0f, 50.0f});
    glm::vec3 target = world::map::engine_point({600.0f, 0.0f, 50.0f});
    Level()
    {
        // The box is given by centre and half size: engine X 21 ± 19 runs from 2 to 40, which is
        // served Y 100 to 2000, and Z -8 is served X 400.
        physics.add_static_box({21.0f, 1.0f, -8.0f}, {19.0f, 2.0f, 0.1f}, glm::quat(1, 0, 0, 0), 1u);
        // Here engine X 12 is served Y 600, and Z -11.5 ± 2.5 is served X 450 to 700.
        physics.add_static_box({12.0f, 1.0f, -11.5f}, {0.1f, 2.0f, 2.5f}, glm::quat(1, 0, 0, 0), 1u);
    }
    // Runs one search over the given points and returns its first boss_escape line, or an empty
    // string if there was none. The points are linked in a chain, so each can be reached from the
    // others.
    std::string pick(const std::vector<glm::vec2>& points)
    {
        std::vector<glm::vec3> served;
        for (const glm::vec2 p : points)
            served.push_back({p.x, p.y, 50.0f});
        const world::nav::NavNetwork nav = network(served);
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = escaping();
        zed.position = boss_at;
        boss_ai::boss_escape(zed, bench.cls(), target, 0.1f, &nav, &physics);
        const auto lines = events.fields_of("boss_escape");
        return lines.empty() ? "" : lines[0];
    }
};

// The score is the distance from the boss, but at least 1200. A is counted as 1200, so B wins with
// 1300. C lies about 1208 units away and would just beat A, but a tenth of that is about 121.
// Walls hide all three: the target's line to A, for example, crosses X 400 at Y 111, just past the
// wall's start at Y 100. The last point lies on the open side.
TEST(BossEscape, ScoresSpotsByDistanceWithTheFloorAndTheTenthBehindTheTarget)
{
    Level level;
    // A (583 units off) counts as 1200 away and loses to B, 1300 off.
    EXPECT_THAT(level.pick({{-300.0f, 500.0f}, {0.0f, 1300.0f}}),
                HasSubstr("hide_spot=Point1 distance_gu=1300 player_known=true spot_seen_by_player=false"));
    // C would outscore A, but lies behind the target from the boss: a tenth.
    EXPECT_THAT(level.pick({{-300.0f, 500.0f}, {500.0f, 1100.0f}}), HasSubstr("hide_spot=Point0"));
    // Points the target sees are no hiding spots.
    EXPECT_EQ(level.pick({{-300.0f, -500.0f}}), "id=9 hide_spot=none");
}

TEST(BossEscape, AnUnseenTargetGivesARandomReachablePoint)
{
    Level level;
    // From the boss at the origin, the line to this target crosses X 400 at about Y 533, which is
    // inside the wall.
    level.target = world::map::engine_point({600.0f, 800.0f, 50.0f}); // behind the first wall
    const std::string line = level.pick({{-300.0f, -500.0f}, {5000.0f, 0.0f}});
    EXPECT_THAT(line, HasSubstr("player_known=false"));
    // The pick is random, so either point is right; neither distance nor sight rules one out here.
    EXPECT_THAT(line, ::testing::AnyOf(HasSubstr("hide_spot=Point0"), HasSubstr("hide_spot=Point1")));
}

TEST(BossEscape, GoesToItsSpotAndHealsOnArrivalOrAfterThirtySeconds)
{
    struct Case {
        const char* name;
        glm::vec3 boss_at; // served units
        float escape_seconds;
        bool no_route;
        const char* reason; // none: still running
    };
    // Height counts for arrival: 30 units to the side is close enough on the level but not 150
    // units below, which is three times the class's height of 50. The time limit is tested from
    // both sides: 29 s plus this step's 0.5 s is still under 30, while a boss already at 30 s
    // gives up.
    const std::vector<Case> cases{
        {"arrived", {30.0f, 0.0f, 0.0f}, 1.0f, false, "arrived"},
        {"3 x height below is not arrival", {30.0f, 0.0f, -150.0f}, 1.0f, false, nullptr},
        {"no path", {500.0f, 0.0f, 0.0f}, 1.0f, true, "no_path"},
        {"gave up", {500.0f, 0.0f, 0.0f}, 30.0f, false, "gave_up"},
        {"still running", {500.0f, 0.0f, 0.0f}, 29.0f, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Bench bench;
        const world::nav::NavNetwork nav = network({{0.0f, 0.0f, 0.0f}});
        Zed zed = escaping();
        zed.boss->boss_mode = BossMode::GoToSpot;
        // An index into the points of the network, which holds just this one.
        zed.boss->hide_spot = 0;
        zed.boss->escape_seconds = c.escape_seconds;
        zed.route.no_route = c.no_route;
        zed.position = world::map::engine_point(c.boss_at);
        // The result is the place to walk to while the escape runs, and empty once the heal has
        // started.
        const auto to = boss_ai::boss_escape(zed, bench.cls(), bench.frame.targets[0].feet, 0.5f, &nav, nullptr);
        if (c.reason) {
            EXPECT_FALSE(to);
            EXPECT_THAT(events.fields_of("boss_heal"), ElementsAre(HasSubstr(std::string("reason=") + c.reason)));
        } else {
            ASSERT_TRUE(to);
            EXPECT_EQ(*to, nav.points[0].location);
            EXPECT_FALSE(events.has("boss_heal"));
        }
    }
}

// Zapping blocks the cloak itself but not the wish for it: sneak_cloak is set in both cases, while
// cloaked and the event follow only for a boss that is not zapped.
TEST(BossEscape, CloaksOnTheFirstTickUnlessZapped)
{
    for (const bool zapped : {false, true}) {
        const auto events = havenrun::capture_events();
        Bench bench;
        Zed zed = escaping();
        zed.boss->boss_mode = BossMode::GoToSpot;
        zed.zapped_time = zapped ? 1.0f : 0.0f;
        const world::nav::NavNetwork nav = network({{5000.0f, 0.0f, 0.0f}});
        // The step of 0.6 s is longer than the 0.5 s cloak tick, so the tick falls within this
        // call.
        boss_ai::boss_escape(zed, bench.cls(), bench.frame.targets[0].feet, 0.6f, &nav, nullptr);
        EXPECT_TRUE(zed.boss->sneak_cloak);
        EXPECT_EQ(zed.cloaked, !zapped);
        EXPECT_EQ(events.count("boss_sneak"), zapped ? 0u : 1u);
    }
}

TEST(BossEscape, NotEscapingDoesNothing)
{
    Bench bench;
    Zed zed = boss();
    // There is a point to go to, so it is the fighting mode alone that keeps the call from doing
    // anything.
    const world::nav::NavNetwork nav = network({{0.0f, 0.0f, 0.0f}});
    EXPECT_FALSE(boss_ai::boss_escape(zed, bench.cls(), glm::vec3(0.0f), 0.1f, &nav, nullptr));
    EXPECT_EQ(zed.state, ZedState::Chase);
}

} // namespace
} // namespace zeds::zed

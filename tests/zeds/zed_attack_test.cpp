// Zed attacks: hit moments, melee hits and grabs, pounces, the scrake's and
// fleshpound's rules, ranged starts, shots and the chaingun, the siren's
// scream, door bashing and the spotting of cloaked zeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/message.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/spotted.hpp"
#include "zeds/zed/think_attack.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using world::map::engine_point;

// One game unit in engine metres, 50 units to the metre: the default 60 units ahead become 1.2 m.
// Radii, ranges and the distances in the tables are in units, while positions handed to the zed
// code are in metres, so a distance takes this factor before it goes into a vector.
constexpr float UNIT = 0.02f;

// The rate is fixed at ten frames per second, so a 10-frame sequence lasts 1 s. Notify times are
// fractions of the whole sequence, whereas body_anim_time counts frames: a notify at 0.6 of 10
// frames is reached at frame 6.
pkg_assets::skeletal::AnimSequence sequence(std::string name, std::uint32_t frames, std::vector<float> claw_times)
{
    pkg_assets::skeletal::AnimSequence s;
    s.name = std::move(name);
    s.frame_count = frames;
    s.rate = 10.0f;
    s.track_length = static_cast<float>(frames);
    // Notifies keep the caller's order. Claw passes 0.6 before 0.3, so the hit-time lookup has
    // something to sort.
    for (const float time : claw_times) {
        pkg_assets::skeletal::AnimNotify notify;
        notify.notify_name = "ClawDamageTarget";
        notify.time = time;
        s.notifies.push_back(notify);
    }
    return s;
}

// Sequences: 0 Claw (hits at 0.6 and 0.3), 1 Bare (no hits), 2 PoundAttack1, 3 Scream, 4 DoorBash.
ZedClass attack_class()
{
    // These four sizes and strengths match the ones in attack_zed. An attack step receives both
    // the class and the zed, so change them as pairs.
    ZedClass c;
    c.collision_radius = 26.0f;
    c.collision_height = 44.0f;
    c.melee_range = 20.0f;
    c.melee_damage = 10.0f;
    render::skinned::SkinnedAnimation animation;
    animation.sequences = {sequence("Claw", 10, {0.6f, 0.3f}), sequence("Bare", 10, {}),
                           sequence("PoundAttack1", 10, {0.5f}), sequence("Scream", 10, {}),
                           sequence("DoorBash", 13, {0.5f})};
    c.model.animation = std::move(animation);
    // Claw is the sole melee choice, so a started attack has sequence 0 whatever the random roll
    // gives. Tests that need another sequence set it through in_melee.
    c.melee = {0};
    return c;
}

// The fixed seed makes damage rolls repeat from run to run, and id 7 is the "id=7" that the event
// strings expect. In attack_phase, 0 is a melee attack, 1 a ranged one, and 2 is what the tests
// read when no attack has started.
Zed attack_zed(std::uint32_t rng = 12345)
{
    Zed zed;
    zed.id = 7;
    zed.rng = rng;
    zed.state = ZedState::Chase;
    zed.melee_range = 20.0f;
    zed.melee_damage = 10.0f;
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    return zed;
}

// Messages and the frame the attack steps see: one local player `d` units ahead, `up` above.
struct Bench {
    // Members are initialised in declaration order, so the queues and the class list must stay
    // above the writers and the frame that are built from them.
    ZedClasses classes;
    core::Messages<game::combat::PlayerDamaged> damage;
    core::Messages<game::combat::RemoteGrab> grabs;
    core::Messages<player::walk::PlayerPush> pushes;
    core::Messages<world::door::ZedDoorHit> door_hits;
    core::Messages<fireball::SpawnFireball> fireballs;
    core::Messages<weapons::bullet_fx::BulletFx> bullets;
    core::MessageWriter<game::combat::PlayerDamaged> damage_out{damage};
    core::MessageWriter<game::combat::RemoteGrab> grab_out{grabs};
    core::MessageWriter<player::walk::PlayerPush> push_out{pushes};
    core::MessageWriter<world::door::ZedDoorHit> door_out{door_hits};
    core::MessageWriter<fireball::SpawnFireball> fireball_out{fireballs};
    core::MessageWriter<weapons::bullet_fx::BulletFx> bullet_out{bullets};
    game::combat::PlayerPinned pinned;
    game::perks::Veterancy veterancy;
    think::ThinkFrame frame{.classes = classes};

    // The default of 60 units lies within melee reach. Tests of pounces, rage and ranged attacks
    // pass 150 or 300 to keep melee out of the way.
    explicit Bench(float d = 60.0f, float up = 0.0f)
    {
        // One step is 0.05 s. The frustration test counts on this: its limit of 0.1 s takes two
        // steps.
        frame.dt = 0.05f;
        // Ahead is the engine's negative z and up is positive y, so 60 units ahead and 70 up give
        // (0, 1.4, -1.2).
        frame.targets.push_back({TargetRef::local(), glm::vec3(0.0f, up * UNIT, -d * UNIT), {}, {}, true, true});
        // The frame keeps pointers into this very Bench. A copy would go on writing into the
        // original's queues, which is why tests construct a Bench in place and never pass it by
        // value.
        frame.out.damage = &damage_out;
        frame.out.grabs = &grab_out;
        frame.out.push = &push_out;
        frame.out.door_hits = &door_out;
        frame.out.fireballs = &fireball_out;
        frame.out.bullets = &bullet_out;
        frame.out.pinned = &pinned;
        frame.out.veterancy = &veterancy;
    }
};

// Reads a queue from its start with a new cursor on each call. The queue is const and keeps its
// messages, so a second call returns the earlier ones again and a test must count totals, not what
// the last step added.
template <class T>
std::vector<T> all(const core::Messages<T>& messages)
{
    std::vector<T> out;
    std::uint64_t cursor = 0;
    core::MessageReader<T> reader(messages, cursor);
    for (const T& m : reader.read())
        out.push_back(m);
    return out;
}

// A melee attack of sequence `s` playing at frame `at`.
void in_melee(Zed& zed, std::size_t s, float at)
{
    zed.attack_phase = 0;
    zed.attack_sequence = s;
    zed.body_anim = s;
    // Counted in frames, not seconds: 4.0 in the 10-frame Claw is progress 0.4, past the hit at
    // 0.3 and short of the one at 0.6.
    zed.body_anim_time = at;
    zed.state = ZedState::Melee;
}

// Checks the two halves of hit timing: looking up a sequence's hit times, which come back sorted,
// and finding which of them the animation has newly passed. An index beyond the five sequences, or
// a class with no animation, gives an empty list.
TEST(HitMoments, NotifyTimesAndNewHits)
{
    const ZedClass c = attack_class();
    EXPECT_THAT(think::hit_notify_times(c, 0), ElementsAre(0.3f, 0.6f));
    EXPECT_THAT(think::hit_notify_times(c, 9), IsEmpty());
    EXPECT_THAT(think::hit_notify_times(ZedClass{}, 0), IsEmpty());
    // Progress 2.0 is past all ten notifies, yet just indices 0 to 7 are reported. The mask holds
    // one bit per hit and has eight bits, so later hits cannot be tracked.
    const std::vector<float> ten{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    const think::NewHits every = think::count_new_hits(ten, 10, 2.0f, 0);
    EXPECT_EQ(every.mask, 0xFF);
    EXPECT_THAT(every.passed, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
    // At 0.15 the notifies at 0 and 0.1 are behind. Bit 0 is already set in the given mask, so
    // index 1 alone is new and the mask becomes 0x1 | 0x2 = 0x3.
    const think::NewHits later = think::count_new_hits(ten, 3, 0.15f, 0x1);
    EXPECT_EQ(later.mask, 0x3);
    EXPECT_THAT(later.passed, ElementsAre(1));
}

// Takes one attack step per case with the first claw hit just passed, and checks that it either
// deals damage or logs a miss with its reasons.
TEST(MeleeHits, LandOrMissByRangeLevelStunAndDaze)
{
    struct Case {
        const char* name;
        float distance;
        float up;
        // A lambda without captures converts to this plain function pointer, so a case can alter
        // the zed in the table itself.
        void (*set)(Zed&);
        bool lands;
        const char* missed;
    };
    // The range allowance is 1.4 x 20 = 28 units beyond the bodies, bracketed here by 73 and 75.
    // The height window ends between 70 and 74 units. The stun and daze strings leave out the
    // range fields because they are matched as substrings.
    const Case cases[] = {
        {"in reach", 60, 0, [](Zed&) {}, true, ""},
        {"past reach but within 1.4 x range", 73, 0, [](Zed&) {}, true, ""},
        {"beyond 1.4 x range", 75, 0, [](Zed&) {}, false, " in_range=false level=true stunned=false dazed=false"},
        {"within the height window", 60, 70, [](Zed&) {}, true, ""},
        {"above the height window", 60, 74, [](Zed&) {}, false, " in_range=true level=false stunned=false dazed=false"},
        {"stunned", 60, 0, [](Zed& z) { z.stun_time = 0.5f; }, false, " stunned=true dazed=false"},
        {"dazed", 60, 0, [](Zed& z) { z.dazed = 1.0f; }, false, " stunned=false dazed=true"},
        {"dazed long ago", 60, 0, [](Zed& z) { z.dazed = 2.5f; }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture starts before the step and lives for one case, so events of an earlier case
        // cannot satisfy this one.
        const auto events = havenrun::capture_events();
        Bench bench(c.distance, c.up);
        bench.classes.list.push_back(attack_class());
        Zed zed = attack_zed();
        c.set(zed);
        in_melee(zed, 0, 4.0f); // progress 0.4: the first hit (0.3) only
        think::attack_steps(zed, bench.classes.list[0], bench.frame);
        // The bit is set on a miss too: a hit moment is spent once it passes, and a player who
        // steps into reach a frame later is not struck by it.
        EXPECT_EQ(zed.hit_mask, 0x1);
        const auto damage = all(bench.damage);
        if (c.lands) {
            ASSERT_THAT(damage, SizeIs(1));
            // The class's 10 damage varies by 5 percent either way, so the bounds are 9.5 and
            // 10.5.
            EXPECT_GE(damage[0].amount, 9.5f);
            EXPECT_LE(damage[0].amount, 10.5f);
            EXPECT_EQ(damage[0].zed, 7u);
            EXPECT_TRUE(damage[0].armour_applies);
            ASSERT_THAT(events.fields_of("zed_melee_hit"), SizeIs(1));
            // At frame 4 of 10 the progress is 0.400, and 4 frames at 10 per second are 0.400 s.
            // The notify shown is the earliest in time, though it stands second in the class.
            EXPECT_THAT(events.fields_of("zed_melee_hit")[0], HasSubstr("sequence=Claw hit=1/2 notify_at=0.300 "
                                                                        "progress=0.400 anim_seconds=0.400"));
        } else {
            EXPECT_THAT(damage, IsEmpty());
            ASSERT_THAT(events.fields_of("zed_attack_missed"), SizeIs(1));
            EXPECT_THAT(events.fields_of("zed_attack_missed")[0], HasSubstr(c.missed));
        }
    }
}

// A landed hit by a grappling zed has three outcomes: a local player is pinned directly, a local
// berserker slips the grab with a perk event, and a remote player is sent a grab message.
TEST(MeleeHits, GrabsPinOrGoRemoteButNeverHoldABerserker)
{
    struct Case {
        const char* name;
        std::uint8_t perk;
        bool remote;
        bool pinned;
        bool grabbed;
        bool perk_mod;
    };
    // Perk 3 is the commando and 4 the berserker. The remote case keeps perk 4 on purpose: the
    // veterancy is the local player's and must not free someone else.
    const Case cases[] = {
        {"a commando is pinned", 3, false, true, false, false},
        {"a berserker is not", 4, false, false, false, true},
        {"a remote player gets a grab", 4, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Bench bench;
        if (c.remote)
            bench.frame.targets[0].ref = TargetRef::remote(42);
        bench.veterancy.perk = c.perk;
        ZedClass zed_class = attack_class();
        // attack_class leaves the grapple duration unset. Setting it is what turns this claw hit
        // into a grab.
        zed_class.grapple_duration = 1.5f;
        bench.classes.list.push_back(zed_class);
        Zed zed = attack_zed();
        // Taken after the reference may have been swapped for remote player 42, so the zed's
        // target and the frame's target list name the same player.
        zed.target = bench.frame.targets[0].ref;
        in_melee(zed, 0, 4.0f);
        think::attack_steps(zed, bench.classes.list[0], bench.frame);
        EXPECT_THAT(all(bench.damage), SizeIs(1)) << "the hit lands either way";
        EXPECT_EQ(bench.pinned.by_zed.has_value(), c.pinned);
        EXPECT_EQ(all(bench.grabs).size(), c.grabbed ? 1u : 0u);
        EXPECT_EQ(events.count("perk_mod"), c.perk_mod ? 1u : 0u);
        if (c.perk_mod)
            EXPECT_THAT(events.fields_of("perk_mod")[0], HasSubstr("kind=no_clot_grab perk=BHVetBerserker:0 zed=7"));
    }
}

// Frame 8 of Bare is well past the middle of the attack, but without a notify there is no moment
// to deal damage. Two steps are taken to show that the event is logged once, not each frame.
TEST(MeleeHits, ASequenceWithoutHitNotifiesNeverHurts)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    bench.classes.list.push_back(attack_class());
    Zed zed = attack_zed();
    in_melee(zed, 1, 8.0f);
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_THAT(events.fields_of("zed_melee_no_notify"), ElementsAre("id=7 sequence=Bare"));
    EXPECT_THAT(all(bench.damage), IsEmpty());
}

// Two fleshpounds strike the same player through one Bench, so the queue holds the pound's damage
// first and the raging hit's second.
TEST(MeleeHits, APoundAttackDealsHalfAndARagingHitEndsTheRage)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    ZedClass zed_class = attack_class();
    zed_class.kind = ZedKind::Fleshpound;
    bench.classes.list.push_back(zed_class);
    Zed zed = attack_zed();
    // Sequence 2 has its single hit at 0.5, and frame 6 is progress 0.6, so the hit has just
    // passed.
    in_melee(zed, 2, 6.0f);
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    Zed raging = attack_zed();
    raging.rage = 3.0f;
    in_melee(raging, 0, 4.0f);
    think::attack_steps(raging, bench.classes.list[0], bench.frame);
    const auto damage = all(bench.damage);
    ASSERT_THAT(damage, SizeIs(2));
    // Half of the usual spread: 9.5 / 2 = 4.75 and 10.5 / 2 = 5.25.
    EXPECT_GE(damage[0].amount, 4.75f);
    EXPECT_LE(damage[0].amount, 5.25f);
    // The base damage is cut to a whole number before the rage factor of 1.75. A roll of 9.7 gives
    // 9 x 1.75 = 15.75, whereas 9.7 x 1.75 = 16.975 would fail here.
    EXPECT_FLOAT_EQ(damage[1].amount, std::trunc(damage[1].amount / 1.75f) * 1.75f);
    EXPECT_FALSE(raging.rage.has_value());
    EXPECT_THAT(events.fields_of("fleshpound_rage"), ElementsAre("id=7 end reason=hit"));
}

// An attack begins at 60 units but not at 67, although the hit test above still lands at 73.
// Starting is stricter than hitting, so a small step back does not escape a swing already begun.
TEST(MeleeStart, ReachStartsAFullBodyAttack)
{
    const auto events = havenrun::capture_events();
    Bench bench(60.0f);
    bench.classes.list.push_back(attack_class());
    Zed zed = attack_zed();
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_EQ(zed.attack_phase, 0);
    EXPECT_EQ(zed.state, ZedState::Melee);
    EXPECT_EQ(zed.body_anim, std::optional<std::size_t>(0));
    EXPECT_THAT(events.fields_of("zed_attack"),
                ElementsAre("id=7 sequence=Claw layered=false charge=false length_frames=10 rate=10"));
    Bench far(67.0f);
    far.classes.list.push_back(attack_class());
    Zed out_of_reach = attack_zed();
    think::attack_steps(out_of_reach, far.classes.list[0], far.frame);
    EXPECT_EQ(out_of_reach.attack_phase, 2);
}

// A pounce needs both enough time since the last one and a target near the height where the leap
// would come down.
TEST(CrawlerPounce, WaitsAndNeedsTheLandingHeight)
{
    struct Case {
        const char* name;
        float since;
        float up;
        bool pounces;
    };
    // PounceSpeed 600, JumpZ 350 at 150 units: t = 0.25 s, the leap lands 58 units up.
    const Case cases[] = {
        {"too soon after the last", 1.4f, 0, false},
        {"late enough, level", 4.6f, 0, true},
        {"target far below the landing", 4.6f, -60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(150.0f, c.up);
        ZedClass zed_class = attack_class();
        zed_class.kind = ZedKind::Crawler;
        zed_class.pounce_speed = 600.0f;
        zed_class.jump_z = 350.0f;
        // With no melee sequence and the target at 150 units, beyond the 40-unit range, a pounce
        // is the one attack left to start.
        zed_class.melee = {};
        bench.classes.list.push_back(zed_class);
        Zed zed = attack_zed();
        zed.melee_range = 40.0f;
        zed.since_pounce = c.since;
        think::attack_steps(zed, bench.classes.list[0], bench.frame);
        EXPECT_EQ(zed.pouncing, c.pounces);
        // Compared in both directions: a refused pounce must also leave the zed on the ground.
        EXPECT_EQ(zed.state == ZedState::Falling, c.pounces);
    }
}

// The frame's walk does not undo a pounce begun in it: the crawler leaves the
// ground toward its target.
TEST(CrawlerPounce, TheLeapStartsInTheFrameOfThePounce)
{
    Bench bench(150.0f);
    ZedClass zed_class = attack_class();
    zed_class.kind = ZedKind::Crawler;
    zed_class.pounce_speed = 600.0f;
    zed_class.jump_z = 350.0f;
    zed_class.melee = {};
    bench.classes.list.push_back(zed_class);
    Zed zed = attack_zed();
    zed.melee_range = 40.0f;
    zed.since_pounce = 4.6f;
    // move_zed is the whole frame step, with the walk included, where the cases above call
    // attack_steps alone. A walk that reset the state or the upward speed would show up here.
    think::move_zed(zed, bench.classes.list[0], bench.frame);
    EXPECT_TRUE(zed.pouncing);
    EXPECT_EQ(zed.state, ZedState::Falling);
    EXPECT_GT(zed.vertical_speed, 0.0f);
}

// A raging fleshpound runs with its rage run, not with the rage start it played before.
TEST(ScrakeAndFleshpound, ARagingFleshpoundRunsWithItsRageRun)
{
    Bench bench(300.0f);
    ZedClass pound = attack_class();
    pound.kind = ZedKind::Fleshpound;
    pound.ground_speed = 200.0f;
    // The fixture's sequences stand in for the run animations. Walk, rage start and rage run get
    // different indices, and Claw has 0, so a body animation of 2 can come from the charging field
    // alone.
    pound.walk = 1;
    pound.pound_rage = 3;
    pound.charging = 2;
    bench.classes.list.push_back(pound);
    Zed zed = attack_zed();
    zed.rage = 5.0f;
    think::move_zed(zed, bench.classes.list[0], bench.frame);
    EXPECT_EQ(zed.body_anim, std::optional<std::size_t>(2));
}

// Covers the two ways into a rage: a scrake's falls out of its health, a fleshpound's out of
// waiting too long for a target it cannot reach.
TEST(ScrakeAndFleshpound, RageAtHalfHealthAndFrustration)
{
    const auto events = havenrun::capture_events();
    Bench bench(300.0f);
    ZedClass scrake = attack_class();
    scrake.kind = ZedKind::Scrake;
    bench.classes.list.push_back(scrake);
    Zed zed = attack_zed();
    zed.health = 50.0f;
    zed.health_max = 100.0f;
    // The same scrake is stepped at 50 and then at 49 of 100 health. The first step must not latch
    // the flag, or the second would prove nothing.
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_FALSE(zed.raged) << "exactly half is not below half";
    zed.health = 49.0f;
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_TRUE(zed.raged);
    EXPECT_THAT(events.fields_of("scrake_rage"), ElementsAre("id=7 health=49"));

    ZedClass pound = attack_class();
    pound.kind = ZedKind::Fleshpound;
    pound.pound_rage = 1;
    // The fleshpound takes over the class slot, and the Bench with its target 300 units away is
    // reused.
    bench.classes.list[0] = pound;
    Zed fleshpound = attack_zed();
    // Two steps of 0.05 s reach this limit: 0.05 after the first is too little, 0.10 after the
    // second is enough.
    fleshpound.frustration_limit = 0.1f;
    think::attack_steps(fleshpound, bench.classes.list[0], bench.frame);
    EXPECT_FALSE(fleshpound.rage_trigger);
    think::attack_steps(fleshpound, bench.classes.list[0], bench.frame);
    EXPECT_TRUE(fleshpound.frustrated);
    EXPECT_TRUE(fleshpound.rage_trigger);
    // Rage comes in two stages. attack_steps raises rage_trigger, and this call acts on it by
    // entering Enraging and logging the start.
    think::fleshpound_rage(fleshpound, bench.classes.list[0], 0.05f);
    EXPECT_EQ(fleshpound.state, ZedState::Enraging);
    EXPECT_THAT(events.fields_of("fleshpound_rage"), ElementsAre(HasSubstr("id=7 start two_sec_damage=")));
}

// One siren goes through three steps: zapped, when no attack may begin; not zapped, when the
// attack starts; and zapped again in mid-attack, when the scream must stay silent.
TEST(RangedStart, AZappedSirenNeitherStartsNorScreams)
{
    const auto events = havenrun::capture_events();
    Bench bench(300.0f);
    ZedClass siren = attack_class();
    siren.kind = ZedKind::Siren;
    siren.scream = ScreamParams{8.0f, 500.0f, 1000.0f};
    siren.special_attack = 3;
    siren.special_attack_times = {0.4f};
    siren.ranged_range = 700.0f;
    // A chance of 1 removes the roll from the outcome, and 300 units lie inside the 700 range, so
    // being zapped is the only thing that can hold the first step back.
    siren.ranged_chance = 1.0f;
    bench.classes.list.push_back(siren);
    Zed zed = attack_zed();
    zed.zapped_time = 1.0f;
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_EQ(zed.attack_phase, 2);
    zed.zapped_time = 0.0f;
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_EQ(zed.attack_phase, 1);
    EXPECT_THAT(events.fields_of("zed_ranged_attack"),
                ElementsAre("id=7 sequence=Scream moving=false distance_gu=300"));
    zed.zapped_time = 1.0f;
    // Frame 5 of 10 is progress 0.5, past the scream's fire time of 0.4. The bit is still set, so
    // the scream is lost and does not come late once the zap wears off.
    zed.body_anim_time = 5.0f;
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    EXPECT_EQ(zed.hit_mask, 0x1) << "the fire time passes";
    EXPECT_EQ(events.count("siren_scream"), 0u);
    EXPECT_THAT(all(bench.damage), IsEmpty());
}

// ---- in a small Bullet world

struct Level {
    world::physics::PhysicsWorld physics;
    Level()
    {
        // A floor whose top is at y = 0.
        physics.add_static_box({0, -1, 0}, {50, 1, 50}, glm::quat(1, 0, 0, 0), 1u);
    }
    // The wall reaches from the floor to 4 m, is 20 m wide and 0.2 m thick, as the box sizes are
    // half extents. Its height stops sight lines at the 1 m where the tests place their zeds.
    void wall_at_z(float z) { physics.add_static_box({0, 2, z}, {10, 2, 0.1f}, glm::quat(1, 0, 0, 0), 1u); }
};

// A ranged attack's effect notify, once reached, goes to the body's queue and
// is not handed on again the next frame.
TEST(RangedNotifies, AReachedEffectNotifyGoesToTheBodyOnce)
{
    Bench bench(300.0f);
    ZedClass husk = attack_class();
    husk.kind = ZedKind::Husk;
    husk.special_attack = 3;
    pkg_assets::skeletal::NotifyEffect flash;
    flash.class_path = "QVEffects.HuskMuzzle";
    flash.bone = "RightHand";
    flash.offset_location = {1, 2, 3};
    flash.attach = true;
    // The second effect, at 0.8, is there to prove that one still ahead of the animation is left
    // alone.
    husk.special_attack_effects = {{0.3f, flash}, {0.8f, {}}};
    bench.classes.list.push_back(husk);
    Zed zed = attack_zed();
    zed.attack_phase = 1;
    zed.attack_sequence = 3;
    zed.body_anim = 3;
    zed.body_anim_time = 4.0f; // 0.4 of the sequence: past the flash, short of the second
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    // The hand-over has two steps: attack_steps collects reached effects in pending_notifies, and
    // this call moves them to the body's queue and leaves the pending list empty. Called first, it
    // would have nothing to move.
    think::queue_notify_effects(zed, bench.classes.list[0]);
    ASSERT_THAT(zed.anim.notify_effects, SizeIs(1));
    const animate::NotifyEffect& queued = zed.anim.notify_effects[0];
    EXPECT_EQ(queued.effect_class, "QVEffects.HuskMuzzle");
    EXPECT_EQ(queued.bone, "RightHand");
    EXPECT_EQ(queued.offset, glm::vec3(1, 2, 3));
    EXPECT_TRUE(queued.attach);
    EXPECT_THAT(zed.pending_notifies, IsEmpty());
    // Emptying the queue plays the part of the body consuming it. The animation is still past 0.3,
    // so a second entry would mean that the passed effect had been forgotten.
    zed.anim.notify_effects.clear();
    think::attack_steps(zed, bench.classes.list[0], bench.frame);
    think::queue_notify_effects(zed, bench.classes.list[0]);
    EXPECT_THAT(zed.anim.notify_effects, IsEmpty());
}

// The scale is full within 20 units and then falls to nothing over the radius of 500. At 325 units
// it is 1 - 305 / 500 = 0.39, so 10 damage becomes 3.9 and is cut to 3.
TEST(SirenScream, FalloffEdgeAndWalls)
{
    struct Case {
        const char* name;
        float distance;
        bool wall;
        // Momentum is written in served axes, where engine -z is +X. A player straight ahead is
        // therefore pushed along the first component.
        const char* want; // the event's fields, or empty for none
        float damage;     // written, or 0 for none
    };
    // At 519.95 the scream still reaches the player and is logged, but its damage rounds down to 0
    // and no damage message follows. Beyond 520 there is not even an event.
    const Case cases[] = {
        {"within 20 units", 10, false, "id=7 distance_gu=10 scale=1.00 damage=10 momentum_gu=(1000, 0, 0) target=local", 10},
        {"at R + 20", 519.95f, false, "id=7 distance_gu=520 scale=0.00 damage=0 momentum_gu=(0, 0, 0) target=local", 0},
        {"past R + 20", 520.05f, false, "", 0},
        {"3.9 after falloff", 325, false, "id=7 distance_gu=325 scale=0.39 damage=3 momentum_gu=(390, 0, 0) target=local", 3},
        {"behind a wall", 200, true, "id=7 distance_gu=200 blocked=true", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Level level;
        if (c.wall)
            level.wall_at_z(-1.0f);
        // The Bench only supplies the message queues here. The player's position goes straight
        // into the scream call, so the Bench's own target plays no part.
        Bench bench;
        Zed siren = attack_zed();
        siren.position = {0, 1, 0};
        const glm::vec3 player = siren.position + glm::vec3(0, 0, -c.distance * UNIT);
        think::siren_scream(siren, {10.0f, 500.0f, 1000.0f, player, std::nullopt}, &level.physics, bench.frame.out);
        const std::vector<std::string> want = c.want[0] ? std::vector<std::string>{c.want} : std::vector<std::string>{};
        EXPECT_EQ(events.fields_of("siren_scream"), want);
        const auto damage = all(bench.damage);
        EXPECT_EQ(damage.size(), c.damage > 0 ? 1u : 0u);
        if (!damage.empty()) {
            EXPECT_FLOAT_EQ(damage[0].amount, c.damage);
            EXPECT_EQ(damage[0].hurt_type, game::combat::HurtType::SirenScream);
            EXPECT_FALSE(damage[0].armour_applies);
        }
    }
}

// Checks which part of the player a shot aims at, from the kind of shot, the random roll and what
// the level blocks.
TEST(RangedShot, AimLabelsAndLead)
{
    // The fireball seeds: the second roll decides the feet (r2 > 0.5).
    struct Case {
        const char* name;
        bool rocket;
        bool wall;
        const char* want;
    };
    const Case cases[] = {
        {"a rocket never aims at the feet", true, false, "middle"},
        {"a fireball over a floor", false, false, "feet"},
        {"a wall before the middle", true, true, "head"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level world;
        // This low wall covers heights 0.6 to 1.2 m halfway to the target. It cuts the level line
        // at 0.9 m to the middle, which leaves the higher aim at the head.
        if (c.wall)
            world.physics.add_static_box({0, 0.9f, -3.0f}, {5, 0.3f, 0.1f}, glm::quat(1, 0, 0, 0), 1u);
        Bench bench;
        // A seed whose second roll is above 0.5.
        std::uint32_t seed = 1;
        // Two rolls are drawn from a throwaway zed for each seed, and a fresh zed then repeats
        // them inside ranged_shot. The rocket cases get the same seed, so a rocket that heeded the
        // roll would aim at the feet and fail.
        for (;; ++seed) {
            Zed probe = attack_zed(seed);
            roll(probe);
            if (roll(probe) > 0.5f)
                break;
        }
        Zed zed = attack_zed(seed);
        zed.position = {0, 0.9f, 0};
        const glm::vec3 target(0, 0.9f, -6.0f);
        const std::string_view label =
            think::ranged_shot(zed, {}, c.rocket, target, glm::vec3(0.0f), &world.physics, &bench.fireball_out);
        EXPECT_EQ(label, c.want);
        const auto shots = all(bench.fireballs);
        ASSERT_THAT(shots, SizeIs(1));
        EXPECT_EQ(shots[0].kind, c.rocket ? fireball::FireballKind::BossRocket : fireball::FireballKind::HuskFire);
        EXPECT_EQ(shots[0].zed, 7u);
        // Only the middle case has a direction known in advance: the target is level and due
        // ahead, which is +X in served axes. The string_view makes this compare text instead of
        // pointers.
        if (std::string_view(c.want) == "middle") {
            // A still target: the lead point is the target itself.
            EXPECT_NEAR(shots[0].dir.x, 1.0f, 1e-5f);
            EXPECT_NEAR(shots[0].dir.z, 0.0f, 1e-5f);
        }
    }
}

// Fires single chaingun bullets around the turning limit: below 2000 units of yaw the boss aims at
// the target, from 2000 on it shoots where it faces.
TEST(BossMgShot, TurningDamageAndTracers)
{
    struct Case {
        const char* name;
        float yaw_to;
        glm::vec3 target;
        bool wall;
        const char* hit;
        bool turning;
    };
    // The boss faces served +X (engine -z) at yaw 0; the target stands 5 m ahead.
    const glm::vec3 ahead(0, 1.0f, -5.0f);
    // The turning case puts the target well to the side, at x = 8. A bullet fired straight ahead
    // then meets nothing, which tells it from an aimed one.
    const Case cases[] = {
        {"1999 units off still aims", 1999, ahead, false, "player damage=", false},
        {"2000 units off shoots straight ahead", 2000, glm::vec3(8, 1, -3), false, "nothing", true},
        {"the level takes the bullet", 0, ahead, true, "world", false},
    };
    // The difficulty is shared by the whole process and the damage bounds below belong to HARD. It
    // is set before the loop and put back to NORMAL after it, so later tests do not inherit it.
    game::difficulty::set_difficulty_level(game::difficulty::HARD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        // No floor: a bullet spread downward would meet it.
        world::physics::PhysicsWorld physics;
        if (c.wall)
            physics.add_static_box({0, 2, -2.5f}, {10, 2, 0.1f}, glm::quat(1, 0, 0, 0), 1u);
        Bench bench;
        Zed boss = attack_zed();
        boss.position = {0, 1.0f, 0};
        think::boss_mg_shot(boss, {world::map::served_point(boss.position), c.target, c.yaw_to, std::nullopt, 5},
                            &physics, bench.frame.out);
        ASSERT_THAT(events.fields_of("boss_mg_shot"), SizeIs(1));
        EXPECT_THAT(events.fields_of("boss_mg_shot")[0], HasSubstr(std::string("hit=") + c.hit));
        EXPECT_THAT(events.fields_of("boss_mg_shot")[0], HasSubstr(c.turning ? "turning=true" : "turning=false"));
        const auto damage = all(bench.damage);
        // A tracer is sent for a bullet that hits a player or the level, and the boss's own count
        // rises with it. A bullet that meets nothing leaves both at zero.
        const bool traced = std::string_view(c.hit) != "nothing";
        EXPECT_EQ(all(bench.bullets).size(), traced ? 1u : 0u);
        EXPECT_EQ(boss.chaingun_tracers, traced ? 1u : 0u);
        EXPECT_EQ(damage.size(), std::string_view(c.hit).starts_with("player") ? 1u : 0u);
        for (const auto& d : damage) {
            EXPECT_GE(d.amount, 6.0f);
            EXPECT_LE(d.amount, 8.0f);
        }
    }
    game::difficulty::set_difficulty_level(game::difficulty::NORMAL);
}

TEST(ChaingunBurst, EventSequences)
{
    using think::BurstEvent;
    Zed zed = attack_zed();
    think::ChaingunBurst empty;
    // With no shots left the burst closes in its first step, even with the target in sight. The
    // 0.2 s after that stay within the closing time of 0.4, and the next 0.25 s bring the total to
    // 0.45 and end it.
    EXPECT_THAT(think::chaingun_burst(empty, 0.05f, true, {0.5f, 1.0f, 0.4f}, zed), ElementsAre(BurstEvent::Close));
    EXPECT_THAT(think::chaingun_burst(empty, 0.2f, true, {0.5f, 1.0f, 0.4f}, zed), IsEmpty());
    EXPECT_THAT(think::chaingun_burst(empty, 0.25f, true, {0.5f, 1.0f, 0.4f}, zed), ElementsAre(BurstEvent::Over));

    think::ChaingunBurst blind;
    blind.shots_left = 100;
    std::vector<BurstEvent> seen;
    // The cap of 40 steps, 2 s in all, ends the loop even if the burst never closes. The loop
    // length of 5 s is far longer than that, so the lack of sight has to be what closes it.
    for (int i = 0; i < 40 && (seen.empty() || seen.back() != BurstEvent::Close); ++i)
        for (const BurstEvent e : think::chaingun_burst(blind, 0.05f, false, {0.5f, 5.0f, 0.4f}, zed))
            seen.push_back(e);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), BurstEvent::Loop);
    EXPECT_EQ(seen.back(), BurstEvent::Close);
    // The latest stop is 0.6 s, and it can be noticed up to one 0.05 s step late, hence 0.65.
    EXPECT_LE(blind.elapsed, 0.65f) << "stops 0.25 to 0.6 s into the loop without sight";
    EXPECT_GT(blind.shots_left, 80);
}

// Follows a bash from its start to the pause after it, then checks a zapped siren at a door, the
// navigation probe, and a bash whose door does not exist.
TEST(DoorBash, PacingZappedScreamsAndProbe)
{
    const auto events = havenrun::capture_events();
    Bench bench;
    ZedClass zed_class = attack_class();
    zed_class.door_bash = 4;
    world::door::Doors doors;
    doors.doors.resize(1);
    doors.doors[0].weld = 10.0f;
    Zed zed = attack_zed();
    zed.state = ZedState::DoorBashing;
    // The door is an index into doors.doors, which has one entry, so 0 is the sole valid value.
    // The door has no name, and the event accordingly shows an empty one.
    zed.door_bash = DoorBash{.door = 0};
    think::door_and_notify(zed, zed_class, 0.05f, &doors, nullptr, {}, &bench.door_out);
    ASSERT_TRUE(zed.door_bash->attacking);
    EXPECT_THAT(events.fields_of("zed_door_attack"), ElementsAre("id=7 door= kind=bash sequence=DoorBash"));
    zed.body_anim_time = 12.0f; // the last frame
    // One more step brings the attack to 1.25 + 0.05 = 1.3 s, the length of 13 frames at 10 per
    // second. The rest up to 1.5 s is 0.2, and 0.1 more makes the expected wait of 0.3. The hit at
    // 0.5 is delivered in this same call.
    zed.door_bash->attack_time = 1.25f;
    think::door_and_notify(zed, zed_class, 0.05f, &doors, nullptr, {}, &bench.door_out);
    EXPECT_FALSE(zed.door_bash->attacking);
    EXPECT_NEAR(zed.door_bash->wait, 0.3f, 1e-5f) << "an attack of 1.3 s waits until 1.5 s and 0.1 s more";
    const auto hits = all(bench.door_hits);
    ASSERT_THAT(hits, SizeIs(1));
    EXPECT_EQ(hits[0].source, "claw");

    // This class has a scream but no door bash sequence, so the siren attacks the door from range
    // with sequence 3.
    ZedClass siren = attack_class();
    siren.scream = ScreamParams{10.0f, 500.0f, 0.0f};
    siren.special_attack = 3;
    siren.special_attack_times = {0.2f};
    Zed zapped = attack_zed();
    zapped.zapped_time = 2.0f;
    zapped.state = ZedState::DoorBashing;
    zapped.door_bash = DoorBash{.door = 0};
    // A second Bench, because the first one's queue still holds the claw hit and could not be
    // expected empty.
    Bench quiet;
    think::door_and_notify(zapped, siren, 0.05f, &doors, nullptr, {}, &quiet.door_out);
    ASSERT_TRUE(zapped.door_bash->ranged);
    zapped.body_anim_time = 5.0f;
    think::door_and_notify(zapped, siren, 0.05f, &doors, nullptr, {}, &quiet.door_out);
    // As with a scream at a player, the passed moment is used up although the zapped siren does
    // nothing to the door.
    EXPECT_EQ(zapped.door_bash->hit_mask, 0x1);
    EXPECT_THAT(all(quiet.door_hits), IsEmpty());

    Level level;
    Zed walker = attack_zed();
    // The 44-unit collision height is 0.88 m, so at 0.89 the walker stands just clear of the
    // floor. The way to the goal is open, and the class's intelligence alone decides the two
    // results.
    walker.position = {0, 0.89f, 0};
    const glm::vec3 goal(0, 0.89f, -2.0f);
    zed_class.intelligence = 1;
    EXPECT_FALSE(think::zed_nav_probe(zed_class, &level.physics, goal, walker));
    zed_class.intelligence = 2;
    EXPECT_TRUE(think::zed_nav_probe(zed_class, &level.physics, goal, walker));

    Zed lost = attack_zed();
    // Index 5 is beyond the one door. The bash must be dropped with a reason instead of reading
    // past the list.
    lost.door_bash = DoorBash{.door = 5};
    think::door_and_notify(lost, zed_class, 0.05f, &doors, nullptr, {}, &bench.door_out);
    EXPECT_FALSE(lost.door_bash.has_value());
    EXPECT_THAT(events.fields_of("zed_door_bash"), ElementsAre("id=7 door=5 end reason=no_door"));
}

TEST(DoorBash, EndsAtTheNextAttackStartOnADoorItMayNotBash)
{
    struct Case {
        const char* name;
        float weld;
        bool broken;
        bool zombies_ignore;
        const char* reason;
    };
    // The cases differ from a door that may be bashed in one field apiece, so the logged reason
    // can have one cause only.
    const Case cases[] = {
        {"a broken door", 10.0f, true, false, "id=7 door=0 end reason=door_broken"},
        {"an unwelded door", 0.0f, false, false, "id=7 door=0 end reason=door_unsealed"},
        {"a welded door zeds ignore", 10.0f, false, true, "id=7 door=0 end reason=zombies_ignore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Bench bench;
        ZedClass zed_class = attack_class();
        zed_class.door_bash = 4;
        world::door::Doors doors;
        doors.doors.resize(1);
        doors.doors[0].weld = c.weld;
        doors.doors[0].broken = c.broken;
        doors.doors[0].mover.record.zombies_ignore = c.zombies_ignore;
        Zed zed = attack_zed();
        zed.state = ZedState::DoorBashing;
        zed.door_bash = DoorBash{.door = 0};
        // One call is enough: the door is checked before an attack starts, so the zed returns to
        // the chase and no attack event is written.
        think::door_and_notify(zed, zed_class, 0.05f, &doors, nullptr, {}, &bench.door_out);
        EXPECT_FALSE(zed.door_bash.has_value());
        EXPECT_EQ(zed.state, ZedState::Chase);
        EXPECT_THAT(events.fields_of("zed_door_bash"), ElementsAre(c.reason));
        EXPECT_THAT(events.fields_of("zed_door_attack"), IsEmpty());
    }
}

// Stalkers are spotted by a radius that grows with the commando's level. The boss also needs a
// clear line, which is why its update takes the physics world and the stalker's does not.
TEST(Spotting, StalkerRadiusAndTheBossBehindAWall)
{
    struct Case {
        const char* name;
        std::uint8_t level;
        float distance;
        bool spotted;
    };
    // The radius is exclusive: at level 2 a stalker at exactly 480 units stays hidden.
    const Case cases[] = {
        {"level 2 at 479", 2, 479, true},
        {"level 2 at 480", 2, 480, false},
        {"level 9 at 799", 9, 799, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed stalker = attack_zed();
        stalker.cloaked = true;
        // 480 / 50 rounds up to the float of 9.6, as the served 480 reads back.
        const spotted::Spotter commando{glm::vec3(0, 0, -c.distance / 50.0f), 3, c.level, true};
        spotted::update_stalker(stalker, commando, 0.05f);
        EXPECT_EQ(stalker.spotted, c.spotted);
        EXPECT_EQ(stalker.glowing, c.spotted);
    }
    Zed attacked = attack_zed();
    // Spotting and glowing are separate. The commando is 1 m away, so the stalker is spotted, but
    // the glow has its own delay, which 1 s does not satisfy.
    attacked.since_glow_change = 0.0f;
    const spotted::Spotter near{glm::vec3(0, 0, -1.0f), 3, 2, true};
    spotted::update_stalker(attacked, near, 1.0f);
    EXPECT_TRUE(attacked.spotted);
    EXPECT_FALSE(attacked.glowing) << "1 s after an attack is too soon to glow";

    const auto events = havenrun::capture_events();
    Level level;
    level.wall_at_z(-1.0f);
    Zed boss = attack_zed();
    boss.cloaked = true;
    boss.position = {0, 1, 0};
    spotted::update_boss_spotting(boss, spotted::Spotter{glm::vec3(0, 1, -2.0f), 3, 6, true}, &level.physics, 0.05f);
    EXPECT_FALSE(boss.spotted) << "100 units away but behind a wall";
    // Without a spotter the event still has its full set of fields, with -1 for the distance and
    // "none" for the perk.
    spotted::log_spotted(boss, std::nullopt, "patriarch");
    EXPECT_THAT(events.fields_of("zed_spotted"),
                ElementsAre("id=7 kind=patriarch spotted=false distance=-1 perk=none"));
}

} // namespace
} // namespace zeds::zed

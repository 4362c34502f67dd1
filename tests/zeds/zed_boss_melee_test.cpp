// The boss's melee (which attack, when it starts, what each hit does to the
// target, a charge and a sneak) and the wave game's orders to the boss.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed/boss_ai_actions.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Runs the boss's melee through two calls that share state on the zed: think::attack_steps picks a
// sequence and sets attack_phase to 0, then boss_ai::boss_melee_hits deals the hits as the
// attack's progress passes the times in its record. Several tests set the attack fields by hand
// and make only the second call. Bench holds the class, one target and the queues that receive
// damage and pushes, and the tests check those queues, the zed's fields and the captured event
// lines. Orders instead runs the think::boss_actions system in a small app and looks at the flags
// it raises in the brain.
constexpr float UNIT = world::map::unit_scale;
// Indexes into the animation's sequence list, so they must follow the order in which boss_class
// adds MeleeClaw and MeleeImpale.
constexpr std::size_t CLAW = 0, IMPALE = 1;

// The attack event prints the frame count as length_frames and the rate as rate=10, so the
// expected lines depend on the values set here.
pkg_assets::skeletal::AnimSequence sequence(std::string name, std::uint32_t frames)
{
    pkg_assets::skeletal::AnimSequence s;
    s.name = std::move(name);
    s.frame_count = frames;
    s.rate = 10.0f;
    s.track_length = static_cast<float>(frames);
    return s;
}

// A boss with its two melee records: a claw hitting at 0.4, an impale at 0.25 and 0.75.
ZedClass boss_class()
{
    ZedClass c;
    c.kind = ZedKind::Patriarch;
    // The start distance is built on this radius: 27 + 45 = 72 units, the limit that the range
    // test probes.
    c.collision_radius = 27.0f;
    c.collision_height = 50.0f;
    c.melee_dam_type = ZedDamageType::Slashing;
    render::skinned::SkinnedAnimation animation;
    animation.sequences = {sequence("MeleeClaw", 10), sequence("MeleeImpale", 12)};
    c.model.animation = std::move(animation);
    // The attack's animation request carries this bone as its layer_bone, which is how the swing
    // plays over the walk.
    c.spine_bone = 1;
    BossAnims b;
    b.claw = {{0.4f}, CLAW, 85.0f};
    b.impale = {{0.25f, 0.75f}, IMPALE, 45.0f};
    c.boss = b;
    return c;
}

// The first generator state from which the zed's next roll is `r`.
std::uint32_t seed_rolling(float r)
{
    // The loop has no upper bound and compares floats exactly, so r must be a value that roll can
    // really return, or the search does not end.
    for (std::uint32_t seed = 1;; ++seed) {
        // Each seed gets a fresh zed, so the roll compared is the first one drawn from that seed.
        Zed probe;
        probe.rng = seed;
        if (roll(probe) == r)
            return seed;
    }
}

// The default health lies above the 1500 limit of the strong attack; the tests that turn on the
// limit pass their own health.
Zed boss(float health = 4000.0f)
{
    Zed zed;
    zed.id = 9;
    zed.rng = 4242;
    zed.kind = ZedKind::Patriarch;
    zed.state = ZedState::Chase;
    zed.health = health;
    // The base of the damage checks: a hit may vary by 5 percent either way, from 71.25 to 78.75.
    zed.melee_damage = 75.0f;
    zed.boss = BossBrain{};
    return zed;
}

// Each call starts again from cursor zero, so it returns the messages of earlier steps too. A
// count of 1 after two hit times therefore means that the second added nothing.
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

// An engine coordinate that reads back as exactly `units` served units.
float exactly(float units)
{
    // The plain product may read back slightly off after the division, which would spoil a test at
    // an exact limit. The loop moves it one float at a time, up when it reads too small and down
    // when too large, for at most 64 steps. Zero matches at once. Units must not be negative,
    // because the comparison uses the absolute value.
    float at = units * UNIT;
    for (int i = 0; i < 64 && std::abs(at) / UNIT != units; ++i)
        at = std::nextafter(at, std::abs(at) / UNIT < units ? 1e9f : 0.0f);
    return at;
}

// One local player `d` units ahead of the boss and `up` above it, both exact.
struct Bench {
    // Members are initialised in the order they are declared, so the classes must stand before the
    // frame and both message queues before the writers built from them.
    ZedClasses classes;
    core::Messages<game::combat::PlayerDamaged> damage;
    core::Messages<player::walk::PlayerPush> pushes;
    core::MessageWriter<game::combat::PlayerDamaged> damage_out{damage};
    core::MessageWriter<player::walk::PlayerPush> push_out{pushes};
    think::ThinkFrame frame{.classes = classes};

    explicit Bench(float d, float up = 0.0f)
    {
        classes.list.push_back(boss_class());
        frame.dt = 0.05f;
        // Ahead is the engine's negative Z and up is its Y, hence the minus sign on the distance
        // only.
        frame.targets.push_back({TargetRef::local(), glm::vec3(0.0f, exactly(up), -exactly(d)), {}, {}, true, true});
        // The frame points at writers inside this same Bench, so a copied Bench would still write
        // through the original's.
        frame.out.damage = &damage_out;
        frame.out.push = &push_out;
    }
    const ZedClass& cls() const { return classes.list[0]; }
    const think::Target& target() const { return frame.targets[0]; }
};

// Both limits are strict. At 1600 health a roll of 0.49 gives the impale and 0.5 the claw; at
// exactly 1500 even a roll of 0.1 gives the claw.
TEST(BossMelee, StrongAttackOnlyAboveFifteenHundredHealthAndAnEvenRoll)
{
    struct Case {
        float health;
        float r;
        std::size_t attack;
    };
    for (const Case c : {Case{1600.0f, 0.49f, IMPALE}, Case{1600.0f, 0.5f, CLAW}, Case{1500.0f, 0.1f, CLAW}}) {
        SCOPED_TRACE(testing::Message() << c.health << " " << c.r);
        const auto events = havenrun::capture_events();
        Bench bench(40.0f);
        Zed zed = boss(c.health);
        // This works only while the choice of attack is the first roll that attack_steps draws; an
        // earlier roll would shift the outcome.
        zed.rng = seed_rolling(c.r);
        think::attack_steps(zed, bench.cls(), bench.frame);
        ASSERT_EQ(zed.attack_phase, 0);
        EXPECT_EQ(zed.attack_sequence, std::optional<std::size_t>(c.attack));
        ASSERT_TRUE(zed.anim_request);
        EXPECT_EQ(zed.anim_request->sequence, c.attack);
        // Bone 1 is the class's spine_bone.
        EXPECT_EQ(zed.anim_request->layer_bone, std::optional<std::size_t>(1));
        EXPECT_TRUE(zed.layered_attack);
        EXPECT_EQ(zed.state, ZedState::Chase); // it keeps walking while it swings
        EXPECT_THAT(events.fields_of("zed_attack"),
                    ElementsAre(fmt::format("id=9 sequence={} layered=true charge=false length_frames={} rate=10 "
                                            "health={:.0f} distance_gu=40",
                                            c.attack == CLAW ? "MeleeClaw" : "MeleeImpale",
                                            c.attack == CLAW ? 10 : 12, c.health)));
    }
}

TEST(BossMelee, StartsOnlyWithinCollisionRadiusPlus45AndLevelEnough)
{
    struct Case {
        float d;
        float up;
        bool starts;
    };
    // Radius 27: 72 units is too far; height 50: 99.5 units above is still level enough, 100.5 is not.
    for (const Case c : {Case{72.0f, 0.0f, false}, Case{71.9f, 0.0f, true}, Case{30.0f, 99.5f, true},
                         Case{30.0f, 100.5f, false}}) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.up);
        Bench bench(c.d, c.up);
        // Checks that the target really stands at exactly 72 units. A rounding error upwards would
        // let the case pass without testing the limit itself.
        if (c.d == 72.0f)
            ASSERT_EQ(think::flat_distance(glm::vec3(0.0f), bench.target().feet), 72.0f);
        Zed zed = boss();
        think::attack_steps(zed, bench.cls(), bench.frame);
        // Phase 0 is the mark of an attack that has begun.
        EXPECT_EQ(zed.attack_phase == 0, c.starts);
    }
}

TEST(BossMelee, ASneakingOrEscapingBossUncloaksForThePlainAttack)
{
    for (const bool escaping : {false, true}) {
        SCOPED_TRACE(escaping);
        const auto events = havenrun::capture_events();
        Bench bench(40.0f);
        Zed zed = boss(1600.0f);
        // In the open, 1600 health and a roll of 0.1 would choose the impale, so getting the claw
        // proves that the sneak or the escape overrides the choice.
        zed.rng = seed_rolling(0.1f);
        if (escaping)
            zed.boss->boss_mode = BossMode::GoToSpot;
        else
            zed.boss->sneak = 0;
        // The brain's sneak_cloak and the zed's own cloaked flag are separate, and the attack has
        // to clear both.
        zed.boss->sneak_cloak = true;
        zed.cloaked = true;
        think::attack_steps(zed, bench.cls(), bench.frame);
        EXPECT_EQ(zed.attack_sequence, std::optional<std::size_t>(CLAW));
        EXPECT_FALSE(zed.cloaked);
        EXPECT_FALSE(zed.boss->sneak_cloak);
        EXPECT_TRUE(zed.look_changed);
        EXPECT_THAT(events.fields_of("boss_sneak"), ElementsAre("id=9 uncloak reason=attack"));
    }
}

// Steps one impale through its progress: 0.2 is before the first time, 0.5 is past 0.25 only, and
// 0.8 is past 0.75 as well.
TEST(BossMelee, HitsAtTheRecordsOwnTimesWithDamageSoundAndPush)
{
    const auto events = havenrun::capture_events();
    Bench bench(60.0f);
    Zed zed = boss();
    zed.attack_phase = 0;
    zed.attack_sequence = IMPALE;
    zed.layered_attack = true;
    // True means that the attack belongs to one of the boss's records, not that something was hit;
    // no time has been reached yet.
    EXPECT_TRUE(boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.2f));
    EXPECT_THAT(all(bench.damage), IsEmpty());
    EXPECT_TRUE(boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.5f));
    // The hit time at 0.75 is still to come.
    EXPECT_FALSE(zed.attack_hits_done);
    const auto damage = all(bench.damage);
    ASSERT_THAT(damage, SizeIs(1));
    EXPECT_GE(damage[0].amount, 75.0f * 0.95f);
    EXPECT_LE(damage[0].amount, 75.0f * 1.05f);
    EXPECT_EQ(damage[0].zed, 9u);
    EXPECT_TRUE(damage[0].armour_applies);
    EXPECT_EQ(damage[0].hurt_type, static_cast<game::combat::HurtType>(ZedDamageType::Slashing));
    ASSERT_THAT(zed.sound_requests, SizeIs(1));
    EXPECT_EQ(zed.sound_requests[0].kind, 11); // the impale's own hit sound
    const auto pushes = all(bench.pushes);
    ASSERT_THAT(pushes, SizeIs(1));
    // Both points are turned into served units because the momentum is compared in that frame.
    const glm::vec3 toward = world::map::served_point(bench.target().feet) - world::map::served_point(zed.position);
    EXPECT_NEAR(glm::length(pushes[0].momentum), 170000.0f, 1.0f);
    EXPECT_GT(glm::dot(pushes[0].momentum, toward), 0.0f);
    EXPECT_THAT(events.fields_of("boss_melee_hit"),
                ElementsAre(fmt::format("id=9 sequence=MeleeImpale hit=0 damage={:.1f} distance_gu=60 reach_gu=110",
                                        damage[0].amount)));
    // The second time ends the attack's hits; a target out of the impale's reach is missed.
    bench.frame.targets[0].feet.z = -120.0f * UNIT;
    boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.8f);
    // The hit time is used up whether or not it lands, so a miss also finishes the attack's hits.
    EXPECT_TRUE(zed.attack_hits_done);
    // Still the one message from the first hit.
    EXPECT_THAT(all(bench.damage), SizeIs(1));
    EXPECT_THAT(events.fields_of("zed_attack_missed"), ElementsAre("id=9 in_range=false level=true distance_gu=120"));
    // An attack that is none of the two records is left to the ordinary rules.
    zed.attack_sequence = 5;
    EXPECT_FALSE(boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.9f));
}

TEST(BossMelee, ALandedHitEndsAChargeAtOnceAndAMissCountsAnAttack)
{
    struct Case {
        float d;
        const char* attack;
        bool charging_after;
        std::uint32_t left_after;
    };
    // Both cases start with two attacks. A hit at 60 units ends the charge, and its event reports
    // none left although the counter itself stands at 1. A miss at 200 units just takes one off
    // and the charge goes on.
    for (const Case c : {Case{60.0f, "id=9 landed=true attacks_left=0 ended=true", false, 1},
                         Case{200.0f, "id=9 landed=false attacks_left=1 ended=false", true, 1}}) {
        SCOPED_TRACE(c.d);
        const auto events = havenrun::capture_events();
        Bench bench(c.d);
        Zed zed = boss();
        zed.boss->charging = true;
        zed.boss->charge_attacks_left = 2;
        zed.attack_phase = 0;
        zed.attack_sequence = CLAW;
        // Progress 0.5 is past the claw's only time, 0.4, so exactly one attack is counted.
        boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.5f);
        EXPECT_EQ(zed.boss->charging, c.charging_after);
        EXPECT_EQ(zed.boss->charge_attacks_left, c.left_after);
        EXPECT_THAT(events.fields_of("boss_charge_attack"), ElementsAre(c.attack));
        if (!c.charging_after) {
            // The time since the last charge starts again from zero when the charge ends.
            EXPECT_EQ(zed.boss->since_charge, 0.0f);
            EXPECT_THAT(events.fields_of("boss_charge"), ElementsAre("id=9 end reason=hit"));
            // A charging boss pushes half as hard again.
            EXPECT_NEAR(glm::length(all(bench.pushes).at(0).momentum), 255000.0f, 1.0f);
        }
    }
}

TEST(BossMelee, AHitTimeEndsASneak)
{
    const auto events = havenrun::capture_events();
    Bench bench(60.0f);
    Zed zed = boss();
    zed.boss->sneak = 0;
    zed.boss->sneak_cloak = true;
    zed.cloaked = true;
    zed.attack_phase = 0;
    zed.attack_sequence = CLAW;
    boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.5f);
    // Value 2 means no sneak is running, while 0 is the sneak the boss chose itself.
    EXPECT_EQ(zed.boss->sneak, 2);
    EXPECT_FALSE(zed.cloaked);
    EXPECT_EQ(zed.boss->since_sneak, 0.0f);
    // The uncloaking has no line of its own here, unlike when an attack starts from a sneak.
    EXPECT_THAT(events.fields_of("boss_sneak"), ElementsAre("id=9 end reason=melee landed=true"));
    // The push is 1.5 x 170000 = 255000 although the sneak is over when the call returns, so the
    // stronger push must be settled from the state before the end.
    EXPECT_NEAR(glm::length(all(bench.pushes).at(0).momentum), 255000.0f, 1.0f);
}

TEST(BossMelee, AZedOfTheBossClassWithoutABrainFightsOpenly)
{
    const auto events = havenrun::capture_events();
    Bench bench(40.0f);
    Zed zed = boss(1600.0f);
    // The class still has its boss records; only the zed's brain is gone. The melee code must
    // therefore test for the brain before it reads any sneak or charge state.
    zed.boss.reset();
    zed.rng = seed_rolling(0.49f);
    think::attack_steps(zed, bench.cls(), bench.frame);
    EXPECT_EQ(zed.attack_sequence, std::optional<std::size_t>(IMPALE));
    // Uses the attack that attack_steps has just stored; 0.5 passes the impale's first time.
    boss_ai::boss_melee_hits(zed, bench.cls(), bench.frame, bench.target(), 0.5f);
    EXPECT_NEAR(glm::length(all(bench.pushes).at(0).momentum), 170000.0f, 1.0f);
    EXPECT_THAT(events.fields_of("boss_sneak"), IsEmpty());
}

// ---- the wave game's orders

struct Orders {
    core::App app;
    core::Entity clot, boss_zed;

    Orders()
    {
        // The message type has to be registered before send can fetch its queue from the world.
        app.add_message<BossAction>().add_systems(core::Update, think::boss_actions);
        Zed a;
        a.id = 3;
        clot = app.world().spawn(std::move(a));
        Zed b = boss();
        boss_zed = app.world().spawn(std::move(b));
    }
    // Writes one order and runs one update, so its effect can be checked as soon as this returns.
    void send(BossActionKind kind, std::uint64_t id)
    {
        app.world().resource_mut<core::Messages<BossAction>>().write({kind, id});
        app.update();
    }
    // Dereferences the optional brain without a check, which holds because the boss is spawned
    // with one.
    const BossBrain& brain() { return *app.world().get_mut<Zed>(boss_zed)->boss; }
};

TEST(BossActions, OrdersReachTheBossByIdAndNoOtherZed)
{
    Orders orders;
    orders.send(BossActionKind::VictoryLaugh, 3); // the clot has no brain
    // An order must not create a brain in a zed that lacks one.
    EXPECT_FALSE(orders.app.world().get_mut<Zed>(orders.clot)->boss);
    EXPECT_FALSE(orders.brain().victory_pending);
    orders.send(BossActionKind::Entrance, 77); // no such zed
    EXPECT_FALSE(orders.brain().entrance_pending);
    orders.send(BossActionKind::Entrance, 9);
    EXPECT_TRUE(orders.brain().entrance_pending);
    EXPECT_FALSE(orders.brain().victory_pending);
    orders.send(BossActionKind::VictoryLaugh, 9);
    // The system only raises the pending flags here; playing the show is the work of the AI frame.
    EXPECT_TRUE(orders.brain().victory_pending);
}

} // namespace
} // namespace zeds::zed

// The zed AI: the boss's decision and timers, the small services, the speed
// rules, spawning's helpers, puppets from a hand-filled feed, and zeds in a
// small Bullet world run frame by frame, down to their ragdolls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "core/app.hpp"
#include "core/message.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "world/box_brush.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"
#include "zed_fixture.hpp"
#include "zeds/zed/labels.hpp"
#include "zeds/zed/load.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/net.hpp"
#include "zeds/zed/spawn.hpp"
#include "zeds/zed/think.hpp"
#include "zeds/zed/think_system.hpp"

namespace zeds::zed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Tag = boss_ai::AttackMove::Tag;
using world::map::engine_point;


// Only the random state is chosen, so whatever a decision rolls comes out the same on every run.
Zed seeded(std::uint32_t rng)
{
    Zed zed;
    zed.rng = rng;
    return zed;
}

TEST(BossDecision, Table)
{
    struct Case {
        const char* name;
        BossBrain brain;
        float distance;
        bool busy;
        Tag want;
    };
    // The two charging brains differ in the far timer, and their cases in distance: 600 with the
    // timer at 0 keeps charging, 701 with the timer at 3.5 stops.
    BossBrain charging;
    charging.charging = true;
    charging.since_sneak = 0.0f;
    charging.far_timer = 0.0f;
    BossBrain far_charge = charging;
    far_charge.far_timer = 3.5f;
    // The sneak phase is optional, and a set phase of 0 already counts as sneaking.
    BossBrain sneaking;
    sneaking.sneak = 0;
    // Each way to act is shut: the last sneak has only just been, a charge was 4 s ago and both
    // guns have a second to cool. None is then the only answer left, whatever the seed.
    BossBrain fresh;
    fresh.since_sneak = 0.0f;
    fresh.since_charge = 4.0f;
    fresh.chaingun_cooldown = 1.0f;
    fresh.missile_cooldown = 1.0f;
    // With the missile ready, only the distance holds it back, so a limit that let in exactly 500
    // would fail the case.
    BossBrain missile = fresh;
    missile.missile_cooldown = 0.0f;
    const Case cases[] = {
        {"a charging boss at 600 does nothing new", charging, 600, false, Tag::None},
        {"far past 700 stops the charge", far_charge, 701, false, Tag::StopCharge},
        {"a sneaking boss decides nothing", sneaking, 300, false, Tag::None},
        {"busy decides nothing", fresh, 300, true, Tag::None},
        {"4 s since a charge is too soon, both guns cooling", fresh, 300, false, Tag::None},
        {"a missile needs more than 500", missile, 500, false, Tag::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decision writes to the brain it is given, such as the sneak phase and the chaingun's
        // cooldown, so each case works on a copy.
        BossBrain brain = c.brain;
        Zed zed = seeded(12345);
        EXPECT_EQ(boss_ai::decide_attack_move(brain, c.distance, c.busy, zed).tag, c.want);
    }
}

TEST(BossDecision, ChaingunShotsAndSneakRolls)
{
    // Over many seeds every chaingun burst has 35 to 94 shots and a sneak
    // roll either declines or starts a cloaked sneak.
    int sneaks = 0, declined = 0;
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        BossBrain brain;
        // Sneak, charge and missile are all held back here, which leaves the chaingun at 800 as
        // the one choice: either it fires or it is put off.
        brain.since_sneak = 0.0f;
        brain.since_charge = 0.0f;
        brain.missile_cooldown = 1.0f;
        Zed zed = seeded(seed);
        const auto move = boss_ai::decide_attack_move(brain, 800, false, zed);
        if (move.tag == Tag::Chaingun) {
            // Both bounds are inclusive, which allows 60 different burst lengths.
            EXPECT_GE(move.count, 35u);
            EXPECT_LE(move.count, 94u);
            EXPECT_GE(brain.chaingun_cooldown, 5.0f);
        } else {
            EXPECT_EQ(move.tag, Tag::ChaingunDeferred);
        }
        // A brain 21 s past its last sneak is due for a roll at 300. It gets a zed of its own with
        // the same seed, so the draws made for the chaingun above do not shift this one.
        BossBrain bored;
        bored.since_sneak = 21.0f;
        Zed other = seeded(seed);
        const auto sneak = boss_ai::decide_attack_move(bored, 300, false, other);
        sneaks += sneak.tag == Tag::Sneak;
        declined += sneak.tag == Tag::SneakDeclined;
        if (sneak.tag == Tag::Sneak)
            EXPECT_TRUE(bored.sneak_cloak && bored.sneak == 0);
    }
    // Seeds 1 to 399 make 399 rolls, so the sum shows that no other move ever came out. The two
    // bounds below are loose on purpose of the roll being random: they ask for more than about 15
    // percent declined and more than half sneaking.
    EXPECT_EQ(sneaks + declined, 399);
    EXPECT_GT(declined, 60);
    EXPECT_GT(sneaks, 200);
}

// One step both counts the charge's time and cools the guns. It returns the reason a charge ended,
// or nothing while it goes on.
TEST(BossTimers, Table)
{
    struct Case {
        const char* name;
        std::uint32_t attacks_left;
        float seconds;
        std::optional<std::string_view> want;
    };
    // The step is 0.1 s, so 5.95 becomes 6.05 and passes the six seconds, while 2.0 becomes 2.1
    // and does not. The first case has plenty of time left and ends for want of attacks alone.
    const Case cases[] = {
        {"no attacks left ends it at once", 0, 1.0f, "attacks_used"},
        {"six seconds end it", 1, 5.95f, "timeout"},
        {"still charging", 1, 2.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BossBrain brain;
        brain.charging = true;
        brain.charge_attacks_left = c.attacks_left;
        brain.charge_seconds = c.seconds;
        // Less than one step is left, so the cooldown would go to -0.05 if it were not held at 0.
        brain.chaingun_cooldown = 0.05f;
        EXPECT_EQ(boss_ai::boss_timers_step(brain, 0.1f), c.want);
        EXPECT_EQ(brain.chaingun_cooldown, 0.0f);
        // The brain has to leave the charge in the same step that reports the reason, and stay in
        // it when there is none.
        EXPECT_EQ(brain.charging, !c.want.has_value());
    }
}

// The plain class shared by the speed, voice, snapshot and sandbox tests. Sizes and speeds are in
// game units of 0.02 m, so its radius is 0.52 m, its half height 0.88 m and its walk 4 m/s.
ZedClass walker_class()
{
    ZedClass zed_class;
    zed_class.ground_speed = 200.0f;
    zed_class.hidden_ground_speed = 300.0f;
    zed_class.collision_radius = 26.0f;
    zed_class.collision_height = 44.0f;
    return zed_class;
}

TEST(ZedSpeed, FirstMatchingRule)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to a plain function pointer. They get the
        // class as well as the zed because the siren's rule depends on the class having a scream.
        void (*set)(Zed&, ZedClass&);
        float want;
    };
    // The rules do not multiply together; the first that fits decides. A zapped zed that has also
    // lost its head and runs gets 200 x 0.5 = 100, not 0.8 of that, and the attacking siren's 200
    // x 0.65 = 130 beats the 300 of being hidden. A zapped boss that sneaks keeps 300.
    const Case cases[] = {
        {"base", [](Zed&, ZedClass&) {}, 200},
        {"hidden", [](Zed& z, ZedClass&) { z.hidden = true; }, 300},
        {"decapitated", [](Zed& z, ZedClass&) { z.decapitated = true; }, 160},
        {"zapping wins over the head", [](Zed& z, ZedClass&) { z.decapitated = z.running = true; z.zapped_time = 1; }, 100},
        {"a zapped sneaking boss", [](Zed& z, ZedClass&) { z.boss = BossBrain{}; z.boss->sneak = 0; z.zapped_time = 1; },
         300},
        {"gorefast run", [](Zed& z, ZedClass&) { z.running = true; }, 375},
        {"lost run speed", [](Zed& z, ZedClass&) { z.running = z.run_speed_lost = true; }, 200},
        {"a screaming siren mid-attack", [](Zed& z, ZedClass& c) { c.scream = ScreamParams{}; z.attack_phase = 0; z.hidden = true; },
         130},
        {"burning", [](Zed& z, ZedClass&) { z.burn_ticks = 3; }, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed;
        // Every case carries the slowing factor, and the base case still walks at 200: the factor
        // counts only while there is zapped time.
        zed.zap_slow = 0.5f;
        ZedClass zed_class = walker_class();
        c.set(zed, zed_class);
        EXPECT_FLOAT_EQ(think::walk_speed(zed, zed_class), c.want);
    }
}

TEST(ZedServices, TurnSlopeSidewaysRunAndVoice)
{
    Zed zed;
    zed.yaw = 0.0f; // facing engine -z
    // Half a turn is 32768 units of yaw, far more than 1000 units a second allow in half a second,
    // so the turn stops after 500.
    think::turn_toward(zed, 1000.0f, 0.0f, 10.0f, 0.5f); // straight behind
    EXPECT_FLOAT_EQ(zed.yaw, 500.0f);

    ZedClass zed_class = walker_class();
    zed_class.movement = {0, 1, 2, 3};
    Zed walker;
    // This second component makes the direction one unit long, so its share along the facing is
    // 0.82 itself and the test sits right on the limit.
    const float side = std::sqrt(1.0f - 0.82f * 0.82f);
    think::choose_move_anim(walker, zed_class, true, 0, {0.82f * 100.0f, side * 100.0f, 0.0f});
    EXPECT_EQ(walker.move_dir, 3); // exactly 0.82 of the facing is sideways
    think::choose_move_anim(walker, zed_class, true, 0, {0.83f * 100.0f, 0.0f, 0.0f});
    EXPECT_EQ(walker.move_dir, 0);

    struct Run {
        bool running;
        float distance;
        std::optional<std::string_view> want;
    };
    // The distance of 700 is near enough to start a run but already too far to keep one going; at
    // 699 a running zed reports nothing and runs on.
    for (const Run& r : {Run{false, 700, "started"}, Run{true, 700, "target_far"}, Run{true, 699, std::nullopt}}) {
        Zed gorefast;
        gorefast.can_run = true;
        gorefast.running = r.running;
        EXPECT_EQ(think::gorefast_run_step(gorefast, r.distance, false, 0.1f), r.want);
    }

    // The seed comes from the id, so fifty ids, 0 among them, try fifty different rolls. From a
    // clock of 100 the next moan must lie 2 to 37 seconds ahead.
    for (std::uint64_t id = 0; id < 50; ++id) {
        Zed moaner;
        moaner.id = id;
        seed_zed(moaner);
        think::schedule_idle_voice(moaner, 100.0f);
        EXPECT_GE(moaner.next_moan, 102.0f);
        EXPECT_LE(moaner.next_moan, 137.0f);
    }
    // The name is compared whole and without regard to case, so a longer name that begins the same
    // is refused.
    EXPECT_TRUE(think::is_claw3("ClAw3"));
    EXPECT_FALSE(think::is_claw3("claw3b"));
}

TEST(ZedSpawning, KindsFansAndScriptedLines)
{
    EXPECT_EQ(spawn::parse_zed_kind("fleshPOUND"), ZedKind::Fleshpound);
    EXPECT_EQ(spawn::parse_zed_kind("boss"), std::nullopt);
    // Odd numbers go to one side and even ones to the other, each pair 60 units further out:
    // number 3 gives +120 and number 4 gives -120.
    EXPECT_THAT((std::vector<float>{spawn::fan_offset(0), spawn::fan_offset(1), spawn::fan_offset(2),
                                    spawn::fan_offset(3), spawn::fan_offset(4)}),
                ElementsAre(0, 60, -60, 120, -120));
    // Past its own place in the fan a single spawn tries a block behind the
    // fan's row, each place once, from the one its number picks.
    const auto spots = spawn::single_spawn_spots(300, 29);
    // One place in the fan and 66 in the block. With sides at most 300 in steps of 60 a row has 11
    // columns, so 66 places are six rows.
    ASSERT_EQ(spots.size(), 67u);
    EXPECT_EQ(spots[0].forward, 300);
    // Number 29 is odd and belongs to the fifteenth pair, 15 x 60 = 900.
    EXPECT_EQ(spots[0].side, 900);
    EXPECT_EQ(spots[1].forward, 480); // place 29: the third row, column 7
    // 29 = 2 x 11 + 7, and column 7 has the fan's offset for 7, which is 4 x 60 = 240.
    EXPECT_EQ(spots[1].side, 240);
    // A set drops repeats, so 66 entries at the end prove that the search wraps round the block
    // without trying a place twice.
    std::set<std::pair<float, float>> block;
    for (std::size_t i = 1; i < spots.size(); ++i) {
        EXPECT_GT(spots[i].forward, 300);
        EXPECT_LE(std::abs(spots[i].side), 300);
        block.insert({spots[i].forward, spots[i].side});
    }
    EXPECT_EQ(block.size(), 66u);
    // Number 30 starts one column on, at column 8, whose offset is -240.
    EXPECT_NE(spawn::single_spawn_spots(300, 30)[1].side, spots[1].side);
    // Ten are asked for with 60 alive and only 4 fit, which puts the limit at 64. With 70 alive
    // the answer must be 0; an unsigned subtraction would wrap round to a huge count instead.
    EXPECT_EQ(spawn::spawns_within_limit(60, 10), 4u);
    EXPECT_EQ(spawn::spawns_within_limit(70, 10), 0u);
    const auto line = spawn::scripted_requests({"zed_line", "spawn_Husk", "spawn_nobody"});
    // The line gives three requests and the husk one, while a name that is no zed is passed over
    // without failing the rest.
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(line[0].forward, 250);
    EXPECT_EQ(line[2].forward, 550);
    EXPECT_TRUE(line[1].in_line);
    EXPECT_EQ(line[3].kind, ZedKind::Husk);

    ZedClass boss = walker_class();
    boss.kind = ZedKind::Patriarch;
    boss.health = 4000.0f;
    // Having the boss's animations is what the class brings along for the new zed to get a boss
    // brain, checked before it is read below.
    boss.boss = BossAnims{};
    const Zed normal = spawn::new_zed(boss, 9, 7, {}, 0, false, 7); // an unknown level counts as normal
    EXPECT_EQ(normal.health, 4000.0f);
    ASSERT_TRUE(normal.boss);
    // The levels follow from the zed's health: 4000 times 0.8, 0.5, 0.3125 and 0.25.
    EXPECT_THAT(normal.boss->knockdown_levels, ElementsAre(3200, 2000, 1250, 1000));
    const Zed hard = spawn::new_zed(boss, 9, 7, {}, 0, true, 2);
    // Level 2 raises the health by 1.35, from 4000 to 5400.
    EXPECT_EQ(hard.health, 5400.0f);
    EXPECT_TRUE(hard.dosh_paid); // a puppet never pays
}

TEST(ZedPuppets, SnapshotsApplyToPuppets)
{
    ZedClass zed_class = walker_class();
    Zed puppet;
    puppet.puppet = true;
    puppet.health = 100.0f;
    puppet.head_health = 25.0f;
    ::net::protocol::ZedEntry entry;
    // Health in a snapshot is not simply copied: 1200 is above the puppet's 100 and is left out.
    entry.health = 1200; // a rise the puppet never takes
    entry.head_health = 100;
    entry.state = 10;
    // The lost head wins over the head health of 100 sent in the same entry, so the puppet's head
    // ends at 0.
    entry.flags = 4 | 8; // head lost, cloaked
    auto words = net::apply_zed_snapshot(puppet, entry, {1, 2, 3}, 90.0f, {}, zed_class);
    EXPECT_THAT(words, ElementsAre("headless", "cloaked=true"));
    EXPECT_EQ(puppet.health, 100.0f);
    EXPECT_EQ(puppet.head_health, 0.0f);
    EXPECT_EQ(puppet.state, ZedState::Idle);
    // Losing its head does not start a puppet bleeding out; it only records one hit that severs
    // the head, for the effects that read such hits.
    EXPECT_FALSE(puppet.bleed_out);
    ASSERT_EQ(puppet.received_hits.size(), 1u);
    EXPECT_TRUE(puppet.received_hits[0].severs_head);
    // The cloaked bit is gone as well, yet death is the only change reported.
    entry.flags = 2;
    words = net::apply_zed_snapshot(puppet, entry, {}, 0.0f, {}, zed_class);
    EXPECT_THAT(words, ElementsAre("dead"));
    EXPECT_TRUE(puppet.is_dead());
    // Applying the same entry again must say nothing, since snapshots repeat a state for as long
    // as it lasts.
    EXPECT_TRUE(net::apply_zed_snapshot(puppet, entry, {}, 0.0f, {}, zed_class).empty());
}

TEST(ZedServices, VolumesBodiesBonesMeshAndLabels)
{
    Zed zed;
    zed.id = 4;
    zed.position = engine_point({100, 0, 50});
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    // Without any volumes at all the gravity falls back to -950.
    EXPECT_FLOAT_EQ(think::gravity_at_zed(zed, nullptr), -950.0f);
    world::physvol::PhysicsVolumes volumes;
    const auto around = [](const char* name, std::int32_t priority, float gravity) {
        world::physvol::PhysicsVolume v;
        v.name = name;
        v.brush = world::testing::box_brush({0, -100, 0}, {200, 100, 100});
        v.priority = priority;
        v.gravity = {0, 0, gravity};
        return v;
    };
    // All three share one brush around the zed, so nothing but priority and order can decide
    // between them.
    volumes.volumes = {around("level", 0, -100), around("low", 2, -300), around("tie", 2, -500)};
    EXPECT_FLOAT_EQ(think::gravity_at_zed(zed, &volumes), -300.0f) << "priority 0 never wins; a tie keeps the first";
    EXPECT_EQ(think::volume_name(&think::volume_at_zed(zed, volumes)), "low");
    EXPECT_EQ(think::volume_name(nullptr), "none");

    std::unordered_set<std::uint64_t> inside;
    // Each entry is an id, a centre and a half height. The second reaches up to -30 + 40 = 10 and
    // is inside; the third ends at -100 + 40 = -60, below the brush.
    think::entities_in_volume(world::testing::box_brush({0, 0, 0}, {100, 100, 100}),
                              {{1, {50, 50, 50}, 40}, {2, {50, 50, -30}, 40}, {3, {50, 50, -100}, 40}}, inside);
    EXPECT_THAT(inside, UnorderedElementsAre(1u, 2u)) << "a centre below the brush counts by its top";

    Zed dead = zed;
    dead.id = 5;
    mark_dead(dead);
    // The dead zed is a copy at the same place and of the same size, so only its death can keep it
    // out of the bodies.
    const std::vector<std::pair<core::Entity, const Zed*>> zeds{{core::Entity{}, &zed}, {core::Entity{}, &dead}};
    const auto bodies = think::live_zed_bodies(zeds);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].id, 4u);
    EXPECT_FLOAT_EQ(bodies[0].radius, 26.0f * 0.02f);
    EXPECT_FLOAT_EQ(bodies[0].half_height, 44.0f * 0.02f);

    // Sine and cosine of 45 degrees, half the angle, as a quaternion needs for a quarter turn; it
    // carries x onto y.
    const float h = std::sqrt(0.5f);
    const std::vector<render::skinned::BonePose> bones{{{0, 0, h, h}, {1, 2, 3}}}; // a quarter turn about z
    const auto bone = think::bone_matrix(bones, 0);
    ASSERT_TRUE(bone.has_value());
    EXPECT_EQ(bone->translation, glm::vec3(1, 2, 3));
    EXPECT_NEAR(glm::distance(bone->rotation * glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
    // An index past the last bone gives an empty result rather than a read beyond the list.
    EXPECT_FALSE(think::bone_matrix(bones, 1).has_value());

    // No part of the pose is left neutral, so a step that is missing or out of order moves the
    // result.
    think::MeshPose pose;
    pose.rotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    pose.translation = {1, 2, 3};
    pose.mesh_axes = glm::mat3(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)); // a yaw of a quarter turn
    pose.mesh_scale = 2.0f;
    pose.mesh_origin = {1, 0, 0};
    pose.draw_scale = 1.5f;
    pose.pre_pivot = {0, 0, 10};
    const ragdoll::MeshPlacement placement = think::mesh_to_world(pose);
    const glm::vec3 q(3, 4, 5);
    // The placement worked out step by step. q less the mesh origin is (2, 4, 5), the axes turn it
    // to (-4, 2, 5), the scales of 1.5 x 2 make (-12, 6, 15), the pivot lifts z to 25, and 0.02
    // gives (-0.24, 0.12, 0.5) in metres.
    const glm::vec3 served = 0.02f * (pose.pre_pivot + 1.5f * 2.0f * (pose.mesh_axes * (q - pose.mesh_origin)));
    // The axes are converted on a unit vector and the length is put back afterwards, so the
    // conversion affects only the direction.
    const glm::vec3 want = pose.rotation * world::map::engine_direction(glm::normalize(served)) * glm::length(served) +
                           pose.translation;
    // The placement folds all of that into one scale, one basis and one origin, and they must be
    // applied in this order.
    EXPECT_NEAR(glm::distance(placement.basis * (q * placement.scale) + placement.origin, want), 0.0f, 1e-5f);

    EXPECT_EQ(label_text(ActorLabel{}), "player");
    EXPECT_EQ(label_text(ActorLabel{ActorLabel::Kind::Peer, 3}), "peer3");
    EXPECT_EQ(label_text(ActorLabel{ActorLabel::Kind::Zed, 12}), "zed12");
    EXPECT_EQ(label_text(ActorLabel{ActorLabel::Kind::Actor, 7}), "actor7");
    EXPECT_EQ(label_text(HitTargetLabel{HitTargetLabel::Kind::Door, 2}), "door2");
    EXPECT_EQ(label_text(HitTargetLabel{HitTargetLabel::Kind::Smashable, 1}), "smashable1");

    using Named = std::pair<std::string, int>;
    // Names match without regard to case, and both halves keep the order of the input: 1 comes
    // before 3.
    const auto [named, others] = split_by_event_name(std::vector<Named>{{"Alarm", 1}, {"door", 2}, {"ALARM", 3}}, "alarm",
                                                     [](const Named& n) -> const std::string& { return n.first; });
    EXPECT_THAT(named, ElementsAre(Pair("Alarm", 1), Pair("ALARM", 3)));
    EXPECT_THAT(others, ElementsAre(Pair("door", 2)));
}

// ---- a small Bullet world run frame by frame

struct Sandbox {
    core::App app;
    core::Entity player;

    Sandbox()
    {
        // Time moves only by what step() adds, so the tests do not depend on how fast the machine
        // runs.
        app.insert_resource(core::ManualClock{});
        app.add_plugins(world::physics::PhysicsPlugin{});
        ZedClasses classes;
        // This becomes class 0, the one a zed from zed() belongs to until a test changes its class
        // index.
        classes.list.push_back(walker_class());
        app.insert_resource(std::move(classes))
            .insert_resource(ZedsActive{true})
            .insert_resource(havenrun::ScriptedInput{})
            .add_systems(core::Update, think::think_and_move);
        add_zed_messages(app);
        // A floor 40 m wide whose top is at y = 0, and the player's camera far off.
        app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box({0, -1, 0}, {20, 1, 20}, glm::quat(1, 0, 0, 0), 1u);
        core::Transform camera;
        camera.translation = {0, 0.88f + 0.88f, 15.0f};
        player = app.world().spawn(camera, engine::camera::FlyCamera{});
        // A frame of no length runs before any zed exists, so a test's first timed frame is not
        // the app's first.
        step(0.0f);
    }

    // Takes the centre of the zed, not its feet. At a half height of 0.88 m, the tests' usual y of
    // 0.89 leaves it 1 cm above the floor. The transform and the record start at the same point.
    core::Entity zed(glm::vec3 centre, std::uint64_t id)
    {
        Zed record;
        record.id = id;
        record.position = centre;
        record.collision_radius = 26.0f;
        record.collision_height = 44.0f;
        record.state = ZedState::Chase;
        return app.world().spawn(core::Transform{centre}, std::move(record));
    }

    // The pointer is not checked, so the entity must still be alive; a test that expects a removal
    // asks is_alive instead.
    Zed& get(core::Entity e) { return *app.world().get_mut<Zed>(e); }

    void step(float seconds)
    {
        // The clock has to move before the update, or the frame would run with the time of the one
        // before.
        app.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app.update();
    }
};

// A long frame counts as at most 0.1 s of walking: 200 x 0.1 = 20 units. Without that cap the zed
// would cover 100 units in one go.
TEST(ZedSandbox, HalfSecondFramesMoveATenth)
{
    Sandbox box;
    const core::Entity zed = box.zed({0, 0.89f, 0}, 1);
    box.step(0.1f);
    const glm::vec3 before = box.get(zed).position;
    box.step(0.5f);
    const float moved = glm::length(box.get(zed).position - before) / 0.02f;
    EXPECT_NEAR(moved, 200.0f * 0.1f, 0.5f);
}

// Walking up a ramp, the walk animation runs at the zed's whole speed, the
// climb included, not at its speed over the ground.
TEST(ZedSandbox, TheWalkOnARampPlaysAtTheWholeSpeed)
{
    Sandbox box;
    // The class needs a walk animation for the zed to have a rate to check.
    box.app.world().resource_mut<ZedClasses>().list[0].walk = 0;
    // Fifteen degrees, from the floor at z = -4 up towards the player.
    const float a = glm::radians(-15.0f);
    // The centre is placed so that the lower edge of the ramp's top meets the floor. With a = -15
    // degrees its height is 1.55 - 0.48 = 1.07, and the edge lies 6 x 0.26 = 1.55 down the slope
    // and 0.48 up through the thickness, which comes to 0.
    box.app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box(
        {0, -6 * std::sin(a) - 0.5f * std::cos(a), 2}, {5, 0.5f, 6},
        glm::angleAxis(a, glm::vec3(1, 0, 0)), 1u);
    const core::Entity zed = box.zed({0, 0.89f, -10.0f}, 1);
    int climbing = 0;
    for (int i = 0; i < 150; ++i) {
        const glm::vec3 before = box.get(zed).position;
        box.step(0.05f);
        const Zed& now = box.get(zed);
        const glm::vec3 moved = now.position - before;
        // Frames in which the zed does not chase, or hardly moves over the ground, are left out.
        // Dividing by 0.02 turns metres into units and by 0.05 turns a frame's way into a speed
        // per second.
        if (now.state != ZedState::Chase || glm::length(glm::vec2(moved.x, moved.z)) / 0.02f / 0.05f < 5.0f)
            continue;
        const float whole = glm::length(moved) / 0.02f / 0.05f;
        // On level ground at 200 units a second this gives 1 / 1.1, about 0.91.
        EXPECT_NEAR(now.body_anim_rate, whole / (1.1f * 200.0f), 1e-3f) << "frame " << i;
        // The sine of 15 degrees is 0.26, so frames on the ramp pass the 0.2 and frames on the
        // flat do not.
        climbing += std::abs(moved.y) > 0.2f * glm::length(moved);
    }
    // Without this the test could pass with no frame on the slope at all.
    EXPECT_GT(climbing, 5) << "the zed went up the ramp";
}

TEST(ZedSandbox, AZedWalkingAcrossAnOpenFloorNeverJumps)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    const core::Entity zed = box.zed({0, 0.89f, -10.0f}, 1);
    // Three seconds at 4 m/s take it about 12 m, from z = -10 to about 2, well within the floor
    // and with nothing in the way.
    for (int i = 0; i < 100; ++i)
        box.step(0.03f);
    EXPECT_EQ(events.count("zed_jump"), 0u);
    EXPECT_EQ(box.get(zed).state, ZedState::Chase);
}

TEST(ZedSandbox, KillNearZedsAt499ButNot500)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    // The player's feet stand 0.88 m below the camera.
    const glm::vec3 feet = box.app.world().get<core::Transform>(box.player)->translation - glm::vec3(0, 0.88f, 0);
    // Both zeds are put at the height of the feet, so the sideways offset is the whole distance:
    // 499 x 0.02 = 9.98 m here and 10 m for the other.
    box.zed(feet + glm::vec3(499 * 0.02f, 0, 0), 1);
    box.zed(feet + glm::vec3(0, 0, -500 * 0.02f), 2);
    // A scripted step is tied to a frame number, so it gets the current count for the next update
    // to carry it out.
    box.app.world().resource_mut<havenrun::ScriptedInput>().steps = {{box.app.world().resource<core::FrameCount>().value, "kill_near_zeds"}};
    box.step(0.02f);
    EXPECT_THAT(events.fields_of("zed_killed_test"), ElementsAre("id=1"));
    // The scripted kill goes through the ordinary death too, and reports it once with the head
    // still on.
    EXPECT_THAT(events.fields_of("zed_died"), ElementsAre("id=1 decapitated=false"));
}

TEST(ZedSandbox, CorpsesGoAfterThirtySeconds)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    const core::Entity zed = box.zed({0, 0.89f, 0}, 4);
    mark_dead(box.get(zed));
    // 295 frames of 0.1 s stop half a second short of the thirty. The loop further down allows one
    // more second and ends as soon as the corpse is gone.
    for (int i = 0; i < 295; ++i)
        box.step(0.1f);
    EXPECT_TRUE(box.app.world().is_alive(zed));
    EXPECT_NEAR(box.get(zed).dead_for, 29.5f, 0.01f);
    for (int i = 0; i < 10 && box.app.world().is_alive(zed); ++i)
        box.step(0.1f);
    EXPECT_FALSE(box.app.world().is_alive(zed));
    EXPECT_THAT(events.fields_of("zed_removed"), ElementsAre("id=4 why=corpse_time"));
    EXPECT_EQ(events.count("zed_died"), 1u); // once, however long it lies
}

TEST(ZedSandbox, AFallingZedLandsAndChases)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    const core::Entity zed = box.zed({0, 3.0f, 0}, 5);
    box.get(zed).state = ZedState::Falling;
    // The drop of 2.12 m at 950 x 0.02 = 19 m/s2 takes about 0.47 s, so 60 frames of 0.02 s are
    // more than enough.
    for (int i = 0; i < 60 && box.get(zed).state == ZedState::Falling; ++i)
        box.step(0.02f);
    EXPECT_NE(box.get(zed).state, ZedState::Falling);
    // At rest the centre is its half height above the floor, 44 x 0.02 = 0.88.
    EXPECT_NEAR(box.get(zed).position.y, 0.88f, 0.05f);
    ASSERT_EQ(events.count("zed_landed"), 1u);
    EXPECT_THAT(events.fields_of("zed_landed")[0], HasSubstr("gravity_z=-950"));
}

// A class loaded from a fixture install, with the fixture's ten-bone mesh and ragdoll.
ZedClass ragdoll_class()
{
    testing::ZedInstallSpec spec;
    spec.classes = {{"ZombieDoll", "", [](pkg_assets::testing::PropertyWriter& p, pkg_assets::testing::PackageWriter& w) {
                         testing::zed_mesh_default(p, w);
                         p.add_string("BHRagdollName", "ZedDoll");
                     }}};
    testing::ZedInstall install(spec);
    // A ragdoll file that cannot be read becomes an empty set here and shows up as a class without
    // a ragdoll in the check below.
    const load::KarmaAssets ragdolls =
        ragdoll::read_ragdoll_file(install.dir.path() / ragdoll::RAGDOLL_FILE).value_or(load::KarmaAssets{});
    const load::LoadContext context{install.set, *install.classes, ragdolls, 1, install.stores()};
    auto loaded = load::load_zed_class(context, ZedKind::Clot, "BHChar.ZombieDoll");
    // These are EXPECTs because a fatal ASSERT can only be used in a function returning void. The
    // streamed error() is evaluated only when the check fails.
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(loaded && loaded->ragdoll.has_value());
    return loaded.value_or(ZedClass{});
}

TEST(ZedSandbox, ADeadZedBecomesItsRagdollOnceOrPlaysItsDeath)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    ZedClasses& classes = box.app.world().resource_mut<ZedClasses>();
    // Class 0 has a death animation and no ragdoll, and the class added next has a ragdoll. The
    // plain zed stays with class 0 and the other three move to class 1.
    classes.list[0].death = 2;
    classes.list.push_back(ragdoll_class());
    const core::Entity still = box.zed({0, 0.89f, 0}, 1);
    const core::Entity struck = box.zed({2, 0.89f, 0}, 2);
    const core::Entity plain = box.zed({4, 0.89f, 0}, 3);
    const core::Entity fallen = box.zed({6, 0.89f, 0}, 4);
    for (const core::Entity e : {still, struck, fallen})
        box.get(e).class_index = 1;
    for (const core::Entity e : {still, struck, plain, fallen})
        mark_dead(box.get(e));
    box.get(struck).last_hit = LastHit{glm::vec3(2, 0.89f + 0.5f, 0), glm::vec3(3, 0, 0)}; // as a fatal shot leaves it
    // Written before the frame, so the fallen zed is removed although it has just died and its
    // class has a ragdoll; no ragdoll starts for it.
    box.app.world().resource_mut<core::Messages<player::pain::LevelDamageZed>>().write(
        {"fell_out_of_world", fallen, 10.0f});
    // The second frame would show a ragdoll that started twice.
    box.step(0.02f);
    box.step(0.02f);
    EXPECT_THAT(events.fields_of("ragdoll_started"),
                ElementsAre("id=1 ragdoll=ZedDoll velocity_gu=0 angular_velocity=1.7 hit=false",
                            "id=2 ragdoll=ZedDoll velocity_gu=100 angular_velocity=3.8 hit=true"));
    EXPECT_NE(box.app.world().get<ragdoll::RagdollState>(still), nullptr);
    EXPECT_NE(box.app.world().get<ragdoll::RagdollState>(struck), nullptr);
    EXPECT_EQ(box.app.world().get<ragdoll::RagdollState>(plain), nullptr);
    EXPECT_EQ(box.get(plain).body_anim, std::optional<std::size_t>(2)) << "a class without a ragdoll plays its death";
    EXPECT_THAT(events.fields_of("zed_removed"), ElementsAre("id=4 why=fell_out_of_world"));
    // All four deaths are reported, that of the removed zed included.
    EXPECT_EQ(events.count("zed_died"), 4u);
}

TEST(ZedSandbox, AZedBehindAWallIsHiddenAfterFiveSecondsOutOfView)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    box.app.world().resource_mut<ZedsActive>().active = false; // it stands where it is
    const core::Entity zed = box.zed({0, 0.89f, 0}, 1);
    box.step(0.1f);
    EXPECT_FALSE(box.get(zed).hidden) << "in view";
    // The wall stands halfway between the zed at z = 0 and the camera at z = 15, and its top at 4
    // m is well above the line between them.
    box.app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box({0, 2, 7.5f}, {5, 2, 0.2f},
                                                                                  glm::quat(1, 0, 0, 0), 1u);
    // The 48 frames stay short of five seconds out of view and the six after them go past it.
    for (int i = 0; i < 48; ++i)
        box.step(0.1f);
    EXPECT_FALSE(box.get(zed).hidden) << "4.9 s out of view";
    for (int i = 0; i < 6; ++i)
        box.step(0.1f);
    EXPECT_TRUE(box.get(zed).hidden) << "5.5 s out of view";
}

TEST(ZedSandbox, AZedWalkingOffTheEdgeFallsAtItsWalkingSpeed)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    // The floor ends at z = 20, so chasing a player at 30 leads the zed straight over the edge.
    box.app.world().get_mut<core::Transform>(box.player)->translation = {0, 1.76f, 30.0f}; // beyond the floor's edge
    const core::Entity zed = box.zed({0, 0.89f, 17.0f}, 1);
    // Yaw 0 looks along -z, so half a turn looks along +z and no time is spent turning.
    box.get(zed).yaw = 32768.0f; // facing the edge
    // The loop has to end on the first falling frame, because the vertical speed checked below
    // holds one frame of gravity and no more.
    for (int i = 0; i < 60 && box.get(zed).state != ZedState::Falling; ++i)
        box.step(0.05f);
    const Zed& falling = box.get(zed);
    ASSERT_EQ(falling.state, ZedState::Falling);
    EXPECT_EQ(events.count("zed_jump"), 0u);
    EXPECT_NEAR(falling.vertical_speed, -950.0f * 0.02f * 0.05f, 1e-5f) << "from rest, one frame of gravity";
    // The walk of 200 units a second is carried over into the fall.
    EXPECT_NEAR(glm::length(falling.fall_velocity) / 0.02f, 200.0f, 2.0f);
}

TEST(ZedSandbox, LandingsAtNinetyNineAndAHundredUnitsASecond)
{
    for (const float speed : {99.0f, 100.0f}) {
        SCOPED_TRACE(speed);
        const auto events = havenrun::capture_events();
        Sandbox box;
        world::physvol::PhysicsVolumes weightless;
        // Without gravity the zed meets the floor at exactly the speed it is given, which a limit
        // between 99 and 100 needs.
        weightless.default_volume.gravity = glm::vec3(0.0f);
        box.app.insert_resource(std::move(weightless));
        const core::Entity zed = box.zed({0, 0.89f, 0}, 1);
        box.get(zed).state = ZedState::Falling;
        box.get(zed).vertical_speed = -speed * 0.02f;
        // Even at 99 units a second a frame covers 99 x 0.02 x 0.02 = 0.04 m, more than the
        // centimetre below the zed, so one frame is enough to land.
        box.step(0.02f);
        EXPECT_NE(box.get(zed).state, ZedState::Falling);
        // Both speeds end the fall, but only a landing at 100 or more is logged.
        EXPECT_EQ(events.count("zed_landed"), speed >= 100.0f ? 1u : 0u);
        const auto& sounds = box.get(zed).sound_requests;
        EXPECT_TRUE(std::ranges::any_of(sounds, [](const SoundRequest& r) { return r.kind == 12; }))
            << "the landing sound plays at any speed";
    }
}

TEST(ZedSandbox, ARemotePlayersPawnBlocksAZed)
{
    Sandbox box;
    const glm::vec3 remote(0, 0.88f, 5.0f);
    // The pawn stands on the straight line between the zed and the local player.
    box.app.insert_resource(game::combat::RemotePlayers{{{7, remote, false}}}); // not a target, still in the way
    const core::Entity zed = box.zed({0, 0.89f, 0}, 1);
    float nearest = 1e9f;
    // Four seconds at 4 m/s would take the zed well past z = 5 if nothing stopped it.
    for (int i = 0; i < 40; ++i) {
        box.step(0.1f);
        const glm::vec3 at = box.get(zed).position;
        nearest = std::min(nearest, glm::length(glm::vec2(at.x - remote.x, at.z - remote.z)));
    }
    // The closest the centres may come is 0.4 + 0.52 = 0.92 m, less a millimetre for rounding.
    EXPECT_GE(nearest, 0.4f + 26.0f * 0.02f - 1e-3f);
    // A zed that never moved would pass the distance check as well, so it must also have walked.
    EXPECT_GT(box.get(zed).position.z, 0.5f) << "it walked toward the local player";
}

} // namespace
} // namespace zeds::zed

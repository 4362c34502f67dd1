// The zed AI: the boss's decision and timers, the small services, the speed
// rules, spawning's helpers, puppets from a hand-filled feed, and zeds in a
// small Bullet world run frame by frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "main/event_log.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/net.hpp"
#include "zeds/zed/spawn.hpp"
#include "zeds/zed/think.hpp"
#include "zeds/zed/think_system.hpp"

namespace zeds::zed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tag = boss_ai::AttackMove::Tag;
using world::map::engine_point;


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
    BossBrain charging;
    charging.charging = true;
    charging.since_sneak = 0.0f;
    charging.far_timer = 0.0f;
    BossBrain far_charge = charging;
    far_charge.far_timer = 3.5f;
    BossBrain sneaking;
    sneaking.sneak = 0;
    BossBrain fresh;
    fresh.since_sneak = 0.0f;
    fresh.since_charge = 4.0f;
    fresh.chaingun_cooldown = 1.0f;
    fresh.missile_cooldown = 1.0f;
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
        brain.since_sneak = 0.0f;
        brain.since_charge = 0.0f;
        brain.missile_cooldown = 1.0f;
        Zed zed = seeded(seed);
        const auto move = boss_ai::decide_attack_move(brain, 800, false, zed);
        if (move.tag == Tag::Chaingun) {
            EXPECT_GE(move.count, 35u);
            EXPECT_LE(move.count, 94u);
            EXPECT_GE(brain.chaingun_cooldown, 5.0f);
        } else {
            EXPECT_EQ(move.tag, Tag::ChaingunDeferred);
        }
        BossBrain bored;
        bored.since_sneak = 21.0f;
        Zed other = seeded(seed);
        const auto sneak = boss_ai::decide_attack_move(bored, 300, false, other);
        sneaks += sneak.tag == Tag::Sneak;
        declined += sneak.tag == Tag::SneakDeclined;
        if (sneak.tag == Tag::Sneak)
            EXPECT_TRUE(bored.sneak_cloak && bored.sneak == 0);
    }
    EXPECT_EQ(sneaks + declined, 399);
    EXPECT_GT(declined, 60);
    EXPECT_GT(sneaks, 200);
}

TEST(BossTimers, Table)
{
    struct Case {
        const char* name;
        std::uint32_t attacks_left;
        float seconds;
        std::optional<std::string_view> want;
    };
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
        brain.chaingun_cooldown = 0.05f;
        EXPECT_EQ(boss_ai::boss_timers_step(brain, 0.1f), c.want);
        EXPECT_EQ(brain.chaingun_cooldown, 0.0f);
        EXPECT_EQ(brain.charging, !c.want.has_value());
    }
}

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
        void (*set)(Zed&, ZedClass&);
        float want;
    };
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
    think::turn_toward(zed, 1000.0f, 0.0f, 10.0f, 0.5f); // straight behind
    EXPECT_FLOAT_EQ(zed.yaw, 500.0f);

    ZedClass zed_class = walker_class();
    zed_class.movement = {0, 1, 2, 3};
    Zed walker;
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
    for (const Run& r : {Run{false, 700, "started"}, Run{true, 700, "target_far"}, Run{true, 699, std::nullopt}}) {
        Zed gorefast;
        gorefast.can_run = true;
        gorefast.running = r.running;
        EXPECT_EQ(think::gorefast_run_step(gorefast, r.distance, false, 0.1f), r.want);
    }

    for (std::uint64_t id = 0; id < 50; ++id) {
        Zed moaner;
        moaner.id = id;
        seed_zed(moaner);
        think::schedule_idle_voice(moaner, 100.0f);
        EXPECT_GE(moaner.next_moan, 102.0f);
        EXPECT_LE(moaner.next_moan, 137.0f);
    }
    EXPECT_TRUE(think::is_claw3("ClAw3"));
    EXPECT_FALSE(think::is_claw3("claw3b"));
}

TEST(ZedSpawning, KindsFansAndScriptedLines)
{
    EXPECT_EQ(spawn::parse_zed_kind("fleshPOUND"), ZedKind::Fleshpound);
    EXPECT_EQ(spawn::parse_zed_kind("boss"), std::nullopt);
    EXPECT_THAT((std::vector<float>{spawn::fan_offset(0), spawn::fan_offset(1), spawn::fan_offset(2),
                                    spawn::fan_offset(3), spawn::fan_offset(4)}),
                ElementsAre(0, 60, -60, 120, -120));
    const auto line = spawn::scripted_requests({"zed_line", "spawn_Husk", "spawn_nobody"});
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(line[0].forward, 250);
    EXPECT_EQ(line[2].forward, 550);
    EXPECT_TRUE(line[1].in_line);
    EXPECT_EQ(line[3].kind, ZedKind::Husk);

    ZedClass boss = walker_class();
    boss.kind = ZedKind::Patriarch;
    boss.health = 4000.0f;
    boss.boss = BossAnims{};
    const Zed normal = spawn::new_zed(boss, 9, 7, {}, 0, false, 7); // an unknown level counts as normal
    EXPECT_EQ(normal.health, 4000.0f);
    ASSERT_TRUE(normal.boss);
    EXPECT_THAT(normal.boss->knockdown_levels, ElementsAre(3200, 2000, 1250, 1000));
    const Zed hard = spawn::new_zed(boss, 9, 7, {}, 0, true, 2);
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
    entry.health = 1200; // a rise the puppet never takes
    entry.head_health = 100;
    entry.state = 10;
    entry.flags = 4 | 8; // head lost, cloaked
    auto words = net::apply_zed_snapshot(puppet, entry, {1, 2, 3}, 90.0f, {}, zed_class);
    EXPECT_THAT(words, ElementsAre("headless", "cloaked=true"));
    EXPECT_EQ(puppet.health, 100.0f);
    EXPECT_EQ(puppet.head_health, 0.0f);
    EXPECT_EQ(puppet.state, ZedState::Idle);
    EXPECT_FALSE(puppet.bleed_out);
    ASSERT_EQ(puppet.received_hits.size(), 1u);
    EXPECT_TRUE(puppet.received_hits[0].severs_head);
    entry.flags = 2;
    words = net::apply_zed_snapshot(puppet, entry, {}, 0.0f, {}, zed_class);
    EXPECT_THAT(words, ElementsAre("dead"));
    EXPECT_TRUE(puppet.is_dead());
    EXPECT_TRUE(net::apply_zed_snapshot(puppet, entry, {}, 0.0f, {}, zed_class).empty());
}

// ---- a small Bullet world run frame by frame

struct Sandbox {
    core::App app;
    core::Entity player;

    Sandbox()
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(world::physics::PhysicsPlugin{});
        ZedClasses classes;
        classes.list.push_back(walker_class());
        app.insert_resource(std::move(classes))
            .insert_resource(ZedsActive{true})
            .insert_resource(weapons::weapon::ScriptedInput{})
            .add_systems(core::Update, think::think_and_move);
        add_zed_messages(app);
        // A floor 40 m wide whose top is at y = 0, and the player's camera far off.
        app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box({0, -1, 0}, {20, 1, 20}, glm::quat(1, 0, 0, 0), 1u);
        core::Transform camera;
        camera.translation = {0, 0.88f + 0.88f, 15.0f};
        player = app.world().spawn(camera, engine::camera::FlyCamera{});
        step(0.0f);
    }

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

    Zed& get(core::Entity e) { return *app.world().get_mut<Zed>(e); }

    void step(float seconds)
    {
        app.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app.update();
    }
};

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

TEST(ZedSandbox, KillNearZedsAt499ButNot500)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    // The player's feet stand 0.88 m below the camera.
    const glm::vec3 feet = box.app.world().get<core::Transform>(box.player)->translation - glm::vec3(0, 0.88f, 0);
    box.zed(feet + glm::vec3(499 * 0.02f, 0, 0), 1);
    box.zed(feet + glm::vec3(0, 0, -500 * 0.02f), 2);
    box.app.world().resource_mut<weapons::weapon::ScriptedInput>().steps = {{box.app.world().resource<core::FrameCount>().value, "kill_near_zeds"}};
    box.step(0.02f);
    EXPECT_THAT(events.fields_of("zed_killed_test"), ElementsAre("id=1"));
    EXPECT_THAT(events.fields_of("zed_died"), ElementsAre("id=1 decapitated=false"));
}

TEST(ZedSandbox, CorpsesGoAfterThirtySeconds)
{
    const auto events = havenrun::capture_events();
    Sandbox box;
    const core::Entity zed = box.zed({0, 0.89f, 0}, 4);
    mark_dead(box.get(zed));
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
    for (int i = 0; i < 60 && box.get(zed).state == ZedState::Falling; ++i)
        box.step(0.02f);
    EXPECT_NE(box.get(zed).state, ZedState::Falling);
    EXPECT_NEAR(box.get(zed).position.y, 0.88f, 0.05f);
    ASSERT_EQ(events.count("zed_landed"), 1u);
    EXPECT_THAT(events.fields_of("zed_landed")[0], HasSubstr("gravity_z=-950"));
}

} // namespace
} // namespace zeds::zed

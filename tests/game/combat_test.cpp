// Damage to the local player through the combat plugin's real systems: the
// perks' protection, the self rule, god mode, body armour, burning and bile,
// and death with waiting or a respawn.
#include "game/combat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "audio/player_sound.hpp"
#include "engine/camera.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "support/message_tail.hpp"
#include "player/armour.hpp"
#include "player/walk.hpp"
#include "world/events.hpp"
#include "world/map.hpp"

namespace game::combat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Perk numbers as Veterancy and perk_reduce_damage take them.
constexpr std::uint8_t MEDIC = 0, SUPPORT = 1, COMMANDO = 3, BERSERKER = 4, FIREBUG = 5, DEMOLITIONS = 6;

TEST(PerkReduceDamage, EachPerksRule)
{
    const DamageType vomit = classify_damage_type("DamTypeVomit");
    const DamageType burned = classify_damage_type("DamTypeBurned");
    const DamageType frag = classify_damage_type("DamTypeFrag");
    const DamageType claw = classify_damage_type("DamTypeZombieClaw");
    // Each case puts 100 points through one perk, so `want` reads as the percentage that is left.
    struct Case {
        const char* name;
        std::uint8_t perk, level;
        bool self;
        std::optional<DamageType> type;
        std::int32_t want; // of 100
    };
    // The perks differ in what triggers them. The medic's cut needs a vomit type and becomes total
    // for the medic's own vomit. The berserker's general row works even without a damage type,
    // with a stronger cut for vomit. The firebug's and demolitions' cuts depend on fire or
    // explosive types, and other damage passes whole. A level above 6 is read as 6.
    const Case cases[] = {
        {"medic 0 against vomit", MEDIC, 0, false, vomit, 90},
        {"medic 1 against vomit", MEDIC, 1, false, vomit, 75},
        {"medic 4 against vomit", MEDIC, 4, false, vomit, 50},
        {"medic 5 against vomit", MEDIC, 5, false, vomit, 25},
        {"medic against own vomit", MEDIC, 2, true, vomit, 0},
        {"medic against claws", MEDIC, 5, false, claw, 100},
        {"berserker 0, general row factor 1", BERSERKER, 0, false, claw, 100},
        {"berserker 3 against vomit", BERSERKER, 3, false, vomit, 50},
        {"berserker 9 reads level 6", BERSERKER, 9, false, claw, 60},
        {"berserker 2 without a damage type", BERSERKER, 2, false, std::nullopt, 90},
        {"firebug 2 against burning", FIREBUG, 2, false, burned, 30},
        {"firebug 4 against the flame thrower", FIREBUG, 4, false, classify_damage_type("DamTypeFlamethrower"), 0},
        {"firebug 4 against a husk fireball", FIREBUG, 4, false,
         classify_damage_type("DamTypeHuskGunProjectileImpact"), 0},
        {"firebug 5 against a flare", FIREBUG, 5, false, classify_damage_type("DamTypeFlareProjectileImpact"), 0},
        {"firebug against claws", FIREBUG, 6, false, claw, 100},
        {"demolitions 2 against a frag", DEMOLITIONS, 2, false, frag, 65},
        {"demolitions against burning", DEMOLITIONS, 2, false, burned, 100},
        {"commando against vomit", COMMANDO, 6, false, vomit, 100},
        {"medic without a damage type", MEDIC, 3, false, std::nullopt, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perk_reduce_damage(c.perk, c.level, 100, c.self, c.type), c.want);
    }
}

TEST(ClassifyDamageType, BuiltInChainsAndTheRest)
{
    const DamageType vomit = classify_damage_type("DamTypeVomit");
    // The chain runs from the type itself to its most general parent, in lower case. The perk
    // rules can thus ask for a whole family of types rather than single names.
    EXPECT_THAT(vomit.classes(), ElementsAre("damtypevomit", "damtypezombieattack", "bhweapondamagetype",
                                             "weapondamagetype", "damagetype"));
    EXPECT_THAT(classify_damage_type("DamTypeTrenchgun").classes(),
                ElementsAre("damtypetrenchgun", "bhprojectileweapondamagetype", "bhweapondamagetype",
                            "weapondamagetype", "damagetype"));
    // A name without a built-in chain is still accepted and gets the shortest one: itself and
    // damagetype.
    EXPECT_THAT(classify_damage_type("DamTypeKnife").classes(), ElementsAre("damtypeknife", "damagetype"));
    EXPECT_FALSE(vomit.melee());
    EXPECT_EQ(classify_damage_type("damtypevomit"), vomit) << "one shared record";
    // Letter case does not matter for lookups, just as it does not for classification above.
    EXPECT_TRUE(vomit.contains("DamTypeZombieAttack"));
    EXPECT_EQ(damage_type_text(vomit), "Some(damtypevomit)");
    // A type made by hand can carry the melee flag, which the text shows after the name.
    EXPECT_EQ(damage_type_text(DamageType({"damtypeaxe", "damagetype"}, true)), "Some(damtypeaxe(melee))");
    EXPECT_EQ(damage_type_text(std::nullopt), "None");
}

// The combat plugin in a small app: a camera at (5, 5, 5), the spawn point at
// (1, 2, 3), debug mode unless a test says otherwise, frames of 0.25 s.
struct DamageRun {
    core::App app;
    core::Entity camera;
    test_messages::MessageTail<PlayerHurt> hurt_tail;
    test_messages::MessageTail<audio::PlayerSoundEvent> sound_tail;
    test_messages::MessageTail<world::events::PlayerSpawned> spawn_tail;

    // The health goes in before the plugin, which keeps the values it finds. The other resources
    // go in afterwards, so the test's values replace any already there. The camera has no Walker,
    // and a test that needs one adds it. The closing frame is over before a test begins to capture
    // events.
    explicit DamageRun(perks::Veterancy perk = {}, std::uint8_t mode = havenrun::MODE_DEBUG,
                       PlayerHealth health = {})
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(health);
        app.add_plugins(CombatPlugin{});
        app.insert_resource(player::armour::Armour{});
        app.insert_resource(perk);
        app.insert_resource(waves::GameOptions{mode});
        app.insert_resource(world::map::SpawnPoint{glm::vec3(1.0f, 2.0f, 3.0f), {}});
        camera = app.world().spawn(core::Transform{glm::vec3(5.0f)}, engine::camera::FlyCamera{});
        frame();
    }
    void frame()
    {
        // A quarter second a frame: a burn tick every 1.5 s takes six of them.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
    }
    void hit(PlayerDamaged damage)
    {
        // The damage is dealt with inside this one frame, so its effects can be read right after
        // the call.
        app.world().write_message(std::move(damage));
        frame();
    }
    PlayerHealth& health() { return app.world().resource_mut<PlayerHealth>(); }
    player::armour::Armour& armour() { return app.world().resource_mut<player::armour::Armour>(); }
    // Each call returns what was sent since the previous call, so a test that collects over
    // several frames has to add the results up.
    std::vector<PlayerHurt> hurts() { return hurt_tail.fresh(app.world()); }
    std::vector<audio::PlayerSoundEvent> sounds() { return sound_tail.fresh(app.world()); }
    std::vector<world::events::PlayerSpawned> spawns() { return spawn_tail.fresh(app.world()); }
};

// The attacker defaults to zed 7, which the log shows as zed=7. SELF_INFLICTED and LEVEL_DAMAGE
// take the same slot and are logged as self and level.
PlayerDamaged damage(float amount, std::uint64_t zed = 7)
{
    PlayerDamaged hit;
    hit.zed = zed;
    hit.amount = amount;
    return hit;
}

// Takes the hit by value and hands it back, so it can be wrapped around damage() inside a table.
PlayerDamaged of_type(PlayerDamaged hit, const char* type)
{
    hit.damage_type = classify_damage_type(type);
    return hit;
}

TEST(PlayerDamage, PerkSelfRuleAndTruncation)
{
    struct Case {
        const char* name;
        perks::Veterancy perk;
        PlayerDamaged hit;
        float health;   // afterwards
        float to_give;  // afterwards, from 20 still to give
        std::size_t hurts;
        // The event to look for, with the fields it must have. Null fields mean that the event
        // must not appear.
        const char* event;
        const char* fields;
    };
    // A hit that gets through takes 5 off the healing still owed, 20 to 15, even when its damage
    // is cut to 0. A hit that the perk step brings to 0 is dropped earlier: it logs
    // player_hit_ignored and the 20 stay. That is why half a point ends differently with and
    // without a perk. Self-inflicted damage shrinks to a fifth, 10 to 2, and a damage that is not
    // a number counts as 0.
    const Case cases[] = {
        {"a self-inflicted 10 takes 2", {}, damage(10.0f, SELF_INFLICTED), 98.0f, 15.0f, 1, "player_hit",
         "zed=self damage=2 damage_before_armour=2 kind=Plain type=Other health_left=98 armour_before=0.00 "
         "armour=0.00 god=false"},
        {"half a point without a perk", {}, damage(0.5f, LEVEL_DAMAGE), 100.0f, 15.0f, 0, "player_hit",
         "zed=level damage=0 damage_before_armour=0 kind=Plain type=Other health_left=100 armour_before=0.00 "
         "armour=0.00 god=false"},
        {"a hit of no number counts 0", {}, damage(std::nanf("")), 100.0f, 15.0f, 0, "player_hit",
         "zed=7 damage=0 damage_before_armour=0 kind=Plain type=Other health_left=100 armour_before=0.00 "
         "armour=0.00 god=false"},
        {"half a point with a perk", {SUPPORT, 3}, damage(0.5f), 100.0f, 20.0f, 0, "player_hit_ignored",
         "reason=perk_reduce_damage kind=Plain dam_type=None damage=0.5"},
        {"a medic's own vomit", {MEDIC, 2}, of_type(damage(8.0f, SELF_INFLICTED), "DamTypeVomit"), 100.0f, 20.0f, 0,
         "player_hit_ignored", "reason=perk_reduce_damage kind=Plain dam_type=Some(damtypevomit) damage=8"},
        {"a firebug 4 in flames", {FIREBUG, 4}, of_type(damage(30.0f), "DamTypeBurned"), 100.0f, 20.0f, 0,
         "player_hit_ignored", "reason=perk_reduce_damage kind=Plain dam_type=Some(damtypeburned) damage=30"},
        {"a berserker 0 clawed: no perk line", {BERSERKER, 0}, of_type(damage(10.0f), "DamTypeZombieClaw"), 90.0f,
         15.0f, 1, "perk_mod", nullptr},
        {"a berserker 3 in vomit", {BERSERKER, 3}, of_type(damage(10.0f), "DamTypeVomit"), 95.0f, 15.0f, 1,
         "perk_mod", "kind=reduce_damage perk=BHVetBerserker:3 dam_type=Some(damtypevomit) self=false damage=10->5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Healing waits (its last step lies ahead), so only the hit moves to_give.
        DamageRun run(c.perk, havenrun::MODE_DEBUG, PlayerHealth{.to_give = 20.0f, .last_heal = 1.0e6f});
        const auto events = havenrun::capture_events();
        // The capture starts after the setup frame, so the lines found belong to this hit.
        run.hit(c.hit);
        EXPECT_EQ(run.health().health, c.health);
        EXPECT_EQ(run.health().to_give, c.to_give);
        // A hurt message is sent for damage above 0 alone; the cases that end at 0 expect none.
        EXPECT_EQ(run.hurts().size(), c.hurts);
        if (c.fields)
            EXPECT_THAT(events.fields_of(c.event), ElementsAre(c.fields));
        else
            EXPECT_EQ(events.count(c.event), 0u);
    }
}

TEST(PlayerDamage, BodyArmour)
{
    struct Case {
        const char* name;
        perks::Veterancy perk;
        player::armour::Armour armour;
        bool applies;
        float health, points, lower_mark; // afterwards
    };
    // Each hit is 40. Above the lower mark, armour takes three quarters: 30 from the vest and 10
    // from the health. With points 50 and mark 40 there are 10 points above the mark, so they take
    // 10 and the other 30 reach the health. At the mark itself, armour of 30 saves 30 but loses
    // the whole 40, ending at -10, and the mark follows it down.
    const Case cases[] = {
        {"a full vest takes three quarters", {}, {100.0f, 0.0f}, true, 90.0f, 70.0f, 0.0f},
        {"armour at its lower mark goes below zero", {}, {30.0f, 30.0f}, true, 90.0f, -10.0f, -10.0f},
        {"a thin upper part lets most through", {}, {50.0f, 40.0f}, true, 70.0f, 40.0f, 40.0f},
        {"a hit armour may not absorb", {}, {100.0f, 0.0f}, false, 60.0f, 100.0f, 0.0f},
        {"armour below zero absorbs nothing", {}, {-10.0f, -10.0f}, true, 60.0f, -10.0f, -10.0f},
        {"a medic 2's armour meets 0.8 of the hit", {MEDIC, 2}, {100.0f, 0.0f}, true, 92.0f, 76.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamageRun run(c.perk);
        run.armour() = c.armour;
        PlayerDamaged hit = damage(40.0f);
        hit.armour_applies = c.applies;
        run.hit(hit);
        // Compared as floats with a tolerance, since a factor such as 0.8 has no exact float
        // value.
        EXPECT_FLOAT_EQ(run.health().health, c.health);
        EXPECT_FLOAT_EQ(run.armour().points, c.points);
        EXPECT_FLOAT_EQ(run.armour().lower_mark, c.lower_mark);
    }
    // The medic's case again, for its log lines. The factor 0.8 makes 32 of the 40; armour takes
    // 24 of that (100 to 76) and the health 8. The log keeps the 40 from before the factor as
    // damage_before_armour.
    DamageRun medic({MEDIC, 2});
    medic.armour() = {100.0f, 0.0f};
    const auto events = havenrun::capture_events();
    PlayerDamaged hit = damage(40.0f);
    hit.armour_applies = true;
    medic.hit(hit);
    EXPECT_THAT(events.fields_of("perk_mod"), ElementsAre("kind=body_armor perk=BHVetFieldMedic:2 mult=0.8 damage=40"));
    EXPECT_THAT(events.fields_of("player_hit"),
                ElementsAre("zed=7 damage=8 damage_before_armour=40 kind=Plain type=Other health_left=92 "
                            "armour_before=100.00 armour=76.00 god=false"));
}

TEST(PlayerDamage, HurtsCarryTheirSourceAndBile)
{
    DamageRun run;
    PlayerDamaged hit = damage(3.0f);
    hit.from = glm::vec3(1.0f, 0.0f, 0.0f);
    // The hurt type is set while the kind stays Plain. A hit of kind Vomit is what starts the
    // bile; this pair marks one of its ticks.
    hit.hurt_type = HurtType::Vomit;
    run.hit(hit);
    const auto hurts = run.hurts();
    ASSERT_EQ(hurts.size(), 1u);
    EXPECT_EQ(hurts[0].from, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(hurts[0].damage, 3.0f);
    EXPECT_TRUE(hurts[0].bile_tick) << "a plain hit of the vomit type is a tick of bile";
    EXPECT_THAT(run.sounds(), ElementsAre(audio::PlayerSoundEvent::Hurt));
}

TEST(PlayerDamage, GodModeLogsButTakesNothing)
{
    PlayerHealth god;
    god.god = true;
    god.to_give = 20.0f;
    god.last_heal = 1.0e6f; // healing waits: only the hits move to_give
    DamageRun run({}, havenrun::MODE_DEBUG, god);
    EXPECT_TRUE(run.health().god) << "a PlayerHealth inserted before the plugin keeps its values";
    run.armour() = {50.0f, 0.0f};
    const auto events = havenrun::capture_events();
    // The log shows the full damage although neither health nor armour changes. What god mode does
    // not stop are the side effects: each of the two hits takes 5 off the healing owed (20 to 10),
    // the fire lights a burn of five ticks and the vomit starts seven of bile.
    PlayerDamaged fire = damage(20.0f);
    fire.kind = DamageKind::Fire;
    fire.armour_applies = true;
    run.hit(fire);
    PlayerDamaged vomit = damage(5.0f);
    vomit.kind = DamageKind::Vomit;
    run.hit(vomit);
    EXPECT_EQ(run.health().health, 100.0f);
    EXPECT_EQ(run.armour().points, 50.0f);
    EXPECT_EQ(run.health().to_give, 10.0f);
    EXPECT_THAT(run.hurts(), IsEmpty());
    EXPECT_THAT(events.fields_of("player_hit"),
                ElementsAre(HasSubstr("damage=20 damage_before_armour=20 kind=Fire type=Other health_left=100 "
                                      "armour_before=50.00 armour=50.00 god=true"),
                            HasSubstr("kind=Vomit")));
    // The burn's first tick comes 1.5 s after the hit, so it still has five left after these
    // frames.
    EXPECT_EQ(run.app.world().resource<Burning>().ticks_left, 5u);
    EXPECT_EQ(run.app.world().resource<BileBurn>().ticks_left, 7u);
}

TEST(PlayerDamage, FireBurnsOnlyAboveTwoAndVomitAlwaysRestartsBile)
{
    // 2.5 does not light a burn either: damage is cut to whole points, which leaves 2, and that is
    // not above 2.
    for (const float amount : {2.0f, 2.5f}) {
        DamageRun run;
        PlayerDamaged fire = damage(amount);
        fire.kind = DamageKind::Fire;
        run.hit(fire);
        EXPECT_EQ(run.app.world().resource<Burning>().ticks_left, 0u) << amount;
    }
    DamageRun run;
    // A bile already running is set back to seven ticks, not extended: 3 left becomes 7, not 10. A
    // vomit of 0 damage is enough for that.
    run.app.world().resource_mut<BileBurn>().ticks_left = 3;
    PlayerDamaged vomit = damage(0.0f);
    vomit.kind = DamageKind::Vomit;
    run.hit(vomit);
    // This frame's tick has already run: the restart shows as seven ticks.
    EXPECT_EQ(run.app.world().resource<BileBurn>().ticks_left, 7u);
}

TEST(PlayerDamage, ABurnHalvesItsDamageEveryOneAndAHalfSeconds)
{
    struct Case {
        float hit;
        std::vector<std::string> lines;
        float health;
    };
    // Each tick does half the damage of the one before, cut to whole points. The hit of 40 adds
    // 20, 10, 5, 2 and 1, 78 in all, which leaves 22. The hit of 6 adds 3 and 1; the next half is
    // 0, so the fire goes out with ticks to spare and leaves 90.
    const Case cases[] = {
        {40.0f,
         {"damage=20 left=4", "damage=10 left=3", "damage=5 left=2", "damage=2 left=1", "damage=1 left=0"},
         22.0f},
        {6.0f, {"damage=3 left=4", "damage=1 left=3", "out=true"}, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit);
        DamageRun run;
        const auto events = havenrun::capture_events();
        PlayerDamaged fire = damage(c.hit, 9);
        fire.kind = DamageKind::Fire;
        run.hit(fire);
        // Forty frames are 10 s, enough for five ticks at 1.5 s, which end after 7.5 s.
        for (int i = 0; i < 40; ++i)
            run.frame();
        EXPECT_EQ(events.fields_of("player_burn"), c.lines);
        EXPECT_EQ(run.health().health, c.health);
        // Entry 0 is the hit itself, entry 1 the first burn tick, which still names zed 9.
        EXPECT_THAT(events.fields_of("player_hit")[1], HasSubstr("zed=9 ")) << "the burn is the attacker's";
    }
}

TEST(PlayerDamage, BileTicksSevenTimesForTwoToFour)
{
    DamageRun run;
    const auto events = havenrun::capture_events();
    // The vomit itself does 0 damage, so whatever the player loses comes from the ticks.
    PlayerDamaged vomit = damage(0.0f);
    vomit.kind = DamageKind::Vomit;
    run.hit(vomit);
    // The hit's own frame is read first, so that a tick sent in it would not be lost.
    std::vector<PlayerHurt> hurts = run.hurts();
    for (int i = 0; i < 20; ++i) {
        run.frame();
        for (const PlayerHurt& hurt : run.hurts())
            hurts.push_back(hurt);
    }
    const auto ticks = events.fields_of("player_bile");
    ASSERT_EQ(ticks.size(), 7u);
    float taken = 0.0f;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // The count is logged after the tick is taken, so it runs from 6 down to 0.
        EXPECT_THAT(ticks[i], HasSubstr(fmt::format(" left={}", 6 - i)));
        // Index 7 is the first character after "damage=". One digit is enough because a tick does
        // 2 to 4.
        const int amount = ticks[i][7] - '0'; // "damage=N left=..."
        EXPECT_GE(amount, 2);
        EXPECT_LE(amount, 4);
        taken += static_cast<float>(amount);
    }
    // The ticks are random within their range, so the expected health is built from the logged
    // amounts, somewhere between 72 and 86.
    EXPECT_EQ(run.health().health, 100.0f - taken);
    ASSERT_EQ(hurts.size(), 7u);
    EXPECT_TRUE(hurts[0].bile_tick);
}

TEST(PlayerDeath, InWavesModeThePlayerWaitsDead)
{
    DamageRun run({}, havenrun::MODE_WAVES);
    // A pin and a running bile are set up so that the death has something to clear: the player
    // must not stay held, or go on taking bile, while dead.
    run.app.world().resource_mut<PlayerPinned>() = PlayerPinned{12, 1.5f};
    run.app.world().resource_mut<BileBurn>().ticks_left = 4;
    const auto events = havenrun::capture_events();
    run.hit(damage(150.0f));
    // 150 damage leaves 0, not -50; the log's health_left agrees.
    EXPECT_EQ(run.health().health, 0.0f);
    EXPECT_TRUE(run.health().dead);
    EXPECT_EQ(run.health().deaths, 1u);
    EXPECT_FALSE(run.app.world().resource<PlayerPinned>().by_zed);
    EXPECT_EQ(run.app.world().resource<BileBurn>().ticks_left, 0u);
    EXPECT_THAT(run.hurts(), IsEmpty()) << "a killing hit is no hurt";
    // Death replaces the hurt sound instead of adding to it.
    EXPECT_THAT(run.sounds(), ElementsAre(audio::PlayerSoundEvent::Death));
    EXPECT_THAT(events.fields_of("player_released"), ElementsAre("by_zed=12 reason=player_died"));
    EXPECT_THAT(events.fields_of("player_died"), ElementsAre("deaths=1 respawned=false"));
    EXPECT_THAT(events.fields_of("player_hit"), ElementsAre(HasSubstr("health_left=0 ")));
    // The player stays dead in this mode, so a later hit finds `dead` set and leaves no log line.
    run.hit(damage(10.0f));
    EXPECT_EQ(events.count("player_hit"), 1u) << "damage to a dead player is dropped";
}

TEST(PlayerDeath, InDebugModeThePlayerRespawnsAtOnce)
{
    // The respawn has to work with and without a Walker on the camera. The camera's Transform is
    // moved either way; the walking state is reset where there is one.
    for (const bool walking : {true, false}) {
        SCOPED_TRACE(walking ? "walking" : "no walking state");
        DamageRun run;
        if (walking)
            run.app.world().insert(run.camera, player::walk::Walker{});
        run.armour() = {100.0f, 20.0f};
        const auto events = havenrun::capture_events();
        // The hit does not let armour absorb it, so the emptied armour checked below comes from
        // the respawn and not from the damage.
        run.hit(damage(10000.0f, LEVEL_DAMAGE));
        EXPECT_EQ(run.health().health, 100.0f);
        EXPECT_FALSE(run.health().dead);
        // The death is still counted, although `dead` is already false again when the frame ends.
        EXPECT_EQ(run.health().deaths, 1u);
        EXPECT_EQ(run.armour().points, 0.0f);
        EXPECT_EQ(run.armour().lower_mark, 0.0f);
        EXPECT_EQ(run.app.world().get<core::Transform>(run.camera)->translation, glm::vec3(1.0f, 2.0f, 3.0f));
        if (walking) {
            const auto& walker = *run.app.world().get<player::walk::Walker>(run.camera);
            // The spawn point is where the camera goes. The walker's centre lies 0.88 below it: 2
            // - 0.88 = 1.12.
            EXPECT_NEAR(walker.center.y, 2.0f - 0.88f, 1e-6f);
            EXPECT_EQ(walker.velocity, glm::vec3(0.0f));
            // Speed and accumulated time start from zero, so no movement from before the death
            // carries over to the new place.
            EXPECT_EQ(walker.time, 0.0f);
        }
        const auto spawns = run.spawns();
        ASSERT_EQ(spawns.size(), 1u);
        EXPECT_EQ(spawns[0].reason, "respawn");
        EXPECT_FALSE(spawns[0].start);
        EXPECT_EQ(spawns[0].pawn, world::events::Instigator{});
        // The message gives the place in served coordinates, so the engine-space spawn point has
        // to be converted for the comparison.
        EXPECT_EQ(spawns[0].location, world::map::served_point(glm::vec3(1.0f, 2.0f, 3.0f)));
        EXPECT_THAT(events.fields_of("player_died"), ElementsAre("deaths=1 respawned=true"));
    }
}

TEST(PlayerDamage, DamageForARemotePlayerIsLeftToTheHost)
{
    DamageRun run;
    const auto events = havenrun::capture_events();
    PlayerDamaged hit = damage(30.0f);
    // A hit that names a remote player is passed over here: the local health stays at 100 and
    // there is no log line.
    hit.remote = 4;
    run.hit(hit);
    EXPECT_EQ(run.health().health, 100.0f);
    EXPECT_EQ(events.count("player_hit"), 0u);
}

} // namespace
} // namespace game::combat

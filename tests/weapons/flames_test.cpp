// Flamethrower flames flown by the running projectile systems: when they
// burst, whom they burn and how much, and what they leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "projectile_fixture.hpp"
#include "render/decals.hpp"
#include "render/particles/effect.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using weapons::projectile::PlayerFlame;

// A flame fired along +X by the flamethrower.
weapons::projectile::SpawnPlayerProjectile flame_shot()
{
    weapons::projectile::SpawnPlayerProjectile request;
    request.weapon = "BHMod.FlameThrower";
    // Setting the optional, even to default values, is what makes the request a flame.
    request.flame = weapons::weapon::FlameSpec{};
    request.direction = {1.0f, 0.0f, 0.0f};
    return request;
}

// A still flame at the point that bursts on its timer in the next frame.
PlayerFlame ripe_flame(glm::vec3 at, std::uint32_t id, float damage = 20.0f, float radius = 120.0f)
{
    PlayerFlame flame;
    flame.weapon = "BHMod.FlameThrower";
    flame.position = at;
    flame.damage = damage;
    flame.damage_radius = radius;
    flame.life_span = 5.0f;
    // The timer runs out inside the next frame. With one run already counted, that is the second
    // run, at which a flame without a perk bursts; the life span of 5 s keeps the flame from
    // ending first.
    flame.timer = 0.01f;
    flame.timer_runs = 1;
    flame.id = id;
    return flame;
}

TEST(Flames, BurstOnTheTimerAfterTheFirebugsRunOfRenewals)
{
    struct Case {
        const char* name;
        std::optional<game::perks::Veterancy> perk;
        const char* fields;
    };
    // A run lasts 0.2 s, so the age at the burst is the number of runs times 0.2: three runs give
    // 0.60. The trailing space in each string keeps `timer_runs=2` from matching a longer number.
    const Case cases[] = {
        {"no perk: two runs", std::nullopt, "age=0.40 timer_runs=2 "},
        {"firebug 2: two runs", game::perks::Veterancy{5, 2}, "age=0.40 timer_runs=2 "},
        {"firebug 4: three runs", game::perks::Veterancy{5, 4}, "age=0.60 timer_runs=3 "},
        {"firebug 6: four runs", game::perks::Veterancy{5, 6}, "age=0.80 timer_runs=4 "},
        {"medic 6: two runs", game::perks::Veterancy{0, 6}, "age=0.40 timer_runs=2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and world are new for each case, so the flame has id 1 every time and `ElementsAre`
        // with one matcher proves a single burst.
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        if (c.perk)
            w.world().insert_resource(*c.perk);
        w.fire(flame_shot());
        // Twelve frames cover 1.2 s, past the longest flight of 0.80 s in the table.
        for (int frame = 0; frame < 12; ++frame)
            w.frame(0.1f);
        EXPECT_THAT(log.fields_of("flame_burst"),
                    ElementsAre(AllOf(HasSubstr("id=1 weapon=BHMod.FlameThrower hit=timer "), HasSubstr(c.fields),
                                      HasSubstr("zeds_hit=0 self_damage=0"))));
    }
}

TEST(Flames, ALongFrameFliesOnlyATenthOfASecond)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.fire(flame_shot());
    // Six frames of 0.5 s count as 0.1 s each, 0.6 s of flight in all, so the second run ends at
    // 0.40. With the full frame time no flame could have that age.
    for (int frame = 0; frame < 6; ++frame)
        w.frame(0.5f);
    EXPECT_THAT(log.fields_of("flame_burst"), ElementsAre(HasSubstr(" age=0.40 timer_runs=2 ")));
}

TEST(Flames, ABurstBurnsZedsByTheirDistanceFromItsCentre)
{
    struct Case {
        const char* name;
        float distance;
        float health_left;
        const char* zeds_hit;
    };
    // Distance counts from the edge of the zed's body, and damage falls evenly to nothing at 120.
    // At 85 that is 1 - (85 - 25) / 120 = 0.5, so 10 of the 20 points are dealt. At 146 the edge
    // is 121 away, just out of reach.
    const Case cases[] = {
        {"inside the body: full damage", 10.0f, 80.0f, "zeds_hit=1 "},
        {"half way out: half damage", 85.0f, 90.0f, "zeds_hit=1 "},
        {"out of reach", 146.0f, 100.0f, "zeds_hit=0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        zeds::zed::Zed zed = zed_at(7, {c.distance, 0.0f, 0.0f});
        // The radius is set here because the distances in the table are worked out from it.
        zed.collision_radius = 25.0f;
        w.add_zed(zed);
        w.world().spawn(ripe_flame({0.0f, 0.0f, 0.0f}, 3));
        w.frame();
        EXPECT_THAT(log.fields_of("flame_burst"),
                    ElementsAre(AllOf(HasSubstr("id=3 weapon=BHMod.FlameThrower hit=timer at_gu=(0, 0, 0) "),
                                      HasSubstr(c.zeds_hit))));
        EXPECT_NEAR(w.zeds()[0]->health, c.health_left, 1e-3f);
    }
}

TEST(Flames, ABurstNearThePlayerHurtsByAFlooredAmount)
{
    struct Case {
        const char* name;
        float distance;
        std::optional<float> amount;
    };
    // The first player takes the full 12.5, floored to 12. At 135 the share left is less than one
    // point and floors to zero, and then no message is sent at all.
    const Case cases[] = {
        {"within the body's reach: all of it, floored", 15.0f, 12.0f},
        {"at the edge: under one point sends nothing", 135.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        test_messages::MessageTail<game::combat::PlayerDamaged> hurt;
        // Without a walking body the player stands 44 units below the camera.
        w.world().spawn(engine::camera::FlyCamera{},
                        core::Transform::from_translation(world::map::engine_point({c.distance, 0.0f, 44.0f})));
        // The damage has a fraction so that flooring and rounding up give different answers.
        w.world().spawn(ripe_flame({0.0f, 0.0f, 0.0f}, 1, 12.5f, 120.0f));
        w.frame();
        const auto sent = hurt.fresh(w.world());
        if (c.amount) {
            ASSERT_THAT(sent, SizeIs(1));
            EXPECT_EQ(sent[0].amount, *c.amount);
            // The damage message names a zed as its source; a player's own fire carries this
            // marker in its place.
            EXPECT_EQ(sent[0].zed, game::combat::SELF_INFLICTED);
            EXPECT_EQ(sent[0].kind, game::combat::DamageKind::Fire);
            EXPECT_TRUE(sent[0].armour_applies);
            EXPECT_THAT(log.fields_of("flame_burst"), ElementsAre(HasSubstr(" self_damage=12")));
        } else {
            EXPECT_THAT(sent, IsEmpty());
            EXPECT_THAT(log.fields_of("flame_burst"), ElementsAre(HasSubstr(" self_damage=0")));
        }
    }
}

TEST(Flames, TwoTimerBurstsInOneFrameScorchAlongDifferentNormals)
{
    ProjectileWorld w;
    test_messages::MessageTail<render::decals::SpawnDecal> decals;
    // Both flames share the same place and the same id, so a direction worked out from either
    // would come out equal. The two bursts have to differ by something else.
    w.world().spawn(ripe_flame({0.0f, 0.0f, 0.0f}, 1));
    w.world().spawn(ripe_flame({0.0f, 0.0f, 0.0f}, 1));
    w.frame();
    const auto marks = decals.fresh(w.world());
    // The marks are read by index below, so a wrong count must stop the test.
    ASSERT_THAT(marks, SizeIs(2));
    EXPECT_EQ(marks[0].kind, render::decals::DecalKind::Scorch);
    EXPECT_NEAR(glm::length(marks[0].dir), 1.0f, 1e-5f);
    EXPECT_NE(marks[0].dir, marks[1].dir);
}

TEST(Flames, AFlameThatStrikesAWallBurstsThereAndScorchesIt)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    test_messages::MessageTail<render::decals::SpawnDecal> decals;
    w.wall_at(100.0f);
    PlayerFlame flame = ripe_flame({0.0f, 0.0f, 0.0f}, 4);
    // The timer outlasts the frame and no run has been counted, so the wall is the one thing that
    // can burst this flame.
    flame.timer = 0.2f;
    flame.timer_runs = 0;
    // In the 0.05 s of the frame the flame would cover 150 units, past the wall at 100. The burst
    // must therefore be placed at the point of contact and not at the end of the step.
    flame.velocity = {3000.0f, 0.0f, 0.0f};
    flame.speed = 3000.0f;
    w.world().spawn(flame);
    w.frame();
    EXPECT_THAT(log.fields_of("flame_burst"), ElementsAre(HasSubstr("id=4 weapon=BHMod.FlameThrower hit=level "
                                                                    "at_gu=(100, 0, -2) age=0.05 timer_runs=0 ")));
    const auto marks = decals.fresh(w.world());
    ASSERT_THAT(marks, SizeIs(1));
    EXPECT_NEAR(marks[0].dir.x, 1.0f, 1e-4f) << "into the wall";
}

TEST(Flames, TheEffectStopsWhenTheFlameReachesItsLifeSpan)
{
    ProjectileWorld w;
    render::particles::ParticleEffect effect;
    auto effect_template = std::make_shared<render::particles::EffectTemplate>();
    effect_template->class_name = "BHMod.FlameThrowerFlame";
    effect.effect_template = effect_template;
    // The effect is an entity of its own, and the flame refers to it through `effect`. It outlives
    // the flame: its component is still read after the frame.
    const core::Entity fire = w.world().spawn(effect);
    PlayerFlame flame = ripe_flame({0.0f, 0.0f, 0.0f}, 2);
    flame.timer = 0.2f;
    flame.timer_runs = 0;
    // The life span ends within the frame of 0.05 s and before the timer of 0.2 s, so the flame
    // goes without a burst.
    flame.life_span = 0.04f;
    flame.effect = fire;
    w.world().spawn(flame);
    const auto log = havenrun::capture_events();
    w.frame();
    EXPECT_THAT(log.fields_of("flame_burst"), IsEmpty());
    // The effect is told to stop spawning rather than removed with the flame.
    EXPECT_TRUE(w.world().get<render::particles::ParticleEffect>(fire)->stop_spawning);
    EXPECT_EQ(core::Query<const PlayerFlame&>(w.world()).count(), 0u);
}

} // namespace
} // namespace projectile_tests

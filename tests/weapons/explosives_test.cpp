// Explosive rounds flown by the running projectile systems: their fall and
// drag, duds and armed hits, and what their blasts do to zeds and the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/camera.hpp"
#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "projectile_fixture.hpp"
#include "render/decals.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/door.hpp"
#include "zeds/zed/think.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using weapons::projectile::PlayerExplosive;

// Flight under power is the default here, since propellant_out is left unset. The 10 s life
// outlasts the flights in these tests, and the sound list is an empty vector behind a real
// pointer, not a null one.
PlayerExplosive rocket(glm::vec3 at, glm::vec3 velocity, std::uint32_t id = 1)
{
    PlayerExplosive e;
    e.weapon = "BHMod.LAW";
    e.spec.class_path = "BHMod.LAWProj";
    e.spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>();
    e.spec.damage = 100.0f;
    e.spec.damage_radius = 200.0f;
    e.spec.life_span = 10.0f;
    e.position = at;
    e.velocity = velocity;
    e.id = id;
    return e;
}

// The local player's camera, standing at the served point.
void place_player(ProjectileWorld& w, glm::vec3 served)
{
    core::Transform camera;
    camera.translation = world::map::engine_point(served) + glm::vec3(0.0f, 0.88f, 0.0f);
    w.world().spawn(camera, engine::camera::FlyCamera{});
}

// The pointer leads into the world's own storage, so ask again after a frame instead of keeping
// it; null means that no explosive is left.
const PlayerExplosive* first_explosive(ProjectileWorld& w)
{
    for (const PlayerExplosive& e : core::Query<const PlayerExplosive&>(w.world()))
        return &e;
    return nullptr;
}

// A sub-step moves the round by its speed times the step plus half of gravity's gain, then adds
// the full gain to the speed and holds it. Gravity works out at 950: half of 950 * 0.04 is 19,
// half of 950 * 0.05 is 23.75. In the first case the speed goes from 2490 to 2528 and is held at
// 2500, so the fall is 100.36 + 100.76 = 201.12.
TEST(Explosives, AFallIsSubSteppedAndHeldAt2500)
{
    struct Case {
        float frame;
        float moved_z; // served units, from the sub-steps
    };
    // 0.08 s: two steps of 0.04; 0.2 s is flown as 0.1: two steps of 0.05.
    for (const Case c : {Case{0.08f, -(2490.0f + 19.0f) * 0.04f - (2500.0f + 19.0f) * 0.04f},
                         Case{0.2f, -(2490.0f + 23.75f) * 0.05f - (2500.0f + 23.75f) * 0.05f}}) {
        ProjectileWorld w;
        PlayerExplosive e = rocket({0, 0, 5000}, {0, 0, -2490});
        e.propellant_out = true;
        w.world().spawn(e);
        w.frame(c.frame);
        const PlayerExplosive* now = first_explosive(w);
        ASSERT_NE(now, nullptr);
        EXPECT_NEAR(now->position.z - 5000.0f, c.moved_z, 0.01f);
        EXPECT_FLOAT_EQ(now->velocity.z, -2500.0f);
    }
    ProjectileWorld w;
    w.world().spawn(rocket({0, 0, 0}, {3000, 0, 0}));
    w.frame(0.05f);
    EXPECT_FLOAT_EQ(first_explosive(w)->velocity.x, 3000.0f); // propelled flight is never held
}

TEST(Explosives, DragUsesTheG1TableWithoutInterpolation)
{
    using weapons::projectile::g1_drag_coefficient;
    EXPECT_FLOAT_EQ(g1_drag_coefficient(1.00f), 0.4805f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(0.99f), 0.4448f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(5.0f), 0.4988f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(9.0f), 0.4988f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(1.40f), 0.6625f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(0.60f), 0.2034f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(0.05f), 0.2558f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(0.04f), 0.2629f);
    EXPECT_FLOAT_EQ(g1_drag_coefficient(0.0f), 0.2629f);
}

TEST(Explosives, AHitInsideTheArmingDistanceIsADudThatVanishes)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.wall_at(100.0f);
    place_player(w, {0, 0, 0});
    // One frame would carry the rocket 2000 * 0.05 = 100 units, from 50 to 150, so it meets the
    // wall at 100. The logged distance is 100, measured from the player and not from the start;
    // both are below 150.
    PlayerExplosive e = rocket({50, 0, 0}, {2000, 0, 0});
    e.spec.arm_distance = 150.0f;
    w.world().spawn(e);
    w.frame(0.05f);
    EXPECT_THAT(log.fields_of("explosive_dud"),
                ElementsAre("id=1 weapon=BHMod.LAW hit=level distance_from_player_gu=100"));
    ASSERT_NE(first_explosive(w), nullptr);
    EXPECT_EQ(first_explosive(w)->state, 1);
    // Twenty frames of 0.05 s make one second, far below the 10 s life span, so it is the dud
    // state and not old age that removes it.
    for (int i = 0; i < 20; ++i)
        w.frame(0.05f);
    EXPECT_EQ(first_explosive(w), nullptr);
    EXPECT_THAT(log.fields_of("explosive_exploded"), IsEmpty());
}

TEST(Explosives, AnArmedHeadHitDealsImpactDamageThenExplodes)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    zeds::zed::Zed zed = zed_at(4, {200, 0, 0}, 2000.0f);
    zed.head_point = zeds::zed::HeadPoint{world::map::engine_point({200, 0, 30}), {0, 1, 0}};
    w.add_zed(zed);
    // Height 30 is that of the head point, so the impact is 300 * 1.5 = 450. The body's radius is
    // 20, which stops the rocket at x = 180. Those 80 units take 0.04 s, but the log counts the
    // whole frame of 0.05 s.
    PlayerExplosive e = rocket({100, 0, 30}, {2000, 0, 0});
    e.spec.impact_damage = 300.0f;
    e.spec.headshot_mult = 1.5f;
    w.world().spawn(e);
    w.frame(0.05f);
    EXPECT_THAT(log.fields_of("explosive_impact"),
                ElementsAre("id=1 weapon=BHMod.LAW zed=4 damage=450.0 headshot=true"));
    EXPECT_THAT(log.fields_of("explosive_exploded"),
                ElementsAre(AllOf(HasSubstr("hit=zed at_gu=(180, 0, 30) flight=0.05s zeds_hit=1 zeds_killed=0 "))));
}

TEST(Explosives, ExplosionSoundsFollowTheMoversRandomValue)
{
    ProjectileWorld w;
    w.wall_at(100.0f);
    test_messages::MessageTail<audio::PlaySound> sounds;
    std::vector<std::string> played;
    for (std::uint32_t id = 1; id <= 2; ++id) {
        // The two rockets differ in nothing but the id, so the id decides the pick: 1 gives Boom0
        // and 2 gives Boom2, the same on every run.
        PlayerExplosive e = rocket({0, 0, 0}, {4000, 0, 0}, id);
        e.spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>(
            std::vector<std::string>{"S.Boom0", "S.Boom1", "S.Boom2"});
        w.world().spawn(e);
        w.frame(0.05f);
        for (const audio::PlaySound& s : sounds.fresh(w.world()))
            played.push_back(s.sound);
    }
    EXPECT_THAT(played, ElementsAre("S.Boom0", "S.Boom2"));
}

// A blast run directly on the world's zeds, with the player where given.
struct Blasting {
    ProjectileWorld w;
    test_messages::MessageTail<game::combat::PlayerDamaged> hurt;
    test_messages::MessageTail<world::door::DoorBlast> doors;

    weapons::projectile::BlastResult blast(const weapons::projectile::BlastSpec& spec,
                                           std::optional<glm::vec3> player = std::nullopt)
    {
        core::World& world = w.world();
        core::Commands commands(world);
        weapons::projectile::ZedBodies zeds(world);
        std::uint32_t kills = 0;
        core::MessageWriter<render::decals::SpawnDecal> decals(world.resource_mut<core::Messages<render::decals::SpawnDecal>>());
        core::MessageWriter<game::combat::PlayerDamaged> hurt_out(
            world.resource_mut<core::Messages<game::combat::PlayerDamaged>>());
        core::MessageWriter<world::door::DoorBlast> door_out(world.resource_mut<core::Messages<world::door::DoorBlast>>());
        weapons::projectile::BlastWorld bw{commands, &w.physics(), zeds, kills, player, nullptr, nullptr,
                                          decals,   hurt_out,     door_out};
        return weapons::projectile::apply_blast(bw, spec);
    }
};

// The point is left at its default, which the distances below take as the origin. The seed comes
// back in the knockback log as blast=9.
weapons::projectile::BlastSpec frag(float damage, float radius)
{
    weapons::projectile::BlastSpec spec;
    spec.weapon = "BHMod.M79";
    spec.damage = damage;
    spec.damage_radius = radius;
    spec.momentum = 100000.0f;
    spec.hurts_player = true;
    spec.seed = 9;
    return spec;
}

// Damage is the full amount times 1 - gap / radius, and the gap ends at the body's surface, not
// its centre. At 120 the gap is 100 and the factor 0; at 70 the gap is 50, the factor 0.5 and the
// loss 50.
TEST(Blast, DamageFallsOffWithTheGapAndTheExposure)
{
    struct Case {
        const char* name;
        float centre_x; // served; the zed's radius is 20
        bool wall;      // a wall at x = 50 hides all but the feet
        float health_left;
    };
    const Case cases[] = {
        {"edge at the radius", 120.0f, false, 1000.0f},
        {"half the radius away", 70.0f, false, 950.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blasting b;
        b.w.add_zed(zed_at(1, {c.centre_x, 0, 0}, 1000.0f));
        b.blast(frag(100.0f, 100.0f));
        EXPECT_FLOAT_EQ(b.w.zeds()[0]->health, c.health_left);
    }
    // Only the feet points see the blast: 0.3 of the falloff damage.
    Blasting b;
    b.w.add_zed(zed_at(1, {70, 0, 0}, 1000.0f));
    test_worlds::SoupBuilder soup;
    const float x = -60.0f * world::map::unit_scale;
    // The wall ends at -0.5, above the feet, so the sight lines to them pass under it while the
    // higher ones are cut.
    const float low = -0.5f, top = 1.0f;
    soup.quad({-2.0f, low, x}, {2.0f, low, x}, {2.0f, top, x}, {-2.0f, top, x});
    soup.add_to(b.w.physics(), world::collision::LEVEL_LAYER);
    const float exposure = weapons::projectile::blast_exposure(&b.w.physics(), *b.w.zeds()[0],
                                                               world::map::engine_point({0, 0, 0}));
    EXPECT_FLOAT_EQ(exposure, 0.3f);
}

// A shell that strikes a wall explodes on its surface, and rounding can leave
// that point a hair behind it: the wall itself hides nothing in front of it.
TEST(Blast, AWallHitReachesTheZedAndThePlayerInFrontOfTheWall)
{
    Blasting b;
    b.w.add_zed(zed_at(1, {40, 0, 0}, 1000.0f));
    test_worlds::SoupBuilder soup;
    const float x = -100.0f * world::map::unit_scale;
    soup.quad({-5.0f, -5.0f, x}, {5.0f, -5.0f, x}, {5.0f, 5.0f, x}, {-5.0f, 5.0f, x});
    soup.add_to(b.w.physics(), world::collision::LEVEL_LAYER);
    weapons::projectile::BlastSpec spec = frag(100.0f, 100.0f);
    // The wall stands at 100, so a plain sight line from 100.01 to the zed or the player would
    // cross it and reach neither. The normal points back to the side they are on.
    spec.point = {100.01f, 0.0f, 0.0f};
    spec.normal = {-1.0f, 0.0f, 0.0f};
    const auto result = b.blast(spec, glm::vec3(30, 0, 0));
    EXPECT_EQ(result.zeds_hit, 1u);
    // The gap is 100.01 - 40 - 20 = 40.01, so about 60 damage arrives. The player counts as a body
    // of radius 20 too: 100.01 - 30 - 20 = 50.01 leaves about 50.
    EXPECT_NEAR(b.w.zeds()[0]->health, 940.0f, 0.1f);
    const auto hurt = b.hurt.fresh(b.w.world());
    ASSERT_THAT(hurt, SizeIs(1));
    EXPECT_NEAR(hurt[0].amount, 50.0f, 0.1f);
}

// Zed 1 has a gap of 20 and takes 350 * (1 - 20 / 300), about 327, against 10 health, so it dies
// and is not pushed. Zed 2 has a gap of 40 and takes about 303 of its 5000.
TEST(Blast, KnockbackSkipsTheKilledAndSelfDamageIsQuartered)
{
    const auto log = havenrun::capture_events();
    Blasting b;
    b.w.add_zed(zed_at(1, {40, 0, 0}, 10.0f));
    b.w.add_zed(zed_at(2, {0, 60, 0}, 5000.0f));
    const auto result = b.blast(frag(350.0f, 300.0f), glm::vec3(10, 0, 0));
    EXPECT_EQ(result.zeds_hit, 2u);
    EXPECT_EQ(result.zeds_killed, 1u);
    // The player at 10 is inside the body radius of 20, so the gap is 0 and the full 350 applies.
    // A quarter is 87.5 and the fraction is dropped. The PlayerDamaged message still carries the
    // undivided 350.
    EXPECT_FLOAT_EQ(result.self_damage, 87.0f);
    const auto knocked = log.fields_of("zed_knockback");
    ASSERT_THAT(knocked, SizeIs(1));
    EXPECT_THAT(knocked[0], HasSubstr("id=2 weapon=BHMod.M79 blast=9 "));
    const auto hurt = b.hurt.fresh(b.w.world());
    ASSERT_THAT(hurt, SizeIs(1));
    EXPECT_FLOAT_EQ(hurt[0].amount, 350.0f);
    EXPECT_EQ(hurt[0].zed, game::combat::SELF_INFLICTED);
    EXPECT_FALSE(hurt[0].remote);
    EXPECT_THAT(b.doors.fresh(b.w.world()), SizeIs(1));
    // Under one point of damage nothing is sent and nothing is reported.
    Blasting faint;
    EXPECT_FLOAT_EQ(faint.blast(frag(0.9f, 300.0f), glm::vec3(0, 0, 0)).self_damage, 0.0f);
    EXPECT_THAT(faint.hurt.fresh(faint.w.world()), IsEmpty());
}

TEST(Blast, AZapBlastZapsToTheRadiusPlusTheBodyAndSparesTheDoors)
{
    Blasting b;
    // The limit itself is included: 120 - 20 = 100 counts as hit, 121 - 20 = 101 does not. Plain
    // damage would be 0 at that gap, yet the zap there is above 0.
    b.w.add_zed(zed_at(1, {120, 0, 0}, 100.0f)); // |centre| - radius = R exactly
    b.w.add_zed(zed_at(2, {121, 0, 0}, 100.0f));
    weapons::projectile::BlastSpec spec = frag(100.0f, 100.0f);
    spec.zap_amount = 1.5f;
    const auto result = b.blast(spec);
    EXPECT_EQ(result.zeds_hit, 1u);
    EXPECT_GT(b.w.zeds()[0]->zap, 0.0f);
    EXPECT_FLOAT_EQ(b.w.zeds()[1]->zap, 0.0f);
    EXPECT_THAT(b.doors.fresh(b.w.world()), IsEmpty());
}

} // namespace
} // namespace projectile_tests

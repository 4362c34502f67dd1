// Spawned projectiles and the flight of bullet-like ones, as golden traces
// of their events through a running program on collision worlds built in code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "render/particles/effect.hpp"
#include "projectile_fixture.hpp"
#include "world/door.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using weapons::bullet_fx::BulletFx;
using weapons::bullet_fx::Shooter;
using weapons::projectile::PlayerProjectile;
using weapons::projectile::SpawnPlayerProjectile;

// Four zeds in a row along the served X axis, 100 units apart.
void zeds_in_a_row(ProjectileWorld& w, float health = 100.0f)
{
    // The id also sets the position: zed 1 stands at x = 100, zed 4 at x = 400. A shot meets each
    // one 20 units before its centre, so the near sides lie at 80, 180, 280 and 380; the distances
    // expected in the tests below rest on these numbers.
    for (std::uint64_t id = 1; id <= 4; ++id)
        w.add_zed(zed_at(id, {100.0f * static_cast<float>(id), 0, 0}, health));
}

// The damage halves at each zed, 30 to 15 to 7.5 to 3.75, and the pellet ends once the share left
// is no more than reduction ÷ penetrations, here 0.125. After the second hit 7.5 ÷ 30 = 0.25 is
// still above that. After the third the two are equal, so equality has to stop the pellet.
TEST(ProjectileFlight, APelletLosesHalfAtEachZedAndStopsInTheThird)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    zeds_in_a_row(w);
    w.fire(pellet());
    // At 3500 units a second a 0.05 s frame covers 175 units. The first frame ends just short of
    // the second zed's near side at 180; the second runs to 350 and crosses zeds two and three.
    // flight_gu counts whole frame steps, which is why those two hits both report 350.
    w.frame();
    w.frame();
    EXPECT_THAT(log.fields_of("projectile_hit"),
                ElementsAre("id=1 weapon=BHMod.Shotgun zed=1 cylinder=main hit_number=1 damage=30.0 headshot=false "
                            "flight_gu=175",
                            "id=1 weapon=BHMod.Shotgun zed=2 cylinder=main hit_number=2 damage=15.0 headshot=false "
                            "flight_gu=350",
                            "id=1 weapon=BHMod.Shotgun zed=3 cylinder=main hit_number=3 damage=7.5 headshot=false "
                            "flight_gu=350"));
    EXPECT_THAT(log.fields_of("hit")[0], HasSubstr("zed=1 distance_gu=80 damage=30.0 headshot=false health_left=70.0 "));
    EXPECT_THAT(w.flying(), IsEmpty()) << "3.75 ÷ 30 is no more than 0.5 ÷ 4";
    EXPECT_THAT(w.seen<world::events::ProjectileSweep>(), SizeIs(2)) << "the stopping frame sweeps too";
    std::vector<float> health;
    for (const zeds::zed::Zed* zed : w.zeds())
        health.push_back(zed->health);
    // Each zed loses the damage the pellet carried on arrival: 30, 15 and 7.5. The fourth keeps
    // its full health because the pellet is gone before reaching it.
    EXPECT_THAT(health, ElementsAre(70.0f, 85.0f, 92.5f, 100.0f));
}

TEST(ProjectileFlight, TheShotgunPerkKeepsMoreDamageThroughEachZed)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.world().insert_resource(game::perks::Veterancy{1, 5});
    zeds_in_a_row(w);
    w.fire(pellet());
    w.frame();
    // The perk changes the reduction factor, the share of damage kept after a hit, and not the
    // damage of the first hit.
    EXPECT_THAT(log.fields_of("perk_mod"), ElementsAre(HasSubstr(" weapon=BHMod.Shotgun pen_damage_reduction=0.5->0.9500")));
    ASSERT_THAT(w.flying(), SizeIs(1));
    // One frame reaches only the first zed, so the factor has been applied once. The event rounds
    // it to 0.9500, but a plain 0.95 would give 28.5 instead of 28.50015 and miss the 1e-4
    // tolerance.
    EXPECT_NEAR(w.flying()[0].damage, 30.0f * 0.950005f, 1e-4f);
}

TEST(ProjectileFlight, APiercingBoltPassesEveryZedLosingAFifthAndSpeedEachTime)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    // The health is far above any single hit, so all four zeds survive and deaths play no part in
    // the trace.
    zeds_in_a_row(w, 1000.0f);
    SpawnPlayerProjectile bolt = pellet(100.0f);
    bolt.weapon = "BHMod.Crossbow";
    bolt.projectile.crossbow = true;
    // The step is now 10000 × 0.05 = 500 units, so a single frame reaches the last zed, whose near
    // side is at 380.
    bolt.projectile.speed = 10000.0f;
    w.fire(bolt);
    w.frame();
    const auto hits = log.fields_of("projectile_hit");
    ASSERT_THAT(hits, SizeIs(4));
    EXPECT_THAT(hits[0], HasSubstr(" zed=1 cylinder=any hit_number=1 damage=100.0 "));
    EXPECT_THAT(hits[1], HasSubstr(" zed=2 cylinder=any hit_number=2 damage=80.0 "));
    EXPECT_THAT(hits[2], HasSubstr(" zed=3 cylinder=any hit_number=3 damage=64.0 "));
    EXPECT_THAT(hits[3], HasSubstr(" zed=4 cylinder=any hit_number=4 damage=51.2 "));
    ASSERT_THAT(w.flying(), SizeIs(1));
    // Damage and speed shrink by different factors: each zed leaves 0.8 of the damage and 0.85 of
    // the speed. After four zeds about 5220 of the 10000 units a second remain.
    EXPECT_NEAR(w.flying()[0].velocity.x, 10000.0f * 0.85f * 0.85f * 0.85f * 0.85f, 0.01f);
    EXPECT_THAT(w.seen<audio::PlaySound>(), SizeIs(4));
}

TEST(ProjectileFlight, AZedStruckAlreadyIsFlownThroughAndTheOtherCylinderStillCounts)
{
    ProjectileWorld w;
    zeds::zed::Zed big = zed_at(9, {100, 0, 0}, 500.0f);
    // The second cylinder is given in engine coordinates, hence the conversion from the served
    // point. It sits 40 units behind the body's centre, so one 175-unit step passes through both
    // cylinders.
    big.extended = zeds::zed::ZedCylinder{world::map::engine_point({140, 0, 0}), 10.0f, 20.0f};
    w.add_zed(big);
    SpawnPlayerProjectile shot = pellet();
    // These values keep the pellet alive past two hits: the share left is 0.9, then 0.81, far
    // above the stopping limit of 0.9 ÷ 10 = 0.09.
    shot.projectile.pen_damage_reduction = 0.9f;
    shot.projectile.max_penetrations = 10.0f;
    w.fire(shot);
    w.frame();
    ASSERT_THAT(w.flying(), SizeIs(1));
    // The hit list holds one key per cylinder, not per zed: for id 9 the body is 9 × 2 = 18 and
    // the extended cylinder 9 × 2 + 1 = 19. A key already listed keeps the same cylinder from
    // being counted again.
    EXPECT_THAT(w.flying()[0].hits, ElementsAre(18u, 19u)) << "body then extended, each once";
}

TEST(ProjectileFlight, ABounceLeavesItOneUnitOffTheWallWithTwoThirdsOfItsSpeed)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.wall_at(150.0f);
    SpawnPlayerProjectile shot = pellet();
    shot.projectile.bounces = 1;
    w.fire(shot);
    w.frame();
    EXPECT_THAT(log.fields_of("projectile_bounce"), ElementsAre("id=1 weapon=BHMod.Shotgun bounces_left=0"));
    ASSERT_THAT(w.flying(), SizeIs(1));
    // flying() returns its vector by value, so the projectile has to be copied out; a reference to
    // an element would dangle once this statement ends.
    const PlayerProjectile p = w.flying()[0];
    // The 175-unit step would have ended 25 units past the wall. That remainder is not flown back:
    // the frame leaves the projectile at 149 with its velocity already reversed, at 3500 × 0.65 =
    // 2275 units a second.
    EXPECT_NEAR(p.position.x, 149.0f, 1e-3f);
    EXPECT_NEAR(p.velocity.x, -3500.0f * 0.65f, 1e-2f);
    EXPECT_TRUE(p.falling);
    w.frame();
    // Gravity shows only one frame later, because the frame of the bounce merely sets the falling
    // flag.
    EXPECT_LT(w.flying()[0].velocity.z, 0.0f) << "falls under half gravity once it bounced";
}

TEST(ProjectileFlight, ABoltEndsInTheWallAndStaysThereToBePickedUp)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.wall_at(150.0f);
    SpawnPlayerProjectile bolt = pellet();
    bolt.weapon = "BHMod.Crossbow";
    bolt.projectile.crossbow = true;
    w.fire(bolt);
    w.frame();
    // flight_gu is the full 175-unit step again, although the wall stood at 150.
    EXPECT_THAT(log.fields_of("projectile_wall"), ElementsAre("id=1 weapon=BHMod.Crossbow flight_gu=175 zeds_hit=0"));
    EXPECT_THAT(w.flying(), IsEmpty());
    std::vector<weapons::projectile::StuckBolt> bolts;
    for (const auto& bolt_left : core::Query<const weapons::projectile::StuckBolt&>(w.world()))
        bolts.push_back(bolt_left);
    ASSERT_THAT(bolts, SizeIs(1));
    EXPECT_NEAR(bolts[0].position.x, 149.0f, 1e-3f);
    // The stuck bolt inherits what was left of its flight time; hitting the wall does not restart
    // its life.
    EXPECT_NEAR(bolts[0].life, 2.90f, 1e-4f) << "its remaining 2.95 s, aged by the pick-up one frame since";
    // The shot was fired without a tracer, so the one effect message comes from the wall impact,
    // which is also why its tracer_start is empty.
    ASSERT_THAT(w.seen<BulletFx>(), SizeIs(1));
    // This reference points into the fixture's growing list. Collecting more messages appends to
    // that list and may move its elements, so no frame may run while the reference is in use.
    const BulletFx& fx = w.seen<BulletFx>()[0];
    EXPECT_FALSE(fx.tracer_start);
    EXPECT_EQ(fx.shooter, Shooter::player());
    // Three different depths belong to one impact on the wall at 150: the effect sits two units in
    // front of it, the stuck bolt one unit in front, and the sweep ends on the wall itself.
    EXPECT_NEAR(fx.hit.x, 148.0f, 1e-3f);
    EXPECT_EQ(fx.dir, glm::vec3(1, 0, 0));
    EXPECT_TRUE(fx.impact);
    ASSERT_THAT(w.seen<world::events::ProjectileSweep>(), SizeIs(1));
    EXPECT_NEAR(w.seen<world::events::ProjectileSweep>()[0].end.x, 150.0f, 1e-3f);
}

TEST(ProjectileFlight, GlassAndMapActorsTakeTheirShare)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    const core::Entity pane = w.wall_at(150.0f);
    // The collider component is what turns the plain wall into a pane; its number comes back as
    // the pane index in the damage message.
    w.world().insert(pane, world::glass::GlassCollider{3});
    w.fire(pellet());
    w.frame();
    ASSERT_THAT(w.seen<world::glass::GlassDamage>(), SizeIs(1));
    EXPECT_EQ(w.seen<world::glass::GlassDamage>()[0].cause, "BHMod.Shotgun");
    EXPECT_EQ(w.seen<world::glass::GlassDamage>()[0].pane, 3u);
    EXPECT_EQ(w.seen<world::glass::GlassDamage>()[0].damage, 30.0f);

    // A second world gives the door a fresh projectile id 1, while the event log spans both
    // worlds. The single map_actor_hit expected below therefore also shows that the glass hit
    // wrote no such event.
    ProjectileWorld door_world;
    const core::Entity door = door_world.wall_at(150.0f);
    door_world.world().insert(door, world::door::DoorCollider{2});
    door_world.fire(pellet());
    door_world.frame();
    EXPECT_THAT(log.fields_of("map_actor_hit"),
                ElementsAre("weapon=BHMod.Shotgun target=door2 damage=30.0 how=projectile id=1"));
    ASSERT_THAT(door_world.seen<world::shootable::MapShot>(), SizeIs(1));
    EXPECT_EQ(door_world.seen<world::shootable::MapShot>()[0].how, "projectile");
}

TEST(ProjectileFlight, ItsLifeEndsBeforeItMoves)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    zeds_in_a_row(w);
    SpawnPlayerProjectile shot = pellet();
    // The life is shorter than one frame. Age is advanced to 0.05 and compared first, so the
    // pellet ends without the 175-unit step that would have struck the zed at 80.
    shot.projectile.life_span = 0.04f;
    w.fire(shot);
    w.frame();
    EXPECT_THAT(log.fields_of("projectile_expired"), ElementsAre("id=1 weapon=BHMod.Shotgun age=0.05"));
    EXPECT_FALSE(log.has("projectile_hit"));
}

TEST(ProjectileFlight, ALongFrameIsFlownWhole)
{
    ProjectileWorld w;
    w.fire(pellet());
    w.frame();
    // The pellet already moves in the frame that spawns it, so the test compares two snapshots
    // instead of assuming where it starts. The at() call throws on an empty list, where an index
    // would be undefined.
    const PlayerProjectile before = w.flying().at(0);
    w.frame(0.2f);
    const PlayerProjectile after = w.flying().at(0);
    EXPECT_NEAR(after.age - before.age, 0.2f, 1e-4f);
    // The whole 0.2 s counts for both age and distance: 3500 × 0.2 = 700 units, with no cap on a
    // slow frame.
    EXPECT_NEAR(after.position.x - before.position.x, 3500.0f * 0.2f, 0.1f);
}

TEST(ProjectileFlight, AKillingHitCountsForThePlayer)
{
    ProjectileWorld w;
    w.add_zed(zed_at(1, {100, 0, 0}, 20.0f));
    w.fire(pellet());
    w.frame();
    EXPECT_EQ(w.kills(), 1u);
    // A dead zed stays in the world as an entity, so it can still be found here by its state.
    EXPECT_EQ(w.zeds()[0]->state, zeds::zed::ZedState::Dead);
}

// ---- spawning

TEST(ProjectileSpawn, IdsCountUpAndThePelletTracerStopsWhereThePelletWill)
{
    ProjectileWorld w;
    zeds_in_a_row(w);
    SpawnPlayerProjectile shot = pellet();
    shot.tracer_start = glm::vec3(-10, 0, 0);
    w.fire(shot);
    w.fire(shot);
    // A frame of zero seconds runs the spawning but moves nothing, so the checks see projectiles
    // exactly as they were created.
    w.frame(0.0f);
    std::vector<std::uint32_t> ids;
    for (const PlayerProjectile& p : w.flying())
        ids.push_back(p.id);
    EXPECT_THAT(ids, ElementsAre(1u, 2u));
    ASSERT_THAT(w.seen<BulletFx>(), SizeIs(2));
    const BulletFx& fx = w.seen<BulletFx>()[0];
    EXPECT_EQ(fx.tracer_start, glm::vec3(-10, 0, 0));
    // A tracer names its own pellet by id, unlike the wall impact above, whose shooter is the
    // player.
    EXPECT_EQ(fx.shooter, Shooter::pellet(1));
    EXPECT_EQ(w.seen<BulletFx>()[1].shooter, Shooter::pellet(2));
    // The end point is worked out at spawn time from the zeds in the way: stop index 2 picks the
    // third zed, centred at 300, and 20 units come off for its near side.
    EXPECT_NEAR(fx.hit.x, 280.0f, 1e-3f) << "the third zed's near side";
    EXPECT_EQ(fx.tracer_speed, 3500.0f);
    EXPECT_FALSE(fx.impact);
}

TEST(ProjectileSpawn, TheTracerStopIndexFollowsThePenetrationRule)
{
    struct Case {
        const char* name;
        float reduction;
        float penetrations;
        std::size_t want;
    };
    // The index is the first hit, counted from 0, after which the share left is no more than
    // reduction ÷ penetrations. For 0.5 over 4 the limit is 0.125 and the shares run 0.5, 0.25,
    // 0.125, so the answer is 2. For 0.95 over 1000 the limit would take well over a hundred hits,
    // and the cap of 15 applies.
    const Case cases[] = {
        {"a pellet of 0.5 over 4 stops in the third zed", 0.5f, 4.0f, 2},
        {"0.5 over 2 stops in the second", 0.5f, 2.0f, 1},
        {"no penetrations stop in the first", 0.5f, 0.0f, 0},
        {"a negative reduction", -0.5f, 4.0f, 0},
        {"a reduction of 1", 1.0f, 4.0f, 0},
        {"one penetration", 0.5f, 1.0f, 0},
        {"many penetrations stop at 15", 0.95f, 1000.0f, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(weapons::projectile::tracer_stop_index(c.reduction, c.penetrations), c.want);
    }
}

TEST(ProjectileSpawn, AMuzzleBehindAWallStartsOnItsNearFace)
{
    ProjectileWorld w;
    w.wall_at(100.0f);
    SpawnPlayerProjectile shot = pellet();
    // The wall at 100 stands between the served origin and this muzzle, so the start is pulled
    // back to the wall instead of letting the shot begin beyond it.
    shot.start = {200, 0, 0};
    w.fire(shot);
    w.frame(0.0f);
    ASSERT_THAT(w.flying(), SizeIs(1));
    EXPECT_NEAR(w.flying()[0].position.x, 100.0f, 1e-3f);
}

TEST(ProjectileSpawn, TheFirstSpecPresentPicksTheKind)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    // The pellet's own projectile spec stays set, so the request carries three specs at once.
    // Thrown wins over both others, and just one entity comes of it.
    SpawnPlayerProjectile both = pellet();
    both.weapon = "BHMod.Frag";
    both.thrown = weapons::projectile::ThrownSpec{};
    both.thrown->speed = 1000.0f;
    both.thrown->fuse = weapons::weapon::TimerFuse{2.0f};
    both.thrown->damage = 300.0f;
    both.thrown->damage_radius = 420.0f;
    both.explosive = weapons::projectile::ExplosiveSpec{};
    both.extra_speed = 50.0f;
    // The direction has length 2 on purpose. It is normalised before use, so the upward speed is
    // 1000 + 50 = 1050 and not twice that.
    both.direction = {0, 0, 2};
    w.fire(both);
    w.frame(0.0f);
    EXPECT_THAT(log.fields_of("thrown_spawned"),
                ElementsAre("id=1 weapon=BHMod.Frag speed=1050 vel_z=1050.0 damage=300 radius=420"));
    EXPECT_FALSE(log.has("explosive_fired"));
    std::vector<float> timers;
    for (const auto& thrown : core::Query<const weapons::projectile::PlayerThrown&>(w.world()))
        timers.push_back(thrown.timer);
    EXPECT_THAT(timers, ElementsAre(2.0f));
    EXPECT_THAT(w.flying(), IsEmpty());
}

// ---- bodies

TEST(ProjectileBodies, TakeTheirModelsScaleByAnyLetterCaseAndTurnAlongTheFlight)
{
    ProjectileWorld w;
    zeds::gore::ActorModel model;
    model.draw_scale = 2.0f;
    // The key is all lower case, while the class path it has to match need not be; a class without
    // an entry falls back to scale 1.
    w.world().resource_mut<weapons::projectile::ProjectileModels>().list.push_back({"bhmod.shotgunbullet", model});
    w.fire(pellet());
    SpawnPlayerProjectile resting = pellet();
    resting.projectile.class_path = "BHMod.Unknown";
    // A zero direction has no length to normalise, yet the projectile must still get a usable
    // transform.
    resting.direction = {0, 0, 0};
    w.fire(resting);
    w.frame(0.0f);
    std::vector<float> scales;
    for (const auto [scale, transform] :
         core::Query<const weapons::projectile::BodyScale&, const core::Transform&>(w.world()))
        scales.push_back(scale.scale), (void)transform;
    EXPECT_THAT(scales, ElementsAre(2.0f, 1.0f));
    w.frame();
    for (const auto [p, transform] : core::Query<const PlayerProjectile&, const core::Transform&>(w.world())) {
        SCOPED_TRACE(p.id);
        // Exact equality holds because the body is placed from the position after this frame's
        // flight; placing it earlier would leave it one step behind.
        EXPECT_EQ(transform.translation, world::map::engine_point(p.position));
        EXPECT_EQ(transform.scale, glm::vec3(p.id == 1 ? 2.0f : 1.0f));
    }
}

TEST(ProjectileBodies, ARestingGrenadeLiesLevelTurnedTheWayItWasThrown)
{
    ProjectileWorld w;
    weapons::projectile::PlayerThrown thrown;
    thrown.aim = glm::normalize(glm::vec3(0, 1, 1));
    thrown.timer = 10.0f; // its fuse is far from running out
    // The grenade is spawned directly in its resting state, so no throw or landing has to be
    // simulated first.
    thrown.resting = true;
    const core::Entity nade = w.world().spawn(thrown, weapons::projectile::BodyScale{1.5f}, core::Transform{});
    w.frame();
    const core::Transform& placed = *w.world().get<core::Transform>(nade);
    // The aim points half upwards, but only one of the three angles is non-zero in the expected
    // turn: the upward part must be dropped for the body to lie flat.
    const glm::quat level = world::map::rotator_to_quat(0, 16383, 0);
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared.
    EXPECT_NEAR(std::abs(glm::dot(placed.rotation, level)), 1.0f, 1e-5f);
    EXPECT_EQ(placed.scale, glm::vec3(1.5f));
}

TEST(ProjectileEffects, AnEffectStopsWhenItsTimeIsUp)
{
    ProjectileWorld w;
    render::particles::ParticleEffect live;
    live.effect_template = std::make_shared<render::particles::EffectTemplate>();
    const core::Entity effect = w.world().spawn(std::move(live));
    // The timer is an entity of its own that refers to the effect. The first 0.05 s frame leaves
    // 0.03 s of its 0.08 s; the second uses that up, stops the effect and removes only the timer.
    const core::Entity timer = w.world().spawn(weapons::projectile::KillEffectAfter{effect, 0.08f});
    w.frame();
    EXPECT_FALSE(w.world().get<render::particles::ParticleEffect>(effect)->stop_spawning);
    w.frame();
    EXPECT_TRUE(w.world().get<render::particles::ParticleEffect>(effect)->stop_spawning);
    EXPECT_FALSE(w.world().is_alive(timer));
    EXPECT_TRUE(w.world().is_alive(effect)) << "its live particles finish their lives";
}

} // namespace
} // namespace projectile_tests

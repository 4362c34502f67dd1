// Hitscan shots and melee swings through the combat plugin's real systems and
// the real zed damage step, on small collision worlds built in code: zeds in a
// row along the served X axis, doors, walls, glass and shootable triggers.
#include "game/combat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "support/message_tail.hpp"
#include "weapons/bullet_fx.hpp"
#include "world/collision.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/glass.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/shootable.hpp"
#include "zeds/zed.hpp"

namespace game::combat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using world::map::engine_point;

// A clot-sized zed (radius 20, half height 40 served units) centred on the served point.
zeds::zed::Zed zed_at(std::uint64_t id, glm::vec3 served, float health = 100.0f)
{
    // The position is stored in engine space, while radius and height stay in served units. Code
    // that compares them has to convert; one served unit is 0.02 engine units.
    zeds::zed::Zed zed;
    zed.id = id;
    zed.position = engine_point(served);
    zed.collision_radius = 20.0f;
    zed.collision_height = 40.0f;
    // The three health values start equal, so damage can be read off as the difference from
    // `health`.
    zed.health = zed.health_max = zed.base_health = health;
    return zed;
}

// A shootable trigger's actor at a served point.
world::events::MapTrigger trigger_at(glm::vec3 served, std::uint8_t type = 4, bool collide = true)
{
    // Unlike a zed's position, the location stays in served units. Type 4 with collision on is the
    // combination that a shot can hit.
    world::events::MapTrigger trigger;
    trigger.location = served;
    trigger.collision_radius = 40.0f;
    trigger.collision_height = 40.0f;
    trigger.trigger_type = type;
    trigger.collide = collide;
    return trigger;
}

// Each test builds its own world, fires through shoot() or swing(), and then reads the outcome
// from three places: the zeds' health, the captured log and the message tails. A tail hands out
// what was sent since it was last read.
struct HitWorld {
    core::App app;
    test_messages::MessageTail<world::shootable::MapShot> shot_tail;
    test_messages::MessageTail<weapons::bullet_fx::BulletFx> fx_tail;
    test_messages::MessageTail<world::glass::GlassDamage> glass_tail;
    test_messages::MessageTail<audio::PlaySound> sound_tail;

    HitWorld()
    {
        // The physics world has to exist before walls are added and before the first frame traces
        // anything. That first frame runs on an empty world.
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::physics::PhysicsWorld{});
        app.add_plugins(CombatPlugin{});
        frame();
    }
    world::physics::PhysicsWorld& physics() { return app.world().resource_mut<world::physics::PhysicsWorld>(); }
    void frame()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(50));
        app.update();
    }
    // A slab across the served X axis at `x`, 4 units thick, with `parts` on its entity.
    template <class... Parts>
    core::Entity wall_at(float x, Parts... parts)
    {
        // The box is given by half extents in engine units: 0.04 is 2 served units. With the
        // centre at x + 2 the near face lies exactly at x, so wall_at(300) fills 300 to 304 and a
        // shot from the origin reports a distance of 300. Sideways it reaches 400 served units,
        // which blocks slanted lines too.
        const world::physics::ColliderId id = physics().add_static_box(
            engine_point({x + 2.0f, 0, 0}), glm::vec3(8.0f, 8.0f, 0.04f), glm::quat(1, 0, 0, 0),
            world::collision::LEVEL_LAYER);
        const core::Entity wall = app.world().spawn(world::physics::Collider{id}, parts...);
        // The collider is made first, as the entity carries its id; then the collider is tied back
        // to the entity. Without this link a trace could not get from the collider it hit to the
        // door, glass or name on the entity.
        physics().set_entity(id, wall);
        return wall;
    }
    void add_zed(const zeds::zed::Zed& zed) { app.world().spawn(zed); }
    void triggers(std::vector<world::events::MapTrigger> list)
    {
        // Replaces the whole MapEvents resource. The order of the list matters, because a trigger
        // is reported by its index in it.
        world::events::MapEvents events;
        events.triggers = std::move(list);
        app.insert_resource(std::move(events));
    }
    std::vector<float> health()
    {
        // Values come in query order, which the tests match against the order in which the zeds
        // were spawned.
        std::vector<float> out;
        for (const zeds::zed::Zed& zed : core::Query<const zeds::zed::Zed&>(app.world()))
            out.push_back(zed.health);
        return out;
    }
    void shoot(ShotFired shot)
    {
        // One frame carries the shot through the trace and the zed damage step, so health, log and
        // messages can be checked on return.
        app.world().write_message(std::move(shot));
        frame();
    }
    void swing(MeleeSwing swing)
    {
        app.world().write_message(std::move(swing));
        frame();
    }
    std::vector<world::shootable::MapShot> map_shots() { return shot_tail.fresh(app.world()); }
};

// A shot from the served origin along served +X.
ShotFired shot(float damage, std::uint32_t penetrations)
{
    ShotFired s;
    s.weapon = "Rifle";
    s.origin = glm::vec3(0.0f);
    // Served +X is engine -Z; served Z, the height, is engine Y.
    s.dir = glm::vec3(0.0f, 0.0f, -1.0f);
    s.damage = damage;
    s.penetrations = penetrations;
    s.damage_class = 255; // no fire
    return s;
}

// Zeds stand at 100, 200, 300 and 400. A count of 0 or 1 gives a single hit with the full 30.5,
// not cut to a whole number, and no penetration line. With 3, the damage is cut to whole points
// and halved after each zed: 30, then 15, then 7 from 7.5, so the third zed is left with 93 and
// the fourth is not reached.
TEST(Shots, PenetrationThroughARowOfZeds)
{
    struct Case {
        const char* name;
        std::uint32_t penetrations;
        std::vector<float> health;
        std::vector<std::string> penetration_lines;
    };
    const Case cases[] = {
        {"0 hits the nearest only", 0, {69.5f, 100, 100, 100}, {}},
        {"1 hits the nearest only", 1, {69.5f, 100, 100, 100}, {}},
        {"3 hits three, halving and truncating", 3, {70, 85, 93, 100},
         {"weapon=Rifle zed=1 hit_number=1 damage=30", "weapon=Rifle zed=2 hit_number=2 damage=15",
          "weapon=Rifle zed=3 hit_number=3 damage=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        HitWorld w;
        for (std::uint64_t id = 1; id <= 4; ++id)
            w.add_zed(zed_at(id, {100.0f * static_cast<float>(id), 0, 0}));
        // The door would take a shot that still had force behind the last zed hit. None gets that
        // far: the count is used up on the zeds.
        w.wall_at(600.0f, world::door::DoorCollider{0});
        w.shoot(shot(30.5f, c.penetrations));
        EXPECT_EQ(w.health(), c.health);
        EXPECT_EQ(events.fields_of("penetration"), c.penetration_lines);
        EXPECT_THAT(w.map_shots(), IsEmpty()) << "no door behind the zeds";
        EXPECT_EQ(events.count("miss"), 0u);
    }
}

TEST(Shots, ADoorBehindOneZedTakesHalfTheDamage)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    w.add_zed(zed_at(1, {100, 0, 0}));
    w.wall_at(300.0f, world::door::DoorCollider{2});
    // The zed uses up one of three penetrations, so the shot goes on to the door with half its
    // damage: 31 / 2 = 15.5, cut to 15.
    w.shoot(shot(31.0f, 3));
    const auto shots = w.map_shots();
    ASSERT_THAT(shots, SizeIs(1));
    EXPECT_EQ(shots[0].how, "shot");
    EXPECT_EQ(shots[0].damage, 15.0f);
    // The target's number is the one in the DoorCollider, here 2, and the log prints it as door2.
    EXPECT_EQ(shots[0].target, (world::shootable::MapShotTarget{world::shootable::MapShotTarget::Kind::Door, 2}));
    EXPECT_THAT(events.fields_of("map_actor_hit"),
                ElementsAre("weapon=Rifle target=door2 distance_gu=300 damage=15.0 how=shot"));
}

TEST(Shots, AZedBehindAWallIsSafeAndAMissHitsTheWall)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    w.add_zed(zed_at(1, {400, 0, 0}));
    // The name on the entity is what the miss line reports as its collider, and the
    // GlassCollider's number tells which pane receives the damage.
    w.wall_at(200.0f, world::glass::GlassCollider{5}, core::Name{"Pane"});
    ShotFired s = shot(30.0f, 3);
    s.tracer_start = glm::vec3(1.0f, 2.0f, 3.0f);
    w.shoot(s);
    EXPECT_EQ(w.health(), std::vector<float>{100.0f});
    EXPECT_THAT(events.fields_of("miss"),
                ElementsAre("weapon=Rifle world_hit_distance_gu=200 collider=Pane at_gu=(200, 0, 0)"));
    const auto glass = w.glass_tail.fresh(w.app.world());
    ASSERT_THAT(glass, SizeIs(1));
    EXPECT_EQ(glass[0].pane, 5u);
    // No zed was passed on the way, so the pane gets the full 30 even though the shot could
    // penetrate.
    EXPECT_EQ(glass[0].damage, 30.0f);
    const auto fx = w.fx_tail.fresh(w.app.world());
    ASSERT_THAT(fx, SizeIs(1));
    EXPECT_EQ(fx[0].tracer_start, s.tracer_start);
    // The effect is placed 2 served units in front of the surface, which the miss line gives as
    // 200. Its direction is in served axes as well, hence +X here for a shot along engine -Z.
    EXPECT_NEAR(fx[0].hit.x, 198.0f, 0.01f);
    EXPECT_NEAR(fx[0].dir.x, 1.0f, 1e-5f);
    EXPECT_EQ(fx[0].tracer_speed, 7500.0f);
    EXPECT_TRUE(fx[0].impact);
}

TEST(Shots, NothingHitAndAZeroDirection)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    // In an empty world the miss line falls back to a distance of 10000, no collider and a point
    // at zero, and no effect is sent.
    ShotFired s = shot(20.0f, 1);
    s.dir = glm::vec3(0.0f);
    w.shoot(s);
    EXPECT_THAT(events.fields_of("miss"),
                ElementsAre("weapon=Rifle world_hit_distance_gu=10000 collider=none at_gu=(0, 0, 0)"));
    EXPECT_THAT(w.fx_tail.fresh(w.app.world()), IsEmpty());
    w.add_zed(zed_at(1, {100, 0, 0}));
    w.add_zed(zed_at(2, {50, 0, 0}, 0.0f));
    // The shot still has its zero direction. It damages the living zed at 100 for 20 and passes
    // the nearer one, whose health is 0.
    w.shoot(s);
    EXPECT_THAT(w.health(), ElementsAre(80.0f, 0.0f)) << "traced along (0, 0, -1); the dead zed is ignored";
}

TEST(Shots, HeadsOnlyWhereTheZedHasOne)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    zeds::zed::Zed headed = zed_at(1, {100, 0, 0});
    // The shot line runs at height 0 and the head's centre is 5 above it, within the head radius
    // of 7, so this counts as a headshot.
    headed.head_point = zeds::zed::HeadPoint{engine_point({100, 0, 5}), glm::vec3(0.0f)};
    w.add_zed(headed);
    // This zed has no head point. Its hit skips the head check altogether, which is why a single
    // headshot_check line is expected for two hits.
    w.add_zed(zed_at(2, {100, 200, 0}));
    w.shoot(shot(10.0f, 1));
    ShotFired side = shot(10.0f, 1);
    // Shifted 200 to the side, so that this shot runs parallel to the first and meets the second
    // zed instead.
    side.origin = engine_point({0, 200, 0});
    w.shoot(side);
    EXPECT_THAT(events.fields_of("headshot_check"),
                ElementsAre("zed=1 eye_z_gu=0.0 head_centre_z_gu=5.0 line_to_head_centre_gu=5.0 head_radius_gu=7.0"));
    const auto hits = events.fields_of("hit");
    ASSERT_THAT(hits, SizeIs(2));
    EXPECT_THAT(hits[0], HasSubstr("headshot=true"));
    EXPECT_THAT(hits[1], HasSubstr("headshot=false"));
}

TEST(Shots, ShootableTriggers)
{
    struct Case {
        const char* name;
        std::vector<world::events::MapTrigger> triggers;
        std::vector<std::string> map_hits;
        float zed_health;
    };
    // The zed stands at 200 in each case. A trigger around the shooter is hit at distance 0 and
    // ends the shot, so the zed keeps 100. A trigger at 300 lies beyond the zed, where a
    // single-hit shot ends. Triggers of another type, or without collision, are passed through.
    const Case cases[] = {
        {"a shot from inside hits it at 0 and no zed beyond", {trigger_at({0, 0, 0})},
         {"weapon=Rifle target=trigger0 distance_gu=0 damage=20.0 how=shot"}, 100.0f},
        {"a trigger behind a zed is safe from a single shot", {trigger_at({0, 0, 0}, 1), trigger_at({300, 0, 0})},
         {}, 80.0f},
        {"type other than 4 or no collision", {trigger_at({50, 0, 0}, 3), trigger_at({60, 0, 0}, 4, false)}, {},
         80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        HitWorld w;
        w.triggers(c.triggers);
        w.add_zed(zed_at(1, {200, 0, 0}));
        w.shoot(shot(20.0f, 1));
        EXPECT_EQ(events.fields_of("map_actor_hit"), c.map_hits);
        EXPECT_EQ(w.health(), std::vector<float>{c.zed_health});
    }
}

TEST(Shots, TheNearestTriggerIsTheEarlierOfEquals)
{
    // The first trigger is far above the line. The next two have radius 40 and are centred at 300,
    // so both are entered at 260, and the tie goes to the lower index. The last would be met at
    // 210 but has the wrong type.
    const std::vector<world::events::MapTrigger> list{trigger_at({0, 0, 500}), trigger_at({300, 0, 0}),
                                                      trigger_at({300, 0, 10}), trigger_at({250, 0, 0}, 2)};
    const auto hit = nearest_trigger_hit(&list, glm::vec3(0.0f), glm::vec3(0, 0, -1), 200.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 1);
    // Distances are in engine units: 260 * 0.02 = 5.2. The limit of 5 below therefore falls just
    // short of it.
    EXPECT_NEAR(hit->distance, 260.0f * 0.02f, 1e-5f);
    EXPECT_FALSE(nearest_trigger_hit(&list, glm::vec3(0.0f), glm::vec3(0, 0, -1), 5.0f));
    // A null list is accepted and gives no hit.
    EXPECT_FALSE(nearest_trigger_hit(nullptr, glm::vec3(0.0f), glm::vec3(0, 0, -1), 5.0f));
}

// A swing from the served origin along served +X, reach 100 served units.
MeleeSwing swing(float damage, float min_dot)
{
    MeleeSwing s;
    s.weapon = "Axe";
    // Two candidate sounds, shared by pointer. The tests check where a sound plays and how loud,
    // not which of the two was picked.
    s.hit_sounds = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"A.hit1", "A.hit2"});
    s.origin = glm::vec3(0.0f);
    s.dir = glm::vec3(0.0f, 0.0f, -1.0f);
    s.damage = damage;
    s.range = 100.0f;
    s.min_dot = min_dot;
    s.hit_volume = 0.8f;
    return s;
}

TEST(Swings, ABackstabDoublesTheTracedHitAndTheConeItsBase)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    // Lowered by 20, the zed spans heights -60 to 20, so the level trace at height 0 still passes
    // through its body.
    zeds::zed::Zed ahead = zed_at(1, {60, 0, -20});
    ahead.yaw = 0.0f; // facing served +X: away from the one who swings
    w.add_zed(ahead);
    // At 40 to the side with a radius of 20, the trace misses this zed and the cone has to find
    // it. The third zed stands behind the attacker, outside the cone.
    w.add_zed(zed_at(2, {60, 40, -20}));
    w.add_zed(zed_at(3, {-60, 0, -20}));
    w.swing(swing(20.0f, 0.5f));
    // The backstab turns 20 into 40 for the traced zed. The cone hit starts from that doubled
    // value and scales it by the cosine: 40 * 0.79 = 31.6.
    EXPECT_THAT(events.fields_of("melee_hit"),
                ElementsAre("weapon=Axe zed=1 kind=traced backstab=true damage=40.0 headshot=false",
                            "weapon=Axe zed=2 kind=wide angle_cos=0.79 damage=31.6 headshot=false"));
    const auto sounds = w.sound_tail.fresh(w.app.world());
    ASSERT_THAT(sounds, SizeIs(2));
    EXPECT_EQ(sounds[0].pos, audio::SoundPos::global()) << "the traced sound is not placed";
    // The cone hit's sound is placed at a point in the world. Both sounds take their volume from
    // the swing.
    EXPECT_EQ(sounds[1].pos.kind, audio::SoundPos::Kind::Point);
    EXPECT_EQ(sounds[0].volume, 0.8f);
    EXPECT_EQ(sounds[0].radius, 300.0f);
    EXPECT_EQ(events.count("miss"), 0u);
}

TEST(Swings, AZedAtTheStopDistanceIsStillTraced)
{
    // Straight down onto the zed's top: the top is exactly one reach away.
    for (const float gap : {0.0f, 1.0f}) {
        SCOPED_TRACE(gap);
        const auto events = havenrun::capture_events();
        HitWorld w;
        // With the half height of 50 set below, the zed's top lies at 0 for gap 0, and the swing
        // from height 50 with reach 50 ends exactly there. With gap 1 the top is 51 away and the
        // swing misses.
        w.add_zed(zed_at(1, {0, 0, -50.0f - gap}));
        // A min_dot of 0 turns the cone off, so a hit can come from the trace alone.
        MeleeSwing s = swing(20.0f, 0.0f);
        s.range = 50.0f;
        s.origin = engine_point({0, 0, 50});
        s.dir = glm::vec3(0.0f, -1.0f, 0.0f);
        for (zeds::zed::Zed& zed : core::Query<zeds::zed::Zed&>(w.app.world()))
            zed.collision_height = 50.0f;
        w.swing(s);
        EXPECT_EQ(events.count("melee_hit"), gap == 0.0f ? 1u : 0u);
    }
}

TEST(Swings, NoConeWithoutMinDotAndNoneThroughAWall)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    w.add_zed(zed_at(1, {60, 40, -20}));
    // The zed is beside the line of the trace, and without a min_dot there is no cone that could
    // find it.
    w.swing(swing(20.0f, 0.0f));
    w.wall_at(30.0f);
    // Now the cone would cover the zed, but the wall's near face at 30 stands between it and the
    // attacker, so this swing is a miss as well.
    w.swing(swing(20.0f, 0.5f));
    EXPECT_EQ(events.count("melee_hit"), 0u);
    EXPECT_THAT(events.fields_of("miss"), ElementsAre("weapon=Axe melee=true", "weapon=Axe melee=true"));
}

TEST(Swings, ADoorOnlyIsAWorldHitAMapHitAndAMiss)
{
    const auto events = havenrun::capture_events();
    HitWorld w;
    w.wall_at(50.0f, world::door::DoorCollider{1});
    // A door within reach is struck with the full 20 damage, but as no zed was hit the swing is
    // logged as a miss too.
    w.swing(swing(20.0f, 0.5f));
    MeleeSwing still = swing(20.0f, 0.5f);
    // A swing without a direction does nothing at all, not even a miss line: the single entries
    // expected below come from the first swing. A shot without a direction, by contrast, is still
    // traced.
    still.dir = glm::vec3(0.0f);
    w.swing(still);
    EXPECT_EQ(events.fields_of("melee_hit_world"), std::vector<std::string>{"weapon=Axe distance_gu=50"});
    EXPECT_EQ(events.fields_of("map_actor_hit"),
              std::vector<std::string>{"weapon=Axe target=door1 distance_gu=50 damage=20.0 how=melee"});
    EXPECT_EQ(events.fields_of("miss"), std::vector<std::string>{"weapon=Axe melee=true"});
    const auto shots = w.map_shots();
    ASSERT_THAT(shots, SizeIs(1));
    EXPECT_EQ(shots[0].how, "melee");
}

} // namespace
} // namespace game::combat

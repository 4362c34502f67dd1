// Medic darts, stuck crossbow bolts and the zed gun's beam, run by the
// projectile systems on collision worlds built in code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "projectile_fixture.hpp"
#include "weapons/projectile/systems.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using weapons::projectile::BeamView;
using weapons::projectile::BeamZap;
using weapons::projectile::PlayerDart;
using weapons::projectile::StuckBolt;

// A dart flying along +x in served units. Its id and weapon reappear in the dart_hit lines the
// tests compare, and the velocity is written to match the speed in its spec.
PlayerDart dart_from(glm::vec3 at, float heal = 50.0f)
{
    PlayerDart dart;
    dart.spec.speed = 3000.0f;
    dart.spec.life_span = 10.0f;
    dart.spec.heal_boost = heal;
    dart.weapon = "BHMod.MP7MMedicGun";
    dart.position = at;
    dart.velocity = {3000.0f, 0.0f, 0.0f};
    dart.id = 9;
    return dart;
}

void teammate_at(ProjectileWorld& w, glm::vec3 served, float health)
{
    // Takes a served position and stores the engine one. Inserting the resource replaces any
    // earlier list, so there is one teammate at a time, with peer number 42.
    game::combat::Teammates mates;
    mates.players.push_back({"Ana", 42, world::map::engine_point(served), health, true});
    w.world().insert_resource(mates);
}

TEST(Darts, HealATeammateByTheMedicsRaise)
{
    // An empty `amount` means that no heal may be sent. `healed` ends in a space because it is
    // joined into the middle of the expected log line.
    struct Case {
        const char* name;
        std::optional<game::perks::Veterancy> perk;
        float health;
        std::optional<float> amount;
        const char* healed;
    };
    // A dart of 50 gives a medic 50 * 1.1 = 55 at level 0, 50 * 1.5 = 75 at level 4 and 50 * 1.75
    // = 87.5, cut to 87, at level 6. Another perk gives the plain 50, and the amount is not
    // limited to what is lacking: at 99.5 health 50 is still sent.
    const Case cases[] = {
        {"medic 0", game::perks::Veterancy{0, 0}, 50.0f, 55.0f, "healed=55 "},
        {"medic 4", game::perks::Veterancy{0, 4}, 50.0f, 75.0f, "healed=75 "},
        {"medic 6, truncated", game::perks::Veterancy{0, 6}, 50.0f, 87.0f, "healed=87 "},
        {"support 6", game::perks::Veterancy{1, 6}, 99.5f, 50.0f, "healed=50 "},
        {"full health: used up", std::nullopt, 100.0f, std::nullopt, "healed=none "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        test_messages::MessageTail<game::combat::HealTeammate> heals;
        // Without a perk the resource is left out altogether, so the dart system also runs in a
        // world that has none.
        if (c.perk)
            w.world().insert_resource(*c.perk);
        teammate_at(w, {100.0f, 0.0f, 0.0f}, c.health);
        w.world().spawn(dart_from({0.0f, 0.0f, 0.0f}));
        w.frame();
        const auto sent = heals.fresh(w.world());
        if (c.amount) {
            ASSERT_THAT(sent, SizeIs(1));
            EXPECT_EQ(sent[0].source, "dart");
            EXPECT_EQ(sent[0].peer, 42u);
            EXPECT_EQ(sent[0].amount, *c.amount);
        } else {
            EXPECT_THAT(sent, IsEmpty());
        }
        // The dart is logged as a hit even when it heals nobody. flight_gu is 150 with the
        // teammate's centre at 100, so it is not the distance to the point of impact.
        EXPECT_THAT(log.fields_of("dart_hit"),
                    ElementsAre(std::string("id=9 weapon=BHMod.MP7MMedicGun hit=player peer=42 ") + c.healed +
                                "flight_gu=150"));
    }
}

TEST(Darts, AZedOrWallInTheWayTakesTheDart)
{
    struct Case {
        const char* name;
        bool zed;
        bool wall;
        glm::vec3 start;
        const char* hit;
    };
    // In the first case zed and teammate stand at the same spot. In the second the wall at 50
    // comes before the teammate at 100. The third has the same wall, but its dart starts where the
    // teammate stands.
    const Case cases[] = {
        {"a tie goes to the zed", true, false, {0, 0, 0}, "hit=zed=5 "},
        {"a wall before the teammate", false, true, {0, 0, 0}, "hit=level "},
        {"a start inside the teammate heals at once", false, true, {100, 0, 0}, "hit=player "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        teammate_at(w, {100.0f, 0.0f, 0.0f}, 50.0f);
        if (c.zed)
            w.add_zed(zed_at(5, {100.0f, 0.0f, 0.0f}));
        if (c.wall)
            w.wall_at(50.0f);
        w.world().spawn(dart_from(c.start));
        w.frame();
        EXPECT_THAT(log.fields_of("dart_hit"), ElementsAre(HasSubstr(c.hit)));
        // A zed or a wall gets one impact effect, a healed teammate none. The condition covers the
        // whole `||`, and the compared text needs its trailing space.
        EXPECT_EQ(w.seen<weapons::bullet_fx::BulletFx>().size(), c.zed || std::string(c.hit) == "hit=level " ? 1u : 0u);
        // Without a zed the check compares 100 with 100 and passes; it has something to prove only
        // in the first case.
        EXPECT_EQ(w.zeds().empty() ? 100.0f : w.zeds()[0]->health, 100.0f) << "darts never hurt";
    }
}

TEST(TeammateCylinder, EntersFromTheSideTheCapsOrInside)
{
    const glm::vec3 centre(0.0f);
    // Radius 20 and half height 44 are game units, scaled by 0.02 to 0.4 and 0.88. From 2 away the
    // side is met at 2 - 0.4 = 1.6 and the cap at 2 - 0.88 = 1.12.
    EXPECT_NEAR(*weapons::projectile::dart_hits_teammate({-2, 0, 0}, {1, 0, 0}, 5.0f, centre, 20, 44, 0.02f), 1.6f,
                1e-5f);
    EXPECT_NEAR(*weapons::projectile::dart_hits_teammate({0, 2, 0}, {0, -1, 0}, 5.0f, centre, 20, 44, 0.02f), 1.12f,
                1e-5f);
    // A start inside counts as a hit at distance 0, which is what lets a dart heal at point-blank
    // range.
    EXPECT_EQ(weapons::projectile::dart_hits_teammate({0.1f, 0, 0}, {1, 0, 0}, 5.0f, centre, 20, 44, 0.02f), 0.0f);
    // The side is 1.6 away and this flight ends at 1.5.
    EXPECT_FALSE(weapons::projectile::dart_hits_teammate({-2, 0, 0}, {1, 0, 0}, 1.5f, centre, 20, 44, 0.02f));
}

TEST(Bolts, ReachIsInclusiveAcrossAndUp)
{
    struct Case {
        const char* name;
        glm::vec3 bolt;
        bool reached;
    };
    // The first bolt sits on both limits at once, which pins them as inclusive. The diagonal one
    // is sqrt(30² + 30²) = 42.4 away: the reach across is a straight-line distance, not the sum of
    // both axes.
    const Case cases[] = {
        {"45 across, 75 below", {45.0f, 0.0f, -75.0f}, true},
        {"45.1 across", {45.1f, 0.0f, 0.0f}, false},
        {"75.1 above", {0.0f, 0.0f, 75.1f}, false},
        {"diagonal within 45", {30.0f, 30.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(weapons::projectile::bolt_in_reach(c.bolt, glm::vec3(0.0f)), c.reached);
    }
}

TEST(Bolts, BoltsInReachArePickedUpWhileThereIsRoomAndAgeByTheFullFrame)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    test_messages::MessageTail<weapons::projectile::BoltPickedUp> picked;
    // Without a walking body the player stands 44 units below the camera.
    w.world().spawn(engine::camera::FlyCamera{},
                    core::Transform::from_translation(world::map::engine_point({0.0f, 0.0f, 44.0f})));
    // With the player at the origin, bolts 1 and 4 are in reach. Bolt 2 is 80 up, past the limit
    // of 75, and bolt 3 is far off with 0.2 s to live.
    w.world().spawn(StuckBolt{{10.0f, 0.0f, -70.0f}, 5.0f, 1});
    w.world().spawn(StuckBolt{{0.0f, 20.0f, 80.0f}, 5.0f, 2});
    w.world().spawn(StuckBolt{{500.0f, 0.0f, 0.0f}, 0.2f, 3});
    w.world().spawn(StuckBolt{{0.0f, 0.0f, 0.0f}, 5.0f, 4});
    w.world().resource_mut<weapons::projectile::BoltRoom>().room = false;
    // Bolts age even while there is no room: bolt 3 has about 0.19 s left after this frame, so the
    // 0.2 s of the next one use it up.
    w.frame(0.01f);
    EXPECT_THAT(log.fields_of("bolt_picked_up"), IsEmpty()) << "no room: the bolts stay";
    w.world().resource_mut<weapons::projectile::BoltRoom>().room = true;
    w.frame(0.2f);
    EXPECT_THAT(log.fields_of("bolt_picked_up"), ElementsAre("id=1", "id=4")) << "bolt 2 is 80 above the player";
    EXPECT_THAT(picked.fresh(w.world()), SizeIs(2));
    // One sound for each bolt picked up and none for the one that ran out.
    EXPECT_THAT(w.seen<audio::PlaySound>(), SizeIs(2));
    EXPECT_EQ(w.seen<audio::PlaySound>()[0].sound, "BH_InventorySnd.Ammo_GenericPickup");
    EXPECT_EQ(core::Query<const StuckBolt&>(w.world()).count(), 1u) << "bolt 2 stays; the short-lived one went silently";
}

BeamZap splash_shot()
{
    // Range 1000, zap 0.5 for the struck zed, splash radius 100 and splash zap 0.25. The direction
    // has length 2, yet the tests expect distances in plain units, so the beam must normalise it.
    return BeamZap{{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 1000.0f, 0.5f, 100.0f, 0.25f, true};
}

TEST(ZedGun, ASplashingShotZapsTheStruckZedAndThoseNearItsEnd)
{
    struct Case {
        const char* name;
        float beside;
        float splashed_zap;
        const char* fields;
    };
    // The beam ends on the struck zed's near side, at 200 - 25 = 175, and the second zed stands
    // beside that point. Its body counts: 120 - 25 = 95 is within the radius of 100, 130 - 25 =
    // 105 is not.
    const Case cases[] = {
        {"120 away with a body of 25: splashed", 120.0f, 0.25f, "hit=zed=1 distance_gu=175 splash_radius=100 splashed=1"},
        {"130 away: not", 130.0f, 0.0f, "hit=zed=1 distance_gu=175 splash_radius=100 splashed=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        zeds::zed::Zed struck = zed_at(1, {200.0f, 0.0f, 0.0f});
        struck.collision_radius = 25.0f;
        // Far above the 0.5 of one shot, so the zap only adds up and stays readable in the checks.
        struck.zap_threshold = 10.0f;
        zeds::zed::Zed near = zed_at(2, {175.0f, c.beside, 0.0f});
        near.collision_radius = 25.0f;
        near.zap_threshold = 10.0f;
        w.add_zed(struck);
        w.add_zed(near);
        w.world().write_message(splash_shot());
        w.frame();
        EXPECT_THAT(log.fields_of("beam_zap"), ElementsAre(c.fields));
        // Had the splash counted too, this would read 0.5 + 0.25 = 0.75.
        EXPECT_FLOAT_EQ(w.zeds()[0]->zap, 0.5f) << "the struck zed is not splashed by its own shot";
        EXPECT_FLOAT_EQ(w.zeds()[1]->zap, c.splashed_zap);
        const BeamView& view = w.world().resource<BeamView>();
        EXPECT_TRUE(view.shown);
        EXPECT_NEAR(view.end.x, 175.0f, 1e-3f);
    }
}

TEST(ZedGun, TwoShotsLeaveTheSecondInViewAndAFrameWithoutHidesIt)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.wall_at(300.0f);
    // Goes along +x, towards the wall, and does not splash. Its view is overwritten by the second
    // shot, which goes up, past the wall.
    BeamZap quiet = splash_shot();
    quiet.splash = false;
    w.world().write_message(quiet);
    BeamZap up = splash_shot();
    up.direction = {0.0f, 0.0f, 1.0f};
    w.world().write_message(up);
    w.frame();
    // Only the second shot appears: the one without a splash writes no beam_zap line. Hitting
    // nothing, the upward beam reports its full range.
    EXPECT_THAT(log.fields_of("beam_zap"), ElementsAre("hit=nothing distance_gu=1000 splash_radius=100 splashed=0"));
    const BeamView& view = w.world().resource<BeamView>();
    EXPECT_TRUE(view.shown);
    EXPECT_NEAR(view.end.z, 1000.0f, 1e-2f);
    // No shot is written for this frame, and that alone has to clear the flag.
    w.frame();
    EXPECT_FALSE(w.world().resource<BeamView>().shown);
}

} // namespace
} // namespace projectile_tests

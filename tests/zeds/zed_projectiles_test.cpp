// Husk fireballs, boss rockets and bile globs flown by their running plugins
// on collision worlds built in code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "player/walk.hpp"
#include "support/collision_worlds.hpp"
#include "support/message_tail.hpp"
#include "world/collision.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"
#include "zeds/zed.hpp"

namespace zeds {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Flies fireballs and globs through the running plugins on a clock moved by hand and checks what
// they log and which damage, push and door messages they send. A test places players, zeds and
// thin sheets at served coordinates, writes a spawn message, then calls frame(), which advances
// the clock and runs one update. Bodies must be in place before that call, because a shot is
// spawned and makes its first step within the same update. Outcomes are read from the captured log
// and from the three message tails. Each case builds its own ZedShots, so shot ids start at 1
// again and no messages carry over.
struct ZedShots {
    core::App app;
    test_messages::MessageTail<game::combat::PlayerDamaged> hurt;
    test_messages::MessageTail<player::walk::PlayerPush> pushes;
    test_messages::MessageTail<world::door::DoorBlast> blasts;

    ZedShots()
    {
        // The clock, map request and physics world go in before the plugins and the first update,
        // so they are already there when systems first run.
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{});
        app.insert_resource(world::physics::PhysicsWorld{});
        app.add_plugins(vomit::VomitPlugin{}, fireball::FireballPlugin{});
        app.update();
    }
    core::World& world() { return app.world(); }
    world::physics::PhysicsWorld& physics() { return world().resource_mut<world::physics::PhysicsWorld>(); }
    // One call is one simulation step, however long: frame(0.05f) moves a fireball 90 units in a
    // single sweep, not in several smaller ones.
    void frame(float seconds)
    {
        world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app.update();
    }
    // The local player's camera; its player stands at the served point.
    void local_player(glm::vec3 served)
    {
        core::Transform camera;
        // The 0.88 is added after the conversion, so it is in engine units along the engine's
        // upward Y axis, not in served units.
        camera.translation = world::map::engine_point(served) + glm::vec3(0.0f, 0.88f, 0.0f);
        world().spawn(camera, engine::camera::FlyCamera{});
    }
    void remote_player(std::uint64_t id, glm::vec3 served)
    {
        // The resource is created with the first remote player, so tests without one run with no
        // RemotePlayers resource from this fixture.
        if (!world().contains_resource<game::combat::RemotePlayers>())
            world().insert_resource(game::combat::RemotePlayers{});
        world().resource_mut<game::combat::RemotePlayers>().players.push_back(
            {id, world::map::engine_point(served), true});
    }
    // Health is left at the default of zed::Zed, which the test on zeds stopping fireballs relies
    // on.
    void zed(std::uint64_t id, glm::vec3 served)
    {
        zed::Zed z;
        z.id = id;
        z.position = world::map::engine_point(served);
        z.collision_radius = 20.0f;
        z.collision_height = 40.0f;
        world().spawn(z);
    }
    // An upright wall across served X at `x`, served Y within ±100 and Z from `low` to `high`.
    void wall(float x, float low, float high)
    {
        constexpr float u = world::map::unit_scale;
        test_worlds::SoupBuilder soup;
        // Served X runs along the engine's negative Z and served Z along its Y, so a wall at
        // served X 50 stands at engine Z of -50 * u.
        const float z = -x * u, h = 100.0f * u;
        soup.quad({-h, low * u, z}, {h, low * u, z}, {h, high * u, z}, {-h, high * u, z});
        const auto id = soup.add_to(physics(), world::collision::LEVEL_LAYER);
        // Links both ways: the entity's Collider holds the physics id, and the physics world maps
        // that id back to the entity.
        physics().set_entity(id, world().spawn(world::physics::Collider{id}));
    }
    // A level sheet at served height z, served X and Y within ±400.
    void floor(float z = 0.0f)
    {
        // The sheet has no thickness and is centred on the served origin, so a test must keep its
        // action within 400 units of it.
        constexpr float u = world::map::unit_scale;
        const float h = 400.0f * u, y = z * u;
        test_worlds::SoupBuilder soup;
        soup.quad({-h, y, -h}, {h, y, -h}, {h, y, h}, {-h, y, h});
        const auto id = soup.add_to(physics(), world::collision::LEVEL_LAYER);
        physics().set_entity(id, world().spawn(world::physics::Collider{id}));
    }
    // Only queues the message; nothing flies until the next frame(). The default shooter, 7, need
    // not exist as a zed in the world.
    void fire(glm::vec3 origin, glm::vec3 dir, std::uint64_t from = 7)
    {
        world().write_message(fireball::SpawnFireball{fireball::FireballKind::HuskFire, from, origin, dir});
    }
};

// The explosion of a husk fireball that meets a zed where it starts, 100
// units from the local player, with the sight lines a wall leaves open.
TEST(Fireballs, SplashFallsOffWithDistanceAndSight)
{
    struct Case {
        const char* name;
        bool low_wall; // hides the player's point but not the point 40 above it
        float damage;
        float push;
    };
    // The expected push uses 80, not 100: 20 units come off the distance to the player. That gives
    // (1 - 80 / 150) * 125000, about 58333, and half of it when only the raised line is open.
    for (const Case c : {Case{"both lines clear", false, 11.0f, (1.0f - 80.0f / 150.0f) * 125000.0f},
                         Case{"only the raised line", true, 5.0f, (1.0f - 80.0f / 150.0f) * 0.5f * 125000.0f}}) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ZedShots s;
        s.local_player({0, 0, 0});
        s.zed(3, {100, 0, 0});
        // The line from the blast at height 0 to the player's point crosses X 50 at height 0 and
        // is blocked. The line to the point 40 higher crosses there at height 20, above the wall's
        // top at 10.
        if (c.low_wall)
            s.wall(50.0f, -10.0f, 10.0f);
        // The direction is deliberately not of unit length; the spawn log must show it normalised
        // to (1, 0, 0).
        s.fire({100, 0, 0}, {5, 0, 0});
        s.frame(0.05f);
        EXPECT_THAT(log.fields_of("fireball_spawned"),
                    ElementsAre("fireball=1 kind=HuskFire zed=7 at_gu=(100, 0, 0) dir=(1.00, 0.00, 0.00)"));
        const std::string damage = c.damage == 11.0f ? "11" : "5";
        // The ball starts inside zed 3, so it explodes at its origin, yet its age already counts
        // the whole 0.05 s step.
        EXPECT_THAT(log.fields_of("fireball_exploded"),
                    ElementsAre("fireball=1 kind=HuskFire hit=zed at_gu=(100, 0, 0) age=0.05 player_damage=" + damage +
                                " other_players=[] harmless=false"));
        const auto hurt = s.hurt.fresh(s.world());
        ASSERT_THAT(hurt, SizeIs(1));
        EXPECT_FLOAT_EQ(hurt[0].amount, c.damage);
        // The damage is credited to the shooter, 7, not to zed 3, which the ball hit.
        EXPECT_EQ(hurt[0].zed, 7u);
        EXPECT_EQ(hurt[0].kind, game::combat::DamageKind::Fire);
        const auto pushes = s.pushes.fresh(s.world());
        ASSERT_THAT(pushes, SizeIs(1));
        // The player stands west of the blast, so being pushed away from it means a negative X.
        EXPECT_NEAR(pushes[0].momentum.x, -c.push, 1.0f);
        EXPECT_THAT(s.blasts.fresh(s.world()), ElementsAre(testing::Field(&world::door::DoorBlast::radius, 150.0f)));
    }
}

TEST(Fireballs, TheSplashEndsAt170AndRemotePlayersAreListed)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    // The distance is 171, and less the 20 units it is 151, just past the radius of 150: no damage
    // and no push.
    s.local_player({-71, 0, 0});
    // The distance is 169, which counts as 149: still inside, by one unit.
    s.remote_player(42, {100, 169, 0});
    s.zed(3, {100, 0, 0});
    s.fire({100, 0, 0}, {1, 0, 0});
    s.frame(0.05f);
    EXPECT_THAT(log.fields_of("fireball_exploded"), ElementsAre(HasSubstr(" player_damage=0 other_players=[42:0] ")));
    // The remote player is listed with 0 damage, but a hit of 0 sends no damage message; only the
    // push goes out.
    EXPECT_THAT(s.hurt.fresh(s.world()), IsEmpty());
    const auto pushes = s.pushes.fresh(s.world());
    ASSERT_THAT(pushes, SizeIs(1));
    EXPECT_EQ(pushes[0].target, std::optional<std::uint64_t>(42));
    // At the very edge 1/150 of the full momentum is left, about 833.
    EXPECT_NEAR(glm::length(pushes[0].momentum), (1.0f - 149.0f / 150.0f) * 125000.0f, 1.0f);
}

TEST(Fireballs, OnAClientTheyAreHarmless)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    // The same layout as the clear case above, which costs the host's player 11. When joined to
    // another's game the ball still flies, explodes and logs, but sends no messages.
    s.world().insert_resource(net::NetMode{net::NetMode::Role::Join});
    s.local_player({0, 0, 0});
    s.zed(3, {100, 0, 0});
    s.fire({100, 0, 0}, {1, 0, 0});
    s.frame(0.05f);
    EXPECT_THAT(log.fields_of("fireball_exploded"),
                ElementsAre(HasSubstr(" player_damage=0 other_players=[] harmless=true")));
    EXPECT_THAT(s.hurt.fresh(s.world()), IsEmpty());
    EXPECT_THAT(s.pushes.fresh(s.world()), IsEmpty());
    EXPECT_THAT(s.blasts.fresh(s.world()), IsEmpty());
}

TEST(Fireballs, TheHuskNeverHitsItselfAndZedsOnlyStopThem)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    s.zed(7, {0, 0, 0});   // the shooter, around its own muzzle
    s.zed(8, {300, 0, 0}); // in the line of fire
    s.fire({0, 0, 0}, {1, 0, 0}, 7);
    // Five steps of 90 units cover 450, enough to pass the second zed at 300 if nothing stopped
    // the ball.
    for (int i = 0; i < 5; ++i)
        s.frame(0.05f);
    EXPECT_THAT(log.fields_of("fireball_exploded"), ElementsAre(HasSubstr(" hit=zed ")));
    for (const zed::Zed& z : core::Query<const zed::Zed&>(s.world()))
        EXPECT_FLOAT_EQ(z.health, 100.0f);
}

TEST(Fireballs, AWallJustBeyondTheStepStopsItAtTheStepsEnd)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    s.wall(91.0f, -50.0f, 50.0f); // 1800 units/s for 0.05 s: a step of 90
    s.fire({0, 0, 0}, {1, 0, 0});
    s.frame(0.05f);
    // The wall is one unit out of the step's reach, yet the ball explodes in this frame, and at
    // 90, where the step ended, rather than at 91.
    EXPECT_THAT(log.fields_of("fireball_exploded"), ElementsAre(HasSubstr(" hit=level at_gu=(90, 0, 0) ")));
}

TEST(Fireballs, AnAimlessFireballExpiresSilentlyAndAllBelongToTheMap)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    s.fire({0, 0, 0}, {0, 0, 0});
    s.frame(0.05f);
    std::size_t scoped = 0;
    // The With filter matches only balls that carry MapScoped, so a count of 1 proves the tag as
    // well as the ball.
    for (const fireball::Fireball& ball :
         core::Query<const fireball::Fireball&, core::With<world::map_change::MapScoped>>(s.world())) {
        // Normalising a zero direction would give NaN, which compares unequal to zero and would
        // fail here.
        EXPECT_EQ(ball.vel, glm::vec3(0.0f));
        ++scoped;
    }
    EXPECT_EQ(scoped, 1u);
    // Brings the ball's age to about 10.15 s, by which time it must be gone without an explosion
    // in the log.
    for (int i = 0; i < 101; ++i)
        s.frame(0.1f);
    std::size_t left = 0;
    for (const fireball::Fireball& ball : core::Query<const fireball::Fireball&>(s.world())) {
        (void)ball;
        ++left;
    }
    EXPECT_EQ(left, 0u);
    EXPECT_THAT(log.fields_of("fireball_exploded"), IsEmpty());
}

// Restores the process-wide difficulty when a test ends.
struct Difficulty {
    explicit Difficulty(std::uint8_t level) { game::difficulty::set_difficulty_level(level); }
    // Sets level 1 whatever the level was before, so these objects should not be nested.
    ~Difficulty() { game::difficulty::set_difficulty_level(1); }
};

TEST(Globs, TouchEachPlayerOnceAndOnlyThroughClearAir)
{
    struct Case {
        const char* name;
        bool wall;
        const char* damage;
    };
    for (const Case c : {Case{"clear", false, "3"}, Case{"through a wall", true, "0"}}) {
        SCOPED_TRACE(c.name);
        const Difficulty normal(1);
        const auto log = havenrun::capture_events();
        ZedShots s;
        s.local_player({0, 0, 0});
        if (c.wall)
            s.floor(15.0f); // a thin sheet between the glob and the player's point
        // The glob starts without velocity 30 units above the player's point, with the sheet at 15
        // between them in the second case.
        s.world().write_message(vomit::SpawnVomit{5, {0, 0, 30}, {0, 0, 0}});
        s.frame(0.01f);
        // The second frame would log another touch if the glob did not remember whom it had
        // touched.
        s.frame(0.01f);
        // A wall does not suppress the touch; it is logged with a damage of 0.
        EXPECT_THAT(log.fields_of("vomit_touch"),
                    ElementsAre(std::string("glob=1 player=true target=local damage=") + c.damage));
    }
}

TEST(Globs, LandingSplashesThePlayersInRange)
{
    struct Case {
        const char* name;
        std::uint8_t difficulty;
        float distance; // of the remote player from the landing point
        const char* listed;
    };
    const Case cases[] = {
        {"hard at 50", 2, 50.0f, "[42:7]"},
        {"normal at 139", 1, 139.0f, "[]"},
        {"normal at 141", 1, 141.0f, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be a named local: a temporary would reset the level at the end of this statement,
        // before the glob lands.
        const Difficulty level(c.difficulty);
        const auto log = havenrun::capture_events();
        ZedShots s;
        s.floor();
        s.remote_player(42, {0, c.distance, 10});
        // At 400 units/s downwards a 0.05 s step covers 20 units, so the glob, starting 10 above
        // the sheet, lands within the one frame.
        s.world().write_message(vomit::SpawnVomit{5, {0, 0, 10}, {0, 0, -400}});
        s.frame(0.05f);
        const auto landed = log.fields_of("vomit_landed");
        ASSERT_THAT(landed, SizeIs(1));
        EXPECT_THAT(landed[0], HasSubstr(std::string(" other_players=") + c.listed + " harmless=false"));
        // A remote player who is listed also gets a damage message, so the count follows the list.
        EXPECT_THAT(s.hurt.fresh(s.world()), SizeIs(std::string(c.listed) == "[]" ? 0 : 1));
    }
}

TEST(Globs, ExpireAfterEightSecondsInTheAir)
{
    const auto log = havenrun::capture_events();
    ZedShots s;
    s.world().write_message(vomit::SpawnVomit{5, {0, 0, 0}, {100, 0, 0}});
    // 79 frames make 7.9 s, just short of the limit. The 80th falls on 8.0 s, where rounding could
    // decide either way, so the expiry is checked only after the 81st.
    for (int i = 0; i < 79; ++i)
        s.frame(0.1f);
    EXPECT_THAT(log.fields_of("vomit_expired"), IsEmpty());
    s.frame(0.1f);
    s.frame(0.1f);
    EXPECT_THAT(log.fields_of("vomit_expired"), ElementsAre("glob=1"));
}

} // namespace
} // namespace zeds

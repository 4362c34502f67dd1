// The walk on small collision worlds, run by its own plugin frame by frame:
// standing on the floor, substeps, jumps, landings and fall damage, pushes
// and kicks, the ledge stop, other players, jump pads and the eye under a low
// ceiling.
#include "player/walk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "base/event_log.hpp"
#include "net/pawns.hpp"
#include "base/net_session.hpp"
#include "player/pawn.hpp"
#include "player/walk_step.hpp"
#include "support/collision_worlds.hpp"
#include "weapons/weapon.hpp"
#include "world/nav.hpp"
#include "world/physics_plugin.hpp"
#include "world/physvol.hpp"

namespace player::walk {
namespace {

using ::testing::HasSubstr;
using test_worlds::SoupBuilder;

// Runs WalkPlugin inside an App with a hand-driven clock, a keyboard resource and a small
// collision soup, then judges the walk by the Walker component, the logged events and the messages
// sent. WalkWorld holds that setup: a test builds one, calls start() to pass the idle frames, and
// sets keys, messages or Walker fields before the frame() that should see them. Event capture has
// to begin before the frames whose events are wanted. Positions are metres with y up, whereas
// logged values are game units, 50 to the metre, with z up.
constexpr float STANDING = 1.02f; // the walker's centre over a floor at y = 0, skin included
// Yaw turns about +y from a view along -z, so minus a quarter turn looks along +x, and W walks
// toward +x.
constexpr float FACING_PLUS_X = -1.5707964f;

// One camera entity with the walk plugin around it. The Walker component sits on that same entity,
// so the tests reach the walker and its eye through `camera`.
struct WalkWorld {
    core::App app;
    core::Entity camera = core::Entity::placeholder();

    // The plugins are added before the soup, because the soup goes into the PhysicsWorld resource,
    // which has to exist by then. The camera is spawned 0.88 m (44 u) above `centre`: the walk
    // derives the walker's centre from the eye and not the other way round.
    explicit WalkWorld(const std::function<void(SoupBuilder&)>& build, glm::vec3 centre = {0.0f, 1.5f, 0.0f},
                       float yaw = FACING_PLUS_X)
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(render::gpu::Keyboard{});
        app.add_plugins(world::physics::PhysicsPlugin{}, WalkPlugin{});
        SoupBuilder soup;
        build(soup);
        soup.add_to(app.world().resource_mut<world::physics::PhysicsWorld>());
        const glm::vec3 eye = centre + glm::vec3(0.0f, 0.88f, 0.0f);
        camera = app.world().spawn(core::Transform{eye, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(1.0f)},
                                   engine::camera::FlyCamera{yaw, 0.0f, 8.0f});
    }

    // Start-up and the frames the walk waits out; the next frame walks first.
    void start()
    {
        for (int i = 0; i < 5; ++i)
            frame(0.02f);
    }
    void frame(float seconds)
    {
        // The clock moves before the update, so that the update sees `seconds` as its frame time.
        app.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)));
        app.update();
        auto& keys = app.world().resource_mut<render::gpu::Keyboard>();
        // A pressed key lasts for one frame, while held keys stay until a test removes them.
        keys.pressed.clear();
    }
    void frames(int count, float seconds)
    {
        for (int i = 0; i < count; ++i)
            frame(seconds);
    }
    // Dereferences the lookup unchecked, so the camera must carry a Walker, which it doesn't in
    // Fly mode. Don't keep the reference across a change of mode, since that removes the
    // component.
    Walker& walker() { return *app.world().get_mut<Walker>(camera); }
    void hold(int key) { app.world().resource_mut<render::gpu::Keyboard>().held.insert(key); }
    void press(int key) { app.world().resource_mut<render::gpu::Keyboard>().pressed.insert(key); }
    // Takes u/s² along the game's z axis, where down is negative: -950 is -19 m/s² in the world's
    // metres.
    void gravity(float z) { app.world().resource_mut<world::physvol::PhysicsVolumes>().default_volume.gravity.z = z; }
    template <class T>
    void send(T message) { app.world().resource_mut<core::Messages<T>>().write(std::move(message)); }
    template <class T>
    std::vector<T> messages()
    {
        std::vector<T> out;
        // Reads from position 0 and keeps no cursor, so two calls in a row give the same list.
        for (const auto& message : app.world().resource<core::Messages<T>>().since(0))
            out.push_back(message);
        return out;
    }
};

void floor_only(SoupBuilder& b)
{
    test_worlds::floor_slab(b);
}

// An airborne walker `gap` above standing height, already walked, so the next
// frame integrates at once.
void airborne(WalkWorld& world, float gap, float vertical_speed)
{
    // `gap` is in metres and `vertical_speed` in m/s, positive upward. Both on_ground and ground
    // are cleared, so that the two don't contradict each other.
    Walker& walker = world.walker();
    walker.center = {0.0f, STANDING + gap, 0.0f};
    walker.velocity = {0.0f, vertical_speed, 0.0f};
    walker.on_ground = false;
    walker.ground.reset();
    walker.time = 1.0f;
}

TEST(WalkStart, TheFirstWalkedFramePutsTheWalkerOnTheFloor)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only);
    // W is held through the idle frames to show that input has no effect there, and released
    // before the first walked frame so that the logged centre stays at x = 0.
    world.hold(SDL_SCANCODE_W);
    world.start();
    // Five frames of the application pass without a move, keys or not.
    EXPECT_EQ(events.fields_of("move_mode"), std::vector<std::string>{"mode=Walk reason=start"});
    EXPECT_FALSE(events.has("walk_start"));
    EXPECT_EQ(world.walker().time, 0.0f);
    // Still where the constructor put it, 0.48 m above standing height.
    EXPECT_NEAR(world.walker().center.y, 1.5f, 1e-6f);

    world.app.world().resource_mut<render::gpu::Keyboard>().held.clear();
    world.frame(1.0f / 60.0f);
    // Comparing the whole list also checks that the event came exactly once. The 51.0 u are 1.02
    // m.
    EXPECT_EQ(events.fields_of("walk_start"), std::vector<std::string>{"center_gu=(0.0, 0.0, 51.0) on_ground=true"});
    EXPECT_NEAR(world.walker().center.y, STANDING, 1e-4f);
    EXPECT_TRUE(world.walker().on_ground);
    EXPECT_TRUE(world.walker().ground.has_value());
    // The camera stands at the eye, 44 u above the centre.
    const glm::vec3 eye = world.app.world().get<core::Transform>(world.camera)->translation;
    EXPECT_NEAR(eye.y, STANDING + 0.88f, 1e-4f);
}

// The walker is 3.98 m above standing height, too far for the start to put it on the floor, unlike
// the 0.48 m of the test before. It is logged at its own 250 u, and gravity already acts in the
// first walked frame.
TEST(WalkStart, WithoutAFloorBelowTheWalkerFallsFromWhereItWas)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only, {0.0f, 5.0f, 0.0f});
    world.start();
    world.frame(1.0f / 60.0f);
    EXPECT_EQ(events.fields_of("walk_start"), std::vector<std::string>{"center_gu=(0.0, 0.0, 250.0) on_ground=false"});
    EXPECT_LT(world.walker().center.y, 5.0f);
    EXPECT_LT(world.walker().velocity.y, 0.0f);
}

// The frame time is capped at 0.1 s and cut into equal parts: 0.1 · 120 = 12 and 120 / 60 = 2. The
// excess of a long frame is dropped and not caught up later, so 0.25 s moves the walker's time by
// 0.1 s. Every case is checked on substeps_of alone and again through the plugin.
TEST(WalkSubsteps, AFrameIsCutIntoSubstepsOfAtMostA120thOfASecond)
{
    struct Case {
        const char* name;
        float frame;
        int count;
        float walked;
    };
    const Case cases[] = {
        {"a quarter second counts as a tenth, in 12 substeps", 0.25f, 12, 0.1f},
        {"a 60th of a second in 2", 1.0f / 60.0f, 2, 1.0f / 60.0f},
        {"a 1000th of a second in 1", 0.001f, 1, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Substeps steps = substeps_of(c.frame);
        EXPECT_EQ(steps.count, c.count);
        EXPECT_NEAR(steps.seconds * static_cast<float>(steps.count), c.walked, 1e-6f);

        WalkWorld world(floor_only);
        world.start();
        world.frame(1.0f / 60.0f);
        // Taken as a difference, so that whatever the first walked frame added doesn't count.
        const float before = world.walker().time;
        world.frame(c.frame);
        EXPECT_NEAR(world.walker().time - before, c.walked, 1e-5f);
    }
}

TEST(WalkSubsteps, AFrameWithoutTimeChangesNothing)
{
    WalkWorld world(floor_only);
    world.start();
    world.frame(1.0f / 60.0f);
    const Walker before = world.walker();
    world.frame(0.0f);
    // Compared exactly: with a frame time of 0 not even a rounding error may get into the state.
    EXPECT_EQ(world.walker().time, before.time);
    EXPECT_EQ(world.walker().center, before.center);
}

TEST(WalkJump, AJumpRisesTo325SquaredOver1900LessHalfAStep)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only);
    world.start();
    world.frame(1.0f / 60.0f);
    // One press makes one jump, as frame() clears it after the first update. The 90 frames last
    // 1.5 s, well over the flight of about 2 · 325 / 950 = 0.68 s, so a second jump would show in
    // the count.
    world.press(SDL_SCANCODE_SPACE);
    world.frames(90, 1.0f / 60.0f);
    ASSERT_EQ(events.count("jump"), 1u);
    EXPECT_EQ(events.fields_of("jump")[0], "center_gu_z=51.0 base_velocity_z=0.0");
    ASSERT_EQ(events.count("jump_apex"), 1u);
    // The continuous apex 325²/1900 = 55.59 u, less v·h/2 = 325/240 u that
    // substeps of 1/120 s, gravity first, give away: 54.24 u.
    // It lands half a skin (0.5 u) below where it stood before the landing lifts it back.
    EXPECT_THAT(events.fields_of("jump_apex")[0], HasSubstr("landed_at_gu=(0.0, 0.0, 50.5) apex_above_start_gu=54.2 "
                                                            "drop_below_apex_gu=54.7 gravity_z=-950 "
                                                            "volume=DefaultPhysicsVolume"));
    EXPECT_TRUE(world.walker().on_ground);
    // The tolerance leaves room for the half skin, 0.5 u = 0.01 m, by which a landing can still be
    // low.
    EXPECT_NEAR(world.walker().center.y, STANDING, 0.011f);
}

TEST(WalkLanding, TheEyeDipsOnlyAbove200UnitsASecond)
{
    struct Case {
        const char* name;
        float speed; // u/s downwards at the landing
        const char* dip;
        bool just_landed;
    };
    const Case cases[] = {
        {"exactly 200: no dip", 200.0f, "landing_speed_gu=200 dip=false", false},
        {"201: a dip", 201.0f, "landing_speed_gu=201 dip=true", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WalkWorld world(floor_only);
        world.start();
        world.frame(1.0f / 60.0f);
        world.gravity(0.0f); // the landing speed is the speed it fell with
        // 200 u/s is 4 m/s, which covers 0.033 m in 1/120 s and so bridges the 0.02 m gap within a
        // single substep. The limit itself gives no dip, hence the second case just 1 u/s above
        // it.
        airborne(world, 0.02f, -c.speed * 0.02f);
        world.frame(1.0f / 120.0f);
        ASSERT_EQ(events.count("land_dip"), 1u);
        EXPECT_THAT(events.fields_of("land_dip")[0], HasSubstr(c.dip));
        EXPECT_EQ(world.walker().just_landed, c.just_landed);
    }
}

TEST(WalkLanding, FallDamageDependsOnTheVolumesGravity)
{
    struct Case {
        const char* name;
        float gravity_z;
        std::vector<std::string> logged;
        std::optional<float> damage;
    };
    const Case cases[] = {
        {"-950: falls faster than 600 u/s hurt", -950.0f,
         {"landing_speed_gu=900 max_fall_speed=600 damage=50.0"}, 50.0f},
        {"-949: up to 1200 u/s is safe", -949.0f, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WalkWorld world(floor_only);
        world.start();
        world.frame(1.0f / 60.0f);
        world.gravity(c.gravity_z);
        // 900 u/s once the substep's gravity is added.
        const float h = 1.0f / 120.0f;
        // Starts slower by what one substep of gravity adds, so that the landing speed is 18 m/s
        // in both cases: at -950, -17.842 - 19/120 = -18. That substep covers 0.15 m, more than
        // the 0.1 m gap.
        airborne(world, 0.1f, -18.0f - c.gravity_z * 0.02f * h);
        world.frame(h);
        EXPECT_EQ(events.fields_of("fall_damage"), c.logged);
        const auto damage = world.messages<game::combat::PlayerDamaged>();
        // In the second case 900 u/s stays below the limit of 1200, so neither the event nor the
        // message may appear.
        ASSERT_EQ(damage.size(), c.damage ? 1u : 0u);
        if (c.damage) {
            EXPECT_NEAR(damage[0].amount, *c.damage, 1e-3f);
            // The damage is booked to the level, with no remote player as its source, and armour
            // doesn't apply to it.
            EXPECT_EQ(damage[0].zed, game::combat::LEVEL_DAMAGE);
            EXPECT_FALSE(damage[0].remote.has_value());
            EXPECT_FALSE(damage[0].armour_applies);
            EXPECT_EQ(damage[0].kind, game::combat::DamageKind::Plain);
            EXPECT_EQ(damage[0].hurt_type, game::combat::HurtType::Other);
        }
    }
}

// max_fall_speed switches at exactly -950, which already has the lower limit. fall_damage is 100 ·
// (speed - limit) / limit: (900 - 600) / 600 gives 50, and so does (1800 - 1200) / 1200. A speed
// equal to the limit gives no value at all instead of 0.
TEST(WalkLanding, FallDamageIsTheShareAboveTheLimit)
{
    EXPECT_EQ(max_fall_speed(-950.0f), 600.0f);
    EXPECT_EQ(max_fall_speed(-949.0f), 1200.0f);
    EXPECT_EQ(fall_damage(600.0f, 600.0f), std::nullopt);
    EXPECT_EQ(fall_damage(900.0f, 600.0f), 50.0f);
    EXPECT_EQ(fall_damage(1800.0f, 1200.0f), 50.0f);
}

// PlayerPush carries a momentum, which is divided by 400, and PlayerAddVelocity a velocity, which
// is added as it stands; both use game units with z up. Either is halved when it points upward
// while the walker rises faster than 380 u/s: 8 m/s is 400 u/s, so 40000 / 400 = 100 becomes 50.
TEST(WalkPush, PushesAndKicksReachTheWalker)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool on_ground;
        float rising; // m/s
        std::function<void(WalkWorld&)> send;
        std::vector<std::string> pushes, kicks;
    };
    // A push without a target is meant for the local walker; one with a peer id that isn't this
    // player's has to pass it by.
    const auto push = [](std::optional<std::uint64_t> target, glm::vec3 m) {
        return [=](WalkWorld& w) { w.send(PlayerPush{target, m}); };
    };
    const auto kick = [](glm::vec3 v) { return [=](WalkWorld& w) { w.send(PlayerAddVelocity{v}); }; };
    // 3e38 still fits into a float, but its square overflows to infinity. The huge push must
    // therefore be dropped although each of its components is finite.
    const Case cases[] = {
        {"upward on the ground: 100 u/s", true, 0.0f, push(std::nullopt, {0, 0, 40000}), {"velocity_add_gu=(0, 0, 100)"}, {}},
        // 0.4 × 40000 = 16000 u of lift before the division by 400.
        {"sideways on the ground is lifted", true, 0.0f, push(std::nullopt, {40000, 0, 0}),
         {"velocity_add_gu=(100, 0, 40)"}, {}},
        {"upward while rising faster than 380 u/s: half", false, 8.0f, push(std::nullopt, {0, 0, 40000}),
         {"velocity_add_gu=(0, 0, 50)"}, {}},
        {"aimed at another player: not here", true, 0.0f, push(7, {0, 0, 40000}), {}, {}},
        {"zero: ignored", true, 0.0f, push(std::nullopt, {0, 0, 0}), {}, {}},
        {"not a number: dropped", true, 0.0f, push(std::nullopt, {NaN, 0, 40000}), {}, {}},
        {"too large to add: dropped", true, 0.0f, push(std::nullopt, {3e38f, 3e38f, 3e38f}), {}, {}},
        {"a kick", true, 0.0f, kick({0, 100, 200}), {}, {"velocity_add_gu=(0, 100, 200)"}},
        {"a kick upward while rising fast: half", false, 8.0f, kick({0, 0, 200}), {}, {"velocity_add_gu=(0, 0, 100)"}},
        {"a zero kick: ignored", true, 0.0f, kick({0, 0, 0}), {}, {}},
        {"a kick not a number: dropped", true, 0.0f, kick({0, NaN, 0}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WalkWorld world(floor_only);
        world.start();
        world.frame(1.0f / 60.0f);
        if (!c.on_ground)
            airborne(world, 2.0f, c.rising);
        c.send(world);
        world.frame(1.0f / 60.0f);
        EXPECT_EQ(events.fields_of("player_push"), c.pushes);
        EXPECT_EQ(events.fields_of("player_kick"), c.kicks);
        // A single NaN or infinity in velocity or centre would spread through the arithmetic of
        // later frames, so both are checked after every case, dropped input included.
        EXPECT_TRUE(finite_vector(world.walker().velocity));
        EXPECT_TRUE(finite_vector(world.walker().center));
        // A push or kick that takes effect lifts the walker off the ground, even a sideways one,
        // while an ignored one leaves it standing. The airborne cases start 2 m up and rise, so
        // they can't land within the frame.
        EXPECT_EQ(world.walker().on_ground, c.on_ground && c.pushes.empty() && c.kicks.empty());
    }
}

TEST(WalkLedge, WalkingSlowlyStopsAtTheEdgeRunningFallsOff)
{
    struct Case {
        const char* name;
        bool slow;
    };
    const Case cases[] = {
        {"Ctrl held: stops at the edge", true},
        {"no Ctrl: falls off", false},
    };
    // A floor that ends 1 m ahead (+x), far above the ground below.
    const auto ledge = [](SoupBuilder& b) {
        // Only the upper floor ends at x = 1. The lower one, 20 m down, runs on beneath the drop
        // and catches the walker that goes over.
        b.box({-20.0f, -1.0f, -20.0f}, {1.0f, 0.0f, 20.0f});
        b.box({-20.0f, -21.0f, -20.0f}, {20.0f, -20.0f, 20.0f});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WalkWorld world(ledge);
        world.start();
        world.frame(1.0f / 60.0f);
        // W stays held for the 120 frames, 2 s, which is enough to reach the edge 1 m ahead at
        // either speed.
        world.hold(SDL_SCANCODE_W);
        if (c.slow)
            world.hold(SDL_SCANCODE_LCTRL);
        world.frames(120, 1.0f / 60.0f);
        // walk_state is logged when slow walking begins and not in every frame that Ctrl is held,
        // hence a count of 1.
        EXPECT_EQ(events.count("walk_state"), c.slow ? 1u : 0u);
        if (c.slow) {
            // Logged when it stops, and again only after a floor was found in between:
            // not in each of the 240 substeps that pushed against the edge.
            ASSERT_GE(events.count("ledge_stop"), 1u);
            EXPECT_LT(events.count("ledge_stop"), 10u);
            EXPECT_THAT(events.fields_of("ledge_stop")[0], HasSubstr("aiming=false"));
            EXPECT_TRUE(world.walker().on_ground);
            EXPECT_NEAR(world.walker().center.y, STANDING, 0.011f);
            // Its cylinder (radius 0.4 m) still touches the edge at x = 1.
            EXPECT_LT(world.walker().center.x, 1.0f + 0.4f + 0.02f);
            // W is still held here, so a velocity of exactly zero shows that the stop itself
            // discards the speed.
            EXPECT_EQ(world.walker().velocity, glm::vec3(0.0f));
        } else {
            EXPECT_FALSE(events.has("ledge_stop"));
            // 10 m below the ledge can only be reached by falling, and it is still 10 m above the
            // lower floor, so the test doesn't depend on the landing.
            EXPECT_LT(world.walker().center.y, -10.0f);
        }
    }
}

// Two centres on one spot give no direction to push in, so the peer ids decide: against peer 5,
// peer 2 goes toward +x and peer 9 toward -x. Two machines that each move their own player thus
// choose opposite ways, and the players separate.
TEST(WalkPlayers, PlayersOnOneSpotArePushedApartAlongX)
{
    struct Case {
        const char* name;
        std::uint64_t own_peer;
        float moved; // along x in one tenth of a second
    };
    const Case cases[] = {
        {"the lower peer id goes toward +x", 2, 0.1f},
        {"the higher toward -x", 9, -0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WalkWorld world(floor_only);
        net::NetLobby lobby;
        lobby.my_peer = c.own_peer;
        world.app.insert_resource(lobby);
        world.start();
        world.frame(1.0f / 60.0f);
        pawn::PawnState other = pawn::remote_pawn_state();
        // A remote pawn's state begins inactive; it has to be set active to count as a player
        // standing there.
        other.active = true;
        other.location = world.walker().center;
        net::pawns::RemotePawn remote;
        remote.peer = 5;
        world.app.world().spawn(other, remote);
        const float x = world.walker().center.x;
        // 0.1 s is the longest frame that is walked in full, and at 1 m/s it gives the 0.1 m of
        // the cases.
        world.frame(0.1f);
        // At most 1 m/s: one substep's time each substep.
        EXPECT_NEAR(world.walker().center.x - x, c.moved, 1e-4f);
        EXPECT_NEAR(world.walker().center.z, 0.0f, 1e-5f);
        EXPECT_TRUE(events.has("pawn_contact"));
    }
}

// A pad that has fired stays spent while the walker is on it or comes down on it again. Being
// somewhere else, here on the other pad, arms it once more.
TEST(WalkJumpPads, APadFiresOnceUntilTheWalkerLeavesIt)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only);
    world::nav::NavNetwork nav;
    nav.points = {{"PadA", {0.0f, STANDING, 0.0f}}, {"PadB", {6.0f, STANDING, 0.0f}}};
    // Each throws the walker gently up; it lands on the pad it left.
    nav.jump_pads = {{0, 1, {0.0f, 2.0f, 0.0f}, 100.0f, 50.0f}, {1, 0, {0.0f, 2.0f, 0.0f}, 100.0f, 50.0f}};
    // The first number of a pad is its place in nav.points, which is how the two report as PadA
    // and PadB. The throw is in m/s with y up, so 2 m/s appears in the log as 100 u/s along z.
    world.app.insert_resource(nav);
    world.start();
    // The throw lasts about 2 · 2 / 19 = 0.21 s, so within this second the walker is back on PadA,
    // and the count of 1 shows that landing there didn't fire it again.
    world.frames(60, 1.0f / 60.0f);
    ASSERT_EQ(events.count("player_jump_pad"), 1u);
    EXPECT_THAT(events.fields_of("player_jump_pad")[0], HasSubstr("pad=PadA "));
    EXPECT_THAT(events.fields_of("player_jump_pad")[0], HasSubstr("velocity_gu=(0.0, 0.0, 100.0) up_gu=100"));

    world.walker().center.x = 6.0f; // onto the other pad: it fires at once
    world.frame(1.0f / 60.0f);
    world.walker().center.x = 0.0f; // and back: the first fires again
    world.frame(1.0f / 60.0f);
    const auto fired = events.fields_of("player_jump_pad");
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_THAT(fired[1], HasSubstr("pad=PadB "));
    EXPECT_THAT(fired[2], HasSubstr("pad=PadA "));
}

TEST(WalkEye, ALowCeilingLimitsTheEyeHeight)
{
    struct Case {
        const char* name;
        std::optional<float> gap; // m from the ray origin (1 m above the centre) to the ceiling
        float eye;                // u, settled
        const char* ceiling;
    };
    const Case cases[] = {
        {"no ceiling: 44", std::nullopt, 44.0f, nullptr},
        {"0.1 m: 50 + 5 - 14", 0.1f, 41.0f, "ceiling_gu=Some(55)"},
        {"0.05 m: 50 + 2.5 - 14", 0.05f, 38.5f, "ceiling_gu=Some(53)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        // The walker starts at standing height and not at the default 1.5 m, where its top at 2.5
        // m would be inside the ceiling box, whose underside is at 2.12 or 2.07 m.
        WalkWorld world([&](SoupBuilder& b) {
            test_worlds::floor_slab(b);
            if (c.gap)
                b.box({-20.0f, STANDING + 1.0f + *c.gap, -20.0f}, {20.0f, 5.0f, 20.0f});
        }, {0.0f, STANDING, 0.0f});
        world.start();
        // One second of frames gives the eye time to settle before its height is compared.
        world.frames(60, 1.0f / 60.0f);
        EXPECT_NEAR(world.walker().eye_height, c.eye, 0.01f);
        if (c.ceiling) {
            ASSERT_TRUE(events.has("eye_height"));
            EXPECT_THAT(events.fields_of("eye_height")[0], HasSubstr(c.ceiling));
        } else {
            EXPECT_FALSE(events.has("eye_height"));
        }
    }
}

TEST(WalkEye, TheLimitHoldsWhenTheEyeWouldRiseAboveIt)
{
    // Stepped down 10 u under a ceiling 0.2 m above the ray origin: 50 + 10 - 14.
    Walker walker;
    walker.on_ground = true;
    walker.eye_height = 60.0f;
    // The eye begins at 60 u, above the limit of 46. Exact equality shows that it is cut to the
    // limit within this one step and not eased toward it.
    step_eye(walker, EyeFrame{-10.0f, 50.0f + 10.0f - 14.0f, 0.1f});
    EXPECT_EQ(walker.eye_height, 46.0f);
}

// Mode and component change together: flying takes the Walker off the camera and walking adds one
// again. Each switch needs its own press(), because frame() clears the earlier one.
TEST(WalkMode, VSwitchesBetweenWalkingAndFlying)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only);
    world.start();
    world.press(SDL_SCANCODE_V);
    world.frame(1.0f / 60.0f);
    EXPECT_EQ(world.app.world().resource<MoveMode>(), MoveMode::Fly);
    EXPECT_EQ(world.app.world().get<Walker>(world.camera), nullptr);
    world.press(SDL_SCANCODE_V);
    world.frame(1.0f / 60.0f);
    EXPECT_EQ(world.app.world().resource<MoveMode>(), MoveMode::Walk);
    ASSERT_NE(world.app.world().get<Walker>(world.camera), nullptr);
    EXPECT_EQ(events.fields_of("move_mode"),
              (std::vector<std::string>{"mode=Walk reason=start", "mode=Fly reason=key", "mode=Walk reason=key"}));
}

TEST(WalkMode, FlyingAtTheStartAddsNoWalker)
{
    const auto events = havenrun::capture_events();
    WalkWorld world(floor_only);
    // Replaces the settings after the plugin was added but before the first update, since the
    // starting mode is taken from them when the frames begin.
    world.app.insert_resource(WalkSettings{std::nullopt, MoveMode::Fly});
    world.start();
    EXPECT_EQ(world.app.world().resource<MoveMode>(), MoveMode::Fly);
    EXPECT_EQ(world.app.world().get<Walker>(world.camera), nullptr);
    EXPECT_FALSE(events.has("move_mode"));
}

// No key is held: the setting of 3 s drives the walk from walker time 1 s to 4 s. The three runs
// of frames end before, during and after that span, at about 0.5, 1.5 and 5.5 s.
TEST(WalkAuto, AutowalkWalksForwardFromOneSecondForItsSeconds)
{
    WalkWorld world(floor_only);
    world.app.insert_resource(WalkSettings{3.0f, MoveMode::Walk});
    world.start();
    world.frames(6, 0.1f); // walker time 0.5 s
    EXPECT_NEAR(world.walker().center.x, 0.0f, 1e-5f);
    world.frames(10, 0.1f); // 1.5 s: walking toward +x
    const float walked = world.walker().center.x;
    EXPECT_GT(walked, 0.5f);
    world.frames(40, 0.1f); // past 4 s: stopped by friction
    EXPECT_LT(glm::length(world.walker().velocity), 1e-3f);
}

TEST(WalkHeld, OverMatchStopsAWalkerOnTheGround)
{
    WalkWorld world(floor_only);
    world.start();
    world.frame(1.0f / 60.0f);
    world.hold(SDL_SCANCODE_W);
    world.frames(20, 1.0f / 60.0f);
    ASSERT_GT(glm::length(world.walker().velocity), 1.0f);
    // W stays held and the walker is faster than 1 m/s, so friction or a released key can't
    // explain a velocity of exactly zero one frame later.
    world.app.insert_resource(game::end_game::MatchOver{true, false});
    world.frame(1.0f / 60.0f);
    EXPECT_EQ(world.walker().velocity, glm::vec3(0.0f));
}

TEST(WalkKeys, AKeyIsInTheSetOrNot)
{
    // The keys are a set of ints and not an array indexed by scancode, so 1234, beyond SDL's 512
    // codes, can be stored and looked up like the others.
    const std::unordered_set<int> held{SDL_SCANCODE_W, 1234};
    EXPECT_TRUE(key_pressed(held, SDL_SCANCODE_W));
    EXPECT_TRUE(key_pressed(held, 1234)); // a platform's unidentified code
    EXPECT_FALSE(key_pressed(held, SDL_SCANCODE_S));
}

} // namespace
} // namespace player::walk

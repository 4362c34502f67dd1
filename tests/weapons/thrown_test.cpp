// Thrown grenades, pipe bombs and medic clouds flown by the running
// projectile systems, and siren screams against them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "projectile_fixture.hpp"
#include "game/dosh.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/door.hpp"
#include "world/map_change.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using weapons::projectile::PlayerExplosive;
using weapons::projectile::PlayerThrown;

// A frag grenade in flight that has not bounced. Its timer of 30 s is far longer than the fuse of
// 2 s, so an early explosion in a test shows that a bounce restarted the fuse. Tests change single
// fields of the result before spawning it.
PlayerThrown grenade(glm::vec3 at, glm::vec3 velocity, std::uint32_t id = 1)
{
    PlayerThrown g;
    g.weapon = "BHMod.Frag";
    g.spec.class_path = "BHMod.Nade";
    g.spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>();
    g.spec.sounds.impact_sound = std::make_shared<const std::string>("S.Bounce");
    g.spec.sounds.beep_sound = std::make_shared<const std::string>("S.Beep");
    g.spec.fuse = weapons::weapon::TimerFuse{2.0f};
    g.spec.damage = 50.0f;
    g.spec.damage_radius = 150.0f;
    g.position = at;
    g.velocity = velocity;
    g.timer = 30.0f;
    g.id = id;
    return g;
}

// Starts from the grenade and swaps in the pipe bomb's class and fuse. It is already at rest, so
// it stays in place without a floor; a test that wants it to fall has to clear `resting`.
PlayerThrown pipe_bomb(glm::vec3 at)
{
    PlayerThrown g = grenade(at, {0, 0, 0});
    g.weapon = "BHMod.PipeBomb";
    g.spec.class_path = "BHMod.PipeBombProjectile";
    g.spec.fuse = weapons::weapon::PipeBombFuse{};
    g.resting = true;
    g.timer = 1.0f;
    return g;
}

// A floor across served Z = 0, for served X and Y within ±400.
void floor_at_zero(ProjectileWorld& w)
{
    // The corners are in engine units with Y up, so the served half width of 400 is scaled and the
    // served Z = 0 becomes engine Y = 0.
    const float h = 400.0f * world::map::unit_scale;
    test_worlds::SoupBuilder soup;
    soup.quad({-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h});
    const auto id = soup.add_to(w.physics(), world::collision::LEVEL_LAYER);
    // Links both ways: the physics body knows its entity, and the entity's Collider knows the
    // body.
    w.physics().set_entity(id, w.world().spawn(world::physics::Collider{id}));
}

// Returns copies, which stay valid after later frames move or remove the originals. An empty
// result means that nothing thrown is left.
std::vector<PlayerThrown> thrown(ProjectileWorld& w)
{
    std::vector<PlayerThrown> out;
    for (const PlayerThrown& g : core::Query<const PlayerThrown&>(w.world()))
        out.push_back(g);
    return out;
}

// There is no floor, so the grenade falls freely for ten frames of 0.1 s. Full gravity is 950, and
// half of it over one second gives 475 downwards.
TEST(Thrown, GrenadesFallWithHalfTheVolumesGravity)
{
    ProjectileWorld w;
    w.world().spawn(grenade({0, 0, 1000}, {0, 0, 0}));
    for (int i = 0; i < 10; ++i)
        w.frame(0.1f);
    EXPECT_NEAR(thrown(w)[0].velocity.z, -475.0f, 0.01f);
}

// A bounce straight onto the floor keeps a quarter of the speed. From 400 that leaves 100 and the
// grenade bounces on with a sound; from 60 it leaves 15, which is slow enough to stop it, so the
// velocity becomes zero and no bounce is heard.
TEST(Thrown, BouncesAreDampedAndSlowOnesComeToRest)
{
    struct Case {
        float speed_in;
        float speed_out;
        bool rests;
        std::size_t bounce_sounds;
    };
    for (const Case c : {Case{400.0f, 100.0f, false, 1}, Case{60.0f, 15.0f, true, 0}}) {
        SCOPED_TRACE(c.speed_in);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        floor_at_zero(w);
        test_messages::MessageTail<audio::PlaySound> sounds;
        // Starts right above the floor, falling at speed_in once this frame's half kick is added.
        const float dt = 0.05f;
        // Half gravity adds 475 * 0.05 = 23.75 in this frame, so a start at -376.25 meets the
        // floor at exactly -400.
        w.world().spawn(grenade({0, 0, 1}, {0, 0, -c.speed_in + 0.5f * 950.0f * dt}));
        w.frame(dt);
        // Even the bounce that ends in rest is logged, though it makes no sound.
        ASSERT_THAT(log.fields_of("thrown_bounce"), SizeIs(1));
        const PlayerThrown g = thrown(w)[0];
        EXPECT_NEAR(g.velocity.z, c.rests ? 0.0f : c.speed_out, 0.01f);
        EXPECT_EQ(g.resting, c.rests);
        EXPECT_THAT(sounds.fresh(w.world()), SizeIs(c.bounce_sounds));
        EXPECT_THAT(log.fields_of("thrown_rest"), SizeIs(c.rests ? 1 : 0));
    }
}

// The grenade bounces more than once, but later bounces must not restart the fuse again.
TEST(Thrown, TheFirstBounceRestartsTheFuse)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    floor_at_zero(w);
    // Frames of 1/16 s: the eighth meets the floor, and the fuse of 2 s runs from then.
    w.world().spawn(grenade({0, 0, 60}, {0, 0, 0}));
    int frames = 0;
    // The limit of 100 frames, 6.25 s, ends the loop if the grenade never explodes; the checks
    // below then fail.
    while (log.fields_of("thrown_exploded").empty() && frames < 100) {
        w.frame(0.0625f);
        ++frames;
    }
    const auto bounces = log.fields_of("thrown_bounce");
    ASSERT_GT(bounces.size(), 1u);
    EXPECT_THAT(bounces[0], HasSubstr(" age=0.50 "));
    // The fuse already runs in the frame of the bounce. Its 2 s are 32 frames, the eighth to the
    // 39th, and 39 * 0.0625 = 2.4375, logged as 2.44.
    EXPECT_THAT(log.fields_of("thrown_exploded"), ElementsAre(HasSubstr(" age=2.44 bounced=true ")));
}

// The number after `key` in a line of event fields.
float number_after(const std::string& fields, const std::string& key)
{
    // A missing key gives NaN, which makes a later EXPECT_NEAR fail instead of comparing a made-up
    // number. The key needs its leading space: plain "age=" would also match inside "damage=".
    const std::size_t at = fields.find(key);
    return at == std::string::npos ? std::nanf("") : std::stof(fields.substr(at + key.size()));
}

// A zed stops a grenade dead: what flies at one drops in front of it, what
// falls on its head falls past it, and both bounce only off the floor, where
// they come to rest (a pipe bomb then arms).
TEST(Thrown, AZedStopsAGrenadeDeadAndItDropsToTheFloor)
{
    struct Case {
        const char* name;
        bool pipe;
        glm::vec3 from, velocity;
        float min_x, max_x; // where it comes to rest
    };
    // The two dropped from above start 2 and 3 units off the zed's middle and must land at nearly
    // the same X, so the zed may not push them aside.
    const Case cases[] = {
        // Steps of 19 units: the one from 76 would enter the zed at 80.
        {"thrown at its middle", false, {0, 0, 50}, {380, 0, 0}, 75.0f, 77.0f},
        {"dropped on its head", false, {102, 3, 150}, {0, 0, 0}, 101.0f, 103.0f},
        {"a pipe bomb dropped on its head", true, {102, 3, 150}, {0, 0, 0}, 101.0f, 103.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        floor_at_zero(w);
        // The zed stands on the floor 100 units ahead, 80 units tall.
        w.add_zed(zed_at(3, {100, 0, 40}));
        PlayerThrown g = c.pipe ? pipe_bomb(c.from) : grenade(c.from, c.velocity);
        // Fuses that outlast the flight: a long timer, a detector that sees nothing.
        if (c.pipe)
            g.spec.fuse = weapons::weapon::PipeBombFuse{1.0f, 1.0f};
        else
            g.spec.fuse = weapons::weapon::TimerFuse{30.0f};
        // pipe_bomb() returns one at rest, which would hang in the air here.
        g.resting = false;
        g.velocity = c.velocity;
        w.world().spawn(g);
        // Four seconds of flight, well within the 30 s fuse, so the grenade is still there to be
        // looked at.
        for (int i = 0; i < 80; ++i)
            w.frame(0.05f);
        const auto bounces = log.fields_of("thrown_bounce");
        ASSERT_FALSE(bounces.empty());
        // The logged triple before the age ends in 1 for the flat floor; a bounce off the zed's
        // side would end differently.
        for (const std::string& bounce : bounces)
            EXPECT_THAT(bounce, HasSubstr(", 1) age=")) << "only the floor is bounced off";
        ASSERT_THAT(thrown(w), SizeIs(1));
        const PlayerThrown now = thrown(w)[0];
        EXPECT_TRUE(now.resting);
        EXPECT_LT(now.position.z, 5.0f);
        EXPECT_GE(now.position.x, c.min_x);
        EXPECT_LE(now.position.x, c.max_x);
        // The pipe bomb arms once, although it touched the zed on its way down.
        EXPECT_THAT(log.fields_of("pipebomb_armed"), SizeIs(c.pipe ? 1 : 0));
    }
}

// The fuse of a frag grenade thrown at a zed starts where it meets the floor.
TEST(Thrown, AGrenadeStoppedByAZedStartsItsFuseOnTheFloor)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    floor_at_zero(w);
    w.add_zed(zed_at(3, {100, 0, 40}));
    w.world().spawn(grenade({0, 0, 50}, {380, 0, 0}));
    // The loop lasts 10 s at most, less than the timer of 30 s, so an explosion here can come only
    // from the restarted fuse.
    for (int i = 0; i < 200 && log.fields_of("thrown_exploded").empty(); ++i)
        w.frame(0.05f);
    const auto bounces = log.fields_of("thrown_bounce");
    ASSERT_FALSE(bounces.empty());
    EXPECT_THAT(bounces[0], HasSubstr(", 1) age="));
    const auto exploded = log.fields_of("thrown_exploded");
    ASSERT_THAT(exploded, SizeIs(1));
    // The tolerance is just over one frame of 0.05 s, since the fuse may end anywhere within a
    // frame and the ages are logged with two decimals.
    EXPECT_NEAR(number_after(exploded[0], " age=") - number_after(bounces[0], " age="), 2.0f, 0.051f);
}

// Follows a resting pipe bomb from detection through the countdown to the blast. Times are taken
// as the first frame in which the event shows up in the log, with -1 for not yet.
TEST(Thrown, APipeBombThatSeesAZedBeepsFourTimesAndExplodes)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    w.add_zed(zed_at(3, {100, 0, 0}, 1000.0f));
    PlayerThrown bomb = pipe_bomb({0, 0, 0});
    bomb.timer = 0.005f; // scans in the first frame
    w.world().spawn(bomb);
    test_messages::MessageTail<audio::PlaySound> sounds;
    std::size_t beeps = 0; // the countdown's loud beeps
    float detected_at = -1.0f, exploded_at = -1.0f;
    // Frames of a quarter of the beep gap, so each gap is exactly four frames.
    for (int i = 1; i <= 40; ++i) {
        w.frame(0.0375f);
        const float now = static_cast<float>(i) * 0.0375f;
        if (detected_at < 0.0f && !log.fields_of("pipebomb_detected").empty())
            detected_at = now;
        if (exploded_at < 0.0f && !log.fields_of("thrown_exploded").empty())
            exploded_at = now;
        // The sounds are read in each frame. The volume of 2 tells the countdown's beeps from
        // quieter ones with the same sound.
        for (const audio::PlaySound& s : sounds.fresh(w.world()))
            beeps += s.sound == "S.Beep" && s.volume == 2.0f ? 1 : 0;
    }
    EXPECT_THAT(log.fields_of("pipebomb_detected"), ElementsAre("id=1 threat=1.00"));
    EXPECT_EQ(beeps, 4u);
    // The blast comes five gaps of 0.15 s after the detection, which is 20 of these frames, so the
    // last gap ends in the explosion and not in a fifth beep.
    EXPECT_NEAR(exploded_at - detected_at, 0.75f, 1e-3f);
}

// The cloud logs one explosion when it starts, then three pulses, and the entity has to be gone
// after the last. Forty frames of 0.1 s leave time for all of it.
TEST(Thrown, AMedicCloudPulsesThenVanishes)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    PlayerThrown g = grenade({0, 0, 0}, {0, 0, 0});
    g.spec.medic = weapons::weapon::MedicCloud{10.0f, 3, 1.0f};
    g.resting = true;
    // With the timer nearly out, the cloud starts in the first frame.
    g.timer = 0.01f;
    w.world().spawn(g);
    for (int i = 0; i < 40; ++i)
        w.frame(0.1f);
    EXPECT_THAT(log.fields_of("thrown_exploded"), ElementsAre(HasSubstr(" medic_cloud=true")));
    const auto pulses = log.fields_of("medic_nade_pulse");
    ASSERT_THAT(pulses, SizeIs(3));
    EXPECT_THAT(pulses[0], HasSubstr("pulse=1 of=3 "));
    EXPECT_THAT(pulses[2], HasSubstr("pulse=3 of=3 "));
    EXPECT_THAT(thrown(w), IsEmpty());
}

// The same cloud is set off beside a living and a dead player, both at 50 health, so `dead` alone
// decides whether healing is given.
TEST(Thrown, AMedicCloudHealsAHurtLivingPlayerAndPaysForIt)
{
    struct Case {
        const char* name;
        bool dead;
        std::size_t heals;
    };
    for (const Case c : {Case{"alive", false, 1}, Case{"dead", true, 0}}) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        core::Transform camera;
        // The map point is converted to engine units first; the 0.88 is then added along the
        // engine's Y, which is up.
        camera.translation = world::map::engine_point({50, 0, 0}) + glm::vec3(0.0f, 0.88f, 0.0f);
        w.world().spawn(camera, engine::camera::FlyCamera{});
        game::combat::PlayerHealth health;
        health.health = 50.0f;
        health.dead = c.dead;
        w.world().insert_resource(health);
        w.world().insert_resource(game::dosh::Dosh{100.0f, 0.0f});
        // Opened before the frame, so that the messages written in it are seen.
        test_messages::MessageTail<game::combat::GiveHealth> given;
        PlayerThrown g = grenade({0, 0, 0}, {0, 0, 0});
        g.spec.medic = weapons::weapon::MedicCloud{10.0f, 1, 1.0f};
        g.resting = true;
        g.timer = 0.01f;
        w.world().spawn(g);
        w.frame(0.05f);
        const auto heals = given.fresh(w.world());
        ASSERT_THAT(heals, SizeIs(c.heals));
        // Nothing was given to the dead player, so there is no first element to look at.
        if (c.heals == 0)
            continue;
        EXPECT_EQ(heals[0].source, "medic_nade");
        EXPECT_FLOAT_EQ(heals[0].amount, 10.0f);
        // Healing 10 pays 6 dosh on top of the 100 held.
        EXPECT_FLOAT_EQ(w.world().resource<game::dosh::Dosh>().total, 106.0f);
        EXPECT_THAT(log.fields_of("perk_effect"), ElementsAre(HasSubstr("effect=medic_nade_heal who=self heal=10 reward=6")));
    }
}

// One kill asks for nothing. From two on the reason carries the number of kills, and the chance
// grows, from 0.03 at three to 0.05 at four.
TEST(Blasts, ManyKillsAskForZedTime)
{
    using weapons::projectile::blast_drama;
    EXPECT_FALSE(blast_drama(1));
    EXPECT_EQ(blast_drama(2)->reason, "blast_2");
    EXPECT_FLOAT_EQ(blast_drama(3)->chance, 0.03f);
    EXPECT_EQ(blast_drama(4)->reason, "blast_4");
    EXPECT_FLOAT_EQ(blast_drama(4)->chance, 0.05f);
    EXPECT_FALSE(blast_drama(4)->killer);
    EXPECT_FLOAT_EQ(blast_drama(4)->duration, 0.0f);
}

// The grenade is fired through a request instead of being spawned directly, because the helper's
// grenade has no MapScoped tag; the spawning system has to add it.
TEST(Thrown, GrenadesBelongToTheMap)
{
    ProjectileWorld w;
    weapons::projectile::SpawnPlayerProjectile request;
    request.weapon = "BHMod.Frag";
    // Just the spec is taken from the helper. The request has its own direction.
    request.thrown = grenade({0, 0, 0}, {0, 0, 0}).spec;
    request.direction = {1, 0, 0};
    w.fire(request);
    w.frame(0.05f);
    std::size_t scoped = 0;
    for (const PlayerThrown& g : core::Query<const PlayerThrown&, core::With<world::map_change::MapScoped>>(w.world())) {
        (void)g;
        ++scoped;
    }
    EXPECT_EQ(scoped, 1u);
}

// One thrown explosive at a distance from a scream. Outcome and damage are text because they are
// compared with the logged line.
struct ScreamCase {
    const char* name;
    bool pipe;
    float distance;
    const char* outcome;
    const char* damage;
};

// The damage falls off with distance. For the pipe bomb it is the full 30 at 8 units and 30 * (1 -
// 40 / 200) = 24 at 48 units, which is too weak to destroy it. A frag needs no minimum: at exactly
// 200 it is destroyed with damage 0, and one unit further it is out of range.
TEST(Screams, DestroyWhatTheyReachAndSeeButPipeBombsShrugOffWeakOnes)
{
    const ScreamCase cases[] = {
        {"pipe bomb at 8", true, 8.0f, "disintegrated", "30"},
        {"pipe bomb at 8 + 0.2 R", true, 8.0f + 0.2f * 200.0f, "ignored", "24"},
        {"frag at the edge", false, 200.0f, "disintegrated", "0"},
        {"frag beyond the edge", false, 201.0f, "out_of_range", "0"},
    };
    for (const ScreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        ProjectileWorld w;
        w.world().spawn(c.pipe ? pipe_bomb({c.distance, 0, 0}) : grenade({c.distance, 0, 0}, {0, 0, 0}));
        w.world().write_message(world::door::DoorBlast{{world::door::DoorDamageBy::Kind::Zed, 6}, std::nullopt,
                                                        "siren_scream", {0, 0, 0}, 200.0f, 30.0f, false, false});
        // One millisecond hardly moves the grenade, so the distances on either side of the edge
        // hold.
        w.frame(0.001f);
        const auto lines = log.fields_of("scream_explosive");
        ASSERT_THAT(lines, SizeIs(1));
        EXPECT_THAT(lines[0], HasSubstr(std::string("result=") + c.outcome + " kind=" + (c.pipe ? "pipe" : "frag")));
        EXPECT_THAT(lines[0], HasSubstr(std::string(" damage=") + c.damage + " scream_damage=30 zed=6"));
        // An explosive that ignores the scream or is out of range must still exist afterwards.
        EXPECT_EQ(thrown(w).size(), std::string(c.outcome) == "disintegrated" ? 0u : 1u);
    }
}

// The wall at 100 stands between a rocket at 50 and one at 150. The radius of 300 reaches both, so
// the wall and not the distance saves the second.
TEST(Screams, TwoScreamsDestroyARocketOnceAndWallsShieldIt)
{
    const auto log = havenrun::capture_events();
    ProjectileWorld w;
    PlayerExplosive rocket;
    rocket.weapon = "BHMod.LAW";
    rocket.spec.class_path = "BHMod.LAWProj";
    rocket.spec.life_span = 10.0f;
    rocket.position = {50, 0, 0};
    rocket.id = 1;
    w.world().spawn(rocket);
    // The same object is changed and spawned again; the first rocket keeps its own copy of the
    // earlier values.
    rocket.position = {150, 0, 0};
    rocket.id = 2;
    w.world().spawn(rocket);
    w.wall_at(100.0f);
    for (int i = 0; i < 2; ++i)
        w.world().write_message(world::door::DoorBlast{{}, std::nullopt, "siren_scream", {0, 0, 0}, 300.0f, 30.0f});
    // A blast of the same size from another source must leave no line in the scream log.
    w.world().write_message(world::door::DoorBlast{{}, std::nullopt, "shot", {0, 0, 0}, 300.0f, 30.0f});
    w.frame(0.001f);
    // Two screams against two rockets give three lines, not four: the first rocket is already
    // destroyed when the second scream is handled, although both fall in one frame.
    EXPECT_THAT(log.fields_of("scream_explosive"),
                ElementsAre(HasSubstr("result=disintegrated kind=launched class=BHMod.LAWProj weapon=BHMod.LAW id=1 "),
                            HasSubstr("result=blocked kind=launched class=BHMod.LAWProj weapon=BHMod.LAW id=2 "),
                            HasSubstr("result=blocked kind=launched class=BHMod.LAWProj weapon=BHMod.LAW id=2 ")));
}

} // namespace
} // namespace projectile_tests

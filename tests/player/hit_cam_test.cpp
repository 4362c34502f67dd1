// The hit camera: jars, damage shakes, screams and view shakers, the shake's
// swing over frames, and the shaken pose drawn over the behind view.
#include "player/hit_cam.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"

namespace player::hit_cam {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(HitCamModel, DamageShakesAreCappedAt250)
{
    // A shake gives 30 units of pitch and 0.03 of offset per point of damage: 250 x 30 = 7500 and
    // 250 x 0.03 = 7.5. Uncapped, 300 would give 9000 and 9.
    for (const float amount : {250.0f, 300.0f}) {
        SCOPED_TRACE(amount);
        HitCam cam;
        damage_shake(cam, amount);
        EXPECT_EQ(cam.rot_max, glm::vec3(7500.0f, 0.0f, 0.0f));
        EXPECT_NEAR(cam.rot_time.x, 1.4f, 1e-6f);
        EXPECT_NEAR(cam.offset_max.z, 7.5f, 1e-5f);
    }
}

TEST(HitCamModel, JarDirectionPointsFromTheSourceToThePawn)
{
    // The view looks along served +X (engine -z); the pawn stands at the origin.
    const glm::vec2 forward(1.0f, 0.0f);
    struct Case {
        const char* name;
        // Engine space goes in and view axes come out: x is forward and y is right. A source 2 to
        // the right (engine +x) pushes left, which is y = -1.
        std::optional<glm::vec3> source;
        glm::vec3 want;
    };
    // The last two cases have no direction to normalise. They must give a zero vector, since
    // dividing by a length of 0 would put NaN into the shake.
    const Case cases[] = {
        {"straight ahead", glm::vec3(0.0f, 0.0f, -2.0f), {-1.0f, 0.0f, 0.0f}},
        {"from the right", glm::vec3(2.0f, 0.0f, 0.0f), {0.0f, -1.0f, 0.0f}},
        {"no source", std::nullopt, {0.0f, 0.0f, 0.0f}},
        {"the source on the pawn", glm::vec3(0.0f), {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 got = jar_direction(forward, glm::vec3(0.0f), c.source);
        EXPECT_NEAR(got.x, c.want.x, 1e-6f);
        EXPECT_NEAR(got.y, c.want.y, 1e-6f);
        EXPECT_EQ(got.z, 0.0f);
    }
}

TEST(HitCamModel, AZeroJarBlursButShakesNothing)
{
    HitCam cam;
    const auto events = havenrun::capture_events();
    jar_view(cam, glm::vec3(0.0f), 0.5f, "hit_Other");
    EXPECT_EQ(cam.blur, 0.8f);
    EXPECT_EQ(cam.rot_max, glm::vec3(0.0f));
    // A zero direction gives nothing to swing, hence taken=false. The minus in rot_mag matters in
    // this text match: -0 equals 0 as a float but prints differently.
    EXPECT_THAT(events.fields_of("view_shake"),
                ElementsAre("source=hit_Other dir=(0.00,0.00,0.00) jar=0.50 rot_mag=(-0,0,0) "
                            "offset_mag=(0.0,0.0,0.0) taken=false blur=2s"));
}

TEST(HitCamModel, AShakeSwingsBackAndStops)
{
    HitCam cam;
    // Amplitude 3 at 100 units a second: a tick of 0.01 s moves 1 unit, so the path runs 1, 2, 3
    // and turns on the third tick.
    shake_offset(cam, {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 100.0f}, glm::vec3(3.0f));
    std::vector<float> path;
    for (int i = 0; i < 20; ++i) {
        tick(cam, 0.01f);
        path.push_back(cam.shake_offset.z);
    }
    EXPECT_NEAR(path[0], 1.0f, 1e-5f);
    EXPECT_NEAR(path[2], 3.0f, 1e-5f) << "reaches its amplitude and flips";
    EXPECT_LT(*std::min_element(path.begin(), path.end()), -1.0f) << "swings back the other way";
    EXPECT_LT(std::abs(path.back()), 2.0f) << "each reversal shrinks the swing";
    for (int i = 0; i < 1000; ++i)
        tick(cam, 0.01f);
    EXPECT_EQ(cam.offset_rate, glm::vec3(0.0f)) << "stops once the reversal budget is spent";
    EXPECT_EQ(cam.shake_offset.z, 0.0f);
}

TEST(HitCamModel, BlurFadesAndEndsEveryShake)
{
    HitCam cam;
    jar_view(cam, {1.0f, 0.0f, 0.0f}, 1.0f, "test");
    // The blur starts at 0.8 and fades over 2 s, so half is left after one second and none after
    // two.
    tick(cam, 1.0f);
    EXPECT_NEAR(cam.blur, 0.4f, 1e-6f);
    const auto events = havenrun::capture_events();
    tick(cam, 1.0f);
    EXPECT_EQ(cam.blur, 0.0f);
    // The blur also bounds the shake's life: when it reaches zero the rates are cleared too,
    // whatever swing was left.
    EXPECT_EQ(cam.rot_rate, glm::vec3(0.0f));
    EXPECT_THAT(events.fields_of("hit_blur"), ElementsAre("end=true reason=faded"));
}

TEST(HitCamModel, ScreamsReplaceTheAmbientShakeButNeverLowerTheBlur)
{
    SirenScreamShake strong;
    strong.origin = glm::vec3(0.0f, 0.0f, -2.0f); // 100 served units away
    strong.radius = 500.0f;
    strong.rot_mag = glm::vec3(100.0f);
    strong.offset_mag = glm::vec3(10.0f);
    strong.shake_time = 2.0f;
    strong.effect_scalar = 1.0f;
    // The minimum lifts the falloff. At 100 of 500 units the falloff is 1 - 100 / 500 = 0.8, and
    // with 0.5 here the scale runs from 0.5 near the rim to 1 at the origin.
    strong.min_effect_scale = 0.5f;
    strong.blur_scale = 1.0f;
    SirenScreamShake weak = strong;
    weak.effect_scalar = 0.1f;

    HitCam cam;
    const auto events = havenrun::capture_events();
    const auto first = scream_shake(cam, strong, glm::vec3(0.0f), false, 1.0f);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->scale, 0.9f, 1e-6f); // (1 - 0.5) x 0.8 + 0.5
    const auto second = scream_shake(cam, weak, glm::vec3(0.0f), false, 1.0f);
    ASSERT_TRUE(second);
    // The amplitude is overwritten, not added and not kept at the larger value: it is 100 times
    // the second scale, with nothing left of the 90 from the first scream.
    EXPECT_NEAR(cam.ambient_rot.amplitude.x, 100.0f * second->scale, 1e-4f) << "the weaker scream replaces";
    EXPECT_NEAR(cam.blur, 0.8f, 1e-6f) << "its blur does not lower the stronger one";

    const auto blocked = scream_shake(cam, strong, glm::vec3(0.0f), true, 1.0f);
    ASSERT_TRUE(blocked);
    EXPECT_NEAR(blocked->scale, 0.2f, 1e-6f) << "a quarter of the scale and no minimum behind a wall";

    SirenScreamShake edge = strong;
    // Distance equals radius, so the falloff is 0, yet the minimum would still lift the scale to
    // 0.5. The range test must therefore come first and count the rim as outside.
    edge.radius = 100.0f;
    EXPECT_FALSE(scream_shake(cam, edge, glm::vec3(0.0f), false, 1.0f)) << "exactly at the radius does nothing";
    EXPECT_EQ(events.count("view_shake"), 3u);
}

TEST(HitCamModel, CameraRotatorsRoundTrip)
{
    for (const auto& [yaw, pitch] : std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {1.0f, 0.3f}, {-2.5f, -0.7f}}) {
        const glm::quat rotation = engine::camera::camera_rotation(yaw, pitch);
        const glm::quat back = rotator_rotation(camera_rotator(rotation));
        // A quaternion and its negative are the same turn, so the size of the dot product is
        // compared, not the components.
        EXPECT_GT(std::abs(glm::dot(rotation, back)), 0.99999f) << yaw << " " << pitch;
    }
    // Pitch up is positive in both.
    EXPECT_GT(camera_rotator(engine::camera::camera_rotation(0.0f, 0.3f)).x, 3000.0f);
}

// The plugin in a small app: one main camera, scripted hurts.
struct HitCamApp {
    core::App app;
    core::Entity camera;

    HitCamApp()
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(HitCamPlugin{});
        camera = app.world().spawn(core::Transform{glm::vec3(0.0f, 1.0f, 0.0f)}, engine::camera::FlyCamera{});
    }
    void frame(float seconds = 0.05f)
    {
        // The clock moves before the update, so the time passed counts for this very frame.
        app.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app.update();
    }
    // This only queues the message; the next frame() acts on it. The source is 5 ahead of the
    // camera at the camera's own height, so the jar points to (-1, 0, 0).
    void hurt(float amount, bool bile = false)
    {
        app.world().write_message(game::combat::PlayerHurt{glm::vec3(0.0f, 1.0f, -5.0f), amount, bile,
                                                           game::combat::HurtType::ZombieMelee});
    }
    const HitCam& cam() { return app.world().resource<HitCam>(); }
};

TEST(HitCamSystems, OneJarPerTenthOfASecond)
{
    HitCamApp run;
    run.frame();
    const auto events = havenrun::capture_events();
    run.hurt(5.0f);
    run.frame(0.05f);
    // This comes 0.05 s after the first hurt: too soon for another jar, but the damage shake has
    // no such wait. That makes three lines, one jar and two shakes, with 5 x 30 = 150 and 20 x 30
    // = 600.
    run.hurt(20.0f);
    run.frame(0.05f);
    const auto shakes = events.fields_of("view_shake");
    ASSERT_EQ(shakes.size(), 3u);
    EXPECT_THAT(shakes[0], HasSubstr("source=hit_ZombieMelee dir=(-1.00,0.00,0.00) jar=0.60"));
    EXPECT_THAT(shakes[1], HasSubstr("source=damage_shake damage=5 rot_mag=(150,0,0)"));
    EXPECT_THAT(shakes[2], HasSubstr("source=damage_shake damage=20 rot_mag=(600,0,0) offset_mag=(0,0,0.60) taken=true"));
}

TEST(HitCamSystems, BileJarsTheViewAgain)
{
    HitCamApp run;
    run.frame();
    const auto events = havenrun::capture_events();
    run.hurt(2.0f, true);
    run.frame();
    const auto shakes = events.fields_of("view_shake");
    // An ordinary hurt gives two lines, a jar and a damage shake. Bile adds its own jar in the
    // same frame, so the wait of a tenth of a second does not hold it back.
    ASSERT_EQ(shakes.size(), 3u);
    EXPECT_THAT(shakes[2], HasSubstr("source=bile"));
    EXPECT_THAT(shakes[2], HasSubstr("jar=0.35"));
}

TEST(HitCamSystems, ADeathEndsTheShake)
{
    HitCamApp run;
    run.app.insert_resource(game::combat::PlayerHealth{});
    run.frame();
    run.hurt(50.0f);
    run.frame();
    EXPECT_GT(run.cam().blur, 0.0f);
    // The death is seen from the counter going from 0 to 1; the dead flag is not touched here.
    run.app.world().resource_mut<game::combat::PlayerHealth>().deaths = 1;
    const auto events = havenrun::capture_events();
    run.frame();
    EXPECT_EQ(run.cam().blur, 0.0f);
    EXPECT_THAT(events.fields_of("hit_blur"), ElementsAre("end=true reason=player_died"));
}

TEST(HitCamSystems, ViewShakersFollowTheirEvents)
{
    HitCamApp run;
    world::events::MapEvents map;
    world::events::ViewShaker shaker;
    shaker.name = "Shaker1";
    shaker.class_name = "ViewShaker";
    shaker.tag = "Quake";
    shaker.radius = 1000.0f;
    shaker.rot_mag = {0.0f, 0.0f, 10.0f};
    shaker.rot_rate = {0.0f, 0.0f, 100.0f};
    shaker.rot_time = 3.0f;
    map.view_shakers.push_back(shaker);
    run.app.insert_resource(std::move(map));
    run.frame();
    const auto events = havenrun::capture_events();
    const auto fire = [&](bool trigger, bool from_host) {
        world::events::MapEventFired event;
        // The shaker's tag is Quake, so the event must match it whatever the case of the letters.
        event.name = "quake";
        event.trigger = trigger;
        event.from_host = from_host;
        run.app.world().write_message(event);
        run.frame();
    };
    fire(false, false); // an untrigger never shakes
    fire(true, true);   // from the host, without replication
    EXPECT_EQ(events.count("view_shake"), 0u);
    fire(true, false);
    const auto shakes = events.fields_of("view_shake");
    ASSERT_EQ(shakes.size(), 1u);
    // The distance of 6 is not the camera's height of 50 units: it is the 0.12 (x 50 = 6) that the
    // scream tests below use as their height.
    EXPECT_THAT(shakes[0], HasSubstr("source=view_shaker clock=0.000 shaker=Shaker1 class=ViewShaker event=quake "
                                     "distance_gu=6 radius=1000.0 inside=true taken=true rot_mag=[0.0, 0.0, 10.0]"));
}

TEST(HitCamSystems, ScreamBehindAWallIsBlocked)
{
    HitCamApp run;
    world::physics::PhysicsWorld physics;
    // The wall lies between z = -1.2 and -1.0, across the line from the view at z = 0 to the
    // scream at z = -2. The scream is 100 units off, well within its radius of 500, so it is still
    // logged.
    test_worlds::SoupBuilder().box({-5.0f, -5.0f, -1.2f}, {5.0f, 5.0f, -1.0f}).add_to(physics);
    run.app.insert_resource(std::move(physics));
    run.frame();
    SirenScreamShake scream;
    scream.origin = glm::vec3(0.0f, 0.12f, -2.0f);
    scream.radius = 500.0f;
    scream.effect_scalar = 1.0f;
    scream.shake_time = 1.0f;
    const auto events = havenrun::capture_events();
    run.app.world().write_message(scream);
    run.frame();
    EXPECT_THAT(events.fields_of("view_shake"), ElementsAre(HasSubstr("blocked=true")));
}

TEST(HitCamSystems, HitCamLinesOnlyEveryTenthFrame)
{
    HitCamApp run;
    run.frame();
    run.hurt(50.0f);
    const auto events = havenrun::capture_events();
    for (int i = 0; i < 10; ++i)
        run.frame(0.01f);
    EXPECT_EQ(events.count("hit_cam"), 1u);
}

TEST(HitCamSystems, TheShakeIsDrawnAndTakenOffAgain)
{
    HitCamApp run;
    run.frame();
    run.hurt(100.0f);
    run.frame(0.02f);
    const auto& global = *run.app.world().get<core::GlobalTransform>(run.camera);
    const auto& local = *run.app.world().get<core::Transform>(run.camera);
    EXPECT_NE(global.matrix, local.compute_matrix()) << "shaken after propagation";
    EXPECT_EQ(local.translation, glm::vec3(0.0f, 1.0f, 0.0f)) << "the local transform is never shaken";
    // The First schedule alone takes the shake off, so a new frame starts from the unshaken pose
    // and shakes cannot pile up from frame to frame.
    run.app.world().run_schedule(core::First);
    EXPECT_EQ(run.app.world().get<core::GlobalTransform>(run.camera)->matrix, local.compute_matrix());
}

TEST(HitCamSystems, TheShakeMovesTheBehindView)
{
    HitCam cam;
    // At 50 units to one engine unit this is 10 / 50 = 0.2. The view's z axis is the engine's y
    // here, so the height goes from 2.0 to 2.2.
    cam.shake_offset = {0.0f, 0.0f, 10.0f}; // 10 units up, view axes
    const glm::vec3 behind(3.0f, 2.0f, 1.0f);
    const auto pose = shake_pose(cam, behind, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->translation.y, 2.2f, 1e-5f) << "moved from where the behind view put it";
    EXPECT_NEAR(pose->translation.x, 3.0f, 1e-5f);
}

// While the view follows someone else, or there is no one camera to shake, a
// scream's ambient shake still falls off on time and ends.
TEST(HitCamSystems, TheAmbientShakeEndsWhileNoCameraIsShaken)
{
    enum class Away { OtherViewTarget, NoMainCamera };
    for (const Away away : {Away::OtherViewTarget, Away::NoMainCamera}) {
        HitCamApp run;
        run.frame();
        SirenScreamShake scream;
        scream.origin = glm::vec3(0.0f, 0.12f, -2.0f);
        scream.radius = 500.0f;
        scream.effect_scalar = 1.0f;
        scream.rot_mag = glm::vec3(100.0f);
        scream.rot_rate = 5.0f;
        // There is 0.1 s of shake and 0.1 s of fade; the six frames below add up to 0.3 s, more
        // than both together.
        scream.shake_time = 0.1f;
        scream.shake_fade_time = 0.1f;
        run.app.world().write_message(scream);
        run.frame();
        // Without this the last check would also pass for a shake that never began.
        ASSERT_TRUE(run.cam().ambient);
        if (away == Away::OtherViewTarget) {
            engine::view_target::ViewTarget view;
            view.target = run.app.world().spawn_empty();
            run.app.insert_resource(std::move(view));
        } else {
            run.app.world().despawn(run.camera);
        }
        for (int i = 0; i < 6; ++i)
            run.frame(0.05f);
        EXPECT_FALSE(run.cam().ambient) << (away == Away::OtherViewTarget ? "view target" : "no camera");
    }
}

} // namespace
} // namespace player::hit_cam

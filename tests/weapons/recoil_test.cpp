// Recoil: the kick a shot adds, and how the buffer turns the main camera over
// the window after the latest shot, frame by frame on a manual clock.
#include "weapons/weapon/recoil.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace weapons::firing {
namespace {

using engine::camera::FlyCamera;

// Sets only what the kick and its window are computed from; the other fields keep their defaults,
// so a test adds just the one it is about.
weapon::FireMode kicking_mode(float vertical, float horizontal)
{
    weapon::FireMode mode;
    mode.max_vertical_recoil = vertical;
    mode.max_horizontal_recoil = horizontal;
    mode.recoil_rate = 0.1f;
    return mode;
}

TEST(ShotKick, DrawsHealthSpeedAndPerk)
{
    // The first three draws of the fresh generator are 0.497744, 0.892351 and
    // 0.207387: the last one below 0.5 turns the yaw to the left.
    struct Case {
        const char* name;
        weapon::FireMode mode;
        float speed_gu;
        float health;
        float perk;
        RecoilKick want;
    };
    weapon::FireMode right_only = kicking_mode(300, 100);
    right_only.recoil_right_only = true;
    weapon::FireMode moving = kicking_mode(0, 0);
    moving.recoil_velocity_scale = 0.5f;
    // The drawn pitch lies between half and all of the maximum: 150 + 0.497744 × 150 = 224.66. The
    // wound term is 500 ÷ health, 10 at health 50, giving 234.66. The yaw draw is 50 + 0.892351 ×
    // 50 = 94.62; it is negated for a left turn before the 10 is added, giving -84.62.
    const Case cases[] = {
        {"no kick at full health adds the wound term", kicking_mode(0, 0), 0, 100, 1, {5, 5}},
        {"health 50 adds 10 to both", kicking_mode(0, 0), 0, 50, 1, {10, 10}},
        {"health 0 counts as 1", kicking_mode(0, 0), 0, 0, 1, {500, 500}},
        {"drawn kick at health 50", kicking_mode(300, 100), 0, 50, 1, {234.66161f, -84.617537f}},
        {"right-only keeps the yaw positive", right_only, 0, 50, 1, {234.66161f, 104.61754f}},
        {"speed term before the wound term", moving, 200, 50, 1, {110, 110}},
        {"perk factor scales the whole kick", kicking_mode(0, 0), 0, 50, 0.5f, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Weapons for each case restarts the random generator, so every case sees the same
        // draws whatever ran before it.
        weapon::Weapons weapons;
        const RecoilKick kick = shot_kick(weapons, c.mode, c.speed_gu, c.health, c.perk);
        EXPECT_NEAR(kick.pitch, c.want.pitch, 1e-3f);
        EXPECT_NEAR(kick.yaw, c.want.yaw, 1e-3f);
    }
}

TEST(RecoilWindow, FollowsAChangedFireRate)
{
    weapon::FireMode mode = kicking_mode(0, 0);
    mode.base_fire_rate = 0.2f;
    // The window scales with the fire rate: 0.1 × 0.1 ÷ 0.2 = 0.05. A fire rate of 0 must leave
    // the window at its base length of 0.1, not shrink it to nothing.
    mode.fire_rate = 0.1f; // a perk doubled the rate: the window halves
    EXPECT_FLOAT_EQ(recoil_window(mode), 0.05f);
    mode.fire_rate = 0.0f;
    EXPECT_FLOAT_EQ(recoil_window(mode), 0.1f);
}

TEST(RecoilTurn, SharesOfTheWindowAndClearing)
{
    struct Case {
        const char* name;
        Recoil recoil;
        float dt;
        float now;
        RecoilKick want_turn;
        float want_buffer_pitch;
    };
    // A turn is buffer × dt ÷ window, so 400 × 0.01 ÷ 0.1 = 40, and the buffer is not reduced by
    // it. The end itself still turns: 1.0 + 0.5 = 1.5 is exact in binary, so that case does not
    // hang on rounding. A window of 0 has to be handled before the division.
    const Case cases[] = {
        {"inside the window a share of the buffer", {400, -100, 1.0f, 0.1f}, 0.01f, 1.05f, {40, -10}, 400},
        {"at the window's end still turning", {400, 0, 1.0f, 0.5f}, 0.25f, 1.5f, {200, 0}, 400},
        {"after the window the buffer clears", {400, -100, 1.0f, 0.1f}, 0.01f, 1.2f, {0, 0}, 0},
        {"speed 0 never turns and clears", {400, 50, 1.0f, 0.0f}, 0.01f, 1.0f, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // recoil_turn clears the buffer in place, so it works on a copy of the constant case.
        Recoil recoil = c.recoil;
        const RecoilKick turn = recoil_turn(recoil, c.dt, c.now);
        EXPECT_NEAR(turn.pitch, c.want_turn.pitch, 1e-3f);
        EXPECT_NEAR(turn.yaw, c.want_turn.yaw, 1e-3f);
        EXPECT_EQ(recoil.buffer_pitch, c.want_buffer_pitch);
    }
}

TEST(RecoilTurn, PitchStopsAtTheLimitWhileYawTurns)
{
    FlyCamera camera;
    camera.pitch = engine::camera::PITCH_LIMIT;
    core::Transform transform;
    turn_camera(camera, transform, {0.01f, 0.02f});
    EXPECT_EQ(camera.pitch, engine::camera::PITCH_LIMIT);
    // A positive recoil yaw lowers the camera's yaw, so the sign flips here. The transform is
    // rebuilt from both angles and must follow the clamped pitch.
    EXPECT_FLOAT_EQ(camera.yaw, -0.02f);
    const glm::quat want = engine::camera::camera_rotation(camera.yaw, camera.pitch);
    EXPECT_NEAR(glm::dot(transform.rotation, want), 1.0f, 1e-6f);
}

TEST(RecoilTurn, EventFields)
{
    EXPECT_EQ(recoil_turn_fields({400.4f, -99.6f, 2.0f, 0.09f}), "buffer_pitch=400 buffer_yaw=-100 speed=0.090");
}

// The recoil system on the main camera, one frame of 1/64 s at a time.
class ApplyRecoilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.insert_resource(core::ManualClock{});
        app_.init_resource<Recoil>();
        app_.add_systems(core::Update, core::systems(apply_recoil));
        camera_ = app_.world().spawn(FlyCamera{}, core::Transform{});
        // This first update runs before the clock has been advanced, so that each later frame adds
        // exactly one step.
        app_.update();
    }
    void frame()
    {
        // 15,625,000 ns is 1/64 s, which a float holds exactly; the times add up without rounding,
        // and tests can rely on a frame landing on the window's edge.
        app_.world().resource_mut<core::ManualClock>().advance(core::Duration{15'625'000});
        app_.update();
    }
    float now() { return app_.world().resource<core::Time<>>().elapsed_seconds(); }
    Recoil& recoil() { return app_.world().resource_mut<Recoil>(); }
    const FlyCamera& camera() { return *app_.world().get<FlyCamera>(camera_); }

    // Declared before the app, so the capture is running when the app is built and is destroyed
    // after it.
    havenrun::EventCapture events_;
    core::App app_;
    core::Entity camera_ = core::Entity::placeholder();
};

TEST_F(ApplyRecoilTest, OneShotTurnsThePitchByItsKick)
{
    add_recoil(recoil(), {400, 0}, now(), 0.1f);
    const float share = 400.0f * ROTATOR_TO_RAD / 6.4f; // one frame of the window
    // The 0.1 s window is 6.4 frames long. Six frames turn the camera by 6 ÷ 6.4 of the kick and
    // the seventh, at about 0.109 s, only clears the buffer. The total may thus fall short by part
    // of a frame's share, which sets the tolerance below.
    for (int i = 0; i < 7; ++i)
        frame();
    EXPECT_NEAR(camera().pitch, 0.0383f, share);
    EXPECT_EQ(recoil().buffer_pitch, 0.0f); // the first frame after the window cleared it
    const float after = camera().pitch;
    frame();
    EXPECT_EQ(camera().pitch, after);
    EXPECT_EQ(events_.count("recoil_turn"), 0u); // fewer than 0.25 s of recoil frames
}

TEST_F(ApplyRecoilTest, LogsAtMostOncePerQuarterSecondOfRecoil)
{
    // Idle frames first: time without recoil must not count towards the quarter second between log
    // lines.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(events_.count("recoil_turn"), 0u);
    add_recoil(recoil(), {64, -64}, now(), 1.0f);
    // A window of 1 s is exactly 64 frames, the last of them on its edge, so the whole kick is
    // turned and four log lines appear. The remaining frames show that nothing is added
    // afterwards.
    for (int i = 0; i < 70; ++i)
        frame();
    EXPECT_THAT(events_.fields_of("recoil_turn"),
                ::testing::Each(::testing::Eq("buffer_pitch=64 buffer_yaw=-64 speed=1.000")));
    EXPECT_EQ(events_.count("recoil_turn"), 4u);
    EXPECT_NEAR(camera().pitch, 64.0f * ROTATOR_TO_RAD, 1e-5f);
    EXPECT_NEAR(camera().yaw, 64.0f * ROTATOR_TO_RAD, 1e-5f);
}

} // namespace
} // namespace weapons::firing

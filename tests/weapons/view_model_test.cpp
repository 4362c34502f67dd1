// The first-person view model: iron-sight zoom and fields of view, the tween
// before an animation runs, what follows a finished one-shot, looping notifies
// and the bone frames published for the effects.
#include "view_model_fixture.hpp"

#include "base/event_log.hpp"
#include "weapons/weapon/animate.hpp"
#include "weapons/weapon/input.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace weapons::weapon::animate {
namespace {

using namespace weapons::weapon::testing;

// Each case makes its own mesh store, so nothing built for one row is shared with the next.
struct Fixture {
    core::Assets<render::gpu::Mesh> meshes;
};

TEST(ViewModelZoom, MovesToTheTargetAndLogsTheArrivalOnce)
{
    struct Case {
        const char* name;
        float zoom_time;
        float dt;
        int frames;
        float want_zoom;
        std::size_t want_logs;
    };
    // With a zoom time of 0.25 a frame of 0.1 seconds moves 0.4 of the way. Two frames reach 0.8,
    // the third would reach 1.2 and stops at 1, and frames four and five must not log the arrival
    // again.
    const Case cases[] = {
        {"zoom time 0 ends in one frame", 0.0f, 0.016f, 1, 1.0f, 1},
        {"a quarter second takes its share per frame", 0.25f, 0.1f, 2, 0.8f, 0},
        {"the target is kept once reached", 0.25f, 0.1f, 5, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        WeaponDef weapon = synthetic_weapon(f.meshes);
        weapon.iron_sights = IronSights{};
        Weapons weapons = holding(std::move(weapon));
        weapons.aiming = true;
        weapons.zoom_time = c.zoom_time;
        // Capturing starts before the first step because a zoom time of 0 arrives, and logs, in
        // that very step.
        const auto events = havenrun::capture_events();
        for (int i = 0; i < c.frames; ++i)
            step_zoom(weapons, c.dt);
        EXPECT_NEAR(weapons.zoom, c.want_zoom, 1e-6f);
        EXPECT_EQ(events.count("iron_sights_zoom_done"), c.want_logs);
        if (c.want_logs == 1)
            EXPECT_EQ(events.fields_of("iron_sights_zoom_done")[0], "aiming=true");
    }
}

TEST(ViewModelFov, IronSightsInterpolateAndTheWeaponCameraIsVerticalAt43)
{
    Fixture f;
    WeaponDef plain = synthetic_weapon(f.meshes);
    plain.display_fov = 70.0f;
    WeaponDef sighted = plain;
    // The first two numbers are the aimed fields of view, 75 for the world and 55 for the weapon.
    // The copy keeps the hip value of 70 for the weapon.
    sighted.iron_sights = IronSights{75.0f, 55.0f, 0.25f, 0.2f, "Idle"};
    struct Case {
        const char* name;
        WeaponDef weapon;
        float zoom;
        float want_view, want_display;
    };
    // Both values move in a straight line with the zoom: half way from 90 to 75 is 82.5, and from
    // 70 to 55 is 62.5. A weapon without iron sights keeps its hip values even at zoom 1.
    const Case cases[] = {
        {"hip", sighted, 0.0f, 90.0f, 70.0f},
        {"fully aimed", sighted, 1.0f, 75.0f, 55.0f},
        {"half way", sighted, 0.5f, 82.5f, 62.5f},
        {"no aiming mode ignores the zoom", plain, 1.0f, 90.0f, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = holding(c.weapon);
        weapons.zoom = c.zoom;
        const ViewFovs fovs = view_fovs(weapons, 90.0f);
        EXPECT_FLOAT_EQ(fovs.view, c.want_view);
        EXPECT_FLOAT_EQ(fovs.display, c.want_display);
    }
    // The given angle is horizontal and the camera wants the vertical one in radians. At 4:3 the
    // tangent of the half angle shrinks by 0.75: for 90 degrees tan 45 is 1, which leaves 2 *
    // atan(0.75).
    EXPECT_NEAR(weapon_camera_fov_y(90.0f), 2.0f * std::atan(0.75f), 1e-6f);
    EXPECT_NEAR(weapon_camera_fov_y(70.0f), 0.96713805f, 1e-5f);
}

TEST(ViewModelTween, HoldsFrameZeroAndAdvancesByTheOvershootOnly)
{
    Fixture f;
    Weapons weapons = holding(synthetic_weapon(f.meshes));
    input::play_weapon_anim(weapons, "Fire", 1.0f, false, 0.0f);
    // A tween needs a last pose, and it must belong to the weapon in hand. Three bones match the
    // model, and index 0 is the current weapon. Without both there would be nothing to blend from.
    weapons.pose = std::vector<render::skinned::BonePose>(3);
    weapons.pose_weapon = 0;
    input::play_weapon_anim(weapons, "Idle", 1.0f, true, 0.2f);
    ASSERT_TRUE(weapons.tween_pose);
    const float steps[] = {0.15f, 0.15f, 0.1f};
    const float want_frames[] = {0.0f, 0.0f, 30.0f * 0.05f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        advance_animation(weapons, tween_advance(weapons, steps[i]));
        EXPECT_NEAR(weapons.anim_frame, want_frames[i], 1e-4f);
    }
    EXPECT_FALSE(weapons.tween_pose);
}

TEST(ViewModelFollowUp, ChoosesWhatPlaysAfterAOneShotEnds)
{
    struct Case {
        const char* name;
        bool delayed_projectile;
        std::uint32_t ammo;
        WeaponAction action;
        std::string want_anim;
        float want_speed;
    };
    // The end animation runs at twice 30, so 60. Select after a delayed projectile needs
    // ammunition left, which is why the third row with 0 falls back to the end animation. During a
    // select action nothing follows, and fire stays as the current animation.
    const Case cases[] = {
        {"the fire end animation at its rate", false, 10, ActionIdle{}, "fireend", 60.0f},
        {"select after a delayed-projectile shot with ammunition", true, 10, ActionIdle{}, "select", 30.0f * 1.3636f},
        {"the fire end animation when no ammunition is left", true, 0, ActionIdle{}, "fireend", 60.0f},
        {"select, put-down and grenade hold the last frame", false, 10, ActionSelect{}, "fire", 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        WeaponDef weapon = synthetic_weapon(f.meshes);
        weapon.ammo = Ammo{c.ammo, 0};
        // A spawn delay above zero is what makes this a delayed-projectile weapon.
        if (c.delayed_projectile)
            weapon.fire_modes[0].spawn_delay = 0.1f;
        Weapons weapons = holding(std::move(weapon));
        input::play_weapon_anim(weapons, "Fire", 1.0f, false, 0.0f);
        weapons.action = c.action;
        const auto events = havenrun::capture_events();
        // One second is 30 frames, far past the ten of the sequence, so the shot surely ends in
        // this single step.
        advance_animation(weapons, 1.0f);
        EXPECT_EQ(weapons.anim_name, c.want_anim);
        EXPECT_NEAR(weapons.anim_speed, c.want_speed, 1e-3f);
        ASSERT_EQ(events.count("weapon_anim_end"), 1u);
        // The space after fire keeps the text from also matching fireend. The event must name the
        // animation that ended, not the one that follows.
        EXPECT_NE(events.fields_of("weapon_anim_end")[0].find("anim=fire "), std::string::npos);
        // Frames count from 0, so the last one held of ten is 9.
        EXPECT_NE(events.fields_of("weapon_anim_end")[0].find("held_frame=9.0 frames=10"), std::string::npos);
    }
    // With no follow-up the idle animation plays.
    Fixture f;
    WeaponDef weapon = synthetic_weapon(f.meshes);
    // No sequence has this name, so the shot has no follow-up and the looping idle takes over.
    weapon.fire_modes[0].end_anim = "none";
    Weapons weapons = holding(std::move(weapon));
    input::play_weapon_anim(weapons, "Fire", 1.0f, false, 0.0f);
    advance_animation(weapons, 1.0f);
    EXPECT_EQ(weapons.anim_name, "idle");
    EXPECT_TRUE(weapons.anim_looping);
}

TEST(ViewModelLoop, AWrapFiresTheNotifiesOfBothParts)
{
    Fixture f;
    // Frames 0 (never played), 2 and 9 of the ten-frame idle.
    Weapons weapons =
        holding(synthetic_weapon(f.meshes, false, {sound_notify("Snd.AtZero", 0.0f), sound_notify("Snd.Two", 0.2f),
                                                   sound_notify("Snd.Nine", 0.9f)}));
    input::play_weapon_anim(weapons, "Idle", 1.0f, true, 0.0f);
    // Both frames are set to 8 so the next step covers only what lies after frame 8, and no
    // earlier notify is due.
    weapons.anim_frame = 8.0f;
    weapons.anim_prev_frame = 8.0f;
    // Four frames from 8 give 12, less the ten of the sequence 2. The stretch falls into a tail
    // holding frame 9 and a head reaching frame 2, so Nine must sound before Two.
    advance_animation(weapons, 4.0f / 30.0f); // to frame 12: wraps to 2
    EXPECT_NEAR(weapons.anim_frame, 2.0f, 1e-4f);
    ASSERT_EQ(weapons.sounds.size(), 2u);
    EXPECT_EQ(weapons.sounds[0].sound, "Snd.Nine");
    EXPECT_EQ(weapons.sounds[1].sound, "Snd.Two");
    EXPECT_FLOAT_EQ(weapons.sounds[0].volume, 0.7f);
    // The notify was built with radius 0, which comes out as 300.
    EXPECT_FLOAT_EQ(weapons.sounds[0].radius, 300.0f);
    EXPECT_EQ(weapons.sounds[0].slot, audio::SoundSlot::None);
    // Several frame counts in one step still wrap by the remainder.
    weapons.sounds.clear();
    advance_animation(weapons, 25.0f / 30.0f); // 2 + 25 = 27: wraps to 7
    EXPECT_NEAR(weapons.anim_frame, 7.0f, 1e-3f);
}

TEST(ViewModelSockets, TwoHandsPublishTheirFramesInHandOrder)
{
    Fixture f;
    Weapons weapons = holding(synthetic_weapon(f.meshes, true));
    input::play_weapon_anim(weapons, "Idle", 1.0f, true, 0.0f);
    std::vector<render::skinned::BonePose> poses;
    const auto points = pose_current_weapon(weapons, poses);
    // One point for each corner of the only triangle, while the poses count the three bones.
    ASSERT_EQ(points.size(), 3u);
    ASSERT_EQ(poses.size(), 3u);
    // The camera 1 engine unit up, looking along -Z (served +X); no offset.
    const core::Transform camera = core::Transform::from_translation({0.0f, 1.0f, 0.0f});
    // One engine unit is 50 model units, so a camera raised by 1 puts the tip at height 50. The
    // shell bone sits 2 above the root and 5 ahead, hence (5, 0, 52).
    const auto sockets = hand_sockets(weapons.weapons[0], poses, glm::vec3{0.0f}, camera);
    ASSERT_EQ(sockets.size(), 2u);
    // The optional frames are read below, so all three must exist first.
    ASSERT_TRUE(sockets[0].tip && sockets[0].shell && sockets[1].tip);
    EXPECT_FALSE(sockets[1].shell) << "the second hand has no shell bone";
    rs::expect_vec_near(sockets[0].tip->position, {10.0f, 0.0f, 50.0f}, 1e-3f);
    rs::expect_vec_near(sockets[0].shell->position, {5.0f, 0.0f, 52.0f}, 1e-3f);
    rs::expect_vec_near(sockets[0].tip->x_axis, {1.0f, 0.0f, 0.0f}, 1e-5f);
    EXPECT_EQ(format_socket(sockets[0].tip), "(10.0, 0.0, 50.0) x_axis=(1.00, 0.00, 0.00)");
    EXPECT_EQ(format_socket(std::nullopt), "none");
    // Posing also records whose pose this is, which a later tween checks before it blends.
    EXPECT_EQ(weapons.pose_weapon, 0u);
}

TEST(ViewModelOffset, TheZoomPullsTheWeaponToTheCameraAndTheBobAddsDamped)
{
    Fixture f;
    WeaponDef weapon = synthetic_weapon(f.meshes);
    weapon.view_offset = {0.2f, -0.1f, -0.3f};
    const glm::vec3 hip = view_offset(weapon, 0.0f, 90.0f);
    EXPECT_NEAR(hip.x, 0.2f, 1e-6f);
    EXPECT_NEAR(hip.z, -0.3f, 1e-6f);
    // The offset grows as the view narrows: 45 degrees instead of 90 doubles it, and zoom 0.5
    // keeps half, so x is 0.2 * 2 * 0.5 = 0.2.
    const glm::vec3 half = view_offset(weapon, 0.5f, 45.0f);
    EXPECT_NEAR(half.x, 0.2f, 1e-6f) << "twice the scale at half the field of view, half of it zoomed away";
    // Full zoom must give exactly zero, so this compares without a tolerance.
    EXPECT_EQ(view_offset(weapon, 1.0f, 90.0f), glm::vec3(0.0f));
    // The x and z parts share one factor: 1 gives -1.04 and 0.5 gives -0.52. The y part is damped
    // less, 0.55 * 0.96 + 0.45 = 0.978, and comes to (0.978 - 2) * 2 + 0.25 = -1.794.
    const glm::vec3 bob = bob_vector({1.0f, 0.0f, 0.5f}, 2.0f, 0.25f, 0.96f);
    EXPECT_NEAR(bob.x, -1.04f, 1e-5f);
    EXPECT_NEAR(bob.y, (0.55f * 0.96f + 0.45f - 2.0f) * 2.0f + 0.25f, 1e-5f);
    EXPECT_NEAR(bob.z, -0.52f, 1e-5f);
}

} // namespace
} // namespace weapons::weapon::animate

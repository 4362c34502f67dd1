// The aim bend, the weapon bone, the held weapon and its tip, worked on the
// two-bone model (the root at the origin, the arm 10 units along x).
#include "body_support.hpp"

#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

namespace player::body::animate {
namespace {

using render::skinned::testing::expect_vec_near;
using testing::body_of;

// Tests compare the images of vectors, not quaternion components, so q and -q, which are the same
// rotation, count as equal.
glm::vec3 turned(const render::skinned::Quat& q, glm::vec3 v)
{
    return render::skinned::rotate(q, v);
}

// two_bone_model takes its mesh by value, so the scale has to be set before the model is built.
// body_of runs first for the fields that do not depend on the mesh, such as weapon_bone = 1, and
// its model is then replaced.
load::BodyModel scaled_body(glm::vec3 scale)
{
    load::BodyModel body = body_of({{"Idle"}});
    auto mesh = render::skinned::testing::two_bone_mesh();
    mesh.scale = scale;
    body.model = testing::two_bone_model({{"Idle"}}, mesh);
    return body;
}

TEST(BodyAim, TheMeshScaleSignCountsAndItsSizeDoesNot)
{
    const float angle = 0.5f;
    const auto plain = aim_rotation(scaled_body({1, 1, 1}).model, angle);
    // The pitch turns served-game x towards z.
    expect_vec_near(turned(plain, {1, 0, 0}), {std::cos(angle), 0, std::sin(angle)});
    // Doubling x must leave the turn as it was. A size that leaked into the rotation would show in
    // one of the two images; checking both x and z pins the rotation completely.
    const auto stretched = aim_rotation(scaled_body({2, 1, 1}).model, angle);
    expect_vec_near(turned(stretched, {1, 0, 0}), turned(plain, {1, 0, 0}));
    expect_vec_near(turned(stretched, {0, 0, 1}), turned(plain, {0, 0, 1}));
    // A mirrored axis flips the sense of the turn: with angle 0.5, x goes to about (0.88, 0,
    // -0.48) instead of (0.88, 0, 0.48), which is what the angle -0.5 gives on an unmirrored mesh.
    const auto mirrored = aim_rotation(scaled_body({-1, 1, 1}).model, angle);
    const auto reversed = aim_rotation(scaled_body({1, 1, 1}).model, -angle);
    expect_vec_near(turned(mirrored, {1, 0, 0}), turned(reversed, {1, 0, 0}));
    expect_vec_near(turned(mirrored, {0, 0, 1}), turned(reversed, {0, 0, 1}));
}

TEST(BodyAim, PitchIsClampedAndSharedByTheSpineBones)
{
    load::BodyModel body = scaled_body({1, 1, 1});
    // body_of sets no spine bone, so the arm (bone 1) is made the aim bone here; the poses below
    // are read at the same index.
    body.spine1 = 1;
    const Pose local = render::skinned::collect_bone_entries(body.model, {});
    PawnState state;
    // Past the limit of 1.0471976, so this pose must come out equal to the one made at the limit
    // itself.
    state.pitch = 1.5f;
    const Pose steep = final_pose(body, state, local);
    state.pitch = 1.0471976f;
    const Pose limit = final_pose(body, state, local);
    expect_vec_near(turned(steep[1].rotation, {1, 0, 0}), turned(limit[1].rotation, {1, 0, 0}));
    // One aim bone takes the whole angle (after truncation to rotator units).
    const float truncated = static_cast<float>(static_cast<std::int32_t>(1.0471976f * 65536.0f / 6.2831853f)) *
                            6.2831853f / 65536.0f;
    // The limit is 10922.67 rotator units, cut to 10922, so the bone turns about 0.00006 radians
    // less than asked. The looser tolerance leaves room for the float conversions.
    expect_vec_near(turned(limit[1].rotation, {1, 0, 0}), {std::cos(truncated), 0, std::sin(truncated)}, 1e-3f);
    // The pitch is still at the limit, so an unturned arm can come from the dead flag alone.
    state.dead = true;
    const Pose dead = final_pose(body, state, local);
    expect_vec_near(turned(dead[1].rotation, {1, 0, 0}), {1, 0, 0});
}

// Without with_tip the tip stays empty, which is how the grip test gets a weapon that cannot give
// a grip.
load::WeaponAttachment gun(bool with_tip)
{
    load::WeaponAttachment a;
    a.model = testing::two_bone_model({});
    // The points come from the weapon's own unposed skeleton, so distances between them are in the
    // weapon's units before any scale is applied.
    a.points = render::skinned::pose_skeleton(*a.model, {}, {}).points;
    if (with_tip)
        a.tip = render::skinned::BonePose{{}, {20, 0, 0}};
    return a;
}

TEST(BodyWeapon, TheBodysScaleMovesTheWeaponButDoesNotSizeIt)
{
    const load::WeaponAttachment weapon = gun(true);
    struct Case {
        const char* name;
        float draw_scale;
        glm::vec3 mesh_scale;
        // The arm's 10 units times both scales: 10 * 2 * 1 = 20 for the draw scale case, 10 * 1 *
        // 3 = 30 for the mesh scale case.
        float want_hand_x;
    };
    const Case cases[] = {
        {"plain", 1.0f, {1, 1, 1}, 10.0f},
        {"draw scale 2", 2.0f, {1, 1, 1}, 20.0f},
        {"mesh scale 3", 1.0f, {3, 3, 3}, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load::BodyModel body = scaled_body(c.mesh_scale);
        body.draw_scale = c.draw_scale;
        const Pose pose = render::skinned::pose_skeleton(body.model, {}, {}).poses;
        const auto hand = weapon_placement(body, pose);
        ASSERT_TRUE(hand);
        expect_vec_near(hand->origin, {c.want_hand_x, 0, 0});
        // Whatever is attached is carried along these axes, so a body scale left in their length
        // would size the weapon too.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(glm::length(hand->axes[i]), 1.0f, 1e-5f);
        const auto carried = attachment_transform(hand, &weapon);
        ASSERT_TRUE(carried);
        EXPECT_NEAR(glm::distance((*carried)(weapon.points[0]), (*carried)(weapon.points[3])), 20.0f, 1e-4f)
            << "the weapon keeps its size";
    }
    load::WeaponAttachment bigger = gun(true);
    // The body is unscaled here, so the step from 20 to 40 between the same two points can come
    // from the attachment alone.
    bigger.draw_scale = 2.0f;
    const load::BodyModel body = scaled_body({1, 1, 1});
    const auto hand = weapon_placement(body, render::skinned::pose_skeleton(body.model, {}, {}).poses);
    const auto carried = attachment_transform(hand, &bigger);
    EXPECT_NEAR(glm::distance((*carried)(bigger.points[0]), (*carried)(bigger.points[3])), 40.0f, 1e-4f)
        << "only the attachment's own draw scale sizes it";
}

TEST(BodyWeapon, TheGripNeedsATipAndAWeaponBone)
{
    load::BodyModel body = scaled_body({1, 1, 1});
    const Pose pose = render::skinned::pose_skeleton(body.model, {}, {}).poses;
    PawnState state;
    state.location = {1.0f, 2.0f, 3.0f};
    const load::WeaponAttachment tipped = gun(true), bare = gun(false);
    const auto hand = weapon_placement(body, pose);
    // The grip is reached in three steps: weapon_placement finds the hand, attachment_transform
    // puts the weapon there, grip_of adds the tip and the pawn's place and yaw.
    const auto grip = grip_of(attachment_transform(hand, &tipped), &tipped, state);
    ASSERT_TRUE(grip);
    // Hand at x = 10, tip 20 further along: 30 units forward of the pawn.
    expect_vec_near(grip->origin, world::map::served_point(state.location) + glm::vec3(30, 0, 0), 1e-3f);
    expect_vec_near(grip->axes[0], {1, 0, 0});
    EXPECT_FALSE(grip_of(attachment_transform(hand, &bare), &bare, state)) << "no tip, no grip";
    body.weapon_bone.reset();
    EXPECT_FALSE(weapon_placement(body, pose));
    // The empty placement is passed straight on: attachment_transform and grip_of take an empty
    // input and the result is empty, so callers can chain them without a check between.
    EXPECT_FALSE(grip_of(attachment_transform(weapon_placement(body, pose), &tipped), &tipped, state));
    state.yaw = 1.5707964f; // a quarter turn to the left
    // hand was worked out before the weapon bone was reset, so it still holds a placement; the
    // changed yaw enters through state alone.
    const auto turned_grip = grip_of(attachment_transform(hand, &tipped), &tipped, state);
    expect_vec_near(turned_grip->axes[0], {0, -1, 0}, 1e-4f);
}

} // namespace
} // namespace player::body::animate

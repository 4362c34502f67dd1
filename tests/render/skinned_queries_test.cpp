// Animation queries: rates and lengths, claw notify times and pose bounds.
#include "render/skinned/queries.hpp"
#include "skinned_support.hpp"
#include "zeds/zed/animate.hpp"

namespace render::skinned::testing {
namespace {

// The tests ask one animated two-bone model for sequence rates and lengths, claw hit times, the
// poses sampled for decor, and the bounds over those poses. Two further tests look up sequences
// and sockets by name. animated_model builds the shared model, and its order of sequences matters
// because the tests use the numbers 0 to 3 as indices. The pose bounds rest on the sampled poses
// and are kept in a slot that the caller owns.
AnimNotify notify(std::string name, float time)
{
    AnimNotify n;
    n.notify_name = std::move(name);
    n.time = time;
    return n;
}

// The two-bone mesh with sequences: Swipe (claws at 3, 9, 9), Idle (none),
// Short (frame count 0), Long (track time 200, the arm swinging).
SkinnedModel animated_model()
{
    MeshAnimationData animation;
    animation.bone_names = {"Root", "Arm"};
    const AnimTrack still = still_track({0, 0, 0, 1}, {0, 0, 0});
    const AnimTrack arm = still_track({0, 0, 0, 1}, {10, 0, 0});
    AnimSequence swipe = sequence("Swipe", {still, arm}, 12);
    // Three spellings of the claw notify must match whatever their case. FootStep and the longer
    // name ending in X must not, so the match covers the whole name.
    swipe.notifies = {notify("ClawDamageTarget", 3), notify("FootStep", 5), notify("clawdamagetarget", 9),
                      notify("CLAWDAMAGETARGET", 9), notify("ClawDamageTargetX", 11)};
    swipe.rate = 24;
    AnimSequence idle = sequence("Idle", {still, arm}, 0.5f);
    idle.frame_count = 1;
    AnimSequence empty = sequence("Short", {still, arm}, 0);
    empty.frame_count = 0;
    // Arm keys: a quarter turn at frame 100 and back at 200.
    const AnimTrack swing{{{0, 0, 0, 1}, turn({0, 0, 1}, -90), {0, 0, 0, 1}}, {{10, 0, 0}}, {0, 100, 200}};
    AnimSequence long_one = sequence("Long", {still, swing}, 200);
    // Fewer frames than the track time of 200, so sampled frames stop at 149.
    long_one.frame_count = 150;
    animation.sequences = {swipe, idle, empty, long_one};
    return model_of(two_bone_mesh(), animation);
}

TEST(AnimQueries, RatesLengthsAndLastFrames)
{
    const SkinnedModel model = animated_model();
    const SkinnedModel still = model_of(two_bone_mesh());
    EXPECT_EQ(anim_rate(model, 0), 24.0f);
    EXPECT_EQ(anim_frame_count(model, 0), 12.0f);
    // The two numbers have different sources: anim_frame_count gives the track time 12, while the
    // last frame is the stored frame count 10 less 1.
    EXPECT_EQ(anim_last_frame(model, 0), 9.0f);
    EXPECT_EQ(anim_last_frame(model, 1), 0.0f) << "frame count 1";
    EXPECT_EQ(anim_last_frame(model, 2), 0.0f) << "frame count 0";
    // A model without animation answers with fixed values instead of failing.
    EXPECT_EQ(anim_rate(still, 0), 30.0f);
    EXPECT_EQ(anim_frame_count(still, 0), 1.0f);
    EXPECT_EQ(anim_last_frame(still, 0), 0.0f);
}

TEST(MeleeHitTimes, ClawNotifiesOfTheNamedSequence)
{
    const SkinnedModel model = animated_model();
    const auto hits = melee_hit_times(model, "SWIPE", 0.75f);
    ASSERT_TRUE(hits) << hits.error();
    // Two notifies at frame 9 give two hits, so equal times are not merged.
    EXPECT_EQ(hits->times, (std::vector<float>{3, 9, 9}));
    EXPECT_EQ(hits->sequence, 0u);
    EXPECT_EQ(hits->value, 0.75f);
    EXPECT_EQ(melee_hit_times(model, "Idle", 0).error(), "Idle has no ClawDamageTarget notify");
    EXPECT_EQ(melee_hit_times(model, "Bite", 0).error(), "no Bite animation");
    EXPECT_EQ(melee_hit_times(model_of(two_bone_mesh()), "Swipe", 0).error(), "no Swipe animation");
}

TEST(DecorPoses, SampledFramesPerAnimationMode)
{
    const SkinnedModel model = animated_model();
    const SkinnedModel still = model_of(two_bone_mesh());
    EXPECT_EQ(decor_poses(model, PlayedSequence{1}, std::nullopt),
              (std::vector<SampledPose>{{1, 0.0f}, {1, 0.0f}})) << "track time 0.5 counts as one frame, clamped to 0";
    EXPECT_EQ(decor_poses(model, FixedFrame{0, 4.5f}, std::nullopt), (std::vector<SampledPose>{{0, 4.5f}}));
    // The reference pose comes first, then sequence 0 at frames 0 to 12. Frames past the last one
    // are held at 9, which is why 9 appears four times.
    EXPECT_EQ(decor_poses(model, NoAnimation{}, 0),
              (std::vector<SampledPose>{{std::nullopt, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                        {0, 7}, {0, 8}, {0, 9}, {0, 9}, {0, 9}, {0, 9}}));
    EXPECT_EQ(decor_poses(still, PlayedSequence{0}, std::nullopt), (std::vector<SampledPose>{{0, 0}, {0, 0}}));

    const auto long_poses = decor_poses(model, PlayedSequence{3}, std::nullopt);
    ASSERT_EQ(long_poses.size(), 65u);
    // Sixty-four steps over 200 frames are 3.125 frames each. Sample 47 is at 146.875, and from
    // sample 48, at 150, the limit of 149 applies.
    for (std::size_t i = 0; i < long_poses.size(); ++i)
        EXPECT_EQ(long_poses[i].frame, std::min(200.0f * static_cast<float>(i) / 64.0f, 149.0f)) << i;
}

TEST(PoseDecorMesh, BoundsHoldEveryPoseAndStayCached)
{
    const SkinnedModel model = animated_model();
    // The slot starts empty, and the first call fills it.
    std::optional<PoseBounds> slot;
    const PoseBounds swinging = pose_decor_mesh(slot, model, PlayedSequence{3}, std::nullopt);
    // The arm's tip swings from (20, 0, 0) to (10, 10, 0), reached at frame
    // 100 (sample 32 of 64), and part of the way back by frame 149.
    EXPECT_NEAR(swinging.min.x, 0.0f, 1e-4f);
    EXPECT_NEAR(swinging.max.x, 20.0f, 1e-4f);
    EXPECT_NEAR(swinging.min.y, 0.0f, 1e-4f);
    EXPECT_GT(swinging.max.y, 9.9f);
    EXPECT_LE(swinging.max.y, 10.0f + 1e-4f);
    ASSERT_TRUE(slot);
    EXPECT_EQ(pose_decor_mesh(slot, model_of(two_bone_mesh()), NoAnimation{}, std::nullopt), swinging)
        << "the slot answers even for another model";

    // A second, empty slot is needed, since the filled one would answer with the swinging bounds.
    std::optional<PoseBounds> empty_slot;
    SkeletalMeshData no_points = two_bone_mesh();
    no_points.points.clear();
    no_points.influences.clear();
    no_points.faces.clear();
    no_points.wedges.clear();
    EXPECT_EQ(pose_decor_mesh(empty_slot, model_of(no_points), NoAnimation{}, std::nullopt), PoseBounds{});
    // With no points to take in, min stays at the largest finite float.
    EXPECT_EQ(PoseBounds{}.min.x, 3.4028235e38f);
}

TEST(SequenceLookup, NamesIgnoreAsciiCase)
{
    const SkinnedModel model = animated_model();
    EXPECT_EQ(zeds::zed::animate::sequence_index(model, "lOnG"), 3u);
    // A longer name that merely begins like Long must not match.
    EXPECT_EQ(zeds::zed::animate::sequence_index(model, "Longer"), std::nullopt);
}

TEST(SocketFrame, SocketMovedByItsBone)
{
    SkeletalMeshData mesh = two_bone_mesh();
    // Hat names a bone that does not exist. Both grip sockets match the name asked for, and the
    // first one has to win, with its bone ARM found regardless of case.
    mesh.sockets = {{"Hat", "Nobody", {}, {}, {}, {}}, {"grip", "ARM", {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    {"Grip", "Root", {}, {}, {}, {}}};
    const SkinnedModel model = model_of(mesh);
    std::vector<BonePose> poses(2);
    poses[1] = {stored_quat(turn({0, 0, 1}, 90)), {10, 0, 0}};
    const auto frame = zeds::zed::animate::socket_frame(model, poses, "GRIP");
    ASSERT_TRUE(frame);
    // The arm's quarter turn takes the offset (0, 2, 0) to (-2, 0, 0), and its origin (10, 0, 0)
    // is added.
    expect_vec_near(frame->origin, {8, 0, 0});
    expect_vec_near(frame->axes[0], {0, 1, 0});
    expect_vec_near(frame->axes[1], {-1, 0, 0});
    expect_vec_near(frame->axes[2], {0, 0, 1});
    EXPECT_FALSE(zeds::zed::animate::socket_frame(model, poses, "Hat")) << "no such bone";
    EXPECT_FALSE(zeds::zed::animate::socket_frame(model, poses, "Belt")) << "no such socket";
    // The arm is bone 1, so a list of one pose does not reach it.
    EXPECT_FALSE(zeds::zed::animate::socket_frame(model, std::span(poses).first(1), "grip")) << "bone without pose";
}

} // namespace
} // namespace render::skinned::testing

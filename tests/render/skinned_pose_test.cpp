// Skeleton posing: track sampling, the served game's inverted orientations,
// model space with bone turns, blends, frozen bones and weighted points.
#include "skinned_support.hpp"

#include <cstring>
#include <numbers>

namespace render::skinned::testing {
namespace {

// The tests pose small hand-made skeletons and compare the points with coordinates worked out by
// hand, or compare two routes to the same result bit for bit. Data runs from key tracks through
// sample_track and collect_bone_entries to poses relative to the parent bone; blend_rotations
// mixes such lists. Next, to_model_space or bone_pose_list chains them from parent to child, and
// posed_points weighs the bones' copies of each point. pose_skeleton runs that whole path in one
// call. The helpers build fresh models, so no state passes from one test to another.
const Vec3 z_axis{0, 0, 1};

// Both tracks hold a single key, so the frame asked for has no influence on the pose. The arm's
// position key (10, 0, 0) equals its offset in two_bone_mesh, which leaves the two orientations as
// the sole difference from the reference pose. Tracks stand in the order of bone_names.
MeshAnimationData bend_animation(pkg_assets::skeletal::Quat root, pkg_assets::skeletal::Quat arm)
{
    MeshAnimationData animation;
    animation.bone_names = {"Root", "Arm"};
    animation.sequences = {sequence("Bend", {still_track(root, {0, 0, 0}), still_track(arm, {10, 0, 0})})};
    return animation;
}

// Goes through the whole posing path with no frozen bones and keeps the points alone. An empty
// sequence asks for the reference pose.
std::vector<Vec3> posed_at(const SkinnedModel& model, std::optional<std::size_t> sequence, float frame)
{
    return pose_skeleton(model, {sequence, frame}, {}).points;
}

TEST(SkeletonPose, TwoBonesTurnedByAQuarterTurnLandWhereWorkedOutByHand)
{
    // Every orientation but the root's is stored inverted: a stored +90 degrees
    // about z on the arm turns it by -90 degrees, taking (20, 0, 0) to (10, -10, 0).
    struct Case {
        const char* name;
        pkg_assets::skeletal::Quat root, arm;
        std::array<Vec3, 4> want;
    };
    // In the last case the root turns by +90 and the arm by -90 degrees. The arm's origin goes to
    // (0, 10, 0), but its net turn is zero, so the tip still lies 10 units along x from there, at
    // (10, 10, 0).
    const Case cases[] = {
        {"still keys reproduce the points", turn(z_axis, 0), turn(z_axis, 0), {{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {20, 0, 0}}}},
        {"arm key is conjugated", turn(z_axis, 0), turn(z_axis, 90), {{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, -10, 0}}}},
        {"root key is used as stored", turn(z_axis, 90), turn(z_axis, 0), {{{0, 0, 0}, {0, 5, 0}, {0, 10, 0}, {0, 20, 0}}}},
        {"root and arm cancel", turn(z_axis, 90), turn(z_axis, 90), {{{0, 0, 0}, {0, 5, 0}, {0, 10, 0}, {10, 10, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SkinnedModel model = model_of(two_bone_mesh(), bend_animation(c.root, c.arm));
        const std::vector<Vec3> points = posed_at(model, 0, 3.0f);
        // The loop below indexes four points, so a wrong count has to end the test here.
        ASSERT_EQ(points.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            expect_vec_near(points[i], c.want[i]);
    }
}

TEST(SkeletonPose, ReferencePoseReproducesTheStoredPoints)
{
    // Bones with offsets and turns about different axes show that the reference pose cancels each
    // bone's own placement, whatever it is. With identity bones a mistake in the order of rotation
    // and translation could stay hidden.
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {1, 2, 3}, turn(Vec3{1, 0, 0}, 30)),
                  bone("Spine", 0, {3, 1, 2}, turn(glm::normalize(Vec3{1, 1, 0}), 50)),
                  bone("Head", 1, {0, 4, 0}, turn(z_axis, -70)), bone("Hand", 1, {2, 0, -1}, turn(Vec3{0, 1, 0}, 120))};
    mesh.points = {{1, 2, 3}, {-4, 5, 6}, {7, -8, 9}, {0.5f, 0.25f, -3}, {12, 1, 1}};
    mesh.wedges = wedge_per_point(5);
    // The weights of each point add up to 1, as 0.25 + 0.75 for point 1. Weights are used as
    // stored, so another sum would scale the point away from where it started.
    mesh.influences = {{0, 0, 1.0f}, {1, 1, 0.25f}, {1, 2, 0.75f}, {2, 2, 1.0f},
                       {3, 3, 0.5f}, {3, 0, 0.5f},  {4, 3, 1.0f}};
    const SkinnedModel model = model_of(mesh);
    // The model has no animation, so sequence 0 lies outside its list and has to give the same
    // reference pose as no sequence at all.
    for (std::optional<std::size_t> sequence : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}}) {
        const std::vector<Vec3> points = posed_at(model, sequence, 2.0f);
        ASSERT_EQ(points.size(), mesh.points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            expect_vec_near(points[i], mesh.points[i]);
    }
}

TEST(SampleTrack, KeysInterpolateAndWrapToTheFirstKey)
{
    // With a track time of 8, the span from the last key at 4 to 8 leads back to key 0. Frame 6 is
    // halfway through it: between 180 and 0 degrees that is 90, and between x = 4 and x = 0 it is
    // 2.
    const AnimTrack track{{turn(z_axis, 0), turn(z_axis, 90), turn(z_axis, 180)},
                          {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}},
                          {0, 2, 4}};
    struct Case {
        const char* name;
        AnimTrack track;
        float frame, end;
        float want_degrees; // about z
        Vec3 want_position;
    };
    const AnimTrack single{{turn(z_axis, 40)}, {{7, 0, 0}}, {3}};
    // The second key is +90 degrees with all four signs turned, which is the same rotation. Its
    // dot product with the first key is negative, so one key must be negated before mixing to get
    // 45 degrees at the half. The lone position key holds for both times.
    const AnimTrack shorter{{turn(z_axis, 0), {0, 0, -0.70710678f, -0.70710678f}}, {{0, 0, 0}}, {0, 1}};
    // With an end of 3, before the last key at 4, the way back to key 0 still takes 0.001 frames.
    // Frame 4.0005 is half of that, hence 90 degrees and x = 2.
    const Case cases[] = {
        {"before the first key", track, -1, 8, 0, {0, 0, 0}},
        {"halfway between keys", track, 1, 8, 45, {1, 0, 0}},
        {"on a key", track, 2, 8, 90, {2, 0, 0}},
        {"past the last key runs back to key 0", track, 6, 8, 90, {2, 0, 0}},
        {"key 0 again at the track time", track, 8, 8, 0, {0, 0, 0}},
        {"an early end waits 0.001 frames", track, 4.0005f, 3, 90, {2, 0, 0}},
        {"a single key holds", single, 100, 8, 40, {7, 0, 0}},
        {"opposite signs take the shorter arc", shorter, 0.5f, 8, 45, {0, 0, 0}},
        {"a frame that is not a number shows key 0", track, NAN, 8, 0, {0, 0, 0}},
        {"one rotation key for several times holds it", AnimTrack{{turn(z_axis, 30)}, {{0, 0, 0}, {2, 0, 0}}, {0, 2}},
         1, 8, 30, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BonePose pose = sample_track(c.track, c.frame, c.end);
        const float radians = c.want_degrees * std::numbers::pi_v<float> / 180.0f;
        // Rotating the x axis compares what the rotation does, so q and -q count as equal. The
        // tolerance is wide because floats near 4 lie about 0.0000005 apart, a noticeable share of
        // the 0.001-frame span.
        expect_vec_near(rotate(pose.rotation, {1, 0, 0}), {std::cos(radians), std::sin(radians), 0}, 2e-3f);
        expect_vec_near(pose.translation, c.want_position, 2e-3f);
        // The key turns worked out at load give the same pose bit for bit;
        // a list that does not match the key times is passed over.
        const std::vector<KeyTurn> turns = key_turns(c.track);
        // This list has one entry more than there are key times, so its size alone has to make
        // sample_track ignore it.
        const std::vector<KeyTurn> wrong(c.track.key_times.size() + 1, KeyTurn{1, 1});
        for (const std::span<const KeyTurn> given : {std::span<const KeyTurn>(turns), std::span<const KeyTurn>(wrong)}) {
            const BonePose from_turns = sample_track(c.track, c.frame, c.end, given);
            EXPECT_EQ(from_turns.rotation, pose.rotation);
            // Comparing bytes is stricter than comparing values: it also tells -0 from 0.
            EXPECT_EQ(std::memcmp(&from_turns.translation, &pose.translation, sizeof(Vec3)), 0);
        }
    }
}

TEST(SampleTrack, BuiltModelsPoseFromTheirKeyTurnsAsWithout)
{
    // A skeleton of many small key steps, some nearly parallel, some flipping sign.
    MeshAnimationData animation = bend_animation(turn(z_axis, 0), turn(z_axis, 0));
    // Both bones get the same twelve keys in place of their single still key.
    for (AnimTrack& track : animation.sequences[0].tracks) {
        track.rotation_keys.clear();
        track.position_keys.clear();
        track.key_times.clear();
        for (int k = 0; k < 12; ++k) {
            // The angles run 0, 37, 74, 111, 148 and start again at 0, so most neighbours are 37
            // degrees apart and the step from key 4 to key 5 goes back by 148.
            pkg_assets::skeletal::Quat q = turn(glm::normalize(Vec3{1, 2, 3}), 37.0f * static_cast<float>(k % 5));
            // Keys 0, 3, 6 and 9 are negated. They still mean the same rotations, but the dot
            // product with a neighbour changes sign, which brings in the choice of the shorter
            // arc.
            if (k % 3 == 0)
                q = {-q[0], -q[1], -q[2], -q[3]};
            track.rotation_keys.push_back(q);
            track.position_keys.push_back({static_cast<float>(k), 0, 0});
            track.key_times.push_back(static_cast<float>(k));
        }
    }
    // The last key is at 11, so frames from 11 to 14 cover the way back to key 0.
    animation.sequences[0].track_length = 14;
    const SkinnedModel built = model_of(two_bone_mesh(), animation);
    ASSERT_TRUE(built.animation);
    // The turns hold one entry per sequence, and the animation has a single sequence. Without this
    // check the comparison below could pass with no turns on either side.
    ASSERT_EQ(built.animation->turns.size(), 1u);
    SkinnedModel without = built;
    // Clearing the list in the copy makes sampling work from the keys alone, while the built model
    // keeps its turns.
    without.animation->turns.clear();
    // The steps start before the first key and end past the track time. None of them lands on a
    // whole frame, so the samples fall between keys.
    for (float frame = -0.5f; frame < 14.5f; frame += 0.37f) {
        SCOPED_TRACE(frame);
        const std::vector<BonePose> a = collect_bone_entries(built, {0, frame});
        const std::vector<BonePose> b = collect_bone_entries(without, {0, frame});
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].rotation, b[i].rotation);
    }
}

// Root, Arm (on Root), Hand (on Arm), Leg (on Root).
SkeletalMeshData four_bone_mesh()
{
    // No bone is turned, so model-space origins are sums of offsets: Root (1, 2, 3), Arm (11, 2,
    // 3), Hand (16, 2, 3), Leg (1, 2, -7). Point 0 sits on its bone's origin and the others one
    // unit away, so a frozen bone visibly moves them. Parents come before their children.
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {1, 2, 3}), bone("Arm", 0, {10, 0, 0}), bone("Hand", 1, {5, 0, 0}),
                  bone("Leg", 0, {0, 0, -10})};
    mesh.points = {{1, 2, 3}, {12, 2, 3}, {17, 2, 3}, {1, 2, -8}};
    mesh.wedges = wedge_per_point(4);
    mesh.influences = {{0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f}, {3, 3, 1.0f}};
    return mesh;
}

// Gives all bones the same translation and an unturned rotation, so a blend shows directly in the
// x of each entry.
std::vector<BonePose> poses_at(Vec3 translation, std::size_t count)
{
    return std::vector<BonePose>(count, BonePose{Quat{}, translation});
}

TEST(BlendRotations, WeightsAndSubtrees)
{
    const SkinnedModel model = model_of(four_bone_mesh());
    struct Case {
        const char* name;
        float weight;
        bool subtree_only;
        std::size_t root;
        std::array<float, 4> want_x; // translation x per bone after blending 0 towards 10
    };
    // The weight acts as if held between 0 and 1, so 2 replaces and -1 leaves the target alone. At
    // 0.5 an x of 0 blended towards 10 becomes 5. The arm's subtree is Arm and Hand, so bones 0
    // and 3 keep their 0.
    const Case cases[] = {
        {"weight 1 replaces", 1, false, 0, {10, 10, 10, 10}},
        {"weight 2 is weight 1", 2, false, 0, {10, 10, 10, 10}},
        {"weight 0 changes nothing", 0, false, 0, {0, 0, 0, 0}},
        {"weight -1 changes nothing", -1, false, 0, {0, 0, 0, 0}},
        {"half way", 0.5f, false, 0, {5, 5, 5, 5}},
        {"subtree of the root is everything", 1, true, 0, {10, 10, 10, 10}},
        {"subtree of the arm", 1, true, 1, {0, 10, 10, 0}},
        {"subtree of a leaf", 0.5f, true, 3, {0, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The blend writes into its target, so each case needs a new one.
        std::vector<BonePose> target = poses_at({0, 0, 0}, 4);
        const std::vector<BonePose> source = poses_at({10, 0, 0}, 4);
        blend_rotations(model, target, source, c.weight, c.subtree_only, c.root);
        for (std::size_t b = 0; b < 4; ++b)
            EXPECT_FLOAT_EQ(target[b].translation.x, c.want_x[b]) << "bone " << b;
    }
}

TEST(BlendRotations, RotationsMeetAlongTheShorterArc)
{
    const SkinnedModel model = model_of(two_bone_mesh());
    std::vector<BonePose> target = poses_at({0, 0, 0}, 2);
    std::vector<BonePose> source = poses_at({0, 0, 0}, 2);
    // Mixed without a sign change, the half would be -135 degrees and take x to (-0.707, -0.707,
    // 0). Along the shorter arc it is +45 degrees, the (0.707, 0.707, 0) expected below.
    source[1].rotation = {0, 0, -0.70710678f, -0.70710678f}; // +90 degrees about z, negated
    blend_rotations(model, target, source, 0.5f, false, 0);
    expect_vec_near(rotate(target[1].rotation, {1, 0, 0}), {0.70710678f, 0.70710678f, 0});
    // Bone 0 is the same in both lists and must come out unturned.
    expect_vec_near(rotate(target[0].rotation, {1, 0, 0}), {1, 0, 0});
}

TEST(PosedPoints, FrozenBonesAndWeights)
{
    const SkinnedModel model = model_of(four_bone_mesh());
    const auto poses = to_model_space(model.mesh.bones, collect_bone_entries(model, {}));
    ASSERT_TRUE(poses);
    struct Case {
        const char* name;
        std::vector<std::size_t> frozen;
        std::array<Vec3, 4> want;
    };
    // A frozen bone draws its own points and those of its children onto its origin. When two are
    // listed, the earlier entry decides: with 1 first, the Hand's point goes to the Arm's origin
    // (11, 2, 3); with 2 first, it goes to the Hand's own (16, 2, 3). The Leg is under neither and
    // stays.
    const Case cases[] = {
        {"nothing frozen", {}, {{{1, 2, 3}, {12, 2, 3}, {17, 2, 3}, {1, 2, -8}}}},
        {"a frozen root collapses everything", {0}, {{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}},
        {"the first listed of two frozen wins", {1, 2}, {{{1, 2, 3}, {11, 2, 3}, {11, 2, 3}, {1, 2, -8}}}},
        {"the lower listed first keeps its own", {2, 1}, {{{1, 2, 3}, {11, 2, 3}, {16, 2, 3}, {1, 2, -8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = posed_points(model, *poses, c.frozen);
        ASSERT_TRUE(points);
        for (std::size_t i = 0; i < 4; ++i)
            expect_vec_near((*points)[i], c.want[i]);
    }

    // A point on two bones lands on the weighted sum, weights used as stored.
    for (const auto& [weights, want] : {std::pair{std::array{0.5f, 0.5f}, Vec3{12, 2, -4}},
                                        std::pair{std::array{1.0f, 1.0f}, Vec3{24, 4, -8}}}) {
        SkeletalMeshData mesh = four_bone_mesh();
        // Point 0 hangs on Arm and Leg together. With weights of 0.5 the copies (12, 2, 3) and
        // (12, 2, -11) give (12, 2, -4); with weights of 1 they give the plain sum (24, 4, -8),
        // which shows that nothing is divided by the total.
        mesh.influences = {{0, 1, weights[0]}, {0, 3, weights[1]}};
        mesh.points = {{12, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        const SkinnedModel shared = model_of(mesh);
        // The arm's copy stays at (12, 2, 3); moving the leg from (1, 2, -7)
        // to (1, 2, -21) takes the leg's copy to (12, 2, -11).
        std::vector<BonePose> moved = *to_model_space(shared.mesh.bones, collect_bone_entries(shared, {}));
        moved[3].translation = {1, 2, -21};
        const auto points = posed_points(shared, moved, {});
        ASSERT_TRUE(points);
        expect_vec_near((*points)[0], want);
    }
}

// Points on the four bones in groups of every kind: whole eights of
// consecutive points, a short last group, a bone list in the other order,
// interleaved lists (one naming a bone twice), too few to group, a point on
// no bone; some points' later influences come at the end of the list.
SkeletalMeshData grouped_mesh()
{
    SkeletalMeshData mesh = four_bone_mesh();
    mesh.points.clear();
    mesh.influences.clear();
    // Holding back second influences separates a point's entries in the list, so grouping cannot
    // rely on them being neighbours.
    std::vector<BoneInfluence> late;
    // Coordinates follow from k through sines and cosines, so points differ irregularly and a
    // swapped pair would show up. The returned index goes into the influences.
    const auto add_point = [&mesh](float k) {
        mesh.points.push_back({0.37f * k - 3.0f, 1.3f * std::sin(k), 0.71f * std::cos(1.7f * k)});
        return static_cast<std::uint32_t>(mesh.points.size() - 1);
    };
    for (int k = 0; k < 20; ++k) { // (Arm, Hand): groups of 8, 8 and 4
        const std::uint32_t p = add_point(static_cast<float>(k));
        const float w = 0.1f + 0.037f * static_cast<float>(k);
        mesh.influences.push_back({p, 1, w});
        late.push_back({p, 2, 1.0f - w});
    }
    // The same two bones as before, but in the other order. They need a group of their own, since
    // float sums can depend on the order of adding.
    for (int k = 0; k < 6; ++k) { // (Hand, Arm)
        const std::uint32_t p = add_point(static_cast<float>(20 + k));
        mesh.influences.push_back({p, 2, 0.6f});
        mesh.influences.push_back({p, 1, 0.4f + 0.01f * static_cast<float>(k)});
    }
    // Even k give seven points on the Leg alone, odd k seven points on three influences. The two
    // kinds alternate, so neither has consecutive points.
    for (int k = 0; k < 14; ++k) { // Leg alone, and (Root, Leg, Leg) between
        const std::uint32_t p = add_point(static_cast<float>(26 + k));
        if (k % 2 == 0) {
            mesh.influences.push_back({p, 3, 1.0f});
            continue;
        }
        mesh.influences.push_back({p, 0, 0.3f});
        mesh.influences.push_back({p, 3, 0.3f + 0.01f * static_cast<float>(k)});
        mesh.influences.push_back({p, 3, 0.1f});
    }
    // Three points with the same bone list are too few for a group, while the four left over above
    // still form one.
    for (int k = 0; k < 3; ++k) { // (Root, Hand): ungrouped
        const std::uint32_t p = add_point(static_cast<float>(40 + k));
        mesh.influences.push_back({p, 0, 0.45f});
        late.push_back({p, 2, 0.55f});
    }
    // The last point gets no influence, so posing must leave it at the origin.
    add_point(43.0f);
    mesh.influences.insert(mesh.influences.end(), late.begin(), late.end());
    mesh.wedges = wedge_per_point(mesh.points.size());
    return mesh;
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b)
{
    // The size check comes first so that memcmp does not read past the shorter list.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(PosedPoints, GroupedPointsComeOutAsOneInfluenceAtATime)
{
    const SkinnedModel grouped = model_of(grouped_mesh());
    const InfluenceGroups& groups = grouped.influence_groups;
    // The six are 8, 8 and 4 points on (Arm, Hand), 6 on (Hand, Arm), 7 on the Leg and 7 on (Root,
    // Leg, Leg).
    ASSERT_EQ(groups.groups.size(), 6u);
    EXPECT_TRUE(groups.groups[0].consecutive);
    EXPECT_FALSE(groups.groups[2].consecutive) << "a group of four is not eight consecutive points";
    EXPECT_EQ(groups.groups[4].used, 7u);
    EXPECT_FALSE(groups.groups[4].consecutive);
    EXPECT_EQ(groups.groups[5].influences, 3u);
    // Three points with two influences each remain, so the count is of influences, not points.
    EXPECT_EQ(groups.ungrouped.size(), 6u);
    // Emptying the groups in a copy sends the same points through the path that takes one
    // influence at a time, which serves as the reference.
    SkinnedModel single = grouped;
    single.influence_groups = {};

    const BoneOverride turns[] = {{1, {0.1f, 0.2f, 0.3f, 0.927362f}}, {3, {-0.3f, 0.1f, 0.0f, 0.948683f}}};
    std::vector<BonePose> poses = *bone_pose_list(grouped, collect_bone_entries(grouped, {}), turns);
    // Shifting the Hand away from where its parent would carry it gives a pose that does not
    // follow from the chain.
    poses[2].translation += Vec3{0.3f, -1.1f, 2.5f};
    const std::size_t frozen_hand[] = {2};
    const std::size_t frozen_root[] = {0};
    const std::span<const std::size_t> frozen_cases[] = {{}, frozen_hand, frozen_root};
    for (const std::span<const std::size_t> frozen : frozen_cases) {
        // The 99 labels the case with nothing frozen, as an empty span has no first entry.
        SCOPED_TRACE(frozen.size() ? frozen[0] : 99);
        const std::vector<Vec3> want = *posed_points(single, poses, frozen);
        EXPECT_TRUE(same_bytes(*posed_points(grouped, poses, frozen), want));
        // Each path has its own scratch because both results must still be there for the
        // comparison.
        lanes::Scratch a, b;
        ASSERT_TRUE(posed_lanes(grouped, poses, frozen, a));
        ASSERT_TRUE(posed_lanes(single, poses, frozen, b));
        EXPECT_TRUE(same_bytes(a.points, b.points));
        EXPECT_EQ(a.points.back()[3], 0.0f);
    }
    const std::vector<Vec3> posed = pose_skeleton(grouped, {}, frozen_hand).points;
    EXPECT_TRUE(same_bytes(posed, pose_skeleton(single, {}, frozen_hand).points));
    EXPECT_EQ(posed.back(), Vec3{0.0f}) << "a point on no bone stays at the origin";
}

TEST(BonePoseList, TurnsApplyAboutTheBoneAndReachItsChildren)
{
    const SkinnedModel model = model_of(two_bone_mesh());
    const std::vector<BonePose> local = collect_bone_entries(model, {});
    // An override turns as given and is not inverted like a stored arm key: +90 degrees on the arm
    // takes the tip to (10, 10, 0), not (10, -10, 0).
    const Quat quarter = stored_quat(turn(z_axis, 90));
    struct Case {
        const char* name;
        std::vector<BoneOverride> overrides;
        Vec3 want_arm_origin, want_tip;
    };
    // Two quarter turns of the arm make a half turn about its origin at (10, 0, 0), so the tip
    // goes from x = 20 to x = 0 while the origin stays.
    const Case cases[] = {
        {"no turn", {}, {10, 0, 0}, {20, 0, 0}},
        {"turning the root carries the arm", {{0, quarter}}, {0, 10, 0}, {0, 20, 0}},
        {"turning the arm keeps its origin", {{1, quarter}}, {10, 0, 0}, {10, 10, 0}},
        {"two turns of one bone add up", {{1, quarter}, {1, quarter}}, {10, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto poses = bone_pose_list(model, local, c.overrides);
        ASSERT_TRUE(poses);
        expect_vec_near((*poses)[1].translation, c.want_arm_origin);
        expect_vec_near((*posed_points(model, *poses, {}))[3], c.want_tip);
    }
}

TEST(SkeletonPose, ShortPoseListsAreRefused)
{
    const SkinnedModel model = model_of(two_bone_mesh());
    // One pose for two bones: all three functions must return an error instead of reading past the
    // list.
    const std::vector<BonePose> one(1);
    EXPECT_EQ(to_model_space(model.mesh.bones, one).error(), "pose list of 1 entries for 2 bones");
    EXPECT_FALSE(bone_pose_list(model, one, {}));
    EXPECT_FALSE(posed_points(model, one, {}));
}

TEST(SkeletonPose, ASequenceOutsideTheListShowsTheReferencePose)
{
    // The root of sequence 0 is turned by 90 degrees, so falling back to it for index 7 would put
    // the tip at (0, 20, 0).
    const SkinnedModel model = model_of(two_bone_mesh(), bend_animation(turn(z_axis, 90), turn(z_axis, 0)));
    const std::vector<Vec3> points = posed_at(model, 7, 0.0f);
    expect_vec_near(points[3], {20, 0, 0});
}

} // namespace
} // namespace render::skinned::testing

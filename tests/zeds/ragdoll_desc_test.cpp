// Ragdoll descriptions from Karma assets: the fit summary with its clamped
// arc cosines, names that do not bind and the bones' driving parts; the
// parts' collider shapes, the bones' offsets, named twists and hinge angles.
#include "zeds/ragdoll.hpp"

#include "pkg_assets/text_format.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zeds::ragdoll {
namespace {

using pkg_assets::karma::Box;
using pkg_assets::karma::Hinge;
using pkg_assets::karma::KarmaAsset;
using pkg_assets::karma::KarmaJoint;
using pkg_assets::karma::KarmaPart;
using pkg_assets::karma::Skeletal;
using pkg_assets::karma::Sphere;
using pkg_assets::karma::Sphyl;

pkg_assets::skeletal::MeshBone bone(std::string name, std::uint32_t parent, glm::vec3 position)
{
    return {std::move(name), {0, 0, 0, 1}, parent, position};
}

// Root, Spine above it, Head above that, an arm with a hand off the spine, a tail behind the root.
pkg_assets::skeletal::SkeletalMeshData skeleton()
{
    // Parents are indices into this list, and the root names itself. In model space Spine is at
    // (0, 0, 10), Head at (0, 0, 15), Arm at (0, 5, 10) and Hand at (0, 10, 10); the anchor gaps
    // in rig() follow from these.
    pkg_assets::skeletal::SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0}), bone("Spine", 0, {0, 0, 10}), bone("Head", 1, {0, 0, 5}),
                  bone("Arm", 1, {0, 5, 0}),  bone("Hand", 3, {0, 5, 0}),   bone("Tail", 0, {-5, 0, 0})};
    return mesh;
}

// Leaves the primitives empty, since the tests here that build from it look at names, masses and
// joints and not at shapes.
KarmaPart part(std::string id, std::optional<std::string> parent, float mass)
{
    KarmaPart p;
    p.id = std::move(id);
    p.parent = std::move(parent);
    p.mass = mass;
    return p;
}

KarmaJoint joint(std::string part1, std::string part2, pkg_assets::karma::KarmaJointKind kind, Vec3 pos1, Vec3 pos2,
                 Vec3 primary1, Vec3 primary2, Vec3 orthogonal1, Vec3 orthogonal2)
{
    return {std::move(part1), std::move(part2), kind, pos1, pos2, primary1, primary2, orthogonal1, orthogonal2};
}

// Hands back the expected unopened, so that tests can read the error as well as the description.
std::expected<RagdollDesc, std::string> build(const KarmaAsset& asset, const pkg_assets::skeletal::SkeletalMeshData& mesh)
{
    render::skinned::SkinnedModel model;
    model.mesh = mesh;
    return build_ragdoll(asset, model);
}

// Scale 2, so karma positions are halved on the mesh.
KarmaAsset rig()
{
    KarmaAsset asset;
    asset.id = "Rig";
    asset.scale = 2.0f;
    // The head is below the minimum mass of 0.05 and the hand is exactly on it, so only the head
    // may be listed as raised.
    asset.parts = {part("spine", std::nullopt, 1.0f), part("head", "spine", 0.02f), part("hand", "spine", 0.05f)};
    asset.joints = {
        // Anchors meet; the primary axes agree (a cosine that rounds past 1); the orthogonal ones are square.
        joint("head", "spine", Hinge{true, -0.5f, 0.5f}, {0, 0, -10}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0, 1, 0},
              {0, 0, 1}),
        // Anchors 2.5 apart, primary axes 45 degrees apart, orthogonal axes of different lengths.
        joint("hand", "spine", Skeletal{}, {0, 0, 0}, {0, 15, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 0, 2}),
        // A zero primary axis measures 0; opposite orthogonal axes measure 180.
        joint("spine", "head", Skeletal{}, {0, 0, 0}, {0, 0, -10}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}),
    };
    return asset;
}

TEST(BuildRagdoll, BindsPartsAndSummarisesTheFit)
{
    const auto desc = build(rig(), skeleton());
    ASSERT_TRUE(desc) << desc.error();
    // The gap of 2.5 is at the hand: its own anchor is at (0, 10, 10), while the spine's offset of
    // 15 is halved to 7.5 and lands at (0, 7.5, 10). Each joint is labelled with its first part,
    // so the third appears as spine.
    EXPECT_EQ(desc->summary, "ragdoll=Rig parts=3 joints=3 masses_raised_to_minimum=[head:0.02] "
                             "worst_anchor_gap_mesh_units=2.50 at=hand worst_primary_axis_angle_deg=45.0 at=hand "
                             "orthogonal_axis_angles_deg=[head:90 hand:0 spine:180]");
    ASSERT_EQ(desc->parts.size(), 3u);
    EXPECT_EQ(desc->parts[0].bone, 1u) << "spine binds to Spine whatever the case";
    EXPECT_EQ(desc->parts[2].bone, 4u);
    EXPECT_EQ(desc->root, 0u);
    EXPECT_EQ(desc->inv_scale, 0.5f);
    ASSERT_EQ(desc->joints.size(), 3u);
    EXPECT_EQ(desc->joints[0].kind, HINGE);
    EXPECT_EQ(desc->joints[0].flag, 1);
    EXPECT_EQ(desc->joints[1].part1, 2u);
    EXPECT_EQ(desc->joints[1].part2, 0u);
    // One entry per bone. Spine, Head and Hand carry parts 0, 1 and 2. Arm has none and takes part
    // 0 from its parent Spine; Root and Tail have no part above them and fall to the root part,
    // also 0.
    EXPECT_EQ(desc->bone_parts, (std::vector<std::size_t>{0, 0, 1, 0, 2, 0}));
}

TEST(BuildRagdoll, NamesThatDoNotBind)
{
    struct Case {
        const char* name;
        std::function<void(KarmaAsset&, pkg_assets::skeletal::SkeletalMeshData&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"names differing in a non-ASCII byte",
         [](KarmaAsset& a, auto& m) {
             // The last bytes, 0x89 and 0xA9, differ by 0x20, just as the two cases of an ASCII
             // letter do. Folding case on every byte would bind these names; folding ASCII letters
             // alone must not.
             m.bones[2].name = "H\xC3\x89";
             a.parts[1].id = "h\xC3\xA9";
         },
         "part h\xC3\xA9 has no bone in the mesh"},
        {"a skeleton without bones", [](auto&, auto& m) { m.bones.clear(); }, "part spine has no bone in the mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes fresh copies, so no change carries over into the next.
        KarmaAsset asset = rig();
        auto mesh = skeleton();
        c.change(asset, mesh);
        const auto desc = build(asset, mesh);
        ASSERT_FALSE(desc);
        EXPECT_EQ(desc.error(), c.want);
    }
}

TEST(BuildRagdoll, AScaleWithoutAFiniteSizeIsRefused)
{
    // 1e-39 is positive, but its inverse overflows.
    for (const float scale : {0.0f, -2.0f, INFINITY, NAN, 1e-39f}) {
        // Built with the same number formatting as the message, so the spelling of infinity and
        // NaN need not be written out here. The check for scale 0 after the loop pins one full
        // message literally.
        const std::string want =
            "ragdoll scale " + pkg_assets::text::plain(scale) + " is not a positive finite number";
        SCOPED_TRACE(want);
        KarmaAsset asset = rig();
        asset.scale = scale;
        const auto desc = build(asset, skeleton());
        ASSERT_FALSE(desc);
        EXPECT_EQ(desc.error(), want);
    }
    EXPECT_EQ(build([] { KarmaAsset a = rig(); a.scale = 0.0f; return a; }(), skeleton()).error(),
              "ragdoll scale 0 is not a positive finite number");
    KarmaAsset bad_parts = rig();
    bad_parts.scale = 0.0f;
    // Two errors at once, to fix which is reported: parts are bound before the scale is checked.
    bad_parts.parts[0].id = "nowhere";
    EXPECT_EQ(build(bad_parts, skeleton()).error(), "part nowhere has no bone in the mesh") << "the part comes first";
}

TEST(MapBonesToParts, UnclaimedBranchesFallToTheRoot)
{
    const auto mesh = skeleton();
    // The root part sits on Head; Root and Tail carry no part and fall to it.
    const std::vector<RagdollPart> parts{{"spine", {}, 1, 1, {}}, {"head", {}, 2, 1, {}}};
    // Part 0 is on bone 1 and part 1, the root, on bone 2. Arm and Hand reach Spine by walking up
    // and get 0, while Root and Tail meet no part on the way and get 1.
    EXPECT_EQ(map_bones_to_parts(parts, 1, mesh.bones, 0, mesh.bones.size()),
              (std::vector<std::size_t>{1, 0, 1, 0, 0, 1}));
    // The last two arguments are a half-open range of bones, here Head and Arm. Arm still gets
    // part 0 through Spine, although Spine lies outside the range.
    EXPECT_EQ(map_bones_to_parts(parts, 1, mesh.bones, 2, 4), (std::vector<std::size_t>{1, 0}));
}

TEST(ClampedAcos, FollowsTheStandardArcCosine)
{
    float worst = 0.0f;
    for (int i = -1000; i <= 1000; ++i) {
        const float c = static_cast<float>(i) / 1000.0f;
        // The reference is worked out in double and then rounded, so the difference measured is
        // practically all clamped_acos's own.
        worst = std::max(worst, std::abs(clamped_acos(c) - static_cast<float>(std::acos(static_cast<double>(c)))));
    }
    EXPECT_LT(worst, 5e-7f);
    // A cosine of two parallel axes can round to just above 1, where std::acos gives NaN. Clamping
    // gives 0 there, and a NaN input gives 0 as well.
    EXPECT_EQ(clamped_acos(1.0000001f), 0.0f);
    EXPECT_NEAR(clamped_acos(-1.0000001f), 3.14159265f, 1e-6f);
    EXPECT_EQ(clamped_acos(std::nanf("")), 0.0f);
}

KarmaPrimitive primitive(pkg_assets::karma::KarmaShape shape, glm::vec3 x, glm::vec3 y, glm::vec3 z, glm::vec3 at)
{
    // Each axis takes four floats, three and a 0, and the position with a 1 comes last.
    return {shape, {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, at.x, at.y, at.z, 1}};
}

TEST(PartShapes, OneChildPerGeometry)
{
    const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const std::vector<KarmaPrimitive> geometries{
        primitive(Sphere{10}, x, y, z, {0, 0, 20}),
        // Its axis (Z) along the karma X axis.
        primitive(Sphyl{5, 20}, y, z, x, {0, 0, 0}),
        primitive(Box{{2, 4, 6}}, x, y, z, {10, 0, 0}),
    };
    const auto shapes = part_shapes(geometries, 0.02f);
    ASSERT_EQ(shapes.size(), 3u);
    const auto near = [](glm::vec3 a, glm::vec3 b) { return glm::length(a - b) < 1e-5f; };

    const auto* ball = std::get_if<world::physics::Ball>(&shapes[0].geometry);
    ASSERT_TRUE(ball);
    EXPECT_FLOAT_EQ(ball->radius, 0.2f);
    EXPECT_TRUE(near(shapes[0].offset, {0, 0.4f, 0}));
    EXPECT_TRUE(near(shapes[0].rotation * y, y));

    const auto* capsule = std::get_if<world::physics::Capsule>(&shapes[1].geometry);
    ASSERT_TRUE(capsule);
    EXPECT_FLOAT_EQ(capsule->radius, 0.1f);
    // The served 20 is the whole length of the straight part: 20 * 0.02 = 0.4, of which half is
    // 0.2.
    EXPECT_FLOAT_EQ(capsule->half_length, 0.2f);
    // An engine capsule lies along its own y and a served one along Z. This Z was pointed along
    // karma X, which is engine -z.
    EXPECT_TRUE(near(shapes[1].rotation * y, {0, 0, -1})) << "lies along the engine's -z";

    const auto* box = std::get_if<world::physics::Cuboid>(&shapes[2].geometry);
    ASSERT_TRUE(box);
    // The served sizes are full edges, so 2, 4 and 6 scale to 0.04, 0.08 and 0.12 and are then
    // halved.
    EXPECT_TRUE(near(box->half_extents, {0.02f, 0.04f, 0.06f}));
    EXPECT_TRUE(near(shapes[2].offset, {0, 0, -0.2f}));
    EXPECT_TRUE(near(shapes[2].rotation * x, {0, 0, -1}));
    // A quaternion cannot mirror, so with x and y placed like this the box's z points down served
    // Z. A box is symmetric, so its shape is unaffected.
    EXPECT_TRUE(near(shapes[2].rotation * y, {1, 0, 0}));
}

TEST(BoneOffsets, RelativeToTheCarryingPartsBone)
{
    RagdollDesc desc;
    desc.parts = {{"spine", {}, 1, 1, {}}};
    desc.bone_parts = {0, 0, 0};
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    // The part is on bone 1, so bone 0 at (5, 5, 5) is there to show up if offsets were taken from
    // the wrong bone.
    const std::vector<BoneTransform> bones{
        {glm::quat(1, 0, 0, 0), {5, 5, 5}}, {turned, {1, 0, 0}}, {turned, {1, 0, 1}}};
    const auto offsets = bone_offsets(bones, desc, 1, 3);
    ASSERT_EQ(offsets.size(), 2u);
    // A quaternion and its negative are the same turn, so only the size of w is compared.
    EXPECT_NEAR(std::abs(offsets[0].rotation.w), 1.0f, 1e-6f) << "the part's own bone";
    EXPECT_NEAR(glm::length(offsets[0].translation), 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(offsets[1].rotation.w), 1.0f, 1e-6f);
    // Bone 2 is (0, 0, 1) away in the world. Undoing the part's quarter turn about y brings that
    // to (-1, 0, 0) in the part's own space.
    EXPECT_NEAR(glm::length(offsets[1].translation - glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);
}

TEST(FormatNamedTwists, ThreeJointsByExactName)
{
    const std::vector<RagdollPart> parts{{"chr_spine2"}, {"CHR_NECK"}, {"chr_neck"}, {"chr_lthigh"}, {"chr_rthigh"}};
    std::vector<JointTracker> trackers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        JointTracker tracker;
        tracker.part1 = i;
        // The twists fall by 0.1 radians, about 5.73 degrees, per part: 12, 6.27, 0.54, -5.19 and
        // -10.9. Rounding gives neck=1 from the lower-case part; CHR_NECK would have given 6. The
        // right thigh is not among the names printed.
        tracker.last_twist = glm::radians(12.0f) - static_cast<float>(i) * 0.1f;
        trackers.push_back(tracker);
    }
    EXPECT_EQ(format_named_twists(trackers, parts), (std::vector<std::string>{"spine2=12", "neck=1", "lthigh=-5"}));
}

TEST(HingeRestAngle, TheSecondBoneTurnedAboutTheHinge)
{
    // Served axes become engine axes and nothing more.
    const MeshPlacement placement{glm::mat3(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), 0.02f, {}};
    const std::vector<RagdollPart> parts{{"thigh", {}, 0, 1, {}}, {"calf", {}, 1, 1, {}}};
    RagdollJoint hinge;
    hinge.part1 = 0;
    hinge.part2 = 1;
    hinge.kind = HINGE;
    hinge.limits = {-0.2f, 1.5f};
    hinge.primary_axis1 = hinge.primary_axis2 = {0, 1, 0};
    hinge.orthogonal_axis1 = hinge.orthogonal_axis2 = {1, 0, 0};
    struct Case {
        const char* name;
        float turn; // about served Y, the hinge's axis
    };
    for (const Case& c : {Case{"straight", 0.0f}, Case{"bent forward", 0.3f}, Case{"bent back", -0.7f}}) {
        SCOPED_TRACE(c.name);
        const glm::quat q = glm::angleAxis(c.turn, glm::vec3(0, 1, 0));
        // The first bone keeps its default pose and only the second is turned, so the angle comes
        // from the calf alone.
        const std::vector<render::skinned::BonePose> pose{{}, {{q.x, q.y, q.z, q.w}, {0, 0, 20}}};
        const auto angle = hinge_rest_angle(hinge, placement, pose, parts);
        ASSERT_TRUE(angle);
        EXPECT_EQ(angle->part, "thigh");
        // The served axes are left-handed, so a served turn about Y turns the other way about engine x.
        EXPECT_NEAR(angle->angle, -c.turn, 1e-5f);
        // The limits are passed along and not applied: bending forward by 0.3 gives -0.3, past the
        // low limit of -0.2, and comes back unchanged.
        EXPECT_EQ(angle->limits, (std::array<float, 2>{-0.2f, 1.5f}));
    }
    RagdollJoint skeletal = hinge;
    // Any kind other than HINGE has no hinge angle, so the result must be empty even though the
    // axes are still set.
    skeletal.kind = 2;
    EXPECT_FALSE(hinge_rest_angle(skeletal, placement, std::vector<render::skinned::BonePose>(2), parts));
}

TEST(FormatJointGap, NamesFromTheFileAreQuotedAsFieldValues)
{
    const core::Transform at_rest{};
    // Ignores which entity is asked for, so both parts share one untouched transform and the gap
    // comes from the anchors alone.
    const BodyLookup bodies = [&](core::Entity) { return &at_rest; };
    RagdollState state;
    state.bodies = {core::Entity::placeholder(), core::Entity::placeholder()};
    const AnchorPair pair{0, 1, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 0.1f)};
    const std::vector<RagdollPart> plain{{"Spine"}, {"Root"}};
    // The anchors are 0.1 engine units apart, printed in served units: 0.1 / 0.02 = 5.0.
    EXPECT_EQ(format_joint_gap(pair, state, plain, bodies), "Spine->Root:5.0");
    const std::vector<RagdollPart> odd{{"Spine x=1"}, {"Root"}};
    // The space and the equals sign would break up a key=value line, so that name is quoted, while
    // the plain one beside it stays bare.
    EXPECT_EQ(format_joint_gap(pair, state, odd, bodies), "\"Spine x=1\"->Root:5.0");
}

} // namespace
} // namespace zeds::ragdoll

// Ragdoll descriptions: a karma asset bound to a skeleton, with the fit of its
// joints measured in the reference pose.
#include <gtest/gtest.h>

#include "zeds/ragdoll.hpp"

#include <cmath>
#include <tuple>

namespace zeds::ragdoll {
namespace {

namespace karma = pkg_assets::karma;

// Bones with their parents and positions relative to them, in identity rotations.
render::skinned::SkinnedModel skeleton(const std::vector<std::tuple<std::string, std::uint32_t, float>>& bones)
{
    render::skinned::SkinnedModel model;
    // The rotation is written x, y, z, w, so {0, 0, 0, 1} turns nothing and the x offsets simply
    // add up along the chain of parents. The first bone names itself, index 0, as its parent.
    for (const auto& [name, parent, x] : bones)
        model.mesh.bones.push_back({name, {0, 0, 0, 1}, parent, {x, 0, 0}});
    return model;
}

// A part without a parent is a candidate for the ragdoll's root, so leaving the argument out
// matters as much as giving it.
karma::KarmaPart part(std::string id, std::optional<std::string> parent = std::nullopt, float mass = 1.0f)
{
    karma::KarmaPart p;
    p.id = std::move(id);
    p.parent = std::move(parent);
    p.mass = mass;
    return p;
}

karma::KarmaJoint joint(std::string part1, std::string part2)
{
    karma::KarmaJoint j;
    j.part1 = std::move(part1);
    j.part2 = std::move(part2);
    j.kind = karma::Skeletal{};
    return j;
}

TEST(BuildRagdoll, BindsPartsAndJointsOrSaysWhich)
{
    // Bones 1 and 2 differ only in case, which lets the second half check both the caseless match
    // and which duplicate wins.
    const auto model = skeleton({{"Root", 0, 0}, {"Spine", 0, 10}, {"spine", 0, 20}, {"Head", 1, 5}});
    struct Case {
        const char* name;
        std::vector<karma::KarmaPart> parts;
        std::vector<karma::KarmaJoint> joints;
        std::string want_error;
    };
    // The cases also pin what is not an error: joint part "root" finds part "Root", so only "Leg"
    // is reported. A part whose parent is no part of the asset still does not count as a root.
    const Case cases[] = {
        {"a part whose name is longer than a bone's", {part("Root"), part("Spine2", "Root")}, {},
         "part Spine2 has no bone in the mesh"},
        {"both joint parts missing name the first", {part("Root")}, {joint("Arm", "Leg")},
         "joint part Arm is not a part"},
        {"the second joint part missing", {part("Root")}, {joint("root", "Leg")}, "joint part Leg is not a part"},
        {"no part without a parent", {part("Root", "Head")}, {}, "ragdoll has no root part"},
        {"no parts at all", {}, {}, "ragdoll has no root part"},
        {"a bad part is reported before the missing root", {part("Tail", "Root")}, {},
         "part Tail has no bone in the mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        karma::KarmaAsset asset;
        asset.id = "Rag";
        asset.parts = c.parts;
        asset.joints = c.joints;
        const auto desc = build_ragdoll(asset, model);
        // This has to stop the test, because error() may only be read when there is no value.
        ASSERT_FALSE(desc);
        EXPECT_EQ(desc.error(), c.want_error);
    }

    karma::KarmaAsset asset;
    asset.id = "Rag";
    // The masses stand on either side of the minimum: 0.05 is kept, while 0.0499 is raised and
    // listed in the summary with the mass it had before.
    asset.parts = {part("root"), part("SPINE", "root", 0.05f), part("Head", "SPINE", 0.0499f)};
    const auto desc = build_ragdoll(asset, model);
    ASSERT_TRUE(desc) << desc.error();
    EXPECT_EQ(desc->parts[0].bone, 0u) << "a name differing only in case binds";
    EXPECT_EQ(desc->parts[1].bone, 1u) << "the first of two bones of that name";
    EXPECT_EQ(desc->root, 0u);
    // Bone 3 has a part of its own, number 2. Bone 2 has none, as "SPINE" went to bone 1, so it
    // takes the part of its parent, bone 0.
    EXPECT_EQ(desc->bone_parts, (std::vector<std::size_t>{0, 1, 0, 2})) << "bone 2's ancestors carry the root part";
    EXPECT_EQ(desc->summary, "ragdoll=Rag parts=3 joints=0 masses_raised_to_minimum=[Head:0.0499] "
                             "worst_anchor_gap_mesh_units=0.00 at= worst_primary_axis_angle_deg=0.0 at= "
                             "orthogonal_axis_angles_deg=[]");
}

TEST(BuildRagdoll, MeasuresTheJointsInTheReferencePose)
{
    const auto model = skeleton({{"Root", 0, 0}, {"Spine", 0, 10}});
    karma::KarmaAsset asset;
    asset.id = "Rag";
    // Joint positions are in the asset's scale and get multiplied by 1 / 2 before they are
    // compared with the mesh's bones.
    asset.scale = 2.0f;
    asset.parts = {part("Root"), part("Spine", "Root")};
    karma::KarmaJoint bent = joint("Spine", "Root");
    bent.pos2 = {5.0f, 0.0f, 0.0f};
    bent.primary_axis1 = {1, 0, 0};
    bent.primary_axis2 = {0, 1, 0};
    bent.orthogonal_axis1 = {0, 0, 1};
    bent.orthogonal_axis2 = {0, 0, -1};
    // The same joint seen from the other side: Root's anchor is at 2.5 and Spine's at 10, again
    // 7.5 apart.
    karma::KarmaJoint same_gap = bent;
    same_gap.part1 = "Root";
    same_gap.part2 = "Spine";
    same_gap.pos1 = {5.0f, 0.0f, 0.0f};
    same_gap.pos2 = {0.0f, 0.0f, 0.0f};
    asset.joints = {bent, same_gap};
    karma::KarmaJoint hinge = joint("Root", "Spine");
    hinge.kind = karma::Hinge{true, -1.0f, 2.0f};
    // Scaled to -10 and added to Spine's 10, this meets Root's anchor at 0. The hinge therefore
    // has no gap and no primary angle, and adds only its 90 degrees between x and y to the
    // orthogonal list.
    hinge.pos2 = {-20.0f, 0.0f, 0.0f};
    hinge.primary_axis1 = hinge.primary_axis2 = {1, 0, 0};
    hinge.orthogonal_axis1 = {1, 0, 0};
    hinge.orthogonal_axis2 = {0, 1, 0};
    asset.joints.push_back(hinge);
    const auto desc = build_ragdoll(asset, model);
    ASSERT_TRUE(desc) << desc.error();
    EXPECT_EQ(desc->inv_scale, 0.5f);
    EXPECT_EQ(desc->joints[2].kind, 1);
    EXPECT_EQ(desc->joints[2].flag, 1);
    EXPECT_EQ(desc->joints[2].limits, (std::array<float, 2>{-1.0f, 2.0f}));
    // Spine's anchor at 10, Root's at 5 x 0.5; the tie of the second joint keeps the first.
    EXPECT_EQ(desc->summary, "ragdoll=Rag parts=2 joints=3 masses_raised_to_minimum=[] "
                             "worst_anchor_gap_mesh_units=7.50 at=Spine worst_primary_axis_angle_deg=90.0 at=Spine "
                             "orthogonal_axis_angles_deg=[Spine:180 Root:180 Root:90]");
}

TEST(PolynomialAcos, MatchesTheArcCosine)
{
    // Both ends of the range are included, where the arc cosine is steepest and an approximation
    // is hardest to keep close.
    for (const float c : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f})
        EXPECT_NEAR(polynomial_acos(c), std::acos(c), 1e-6f) << c;
}

} // namespace
} // namespace zeds::ragdoll

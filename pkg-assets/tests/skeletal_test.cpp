/*
 * Builds small packages in memory, each with one SkeletalMesh export, and checks what
 * read_skeletal_mesh returns for them. A test starts from the valid mesh of base_mesh, changes one
 * part, and lets mesh_package write and load the result. Two parts of the mesh are found by
 * searching instead of at a fixed place: the raw arrays, recognised by their chain of end offsets,
 * and the optional socket block. Their tests cover which candidate is chosen as well as which is
 * refused.
 */
#include "pkg_assets/skeletal.hpp"

#include "asset_test_support.hpp"
#include "pkg_assets_testing/asset_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pkg_assets::skeletal {
namespace {

using namespace asset_tests;
using testing::BoneSpec;
using testing::ExportSpec;
using testing::SkeletalSpec;

// Builds a package with one SkeletalMesh export; `make` fills the mesh description with the writer's names.
package::SharedPackage mesh_package(const std::function<void(PackageWriter&, SkeletalSpec&)>& make)
{
    PackageWriter writer;
    // The property list is written ahead of the mesh body, so the reader has to get past a real
    // property before the mesh data begins.
    PropertyWriter props(writer);
    props.add_int("LODCount", 1);
    const ByteVec properties = props.bytes();
    SkeletalSpec spec;
    // The callback must run before the build, because the names it adds to this writer yield the
    // indices that the spec stores.
    make(writer, spec);
    const std::int32_t cls = writer.import_class("Engine", "SkeletalMesh");
    const std::int32_t ref = writer.add_export(ExportSpec{.class_ref = cls, .name = "Mesh"});
    // The raw arrays store end offsets that depend on where the export lands in the package, which
    // is known only once the package is laid out. The body is therefore produced by a callback
    // that receives that offset, and the property size is passed along because the body starts
    // after the properties.
    return load_bytes(testing::build_two_pass(writer, ref, [&](std::size_t offset) {
        return join(properties, testing::skeletal_body(spec, properties.size(), offset));
    }));
}

// Four bones Root, Spine, Head, Hand, a triangle, and two influences.
void base_mesh(PackageWriter& w, SkeletalSpec& spec)
{
    // References are signed: 0 is null, a positive n means export n - 1 and a negative n means
    // import -n - 1. So -1 reads back as import 0.
    spec.textures = {-1, 0};
    spec.scale = {1, 2, 3};
    spec.rotation = {0, 16384, 0};
    // The negative index -3 is accepted and reads back as 0.
    spec.material_textures = {1, -3};
    // Each parent index after the root's is lower than the bone's own. Spine's 0.995 is
    // deliberately inexact: its squared length is about 0.990 and still passes, while the 0.99
    // used in RefusesBadFields gives 0.9801 and is refused.
    spec.bones = {BoneSpec{w.name("Root"), {0, 0, 0, 1}, {0, 0, 0}, 0},
                  BoneSpec{w.name("Spine"), {0, 0, 0, 0.995f}, {0, 0, 10}, 0},
                  BoneSpec{w.name("Head"), {0, 0.6f, 0, 0.8f}, {0, 0, 20}, 1},
                  BoneSpec{w.name("Hand"), {1, 0, 0, 0}, {5, 0, 0}, 1}};
    spec.animation = -1;
    spec.raw.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The arrays refer to each other by index: a wedge starts with its point, a face lists three
    // wedges and then a material, and an influence is weight, point, bone. Shrinking one array can
    // therefore invalidate another.
    spec.raw.wedges = {{0, 0.0f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.0f, 1.0f}};
    spec.raw.faces = {{0, 1, 2, 7}};
    spec.raw.influences = {{1.0f, 0, 0}, {0.5f, 2, 3}};
}

TEST(ReadSkeletalMesh, ReadsSkeletonBaseMeshAndSockets)
{
    const auto package = mesh_package([](PackageWriter& w, SkeletalSpec& spec) {
        base_mesh(w, spec);
        // The lower-case "hand" still matches the bone "Hand", and the socket keeps the spelling
        // stored in the block.
        spec.between = testing::socket_block({w.name("Weapon"), w.name("Shield")}, {w.name("hand"), w.name("Head")}, 2);
    });
    const auto mesh = read_skeletal_mesh(*package, 0);
    ASSERT_TRUE(mesh) << error_text(mesh);
    EXPECT_EQ(mesh->animation, package::ObjectRef::import_at(0));
    EXPECT_EQ(mesh->textures, (std::vector<package::ObjectRef>{package::ObjectRef::import_at(0), package::ObjectRef::null()}));
    EXPECT_EQ(mesh->material_textures, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(mesh->scale, (Vec3{1, 2, 3}));
    EXPECT_EQ(mesh->origin_rotation, (std::array<std::int32_t, 3>{0, 16384, 0}));
    ASSERT_EQ(mesh->bones.size(), 4u);
    EXPECT_EQ(mesh->bones[2].name, "Head");
    EXPECT_EQ(mesh->bones[2].parent, 1u);
    EXPECT_EQ(mesh->bones[3].orientation, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(mesh->points.size(), 3u);
    EXPECT_EQ(mesh->wedges[2].point, 2u);
    EXPECT_EQ(mesh->faces[0].wedges, (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(mesh->faces[0].material, 7u) << "not tested against the materials";
    EXPECT_EQ(mesh->influences[1].bone, 3u);
    ASSERT_EQ(mesh->sockets.size(), 2u);
    EXPECT_EQ(mesh->sockets[0].alias, "Weapon");
    EXPECT_EQ(mesh->sockets[0].bone_name, "hand");
    // The second frame holds the values 13 to 24, with the origin first and the z axis last, so a
    // reader that is off by one field or one frame shows up here.
    EXPECT_EQ(mesh->sockets[1].origin, (Vec3{13, 14, 15}));
    EXPECT_EQ(mesh->sockets[1].z_axis, (Vec3{22, 23, 24}));
}

TEST(ReadSkeletalMesh, RefusesBadFields)
{
    struct Case {
        const char* name;
        std::function<void(PackageWriter&, SkeletalSpec&)> change;
        std::string want;
    };
    // Every change breaks one field of a mesh that otherwise reads, so the message can only come
    // from that field. Several cases use the first bad value, such as wedge vertex 3 with three
    // points or bone 4 with four bones. Requiring a parent to come before its child rules out
    // cycles in the skeleton. NaN needs its own case because ordered comparisons with it are
    // false, so a range test written the wrong way round would let it through.
    const Case cases[] = {
        {"version 3", [](PackageWriter&, SkeletalSpec& s) { s.version = 3; }, "mesh version 3, expected 4"},
        {"bone parent equal to itself", [](PackageWriter&, SkeletalSpec& s) { s.bones[3].parent = 3; },
         "bone 3 parent 3 not before it"},
        {"bone parent stored as -1", [](PackageWriter&, SkeletalSpec& s) { s.bones[2].parent = 0xFFFFFFFF; },
         "bone 2 parent -1 not before it"},
        {"root rotation too short", [](PackageWriter&, SkeletalSpec& s) { s.bones[0].orientation = {0, 0, 0, 0.99f}; },
         "bone 0 rotation not unit length (0.98010004)"},
        {"rotation not a number", [](PackageWriter&, SkeletalSpec& s) { s.bones[1].orientation[0] = NAN; },
         "bone 1 rotation not unit length (NaN)"},
        {"bone name index out of range", [](PackageWriter&, SkeletalSpec& s) { s.bones[1].name = 5000; },
         "bone 1 name index 5000 out of range"},
        {"wedge past the points", [](PackageWriter&, SkeletalSpec& s) { std::get<0>(s.raw.wedges[1]) = 3; },
         "wedge vertex 3 >= 3 points"},
        {"face past the wedges", [](PackageWriter&, SkeletalSpec& s) { s.raw.faces[0] = {0, 5, 2, 0}; },
         "triangle wedge [0, 5, 2] >= 3"},
        {"influence bone equal to the bone count",
         [](PackageWriter&, SkeletalSpec& s) { s.raw.influences[0] = {1.0f, 0, 4}; }, "influence point 0 bone 4 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto package = mesh_package([&](PackageWriter& w, SkeletalSpec& spec) {
            // The valid mesh has to be filled in first, since the change indexes into its bones,
            // wedges, faces and influences.
            base_mesh(w, spec);
            c.change(w, spec);
        });
        EXPECT_EQ(error_kind(read_skeletal_mesh(*package, 0)), c.want);
    }
}

// Bone 0 is exempt from the rule that a parent comes earlier. The values are the root itself, a
// later bone, the bone count and the largest number with a clear sign bit. Code that walks up the
// skeleton must stop at bone 0 and not use its parent as an index.
TEST(ReadSkeletalMesh, RootParentIsKeptAsStored)
{
    // The root's parent is never followed, so any non-negative value reads.
    for (const std::uint32_t parent : {0u, 3u, 4u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(parent);
        const auto package = mesh_package([&](PackageWriter& w, SkeletalSpec& spec) {
            base_mesh(w, spec);
            spec.bones[0].parent = parent;
        });
        const auto mesh = read_skeletal_mesh(*package, 0);
        ASSERT_TRUE(mesh) << error_text(mesh);
        EXPECT_EQ(mesh->bones[0].parent, parent);
    }
}

TEST(FindRawArrays, FindsTheChainPastADecoy)
{
    // A decoy: a chain whose fourth end offset is off by one; the real chain follows it.
    testing::RawArrays raw;
    raw.points = {{1, 2, 3}};
    raw.wedges = {{0, 0.5f, 0.5f}};
    raw.faces = {{0, 0, 0, 0}};
    raw.influences = {{1.0f, 0, 0}};
    ByteVec decoy = testing::raw_arrays(raw, 8, 100);
    // The first three arrays take 17, 15 and 17 bytes, so byte 49 begins the fourth array's end
    // offset. The first three links stay valid, and a search that stopped checking there would
    // wrongly return 8.
    decoy[17 + 15 + 17] ^= 1; // the influences' end offset
    ByteVec data(8, 0xEE);
    // The decoy sits at 8 with offsets computed for position 8; the real chain follows it.
    data = join(data, decoy);
    const std::size_t real_at = data.size();
    // Both the position and the base of 100 go into the stored end offsets, so the base must equal
    // the one given to find_raw_arrays below.
    data = join(data, testing::raw_arrays(raw, real_at, 100));
    EXPECT_EQ(find_raw_arrays(data, 100, 0), real_at);
    // The last argument is where the search starts. One byte past the real chain there is nothing
    // left to match, and the result is nullopt.
    EXPECT_EQ(find_raw_arrays(data, 100, real_at + 1), std::nullopt);
    EXPECT_EQ(find_raw_arrays(ByteVec(8, 0), 0, 0), std::nullopt);
}

TEST(ReadSkeletalMesh, MissingChainFails)
{
    const auto package = mesh_package([](PackageWriter& w, SkeletalSpec& spec) {
        base_mesh(w, spec);
        // Nine extra bytes follow the arrays. The chain is recognised by its own offsets, so it
        // need not reach the end of the export.
        spec.after = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    });
    // Damage the last raw array's end offset by building it for another serial offset.
    PackageWriter writer;
    PropertyWriter props(writer);
    const ByteVec properties = props.bytes();
    SkeletalSpec spec;
    base_mesh(writer, spec);
    const std::int32_t ref = writer.add_export(ExportSpec{.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = "M"});
    // The end offsets are computed for serial offset 12345 and the data is then stored wherever
    // the writer puts it, so no chain agrees with its real position.
    writer.export_spec(ref).data = join(properties, testing::skeletal_body(spec, properties.size(), 12345));
    const auto damaged = load_bytes(writer.build());
    EXPECT_EQ(error_kind(read_skeletal_mesh(*damaged, 0)), "raw mesh arrays not found");
    EXPECT_TRUE(read_skeletal_mesh(*package, 0)) << "trailing bytes after the arrays are ignored";
}

TEST(FindSockets, ChoosesTheLargestValidBlock)
{
    struct Case {
        const char* name;
        std::function<ByteVec(PackageWriter&)> between;
        std::vector<std::string> want_aliases;
    };
    // A block counts when it has at least two sockets, aliases that differ even ignoring case, as
    // many frames as aliases, and enough bone names found in the skeleton. Among valid blocks the
    // one with most sockets wins, and a tie goes to the earlier.
    const Case cases[] = {
        {"a single socket is not a block",
         [](PackageWriter& w) { return testing::socket_block({w.name("Weapon")}, {w.name("Hand")}, 1); }, {}},
        {"three of four bone names match",
         [](PackageWriter& w) {
             // Hand, HEAD and Spine match bones of base_mesh and Tail does not. Three of four is
             // enough, and the unmatched socket stays in the result.
             return testing::socket_block({w.name("A"), w.name("B"), w.name("C"), w.name("D")},
                                          {w.name("Hand"), w.name("HEAD"), w.name("Spine"), w.name("Tail")}, 4);
         },
         {"A", "B", "C", "D"}},
        {"two of four is too few",
         [](PackageWriter& w) {
             // Wing and Tail are unknown, which leaves exactly half matching, so the bar lies
             // above one half.
             return testing::socket_block({w.name("A"), w.name("B"), w.name("C"), w.name("D")},
                                          {w.name("Hand"), w.name("Head"), w.name("Wing"), w.name("Tail")}, 4);
         },
         {}},
        {"aliases equal ignoring case",
         [](PackageWriter& w) {
             return testing::socket_block({w.name("Weapon"), w.name("weapon")}, {w.name("Hand"), w.name("Head")}, 2);
         },
         {}},
        {"frame count differs",
         [](PackageWriter& w) {
             // The last argument is the frame count: three frames for two aliases reject the
             // block.
             return testing::socket_block({w.name("Weapon"), w.name("Shield")}, {w.name("Hand"), w.name("Head")}, 3);
         },
         {}},
        {"equal size: the earlier block wins",
         [](PackageWriter& w) {
             return join(testing::socket_block({w.name("First"), w.name("Second")}, {w.name("Hand"), w.name("Head")}, 2),
                         testing::socket_block({w.name("Third"), w.name("Fourth")}, {w.name("Hand"), w.name("Head")}, 2));
         },
         {"First", "Second"}},
        {"a larger later block wins",
         [](PackageWriter& w) {
             return join(testing::socket_block({w.name("First"), w.name("Second")}, {w.name("Hand"), w.name("Head")}, 2),
                         testing::socket_block({w.name("X"), w.name("Y"), w.name("Z")},
                                               {w.name("Hand"), w.name("Head"), w.name("Root")}, 3));
         },
         {"X", "Y", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto package = mesh_package([&](PackageWriter& w, SkeletalSpec& spec) {
            base_mesh(w, spec);
            spec.between = c.between(w);
        });
        const auto mesh = read_skeletal_mesh(*package, 0);
        // A rejected block is not a read error. The mesh still loads, with an empty socket list.
        ASSERT_TRUE(mesh) << error_text(mesh);
        std::vector<std::string> aliases;
        for (const MeshSocket& socket : mesh->sockets)
            aliases.push_back(socket.alias);
        EXPECT_EQ(aliases, c.want_aliases);
    }
}

} // namespace
} // namespace pkg_assets::skeletal

// Skinned model building from decoded records: parts, bone tracks, sequence
// names, the mesh's orientation and the refusals.
#include "base/event_log.hpp"
#include "skinned_support.hpp"

namespace render::skinned::testing {
namespace {

// Vertices are made per wedge and not per point, since one point can carry several UVs. Faces that
// use the same wedge share its vertex.
TEST(PartGeometry, WedgesBecomeSharedVerticesPerMaterial)
{
    SkeletalMeshData mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Wedge 3 shows point 1 again with another UV.
    mesh.wedges = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {1, 0.5f, 0.5f}, {3, 1, 1}};
    // The faces of index 2 come before the one of index 0, yet the parts come out in index order.
    // Index 9 has no slot among the three, so its face is dropped.
    mesh.faces = {MeshFace{{0, 1, 2}, 2}, MeshFace{{2, 1, 4}, 2}, MeshFace{{3, 4, 2}, 0}, MeshFace{{0, 2, 1}, 9}};
    mesh.material_textures = {0, 0, 0};
    const std::vector<PartGeometry> parts = part_geometry(mesh);
    ASSERT_EQ(parts.size(), 2u) << "index 1 has no faces, index 9 is past the slots";
    EXPECT_EQ(parts[0].part, 0u);
    // The face uses wedges 3, 4, 2, which show points 1, 3, 2. Vertex numbers count from 0 within
    // the part, so the indices are simply 0, 1, 2.
    EXPECT_EQ(parts[0].vertex_points, (std::vector<std::uint64_t>{1, 3, 2}));
    EXPECT_EQ(parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(parts[0].uvs[0], (glm::vec2{0.5f, 0.5f}));
    EXPECT_EQ(parts[1].part, 2u);
    EXPECT_EQ(parts[1].vertex_points, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    // Six corners need four vertices: the second face reuses wedges 2 and 1 and adds wedge 4 as
    // vertex 3.
    EXPECT_EQ(parts[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(parts[1].uvs[1], (glm::vec2{1, 0}));

    // With no slots just the face of index 0 is kept, and the faces of indices 2 and 9 are left
    // out.
    mesh.material_textures.clear();
    const std::vector<PartGeometry> no_slots = part_geometry(mesh);
    ASSERT_EQ(no_slots.size(), 1u) << "without slots part 0 still exists";
    EXPECT_EQ(no_slots[0].part, 0u);

    // Positions start at the origin and normals point up. They hold the place of the values that a
    // pose writes later, so their number must match the part's vertices.
    const gpu::Mesh engine = part_mesh(parts[1], true);
    EXPECT_EQ(engine.data.positions, std::vector<glm::vec3>(4, glm::vec3{0.0f}));
    EXPECT_EQ(engine.data.normals, std::vector<glm::vec3>(4, glm::vec3(0, 1, 0)));
    EXPECT_EQ(engine.data.uv0, parts[1].uvs);
    EXPECT_TRUE(part_mesh(parts[1], false).data.normals.empty());
}

TEST(SkinnedModelBuild, BoneTracksAndSequenceNames)
{
    SkeletalMeshData mesh = two_bone_mesh();
    mesh.bones.push_back(bone("Hand", 1, {1, 0, 0}));
    MeshAnimationData animation;
    // "arm" differs in case from the mesh's "Arm"; "Hand" comes twice.
    animation.bone_names = {"Hand", "Root", "arm", "Hand"};
    // A sequence needs as many tracks as the animation has bone names, here 4, whatever the mesh's
    // own bone count of 3.
    const auto track = still_track({0, 0, 0, 1}, {0, 0, 0});
    animation.sequences = {sequence("Walk", {track, track, track, track}), sequence("WALK", {track, track, track, track}),
                           sequence("Idle", {track, track, track, track})};
    const SkinnedModel model = model_of(mesh, animation);
    ASSERT_TRUE(model.animation);
    // The list is in mesh bone order. Root is name 1, Arm finds nothing because case counts, and
    // Hand takes the later of its two matches, 3 and not 0.
    EXPECT_EQ(model.bone_tracks, (std::vector<std::optional<std::uint32_t>>{1, std::nullopt, 3}));
    // Unlike bone names, sequence names ignore case, so "Walk" and "WALK" share a key and the
    // later index, 1, replaces 0.
    EXPECT_EQ(model.sequence_index, (std::unordered_map<std::string, std::size_t>{{"walk", 1}, {"idle", 2}}));

    const SkinnedModel still = model_of(mesh);
    // Without an animation there is still one entry per bone, all of them empty, so the list can
    // be indexed by bone either way.
    EXPECT_EQ(still.bone_tracks, std::vector<std::optional<std::uint32_t>>(3));
    EXPECT_TRUE(still.sequence_index.empty());
}

TEST(SkinnedModelBuild, OrientationFollowsTheFacesAroundTheMean)
{
    SkeletalMeshData tetrahedron;
    // The mean of the points is (0.25, 0.25, 0.25), inside the solid. Face 0, 2, 1 has the cross
    // product (0, 0, -1), which points away from that mean and so counts as outward.
    tetrahedron.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tetrahedron.wedges = wedge_per_point(4);
    // Cross products (P1 - P0) x (P2 - P0) pointing out of the solid.
    const std::vector<MeshFace> outward = {MeshFace{{0, 2, 1}, 0}, MeshFace{{0, 1, 3}, 0}, MeshFace{{0, 3, 2}, 0},
                                           MeshFace{{1, 2, 3}, 0}};
    std::vector<MeshFace> inward = outward;
    // Swapping two corners reverses the cross product, so the same solid now faces inward.
    for (MeshFace& face : inward)
        std::swap(face.wedges[1], face.wedges[2]);
    struct Case {
        const char* name;
        std::vector<MeshFace> faces;
        float want;
    };
    // The result is a sign, never zero: a mesh without faces, or with one face each way, gives 1.
    const Case cases[] = {
        {"outward faces", outward, 1.0f},
        {"inward faces", inward, -1.0f},
        {"no faces", {}, 1.0f},
        {"a tie counts as outward", {outward[0], inward[1]}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tetrahedron.faces = c.faces;
        EXPECT_EQ(mesh_orientation(tetrahedron), c.want);
    }
}

// A parent must have a lower index than its child, which also rules out loops in the skeleton. A
// refusal comes back as an error text and leaves the mesh store empty.
TEST(SkinnedModelBuild, RefusesSkeletonsThatCannotBePosed)
{
    struct Case {
        const char* name;
        void (*change)(SkeletalMeshData&);
        std::string want;
    };
    const Case cases[] = {
        {"parent equal to the bone", [](SkeletalMeshData& m) { m.bones[1].parent = 1; },
         "bone 1 parent 1 is not a lower index"},
        {"parent after the bone",
         [](SkeletalMeshData& m) {
             // The third bone makes index 2 exist. With two bones a parent of 2 would be refused
             // as outside the list, and the order rule would not be reached.
             m.bones.push_back(bone("Hand", 0, {}));
             m.bones[1].parent = 2;
         },
         "bone 1 parent 2 is not a lower index"},
        {"parent outside the list", [](SkeletalMeshData& m) { m.bones[1].parent = 7; },
         "bone 1 parent 7 is outside the 2 bones"},
        {"influence past the bones", [](SkeletalMeshData& m) { m.influences[0].bone = 2; },
         "influence point 0 bone 2 out of range"},
        {"face past the wedges", [](SkeletalMeshData& m) { m.faces[0].wedges[1] = 4; },
         "triangle wedge [0, 4, 2] >= 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletalMeshData mesh = two_bone_mesh();
        c.change(mesh);
        core::Assets<gpu::Mesh> meshes;
        const auto built = build_skinned_model(mesh, std::nullopt, true, "Test.Mesh", meshes, {});
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), c.want);
        EXPECT_EQ(meshes.len(), 0u);
    }

    SkeletalMeshData stray_root = two_bone_mesh();
    // The parent index of bone 0 is not checked, so a value far outside the two bones is accepted
    // and the rest pose comes out as usual.
    stray_root.bones[0].parent = 99; // never followed
    const SkinnedModel model = model_of(stray_root);
    EXPECT_EQ(pose_skeleton(model, {}, {}).points[3], (Vec3{20, 0, 0}));
}

// One bad sequence discards the whole animation, including the good "Idle" before it. The model is
// still built, and the refusal is told by a log line, not by an error.
TEST(SkinnedModelBuild, AnimationsThatCannotDriveTheSkeletonAreLeftOut)
{
    const auto track = still_track({0, 0, 0, 1}, {0, 0, 0});
    AnimTrack no_rotation = track;
    no_rotation.rotation_keys.clear();
    AnimTrack no_position = track;
    no_position.position_keys.clear();
    struct Case {
        const char* name;
        std::vector<AnimTrack> tracks;
        std::string want;
    };
    const Case cases[] = {
        {"too few tracks", {track}, R"(reason="sequence \"Bend\" has 1 tracks for 2 bones")"},
        {"too many tracks", {track, track, track}, R"(reason="sequence \"Bend\" has 3 tracks for 2 bones")"},
        {"track without rotation keys", {track, no_rotation},
         R"(reason="sequence \"Bend\" track 1 has no rotation or no position key")"},
        {"track without position keys", {no_position, track},
         R"(reason="sequence \"Bend\" track 0 has no rotation or no position key")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshAnimationData animation;
        animation.bone_names = {"Root", "Arm"};
        animation.sequences = {sequence("Idle", {track, track}), sequence("Bend", c.tracks)};
        const auto events = havenrun::capture_events();
        const SkinnedModel model = model_of(two_bone_mesh(), animation);
        EXPECT_FALSE(model.animation);
        EXPECT_TRUE(model.sequence_index.empty());
        EXPECT_EQ(events.fields_of("skinned_animation_refused"),
                  std::vector<std::string>{"mesh=Test.Mesh " + c.want});
        // Sequence 0 is asked for although the animation is gone, and the skeleton falls back to
        // its rest pose with point 3 at (20, 0, 0).
        EXPECT_EQ(pose_skeleton(model, {0, 1.0f}, {}).points[3], (Vec3{20, 0, 0}));
    }
}

TEST(SkinnedModelBuild, InfluenceOffsetsAreInTheBoneFrame)
{
    SkeletalMeshData mesh = two_bone_mesh();
    // The arm stored at +90 degrees about z is turned by -90 degrees.
    mesh.bones[1].orientation = turn({0, 0, 1}, 90);
    const SkinnedModel model = model_of(mesh);
    ASSERT_EQ(model.influence_offsets.size(), 4u);
    expect_vec_near(model.influence_offsets[1], {5, 0, 0});
    // Point 3 lies 10 units along x from the arm. Undoing the arm's turn of -90 degrees rotates
    // (10, 0, 0) by +90 degrees about z, which gives (0, 10, 0). Point 1 belongs to the unturned
    // root and keeps its direction.
    expect_vec_near(model.influence_offsets[3], {0, 10, 0});
}

} // namespace
} // namespace render::skinned::testing

// Writing posed points into render meshes: the mesh transform, normals,
// instance copies and socket attachments, and bodies skinned side by side.
#include "render/skinned/workers.hpp"
#include "render/skinned/write.hpp"
#include "skinned_support.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace render::skinned::testing {
namespace {

// A tetrahedron whose faces' cross products point out of it.
SkeletalMeshData tetrahedron()
{
    // Face (0, 2, 1) shows the winding: (0, 1, 0) cross (1, 0, 0) is (0, 0, -1), away from the
    // fourth point at (0, 0, 1). All points hang on one bone with full weight, so the reference
    // pose leaves them in place.
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0})};
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.wedges = wedge_per_point(4);
    mesh.faces = {MeshFace{{0, 2, 1}, 0}, MeshFace{{0, 1, 3}, 0}, MeshFace{{0, 3, 2}, 0}, MeshFace{{1, 2, 3}, 0}};
    mesh.influences = {{0, 0, 1.0f}, {1, 0, 1.0f}, {2, 0, 1.0f}, {3, 0, 1.0f}};
    mesh.scale = {1, 1, 1};
    return mesh;
}

// The store belongs to the caller, unlike in model_of, so a test can look up the written meshes
// afterwards.
SkinnedModel model_in(core::Assets<gpu::Mesh>& meshes, SkeletalMeshData mesh, bool with_normals = true)
{
    auto built = build_skinned_model(std::move(mesh), std::nullopt, with_normals, "Test.Mesh", meshes, {});
    EXPECT_TRUE(built);
    return std::move(*built);
}

TEST(RotatorTransform, RowsAndPointsOfKnownRotations)
{
    SkeletalMeshData mesh = two_bone_mesh();
    mesh.origin = {1, 0, 0};
    // The mesh scale 2 and the draw scale 0.5 cancel, so the expected numbers show the origin and
    // the rotation alone.
    mesh.scale = {2, 2, 2};
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> rotation; // pitch, yaw, roll
        Vec3 point, want;                      // served-game world point for draw scale 0.5 at (100, 0, 0)
    };
    // The mesh origin is subtracted before turning. For yaw, (3, 1, 0) less (1, 0, 0) is (2, 1,
    // 0), turned to (-1, 2, 0) and placed at (99, 2, 0). For roll, (0, 1, 2) becomes (0, 2, -1).
    const Case cases[] = {
        {"no rotation", {0, 0, 0}, {3, 0, 0}, {102, 0, 0}},
        // Yaw a quarter turn: x goes to y, y to -x.
        {"yaw", {0, 16384, 0}, {3, 1, 0}, {99, 2, 0}},
        // Pitch a quarter turn: x goes to z.
        {"pitch", {16384, 0, 0}, {3, 0, 0}, {100, 0, 2}},
        // Roll a quarter turn: y goes to -z, z to y.
        {"roll", {0, 0, 16384}, {1, 1, 2}, {100, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rotation is part of the mesh data, so the model is built again for each case.
        mesh.origin_rotation = c.rotation;
        const SkinnedModel model = model_of(mesh);
        const MeshTransform transform = rotator_transform(model, {100, 0, 0}, 0.5f);
        expect_vec_near(transform_point(transform, c.point), c.want);
        expect_vec_near(transform_without_location(transform, c.point), c.want - Vec3{100, 0, 0});
    }
    // Engine axes are (y, z, -x) divided by 50, which gives 100/50, 150/50 and -50/50.
    expect_vec_near(to_engine({50, 100, 150}), {2, 3, -1});
}

// Directions from the tetrahedron's centre to each written vertex against its normal.
std::vector<float> normal_alignment(const gpu::Mesh& mesh)
{
    // The mean of the written positions lies inside the tetrahedron, so directions from it to the
    // vertices point outwards.
    Vec3 centre{0.0f};
    for (const Vec3& p : mesh.data.positions)
        centre += p / static_cast<float>(mesh.data.positions.size());
    std::vector<float> out;
    // Both vectors have length 1, so the result is near 1 for a normal pointing outwards and near
    // -1 for one pointing inwards.
    for (std::size_t v = 0; v < mesh.data.positions.size(); ++v)
        out.push_back(glm::dot(glm::normalize(mesh.data.positions[v] - centre), mesh.data.normals[v]));
    return out;
}

TEST(WriteSkinnedVertices, NormalsFollowTheOrientation)
{
    core::Assets<gpu::Mesh> meshes;
    SkinnedModel model = model_in(meshes, tetrahedron());
    // Faces wound outwards give an orientation of 1, the starting point for the flip further down.
    ASSERT_EQ(model.orientation, 1.0f);
    const auto posed = pose_skeleton(model, {}, {}).points;
    ASSERT_TRUE(write_skinned_vertices(model, posed, OriginScaleToEngine{}, meshes));
    const gpu::Mesh& written = *meshes.get(model.parts[0].mesh);
    // Vertices are not numbered like points: the first face names points 0, 2, 1, and vertex 2
    // stands for point 1. vertex_points holds that mapping.
    ASSERT_EQ(model.parts[0].vertex_points[2], 1u);
    expect_vec_near(written.data.positions[2], {0, 0, -0.02f}); // point (1, 0, 0) in engine axes
    for (float alignment : normal_alignment(written)) {
        EXPECT_GT(alignment, 0.5f) << "away from the centre";
    }
    for (const Vec3& n : written.data.normals)
        EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);

    // Changing the sign must turn the normals around with no change to the triangles.
    model.orientation = -1.0f;
    ASSERT_TRUE(write_skinned_vertices(model, posed, OriginScaleToEngine{}, meshes));
    for (float alignment : normal_alignment(*meshes.get(model.parts[0].mesh))) {
        EXPECT_LT(alignment, -0.5f) << "turned around";
    }
}

TEST(WriteSkinnedVertices, WhatIsWrittenAndMarked)
{
    core::Assets<gpu::Mesh> meshes;
    const SkinnedModel model = model_in(meshes, tetrahedron());
    const auto posed = pose_skeleton(model, {}, {}).points;
    gpu::Mesh& mesh = *meshes.get_mut(model.parts[0].mesh);
    // The version is read after get_mut, so the later differences count the writes alone.
    const std::uint32_t before = mesh.version;
    const auto uvs = mesh.data.uv0;
    write_skinned_vertices(model, posed, OriginScaleToEngine{}, meshes);
    // This is a copy, as mesh.data itself is written again by the next call.
    const auto once = mesh.data;
    write_skinned_vertices(model, posed, OriginScaleToEngine{}, meshes);
    EXPECT_EQ(mesh.data.positions, once.positions);
    EXPECT_EQ(mesh.data.normals, once.normals);
    EXPECT_EQ(mesh.version, before + 2) << "marked changed both times";
    // Positions and normals are reported as changed and nothing else, so the texture coordinates
    // do not count as changed.
    EXPECT_EQ(mesh.changed_since(before), gpu::mesh_part::positions | gpu::mesh_part::normals);
    EXPECT_EQ(mesh.data.uv0, uvs);
    // The box is worked out where the positions were written, for the renderer.
    const gpu::Bounds* noted = mesh.bounds_noted();
    // The pointer is checked before it is read, since a mesh may have no noted box.
    ASSERT_NE(noted, nullptr);
    const gpu::Bounds box = gpu::bounds_of(mesh.data);
    EXPECT_EQ(noted->center, box.center);
    EXPECT_EQ(noted->half_extents, box.half_extents);

    // One point too few must be noticed before anything is written; a half-written mesh would show
    // up as a new version.
    const std::vector<Vec3> short_points(posed.begin(), posed.end() - 1);
    EXPECT_FALSE(write_skinned_vertices(model, short_points, OriginScaleToEngine{}, meshes));
    EXPECT_EQ(mesh.version, before + 2) << "too few points: nothing written";

    // A model built without normals must neither gain them on writing nor report them as changed.
    core::Assets<gpu::Mesh> plain_store;
    const SkinnedModel plain = model_in(plain_store, tetrahedron(), false);
    gpu::Mesh& plain_mesh = *plain_store.get_mut(plain.parts[0].mesh);
    const std::uint32_t plain_before = plain_mesh.version;
    write_skinned_vertices(plain, posed, OriginScaleToEngine{}, plain_store);
    EXPECT_TRUE(plain_mesh.data.normals.empty());
    EXPECT_EQ(plain_mesh.changed_since(plain_before), gpu::mesh_part::positions);
}

TEST(WriteSkinnedVertices, DegenerateTrianglesAndLooseVerticesGetZeroNormals)
{
    core::Assets<gpu::Mesh> meshes;
    SkinnedModel model = model_in(meshes, tetrahedron());
    // A real triangle, one without area, and a last index of no whole triangle.
    model.parts[0].indices = {0, 1, 2, 3, 3, 0, 3};
    // The indices now end in 3, 3, 0 and a lone 3. The repeated corner gives a cross product of
    // zero, and the lone index forms no triangle, so vertex 3 gathers nothing.
    const auto posed = pose_skeleton(model, {}, {}).points;
    write_skinned_vertices(model, posed, OriginScaleToEngine{}, meshes);
    const auto& normals = meshes.get(model.parts[0].mesh)->data.normals;
    ASSERT_EQ(normals.size(), 4u);
    EXPECT_NEAR(glm::length(normals[0]), 1.0f, 1e-5f);
    // Dividing by a length of zero would give values that are not numbers; the expected result is
    // exactly zero.
    EXPECT_EQ(normals[3], Vec3(0.0f));
}

// Rings of points around a chain of three bones, each point on two bones,
// in two materials: vertices shared by up to six triangles.
SkeletalMeshData ring_mesh()
{
    // The bones are turned about different axes and the points split 0.7 to 0.3 between two of
    // them, so rotation, weighting and the mesh transform all affect the result.
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0}), bone("Mid", 0, {4, 0, 0}, turn({0, 0, 1}, 10)),
                  bone("Tip", 1, {4, 0, 0}, turn({0, 1, 0}, -15))};
    constexpr std::uint32_t rings = 5, around = 6;
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t p = 0; p < around; ++p) {
            const float angle = 6.2831853f * static_cast<float>(p) / around;
            mesh.points.push_back({2.0f * static_cast<float>(r), 1.5f * std::cos(angle), 1.5f * std::sin(angle)});
            const auto point = static_cast<std::uint32_t>(mesh.points.size() - 1);
            // Integer division puts rings 0 to 2 on bones 0 and 1, and rings 3 and 4 on bones 1
            // and 2. The second bone b + 1 therefore stays within the three.
            const std::uint32_t b = r * 2 / rings;
            mesh.influences.push_back({point, b, 0.7f});
            mesh.influences.push_back({point, b + 1, 0.3f});
        }
    mesh.wedges = wedge_per_point(mesh.points.size());
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t p = 0; p < around; ++p) {
            // The remainder closes the ring: after p = 5 the next point is p = 0 of the same ring.
            const std::uint32_t a = r * around + p, b = r * around + (p + 1) % around;
            // Two bands of quads go to each material, which is 24 triangles per part. The points
            // of ring 2 lie on the border and are used by both parts.
            const std::uint32_t material = r < 2 ? 0 : 1;
            mesh.faces.push_back({{a, b, b + around}, material});
            mesh.faces.push_back({{a, b + around, a + around}, material});
        }
    mesh.material_textures = {0, 1};
    // An uneven scale, an origin and a rotation in all three angles leave no step of the transform
    // without effect.
    mesh.scale = {1.1f, 0.9f, 1.0f};
    mesh.origin = {1, -2, 0.5f};
    mesh.origin_rotation = {300, 16384, -700};
    return mesh;
}

// Normals as the sums of the triangles' cross products, one vertex at a time in glm.
std::vector<Vec3> plain_normals(const std::vector<Vec3>& p, const std::vector<std::uint32_t>& indices, float orientation)
{
    // Sums start at zero, so a vertex without triangles ends up with a zero normal.
    std::vector<Vec3> sums(p.size(), Vec3{0.0f});
    // Stopping at t + 2 leaves out one or two indices at the end that form no whole triangle.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // The cross product is not normalised, so larger triangles weigh more in the sum. The
        // order of corners and of adding matters, as the tests compare the results exactly.
        const Vec3 n = glm::cross(p[indices[t + 1]] - p[indices[t]], p[indices[t + 2]] - p[indices[t]]);
        for (int k = 0; k < 3; ++k)
            sums[indices[t + static_cast<std::size_t>(k)]] += n;
    }
    for (Vec3& n : sums) {
        // The change to engine axes (y, z, -x) mirrors space, so cross products of written
        // positions point the other way. The minus sign turns them back.
        n *= -orientation;
        // A zero sum makes r infinite, and a sum that is not a number fails r > 0. Both end as a
        // zero normal.
        const float r = 1.0f / std::sqrt(glm::dot(n, n));
        n = r > 0.0f && std::isfinite(r) ? n * r : Vec3{0.0f};
    }
    return sums;
}

TEST(SkinInto, WritesBitForBitWhatThePlainPathsWrite)
{
    core::Assets<gpu::Mesh> meshes;
    const SkinnedModel model = model_in(meshes, ring_mesh());
    SkinnedModel unindexed = model; // a hand-made part without corner lists
    for (SkinnedPart& part : unindexed.parts) {
        part.corner_start.clear();
        part.corner_triangles.clear();
    }
    ASSERT_EQ(model.parts.size(), 2u);
    // There is one corner entry per index. Without this check the test could run with no corner
    // lists on the indexed side.
    ASSERT_EQ(model.parts[0].corner_triangles.size(), model.parts[0].indices.size());
    const std::vector<BonePose> local = collect_bone_entries(model, {});
    const BoneOverride turns[] = {{1, {0.1f, 0.2f, 0.3f, 0.927362f}}, {2, {-0.3f, 0.1f, 0.0f, 0.948683f}}};
    const std::vector<BonePose> poses = *bone_pose_list(model, local, turns);
    const MeshTransform transform = rotator_transform(model, {100, -20, 7}, 1.25f);
    // A plain lambda takes the general route, one point at a time, while FullMeshToEngine carries
    // the same transform as a type the writer can recognise.
    const auto plain_engine = [&transform](Vec3 p) { return to_engine(transform_point(transform, p)); };
    // The same scratch serves all skin_into calls, so leftovers of an earlier call must not affect
    // a later one.
    lanes::Scratch scratch;
    const std::size_t frozen_mid[] = {1};
    const std::span<const std::size_t> frozen_cases[] = {{}, frozen_mid};
    for (const std::span<const std::size_t> frozen : frozen_cases) {
        SCOPED_TRACE(frozen.size());
        const std::vector<Vec3> points = *posed_points(model, poses, frozen);
        // Each of the four routes gets its own copies, so all results are there side by side and
        // none overwrites another.
        const auto plain = copy_part_meshes(model, meshes), fast = copy_part_meshes(model, meshes);
        const auto skinned = copy_part_meshes(model, meshes), fallback = copy_part_meshes(model, meshes);
        // The plain route is the reference: its positions feed plain_normals and are compared with
        // those of the other three.
        ASSERT_TRUE(write_vertex_attribute(model, plain, points, plain_engine, meshes));
        ASSERT_TRUE(write_vertex_attribute(model, fast, points, FullMeshToEngine{transform}, meshes));
        ASSERT_TRUE(skin_into(model, skinned, poses, frozen, transform, meshes, scratch));
        ASSERT_TRUE(skin_into(unindexed, fallback, poses, frozen, transform, meshes, scratch));
        for (std::size_t i = 0; i < model.parts.size(); ++i) {
            const gpu::MeshData& want = meshes.get(plain[i])->data;
            // Equality is exact, with no tolerance, so a route that adds the triangles in another
            // order could fail here.
            EXPECT_EQ(want.normals, plain_normals(want.positions, model.parts[i].indices, model.orientation));
            for (const auto& other : {fast, skinned, fallback}) {
                EXPECT_EQ(meshes.get(other[i])->data.positions, want.positions);
                EXPECT_EQ(meshes.get(other[i])->data.normals, want.normals);
            }
            // Each path notes the box bounds_of gives, whichever of its loops wrote the points.
            for (const auto& written : {plain, fast, skinned, fallback}) {
                const gpu::Mesh& mesh = *meshes.get(written[i]);
                ASSERT_NE(mesh.bounds_noted(), nullptr);
                const gpu::Bounds box = gpu::bounds_of(mesh.data);
                EXPECT_EQ(mesh.bounds_noted()->center, box.center);
                EXPECT_EQ(mesh.bounds_noted()->half_extents, box.half_extents);
            }
        }
    }
    const auto untouched = copy_part_meshes(model, meshes);
    const std::uint32_t version = meshes.get(untouched[0])->version;
    // Two poses for three bones must be refused before the first write, which the unchanged
    // version confirms.
    EXPECT_FALSE(skin_into(model, untouched, std::span(poses).first(2), {}, transform, meshes, scratch));
    EXPECT_EQ(meshes.get(untouched[0])->version, version) << "a short pose list writes nothing";
}

TEST(SkinInto, TheNotedBoxPassesOverCoordinatesThatAreNotNumbers)
{
    core::Assets<gpu::Mesh> meshes;
    const SkinnedModel model = model_in(meshes, ring_mesh());
    std::vector<Vec3> posed = pose_skeleton(model, {}, {}).points;
    // Different points and axes are hit, so the box has to pass over single coordinates and still
    // use the others of the same point.
    posed[7].y = std::numeric_limits<float>::quiet_NaN();
    posed[20].z = std::numeric_limits<float>::quiet_NaN();
    // Points are read four floats at a time: point 8's fourth is point 9's x.
    posed[9].x = std::numeric_limits<float>::quiet_NaN();
    const MeshTransform transform = rotator_transform(model, {100, -20, 7}, 1.25f);
    const auto plain_engine = [&transform](Vec3 p) { return to_engine(transform_point(transform, p)); };
    // Both routes get fresh copies, as they write the same damaged points.
    const auto plain = copy_part_meshes(model, meshes), fast = copy_part_meshes(model, meshes);
    ASSERT_TRUE(write_vertex_attribute(model, plain, posed, plain_engine, meshes));
    ASSERT_TRUE(write_vertex_attribute(model, fast, posed, FullMeshToEngine{transform}, meshes));
    // A value that is not a number is unequal to itself, so comparing with == would fail even on
    // identical data. Bytes compare it as it is stored.
    const auto same_bytes = [](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
    };
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const gpu::MeshData& want = meshes.get(plain[i])->data;
        const gpu::MeshData& got = meshes.get(fast[i])->data;
        EXPECT_TRUE(same_bytes(got.positions, want.positions));
        EXPECT_TRUE(same_bytes(got.normals, want.normals));
    }
    for (const auto& written : {plain, fast})
        for (const MeshHandle& handle : written) {
            const gpu::Mesh& mesh = *meshes.get(handle);
            ASSERT_NE(mesh.bounds_noted(), nullptr);
            const gpu::Bounds box = gpu::bounds_of(mesh.data);
            EXPECT_EQ(mesh.bounds_noted()->center, box.center);
            EXPECT_EQ(mesh.bounds_noted()->half_extents, box.half_extents);
            // One infinite or undefined coordinate would make the whole sum so, hence a single
            // check covers all three.
            EXPECT_TRUE(std::isfinite(box.center.x + box.center.y + box.center.z));
        }
}

// A fan around point 5 with an unused point 2 and a triangle that folds back
// onto its neighbour, so the vertices of a group of four have from none to
// eight corners and some sums cancel.
SkeletalMeshData uneven_fan()
{
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0})};
    // Points 2 and 5 are left out of the rim: 5 is the hub and 2 belongs to no face.
    const std::uint32_t rim[] = {0, 1, 3, 4, 6, 7, 8, 9, 10};
    mesh.points.resize(11, Vec3{0.0f});
    for (std::size_t k = 0; k < std::size(rim); ++k) {
        // Nine points in steps of 0.7 radians end at 5.6, short of a full circle, so the fan stays
        // open and its two end points have a single triangle each.
        const float angle = 0.7f * static_cast<float>(k);
        mesh.points[rim[k]] = {3.0f * std::cos(angle), 2.0f * std::sin(angle), 0.25f * static_cast<float>(k)};
    }
    mesh.points[5] = {0.1f, -0.2f, 1.5f};
    for (std::size_t k = 0; k + 1 < std::size(rim); ++k)
        mesh.faces.push_back({{5, rim[k], rim[k + 1]}, 0});
    // The same three points as the second triangle of the fan, in the opposite direction. Their
    // cross products are equal and opposite and cancel in the sums.
    mesh.faces.push_back({{5, rim[2], rim[1]}, 0});
    mesh.wedges = wedge_per_point(mesh.points.size());
    // Full weight on the one bone keeps posing out of the picture, so the normals are what the
    // test is about.
    for (std::uint32_t p = 0; p < mesh.points.size(); ++p)
        mesh.influences.push_back({p, 0, 1.0f});
    mesh.material_textures = {0};
    mesh.scale = {1, 1, 1};
    return mesh;
}

TEST(SkinInto, VerticesOfUnevenCornerCountsGetThePlainNormals)
{
    core::Assets<gpu::Mesh> meshes;
    const SkinnedModel model = model_in(meshes, uneven_fan());
    ASSERT_EQ(model.parts.size(), 1u);
    const std::vector<BonePose> poses = *bone_pose_list(model, collect_bone_entries(model, {}), {});
    const MeshTransform transform = rotator_transform(model, {3, 4, 5}, 1.5f);
    lanes::Scratch scratch;
    const auto skinned = copy_part_meshes(model, meshes);
    ASSERT_TRUE(skin_into(model, skinned, poses, {}, transform, meshes, scratch));
    const gpu::MeshData& data = meshes.get(skinned[0])->data;
    ASSERT_FALSE(data.positions.empty());
    // The reference is worked out from the positions just written, so a difference can come from
    // the normals alone.
    EXPECT_EQ(data.normals, plain_normals(data.positions, model.parts[0].indices, model.orientation));
}

TEST(InstanceMeshes, CopiesAreWrittenAloneAndMissingTargetsSkipped)
{
    core::Assets<gpu::Mesh> meshes;
    SkeletalMeshData mesh = tetrahedron();
    // Moving one face to a second material splits the model into two parts, so there are two
    // meshes to copy.
    mesh.faces[3].material = 1;
    mesh.material_textures = {0, 0};
    const SkinnedModel model = model_in(meshes, mesh);
    ASSERT_EQ(model.parts.size(), 2u);
    const std::vector<MeshHandle> copies = copy_part_meshes(model, meshes);
    ASSERT_EQ(copies.size(), 2u);
    // A copy carries the triangles of its own part and not of its neighbour.
    EXPECT_EQ(meshes.get(copies[1])->data.indices, meshes.get(model.parts[1].mesh)->data.indices);

    const auto posed = pose_skeleton(model, {}, {}).points;
    // The list is shorter than the parts, so part 1 has no target and must be skipped.
    const std::vector<MeshHandle> first_only{copies[0]};
    write_vertex_attribute(model, first_only, posed, OriginScaleToEngine{}, meshes);
    // Copies start at version 0, so 1 means written once and 0 means untouched.
    EXPECT_EQ(meshes.get(copies[0])->version, 1u);
    EXPECT_EQ(meshes.get(copies[1])->version, 0u) << "past the list's end";
    EXPECT_EQ(meshes.get(model.parts[0].mesh)->version, 0u) << "the model's own meshes stay";

    // The handle of copy 0 stays in the list although its mesh is gone. Writing has to pass over
    // it and still reach copy 1.
    meshes.remove(copies[0].id());
    write_vertex_attribute(model, copies, posed, OriginScaleToEngine{}, meshes);
    EXPECT_EQ(meshes.get(copies[1])->version, 1u);
    EXPECT_EQ(copy_part_meshes(model, meshes).size(), 2u);

    // A part whose mesh is gone keeps an empty slot, so part 1 still lands in copy 1.
    meshes.remove(model.parts[0].mesh.id());
    const std::vector<MeshHandle> aligned = copy_part_meshes(model, meshes);
    ASSERT_EQ(aligned.size(), 2u);
    EXPECT_FALSE(meshes.get(aligned[0]));
    // The count is noted before writing. Had part 0's points gone into this copy, the size could
    // change.
    const std::size_t part1_vertices = meshes.get(aligned[1])->data.positions.size();
    write_vertex_attribute(model, aligned, posed, OriginScaleToEngine{}, meshes);
    EXPECT_EQ(meshes.get(aligned[1])->version, 1u);
    EXPECT_EQ(meshes.get(aligned[1])->data.positions.size(), part1_vertices) << "part 1's own vertex count";
}

TEST(InstanceMeshes, AMissingMiddleTemplateKeepsLaterPartsOnTheirOwnCopies)
{
    core::Assets<gpu::Mesh> meshes;
    SkeletalMeshData mesh = tetrahedron();
    // Faces 2 and 3 get materials of their own, giving three parts, so that the one removed has
    // neighbours on both sides.
    mesh.faces[2].material = 1;
    mesh.faces[3].material = 2;
    mesh.material_textures = {0, 0, 0};
    const SkinnedModel model = model_in(meshes, mesh);
    ASSERT_EQ(model.parts.size(), 3u);
    meshes.remove(model.parts[1].mesh.id());
    const std::vector<MeshHandle> copies = copy_part_meshes(model, meshes);
    ASSERT_EQ(copies.size(), 3u) << "one slot per part, so copy i pairs with part i and its material";
    EXPECT_FALSE(meshes.get(copies[1]));
    ASSERT_TRUE(meshes.get(copies[2]));
    // The copy is a new mesh with the same triangles, not another handle to the template.
    EXPECT_NE(copies[2], model.parts[2].mesh);
    EXPECT_EQ(meshes.get(copies[2])->data.indices, meshes.get(model.parts[2].mesh)->data.indices);
    EXPECT_EQ(meshes.get(copies[0])->data.indices, meshes.get(model.parts[0].mesh)->data.indices);
    // A model without parts gives an empty list rather than an error.
    EXPECT_TRUE(copy_part_meshes(SkinnedModel{}, meshes).empty());
}

TEST(AttachAtSocket, PlacesTheAttachmentOnTheSocketFrame)
{
    core::Assets<gpu::Mesh> meshes;
    // The zed: the two-bone mesh with a socket on the arm, 5 units further out,
    // whose x axis points along the arm's y.
    SkeletalMeshData zed_mesh = two_bone_mesh();
    // Other comes first so that taking socket 0 would fail the test. The bone is written as arm
    // while the mesh says Arm, so the case must not matter.
    zed_mesh.sockets = {{"Other", "Root", {}, {}, {}, {}}, {"Weapon", "arm", {5, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    MeshAnimationData bend;
    bend.bone_names = {"Root", "Arm"};
    // The arm's stored +90 degrees plays as -90 and takes the socket's y-pointing x axis back to
    // (1, 0, 0).
    bend.sequences = {sequence("Bend", {still_track({0, 0, 0, 1}, {}), still_track(turn({0, 0, 1}, 90), {10, 0, 0})})};
    auto zed = build_skinned_model(zed_mesh, bend, true, "Zed", meshes, {});
    ASSERT_TRUE(zed);
    // The poses are needed along with the points here: the socket follows its bone through
    // posed.poses.
    const auto posed = pose_skeleton(*zed, {0, 0.0f}, {});
    const MeshTransform zed_transform = rotator_transform(*zed, {100, 0, 0}, 1.0f);

    // The attachment: one triangle with points (0,0,0), (1,0,0), (0,2,0).
    SkeletalMeshData sword;
    sword.bones = {bone("Root", 0, {})};
    sword.points = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    sword.wedges = wedge_per_point(3);
    sword.faces = {MeshFace{{0, 1, 2}, 0}};
    sword.scale = {1, 1, 1};
    auto sword_model = build_skinned_model(sword, std::nullopt, true, "Sword", meshes, {});
    ASSERT_TRUE(sword_model);
    // Three slots with one filled give the empty and the out-of-range index used below.
    std::vector<std::optional<SocketAttachment>> table(3);
    // The attachment keeps the sword's points as they are in the mesh, in the order of the sword's
    // own points.
    table[2] = SocketAttachment{std::move(*sword_model), sword.points};
    const std::vector<MeshHandle> instance = copy_part_meshes(table[2]->model, meshes);

    attach_at_socket(table, 2, *zed, posed.poses, zed_transform, "WEAPON", 2.0f, instance, meshes);
    // The arm is turned -90 degrees about z: the socket sits at (10, -5, 0)
    // with axes (1, 0, 0), (0, 1, 0), (0, 0, 1); placed at (100, 0, 0) its
    // origin is (110, -5, 0), and the sword's points, scaled by 2, lie along
    // those axes.
    const auto& positions = meshes.get(instance[0])->data.positions;
    ASSERT_EQ(positions.size(), 3u);
    expect_vec_near(positions[0], to_engine({110, -5, 0}));
    // The point (1, 0, 0), scaled by 2, lies 2 units along the socket's x axis: 110 + 2 = 112. For
    // the next one, (0, 2, 0) becomes 4 units along y, and -5 + 4 = -1.
    expect_vec_near(positions[1], to_engine({112, -5, 0}));
    expect_vec_near(positions[2], to_engine({110, -1, 0}));

    const std::uint32_t version = meshes.get(instance[0])->version;
    // Slot 1 is empty, index 7 lies past the table, and no socket is called Shield. Each call must
    // return without touching the instance.
    attach_at_socket(table, 1, *zed, posed.poses, zed_transform, "Weapon", 2.0f, instance, meshes);
    attach_at_socket(table, 7, *zed, posed.poses, zed_transform, "Weapon", 2.0f, instance, meshes);
    attach_at_socket(table, 2, *zed, posed.poses, zed_transform, "Shield", 2.0f, instance, meshes);
    EXPECT_EQ(meshes.get(instance[0])->version, version) << "no attachment or no socket: nothing written";

    // A zero-length axis collapses the attachment along it.
    zed_mesh.sockets[1].x_axis = {0, 0, 0};
    // The changed socket takes effect in a newly built model. The old poses still fit, as the
    // bones are the same.
    auto flat = build_skinned_model(zed_mesh, bend, true, "Zed", meshes, {});
    attach_at_socket(table, 2, *flat, posed.poses, zed_transform, "Weapon", 2.0f, instance, meshes);
    // The sword's point (1, 0, 0) lies along the collapsed axis, so it falls on the socket's
    // origin.
    expect_vec_near(meshes.get(instance[0])->data.positions[1], to_engine({110, -5, 0}));
    // The zero axis must come out as exactly zero and not as the result of dividing by its length.
    EXPECT_EQ(socket_axis(zed_transform, {1, 2, 3}, {0, 0, 0}, transform_point(zed_transform, {1, 2, 3})), Vec3(0.0f));
}


TEST(SkinWorkers, RunEveryJobOnceWhateverTheThreads)
{
    // With no threads the jobs still have to run, which leaves the calling thread to do them.
    for (const std::size_t threads : {0u, 1u, 3u, 7u}) {
        SkinWorkers workers(threads);
        EXPECT_EQ(workers.threads(), threads);
        // The same workers take one batch after another, among them an empty one, one smaller than
        // the number of threads, and a small one straight after a large one.
        for (const std::size_t count : {0u, 1u, 2u, 5u, 64u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " jobs");
            // The counters are atomic because jobs run on several threads; a job handed out twice
            // would show as 2.
            std::vector<std::atomic<int>> runs(count);
            workers.run(count, [&runs](std::size_t i, lanes::Scratch&) { runs[i].fetch_add(1); });
            // Reading straight after run relies on it returning once all jobs are done.
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        }
    }
}

// Bodies of two models of different sizes, each with a pose of its own: the
// scratch a thread lends goes from one size to the other between jobs.
TEST(SkinWorkers, SideBySideWriteWhatOneBodyAtATimeWrites)
{
    core::Assets<gpu::Mesh> meshes;
    const SkinnedModel models[] = {model_in(meshes, ring_mesh()), model_in(meshes, tetrahedron())};
    struct Body {
        const SkinnedModel* model;
        std::vector<BonePose> poses;
        MeshTransform transform;
        std::vector<std::size_t> frozen;
    };
    std::vector<Body> bodies;
    for (std::size_t i = 0; i < 24; ++i) {
        // Every third body is the tetrahedron, so 8 of the 24 are small and 16 are rings, and
        // neighbouring jobs often differ in size.
        const SkinnedModel& model = models[i % 3 == 2 ? 1 : 0];
        const float a = 0.05f * static_cast<float>(i);
        // The last bone is turned by an amount that grows with i. The four numbers do not have
        // length 1, so they are normalised first.
        const BoneOverride turns[] = {{model.mesh.bones.size() - 1, normalized({a, 0.2f, -a, 1.0f})}};
        std::vector<BonePose> poses = *bone_pose_list(model, collect_bone_entries(model, {}), turns);
        std::vector<std::size_t> frozen;
        // Bodies 1, 6, 16 and 21 get a frozen bone. Body 11 would too, but it is a tetrahedron
        // with a single bone and no index 1.
        if (i % 5 == 1 && model.mesh.bones.size() > 1)
            frozen.push_back(1);
        // The body keeps a pointer to its model, which stays valid because the models array
        // outlives the bodies.
        bodies.push_back({&model, std::move(poses), rotator_transform(model, {a * 40, -3, a}, 1.0f + a), frozen});
    }
    const auto skin = [&](const Body& body, std::span<const MeshHandle> meshes_of, lanes::Scratch& scratch) {
        EXPECT_TRUE(skin_into(*body.model, meshes_of, body.poses, body.frozen, body.transform, meshes, scratch));
    };
    std::vector<std::vector<MeshHandle>> want;
    for (const Body& body : bodies) {
        want.push_back(copy_part_meshes(*body.model, meshes));
        // A new scratch for each body means the reference cannot depend on what an earlier body
        // left behind.
        lanes::Scratch fresh;
        skin(body, want.back(), fresh);
    }
    for (const std::size_t threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SkinWorkers workers(threads);
        // All copies are made here, on one thread and before the run. The jobs then find their
        // meshes in the store and write each to its own, with nothing added meanwhile.
        std::vector<std::vector<MeshHandle>> got;
        for (const Body& body : bodies)
            got.push_back(copy_part_meshes(*body.model, meshes));
        // The second round writes the same bodies again, with scratch already used and perhaps
        // lent to another body, and must give the same result.
        for (int round = 0; round < 2; ++round)
            workers.run(bodies.size(), [&](std::size_t i, lanes::Scratch& scratch) { skin(bodies[i], got[i], scratch); });
        for (std::size_t i = 0; i < bodies.size(); ++i)
            for (std::size_t part = 0; part < want[i].size(); ++part) {
                // The comparison is exact, so neither the number of threads nor the order of jobs
                // may change a single value.
                const gpu::MeshData& w = meshes.get(want[i][part])->data;
                const gpu::MeshData& g = meshes.get(got[i][part])->data;
                EXPECT_EQ(g.positions, w.positions) << "body " << i << " part " << part;
                EXPECT_EQ(g.normals, w.normals) << "body " << i << " part " << part;
            }
    }
}

} // namespace
} // namespace render::skinned::testing

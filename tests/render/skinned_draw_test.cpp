// A skinned model posed on the CPU and drawn by the GPU layer into an
// offscreen target: the picture follows the pose.
#include "app_pixels.hpp"
#include "render/skinned/write.hpp"
#include "skinned_support.hpp"

namespace render::skinned::testing {
namespace {

using gpu::testing::expect_near;
using gpu::testing::pixel_at;

// Served-game axes map to the engine's as (y, z, -x): a model in the served
// y-z plane faces the camera. A square on the root and a bar on the arm,
// which hangs 25 units along y and points on along y.
SkeletalMeshData flag_mesh()
{
    SkeletalMeshData mesh;
    mesh.bones = {bone("Root", 0, {0, 0, 0}), bone("Arm", 0, {0, 25, 0})};
    mesh.points = {{0, -25, -25}, {0, 0, -25}, {0, 0, 25}, {0, -25, 25},
                   {0, 25, -5},   {0, 45, -5}, {0, 45, 5}, {0, 25, 5}};
    mesh.wedges = wedge_per_point(8);
    mesh.faces = {MeshFace{{0, 1, 2}, 0}, MeshFace{{0, 2, 3}, 0}, MeshFace{{4, 5, 6}, 1}, MeshFace{{4, 6, 7}, 1}};
    mesh.material_textures = {0, 1};
    for (std::uint32_t p = 0; p < 8; ++p)
        mesh.influences.push_back({p, p < 4 ? 0u : 1u, 1.0f});
    mesh.scale = {1, 1, 1};
    return mesh;
}

// The arm's stored key: a quarter turn about served x, which the served game
// keeps inverted, so the bar swings from engine +x to engine -y.
MeshAnimationData swing()
{
    MeshAnimationData animation;
    animation.bone_names = {"Root", "Arm"};
    animation.sequences = {sequence("Swing", {still_track({0, 0, 0, 1}, {0, 0, 0}),
                                              still_track(turn({1, 0, 0}, 90), {0, 25, 0})})};
    return animation;
}

class SkinnedDrawTest : public gpu::testing::AppPixelTest {
protected:
    void SetUp() override { start({0, 0, 1, 1}); }
};

TEST_F(SkinnedDrawTest, PosedModelIsDrawnWhereThePosePutsIt)
{
    core::World& world = app.world();
    auto& meshes = world.resource_mut<core::Assets<gpu::Mesh>>();
    auto& materials = world.resource_mut<core::Assets<gpu::StandardMaterial>>();
    const glm::vec4 colours[] = {{0, 1, 0, 1}, {1, 0, 0, 1}};
    auto model = build_skinned_model(flag_mesh(), swing(), true, "Flag", meshes,
                                     [&](const SkeletalMeshData&, std::uint32_t part) {
                                         return materials.add(gpu::StandardMaterial{.base_color = colours[part],
                                                                                    .unlit = true,
                                                                                    .double_sided = true,
                                                                                    .cull = gpu::CullMode::None});
                                     });
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->parts.size(), 2u);
    for (const SkinnedPart& part : model->parts)
        world.spawn(core::Transform{}, gpu::Mesh3d{part.mesh}, gpu::MeshMaterial3d{part.material});
    const FullMeshToEngine to_engine_space{rotator_transform(*model, {0, 0, 0}, 1.0f)};

    // Pixel (px, py) shows engine (px / 32 - 1, 1 - py / 32).
    const auto pose_and_draw = [&](std::optional<std::size_t> sequence) {
        const PosedSkeleton posed = pose_skeleton(*model, {sequence, 0.0f}, {});
        EXPECT_TRUE(write_skinned_vertices(*model, posed.points, to_engine_space,
                                           world.resource_mut<core::Assets<gpu::Mesh>>()));
        return frame();
    };
    const gpu::CapturedImage reference = pose_and_draw(std::nullopt);
    expect_near(pixel_at(reference, 16, 32), {0, 255, 0});  // root square at (-0.5, 0)
    expect_near(pixel_at(reference, 56, 32), {255, 0, 0});  // bar along +x at (0.75, 0)
    expect_near(pixel_at(reference, 48, 40), {0, 0, 255});  // below the arm: empty

    const gpu::CapturedImage swung = pose_and_draw(0);
    expect_near(pixel_at(swung, 16, 32), {0, 255, 0});
    expect_near(pixel_at(swung, 56, 32), {0, 0, 255});      // the bar has left +x
    expect_near(pixel_at(swung, 48, 40), {255, 0, 0});      // and hangs down from the arm at (0.5, -0.25)
}

} // namespace
} // namespace render::skinned::testing

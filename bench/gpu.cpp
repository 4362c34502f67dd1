// Per-frame costs of the GPU layer: re-uploading a rewritten mesh (skinned
// and particle meshes do it every frame) and drawing a frame of many meshes.
// Runs on whatever Vulkan device exists (lavapipe without a GPU).
#include "render/gpu/renderer.hpp"
#include "render/gpu/unlit.hpp"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace {

using namespace render::gpu;

// Measures two renderer costs, replacing a mesh's data and rendering a list of draws into an
// offscreen target. Both benchmarks create their own renderer here; on failure the run is marked
// as skipped and null comes back, so the caller must return before using it. The meshes come from
// `grid`, and all resources are created before the timed loops.
std::unique_ptr<Renderer> make_renderer(benchmark::State& state)
{
    auto created = Renderer::create({});
    if (!created) {
        state.SkipWithError(created.error().message.c_str());
        return nullptr;
    }
    return std::move(*created);
}

MeshData grid(int quads)
{
    MeshData mesh;
    for (int i = 0; i < quads; ++i) {
        // Quads fill rows of 64 at a pitch of 0.03, each 0.02 wide. Quad 65 starts at (-0.97,
        // -0.97); after 4,096 quads the rows wrap and cover the first ones again.
        const float x = static_cast<float>(i % 64) * 0.03f - 1.0f;
        const float y = static_cast<float>(i / 64 % 64) * 0.03f - 1.0f;
        // Must be read before the four positions are added. Quad 2 gets base 8 and indices 8, 9,
        // 10, 8, 10, 11.
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), {{x, y, -5}, {x + 0.02f, y, -5}, {x + 0.02f, y + 0.02f, -5},
                                                     {x, y + 0.02f, -5}});
        mesh.normals.insert(mesh.normals.end(), 4, {0, 0, 1});
        mesh.uv0.insert(mesh.uv0.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        mesh.colors.insert(mesh.colors.end(), 4, {1, 1, 1, 1});
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return mesh;
}

void BM_MeshReupload(benchmark::State& state)
{
    auto r = make_renderer(state);
    if (!r)
        return;
    MeshData mesh = grid(static_cast<int>(state.range(0)));
    const MeshId id = *r->create_mesh(mesh);
    for (auto _ : state) {
        // One colour changes per pass, so the data differs from the last upload, yet the whole
        // mesh is handed over.
        mesh.colors[0].x += 0.001f;
        benchmark::DoNotOptimize(r->update_mesh(id, mesh));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.positions.size()));
}
BENCHMARK(BM_MeshReupload)->Arg(256)->Arg(4096);

void BM_FrameOfManyDraws(benchmark::State& state)
{
    auto r = make_renderer(state);
    if (!r)
        return;
    const MaterialKindId unlit = *r->register_material_kind(unlit_kind_desc());
    const MaterialId opaque = *r->create_material(unlit_material(unlit, {}));
    const MaterialId blend = *r->create_material(unlit_material(unlit, {.alpha_mode = BlendMode::Blend}));
    const MeshId quad = *r->create_mesh(grid(1));
    const TargetId target = *r->create_offscreen_target(320, 240);
    FrameDesc frame;
    CameraDesc camera;
    camera.target = target;
    camera.projection = projection_matrix(Perspective{}, 320.0f / 240.0f);
    camera.msaa = 4;
    // The camera is copied into the frame, so its fields must be set before this.
    frame.cameras.push_back(camera);
    // A quarter of the draws blend, 500 of 2,000, interleaved with the opaque ones. Fifty depth
    // steps put the quads at z from -5 to -9.9.
    for (int i = 0; i < state.range(0); ++i)
        frame.draws.push_back({quad, i % 4 == 0 ? blend : opaque,
                               glm::translate(glm::mat4{1}, {0, 0, -static_cast<float>(i % 50) * 0.1f})});
    for (auto _ : state) {
        benchmark::DoNotOptimize(r->render(frame));
        // Inside the timed loop, so its cost counts towards the frame.
        r->finish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameOfManyDraws)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

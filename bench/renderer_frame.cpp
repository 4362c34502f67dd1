// One whole frame of the renderer through the engine: 2,000 mesh entities
// drawn with 200 standard materials (some of them blended, so sorted),
// a few lights, and 50,000 vertices of dynamic meshes rewritten and
// re-uploaded every frame, into an offscreen 640 x 360 target with 4x MSAA
// and the served game's fog. The figure is the time of App::update() with
// the GPU work finished (lavapipe runs it on the CPU).
//
// Recorded on lavapipe (16 cores shared, load about 20), wall time per frame,
// main-thread CPU time in brackets:
//   no blended material        57 ms (3.8 ms)
//   5 of 200 blended           60 ms (4.0 ms)
//   20 of 200 blended          93 ms (5.9 ms)
//   50 of 200 blended          78 ms (5.7 ms)
// Materials taking turns cost little because no shader branches on a uniform
// value directly (branch_value in //VIEW_LIB); before that, lavapipe compiled
// a shader again at every switch and 50 blended materials took 1.6 s a frame.
#include "render/gpu/plugin.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace render::gpu;

MeshData grid(int quads, float size)
{
    MeshData mesh;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(quads))));
    for (int i = 0; i < quads; ++i) {
        const float x = static_cast<float>(i % side) * size;
        const float y = static_cast<float>(i / side) * size;
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}});
        mesh.normals.insert(mesh.normals.end(), 4, {0, 0, 1});
        mesh.uv0.insert(mesh.uv0.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        mesh.colors.insert(mesh.colors.end(), 4, {1, 1, 1, 1});
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return mesh;
}

struct Scene {
    core::App app;
    Renderer* renderer = nullptr;
    std::vector<core::Handle<Mesh>> dynamic;
};

bool build_scene(Scene& scene, int blended_materials)
{
    core::App& app = scene.app;
    app.add_plugins(GpuPlugin{std::nullopt});
    scene.renderer = renderer(app.world());
    if (!scene.renderer)
        return false;
    app.insert_resource(FogDrawing{FogStyle::Served});
    const TargetId target = *scene.renderer->create_offscreen_target(640, 360);
    Camera camera;
    camera.target.image = target;
    camera.projection = Perspective{1.2f, 0.1f, 500.0f};
    app.world().spawn(camera, core::Transform::from_translation({0, 0, 30}), Msaa{4},
                      DistanceFog{{0.3f, 0.3f, 0.35f, 1.0f}, 10.0f, 80.0f});
    for (int i = 0; i < 4; ++i) {
        PointLight light;
        light.intensity = 200'000.0f;
        light.range = 30.0f;
        app.world().spawn(light, core::Transform::from_translation({i * 6.0f - 9.0f, 2.0f, 5.0f}));
    }
    app.world().spawn(DirectionalLight{{1, 1, 1}, 4000.0f, false}, core::Transform{});

    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    auto& materials = app.world().resource_mut<core::Assets<StandardMaterial>>();
    std::vector<core::Handle<StandardMaterial>> palette;
    for (int i = 0; i < 200; ++i) {
        StandardMaterial m;
        const bool blended = i < blended_materials;
        m.base_color = {0.2f + 0.004f * i, 0.5f, 0.8f - 0.003f * i, blended ? 0.6f : 1.0f};
        m.alpha_mode = blended ? BlendMode::Blend : BlendMode::Opaque;
        palette.push_back(materials.add(m));
    }
    const core::Handle<Mesh> small = meshes.add(Mesh{grid(4, 0.2f)});
    // 50 dynamic meshes of 1,000 vertices each; the other 1,950 draws share a
    // small static mesh.
    for (int i = 0; i < 50; ++i)
        scene.dynamic.push_back(meshes.add(Mesh{grid(250, 0.05f)}));
    for (int i = 0; i < 2000; ++i) {
        const core::Handle<Mesh> mesh = i < 50 ? scene.dynamic[static_cast<std::size_t>(i)] : small;
        const glm::vec3 at{static_cast<float>(i % 50) - 25.0f, static_cast<float>(i / 50 % 40) - 20.0f,
                           -static_cast<float>(i % 7)};
        app.world().spawn(core::Transform::from_translation(at), Mesh3d{mesh},
                          MeshMaterial3d{palette[static_cast<std::size_t>(i) % palette.size()]});
    }
    return true;
}

void BM_RendererFrame(benchmark::State& state)
{
    Scene scene;
    if (!build_scene(scene, static_cast<int>(state.range(0)))) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    scene.app.update(); // first frame builds pipelines and uploads
    scene.renderer->finish();
    float phase = 0.0f;
    for (auto _ : state) {
        phase += 0.01f;
        auto& meshes = scene.app.world().resource_mut<core::Assets<Mesh>>();
        for (const core::Handle<Mesh>& handle : scene.dynamic) {
            Mesh* mesh = meshes.get_mut(handle);
            for (glm::vec3& p : mesh->data.positions)
                p.z = std::sin(p.x * 3.0f + phase) * 0.1f;
            mesh->modified();
        }
        scene.app.update();
        scene.renderer->finish();
    }
    state.counters["blended_materials"] = static_cast<double>(state.range(0));
    state.counters["draws"] = 2000;
    state.counters["dynamic_vertices"] = 50'000;
}
// The argument is how many of the 200 materials blend (their draws are sorted
// back to front, so they interleave).
BENCHMARK(BM_RendererFrame)->Arg(0)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

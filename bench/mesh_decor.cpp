// Per-frame cost of the map's animated decorations: 60 looping decorations of
// a 30-bone, 2,000-vertex model, all in view, in six groups that share a pose.
// The goal is one frame within 1 ms of one core. The second run gives every
// decoration its own draw scale, so none can take another's placed vertices.
#include "render/skinned/write.hpp"
#include "world/mesh_decor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace render::skinned;
using pkg_assets::skeletal::AnimTrack;

constexpr std::uint32_t bone_count = 30;
constexpr std::uint32_t rows = 50;
constexpr std::uint32_t columns = 40; // 2,000 points
constexpr int decorations = 60;
constexpr int pose_groups = 6;

pkg_assets::skeletal::Quat turn(float x, float y, float z, float radians)
{
    const float s = std::sin(radians / 2);
    return {x * s, y * s, z * s, std::cos(radians / 2)};
}

// A cloth of 50 x 40 points hanging from a chain of 30 bones.
SkeletalMeshData cloth_mesh()
{
    SkeletalMeshData mesh;
    for (std::uint32_t b = 0; b < bone_count; ++b)
        mesh.bones.push_back({"bone" + std::to_string(b), turn(0, 0, 1, 0.0f), b == 0 ? 0u : b - 1,
                              {b == 0 ? 0.0f : 2.0f, 0.0f, 0.0f}});
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            mesh.points.push_back({static_cast<float>(r) * 1.2f, static_cast<float>(c), 0.0f});
            const auto point = static_cast<std::uint32_t>(mesh.points.size() - 1);
            const std::uint32_t bone = r * (bone_count - 1) / rows;
            mesh.wedges.push_back({point, static_cast<float>(c) / columns, static_cast<float>(r) / rows});
            mesh.influences.push_back({point, bone, 0.75f});
            mesh.influences.push_back({point, bone + 1, 0.25f});
        }
    for (std::uint32_t r = 0; r + 1 < rows; ++r)
        for (std::uint32_t c = 0; c + 1 < columns; ++c) {
            const std::uint32_t a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            mesh.faces.push_back({{a, b, e}, 0});
            mesh.faces.push_back({{a, e, d}, 0});
        }
    mesh.material_textures = {0};
    mesh.scale = {1, 1, 1};
    return mesh;
}

MeshAnimationData flutter()
{
    MeshAnimationData animation;
    AnimSequence sequence;
    sequence.name = "Flutter";
    sequence.frame_count = 30;
    sequence.rate = 30;
    sequence.track_length = 30;
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        animation.bone_names.push_back("bone" + std::to_string(b));
        AnimTrack track;
        for (int k = 0; k < 10; ++k) {
            track.rotation_keys.push_back(turn(0, 0, 1, 0.2f * std::sin(static_cast<float>(k + b) * 0.6f)));
            track.position_keys.push_back({b == 0 ? 0.0f : 2.0f, 0.0f, 0.0f});
            track.key_times.push_back(static_cast<float>(k) * 3.0f);
        }
        sequence.tracks.push_back(std::move(track));
    }
    animation.sequences.push_back(std::move(sequence));
    return animation;
}

void BM_AnimateSixtyDecorations(benchmark::State& state)
{
    core::Assets<render::gpu::Mesh> meshes;
    world::mesh_decor::DecorModels models;
    models.models.push_back(*build_skinned_model(cloth_mesh(), flutter(), true, "Bench.Cloth", meshes, {}));
    std::vector<world::mesh_decor::MeshDecor> decors(decorations);
    std::vector<world::mesh_decor::MeshDecor*> all;
    for (int i = 0; i < decorations; ++i) {
        world::mesh_decor::MeshDecor& d = decors[static_cast<std::size_t>(i)];
        d.choice = world::mesh_decor::Loop{0};
        d.frame = static_cast<float>(i % pose_groups) * 4.0f;
        d.meshes = copy_part_meshes(models.models[0], meshes);
        if (state.range(0) != 0)
            d.transform.draw_scale = glm::vec3(1.0f + 0.01f * static_cast<float>(i));
        all.push_back(&d);
    }
    world::mesh_decor::DecorView view;
    view.visible = [](const world::mesh_decor::MeshDecor&) { return true; };
    // The stats report (and start again) once a second of frame time: keep
    // their timer below that and sum the counts here.
    world::mesh_decor::DecorStats stats;
    double passes = 0, shared = 0, micros = 0;
    for (auto _ : state) {
        stats = {};
        world::mesh_decor::animate_all(all, models, 1.0f / 60.0f, view, meshes, stats);
        passes += static_cast<double>(stats.skinning_passes);
        shared += static_cast<double>(stats.shared_poses);
        micros += stats.micros;
    }
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["skinning_passes_per_frame"] = passes / frames;
    state.counters["shared_poses_per_frame"] = shared / frames;
    // What "mesh_decor_stats" would report.
    state.counters["cpu_ms_per_frame"] = micros / 1000.0 / frames;
}
BENCHMARK(BM_AnimateSixtyDecorations)->ArgName("own_draw_scales")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// Per-frame cost of skinned bodies on the CPU: a 60-bone, 4,000-vertex model
// posed from its animation and written into per-instance meshes, 40 times per
// frame (a wave of zeds). The goal is 40 models within 2 ms of one core.
#include "render/skinned/pose.hpp"
#include "render/skinned/write.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace render::skinned;
using pkg_assets::skeletal::AnimTrack;

constexpr std::uint32_t bone_count = 60;
constexpr std::uint32_t rings = 100;      // along the body
constexpr std::uint32_t ring_points = 40; // around it: 4,000 points
constexpr int models_per_frame = 40;

pkg_assets::skeletal::Quat turn(float x, float y, float z, float radians)
{
    const float s = std::sin(radians / 2);
    return {x * s, y * s, z * s, std::cos(radians / 2)};
}

// A tube of 4,000 points around a branching 60-bone skeleton; each point
// hangs on the two bones nearest along the tube.
SkeletalMeshData tube_mesh()
{
    SkeletalMeshData mesh;
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        const std::uint32_t parent = b == 0 ? 0 : (b % 7 == 0 ? b / 2 : b - 1);
        mesh.bones.push_back({"bone" + std::to_string(b), turn(0, 0, 1, 0.01f * static_cast<float>(b)), parent,
                              {b == 0 ? 0.0f : 2.0f, 0.0f, 0.0f}});
    }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t p = 0; p < ring_points; ++p) {
            const float angle = 6.2831853f * static_cast<float>(p) / ring_points;
            mesh.points.push_back({static_cast<float>(r) * 1.2f, 5 * std::cos(angle), 5 * std::sin(angle)});
            const auto point = static_cast<std::uint32_t>(mesh.points.size() - 1);
            const std::uint32_t bone = r * (bone_count - 1) / rings;
            mesh.wedges.push_back({point, static_cast<float>(p) / ring_points, static_cast<float>(r) / rings});
            mesh.influences.push_back({point, bone, 0.75f});
            mesh.influences.push_back({point, bone + 1, 0.25f});
        }
    for (std::uint32_t r = 0; r + 1 < rings; ++r)
        for (std::uint32_t p = 0; p < ring_points; ++p) {
            const std::uint32_t a = r * ring_points + p, b = r * ring_points + (p + 1) % ring_points;
            const std::uint32_t c = a + ring_points, d = b + ring_points;
            const std::uint32_t material = r < rings / 2 ? 0 : 1;
            mesh.faces.push_back({{a, b, d}, material});
            mesh.faces.push_back({{a, d, c}, material});
        }
    mesh.material_textures = {0, 1};
    mesh.scale = {1, 1, 1};
    return mesh;
}

// One sequence of 30 frames, every bone swinging through ten keys.
MeshAnimationData walk()
{
    MeshAnimationData animation;
    AnimSequence sequence;
    sequence.name = "Walk";
    sequence.frame_count = 30;
    sequence.rate = 30;
    sequence.track_length = 30;
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        animation.bone_names.push_back("bone" + std::to_string(b));
        AnimTrack track;
        for (int k = 0; k < 10; ++k) {
            const float phase = static_cast<float>(k + b) * 0.6f;
            track.rotation_keys.push_back(turn(0, 0.6f, 0.8f, 0.3f * std::sin(phase)));
            track.position_keys.push_back({b == 0 ? 0.0f : 2.0f, 0.1f * std::cos(phase), 0.0f});
            track.key_times.push_back(static_cast<float>(k) * 3.0f);
        }
        sequence.tracks.push_back(std::move(track));
    }
    animation.sequences.push_back(std::move(sequence));
    return animation;
}

struct Wave {
    core::Assets<render::gpu::Mesh> meshes;
    SkinnedModel model;
    std::vector<std::vector<MeshHandle>> instances;
    MeshTransform transform;

    Wave()
    {
        model = *build_skinned_model(tube_mesh(), walk(), true, "Bench.Tube", meshes, {});
        for (int i = 0; i < models_per_frame; ++i)
            instances.push_back(copy_part_meshes(model, meshes));
        transform = rotator_transform(model, {100, 200, 0}, 1.0f);
    }
    float frame_of(int instance, int frame) const { return std::fmod(static_cast<float>(instance + frame) * 0.7f, 30.0f); }
};

void BM_PoseAndWriteFortyModels(benchmark::State& state)
{
    Wave wave;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < models_per_frame; ++i) {
            const PosedSkeleton posed = pose_skeleton(wave.model, {0, wave.frame_of(i, frame)}, {});
            write_vertex_attribute(wave.model, wave.instances[i], posed.points, FullMeshToEngine{wave.transform},
                                   wave.meshes);
        }
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * models_per_frame);
}
BENCHMARK(BM_PoseAndWriteFortyModels)->Unit(benchmark::kMillisecond);

void BM_PoseOneModel(benchmark::State& state)
{
    Wave wave;
    int frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pose_skeleton(wave.model, {0, wave.frame_of(0, frame++)}, {}));
}
BENCHMARK(BM_PoseOneModel)->Unit(benchmark::kMicrosecond);

void BM_WriteOneModel(benchmark::State& state)
{
    Wave wave;
    const PosedSkeleton posed = pose_skeleton(wave.model, {0, 3.5f}, {});
    for (auto _ : state)
        write_vertex_attribute(wave.model, wave.instances[0], posed.points, FullMeshToEngine{wave.transform},
                               wave.meshes);
}
BENCHMARK(BM_WriteOneModel)->Unit(benchmark::kMicrosecond);

} // namespace

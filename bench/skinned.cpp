// Per-frame cost of skinned bodies on the CPU: a 60-bone, 4,000-vertex model
// posed from its animation and written into per-instance meshes, 40 times per
// frame (a wave of zeds). The goal is 40 models within 2 ms of one core.
//
// Recorded on the shared 16-core machine at load 20-40, fastest of repeated
// runs: about 3.3 ms for the 40 models and 43 us to write one (4.3 ms and 57 us
// before the skinning's last rework). Writing is about half of it, the
// weighted points about a quarter.
// Again at load 24 to 26 (Dec 2026): 3.7 ms for the 40 models, 36 us to pose
// one and 43 us to write it: the 2 ms goal is not met.
//
// At load 50 (one core pinned): 4.0 ms for the 40 models, 39 us to pose one and
// 59 us to write one. A fifth of the 40-model case is in the kernel: each
// write's and each pose's scratch arrays are freed and the heap given back, so
// the next call faults its pages in again.
//
// After the posing and writing kept their buffers across calls (a system's
// buffers lent to every body, as here), the loops were also built for AVX2 and
// picked at load, and the cross products and engine-space points went two at
// a time (Dec 2026, one core pinned, min and median of 8 interleaved runs
// against the build before, same outputs bit for bit):
//   load 39-41, a quieter core: 40 models 2.40 / 2.45 ms before, 1.86 / 1.95 ms
//     after; pose one 23 -> 19 us, write one 31.5 -> 22 us;
//   load 37-39, a core shared with a busy neighbour: 3.82 -> 3.01 ms (pose
//     36 -> 30 us, write 53 -> 39 us);
//   load 19-25, the machine's cores half busy or more: 3.90 -> 3.01 ms median
//     (2.55 -> 2.49 at best).
//   load 127-140 (01:03 UTC): 3.26 -> 2.57 ms median (pose 33 -> 26 us, write
//     45 -> 37 us).
// Without AVX2 (and on Windows, whose build picks no variant) the four-lane
// loops run: 2.16 ms median against 2.47 before at load 22, the kept buffers'
// gain only.
// The 2 ms goal is met on a core of its own, not on one shared with another
// busy process. What is left is the weighted points and the normals' sums and
// square roots, in orders the outputs are fixed by.
// The program now poses and skins its bodies on the skinning threads (three
// beside the caller); PoseAndWriteFortyModelsOnWorkers is that, in wall
// time. Load 44 to 53 (the machine three times loaded), medians of 5: one
// thread 2.65 ms, on the workers 1.70 ms (0.73 ms of it the caller's own).
// On another machine of the same kind with slower cores (Dec 2026, load 1.6,
// one core pinned, medians of 6): 40 models 2.77 ms, pose one 33.5 us, write
// one 38.7 us (the machine before: 1.86-1.95, 19 and 22 us); on the workers
// 0.98 ms. The 2 ms goal is not met on this machine's cores.
// There, after the corner lists took byte offsets, the box was worked out as
// the points are written, normals went eight at a time and built models' poses
// stopped testing each influence's indices (Dec 2026, load 0.7-0.9, one core
// pinned, five interleaved runs against the build before, medians of 3 each):
// 40 models 2.22-2.41 ms before (2.30 median), 2.00-2.14 after (2.07); write
// one 33.7 -> 29.1 us, pose one 21.7 -> 21.0 us. The same code measured
// 2.19-2.45 ms in other sittings, when the machine's neighbours were busy.
// Tried and dropped: posing a bone's influences eight at a time and summing
// them per point afterwards (no faster), and -O3 for these files (no faster).
// After animations kept each key's turn towards the next (no arc cosine per
// bone and frame) and posed points before the last were read four floats at a
// time (Dec 2026, same machine, one core pinned, eight interleaved runs of five
// against the build before, median and least of the 40 each):
//   load 1.3-5.5: 40 models 2.31 ms median (2.19 least) before, 2.25 (2.01)
//     after; pose one 22.9 -> 20.4 us, write one 31.9 -> 30.7 us;
//   load 1.0, a slower sitting: 2.57 (2.37) -> 2.45 (2.22) ms; pose one
//     25.4 -> 22.9 us, write one 35.9 -> 33.0 us.
// The 2 ms goal is still not met on this machine. Also tried and dropped: a
// per-influence layout built at load (offset and weight side by side, marks
// where a point's run ends, no zeroing of points first): no faster, or slower.
// After points whose influences name the same bones in the same order were
// posed eight at a time, each bone's matrix moving eight offsets at once (same
// outputs bit for bit; Dec 2026, same machine, one core pinned, eight
// interleaved runs of five against the build before, median and least):
//   load 3.3 falling to 1.1: 40 models 2.12 ms median (1.98 least) before,
//     1.73 (1.64) after; pose one 19.8 -> 11.9 us, write one unchanged at
//     30-31 us. The 2 ms goal is met on this machine.
//   on the skinning threads (not pinned, load 0.0-0.9): 0.95-1.07 -> 0.79-0.87 ms.
//   without AVX2 the groups run as two halves of four: 2.36 ms, pose one 16.8 us.
#include "render/skinned/pose.hpp"
#include "render/skinned/workers.hpp"
#include "render/skinned/write.hpp"
#include "tube_model.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace render::skinned;
using bench_tube::tube_mesh;
using bench_tube::walk;

constexpr int models_per_frame = 40;

struct Wave {
    core::Assets<render::gpu::Mesh> meshes;
    SkinnedModel model;
    std::vector<std::vector<MeshHandle>> instances;
    MeshTransform transform;
    // What a system keeps between frames and lends to each body it poses.
    PosedSkeleton posed;
    lanes::Scratch scratch;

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
            pose_skeleton_into(wave.model, {0, wave.frame_of(i, frame)}, {}, wave.posed, wave.scratch);
            write_vertex_attribute(wave.model, wave.instances[i], wave.posed.points, FullMeshToEngine{wave.transform},
                                   wave.meshes, wave.scratch);
        }
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * models_per_frame);
}
BENCHMARK(BM_PoseAndWriteFortyModels)->Unit(benchmark::kMillisecond);

// The same forty on the skinning threads (the caller and as many beside it
// as the program starts), each body keeping its own posed points: wall time.
void BM_PoseAndWriteFortyModelsOnWorkers(benchmark::State& state)
{
    Wave wave;
    SkinWorkers workers;
    std::vector<PosedSkeleton> posed(models_per_frame);
    int frame = 0;
    for (auto _ : state) {
        workers.run(models_per_frame, [&](std::size_t i, lanes::Scratch& scratch) {
            const int body = static_cast<int>(i);
            pose_skeleton_into(wave.model, {0, wave.frame_of(body, frame)}, {}, posed[i], scratch);
            write_vertex_attribute(wave.model, wave.instances[i], posed[i].points, FullMeshToEngine{wave.transform},
                                   wave.meshes, scratch);
        });
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * models_per_frame);
    state.counters["threads"] = static_cast<double>(workers.threads() + 1);
}
BENCHMARK(BM_PoseAndWriteFortyModelsOnWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoseOneModel(benchmark::State& state)
{
    Wave wave;
    int frame = 0;
    for (auto _ : state) {
        pose_skeleton_into(wave.model, {0, wave.frame_of(0, frame++)}, {}, wave.posed, wave.scratch);
        benchmark::DoNotOptimize(wave.posed.points.data());
    }
}
BENCHMARK(BM_PoseOneModel)->Unit(benchmark::kMicrosecond);

void BM_WriteOneModel(benchmark::State& state)
{
    Wave wave;
    pose_skeleton_into(wave.model, {0, 3.5f}, {}, wave.posed, wave.scratch);
    for (auto _ : state)
        write_vertex_attribute(wave.model, wave.instances[0], wave.posed.points, FullMeshToEngine{wave.transform},
                               wave.meshes, wave.scratch);
}
BENCHMARK(BM_WriteOneModel)->Unit(benchmark::kMicrosecond);

} // namespace

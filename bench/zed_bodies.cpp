// One frame of zed bodies: 40 zeds of 60 bones and 4,000 vertices, each
// blending a tween, a layer and a fading layer, carrying two stumps, posed
// and skinned, with 100 gore pieces in flight over a floor. The goal is one
// frame within 3 ms of one core.
//
// Recorded on the shared 16-core machine at load 20-40, fastest of repeated
// runs: about 2.6-2.8 ms a frame (the skinning before its last rework took
// 3.6-4.0 ms in the same runs, and 2.6 ms at load 10).
// Again at load 24 to 26 (Dec 2026): 2.2 ms a frame, within the goal; at load
// 50, pinned to one core: 3.65 ms.
// After the skinning's loops were also built for AVX2 and made two points or
// triangles at a time (Dec 2026, one core pinned, min and median of 6-8
// interleaved runs against the build before): at load 39-41 2.52 / 2.61 ms
// before, 2.26 / 2.30 ms after; at load 37-39 on a core shared with a busy
// neighbour 2.30 / 2.85 ms before, 2.02 / 2.09 ms after; at load 19-25 with
// the machine's cores half busy or more 2.79 / 3.91 ms before, 2.56 / 3.43 ms
// after; at load 127-140 2.90 / 3.26 ms before, 2.41 / 2.69 ms after.
// Within the 3 ms goal on a core of its own, not always on a shared one.
// Skinning is three quarters of the frame (writing half, the weighted points a
// quarter).
// ZedBodiesFrameOnWorkers is the frame as the program runs it, the poses and
// skinning on the skinning threads (three beside the caller), in wall time.
// Load 44 to 53, medians of 5: one thread 3.20 ms, on the workers 1.91 ms
// (0.83 ms of it the caller's own).
// On another machine of the same kind with slower cores (Dec 2026, load 1.6,
// one core pinned, 6 runs): median 2.94 ms, 2.86 at best, within the goal;
// on the workers 1.35 ms. After the skinning's byte-offset corner lists, box
// while writing and normals eight at a time (load 0.6-0.7, three interleaved
// runs against the build before): 2.61-2.86 ms before, 2.25-2.40 after.
// After points on the same bones were posed eight at a time (load 1.0-1.6,
// four interleaved runs of three, medians): 2.37-2.70 ms before, 2.14-2.35
// after; on the workers (not pinned, load 0.0-0.9) 1.34-1.36 -> 1.15-1.20 ms.
#include "tube_model.hpp"
#include "zeds/zed/animate_system.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace zeds::zed;

constexpr int ZEDS = 40;
constexpr int PIECES = 100;

struct Horde {
    core::World world;
    core::Commands commands{world};
    core::Assets<render::gpu::Mesh> meshes;
    ZedClass zed_class;
    zeds::gore::GoreAssets gore;
    std::vector<Zed> zeds;
    std::vector<zeds::gore::Piece> pieces;
    std::vector<core::Transform> piece_transforms;
    world::physics::PhysicsWorld physics;
    core::Transform transform;

    Horde()
    {
        auto mesh = bench_tube::tube_mesh();
        mesh.sockets = {{"larm", "bone10", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                        {"rleg", "bone40", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        zed_class.model = *render::skinned::build_skinned_model(mesh, bench_tube::walk({"Walk", "Hit", "Fade"}), true,
                                                                "Bench.Zed", meshes, {});
        zed_class.spine_bone = 20;
        zed_class.head_bone = 59;
        // Two stumps of a small tube on one bone each.
        zeds::gore::StumpModel stump;
        stump.model = *render::skinned::build_skinned_model(bench_tube::tube_mesh({2, 10, 12}), std::nullopt, true,
                                                            "Bench.Stump", meshes, {});
        stump.reference_points = stump.model.mesh.points;
        gore.stumps = {std::nullopt, stump, stump};
        for (int i = 0; i < ZEDS; ++i) {
            Zed zed;
            zed.id = static_cast<std::uint64_t>(i);
            zed.meshes = render::skinned::copy_part_meshes(zed_class.model, meshes);
            zed.body_anim = 0;
            zed.anim.looping = true;
            zed.anim.attachments = {{"larm", 1.0f, 1, render::skinned::copy_part_meshes(stump.model, meshes)},
                                    {"rleg", 1.0f, 2, render::skinned::copy_part_meshes(stump.model, meshes)}};
            zeds.push_back(std::move(zed));
        }
        physics.add_static_box({0, -1, 0}, {50, 1, 50}, glm::quat(1, 0, 0, 0), world::physics::ALL_LAYERS);
        for (int i = 0; i < PIECES; ++i) {
            zeds::gore::Piece piece;
            piece.velocity = {0.5f * static_cast<float>(i % 7), 2.0f, 0.3f * static_cast<float>(i % 5)};
            piece.spin = {1000, 2000, 3000};
            pieces.push_back(piece);
            piece_transforms.push_back(core::Transform{glm::vec3(0.1f * static_cast<float>(i), 1.0f, 0.0f),
                                                       glm::quat(1, 0, 0, 0), glm::vec3(1.0f)});
        }
    }

    // Keeps every zed tweening, layering and fading, as in a busy fight.
    void stir(Zed& zed)
    {
        if (!zed.anim.tween)
            zed.tween = 0.1f;
        if (!zed.anim.layer)
            zed.anim.layer = animate::LayerPlay{1, 0.0f, 20};
        if (!zed.anim.layer_fade)
            zed.anim.layer_fade = animate::LayerFade{2, 30, 5.0f, 0.5f, 0.0f, 10.0f};
    }
};

void BM_ZedBodiesFrame(benchmark::State& state)
{
    Horde horde;
    animate::BodyFrame frame{horde.commands, horde.meshes};
    frame.gore = &horde.gore;
    frame.dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (Zed& zed : horde.zeds) {
            horde.stir(zed);
            animate::ZedBody body{core::Entity::placeholder(), zed, horde.transform, horde.zed_class};
            animate::animate_zed(frame, body, nullptr);
        }
        const zeds::gore::PieceWorld world{&horde.physics, nullptr};
        for (std::size_t i = 0; i < horde.pieces.size(); ++i) {
            horde.pieces[i].age = 0.0f; // keep them flying
            horde.pieces[i].resting = false;
            zeds::gore::step_piece(horde.pieces[i], horde.piece_transforms[i], frame.dt, world);
        }
        benchmark::DoNotOptimize(horde.zeds.front().anim.pose.data());
    }
}
BENCHMARK(BM_ZedBodiesFrame)->Unit(benchmark::kMillisecond);

// The same frame as the program runs it: each zed's steps in turn, the poses
// and skinning on the skinning threads (the caller and those beside it), the
// pieces after: wall time.
void BM_ZedBodiesFrameOnWorkers(benchmark::State& state)
{
    Horde horde;
    animate::BodyFrame frame{horde.commands, horde.meshes};
    frame.gore = &horde.gore;
    frame.dt = 1.0f / 60.0f;
    render::skinned::SkinWorkers workers;
    for (auto _ : state) {
        std::vector<animate::BatchZed> batch;
        for (Zed& zed : horde.zeds) {
            horde.stir(zed);
            batch.push_back({{core::Entity::placeholder(), zed, horde.transform, horde.zed_class}, nullptr});
        }
        animate::animate_zed_batch(frame, batch, workers);
        const zeds::gore::PieceWorld world{&horde.physics, nullptr};
        for (std::size_t i = 0; i < horde.pieces.size(); ++i) {
            horde.pieces[i].age = 0.0f;
            horde.pieces[i].resting = false;
            zeds::gore::step_piece(horde.pieces[i], horde.piece_transforms[i], frame.dt, world);
        }
        benchmark::DoNotOptimize(horde.zeds.front().anim.pose.data());
    }
    state.counters["threads"] = static_cast<double>(workers.threads() + 1);
}
BENCHMARK(BM_ZedBodiesFrameOnWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

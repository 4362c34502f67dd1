// One frame of six third-person bodies as the body animation runs them: 60
// bones and 4,000 points each, moving diagonally (two directional sequences
// blended), firing a rapid loop on the upper channel, bending with the view
// pitch, holding a weapon of 400 points and skinned into their own meshes.
// The goal is six bodies within 1.5 ms of one core.
#include "player/body/animate.hpp"
#include "tube_model.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace player::body;
namespace pawn = player::pawn;

constexpr int bodies_per_frame = 6;

// The model's geometry goes into `meshes`, so the app's mesh assets must exist before this is
// called. The sequence names set below have to match those given to walk().
load::BodyModel tube_body(core::Assets<render::gpu::Mesh>& meshes)
{
    load::BodyModel body;
    body.model = *render::skinned::build_skinned_model(
        bench_tube::tube_mesh(), bench_tube::walk({"RunF", "RunB", "RunL", "RunR", "Idle", "Fire"}), true,
        "Bench.Body", meshes, {});
    body.anims.movement = {"RunF", "RunB", "RunL", "RunR"};
    body.anims.idle_weapon = "Idle";
    body.anims.fire = {"Fire", "Fire", "Fire", "Fire"};
    body.fire_root = 10;
    body.spine1 = 5;
    body.spine2 = 6;
    body.weapon_bone = 40;
    body.name = "Bench";
    return body;
}

load::WeaponAttachment tube_weapon(core::Assets<render::gpu::Mesh>& meshes)
{
    load::WeaponAttachment weapon;
    weapon.model = *render::skinned::build_skinned_model(bench_tube::tube_mesh({4, 20, 20}), std::nullopt, true,
                                                         "Bench.Weapon", meshes, {});
    // Posed once here, without any sequence, and so only after the model has been built.
    weapon.points = render::skinned::pose_skeleton(*weapon.model, {}, {}).points;
    weapon.tip = render::skinned::BonePose{{}, {24, 0, 0}};
    weapon.path = "Bench.WeaponAttachment";
    weapon.rapid = true;
    return weapon;
}

struct Frame {
    core::App app;

    Frame()
    {
        app.init_resource<core::Time<>>();
        app.init_asset<render::gpu::Mesh>();
        // A reference into the world: both models are built through it before the bodies become a
        // resource themselves.
        auto& meshes = app.world().resource_mut<core::Assets<render::gpu::Mesh>>();
        load::BodyModels bodies;
        bodies.models.push_back(tube_body(meshes));
        bodies.attachments.push_back(tube_weapon(meshes));
        // The key is the lower-case form of the weapon name the pawns carry below; 0 is the
        // position of the only attachment.
        bodies.attachment_index["bench.weapon"] = 0;
        app.insert_resource(std::move(bodies));
        engine::view_target::ViewTarget view;
        view.behind_view = true;
        app.insert_resource(view);
        // The chain fixes the order, so bodies spawned in an update can be animated in that same
        // update.
        app.add_systems(core::Update, core::chain(animate::spawn_bodies, animate::animate_bodies));
        for (int i = 0; i < bodies_per_frame; ++i) {
            pawn::PawnState state = pawn::remote_pawn_state();
            state.active = true;
            state.on_ground = true;
            // Sideways and forwards at once, so that two directional sequences have to be blended.
            state.velocity = {2.0f, 0.0f, -3.0f};
            state.pitch = 0.3f;
            state.weapon = "Bench.Weapon";
            state.firing = true;
            app.world().spawn(state);
        }
        // The first update spawns the bodies here, outside the timing, so step() measures frames
        // of bodies that already exist.
        app.update();
    }

    // Expects a different `shot` on each call: the changed flash count is what marks a new shot in
    // a frame. The small turn keeps the yaw from standing still.
    void step(std::uint32_t shot)
    {
        for (pawn::PawnState& state : core::Query<pawn::PawnState&>(app.world())) {
            state.flashes = shot;
            state.yaw += 0.01f;
        }
        app.update();
    }
};

void BM_SixBodiesOneFrame(benchmark::State& state)
{
    Frame frame;
    // Without this check a failed spawn would go unnoticed and the loop would time nearly empty
    // frames as a very good result.
    if (core::Query<const pawn::PawnBody&>(frame.app.world()).count() != bodies_per_frame) {
        state.SkipWithError("the bodies were not spawned");
        return;
    }
    std::uint32_t shot = 0;
    for (auto _ : state)
        frame.step(++shot);
    // Counts bodies, not frames: the goal of six in 1.5 ms corresponds to 4,000 items per second.
    state.SetItemsProcessed(state.iterations() * bodies_per_frame);
}
BENCHMARK(BM_SixBodiesOneFrame)->Unit(benchmark::kMillisecond);

} // namespace

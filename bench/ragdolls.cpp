// Ragdolls settling on the level: 20 ragdolls of 11 bodies and 10 joints
// fall onto a floor of 20,000 triangles, and each iteration is one frame with
// one 1/64 s physics step, as the program runs it (bodies handed to the
// engine, the step, and the bodies' frames written back). Every 96 steps the
// scene starts again, so the measure stays with ragdolls still moving.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "grid_ground.hpp"
#include "render/skinned/pose.hpp"
#include "world/physics_dynamics.hpp"
#include "zeds/ragdoll.hpp"

namespace {

namespace physics = world::physics;
using namespace zeds::ragdoll;
using pkg_assets::karma::Hinge;
using pkg_assets::karma::KarmaAsset;
using pkg_assets::karma::KarmaPart;
using pkg_assets::karma::KarmaPrimitive;
using pkg_assets::karma::Skeletal;
using pkg_assets::karma::Sphere;
using pkg_assets::karma::Sphyl;

constexpr int GRID = 100;    // cells a side: 2 · 100² triangles
constexpr float CELL = 0.5f; // metres
constexpr int RAGDOLLS = 20;
// 96 steps of 1/64 s are 1.5 s of simulated falling and settling.
constexpr int STEPS_PER_SCENE = 96;

float ground(float x, float z)
{
    return 0.15f * std::sin(x * 0.35f) * std::cos(z * 0.27f);
}

// Links the floor both ways: the entity is spawned first so the mesh can carry it, and the
// collider id that comes back is then stored on that entity. PhysicsWorld must already be a
// resource.
void add_floor(core::World& world)
{
    physics::MeshCollider mesh = grid_ground(GRID, CELL, ground);
    mesh.layers = {0x1, physics::ALL_LAYERS};
    const core::Entity floor = world.spawn();
    mesh.entity = floor;
    const physics::ColliderId id = world.resource_mut<physics::PhysicsWorld>().add_triangle_mesh(std::move(mesh));
    world.insert(floor, physics::Collider{id});
}

// One row of the skeleton table. body() turns each row into a bone, a part and, except for the
// first, a joint to its parent.
struct Limb {
    const char* name;
    // Index into LIMBS, and into the bones too, since body() adds them in the same order. The root
    // names itself, so a 0 here does not tell it from its direct children.
    std::uint32_t parent;
    glm::vec3 position; // from the parent bone, served units
    pkg_assets::karma::KarmaShape shape;
    glm::vec3 axis;   // the geometry's Z axis
    glm::vec3 centre; // the geometry's place on its bone
    float mass;
    bool hinge;
};

// A served-game sized body: pelvis, spine, head, two arms and two legs of two pieces each.
const Limb LIMBS[] = {
    {"pelvis", 0, {0, 0, 0}, Sphere{12}, {0, 0, 1}, {0, 0, 0}, 0.15f, false},
    {"spine", 0, {0, 0, 25}, Sphyl{11, 14}, {0, 0, 1}, {0, 0, 12}, 0.2f, false},
    {"head", 1, {0, 0, 32}, Sphere{10}, {0, 0, 1}, {0, 0, 8}, 0.05f, false},
    {"lupperarm", 1, {0, -20, 22}, Sphyl{5, 18}, {0, 1, 0}, {0, -13, 0}, 0.03f, false},
    {"lforearm", 3, {0, -26, 0}, Sphyl{4, 18}, {0, 1, 0}, {0, -13, 0}, 0.03f, true},
    {"rupperarm", 1, {0, 20, 22}, Sphyl{5, 18}, {0, 1, 0}, {0, 13, 0}, 0.03f, false},
    {"rforearm", 5, {0, 26, 0}, Sphyl{4, 18}, {0, 1, 0}, {0, 13, 0}, 0.03f, true},
    {"lthigh", 0, {0, -10, -6}, Sphyl{7, 26}, {0, 0, 1}, {0, 0, -20}, 0.1f, false},
    {"lcalf", 7, {0, 0, -40}, Sphyl{6, 26}, {0, 0, 1}, {0, 0, -20}, 0.07f, true},
    {"rthigh", 0, {0, 10, -6}, Sphyl{7, 26}, {0, 0, 1}, {0, 0, -20}, 0.1f, false},
    {"rcalf", 9, {0, 0, -40}, Sphyl{6, 26}, {0, 0, 1}, {0, 0, -20}, 0.07f, true},
};

// Packs a frame into 16 floats: the X, Y and Z axes, then the position, each followed by its
// fourth component.
std::array<float, 16> tm(glm::vec3 z, glm::vec3 at)
{
    // Picks an X axis at a right angle to z. This holds for z along a main axis, as in LIMBS; a
    // slanted z would give a skewed frame. For z = (0, 1, 0), x is (1, 0, 0) and y comes out as
    // (0, 0, -1).
    const glm::vec3 x = std::abs(z.x) > 0.5f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 y = glm::cross(z, x);
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, at.x, at.y, at.z, 1};
}

// What every ragdoll shares: built once, then only read by scene().
struct Body {
    pkg_assets::skeletal::SkeletalMeshData mesh;
    RagdollDesc desc;
    std::vector<render::skinned::BonePose> pose;
};

Body body()
{
    Body out;
    KarmaAsset asset;
    asset.id = "Runner";
    for (const Limb& limb : LIMBS) {
        // Bones have no turn of their own, so places add up along the chain: lforearm lies at y =
        // -20 - 26 = -46 and z = 25 + 22 = 47 from the pelvis.
        out.mesh.bones.push_back({limb.name, {0, 0, 0, 1}, limb.parent, limb.position});
        KarmaPart part;
        part.id = limb.name;
        // The root is recognised by its address, because its parent index of 0 is also used by the
        // spine and thighs.
        if (&limb != &LIMBS[0])
            part.parent = LIMBS[limb.parent].name;
        part.mass = limb.mass;
        part.primitives.push_back(KarmaPrimitive{limb.shape, tm(limb.axis, limb.centre)});
        asset.parts.push_back(part);
        if (&limb == &LIMBS[0])
            continue;
        // The joint sits at the child bone's origin: limb.position seen from the parent, zero seen
        // from the child. The two must describe the same point.
        const Vec3 at{limb.position.x, limb.position.y, limb.position.z};
        const pkg_assets::karma::KarmaJointKind kind =
            limb.hinge ? pkg_assets::karma::KarmaJointKind{Hinge{true, -2.0f, 0.0f}}
                       : pkg_assets::karma::KarmaJointKind{Skeletal{1, 0.8f, 0.6f, 0.4f, 1}};
        const Vec3 primary = limb.hinge ? Vec3{0, 0, 1} : Vec3{limb.axis.x, limb.axis.y, limb.axis.z};
        // X is at a right angle to every primary axis used here, as those lie along Y or Z. A
        // ball-jointed limb along X would need another choice.
        const Vec3 orthogonal{1, 0, 0};
        asset.joints.push_back(
            {LIMBS[limb.parent].name, limb.name, kind, at, {0, 0, 0}, primary, primary, orthogonal, orthogonal});
    }
    render::skinned::SkinnedModel model;
    model.mesh = out.mesh;
    out.desc = *build_ragdoll(asset, model);
    out.pose = *render::skinned::to_model_space(out.mesh.bones, render::skinned::reference_local_poses(out.mesh));
    return out;
}

// A fresh application with the floor and 20 ragdolls just started above it.
core::App scene(const Body& runner)
{
    core::App app;
    app.insert_resource(core::ManualClock{});
    // The plugin has to come before add_floor, which fetches PhysicsWorld from the app.
    app.add_plugins(physics::PhysicsPlugin{});
    app.update();
    add_floor(app.world());
    core::Commands commands(app.world());
    // A fixed seed makes every rebuilt scene the same, so restarts repeat one fall and runs can be
    // compared. It must not be zero, or the shifts below would yield zero forever.
    std::uint32_t seed = 2024;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Gives 0 to 0.999 in steps of 0.001.
        return static_cast<float>(seed % 1000) / 1000.0f;
    };
    for (int i = 0; i < RAGDOLLS; ++i) {
        // Five columns and four rows, 7 m apart, well inside the 50 m floor. Ragdoll 13 is in
        // column 3, row 2, so x = 31 and z = 24.
        const glm::vec3 origin(10.0f + 7.0f * static_cast<float>(i % 5), 2.0f + 0.5f * next(),
                               10.0f + 7.0f * static_cast<float>(i / 5));
        // The columns send served X to -Z, Y to X and Z to Y, which is up here. The scale of 0.02
        // makes the pelvis sphere of radius 12 measure 0.24 m.
        const MeshPlacement placement{glm::mat3(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), 0.02f,
                                      origin};
        // Values in braces are evaluated left to right, so the random draws fall in a fixed order.
        const DeathMotion motion{origin, {next() * 4 - 2, next(), next() * 4 - 2}, {next() * 6 - 3, 0, next() * 6 - 3}};
        start_ragdoll(commands, runner.desc, runner.pose, placement, motion, app.world().spawn());
    }
    // start_ragdoll works through queued commands, so they are applied here, before the scene is
    // handed back.
    app.world().flush();
    return app;
}

void frame(core::App& app)
{
    // Exactly 1/64 s in nanoseconds, so each frame owes one whole physics step with no remainder
    // building up.
    app.world().resource_mut<core::ManualClock>().advance(std::chrono::nanoseconds(15'625'000));
    app.update();
}

void BM_RagdollsSettling(benchmark::State& state)
{
    const Body runner = body();
    core::App app = scene(runner);
    frame(app); // the bodies and joints reach the engine
    int steps = 0;
    for (auto _ : state) {
        // The first scene gives 95 timed frames. The 96th iteration builds a new one and times its
        // first falling frame, so later scenes give 96 each.
        if (++steps == STEPS_PER_SCENE) {
            state.PauseTiming();
            app = scene(runner);
            // Repeats the untimed first frame, so handing the new bodies to the engine stays out
            // of the measure.
            frame(app);
            steps = 0;
            state.ResumeTiming();
        }
        frame(app);
    }
    state.counters["bodies"] =
        static_cast<double>(app.world().resource<physics::PhysicsWorld>().body_entities().size());
    // A snapshot of the last frame, so it depends on where in the 96-step cycle the run ended.
    state.counters["touching"] = static_cast<double>(app.world().resource<physics::ContactGraph>().pairs.size());
    // Ten joints for each of 20 ragdolls should make 200; another figure means the scene was not
    // built as planned.
    state.counters["joints"] =
        static_cast<double>(app.world().resource<physics::PhysicsWorld>().joint_entities().size());
}
BENCHMARK(BM_RagdollsSettling)->Unit(benchmark::kMillisecond);

} // namespace

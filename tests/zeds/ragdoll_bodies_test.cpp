// Ragdolls on the physics engine: the bodies and joints a dying zed becomes,
// falling onto a floor until they sleep, joint limits holding where the
// trackers say, and the joint measurements once bodies are gone.
#include "zeds/ragdoll.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <chrono>

#include "render/skinned/pose.hpp"
#include "world/map_change.hpp"

namespace zeds::ragdoll {
namespace {

using pkg_assets::karma::Box;
using pkg_assets::karma::Hinge;
using pkg_assets::karma::KarmaAsset;
using pkg_assets::karma::KarmaJoint;
using pkg_assets::karma::KarmaPart;
using pkg_assets::karma::KarmaPrimitive;
using pkg_assets::karma::Skeletal;
using pkg_assets::karma::Sphere;
using pkg_assets::karma::Sphyl;
namespace physics = world::physics;

// The first twelve floats carry the three axes and the last four the position, so this puts a
// shape at its bone's origin, unturned.
const std::array<float, 16> identity_tm{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A mass here is a hundredth of the body's: 0.6 becomes 60 in the engine. Passing nullopt for the
// shape leaves the primitives empty, which the small-ball test relies on.
KarmaPart part(std::string id, std::optional<std::string> parent, float mass,
               std::optional<pkg_assets::karma::KarmaShape> shape)
{
    KarmaPart p;
    p.id = std::move(id);
    p.parent = std::move(parent);
    p.mass = mass;
    if (shape)
        p.primitives.push_back(KarmaPrimitive{*shape, identity_tm});
    return p;
}

// Bones stacked 20 served units apart up the served Z axis, no turns.
pkg_assets::skeletal::SkeletalMeshData column(std::initializer_list<const char*> names)
{
    pkg_assets::skeletal::SkeletalMeshData mesh;
    std::uint32_t index = 0;
    for (const char* name : names) {
        // The first bone names itself as parent and sits at zero. Positions are relative to the
        // parent, so three names end up at heights 0, 20 and 40 once the chain is added up.
        mesh.bones.push_back({name, {0, 0, 0, 1}, index == 0 ? 0 : index - 1, {0, 0, index == 0 ? 0.0f : 20.0f}});
        ++index;
    }
    return mesh;
}

render::skinned::SkinnedModel model_of(const pkg_assets::skeletal::SkeletalMeshData& mesh)
{
    render::skinned::SkinnedModel model;
    model.mesh = mesh;
    return model;
}

// Adds up the parent-relative rest poses into model space, the form in which start() takes a pose.
// The result is dereferenced at once, so the mesh's parent indices must resolve.
std::vector<render::skinned::BonePose> reference_pose(const pkg_assets::skeletal::SkeletalMeshData& mesh)
{
    return *render::skinned::to_model_space(mesh.bones, render::skinned::reference_local_poses(mesh));
}

// Joints between bones 20 units apart meet halfway.
KarmaJoint joint(std::string part1, std::string part2, pkg_assets::karma::KarmaJointKind kind, Vec3 primary,
                 Vec3 orthogonal)
{
    // Each end is given in its own part's space. Ten above the lower bone and ten below the upper
    // one are the same point, so a joint starts without a gap, and the shared axes make it start
    // at angle zero.
    return {std::move(part1), std::move(part2), kind,       {0, 0, 10}, {0, 0, -10},
            primary,          primary,          orthogonal, orthogonal};
}

// Served X forward becomes engine -z, Y right becomes x, Z up becomes y.
MeshPlacement standing_at(glm::vec3 origin)
{
    // The columns are the images of served X, Y and Z. Their determinant is -1, so the matrix
    // mirrors and is no plain rotation. With 0.02 engine units to a served unit, bones 20 apart
    // stand 0.4 apart.
    return {glm::mat3(glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)), 0.02f, origin};
}

struct SeenStarts {
    // Grows over the whole run, so a test can look at every contact start after hundreds of
    // frames.
    std::vector<physics::CollisionStarted> started;
};

void record_starts(core::MessageReader<physics::CollisionStarted> reader, core::ResMut<SeenStarts> seen)
{
    for (const physics::CollisionStarted& started : reader.read())
        seen->started.push_back(started);
}

// An application with the physics plugin on a hand-driven clock, one fixed
// step per frame.
class RagdollWorld {
public:
    explicit RagdollWorld(glm::vec3 gravity)
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(physics::PhysicsPlugin{});
        // Set after the plugin is added, so nothing the plugin does while being added can replace
        // the test's gravity.
        app.insert_resource(physics::Gravity{gravity});
        app.init_resource<SeenStarts>();
        app.add_systems(core::Update, record_starts);
        // Runs one frame before the clock has been advanced and before a test has spawned
        // anything.
        app.update();
    }

    core::Entity add_floor()
    {
        const core::Entity floor = app.world().spawn();
        // Two triangles sharing a diagonal make a 20 by 20 square at height 0, so a body's y is
        // also its height above the floor.
        physics::TriangleSoup soup{{{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {{0, 1, 2}, {0, 2, 3}}};
        // The floor is on layer 0x1 and accepts all others. Ragdoll bodies are on 0x2 with the
        // mask 0x245, which contains 0x1 but not 0x2, so they meet the floor and not one another.
        const physics::ColliderId id = app.world().resource_mut<physics::PhysicsWorld>().add_triangle_mesh(
            {soup, physics::Motion::Static, {}, {0x1, physics::ALL_LAYERS}, floor});
        app.world().insert(floor, physics::Collider{id});
        return floor;
    }

    RagdollState start(const RagdollDesc& desc, std::span<const render::skinned::BonePose> pose,
                       const MeshPlacement& placement, const DeathMotion& motion)
    {
        core::Commands commands(app.world());
        RagdollState state = start_ragdoll(commands, desc, pose, placement, motion, zed);
        // Spawning goes through the command queue. Without this flush the entities in the returned
        // state would not yet have their components, and a test reading them before the first
        // frame would find none.
        app.world().flush();
        return state;
    }

    // Frames of one fixed step each, tracking the joints after each.
    void run(int frames, RagdollState& state)
    {
        for (int i = 0; i < frames; ++i) {
            // 15,625,000 ns is 1/64 s, so 64 frames make one second and run(64 * 10) makes ten.
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::nanoseconds(15'625'000));
            app.update();
            // Comes after the update so that the trackers measure the transforms this step
            // produced. Their maxima therefore cover each step of the run and not just its end.
            track_joint_angles(state, bodies());
        }
    }

    BodyLookup bodies()
    {
        // Gives null for an entity that has no Transform, which is how the joint measurements
        // learn that a body is gone. The lambda holds this, so it must not outlive the world it
        // came from.
        return [this](core::Entity e) { return app.world().get<core::Transform>(e); };
    }

    core::App app;
    // Stands for the dying zed and is never spawned. Index 7 with generation 1 packs to 1 * 2^32 +
    // 7 = 4294967303, the number expected in the names of the bodies.
    core::Entity zed = core::Entity{7, 1};
};

// Pelvis (ball), chest (capsule) and head (box), hinged at the waist, a ball joint at the neck.
struct ThreeParts {
    pkg_assets::skeletal::SkeletalMeshData mesh = column({"Pelvis", "Chest", "Head"});
    RagdollDesc desc;
    ThreeParts()
    {
        KarmaAsset asset;
        // The lower-case ids bind to the capitalised bone names. The chest's 0.01 is below the
        // minimum mass of 0.05 and is raised to it.
        asset.id = "Trio";
        asset.parts = {part("pelvis", std::nullopt, 0.6f, Sphere{8}), part("chest", "pelvis", 0.01f, Sphyl{6, 10}),
                       part("head", "chest", 0.1f, Box{{10, 10, 10}})};
        // The hinge gives a range of -1 to 1 but its limited flag is false, so the range must have
        // no effect. The neck has twist type 0, which leaves twist free, and a cone of 0.8.
        asset.joints = {joint("pelvis", "chest", Hinge{false, -1, 1}, {0, 1, 0}, {1, 0, 0}),
                        joint("chest", "head", Skeletal{0, 0.5f, 0.8f, 0.3f, 1}, {0, 0, 1}, {1, 0, 0})};
        desc = *build_ragdoll(asset, model_of(mesh));
    }
};

TEST(StartRagdoll, BodiesAndJointsFromTheDescription)
{
    ThreeParts trio;
    RagdollWorld world(glm::vec3(0.0f));
    const MeshPlacement placement = standing_at({0, 1.5f, 0});
    // The spin is about the pelvis, so it adds nothing to the pelvis's own velocity. The chest is
    // 0.4 higher and gains (0, 0, 2) x (0, 0.4, 0) = (-0.8, 0, 0), which leaves 0.2 of the 1 along
    // x.
    const DeathMotion motion{glm::vec3(0, 1.5f, 0), {1, 0, 0}, {0, 0, 2}};
    const RagdollState state = world.start(trio.desc, reference_pose(trio.mesh), placement, motion);
    core::World& w = world.app.world();
    ASSERT_EQ(state.bodies.size(), 3u);
    ASSERT_EQ(state.joints.size(), 2u);
    ASSERT_EQ(state.trackers.size(), 1u) << "hinges have none";

    // Served masses times 100: 0.6 gives 60, the chest's raised 0.05 gives 5 and 0.1 gives 10.
    const float masses[] = {60.0f, 5.0f, 10.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(trio.desc.parts[i].name);
        const auto* body = w.get<physics::DynamicBody>(state.bodies[i]);
        ASSERT_TRUE(body);
        EXPECT_FLOAT_EQ(body->mass, masses[i]);
        EXPECT_EQ(body->layers, (physics::Layers{0x2, 0x245}));
        EXPECT_EQ(body->friction, 1.3f);
        EXPECT_EQ(body->restitution, 0.2f);
        EXPECT_TRUE(body->collision_events);
        EXPECT_TRUE(w.get<physics::CompoundCollider>(state.bodies[i]));
        EXPECT_TRUE(w.has<RagdollBody>(state.bodies[i]));
        EXPECT_TRUE(w.has<world::map_change::MapScoped>(state.bodies[i]));
        EXPECT_EQ(w.get<core::Name>(state.bodies[i])->value, "ragdoll 4294967303 " + trio.desc.parts[i].name);
    }
    EXPECT_EQ(w.get<physics::LinearVelocity>(state.bodies[0])->value, glm::vec3(1, 0, 0)) << "the body at the centre";
    EXPECT_NEAR(glm::length(w.get<physics::LinearVelocity>(state.bodies[1])->value - glm::vec3(0.2f, 0, 0)), 0.0f,
                1e-5f);
    // The head bone is 40 served units up: 40 * 0.02 = 0.8 above the origin at 1.5.
    EXPECT_NEAR(glm::length(w.get<core::Transform>(state.bodies[2])->translation - glm::vec3(0, 2.3f, 0)), 0.0f, 1e-5f);

    const auto* hinge = w.get<physics::HingeJoint>(state.joints[0]);
    ASSERT_TRUE(hinge);
    EXPECT_FALSE(hinge->limit) << "the limited flag is clear";
    // Ten served units along Z, scaled by 0.02 and turned onto engine y.
    EXPECT_NEAR(glm::length(hinge->ends.anchor1 - glm::vec3(0, 0.2f, 0)), 0.0f, 1e-6f);
    const auto* ball = w.get<physics::SphericalJoint>(state.joints[1]);
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->swing_limit, 0.8f);
    EXPECT_FLOAT_EQ(ball->twist_limit, glm::pi<float>()) << "twist type 0";
    // The neck's primary axis is served Z, which is engine y, so the frame must carry its own x
    // axis there.
    EXPECT_NEAR(glm::length(ball->ends.frame1 * glm::vec3(1, 0, 0) - glm::vec3(0, 1, 0)), 0.0f, 1e-6f)
        << "the engine twists about the primary axis";
    EXPECT_EQ(state.trackers[0].cone_limit, 0.8f);
    EXPECT_EQ(w.get<physics::JointDamping>(state.joints[1])->angular, 1.0f);
    EXPECT_TRUE(w.has<world::map_change::MapScoped>(state.joints[0]));
    EXPECT_EQ(state.bone_offsets.size(), 3u);
    EXPECT_EQ(state.anchors.size(), 2u);
}

TEST(StartRagdoll, APartWithoutGeometryIsASmallBall)
{
    KarmaAsset asset;
    asset.id = "Ghost";
    asset.parts = {part("pelvis", std::nullopt, 0.2f, std::nullopt)};
    // Served (10, 0, 0) becomes 0.2 along engine -z, the centre of mass expected below.
    asset.parts[0].mass_offset = {10, 0, 0};
    const auto mesh = column({"Pelvis"});
    const RagdollDesc desc = *build_ragdoll(asset, model_of(mesh));
    RagdollWorld world(glm::vec3(0.0f));
    // Without a centre the spin turns about the root body.
    const RagdollState state = world.start(desc, reference_pose(mesh), standing_at({0, 1, 0}),
                                           DeathMotion{std::nullopt, {0, 3, 0}, {1, 0, 0}});
    core::World& w = world.app.world();
    const auto* body = w.get<physics::DynamicBody>(state.bodies[0]);
    ASSERT_TRUE(body);
    EXPECT_FALSE(w.get<physics::CompoundCollider>(state.bodies[0]));
    // The inertia of a solid ball, 2/5 * m * r^2, with mass 0.2 * 100 = 20 and radius 0.08, whose
    // square is 0.0064.
    EXPECT_FLOAT_EQ(body->principal_inertia.x, 0.4f * 20.0f * 0.0064f);
    EXPECT_NEAR(glm::length(body->centre_of_mass - glm::vec3(0, 0, -0.2f)), 0.0f, 1e-6f);
    // The root body is its own centre of spin, so the lever arm is zero and the spin must leave
    // the linear velocity untouched.
    EXPECT_EQ(w.get<physics::LinearVelocity>(state.bodies[0])->value, glm::vec3(0, 3, 0));
}

TEST(RagdollOnBullet, FallsOntoTheFloorAndSleeps)
{
    ThreeParts trio;
    RagdollWorld world(glm::vec3(0.0f, -19.0f, 0.0f));
    const core::Entity floor = world.add_floor();
    RagdollState state = world.start(trio.desc, reference_pose(trio.mesh), standing_at({0, 1.5f, 0}),
                                     DeathMotion{glm::vec3(0, 1.5f, 0), {1, 0, 0.5f}, {0, 0, 2}});
    world.run(64 * 10, state);
    core::World& w = world.app.world();

    const auto& started = w.resource<SeenStarts>().started;
    // A body that bounces may start touching more than once, so the count has a lower bound only.
    EXPECT_GE(started.size(), 3u) << "every body lands";
    for (const physics::CollisionStarted& pair : started) {
        // The floor may be on either side of a pair, so the other side is picked by comparison.
        const core::Entity other = pair.first == floor ? pair.second : pair.first;
        EXPECT_TRUE(pair.first == floor || pair.second == floor) << "bodies of a ragdoll never meet each other";
        EXPECT_TRUE(w.has<RagdollBody>(other));
    }
    EXPECT_TRUE(w.resource<physics::ContactGraph>().pair_of(state.bodies[0], floor) ||
                w.resource<physics::ContactGraph>().pair_of(state.bodies[1], floor) ||
                w.resource<physics::ContactGraph>().pair_of(state.bodies[2], floor));
    for (const core::Entity body : state.bodies) {
        EXPECT_TRUE(w.has<physics::Sleeping>(body));
        // The bones start at heights 1.5, 1.9 and 2.3, so a ragdoll that stayed upright would fail
        // the upper bound.
        const float height = w.get<core::Transform>(body)->translation.y;
        EXPECT_GT(height, 0.0f) << "above the floor";
        EXPECT_LT(height, 0.6f) << "lying down";
    }
    // The solver may let the neck pass its cone of 0.8 for a moment; 0.1 is the slack granted for
    // that.
    EXPECT_LE(state.trackers[0].max_swing, 0.8f + 0.1f);
    const auto gap = worst_joint_gap(state, trio.desc.parts, world.bodies());
    ASSERT_TRUE(gap);
    EXPECT_LT(gap->second, 2.0f) << "served units between the ends of a joint";
}

// Two boxes on a joint, the second spinning about the joint's primary axis
// (served Y, engine x, for a hinge; served Z, engine y, for a ball joint).
struct Pair {
    pkg_assets::skeletal::SkeletalMeshData mesh = column({"A", "B"});
    RagdollDesc desc;
    explicit Pair(pkg_assets::karma::KarmaJointKind kind)
    {
        KarmaAsset asset;
        asset.id = "Pair";
        asset.parts = {part("a", std::nullopt, 0.5f, Box{{10, 10, 10}}), part("b", "a", 0.5f, Box{{10, 10, 10}})};
        const bool hinge = std::holds_alternative<Hinge>(kind);
        // The bones are stacked along served Z, so a ball joint twists about the line between
        // them, while a hinge along Y folds across it.
        asset.joints = {joint("a", "b", kind, hinge ? Vec3{0, 1, 0} : Vec3{0, 0, 1}, {1, 0, 0})};
        desc = *build_ragdoll(asset, model_of(mesh));
    }
};

// The hinge's angle between the live bodies, as the hinge check measures it.
float live_hinge_angle(const RagdollState& state, const RagdollJoint& joint, const BodyLookup& bodies)
{
    // Carries each end's hinge frame into the world with its body. The bodies are taken by
    // position, not from the joint, so this holds only where part 0 is the first end and part 1
    // the second, as in Pair.
    const glm::quat w1 =
        bodies(state.bodies[0])->rotation * hinge_joint_frame(joint.primary_axis1, joint.orthogonal_axis1);
    const glm::quat w2 =
        bodies(state.bodies[1])->rotation * hinge_joint_frame(joint.primary_axis2, joint.orthogonal_axis2);
    const glm::quat relative = glm::conjugate(w1) * w2;
    // The hinge runs along the frames' x axis, so a turn of 0.4 gives x = sin 0.2 and w = cos 0.2;
    // the arc tangent yields 0.2 and doubling restores 0.4.
    return 2.0f * std::atan2(relative.x, relative.w);
}

TEST(RagdollOnBullet, ABallJointTwistsNoFurtherThanItsLimit)
{
    struct Case {
        const char* name;
        Skeletal kind;
        float low, high; // where the largest twist ends up; a fast turn passes a limit by up to a step
    };
    // With type 1 the served twist of 0.8 is the full range, so the joint stops at 0.4 to either
    // side. With type 0 the same 0.8 must be ignored, and passing 1.0 shows that it is.
    const Case cases[] = {
        {"twist type 1 holds the half angle", Skeletal{1, 0.8f, 0.5f, 0.3f, 1}, 0.25f, 0.42f},
        {"twist type 0 turns until the joint's damping stops it", Skeletal{0, 0.8f, 0.5f, 0.3f, 1}, 1.0f, 3.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(c.kind);
        RagdollWorld world(glm::vec3(0.0f));
        RagdollState state = world.start(pair.desc, reference_pose(pair.mesh), standing_at({0, 1, 0}), {});
        // Set after the start and before the first step. The world has no gravity and the death
        // motion is empty, so this spin is the only movement.
        world.app.world().get_mut<physics::AngularVelocity>(state.bodies[1])->value = glm::vec3(0, 10, 0);
        world.run(64, state);
        const JointTracker& tracker = state.trackers[0];
        EXPECT_GE(tracker.max_twist, c.low);
        EXPECT_LE(tracker.max_twist, c.high);
        // The spin is purely about the twist axis, so hardly any of it may be counted as swing.
        EXPECT_LT(tracker.max_swing, 0.1f);
        EXPECT_LE(std::abs(tracker.last_twist), c.high) << "and stays there";
    }
}

TEST(RagdollOnBullet, AHingeStopsAtTheLimitOnEitherSide)
{
    struct Case {
        const char* name;
        float spin;
        float limit;
    };
    const Case cases[] = {{"turning forward stops at the high limit", 4.0f, 0.4f},
                          {"turning back stops at the low limit", -4.0f, -0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(Hinge{true, -0.1f, 0.4f});
        RagdollWorld world(glm::vec3(0.0f));
        RagdollState state = world.start(pair.desc, reference_pose(pair.mesh), standing_at({0, 1, 0}), {});
        world.app.world().get_mut<physics::AngularVelocity>(state.bodies[1])->value = glm::vec3(c.spin, 0, 0);
        float furthest = 0.0f;
        for (int i = 0; i < 64; ++i) {
            // Hinges have no tracker to keep a maximum, so the angle is sampled after every single
            // step.
            world.run(1, state);
            const float angle = live_hinge_angle(state, pair.desc.joints[0], world.bodies());
            // Compares sizes but keeps the sign, so a hinge that stopped on the wrong side would
            // not pass. The limits differ, 0.4 and -0.1, so swapped ones would show too.
            if (std::abs(angle) > std::abs(furthest))
                furthest = angle;
        }
        // At 4 radians a second one step turns 4 / 64 = 0.0625, so the tolerance is about one
        // step.
        EXPECT_NEAR(furthest, c.limit, 0.06f);
    }
}

TEST(RagdollOnBullet, JointGapsNeedTheirBodies)
{
    ThreeParts trio;
    RagdollWorld world(glm::vec3(0.0f));
    RagdollState state = world.start(trio.desc, reference_pose(trio.mesh), standing_at({0, 1.5f, 0}), {});
    world.run(2, state);
    const auto gap = worst_joint_gap(state, trio.desc.parts, world.bodies());
    ASSERT_TRUE(gap);
    EXPECT_LT(gap->second, 0.5f);
    EXPECT_TRUE(format_joint_gap(state.anchors[1], state, trio.desc.parts, world.bodies()));
    // Only the bodies are despawned. The state keeps their ids, so every lookup from here on meets
    // entities that no longer exist.
    for (const core::Entity body : state.bodies)
        world.app.world().despawn(body);
    // Lets the physics world drop the bodies, and also runs the joint tracking once with no bodies
    // to find.
    world.run(1, state);
    EXPECT_FALSE(worst_joint_gap(state, trio.desc.parts, world.bodies()));
    EXPECT_FALSE(format_joint_gap(state.anchors[1], state, trio.desc.parts, world.bodies()));
    EXPECT_TRUE(world.app.world().resource<physics::PhysicsWorld>().body_entities().empty());
    // The test never despawned the joints itself; they must leave the physics world along with the
    // bodies they connect.
    EXPECT_TRUE(world.app.world().resource<physics::PhysicsWorld>().joint_entities().empty());
}

} // namespace
} // namespace zeds::ragdoll

// Dynamic bodies on the collision world: mass properties of compounds, the
// layer masks between bodies and the level, averaged restitution, contacts
// and sleep.
#include "world/physics_dynamics.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace world::physics {
namespace {

bool near(glm::vec3 a, glm::vec3 b, float tolerance = 1e-4f)
{
    return glm::length(a - b) < tolerance;
}

TEST(MassProperties, SolidsOfUnitDensity)
{
    constexpr float PI = 3.14159265f;
    // A solid ball of radius 0.5 at density 2 weighs 2 · 4/3 · π · 0.125, about 1.047, and has a
    // moment of 0.4 · m · r² about each axis.
    const ChildShape ball{Ball{0.5f}};
    const MassProperties one = mass_properties(std::span(&ball, 1), 2.0f);
    EXPECT_NEAR(one.mass, 2.0f * 4.0f / 3.0f * PI * 0.125f, 1e-5f);
    EXPECT_TRUE(near(one.principal_inertia, glm::vec3(0.4f * one.mass * 0.25f)));

    // Two unit cubes side by side along the diagonal of x and z: the centre between them, the
    // line through them the easiest axis to turn about.
    const glm::vec3 half_apart = glm::vec3(0.5f, 0.0f, 0.5f) / std::sqrt(2.0f);
    // The centres are 1 apart but just 0.707 apart in x and in z, so the cubes share some space.
    // The children's masses are summed regardless, which gives 2.
    const ChildShape cubes[] = {{Cuboid{glm::vec3(0.5f)}, glm::vec3(0, 1, 0) - half_apart},
                                {Cuboid{glm::vec3(0.5f)}, glm::vec3(0, 1, 0) + half_apart}};
    const MassProperties two = mass_properties(cubes, 1.0f);
    EXPECT_NEAR(two.mass, 2.0f, 1e-5f);
    EXPECT_TRUE(near(two.centre_of_mass, {0, 1, 0}));
    const glm::vec3 moments = two.principal_inertia;
    const float smallest = std::min({moments.x, moments.y, moments.z});
    // About the line through both centres each cube keeps its own 1/6, together 1/3. Across that
    // line each adds m · d² = 0.25, so the largest moment is about 0.833.
    EXPECT_NEAR(smallest, 2.0f / 6.0f, 1e-4f);
    // The test does not rely on the order of the principal moments: it looks up the smallest and
    // turns that axis by the inertia frame. The sign of such an axis is arbitrary, hence the
    // absolute value below.
    const int at = moments.x == smallest ? 0 : moments.y == smallest ? 1 : 2;
    glm::vec3 unit(0.0f);
    unit[at] = 1.0f;
    EXPECT_NEAR(std::abs(glm::dot(two.inertia_frame * unit, glm::normalize(half_apart))), 1.0f, 1e-4f);
    EXPECT_NEAR(std::max({moments.x, moments.y, moments.z}), 2.0f / 6.0f + 2.0f * 0.25f, 1e-4f);

    // A capsule standing up turns more easily about its own axis.
    const ChildShape capsule{Capsule{0.1f, 0.4f}};
    const MassProperties tall = mass_properties(std::span(&capsule, 1), 1.0f);
    // A cylinder of length 0.8 plus two half balls: about 0.0251 + 0.0042 = 0.0293.
    EXPECT_NEAR(tall.mass, PI * 0.01f * 0.8f + 4.0f / 3.0f * PI * 0.001f, 1e-6f);
    EXPECT_EQ(mass_properties({}, 1.0f).mass, 0.0f);
}

// A frame of one fixed step on a hand-driven clock.
struct Dynamics {
    core::App app;
    Dynamics()
    {
        // Clock, plugin and a first update all come before any test code, because floor() and
        // mesh_floor() reach for the PhysicsWorld resource straight away.
        app.insert_resource(core::ManualClock{});
        app.add_plugins(PhysicsPlugin{});
        app.update();
    }
    core::Entity floor(LayerMask membership)
    {
        const core::Entity entity = app.world().spawn();
        // Half extents of 0.5 around y = -0.5 put the top at y = 0.
        const ColliderId id = app.world().resource_mut<PhysicsWorld>().add_static_box(
            {0, -0.5f, 0}, {10, 0.5f, 10}, glm::quat(1, 0, 0, 0), membership);
        // Ties the two together both ways: the collider knows its entity, by which the contact
        // test looks up its pair, and the entity carries the collider's id.
        app.world().resource_mut<PhysicsWorld>().set_entity(id, entity);
        app.world().insert(entity, Collider{id});
        return entity;
    }
    // The same floor's top as the level's triangles are: a square of two.
    core::Entity mesh_floor(LayerMask membership)
    {
        const core::Entity entity = app.world().spawn();
        TriangleSoup soup{{{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {{0, 1, 2}, {0, 2, 3}}};
        // The entity is part of the description here, so no set_entity call follows. The mesh
        // accepts all layers, which leaves the outcome to the body's filter.
        const ColliderId id = app.world().resource_mut<PhysicsWorld>().add_triangle_mesh(
            {std::move(soup), Motion::Static, {}, {membership, ALL_LAYERS}, entity});
        app.world().insert(entity, Collider{id});
        return entity;
    }
    core::Entity ball(glm::vec3 at, DynamicBody body)
    {
        return app.world().spawn(body, core::Transform{at}, LinearVelocity{}, AngularVelocity{},
                                 CompoundCollider{{ChildShape{Ball{0.2f}}}});
    }
    void frame()
    {
        // 15.625 ms is 1/64 of a second, so 64 frames make one second.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::nanoseconds(15'625'000));
        app.update();
    }
};

DynamicBody bouncy(Layers layers)
{
    DynamicBody body;
    body.mass = 5.0f;
    // This is 0.4 · m · r² for the radius of 0.2 that ball() uses, so the two have to change
    // together.
    body.principal_inertia = glm::vec3(0.4f * 5.0f * 0.04f);
    body.layers = layers;
    body.restitution = 0.8f;
    body.collision_events = true;
    return body;
}

TEST(Dynamics, LayersDecideWhatABodyLandsOn)
{
    struct Case {
        const char* name;
        LayerMask floor;
        Layers body;
        bool triangles;
        bool lands;
    };
    // 0x245 is made of the bits 0x1, 0x4, 0x40 and 0x200, so it takes in a floor on 0x1 and leaves
    // out one on 0x8. Both kinds of floor have to give the same answer.
    const Case cases[] = {
        {"the floor's layer in the body's filter", 0x1, {0x2, 0x245}, false, true},
        {"the floor's layer outside the body's filter", 0x8, {0x2, 0x245}, false, false},
        {"a floor of triangles on the body's filter", 0x1, {0x2, 0x245}, true, true},
        {"a floor of triangles off the body's filter", 0x8, {0x2, 0x245}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dynamics world;
        if (c.triangles)
            world.mesh_floor(c.floor);
        else
            world.floor(c.floor);
        const core::Entity body = world.ball({0, 1, 0}, bouncy(c.body));
        // One second is enough to tell the outcomes apart: a ball that lands stays above y = 0,
        // and one that meets nothing has dropped below it.
        for (int i = 0; i < 64; ++i)
            world.frame();
        const float height = world.app.world().get<core::Transform>(body)->translation.y;
        EXPECT_EQ(height > 0.0f, c.lands) << height;
    }
}

TEST(Dynamics, RestitutionIsAveragedAndContactsReported)
{
    Dynamics world;
    const core::Entity floor = world.floor(0x1);
    const core::Entity body = world.ball({0, 1, 0}, bouncy({0x2, 0x245}));
    std::size_t starts = 0;
    float fastest_down = 0.0f, fastest_up = 0.0f;
    bool touched = false;
    for (int i = 0; i < 40; ++i) {
        world.frame();
        const glm::vec3 v = world.app.world().get<LinearVelocity>(body)->value;
        // The flag is set further down, so the frame of first contact still counts towards the
        // fall. Taking the minimum ignores a speed that has already turned upwards.
        if (!touched)
            fastest_down = std::min(fastest_down, v.y);
        else
            fastest_up = std::max(fastest_up, v.y);
        const auto& messages = world.app.world().resource<core::Messages<CollisionStarted>>();
        starts = messages.total();
        if (const ContactGraph::Pair* pair = world.app.world().resource<ContactGraph>().pair_of(body, floor)) {
            touched = true;
            ASSERT_FALSE(pair->manifolds.empty());
            // The stored normal points from the pair's first entity to its second. Either may be
            // the floor, so it is reversed when the ball comes first.
            const glm::vec3 normal = pair->first == floor ? pair->manifolds[0].normal : -pair->manifolds[0].normal;
            EXPECT_GT(normal.y, 0.9f) << "from the floor towards the ball";
        }
    }
    EXPECT_TRUE(touched);
    // Further bounces within the 40 frames may start new contacts, so the count is a lower bound.
    EXPECT_GE(starts, 1u);
    // The floor's 0 and the ball's 0.8 make 0.4, not their product 0.
    EXPECT_NEAR(fastest_up / -fastest_down, 0.4f, 0.08f);
}

TEST(Dynamics, ARestingBodySleepsUntilItsFloorGoes)
{
    Dynamics world;
    const core::Entity floor = world.floor(0x1);
    DynamicBody body = bouncy({0x2, 0x245});
    // Averaged with the floor's 0 this leaves no bounce, so the ball can settle below the sleep
    // speed set next.
    body.restitution = 0.0f;
    body.sleep_linear = 0.3f;
    const core::Entity ball = world.ball({0, 0.5f, 0}, body);
    // Four seconds, time to fall, settle and go to sleep.
    for (int i = 0; i < 64 * 4; ++i)
        world.frame();
    EXPECT_TRUE(world.app.world().has<Sleeping>(ball));
    const float resting = world.app.world().get<core::Transform>(ball)->translation.y;

    // The floor goes: the ball wakes and falls.
    world.app.world().despawn(floor);
    for (int i = 0; i < 16; ++i)
        world.frame();
    EXPECT_FALSE(world.app.world().has<Sleeping>(ball));
    EXPECT_LT(world.app.world().get<core::Transform>(ball)->translation.y, resting - 0.1f);
    world.app.world().despawn(ball);
    // A frame has to run after the despawn before the physics world's list of bodies is read.
    world.frame();
    EXPECT_TRUE(world.app.world().resource<PhysicsWorld>().body_entities().empty());
}

} // namespace
} // namespace world::physics

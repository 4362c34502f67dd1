// The physics layer: ray casts, the box cast and overlaps, colliders'
// layers, entities and poses.
#include "world/physics.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/collision_worlds.hpp"

namespace world::physics {
namespace {

// glm::quat takes w first, so this is the identity rotation.
constexpr glm::quat NO_TURN{1.0f, 0.0f, 0.0f, 0.0f};
// Half extents: the cube is 0.4 m wide, and a sweep stops when its centre is 0.2 m short of a
// face.
constexpr glm::vec3 CUBE{0.2f};
constexpr glm::vec3 BACK{0.0f, 0.0f, 1.0f};

TEST(PhysicsCastBox, NearestHitOnTheMask)
{
    struct Wall {
        float near_face; // z of the face towards the origin
        LayerMask layers;
    };
    struct Case {
        const char* name;
        std::vector<Wall> walls;
        LayerMask mask;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"nothing in the world", {}, 0x121, std::nullopt},
        {"wall 1 m behind stops the cube 0.8 m out", {{1.0f, 1u << 0}}, 0x121, 0.8f},
        {"wall on layer 5", {{1.0f, 1u << 5}}, 0x121, 0.8f},
        {"wall on layer 8", {{2.0f, 1u << 8}}, 0x121, 1.8f},
        {"wall on another layer is not seen", {{1.0f, 1u << 1}}, 0x121, std::nullopt},
        {"nearest of two", {{3.0f, 1u}, {1.5f, 1u}}, 0x121, 1.3f},
        {"wall beyond the distance", {{4.0f, 1u}}, 0x121, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld world;
        // The box is 0.1 m deep on either side of its centre, so putting the centre at near_face +
        // 0.1 sets the front face exactly at near_face.
        for (const Wall& w : c.walls)
            world.add_static_box({0.0f, 0.0f, w.near_face + 0.1f}, {5.0f, 5.0f, 0.1f}, NO_TURN, w.layers);
        const auto hit = world.cast_box({}, CUBE, BACK, 3.6f, c.mask);
        // An ASSERT, because the block below reads both optionals once hit has a value; a mismatch
        // has to leave the test before c.want is dereferenced.
        ASSERT_EQ(hit.has_value(), c.want.has_value());
        if (hit) {
            EXPECT_NEAR(hit->distance, *c.want, 1e-3f);
            // The normal points back at the moving cube, against the sweep along +z.
            EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
        }
    }
}

// A shape that already holds the cube at the start must not block it, neither at distance 0 nor
// where the cube would leave it; the sweep goes on to whatever lies beyond.
TEST(PhysicsCastBox, IgnoresWhatOverlapsAtTheStart)
{
    PhysicsWorld world;
    // The origin sits inside a big box; a wall stands 2 m behind.
    world.add_static_box({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, NO_TURN, 1u);
    // The near face is at 2.1 - 0.1 = 2.0, which gives the expected 2.0 - 0.2 = 1.8.
    const ColliderId wall = world.add_static_box({0.0f, 0.0f, 2.1f}, {5.0f, 5.0f, 0.1f}, NO_TURN, 1u);
    const auto hit = world.cast_box({}, CUBE, BACK, 3.6f, 0x121);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, wall);
    EXPECT_NEAR(hit->distance, 1.8f, 1e-3f);

    // Without the wall the enclosing box is not a hit at all.
    EXPECT_TRUE(world.remove(wall));
    // The cube leaves the enclosing box well within 3.6 m, and that exit is not reported either.
    EXPECT_FALSE(world.cast_box({}, CUBE, BACK, 3.6f, 0x121));
    EXPECT_EQ(world.collider_count(), 1u);
    world.clear();
    EXPECT_EQ(world.collider_count(), 0u);
}

// Shows that the rotation reaches the shape. Unturned, this box would span x from -3.9 to 6.1 and
// enclose the start, so the cast would ignore it. Turned, its 0.1 half depth lies along x, the
// near face is at 1.1 - 0.1 = 1.0 and the cube stops after 0.8.
TEST(PhysicsCastBox, TurnedBoxes)
{
    PhysicsWorld world;
    // A wall turned a quarter turn about Y: its thin side faces +X.
    world.add_static_box({1.1f, 0.0f, 0.0f}, {5.0f, 5.0f, 0.1f}, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)), 1u);
    const auto hit = world.cast_box({}, CUBE, {1.0f, 0.0f, 0.0f}, 3.0f, ALL_LAYERS);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 0.8f, 1e-3f);
}

constexpr glm::vec3 DOWN{0.0f, -1.0f, 0.0f};

// A floor quad at y = 0 of two triangles, 10 m square, wound to face up, and
// a crate box on layer 9.
struct RayWorld {
    RayWorld()
    {
        MeshCollider floor;
        // The winding decides which way the face normal points. For triangle 0 the edges (0, 0,
        // 10) and (10, 0, 10) have the cross product (0, 100, 0), which is up.
        floor.soup.vertices = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
        // Triangle 0 covers x < z, triangle 1 x > z; a triangle with an index
        // past the vertices is left out but keeps the numbering.
        floor.soup.triangles = {{0, 1, 2}, {0, 2, 9}, {0, 2, 3}};
        // The floor and the crate carry different entities so that the ray tests can tell from a
        // hit whether the right one was passed on.
        floor.entity = core::Entity{1, 1};
        floor_id = world.add_triangle_mesh(std::move(floor));
        // The crate spans y from 0.5 to 1.5 and hangs clear of the floor, so a ray down the middle
        // meets its top, its bottom and the floor at three different distances.
        crate = world.add_static_box({0, 1, 0}, {0.5f, 0.5f, 0.5f}, NO_TURN, 1u << 9);
        // add_static_box is given no entity here, so it is attached afterwards through the id.
        world.set_entity(crate, core::Entity{2, 1});
    }
    PhysicsWorld world;
    ColliderId floor_id;
    ColliderId crate;
};

// Each case casts one ray into the same unchanged RayWorld and checks the nearest hit in full:
// distance, normal, triangle number, point and entity.
TEST(PhysicsRays, FirstHits)
{
    struct Case {
        const char* name;
        glm::vec3 origin;
        glm::vec3 direction;
        // Counted in lengths of direction, as the hit distance is, and not in metres: with
        // direction (0, -2, 0) the floor 3 m below is at distance 1.5.
        float max;
        // Holds the layer mask first and then the entities to leave out.
        QueryFilter filter;
        RayMode mode;
        std::optional<float> distance;
        // Faces against the ray, whichever side of the surface is struck: from below the floor it
        // is (0, -1, 0), and a hollow ray leaving the crate through its bottom gets (0, 1, 0). A
        // solid ray that starts inside gets a zero normal, since it has met no face.
        glm::vec3 normal{0.0f};
        // The index in the soup as it was handed in; a hit on a box has none.
        std::optional<std::uint32_t> triangle;
    };
    // Rays at x = z = 0 come down on the diagonal that floor triangles 0 and 2 share, and triangle
    // 0 is the one expected there. A zero direction or a NaN origin must yield no hit.
    const Case cases[] = {
        {"down onto the floor's first triangle", {-2, 3, 1}, DOWN, 5, {}, RayMode::Solid, 3.0f, {0, 1, 0}, 0u},
        {"down onto its third, numbered past the dropped one", {2, 3, -1}, DOWN, 5, {}, RayMode::Solid, 3.0f,
         {0, 1, 0}, 2u},
        {"up onto its back face", {2, -3, -1}, {0, 1, 0}, 5, {}, RayMode::Solid, 3.0f, {0, -1, 0}, 2u},
        {"short of the floor", {-2, 3, 1}, DOWN, 2.5f, {}, RayMode::Solid, std::nullopt},
        {"the crate on top is nearer", {0, 3, 0}, DOWN, 5, {}, RayMode::Solid, 1.5f, {0, 1, 0}, std::nullopt},
        {"the crate's layer left out", {0, 3, 0}, DOWN, 5, {1u, {}}, RayMode::Solid, 3.0f, {0, 1, 0}, 0u},
        {"the crate's entity excluded", {0, 3, 0}, DOWN, 5, {ALL_LAYERS, {core::Entity{2, 1}}}, RayMode::Solid, 3.0f,
         {0, 1, 0}, 0u},
        {"solid from inside the crate", {0, 1, 0}, DOWN, 5, {}, RayMode::Solid, 0.0f, {0, 0, 0}, std::nullopt},
        {"hollow from inside the crate leaves by its bottom", {0, 1, 0}, DOWN, 5, {}, RayMode::Hollow, 0.5f,
         {0, 1, 0}, std::nullopt},
        {"a longer direction counts in its own lengths", {-2, 3, 1}, {0, -2, 0}, 5, {}, RayMode::Solid, 1.5f,
         {0, 1, 0}, 0u},
        {"no direction", {-2, 3, 1}, {0, 0, 0}, 5, {}, RayMode::Solid, std::nullopt},
        {"not a number", {NAN, 3, 1}, DOWN, 5, {}, RayMode::Solid, std::nullopt},
    };
    const RayWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = w.world.cast_ray(c.origin, c.direction, c.max, c.filter, c.mode);
        // After this check a missing hit is known to be the expected answer, so the loop can move
        // on to the next case.
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit)
            continue;
        EXPECT_NEAR(hit->distance, *c.distance, 1e-5f);
        EXPECT_NEAR(glm::distance(hit->normal, c.normal), 0.0f, 1e-5f);
        EXPECT_EQ(hit->triangle, c.triangle);
        // The direction is used at its own length, which ties the point and the distance to the
        // same unit.
        EXPECT_NEAR(glm::distance(hit->point, c.origin + c.direction * *c.distance), 0.0f, 1e-5f);
        // The world holds two colliders, so a hit that is not on the crate must be on the floor.
        EXPECT_EQ(hit->entity, hit->collider == w.crate ? (core::Entity{2, 1}) : (core::Entity{1, 1}));
    }
}

// cast_ray_all gives one entry for a collider, its nearest hit, sorted by distance. cast_ray_shape
// looks at a single collider as if it stood unmoved at the origin.
TEST(PhysicsRays, AllHitsNearestFirstAndOneCollider)
{
    const RayWorld w;
    const auto hits = w.world.cast_ray_all({0, 3, 0}, DOWN, 5, {}, RayMode::Hollow);
    // The hollow ray also passes out through the crate's bottom at 2.5, but that second crossing
    // adds no entry of its own.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, w.crate);
    EXPECT_NEAR(hits[0].distance, 1.5f, 1e-5f);
    EXPECT_EQ(hits[1].collider, w.floor_id);
    EXPECT_NEAR(hits[1].distance, 3.0f, 1e-5f);

    // One collider's shape, whatever its layers, in its own frame.
    const auto own = w.world.cast_ray_shape(w.crate, {0, 3, 0}, DOWN, 5, RayMode::Solid);
    ASSERT_TRUE(own);
    // In its own frame the crate is centred on the origin with its top at y = 0.5, hence 3 - 0.5 =
    // 2.5 and not the 1.5 measured in the world.
    EXPECT_NEAR(own->distance, 2.5f, 1e-5f);
    // An id that names no collider gives an empty result.
    EXPECT_FALSE(w.world.cast_ray_shape(ColliderId{999}, {0, 3, 0}, DOWN, 5, RayMode::Solid));
}

// Follows one kinematic mesh through a change of pose, changes of layers and removal by its
// entity, next to a static box that has no entity.
TEST(PhysicsColliders, KinematicPosesLayersAndEntities)
{
    PhysicsWorld world;
    test_worlds::SoupBuilder door;
    door.box({-0.5f, 0, -0.1f}, {0.5f, 2, 0.1f});
    MeshCollider mesh;
    mesh.soup = door.soup;
    // set_pose depends on this: it moves a kinematic collider and refuses the static box further
    // down.
    mesh.motion = Motion::Kinematic;
    mesh.entity = core::Entity{7, 1};
    const ColliderId id = world.add_triangle_mesh(std::move(mesh));
    // Casts the same ray anew at each call, so every use shows the world as it stands after the
    // change just made.
    const auto from_front = [&] { return world.cast_ray({3, 1, 0.3f}, {-1, 0, 0}, 10, {}, RayMode::Hollow); };
    ASSERT_FALSE(from_front()) << "the door is 0.2 m thick along z and the ray passes beside it";

    // Turned a quarter about Y and moved 1 m along x: its broad face now meets the ray.
    EXPECT_TRUE(world.set_pose(id, Pose{{1, 0, 0}, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0))}));
    const auto hit = from_front();
    ASSERT_TRUE(hit);
    // The turn swaps the door's x and z extents, and the move centres it on x = 1, so it spans x
    // from 0.9 to 1.1 and z from -0.5 to 0.5. The ray from x = 3 at z = 0.3 meets it after 3 - 1.1
    // = 1.9.
    EXPECT_NEAR(hit->distance, 1.9f, 1e-5f);
    EXPECT_NEAR(hit->normal.x, 1.0f, 1e-5f);

    world.set_layers(id, Layers{0, 0});
    EXPECT_FALSE(from_front()) << "membership 0 takes it out of every query";
    world.set_layers(id, Layers{1u << 6, ALL_LAYERS});
    EXPECT_EQ(world.info(id)->layers, (Layers{1u << 6, ALL_LAYERS}));

    const ColliderId fixed = world.add_static_box({0, 0, 0}, {1, 1, 1}, NO_TURN, 1);
    EXPECT_FALSE(world.set_pose(fixed, Pose{})) << "static colliders stay put";

    // The callback answers whether an entity is still alive. With true for everyone nothing goes;
    // the next call denies just the door's entity and removes one collider.
    EXPECT_EQ(world.remove_dead([](core::Entity) { return true; }), 0u);
    EXPECT_EQ(world.remove_dead([](core::Entity e) { return e != core::Entity{7, 1}; }), 1u);
    EXPECT_FALSE(world.info(id));
    EXPECT_TRUE(world.info(fixed)) << "colliders without an entity stay";
}

// Bad triangles are dropped one by one and do not spoil the rest of the mesh. Triangle 0 has an
// index past the vertices and triangle 1 uses the NaN vertex, so triangle 2 alone is built.
TEST(PhysicsColliders, HostileSoupsBuildWhatTheyCan)
{
    PhysicsWorld world;
    MeshCollider mesh;
    mesh.soup.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {NAN, 0, 0}};
    mesh.soup.triangles = {{0, 1, 4000000000u}, {0, 1, 3}, {0, 2, 1}};
    const ColliderId id = world.add_triangle_mesh(std::move(mesh));
    EXPECT_EQ(world.info(id)->triangles, 1u);
    const auto hit = world.cast_ray({0.2f, 1, 0.2f}, DOWN, 2, {}, RayMode::Solid);
    ASSERT_TRUE(hit);
    // Hits name the place in the given list, not the place among the triangles that were kept,
    // which would be 0.
    EXPECT_EQ(hit->triangle, 2u);

    // A mesh without triangles still gets a valid id that info can look up.
    const ColliderId empty = world.add_triangle_mesh(MeshCollider{});
    EXPECT_EQ(world.info(empty)->triangles, 0u);
    // The cylinder comes down over the triangle the ray has just hit, but the filter asks for
    // layer 3, which neither mesh is on.
    EXPECT_FALSE(world.cast_cylinder({0.4f, 1}, {0, 3, 0}, DOWN, 5, {1u << 3, {}}));
}

TEST(PhysicsColliders, SoupsLargerThanOneTrianglePart)
{
    // Bullet's compressed tree numbers 2^21 triangles a part: past that the
    // soup goes in parts and hits still name the soup's own triangle.
    constexpr std::uint32_t COUNT = (1u << 21) + 5;
    MeshCollider mesh;
    // The first three vertices form a filler triangle far from the ray; the last three form the
    // target under it.
    mesh.soup.vertices = {{-9, -9, -9}, {-9, -9, -8}, {-8, -9, -9}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    mesh.soup.triangles.assign(COUNT, glm::uvec3(0, 1, 2));
    // This is index 2^21 + 3, past the first 2^21 triangles, so the hit below has the right number
    // only if the part's start is added back.
    mesh.soup.triangles[COUNT - 2] = glm::uvec3(3, 4, 5);
    PhysicsWorld world;
    world.add_triangle_mesh(std::move(mesh));
    const auto hit = world.cast_ray({0.2f, 1, 0.2f}, DOWN, 2, {}, RayMode::Solid);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->triangle, COUNT - 2);
}

// The pawn has radius 0.4 and half height 1, so its cap touches the floor's top at y = 0 when its
// centre is at y = 1. The heights 1.001 and 0.999 lie on either side of that contact.
TEST(PhysicsOverlaps, CylinderAgainstMeshesAndBoxes)
{
    PhysicsWorld world;
    test_worlds::SoupBuilder floor;
    test_worlds::floor_slab(floor).add_to(world);
    const ColliderId crate = world.add_static_box({2, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, NO_TURN, 1u << 9);
    const Cylinder pawn{0.4f, 1.0f};
    EXPECT_FALSE(world.cylinder_overlaps(pawn, {0, 1.001f, 0}, {}));
    EXPECT_TRUE(world.cylinder_overlaps(pawn, {0, 0.999f, 0}, {}));
    // The pawn still dips into the floor here, but the filter admits layer 9 alone and the crate
    // is out of reach.
    EXPECT_FALSE(world.cylinder_overlaps(pawn, {0, 0.999f, 0}, {1u << 9, {}}));
    // At x = 1.2 the pawn reaches to 1.6, past the crate's face at 1.5. The height of 1.01 lifts
    // it off the floor so that the crate is the single entry.
    EXPECT_EQ(world.cylinder_overlapping(pawn, {1.2f, 1.01f, 0}, {}), std::vector<ColliderId>{crate});
    EXPECT_FALSE(world.cylinder_overlaps({0.0f, 1.0f}, {0, 0.5f, 0}, {})) << "a cylinder without size";

    // A box collider stops a cylinder cast a skin short.
    const auto hit = world.cast_cylinder(pawn, {0, 1.01f, 0}, {1, 0, 0}, 3, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, crate);
    // The centre stops one radius and one skin before the face at x = 1.5.
    EXPECT_NEAR(hit->distance, 1.5f - 0.4f - CAST_SKIN, 2e-4f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-5f);
    EXPECT_NEAR(hit->point.x, 1.5f - CAST_SKIN, 2e-4f) << "the contact point is on the cylinder";
}

// A mover tests a pose before it takes it: the questions go to one collider
// placed there, whatever stands in the world and wherever the collider is now.
TEST(PhysicsOverlaps, OneColliderAtAPose)
{
    PhysicsWorld world;
    test_worlds::SoupBuilder floor;
    test_worlds::floor_slab(floor).add_to(world);
    test_worlds::SoupBuilder panel;
    panel.box({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    MeshCollider mesh{panel.soup, Motion::Kinematic, {}, {1u << 6, ALL_LAYERS}};
    const ColliderId id = world.add_triangle_mesh(mesh);
    const ColliderId crate = world.add_static_box({2, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, NO_TURN, 1);
    // Moves the panel's x range from -0.5..0.5 to 2.5..3.5, which no longer overlaps where it
    // stands now.
    const Pose moved{{3.0f, 0.0f, 0.0f}, NO_TURN};
    const auto bounds = world.bounds_at(id, moved);
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->min.x, 2.5f, 1e-5f);
    EXPECT_NEAR(bounds->max.x, 3.5f, 1e-5f);
    // A pose that is not finite has no bounds, so the caller gets an empty result and not a box
    // with NaN in it.
    EXPECT_FALSE(world.bounds_at(crate, Pose{{0.0f, NAN, 0.0f}, NO_TURN}));

    // Across the mesh's +x face (meshes are hollow).
    const Cylinder pawn{0.4f, 0.4f};
    // The pawn is centred on the face at x = 3.5 and spans y from 0.1 to 0.9, so it crosses that
    // face without reaching the top or the bottom.
    EXPECT_TRUE(world.cylinder_overlaps_at(id, moved, pawn, {3.5f, 0.5f, 0.0f}));
    EXPECT_FALSE(world.cylinder_overlaps_at(id, moved, pawn, {0.5f, 0.5f, 0.0f})) << "where it stands now counts not";
    EXPECT_TRUE(world.cylinder_overlaps_at(id, {}, pawn, {0.5f, 0.5f, 0.0f}));
    // The pose replaces the crate's own position and is not added to it: centred on x = 3 the
    // crate reaches 3.5 and meets the pawn, while an added offset would put it at 4.5 to 5.5, out
    // of reach.
    EXPECT_TRUE(world.cylinder_overlaps_at(crate, moved, pawn, {3.5f, 0.5f, 0.0f})) << "boxes too";

    // Only the one collider stops the cast: the crate on the way is not seen.
    const auto hit = world.cast_cylinder_at(id, moved, pawn, {0.0f, 0.5f, 0.0f}, {1, 0, 0}, 5.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, id);
    // Measured to the near face at x = 2.5 of the placed panel. The crate's face at 1.5 would have
    // stopped the pawn a metre earlier.
    EXPECT_NEAR(hit->distance, 2.5f - 0.4f - CAST_SKIN, 2e-4f);
    EXPECT_FALSE(world.cast_cylinder_at(id, moved, pawn, {0.0f, 0.5f, 0.0f}, {-1, 0, 0}, 5.0f));
    EXPECT_EQ(world.info(id)->pose, Pose{}) << "the collider itself stays put";
}

TEST(PhysicsQueries, RunFromManyThreadsAtOnce)
{
    // Systems on the executor query the same world in parallel.
    PhysicsWorld world;
    test_worlds::SoupBuilder level;
    test_worlds::floor_slab(level).box({1, 0, -3}, {2, 0.5f, 3}).box({-3, 0, 2}, {3, 3, 2.5f}).add_to(world);
    // Makes the same fixed series of queries at each call and keeps its results in a local vector,
    // so parallel calls share nothing but the world.
    const auto survey = [&] {
        std::vector<float> seen;
        // Steps x from -2.0 to 1.99, over open floor and over the 0.5 m high block that begins at
        // x = 1, so that the answers vary: the ray, for example, measures 2.5 above the block.
        for (int i = 0; i < 400; ++i) {
            const float x = -2.0f + 0.01f * static_cast<float>(i);
            const auto cast = world.cast_cylinder({0.4f, 1}, {x, 1.01f, 0}, glm::normalize(glm::vec3(1, 0, 0.7f)), 4, {});
            const auto ray = world.cast_ray({x, 3, 0.5f}, DOWN, 5, {}, RayMode::Solid);
            // A distance is not negative, so -1 can stand for a miss.
            seen.push_back(cast ? cast->distance : -1.0f);
            seen.push_back(ray ? ray->distance : -1.0f);
            seen.push_back(world.cylinder_overlaps({0.4f, 1}, {x, 1.2f, 0}, {}) ? 1.0f : 0.0f);
        }
        return seen;
    };
    const std::vector<float> alone = survey();
    // Given its full size before the threads start, since each thread writes through a reference
    // to its own element and a growing vector would move them.
    std::vector<std::vector<float>> together(4);
    std::vector<std::thread> threads;
    for (auto& result : together)
        threads.emplace_back([&survey, &result] { result = survey(); });
    for (std::thread& thread : threads)
        thread.join();
    // Compared exactly and without a tolerance: the same queries on an unchanged world must give
    // the same floats whichever thread asks.
    for (const auto& result : together)
        EXPECT_EQ(result, alone);
}

} // namespace
} // namespace world::physics

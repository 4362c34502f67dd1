// The level's colliders built in a map change from the loader's triangle
// sets, their events, the floor check and the surface lookup.
#include "world/collision.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "support/temp_install.hpp"

namespace world::collision {
namespace {

using ::testing::ElementsAre;
using physics::MeshCollider;
using physics::PhysicsWorld;
using Triangle = std::array<std::uint32_t, 3>;

TEST(TriangleGroups, PolygonsAddFansStampedWithTheCurrentSurface)
{
    TriangleGroup group;
    // add_polygon() stamps whatever surface and undrawn mark are current onto each triangle it
    // adds, so both are set first.
    group.current_surface = {3, 12};
    group.current_undrawn = 1;
    const glm::vec3 pentagon[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 1}};
    // Five corners make 5 - 2 = 3 triangles, all fanned out from the polygon's first vertex.
    add_polygon(group, pentagon);
    // Two points span no triangle, so this call must add neither vertices nor triangles; the
    // counts below are the pentagon's alone.
    add_polygon(group, std::span(pentagon, 2));
    EXPECT_EQ(group.vertices.size(), 5u);
    EXPECT_THAT(group.triangles, ElementsAre(Triangle{0, 1, 2}, Triangle{0, 2, 3}, Triangle{0, 3, 4}));
    EXPECT_THAT(group.surfaces, ElementsAre(SurfacePair{3, 12}, SurfacePair{3, 12}, SurfacePair{3, 12}));
    EXPECT_THAT(group.undrawn, ElementsAre(1, 1, 1));
}

TEST(VolumeLayers, FromTheBlockingFlags)
{
    struct Case {
        bool players, zeds, traces;
        std::vector<int> want;
    };
    // Blocking both players and zeds gives the single layer 2, not 3 and 4 together. Traces add
    // layer 5 independently, and a volume that blocks nothing gets an empty list.
    const Case cases[] = {
        {true, true, false, {2}}, {true, false, false, {3}},   {false, true, false, {4}},
        {false, false, true, {5}}, {true, true, true, {2, 5}}, {false, false, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume_layers(VolumeCollider{"v", c.players, c.zeds, c.traces, {}}), c.want);
}

TEST(SurfaceKinds, NamesAndCustom)
{
    EXPECT_EQ(surface_kind_name(0), "Default");
    EXPECT_EQ(surface_kind_name(13), "HollowWood");
    // The edge lies here: 19 still has a name of its own, while 20 and 255 both read Custom.
    EXPECT_EQ(surface_kind_name(19), "Poop");
    EXPECT_EQ(surface_kind_name(20), "Custom");
    EXPECT_EQ(surface_kind_name(255), "Custom");
}

TEST(FloorCheck, Percentiles)
{
    // Without distances there is no element to pick, so the percentiles print as NaN.
    EXPECT_EQ(floor_check_fields(0, {}, 0, {}),
              "pathnodes=0 hits=0 misses=0 distance_gu p10=NaN median=NaN p90=NaN within_8_of_44=0 started_inside={}");
    // Misses are nodes less distances, 2 - 1. The names come out in byte order, capital V before
    // small c, with their inner quotes escaped.
    EXPECT_EQ(floor_check_fields(2, {44.0f}, 1, {{"collision_bsp", 1}, {"Volume:\"odd\"", 2}}),
              "pathnodes=2 hits=1 misses=1 distance_gu p10=44.0 median=44.0 p90=44.0 within_8_of_44=1 "
              "started_inside={\"Volume:\\\"odd\\\"\": 2, \"collision_bsp\": 1}");
    // Thirteen distances: indices 1, 6 and 10; 36.5, 40 and 50 lie within 8 of 44, 52 does not.
    std::vector<float> spread;
    // Filled from 100 down to 0 with two strays at the end, so the percentiles come out right only
    // if the distances get sorted. In order, index 1 is 10, index 6 is 50 and index 10 is 80.
    for (int i = 10; i >= 0; --i)
        spread.push_back(10.0f * static_cast<float>(i));
    spread.push_back(36.5f);
    spread.push_back(52.0f);
    EXPECT_EQ(floor_check_fields(13, spread, 0, {}),
              "pathnodes=13 hits=13 misses=0 distance_gu p10=10.0 median=50.0 p90=80.0 within_8_of_44=3 "
              "started_inside={}");
}

// A floor of 10 by 10 at height y, as two triangles. The corners run counterclockwise seen from
// above, so the normals point up.
TriangleGroup quad_group(float y, SurfacePair surface)
{
    TriangleGroup group;
    group.current_surface = surface;
    const glm::vec3 quad[] = {{-5, y, -5}, {-5, y, 5}, {5, y, 5}, {5, y, -5}};
    add_polygon(group, quad);
    return group;
}

// A closed box of six quads, 12 triangles. Every face runs counterclockwise seen from outside, so
// the normals point outwards; keep that order when changing a corner.
TriangleGroup box_group(glm::vec3 lo, glm::vec3 hi)
{
    TriangleGroup group;
    // Picks a corner by three flags, 0 for lo and 1 for hi on each axis.
    const auto c = [&](int x, int y, int z) { return glm::vec3(x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z); };
    const glm::vec3 faces[6][4] = {
        {c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)}, {c(0, 1, 0), c(0, 1, 1), c(1, 1, 1), c(1, 1, 0)},
        {c(0, 0, 0), c(0, 1, 0), c(1, 1, 0), c(1, 0, 0)}, {c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)},
        {c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)}, {c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1)},
    };
    for (const auto& face : faces)
        add_polygon(group, face);
    return group;
}

// What the pretend level loader hands over for map "A".
void load_level(core::ResMut<CollisionGeometry> geometry, core::Res<map::MapRequest> request)
{
    // For another map the geometry is left untouched; the test that changes to map B relies on
    // this to see a level without colliders.
    if (request->map != "A")
        return;
    geometry->bsp = quad_group(0.0f, {12, 0});
    // Takes effect for polygons added from here on; the floor's two triangles keep surface 12.
    geometry->bsp.current_surface = {25, 0};
    const glm::vec3 ledge[] = {{5, 1, -5}, {5, 1, 5}, {8, 1, 5}};
    add_polygon(geometry->bsp, ledge);
    // The same ledge again with another number. 25 and 200 both read Custom but are counted apart,
    // which the surfaces event shows as two entries.
    geometry->bsp.current_surface = {200, 0};
    add_polygon(geometry->bsp, ledge);
    geometry->meshes = quad_group(0.5f, {3, 4});
    geometry->mesh_traces = quad_group(2.0f, {4, 0});
    // Four cases: one volume blocks everything, one blocks players, one blocks nothing, and one
    // blocks players but has no triangles. The first two become colliders.
    geometry->volumes = {
        {"BlockingVolume:BlockingVolume0", true, true, true, box_group({20, 0, 0}, {21, 1, 1})},
        {"BlockingVolume:BlockingVolume1", true, false, false, box_group({30, 0, 0}, {31, 1, 1})},
        {"BlockingVolume:BlockingVolume2", false, false, false, box_group({40, 0, 0}, {41, 1, 1})},
        {"BlockingVolume:BlockingVolume3", true, false, false, {}},
    };
    // 44 u over the mesh floor; over the mesh-trace roof; and far from everything.
    geometry->path_nodes = {{0, 0.5f + 0.88f, 0}, {1, 2.5f, 1}, {100, 1, 100}};
}

// Starts an app that has already loaded map A when a test body begins. The event capture is
// declared first, so it is there before the app runs, and the app is destroyed before the folder
// it was given.
class CollisionAppTest : public ::testing::Test {
protected:
    CollisionAppTest()
    {
        app_.insert_resource(map::MapRequest{install_.root(), "A"});
        app_.add_plugins(physics::PhysicsPlugin{}, map_change::MapChangePlugin{}, CollisionPlugin{});
        // Registered before the first update, because that update runs the load which fills the
        // geometry.
        app_.add_systems(map_change::MapLoad, load_level);
        app_.update();
    }
    template <class... C>
    std::size_t count()
    {
        return core::Query<core::Entity, C...>(app_.world()).count();
    }
    // An unknown name yields the placeholder entity instead of failing, so a misspelt name shows
    // up in the check that uses the result.
    core::Entity named(std::string_view name)
    {
        for (auto [entity, n] : core::Query<core::Entity, const core::Name&>(app_.world()))
            if (n.value == name)
                return entity;
        return core::Entity::placeholder();
    }
    // Asks for the change by message and runs two frames, so callers look at the state after both.
    void change_to(std::string map)
    {
        app_.world().write_message(map_change::ChangeMap{std::move(map)});
        app_.update();
        app_.update();
    }
    havenrun::EventCapture events_;
    test_install::TempMaps install_{"collision"};
    core::App app_;
};

TEST_F(CollisionAppTest, BuildsTheLevelCollidersInTheMapChange)
{
    EXPECT_THAT(events_.fields_of("collision_surfaces"),
                ElementsAre("collider=bsp triangles_by_material_surface=[Concrete:2 Custom:1 Custom:1]",
                            "collider=meshes triangles_by_material_surface=[Metal:2]",
                            "collider=mesh_traces triangles_by_material_surface=[Wood:2]"));
    // The bsp's 4 triangles are two for the floor and one for each ledge; the volumes' 24 are two
    // boxes of 12. The volume that blocks nothing still counts in the layer list, as [], while the
    // one without triangles counts nowhere.
    EXPECT_THAT(events_.fields_of("collision_spawned"),
                ElementsAre("bsp_triangles=4 meshes_triangles=2 mesh_traces_triangles=2 volumes=2 "
                            "volume_triangles=24 volume_layers={\"[2, 5]\": 1, \"[3]\": 1, \"[]\": 1}"));

    const PhysicsWorld& physics = app_.world().resource<PhysicsWorld>();
    // Reads the membership as a bit mask in which layer n is the bit 2^n, and gives 0 when the
    // entity has no collider.
    const auto layers_of = [&](std::string_view name) {
        const auto* collider = app_.world().get<physics::Collider>(named(name));
        return collider ? physics.info(collider->id)->layers.membership : 0u;
    };
    EXPECT_EQ(layers_of("collision_bsp"), 1u);
    EXPECT_EQ(layers_of("collision_meshes"), 1u);
    // 512 is 2^9, so the mesh traces sit on layer 9, apart from the drawn level on layer 0.
    EXPECT_EQ(layers_of("collision_mesh_traces"), 512u);
    // Layers 2 and 5 together: 4 + 32 = 36.
    EXPECT_EQ(layers_of("BlockingVolume:BlockingVolume0"), 36u);
    EXPECT_EQ(layers_of("BlockingVolume:BlockingVolume1"), 8u);
    // Three triangle groups and two volumes. The groups carry a surface map and the volumes do
    // not, hence 3 below.
    EXPECT_EQ((count<const physics::Collider&, const map_change::MapScoped&>()), 5u);
    EXPECT_EQ(count<const SurfaceMap&>(), 3u);
    EXPECT_EQ(count<const MeshSoup&>(), 1u);
    EXPECT_TRUE(app_.world().has<MeshSoup>(named("collision_meshes")));
    EXPECT_EQ(physics.collider_count(), 5u);

    // The colliders took the groups and volumes; the path nodes stay for the floor check.
    const CollisionGeometry& left = app_.world().resource<CollisionGeometry>();
    for (const TriangleGroup* group : {&left.bsp, &left.meshes, &left.mesh_traces}) {
        EXPECT_TRUE(group->triangles.empty());
        EXPECT_TRUE(group->vertices.empty());
        EXPECT_TRUE(group->surfaces.empty());
    }
    EXPECT_TRUE(left.volumes.empty());
    EXPECT_EQ(left.path_nodes.size(), 3u);

    // A ray onto the mesh floor names its entity and the surface underneath.
    const auto hit = physics.cast_ray({1, 3, 2}, {0, -1, 0}, 5, {FLOOR_CHECK_LAYERS, {}}, physics::RayMode::Solid);
    ASSERT_TRUE(hit);
    // Falling from y = 3 the ray meets the mesh-trace roof at 2.0 before the meshes at 0.5 and the
    // bsp floor at 0.
    EXPECT_EQ(hit->entity, named("collision_mesh_traces"));
    const SurfaceQuery surfaces(app_.world());
    // The floor lies 0.2 below the start, within the reach of 0.32. The start is under the mesh
    // floor at 0.5, which does not matter as the bsp collider is the one named.
    EXPECT_EQ(surface_under(physics, surfaces, named("collision_bsp"), {1, 0.2f, 2}, {0, -1, 0}, 0.32f),
              (SurfacePair{12, 0}));
    EXPECT_EQ(surface_under(physics, surfaces, named("collision_meshes"), {1, 0.6f, 2}, {0, -1, 0}, 0.32f),
              (SurfacePair{3, 4}));
    EXPECT_FALSE(surface_under(physics, surfaces, named("collision_bsp"), {1, 0.5f, 2}, {0, -1, 0}, 0.32f))
        << "the floor lies beyond reach";
    // The box's top at y = 1 is within reach from y = 2, so the empty result does not come from a
    // missed ray.
    EXPECT_FALSE(surface_under(physics, surfaces, named("BlockingVolume:BlockingVolume0"), {20.5f, 2, 0.5f},
                               {0, -1, 0}, 2))
        << "volumes carry no surface map";
}

TEST_F(CollisionAppTest, ChecksTheFloorsOnceAFewFramesAfterTheLoad)
{
    // With the update in the constructor this makes four frames, and the check must not have run
    // by then.
    for (int frame = 0; frame < 3; ++frame)
        app_.update();
    EXPECT_FALSE(events_.has("collision_check"));
    for (int frame = 0; frame < 5; ++frame)
        app_.update();
    // A single event after eight more frames shows the check runs once. At 0.02 per unit, 0.88
    // over the mesh floor is 44 and 0.5 over the roof is 25; the third node hits nothing. With two
    // values even p90 takes the lower, as 0.9 * (2 - 1) is cut to index 0.
    EXPECT_THAT(events_.fields_of("collision_check"),
                ElementsAre("pathnodes=3 hits=2 misses=1 distance_gu p10=25.0 median=25.0 p90=25.0 "
                            "within_8_of_44=1 started_inside={}"));
}

TEST_F(CollisionAppTest, TheNextMapDropsTheColliders)
{
    change_to("B");
    EXPECT_EQ(count<const physics::Collider&>(), 0u);
    EXPECT_EQ(app_.world().resource<PhysicsWorld>().collider_count(), 0u);
    EXPECT_TRUE(app_.world().resource<CollisionGeometry>().bsp.triangles.empty());
    // The first element is map A's event from the constructor. Map B's begins with a space because
    // no triangle group is listed before the volumes.
    EXPECT_THAT(events_.fields_of("collision_spawned"),
                ElementsAre(::testing::_, " volumes=0 volume_triangles=0 volume_layers={}"));
}

TEST(Gravity, TheCollisionPluginSetsTheServedGamesDefault)
{
    core::App app;
    // PhysicsPlugin is left out and no frame runs: the gravity and the physics world must be there
    // once these plugins are added.
    app.add_plugins(map_change::MapChangePlugin{}, CollisionPlugin{});
    EXPECT_EQ(app.world().resource<physics::Gravity>().acceleration, glm::vec3(0.0f, -19.0f, 0.0f));
    EXPECT_TRUE(app.world().contains_resource<PhysicsWorld>());
}

TEST(Gravity, FollowsTheMapsDefaultVolume)
{
    const auto events = havenrun::capture_events();
    const test_install::TempMaps install("gravity");
    core::App app;
    app.insert_resource(map::MapRequest{install.root(), "A"});
    app.add_plugins(map_change::MapChangePlugin{}, CollisionPlugin{});
    app.update();
    EXPECT_FALSE(events.has("ragdoll_gravity")) << "no physics volumes yet";

    physvol::PhysicsVolumes volumes;
    volumes.default_volume.name = "DefaultPhysicsVolume3";
    // Three different values, so a swapped axis or a wrong sign shows up in the result, about
    // (0.4, -9.5, -0.2).
    volumes.default_volume.gravity = {10, 20, -475};
    app.insert_resource(volumes);
    app.update();
    app.update();
    // Served (X, Y, Z) become engine (Y, Z, -X) · 0.02.
    EXPECT_EQ(app.world().resource<physics::Gravity>().acceleration, glm::vec3(20 * 0.02f, -475 * 0.02f, -10 * 0.02f));
    EXPECT_THAT(events.fields_of("ragdoll_gravity"), ElementsAre("volume=DefaultPhysicsVolume3 gravity_z=-475"));

    // The volume's name comes from the map: it cannot write a field of its own.
    volumes.default_volume.name = "a Q=b";
    // The gravity is unchanged and the name alone differs, yet a new event is expected. The quotes
    // keep the space and the equals sign inside the one field.
    app.insert_resource(volumes);
    app.update();
    EXPECT_EQ(events.fields_of("ragdoll_gravity").back(), "volume=\"a Q=b\" gravity_z=-475");
}

TEST(KinematicColliders, FollowTheirEntitysTransform)
{
    core::App app;
    app.add_plugins(physics::PhysicsPlugin{});
    // The door is built around its own origin, 1 wide and 2 high in the plane z = 0; the entity's
    // transform is what puts it at z = 3.
    MeshCollider door;
    door.soup.vertices = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 2, 0}, {-0.5f, 2, 0}};
    door.soup.triangles = {{0, 1, 2}, {0, 2, 3}};
    door.motion = physics::Motion::Kinematic;
    const core::Entity entity = app.world().spawn(core::Transform::from_translation({0, 0, 3}));
    // The link goes both ways: the mesh names its entity here, and the entity gets the collider's
    // id below. It must be set before the mesh is moved into the physics world.
    door.entity = entity;
    const physics::ColliderId id = app.world().resource_mut<PhysicsWorld>().add_triangle_mesh(std::move(door));
    app.world().insert(entity, physics::Collider{id});
    // Fetches the physics world anew on each call, so every cast sees the pose of the latest
    // frame. It starts at z = 0.5 and looks along +z.
    const auto ray = [&] {
        return app.world().resource<PhysicsWorld>().cast_ray({0, 1, 0.5f}, {0, 0, 1}, 10, {}, physics::RayMode::Hollow);
    };
    // Until the first update the door still stands at its own origin, z = 0, behind the ray's
    // start.
    EXPECT_FALSE(ray()) << "the pose is written after the frame's transforms";
    app.update();
    ASSERT_TRUE(ray());
    // From z = 0.5 to the door at z = 3 is 2.5; after the move to z = 5 it is 4.5.
    EXPECT_NEAR(ray()->distance, 2.5f, 1e-5f);

    app.world().get_mut<core::Transform>(entity)->translation = {0, 0, 5};
    app.update();
    EXPECT_NEAR(ray()->distance, 4.5f, 1e-5f);

    // Despawning the entity is enough: the test removes no collider itself and expects it gone
    // after one more update.
    app.world().despawn(entity);
    app.update();
    EXPECT_EQ(app.world().resource<PhysicsWorld>().collider_count(), 0u);
}

} // namespace
} // namespace world::collision

// The physics volume at a point, and its gravity and zone velocity in engine units.
#include <gtest/gtest.h>

#include "box_brush.hpp"
#include "world/physvol.hpp"

namespace world::physvol {
namespace {

// Makes a volume filled by a box brush from lo to hi. Gravity and zone velocity keep their
// defaults until a test sets them.
PhysicsVolume volume(std::string name, std::int32_t priority, glm::vec3 lo, glm::vec3 hi)
{
    PhysicsVolume v;
    v.name = std::move(name);
    v.priority = priority;
    v.brush = world::testing::box_brush(lo, hi);
    // Half of them with the box the loader keeps: the lookup answers alike.
    if (priority % 2 == 1)
        v.box = world::zvolume::brush_box(v.brush);
    return v;
}

// The list order is chosen so that neither the first nor the last match would do: High comes after
// Low but Higher comes before Lower. Between High and HighToo, equal in priority and extent, the
// earlier one is expected. AsDefault shows that a volume has to exceed the default's priority to
// be picked.
TEST(VolumeAtPoint, HighestPriorityWinsEarlierOnATieDefaultNever)
{
    PhysicsVolumes volumes;
    volumes.volumes = {
        volume("Low", 3, {0, 0, 0}, {100, 100, 100}),
        volume("High", 5, {50, 0, 0}, {150, 100, 100}),
        volume("HighToo", 5, {50, 0, 0}, {150, 100, 100}),
        volume("AsDefault", -1000000, {200, 0, 0}, {300, 100, 100}),
        volume("Higher", 9, {1000, 0, 0}, {1100, 100, 100}),
        volume("Lower", 3, {1000, 0, 0}, {1100, 100, 100}),
    };
    struct Case { const char* name; glm::vec3 point; const char* want; };
    const Case cases[] = {
        {"inside one volume", {10, 50, 50}, "Low"},
        {"inside priorities 3 and 5 (5 listed later)", {75, 50, 50}, "High"},
        {"inside two of priority 5: the earlier", {120, 50, 50}, "High"},
        {"inside priorities 9 and 3 (3 listed later)", {1050, 50, 50}, "Higher"},
        {"inside only a volume of the default's priority", {250, 50, 50}, "DefaultPhysicsVolume"},
        {"outside every volume", {-10, 50, 50}, "DefaultPhysicsVolume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volume_at(volumes, c.point).name, c.want);
    }
}

// Served vectors turn into engine vectors as (y, z, -x) / 50. The water's gravity (10, 20, -300)
// becomes (0.4, -6, -0.2), and its zone velocity (50, -100, 0) becomes (-2, 0, -1).
TEST(VolumeAtPoint, GravityAndZoneVelocityInEngineUnits)
{
    PhysicsVolumes volumes;
    // Differs from the built-in default, so the results tell them apart: -475 / 50 = -9.5 for this
    // map, -19 when there is no map.
    volumes.default_volume.gravity = {0, 0, -475};
    PhysicsVolume water = volume("Water", 1, {0, 0, 0}, {100, 100, 100});
    water.gravity = {10, 20, -300};
    water.zone_velocity = {50, -100, 0};
    // The list takes a copy, so the fields have to be set before this line.
    volumes.volumes = {water};

    // Served (50, 50, 50) is engine (1, 1, -1).
    const VolumeMotion in_water = motion_at(&volumes, {1.0f, 1.0f, -1.0f});
    EXPECT_FLOAT_EQ(in_water.gravity.x, 0.4f);
    EXPECT_FLOAT_EQ(in_water.gravity.y, -6.0f);
    EXPECT_FLOAT_EQ(in_water.gravity.z, -0.2f);
    EXPECT_FLOAT_EQ(in_water.zone_velocity.x, -2.0f);
    EXPECT_FLOAT_EQ(in_water.zone_velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(in_water.zone_velocity.z, -1.0f);

    // Engine x = 10 is served y = 500, beyond the brush's edge at 100, so the map's default volume
    // answers.
    const VolumeMotion outside = motion_at(&volumes, {10.0f, 1.0f, -1.0f});
    EXPECT_EQ(outside.gravity, glm::vec3(0.0f, -9.5f, 0.0f));
    EXPECT_EQ(outside.zone_velocity, glm::vec3(0.0f));

    // Without any volumes the motion is that of default_physics_volume, as the last check
    // confirms.
    const VolumeMotion no_map = motion_at(nullptr, {1.0f, 1.0f, -1.0f});
    EXPECT_EQ(no_map.gravity, glm::vec3(0.0f, -19.0f, 0.0f));
    EXPECT_EQ(no_map.zone_velocity, glm::vec3(0.0f));
    EXPECT_EQ(engine_motion(default_physics_volume()).gravity, glm::vec3(0.0f, -19.0f, 0.0f));
}

} // namespace
} // namespace world::physvol

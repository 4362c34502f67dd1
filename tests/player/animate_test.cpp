// Joint angles, squad codes and the clear-distance probe.
#include "player/body/animate.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include "support/collision_worlds.hpp"
#include "world/map.hpp"

namespace player::body::animate {
namespace {

// Checks the pure helpers of body animation with small tables of cases, then the free-space probes
// against real collision worlds. The first tests feed values straight in and compare angles, joint
// text and parsed squads. The probe tests build a `PhysicsWorld` per case from boxes, wrap it with
// a player cylinder and an enclosing brush in a `ProbeContext`, and ask how far or how high the
// cylinder fits. Probe points are in served units with Z up, while the boxes are in engine units
// with Y up, at 0.02 engine units per served unit.
TEST(RotationAngle, SwingAndTwist)
{
    const glm::quat none(1.0f, 0.0f, 0.0f, 0.0f);
    const float half_pi = glm::half_pi<float>();
    struct Case {
        const char* name;
        glm::quat body_a;
        float swing, twist;
    };
    // With identity frames the joint's axis is Y, so a turn about Y is pure twist and a turn about
    // X or Z is pure swing.
    const Case cases[] = {
        {"the same frames", none, 0.0f, 0.0f},
        {"turned about the joint's own axis", glm::angleAxis(half_pi, glm::vec3(0, 1, 0)), 0.0f, half_pi},
        {"bent 90 degrees", glm::angleAxis(half_pi, glm::vec3(1, 0, 0)), half_pi, 0.0f},
        {"bent 180 degrees", glm::angleAxis(glm::pi<float>(), glm::vec3(0, 0, 1)), glm::pi<float>(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [swing, twist] = rotation_angle(c.body_a, none, none, none);
        EXPECT_NEAR(swing, c.swing, 1e-3f);
        EXPECT_NEAR(twist, c.twist, 1e-3f);
        // The 180 degree case is the delicate one: the quaternion's w and y are both about zero,
        // so nothing is left to take a twist from, and normalising that remainder could divide by
        // zero.
        EXPECT_TRUE(std::isfinite(swing) && std::isfinite(twist));
    }
}

TEST(JoinedNames, OneTextPerJoint)
{
    const std::vector<zeds::ragdoll::RagdollPart> parts{{"pelvis"}, {"head"}};
    const auto tracker = [](std::size_t part, float cone, float twist, float max_swing, float max_twist) {
        zeds::ragdoll::JointTracker joint;
        joint.part1 = part;
        joint.cone_limit = cone;
        joint.twist_limit = twist;
        joint.max_swing = max_swing;
        joint.max_twist = max_twist;
        return joint;
    };
    // The first joint points at part 1, so the text follows the order of the joints, not that of
    // the parts.
    const std::vector<zeds::ragdoll::JointTracker> joints{tracker(1, 0.5f, 0.25f, 0.1f, 0.2f),
                                                          tracker(0, 1.0f, 1.0f, 0.0f, 0.0f)};
    // Each pair is largest angle seen over limit, in whole degrees: 0.1 rad is 5.7, shown as 6,
    // and 0.5 rad is 28.6, shown as 29.
    EXPECT_EQ(joined_names(joints, parts), "head:swing=6/29,twist=11/14 pelvis:swing=0/57,twist=0/57");
    EXPECT_EQ(joined_names({}, parts), "");
}

TEST(ParseSquad, CountsBeforeLetters)
{
    // "C" is a known letter without a class, which must behave differently from a letter missing
    // in the table.
    const std::vector<SquadKey> table{{"A", "Zeds.Clot"}, {"B", "Zeds.Bloat"}, {"C", std::nullopt}};
    struct Case {
        const char* name;
        const char* code;
        std::vector<std::pair<std::optional<std::string>, std::uint64_t>> want;
    };
    // Digits gather until a letter uses them. In "3X2A" the unknown X has to clear the 3, or A
    // would be read with 32. Twenty nines exceed the 64-bit maximum of about 1.8e19, so the count
    // falls back to one.
    const Case cases[] = {
        {"counts and letters", "4A1B", {{"Zeds.Clot", 4}, {"Zeds.Bloat", 1}}},
        {"a lone lower-case letter counts one", "a", {{"Zeds.Clot", 1}}},
        {"a count of 0 gives an entry without a class", "0A", {{std::nullopt, 0}}},
        {"digits only give nothing", "42", {}},
        {"an unknown letter drops its digits", "3X2A", {{"Zeds.Clot", 2}}},
        {"a key without a class adds nothing", "2C", {}},
        {"a count too large for 64 bits counts one", "99999999999999999999A", {{"Zeds.Clot", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::optional<std::string>, std::uint64_t>> got;
        for (const SquadEntry& entry : parse_squad(c.code, table))
            got.emplace_back(entry.zed_class, entry.count);
        EXPECT_EQ(got, c.want);
    }
}

// A big brush around everything, served units.
world::zvolume::VolumeBrush big_brush()
{
    const float s = 100000.0f;
    const glm::vec3 v[8] = {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s},
                            {-s, -s, s},  {s, -s, s},  {s, s, s},  {-s, s, s}};
    // The corners of each face run counter-clockwise seen from outside, so by the right-hand rule
    // the normals point outward; keep that order when changing a face.
    return {{v[0], v[3], v[2], v[1]}, {v[4], v[5], v[6], v[7]}, {v[0], v[1], v[5], v[4]},
            {v[2], v[3], v[7], v[6]}, {v[1], v[2], v[6], v[5]}, {v[0], v[4], v[7], v[3]}};
}

TEST(ClearDistance, SamplesAlongTheLine)
{
    // A player-sized cylinder: radius 20, half height 50 served units.
    const world::physics::Cylinder player{0.4f, 1.0f};
    const world::zvolume::VolumeBrush brush = big_brush();
    struct Case {
        const char* name;
        std::function<void(test_worlds::SoupBuilder&)> build;
        float want;
    };
    // The line runs along served +X from (0, 0, 60): engine -z, 1.2 above y = 0.
    const auto wall_at = [](float served_x) {
        // The wall is 0.2 thick and centred on the sample. With the cylinder's radius of 0.4 it
        // blocks centres within 0.5, while samples lie 100 units or 2.0 apart, so one wall blocks
        // exactly one sample.
        return [served_x](test_worlds::SoupBuilder& b) {
            b.box({-5.0f, 0.0f, -served_x * 0.02f - 0.1f}, {5.0f, 10.0f, -served_x * 0.02f + 0.1f});
        };
    };
    // The result is the distance of the last free sample before the first blocked one, so a wall
    // at 500 gives 400. A blocked start and a blocked first sample both give 0.
    const Case cases[] = {
        {"every sample free", [](test_worlds::SoupBuilder&) {}, 1000.0f},
        {"a blocked start", wall_at(0.0f), 0.0f},
        {"the first sample blocked", wall_at(100.0f), 0.0f},
        {"the fifth sample blocked", wall_at(500.0f), 400.0f},
        {"only the last sample blocked", wall_at(1000.0f), 900.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::physics::PhysicsWorld physics;
        test_worlds::SoupBuilder builder;
        c.build(builder);
        // The free case builds no geometry, so its physics world stays empty.
        if (!builder.soup.vertices.empty())
            builder.add_to(physics);
        const ProbeContext context{physics, player, {}, brush};
        EXPECT_EQ(clear_distance(context, {0.0f, 0.0f, 60.0f}, {1.0f, 0.0f, 0.0f}), c.want);
    }
}

TEST(SpotFreeAbove, LiftsOverStepsUpTo44)
{
    const world::physics::Cylinder player{0.4f, 1.0f};
    const world::zvolume::VolumeBrush brush = big_brush();
    // The two heights lie on either side of the 44 unit limit.
    for (const auto& [step, found] : std::vector<std::pair<float, bool>>{{30.0f, true}, {50.0f, false}}) {
        SCOPED_TRACE(step);
        world::physics::PhysicsWorld physics;
        // A step `step` units high under a point whose cylinder bottom is at Z 0.
        test_worlds::SoupBuilder().box({-2.0f, -1.0f, -2.0f}, {2.0f, step * 0.02f, 2.0f}).add_to(physics);
        const ProbeContext context{physics, player, {}, brush};
        const auto spot = spot_free_above(context, {0.0f, 0.0f, 50.0f});
        EXPECT_EQ(spot.has_value(), found);
        if (spot) {
            // To clear the 30 unit step the centre must rise from 50 to at least 80.
            EXPECT_GE(spot->z, 50.0f + step);
        }
    }
    world::physics::PhysicsWorld empty;
    // A brush without faces contains no point. The physics world is empty as well, so the refusal
    // can come only from the brush.
    const world::zvolume::VolumeBrush none;
    EXPECT_FALSE(spot_free_above({empty, player, {}, none}, {0.0f, 0.0f, 0.0f})) << "outside the brush";
}

} // namespace
} // namespace player::body::animate

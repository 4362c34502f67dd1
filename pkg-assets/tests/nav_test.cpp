/*
 * Writes small levels with path nodes and reach specs, then checks how read_reach_specs sorts the
 * links into kept, skipped and deleted ones. A link is kept when both ends are exports with a
 * usable location and, if the level's actor list can be read, both are in that list. The last test
 * leaves packages aside and feeds hand-made point and link data to connected_groups.
 */
#include "pkg_assets/nav.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/level_builder.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::nav {
namespace {

using namespace pkg_assets::testing;

package::SharedPackage load(PackageWriter& writer)
{
    auto loaded = load_bytes(writer.build());
    EXPECT_TRUE(loaded);
    return *loaded;
}

// Adds the node through actor, which puts it in the level's actor list, whereas object adds an
// export that stays out of it. Y and Z are fixed, so X tells the nodes apart.
std::int32_t path_node(LevelBuilder& level, std::string_view name, float x)
{
    PropertyWriter p = level.properties();
    p.add_vector("Location", x, 2.0f, 3.0f);
    return level.actor("PathNode", name, p);
}

TEST(ReachSpecs, ReadsLinksAndTheirPoints)
{
    PackageWriter writer;
    LevelBuilder level(writer);
    const std::int32_t a = path_node(level, "PathNode0", 1.0f);
    const std::int32_t b = path_node(level, "PathNode1", 5.0f);
    PropertyWriter no_location = level.properties();
    no_location.add_float("Location", 1.0f);  // not a vector
    const std::int32_t bad = level.actor("PathNode", "PathNode2", no_location);
    // Exported but not in the actor list, so the link that ends here counts as deleted and not as
    // skipped.
    const std::int32_t outside = level.object("PathNode", "Outside", PropertyWriter(writer));
    level.level();

    level.object("ReachSpec", "R0", reach_spec_properties(writer, a, b, 128.0f, 1, true));
    level.object("ReachSpec", "R1", reach_spec_properties(writer, b, a, 64.0f, 4, false));
    // Stored flags of -1 must read as 0. The height is stored as a byte and still gives 7.0, while
    // a boolean bPruned is not accepted as a number.
    PropertyWriter odd = reach_spec_properties(writer, a, b, 1.0f, -1, false);
    odd.add_float("CollisionRadius", 40.0f).add_byte("CollisionHeight", 7).add_bool("bPruned", true);
    level.object("ReachSpec", "R2", odd);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The expected 16777216 pins
    // down that flags pass through a float. An integer bPruned of 2 counts as true, as it is not
    // zero.
    PropertyWriter big = reach_spec_properties(writer, a, b, 1.0f, 16777217, false);
    big.add_int("bPruned", 2);
    level.object("ReachSpec", "R3", big);
    level.object("ReachSpec", "Deleted", reach_spec_properties(writer, a, outside, 1.0f, 0, false));
    level.object("ReachSpec", "NoEnd", reach_spec_properties(writer, a, 0, 1.0f, 0, false));
    level.object("ReachSpec", "ImportEnd", reach_spec_properties(writer, a, -1, 1.0f, 0, false));
    level.object("ReachSpec", "BadEnd", reach_spec_properties(writer, a, bad, 1.0f, 0, false));
    level.object("ReachSpec", "Broken", ByteVec{0xFF});
    // Class names are matched with their letter case, so this export appears in none of the
    // counts.
    level.object("reachspec", "WrongCase", reach_spec_properties(writer, a, b, 1.0f, 0, false));

    const auto package = load(writer);
    const NavData data = read_reach_specs(*package);
    // Four path nodes exist, but points holds just the two that kept links use.
    ASSERT_EQ(data.points.size(), 2u);
    EXPECT_EQ(data.points[0].name, "PathNode0");
    EXPECT_EQ(data.points[0].class_name, "PathNode");
    EXPECT_EQ(data.points[0].export_index, 0u);
    EXPECT_EQ(data.points[1].location, glm::vec3(5.0f, 2.0f, 3.0f));
    EXPECT_EQ(data.skipped, 4u);  // NoEnd, ImportEnd, BadEnd, Broken
    EXPECT_EQ(data.deleted, 1u);
    ASSERT_EQ(data.reach_specs.size(), 4u);
    const NavReachSpec& forced = data.reach_specs[0];
    EXPECT_EQ(forced.start, 0u);
    EXPECT_EQ(forced.end, 1u);
    EXPECT_EQ(forced.distance, 128.0f);
    // The stored flags are 1 and the forced mark adds 256, giving 257.
    EXPECT_EQ(forced.reach_flags, 257u);
    EXPECT_TRUE(forced.forced);
    EXPECT_EQ(data.reach_specs[1].start, 1u);
    EXPECT_EQ(data.reach_specs[1].reach_flags, 4u);
    const NavReachSpec& odd_spec = data.reach_specs[2];
    EXPECT_EQ(odd_spec.reach_flags, 0u);
    EXPECT_EQ(odd_spec.collision_radius, 40.0f);
    EXPECT_EQ(odd_spec.collision_height, 7.0f);
    EXPECT_FALSE(odd_spec.pruned);  // a boolean bPruned reads as 0
    EXPECT_EQ(data.reach_specs[3].reach_flags, 16777216u);
    EXPECT_TRUE(data.reach_specs[3].pruned);
}

// With a readable but empty actor list, both nodes are known to be outside the level and the link
// is deleted. Without a level there is no list to judge by, so the same link is kept.
TEST(ReachSpecs, LevelMembershipFollowsTheActorList)
{
    for (const bool list_decodes : {true, false}) {
        SCOPED_TRACE(list_decodes);
        PackageWriter writer;
        LevelBuilder level(writer);
        const std::int32_t a = level.object("PathNode", "A", [&] {
            PropertyWriter p(writer);
            p.add_vector("Location", 0, 0, 0);
            return p;
        }());
        const std::int32_t b = level.object("PathNode", "B", [&] {
            PropertyWriter p(writer);
            p.add_vector("Location", 1, 0, 0);
            return p;
        }());
        if (list_decodes)
            level.level();  // no actors at all
        level.object("ReachSpec", "R", reach_spec_properties(writer, a, b, 1.0f, 0, false));
        const NavData data = read_reach_specs(*load(writer));
        EXPECT_EQ(data.deleted, list_decodes ? 1u : 0u);
        EXPECT_EQ(data.reach_specs.size(), list_decodes ? 0u : 1u);
    }
}

TEST(ConnectedGroups, GroupsBySizeThenRoot)
{
    // Sets just the ends of each link and leaves the points at their defaults, since grouping is
    // about indexes alone.
    auto data_of = [](std::size_t points, std::vector<std::pair<std::size_t, std::size_t>> links) {
        NavData data;
        data.points.resize(points);
        for (const auto& [start, end] : links)
            data.reach_specs.push_back({start, end});
        return data;
    };
    struct Case { const char* name; NavData data; NavGroups want; };
    // Groups are numbered from the largest down, and equal sizes by ascending root. With links 0-3
    // and 1-2 both groups have size 2, and the group of 1 and 2 comes first: the root of the other
    // is 3, the end of its link, not its lowest point 0. Links closing a loop, as 2-0 does after
    // 0-1 and 1-2, must not raise the size above 3.
    const Case cases[] = {
        {"no links", data_of(3, {}), {{1, 1, 1}, {0, 1, 2}}},
        {"one pair", data_of(3, {{0, 2}}), {{2, 1}, {0, 1, 0}}},
        {"equal sizes ordered by root", data_of(4, {{0, 3}, {1, 2}}), {{2, 2}, {1, 0, 0, 1}}},
        {"chain with a repeated link", data_of(4, {{0, 1}, {1, 2}, {2, 0}}), {{3, 1}, {0, 0, 0, 1}}},
        {"empty", data_of(0, {}), {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavGroups groups = connected_groups(c.data);
        EXPECT_EQ(groups.sizes, c.want.sizes);
        EXPECT_EQ(groups.group_of_point, c.want.group_of_point);
    }
}

} // namespace
} // namespace pkg_assets::nav

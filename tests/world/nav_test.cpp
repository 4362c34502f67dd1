// The navigation network built from a level's reach specs, its jump pads and
// kickers read from the level's actors, and the pad and kicker queries.
#include "world/nav.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/level_builder.hpp"

namespace world::nav {
namespace {

using ::testing::ElementsAre;
namespace t = pkg_assets::testing;
using pkg_assets::nav::NavData;
using pkg_assets::nav::NavReachSpec;

// A reach spec from point 0 to point 1 that a zed may walk.
NavReachSpec walk_link()
{
    // Radius 24 and height 44 still pass, while the cases at 23.9 and 43.9 lose the link. Each
    // case below alters this usable spec, so a dropped link can be traced to that change.
    NavReachSpec spec;
    spec.start = 0;
    spec.end = 1;
    spec.distance = 120.0f;
    spec.collision_radius = 24.0f;
    spec.collision_height = 44.0f;
    spec.reach_flags = 0x001;
    return spec;
}

NavData two_points()
{
    // The numbers 0 and 1 match the points' places in the list, which the reach specs refer to.
    // The first location has three different values, so a swapped axis would show.
    NavData data;
    data.points = {{"PathNode0", "PathNode", 0, {100.0f, 200.0f, 300.0f}}, {"PathNode1", "PathNode", 1, {0, 0, 0}}};
    return data;
}

TEST(NavLoaded, KeepsTheLinksAZedMayWalk)
{
    struct Case {
        const char* name;
        std::function<void(NavReachSpec&)> change;
        std::optional<float> cost; // none: the link is left out
    };
    // Walk, forced, jump and ladder flags keep the link. A fly or swim flag drops it, even beside
    // a walk flag as in 0x001 | 0x020. Costs have a floor of 1, which also has to catch NaN, a
    // value that compares false with every number.
    const Case cases[] = {
        {"a plain walk", [](NavReachSpec&) {}, 120.0f},
        {"a forced walk", [](NavReachSpec& s) { s.reach_flags = 0x001 | 0x100; }, 120.0f},
        {"jumps and ladders", [](NavReachSpec& s) { s.reach_flags = 0x008 | 0x010; }, 120.0f},
        {"a fly link", [](NavReachSpec& s) { s.reach_flags = 0x002; }, std::nullopt},
        {"a swim link", [](NavReachSpec& s) { s.reach_flags = 0x001 | 0x020; }, std::nullopt},
        {"too narrow", [](NavReachSpec& s) { s.collision_radius = 23.9f; }, std::nullopt},
        {"too low", [](NavReachSpec& s) { s.collision_height = 43.9f; }, std::nullopt},
        {"pruned", [](NavReachSpec& s) { s.pruned = true; }, std::nullopt},
        {"no distance costs 1", [](NavReachSpec& s) { s.distance = 0.0f; }, 1.0f},
        {"a distance below 1 costs 1", [](NavReachSpec& s) { s.distance = 0.25f; }, 1.0f},
        {"an unreadable distance costs 1", [](NavReachSpec& s) { s.distance = std::nanf(""); }, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavData data = two_points();
        NavReachSpec spec = walk_link();
        c.change(spec);
        data.reach_specs = {spec};
        const auto events = havenrun::capture_events();
        const NavNetwork network = log_nav_loaded(data);
        // Each point has its own list of links, even when nothing leaves it, so links can be
        // indexed by point number.
        ASSERT_EQ(network.links.size(), 2u);
        EXPECT_TRUE(network.links[1].empty());
        ASSERT_EQ(network.links[0].size(), c.cost ? 1u : 0u);
        if (c.cost) {
            EXPECT_EQ(network.links[0][0].to, 1u);
            EXPECT_EQ(network.links[0][0].cost, *c.cost);
        }
        // The groups stay the same in every case because they count the reach spec and not the
        // usable link: a pruned or fly spec still joins the two points into one group of 2.
        EXPECT_THAT(events.fields_of("nav_loaded"),
                    ElementsAre(fmt::format("points=2 reachspecs=1 deleted_reachspecs=0 usable_links={} groups=1 "
                                            "largest=[2]",
                                            c.cost ? 1 : 0)));
    }
}

TEST(NavLoaded, ConvertsPointsAndCountsGroupsOfEveryReachSpec)
{
    NavData data = two_points();
    // Points 0 and 1 form one group, 3 and 4 another, and Island has no reach spec and stands
    // alone, which makes three groups of 2, 2 and 1. Of the four specs the pruned one gives no
    // link, leaving 3 usable.
    data.points.push_back({"Island", "PathNode", 2, {0, 0, 0}});
    data.points.push_back({"Far", "PathNode", 3, {0, 0, 0}});
    data.points.push_back({"Farther", "PathNode", 4, {0, 0, 0}});
    NavReachSpec pruned = walk_link();
    pruned.pruned = true;
    NavReachSpec duplicate = walk_link();
    NavReachSpec far = walk_link();
    far.start = 3;
    far.end = 4;
    data.reach_specs = {walk_link(), duplicate, pruned, far};
    // Passed through to the event as it is. It does not lower the count of 4 reach specs.
    data.deleted = 7;
    const auto events = havenrun::capture_events();
    const NavNetwork network = log_nav_loaded(data);
    ASSERT_EQ(network.points.size(), 5u);
    EXPECT_EQ(network.points[0].name, "PathNode0");
    // Served (X, Y, Z) become engine (0.02 Y, 0.02 Z, -0.02 X).
    EXPECT_EQ(network.points[0].location, glm::vec3(4.0f, 6.0f, -2.0f));
    EXPECT_EQ(network.links[0].size(), 2u) << "duplicates stay";
    EXPECT_EQ(network.links[3].size(), 1u);
    EXPECT_EQ(network.extra_cost, std::vector<float>(5, 0.0f));
    // Pads and kickers are still empty at this stage. load_jump_pads adds them in a second step,
    // from the network and the level's package.
    EXPECT_TRUE(network.jump_pads.empty());
    EXPECT_TRUE(network.kickers.empty());
    EXPECT_THAT(events.fields_of("nav_loaded"),
                ElementsAre("points=5 reachspecs=4 deleted_reachspecs=7 usable_links=3 groups=3 largest=[2, 2, 1]"));
}

TEST(NavLoaded, AnEmptyLevelGivesAnEmptyNetwork)
{
    const auto events = havenrun::capture_events();
    const NavNetwork network = log_nav_loaded(NavData{});
    EXPECT_TRUE(network.points.empty());
    EXPECT_TRUE(network.links.empty());
    EXPECT_THAT(events.fields_of("nav_loaded"),
                ElementsAre("points=0 reachspecs=0 deleted_reachspecs=0 usable_links=0 groups=0 largest=[]"));
}

// A level of path nodes with pads and kickers among its actors.
struct PadLevel {
    t::PackageWriter writer;
    // Built from the writer above, so it has to be declared after it: members are constructed in
    // the order of their declaration.
    t::LevelBuilder level{writer};

    // The result is what pad() takes as its target, so a node is added before the pad that aims at
    // it. The location here has no effect on link costs: those come from the network's points,
    // which is why a pad can be 500 units from C although every node sits at 0.
    std::int32_t node(const char* name)
    {
        auto p = level.properties();
        p.add_vector("Location", 0, 0, 0);
        return level.actor("PathNode", name, p);
    }
    // A pad throwing up at 650.4 units a second, unless `more` sets its own
    // JumpVelocity; a target of 0 leaves JumpTarget out.
    void pad(const char* class_name, const char* name, std::int32_t target,
             const std::function<void(t::PropertyWriter&)>& more = {}, bool velocity = true)
    {
        // With velocity false the usual vector is left out, so that the callback can write a
        // JumpVelocity of another type.
        auto p = level.properties();
        if (velocity)
            p.add_vector("JumpVelocity", 100.0f, 0.0f, 650.4f);
        if (target != 0)
            p.add_object("JumpTarget", target);
        if (more)
            more(p);
        level.actor(class_name, name, p);
    }
    void kicker(const char* class_name, const char* name, const std::function<void(t::PropertyWriter&)>& fill)
    {
        // Adds no property of its own, so whatever the callback leaves out shows the loader's
        // default.
        auto p = level.properties();
        fill(p);
        level.actor(class_name, name, p);
    }
    pkg_assets::package::SharedPackage build()
    {
        level.level();
        auto loaded = t::load_bytes(writer.build());
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that has a result.
        EXPECT_TRUE(loaded);
        return *loaded;
    }
};

// Points A (0, 0, 0), B (100, 0, 0), C (0, 300, 400) and pad points named
// like the pads, in served units; one reach spec A -> B.
NavNetwork network_of(const std::vector<std::string>& pads)
{
    // Pad points follow A, B and C, so the first name passed becomes point 3. Positions are stored
    // in engine metres: C's served (0, 300, 400) is (6, 8, 0), which is 10 m or 500 units from the
    // origin where the pads sit.
    NavNetwork network;
    network.points = {{"A", {0, 0, 0}}, {"B", {0, 0, -2}}, {"C", {6, 8, 0}}};
    for (const std::string& pad : pads)
        network.points.push_back({pad, {0, 0, 0}});
    network.links.resize(network.points.size());
    network.links[0] = {{1, 100.0f}};
    network.extra_cost.assign(network.points.size(), 0.0f);
    return network;
}

TEST(JumpPads, ReadsPadsAndTheirLinks)
{
    PadLevel level;
    level.node("A");
    const std::int32_t b = level.node("B");
    const std::int32_t c = level.node("c"); // names match without case
    // The accepted class names here all end in JumpPad, in whatever case. JumpPadX below does not,
    // and is passed over although its name and target would do.
    level.pad("UTJumpPad", "Pad1", c);
    // Matches the point Pad2 despite the case, and brings its own radius and height in place of
    // the defaults 40 and 43.
    level.pad("MyJUMPPAD", "pad2", c, [](t::PropertyWriter& p) {
        p.add_float("CollisionRadius", 23.5f).add_float("CollisionHeight", 60.0f);
    });
    level.pad("jumppad", "A", b);  // A already links to B: no second link
    // Has a point in the network but no JumpTarget, so it yields neither a pad nor a link.
    level.pad("JumpPad", "NoTarget", 0);
    // The target exists as an actor, but no network point bears its name, so there is nothing to
    // link to.
    level.pad("JumpPad", "Unknown", level.node("NotAPoint"));
    level.pad("JumpPadX", "Pad1", c); // not a pad class
    // A JumpVelocity stored as a float does not count as a vector, so this second PAD1 is left
    // out.
    level.pad("JumpPad", "PAD1", c, [](t::PropertyWriter& p) { p.add_float("JumpVelocity", 3.0f); }, false);
    const auto package = level.build();
    const auto events = havenrun::capture_events();
    const NavNetwork network = load_jump_pads(network_of({"PAD1", "Pad2", "NoTarget", "Unknown"}), *package);

    ASSERT_EQ(network.jump_pads.size(), 3u) << "Pad1, pad2 and A";
    EXPECT_EQ(network.jump_pads[0].point, 3u);
    EXPECT_EQ(network.jump_pads[0].target, 2u);
    // Served (100, 0, 650.4) becomes engine (0.02 · 0, 0.02 · 650.4, -0.02 · 100), so the upward
    // throw ends up in y.
    EXPECT_EQ(network.jump_pads[0].velocity, glm::vec3(0.0f, 650.4f * 0.02f, -2.0f));
    EXPECT_EQ(network.jump_pads[0].radius, 40.0f);
    EXPECT_EQ(network.jump_pads[0].height, 43.0f);
    EXPECT_EQ(network.jump_pads[1].point, 4u);
    EXPECT_EQ(network.jump_pads[1].target, 2u) << "two pads may share a target";
    EXPECT_EQ(network.jump_pads[1].radius, 23.5f);
    EXPECT_EQ(network.jump_pads[1].height, 60.0f);
    EXPECT_EQ(network.jump_pads[2].point, 0u);
    EXPECT_EQ(network.jump_pads[2].target, 1u);

    // Each pad links to its target at the distance between them (500 units).
    ASSERT_EQ(network.links[3].size(), 1u);
    EXPECT_EQ(network.links[3][0].to, 2u);
    EXPECT_FLOAT_EQ(network.links[3][0].cost, 500.0f);
    ASSERT_EQ(network.links[4].size(), 1u);
    EXPECT_EQ(network.links[4][0].to, 2u);
    ASSERT_EQ(network.links[0].size(), 1u) << "the reach spec's link stays the only one";
    EXPECT_EQ(network.links[0][0].cost, 100.0f);
    // Pads are named after their network point, so the actor Pad1 appears as PAD1. The upward
    // speed is rounded from 650.4 to 650, while the radius keeps its fraction.
    EXPECT_THAT(events.fields_of("nav_jump_pads"),
                ElementsAre("pads=[PAD1->C up=650 radius=40 Pad2->C up=650 radius=23.5 A->B up=650 radius=40]"));
}

TEST(JumpPads, APadAndItsTargetAtOnePointLinkAtCostOne)
{
    PadLevel level;
    // Pad and node are both called A and so resolve to point 0. Their distance of 0 is raised to a
    // cost of 1, and the link from A to itself goes in after the existing link to B.
    level.pad("JumpPad", "A", level.node("A"));
    const auto package = level.build();
    const NavNetwork network = load_jump_pads(network_of({}), *package);
    ASSERT_EQ(network.links[0].size(), 2u);
    EXPECT_EQ(network.links[0][1].to, 0u);
    EXPECT_EQ(network.links[0][1].cost, 1.0f);
}

TEST(Kickers, AcceptsKickersOfEveryPawnOnly)
{
    PadLevel level;
    level.kicker("xKicker", "Kicker0", [](t::PropertyWriter& p) {
        p.add_vector("Location", 100.0f, 200.0f, 300.0f).add_vector("KickVelocity", 0.0f, 50.0f, 900.0f);
        p.add_float("CollisionRadius", 30.5f).add_bool("bKillVelocity", true);
    });
    // The class actor is accepted, and its lower case does no harm, while Projectile on the next
    // kicker is refused. A kicker without KickedClasses counts as Pawn, as the skipped event of
    // Kicker3 shows.
    level.kicker("XKICKER", "Kicker1", [](t::PropertyWriter& p) { p.add_name("KickedClasses", "actor"); });
    level.kicker("xKicker", "Kicker2", [](t::PropertyWriter& p) { p.add_name("KickedClasses", "Projectile"); });
    level.kicker("xKicker", "Kicker3", [](t::PropertyWriter& p) { p.add_bool("bRandomize", true); });
    // Belongs to another class, so it is neither loaded nor reported as skipped.
    level.kicker("xKickerX", "Kicker4", [](t::PropertyWriter&) {});
    level.kicker("xKicker", "Kicker5", [](t::PropertyWriter& p) { p.add_int("CollisionRadius", 7); });
    const auto package = level.build();
    const auto events = havenrun::capture_events();
    const NavNetwork network = load_jump_pads(network_of({}), *package);

    // Kicker0, Kicker1 and Kicker5 remain, in the order of the actors, so an index in this list
    // need not match the number in a name.
    ASSERT_EQ(network.kickers.size(), 3u);
    EXPECT_EQ(network.kickers[0].name, "Kicker0");
    EXPECT_EQ(network.kickers[0].location, glm::vec3(4.0f, 6.0f, -2.0f));
    // Served (0, 50, 900) becomes x = 0.02 · 50 = 1 and y = 0.02 · 900 = 18.
    EXPECT_EQ(network.kickers[0].kick_velocity, glm::vec3(1.0f, 18.0f, 0.0f));
    EXPECT_TRUE(network.kickers[0].kill_velocity);
    // Without sizes of its own a kicker gets 40 for both radius and height, where a pad's default
    // height is 43.
    EXPECT_EQ(network.kickers[1].radius, 40.0f);
    EXPECT_EQ(network.kickers[1].height, 40.0f);
    EXPECT_FALSE(network.kickers[1].kill_velocity);
    EXPECT_EQ(network.kickers[2].radius, 40.0f) << "an int radius counts as missing";
    EXPECT_THAT(events.fields_of("nav_kicker_skipped"),
                ElementsAre("name=Kicker2 kicked_classes=Projectile randomize=false",
                            "name=Kicker3 kicked_classes=Pawn randomize=true"));
    EXPECT_THAT(events.fields_of("nav_kicker"),
                ElementsAre("name=Kicker0 at_gu=(100, 200, 300) radius=30.5 height=40 kick_gu=(0, 50, 900) "
                            "kill_velocity=true",
                            "name=Kicker1 at_gu=(0, 0, 0) radius=40 height=40 kick_gu=(0, 0, 0) kill_velocity=false",
                            "name=Kicker5 at_gu=(0, 0, 0) radius=40 height=40 kick_gu=(0, 0, 0) kill_velocity=false"));
    // The pads' line comes first, empty here.
    const auto lines = events.events();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(events.fields_of("nav_jump_pads"), std::vector<std::string>{"pads=[]"});
    // Both searches run over the same list, so their iterators compare by position and the smaller
    // one is the earlier event.
    const auto pads_at = std::ranges::find_if(lines, [](const auto& e) { return e.name == "nav_jump_pads"; });
    const auto kicker_at = std::ranges::find_if(lines, [](const auto& e) { return e.name == "nav_kicker"; });
    EXPECT_LT(pads_at, kicker_at);
}

// One pad at point P (engine origin), radius 40 and half height 43, then one
// kicker 10 m east with radius 30 and half height 20.
NavNetwork pad_and_kicker()
{
    // Locations and velocities are in engine metres, radii and half heights in units of 0.02 m. A
    // special index counts the pads first and then the kickers, so with one of each the pad is 0
    // and the kicker is 1.
    NavNetwork network;
    network.points = {{"P", {0, 0, 0}}, {"T", {0, 2, 0}}};
    network.links.resize(2);
    network.extra_cost.assign(2, 0.0f);
    network.jump_pads = {{0, 1, {0.0f, 12.0f, 3.0f}, 40.0f, 43.0f}};
    network.kickers = {{"Kick", {10, 0, 0}, 30.0f, 20.0f, {1.0f, 9.0f, 2.0f}, false}};
    return network;
}

TEST(TouchingJumpPad, TheStrictCylinderTest)
{
    struct Case {
        const char* name;
        glm::vec3 point;
        // In the same units as the radii and heights, and added to them: a margin of 10 widens the
        // pad's 40 to 50.
        float radius_margin, height_margin;
        std::optional<SpecialIndex> want;
    };
    // Both limits are exclusive: 49.9 units lies inside 50, while exactly 50 across or 53 up is
    // outside. The point on the kicker is about 11 units off across and 5 up, within 30 and 20. At
    // 5 m, or 250 units, from both, the widened radii of 66 and 56 fall far short.
    const Case cases[] = {
        {"on the pad", {0, 0, 0}, 0, 0, 0u},
        {"just inside its radius and margin", {0.02f * 49.9f, 0, 0}, 10, 0, 0u},
        {"exactly at radius plus margin", {0.02f * 50.0f, 0, 0}, 10, 0, std::nullopt},
        {"above it within height and margin", {0, 0.02f * 50.0f, 0}, 0, 10, 0u},
        {"exactly at height plus margin", {0, 0.02f * 53.0f, 0}, 0, 10, std::nullopt},
        {"on the kicker", {10.1f, 0.1f, 0.2f}, 0, 0, 1u},
        {"beside the kicker", {10.0f + 0.02f * 31.0f, 0, 0}, 0, 0, std::nullopt},
        {"far from both", {5, 0, 0}, 26, 44, std::nullopt},
    };
    const NavNetwork network = pad_and_kicker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(touching_jump_pad(network, c.point, c.radius_margin, c.height_margin), c.want);
    }
}

TEST(TouchingJumpPad, NamesAndLaunchVelocities)
{
    NavNetwork network = pad_and_kicker();
    EXPECT_EQ(special_node_name(network, 0), "P");
    EXPECT_EQ(special_node_name(network, 1), "Kick");
    EXPECT_EQ(launch_velocity(network, 0, {5.0f, 6.0f}), glm::vec3(0.0f, 12.0f, 3.0f)) << "a pad replaces it all";
    // The pair is added on x and z, giving 5 + 1 = 6 and 6 + 2 = 8, while y becomes the kicker's
    // 9.
    EXPECT_EQ(launch_velocity(network, 1, {5.0f, 6.0f}), glm::vec3(6.0f, 9.0f, 8.0f))
        << "a kicker adds across and replaces up";
    // Drops the incoming pair, so just the kicker's own (1, 9, 2) is left.
    network.kickers[0].kill_velocity = true;
    EXPECT_EQ(launch_velocity(network, 1, {5.0f, 6.0f}), glm::vec3(1.0f, 9.0f, 2.0f));
}

} // namespace
} // namespace world::nav

// The once-per-map link check on small worlds built in code.
#include "world/nav_links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/physics_plugin.hpp"

namespace world::nav {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using physics::PhysicsWorld;
using test_worlds::SoupBuilder;

// A point's centre stands a zed's half height (44 units) above the floor.
constexpr float STANDING = 0.89f;

// Names point i with the letter i places after A, so thirteen points end at M, and gives each link
// a cost of 1. A pair makes a link in one direction only; a two-way connection needs both pairs.
NavNetwork network_of(std::vector<glm::vec3> at, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& links)
{
    NavNetwork network;
    for (std::size_t i = 0; i < at.size(); ++i)
        network.points.push_back({std::string(1, static_cast<char>('A' + i)), at[i]});
    // Has to be sized before the loop below, which indexes it by the starting point. A point
    // without outgoing links keeps an empty list.
    network.links.resize(at.size());
    for (const auto& [from, to] : links)
        network.links[from].push_back({to, 1.0f});
    network.extra_cost.assign(at.size(), 0.0f);
    return network;
}

// A floor and, when `wall_layers` is not 0, a wall across x = 2 on those layers.
struct WallWorld {
    // name_of() hands out a function that looks names up in this object, so the object must stay
    // alive and in place while that function is in use.
    PhysicsWorld physics;
    core::World names;

    explicit WallWorld(physics::LayerMask wall_layers)
    {
        SoupBuilder floor;
        test_worlds::floor_slab(floor);
        // This name is what the check prints after "hit=". Floor and wall share it, so the tests
        // tell them apart by the normal instead.
        physics.set_entity(floor.add_to(physics), names.spawn(core::Name{"collision_bsp"}));
        if (wall_layers == 0)
            return;
        SoupBuilder wall;
        // Spans x 2 to 2.5 and z -5 to 5, so the straight way between WEST (x = 0) and EAST (x =
        // 4) crosses it, while a point at x = 0 and z = 2 stays on the side of WEST.
        wall.box({2, 0, -5}, {2.5f, 5, 5});
        physics.set_entity(wall.add_to(physics, wall_layers), names.spawn(core::Name{"collision_bsp"}));
    }
    std::function<std::string(core::Entity)> name_of() const
    {
        return [this](core::Entity entity) {
            const core::Name* name = names.get<core::Name>(entity);
            return name ? name->value : std::string("unnamed");
        };
    }
};

const glm::vec3 WEST{0, STANDING, 0};
const glm::vec3 EAST{4, STANDING, 0};

TEST(LinkCheck, DropsWhatTheProbeCannotWalkAndNamesTheBlocker)
{
    const auto events = havenrun::capture_events();
    WallWorld world(1);
    // A->B and B->A cross the wall; A->C and C->A run along the near side of it. Each direction is
    // its own link and is judged by itself, which gives two of each result.
    NavNetwork network = network_of({WEST, EAST, {0, STANDING, 2}}, {{0, 1}, {0, 2}, {1, 0}, {2, 0}});
    const LinkCheck check = prune_unwalkable_links(world.physics, network, world.name_of());
    EXPECT_EQ(check.walkable, 2u);
    ASSERT_EQ(check.unwalkable.size(), 2u);
    EXPECT_THAT(check.unwalkable[0], StartsWith("A->B:blocked at ("));
    // The wall's face is vertical, so its normal has no upward part. A hit on the floor would show
    // a value near 1.
    EXPECT_THAT(check.unwalkable[0], EndsWith(" hit=collision_bsp normal_up=0.00"));
    EXPECT_THAT(check.unwalkable[1], StartsWith("B->A:blocked at ("));
    // The check edits the network it is given: A loses its link to B and keeps the one to C, and B
    // is left with none.
    ASSERT_EQ(network.links[0].size(), 1u);
    EXPECT_EQ(network.links[0][0].to, 2u);
    EXPECT_TRUE(network.links[1].empty());
    EXPECT_EQ(network.links[2].size(), 1u);

    // The groups are taken after pruning, so A and C form one of size 2 and B stands alone. Before
    // pruning all three would have been joined.
    log_link_check(check, 0.25, link_groups(network));
    ASSERT_EQ(events.fields_of("nav_link_check").size(), 1u);
    EXPECT_THAT(events.fields_of("nav_link_check")[0],
                StartsWith("walkable=2 not_walkable=2 seconds=0.25 examples=[A->B:blocked at ("));
    EXPECT_THAT(events.fields_of("nav_link_check")[0], EndsWith(" hit=collision_bsp normal_up=0.00]"));
    EXPECT_NE(events.fields_of("nav_link_check")[0].find(" normal_up=0.00 | B->A:blocked at ("), std::string::npos);
    // Besides the summary line, each dropped link gets a line of its own, with the same text and
    // in the same order as in the result.
    EXPECT_EQ(events.fields_of("nav_link_unwalkable"), check.unwalkable);
    EXPECT_THAT(events.fields_of("nav_groups"), ElementsAre("groups=2 sizes=[2, 1]"));
}

TEST(LinkCheck, KeepsPadLinksAndIgnoresDoors)
{
    struct Case {
        const char* name;
        physics::LayerMask wall;
        bool pad;
        // With a single link in the network this is both the number reported and the number of
        // links left, so it is 0 or 1.
        std::size_t walkable;
    };
    // The wall has the same shape in each case; only its layer or the pad differs, so a changed
    // result comes from the layer mask or from the pad.
    const Case cases[] = {
        {"a wall of the level blocks", 1, false, 0},
        {"a pad throws over it unprobed", 1, true, 1},
        {"doors and glass panes are not in the way", 1u << 6, false, 1},
        {"volumes that block zeds are", 1u << 4, false, 0},
        {"volumes that block players only are not", 1u << 3, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WallWorld world(c.wall);
        NavNetwork network = network_of({WEST, EAST}, {{0, 1}});
        // The pad's first two values are the ends of the link under test. The link must survive
        // although the wall on layer bit 0 blocks the same link in the case before.
        if (c.pad)
            network.jump_pads.push_back({0, 1, {0, 10, 0}, 40, 43});
        const LinkCheck check = prune_unwalkable_links(world.physics, network, world.name_of());
        EXPECT_EQ(check.walkable, c.walkable);
        EXPECT_EQ(network.links[0].size(), c.walkable);
    }
}

TEST(LinkCheck, FailuresWithoutAPlaceHaveNoBlocker)
{
    WallWorld world(0);
    // 13 points 50 m apart, each linked to the next: all too far to probe.
    std::vector<glm::vec3> at;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
    // The first point has no predecessor, so 13 points give 12 links. That is one more than the
    // group list prints and twice what the examples hold.
    for (std::uint32_t i = 0; i < 13; ++i) {
        at.emplace_back(50.0f * static_cast<float>(i), STANDING, 0.0f);
        if (i > 0)
            links.emplace_back(i - 1, i);
    }
    NavNetwork network = network_of(at, links);
    const LinkCheck check = prune_unwalkable_links(world.physics, network, world.name_of());
    EXPECT_EQ(check.walkable, 0u);
    ASSERT_EQ(check.unwalkable.size(), 12u);
    EXPECT_EQ(check.unwalkable[0], "A->B:too_far");
    EXPECT_EQ(check.unwalkable[11], "L->M:too_far");

    const auto events = havenrun::capture_events();
    // The summary stops after six examples, while the separate lines below cover all 12 failures.
    log_link_check(check, 0.0, link_groups(network));
    EXPECT_THAT(events.fields_of("nav_link_check"),
                ElementsAre("walkable=0 not_walkable=12 seconds=0.00 examples=[A->B:too_far | B->C:too_far | "
                            "C->D:too_far | D->E:too_far | E->F:too_far | F->G:too_far]"));
    EXPECT_EQ(events.count("nav_link_unwalkable"), 12u);
    // With every link dropped, each point is its own group. The count says 13, but the list of
    // sizes ends after 12 entries.
    EXPECT_THAT(events.fields_of("nav_groups"),
                ElementsAre("groups=13 sizes=[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"));
}

TEST(LinkGroups, FollowLinksBothWays)
{
    struct Case {
        const char* name;
        std::size_t points;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
        std::vector<std::uint32_t> sizes;
    };
    // In the chain of incoming links, point 0 has no outgoing link at all. Following links only
    // forwards from it would find a group of 1 instead of 4.
    const Case cases[] = {
        {"no points", 0, {}, {}},
        {"a single point", 1, {}, {1}},
        {"two points linked one way", 2, {{1, 0}}, {2}},
        {"a chain joined only by incoming links", 4, {{1, 0}, {2, 1}, {3, 2}}, {4}},
        {"largest first, equal sizes in the order found", 6, {{0, 1}, {3, 4}, {4, 5}, {5, 3}}, {3, 2, 1}},
        {"equal groups keep their order", 4, {{0, 1}, {2, 3}}, {2, 2}},
        {"a link to itself", 2, {{0, 0}}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All points share one place, so the sizes can come from the links alone.
        const NavNetwork network = network_of(std::vector<glm::vec3>(c.points, glm::vec3(0.0f)), c.links);
        EXPECT_EQ(link_groups(network), c.sizes);
    }
}

// The plugin's system: once per map load, on the first frame more than four after it.
TEST(CheckLinksOnce, RunsOncePerLoadAFewFramesAfterIt)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.init_resource<map_change::MapEpoch>();
    app.add_plugins(physics::PhysicsPlugin{}, NavPlugin{});
    ASSERT_TRUE(app.world().contains_resource<NavNetwork>());
    // Eight frames are well past the wait, so the missing log line is due to the empty network and
    // not to an early look.
    for (int frame = 0; frame < 8; ++frame)
        app.update();
    EXPECT_FALSE(events.has("nav_link_check")) << "a network without points is left alone";

    app.world().insert_resource(network_of({WEST, EAST}, {{0, 1}, {1, 0}}));
    // The wait is counted from the frame stored in the epoch, so the stamp is read right before
    // the epoch is inserted, after the eight frames above.
    const std::uint32_t now = app.world().resource<core::FrameCount>().value;
    app.world().insert_resource(map_change::MapEpoch{1, now});
    for (int frame = 0; frame < 4; ++frame)
        app.update();
    EXPECT_FALSE(events.has("nav_link_check"));
    // Eight frames have now passed since the stamp. A count of exactly 1 shows both that the check
    // ran and that it did not repeat on the later frames.
    for (int frame = 0; frame < 4; ++frame)
        app.update();
    ASSERT_EQ(events.count("nav_link_check"), 1u);
    EXPECT_THAT(events.fields_of("nav_link_check")[0], StartsWith("walkable=0 not_walkable=2 ")) << "no floor at all";
    EXPECT_TRUE(app.world().resource<NavNetwork>().links[0].empty());

    // A new epoch number with a fresh frame stamp starts another wait. The network has lost its
    // links by now but still has points, which is enough for the check to run.
    app.world().insert_resource(map_change::MapEpoch{2, app.world().resource<core::FrameCount>().value});
    for (int frame = 0; frame < 8; ++frame)
        app.update();
    EXPECT_EQ(events.count("nav_link_check"), 2u) << "the next load is checked again";

    EXPECT_TRUE(app.world().run_schedule(map_change::MapUnload));
    app.update();
    EXPECT_TRUE(app.world().resource<NavNetwork>().points.empty()) << "a map change empties the network";
}

} // namespace
} // namespace world::nav

// Path search and the nearest points on hand-made networks, and the search
// against a plain linear-scan search on random networks.
#include "world/nav_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>

namespace world::nav {
namespace {

using ::testing::ElementsAre;
using Links = std::vector<std::tuple<std::uint32_t, std::uint32_t, float>>;

// Takes a cost for each link, and the totals the tests expect are built from those costs, not from
// the positions, which merely put the points 1 m apart on the x axis.
NavNetwork graph(std::size_t points, const Links& links)
{
    NavNetwork network;
    // Networks of up to 30 points are built here, so names can run past Z into other characters.
    // The searches go by index, so this does not matter.
    for (std::size_t i = 0; i < points; ++i)
        network.points.push_back({std::string(1, static_cast<char>('A' + i)), glm::vec3(static_cast<float>(i), 0, 0)});
    network.links.resize(points);
    for (const auto& [from, to, cost] : links)
        network.links[from].push_back({to, cost});
    network.extra_cost.assign(points, 0.0f);
    return network;
}

const NodeCost NO_COST = [](std::uint32_t) { return 0.0f; };
const LinkBlocked OPEN = [](std::uint32_t, std::uint32_t) { return false; };

TEST(SearchPath, HandMadeNetworks)
{
    struct Case {
        const char* name;
        std::size_t points;
        Links links;
        std::vector<PathEntry> starts, goals;
        // A point that is not listed costs 0. The cost is charged on entering a point, and a start
        // pays for its own point too.
        std::map<std::uint32_t, float> node_costs;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> blocked;
        // Without a value the search must find nothing, and the cost below is not compared.
        std::optional<std::vector<std::uint32_t>> path;
        float cost = 0.0f;
    };
    // A diamond: A -> B -> D and A -> C -> D.
    const Links diamond = {{0, 1, 10}, {0, 2, 10}, {1, 3, 10}, {2, 3, 10}};
    // The first case adds 5 for the start, 11 for the point and 7 for the goal: 23, with the point
    // charged once. Entering a dear goal gives 1 + 10 + 10 + 100 + 2 = 123. Where the goal is
    // listed twice, D ends at 20 + 100 = 120, so B at 10 + 50 = 60 wins.
    const Case cases[] = {
        {"start and goal on one point", 1, {}, {{0, 5}}, {{0, 7}}, {{0, 11}}, {}, std::vector<std::uint32_t>{0}, 23},
        {"of two equal routes the lower settled point relaxes the goal first", 4, diamond, {{0, 0}}, {{3, 0}}, {}, {},
         std::vector<std::uint32_t>{0, 1, 3}, 20},
        {"no start", 4, diamond, {}, {{3, 0}}, {}, {}, std::nullopt},
        {"no goal", 4, diamond, {{0, 0}}, {}, {}, {}, std::nullopt},
        {"a blocked link turns the path", 4, diamond, {{0, 0}}, {{3, 0}}, {}, {{1, 3}},
         std::vector<std::uint32_t>{0, 2, 3}, 20},
        {"every way blocked", 4, diamond, {{0, 0}}, {{3, 0}}, {}, {{1, 3}, {2, 3}}, std::nullopt},
        {"a dear point turns the path", 4, diamond, {{0, 0}}, {{3, 0}}, {{1, 5}}, {}, std::vector<std::uint32_t>{0, 2, 3},
         20},
        {"entering the goal costs its node cost", 4, diamond, {{0, 1}}, {{3, 2}}, {{3, 100}}, {},
         std::vector<std::uint32_t>{0, 1, 3}, 123},
        {"the cheaper of two starts", 4, diamond, {{1, 30}, {2, 4}}, {{3, 0}}, {}, {},
         std::vector<std::uint32_t>{2, 3}, 14},
        {"a start listed twice keeps its lower cost", 4, diamond, {{1, 3}, {2, 4}, {1, 30}}, {{3, 0}}, {}, {},
         std::vector<std::uint32_t>{1, 3}, 13},
        {"goal costs choose the goal", 4, diamond, {{0, 0}}, {{1, 50}, {3, 0}}, {}, {},
         std::vector<std::uint32_t>{0, 1, 3}, 20},
        {"a later goal entry replaces an earlier one", 4, diamond, {{0, 0}}, {{3, 0}, {1, 50}, {3, 100}}, {}, {},
         std::vector<std::uint32_t>{0, 1}, 60},
        {"links lead one way only", 2, {{1, 0, 1}}, {{0, 0}}, {{1, 0}}, {}, {}, std::nullopt},
        {"a goal that is also the start", 3, {{0, 1, 1}, {1, 2, 1}}, {{0, 0}}, {{0, 9}, {2, 0}}, {}, {},
         std::vector<std::uint32_t>{0, 1, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavNetwork network = graph(c.points, c.links);
        const auto node_cost = [&](std::uint32_t p) {
            const auto found = c.node_costs.find(p);
            return found == c.node_costs.end() ? 0.0f : found->second;
        };
        // Compares the ordered pair, so blocking B -> D leaves D -> B open.
        const auto blocked = [&](std::uint32_t a, std::uint32_t b) {
            return std::ranges::find(c.blocked, std::pair{a, b}) != c.blocked.end();
        };
        const auto path = search_path(network, c.starts, c.goals, node_cost, blocked);
        // A mismatch ends the test here. Past this line both sides have a path or neither has, so
        // c.path can be read once path is known to be set.
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (!path)
            continue;
        EXPECT_EQ(path->points, *c.path);
        // Exact comparison holds because the costs are small whole numbers, which floats add
        // without rounding.
        EXPECT_EQ(path->cost, c.cost);
    }
}

// The search as the plain description goes: settle the unsettled point with
// the smallest finite distance (the lowest index among equals) by scanning.
std::optional<Path> linear_search(const NavNetwork& network, const std::vector<PathEntry>& starts,
                                  const std::vector<PathEntry>& goals, const NodeCost& node_cost,
                                  const LinkBlocked& link_blocked)
{
    const std::size_t n = network.points.size();
    // Infinity marks a point not reached yet. The scan skips it, so the loop ends once only
    // unreachable points are left.
    std::vector<float> dist(n, std::numeric_limits<float>::infinity());
    std::vector<std::optional<std::uint32_t>> previous(n);
    std::vector<bool> settled(n, false);
    // Keeps the cheaper entry when a start is listed twice: 3 and 30 for one point leave 3, plus
    // that point's node cost.
    for (const PathEntry& s : starts)
        dist[s.point] = std::min(dist[s.point], s.cost + node_cost(s.point));
    // Unlike the starts, a goal listed twice keeps its last cost, even if an earlier one was
    // lower.
    std::map<std::uint32_t, float> goal_cost;
    for (const PathEntry& g : goals)
        goal_cost[g.point] = g.cost;
    bool found = false;
    float best = 0.0f;
    std::uint32_t best_goal = 0;
    for (;;) {
        std::optional<std::uint32_t> next;
        // The strict comparison keeps the first of several equal distances, hence the lowest
        // index. search_path has to break ties the same way for the paths to match.
        for (std::uint32_t i = 0; i < n; ++i)
            if (!settled[i] && std::isfinite(dist[i]) && (!next || dist[i] < dist[*next]))
                next = i;
        if (!next)
            break;
        const std::uint32_t i = *next;
        // No cost used here is negative, so a point settled from now on cannot give a total below
        // its own distance. Stopping on equality as well keeps the goal found first.
        if (found && best <= dist[i])
            break;
        settled[i] = true;
        if (goal_cost.contains(i)) {
            // The first goal settled need not be the best one. With goal costs of 50 on B and 0 on
            // D, B is settled at 10 for a total of 60, and the search goes on to D at 20.
            const float u = dist[i] + goal_cost[i];
            if (!found || u < best) {
                found = true;
                best = u;
                best_goal = i;
            }
        }
        for (const NavLink& link : network.links[i]) {
            if (link_blocked(i, link.to))
                continue;
            const float v = link.cost + dist[i] + node_cost(link.to);
            // Only a strictly lower cost replaces the way to a point. In the diamond B is settled
            // before C and reaches D at 20; C offers 20 as well and changes nothing, so the path
            // stays A, B, D.
            if (v < dist[link.to]) {
                dist[link.to] = v;
                previous[link.to] = i;
            }
        }
    }
    if (!found)
        return std::nullopt;
    Path path{{best_goal}, best};
    // Walks back from the goal to the point nobody led to, which is a start. Settled points are
    // not improved again, so the chain cannot loop.
    while (previous[path.points.back()])
        path.points.push_back(*previous[path.points.back()]);
    std::ranges::reverse(path.points);
    return path;
}

TEST(SearchPath, SettlesInTheOrderOfALinearScan)
{
    // Small whole-number costs make many equal totals, where the order of
    // settling decides the path.
    std::mt19937 random(41);
    // Yields 0 to n - 1. n must not be 0, which is why the callers below pass at least 1.
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    int found = 0;
    for (int round = 0; round < 500; ++round) {
        const std::size_t n = 1 + below(30);
        Links links;
        // Gives 0 to 3n links. Links from a point to itself and several links between the same two
        // points can occur and are part of the test.
        const std::size_t link_count = below(static_cast<std::uint32_t>(n * 3) + 1);
        for (std::size_t k = 0; k < link_count; ++k)
            links.emplace_back(below(static_cast<std::uint32_t>(n)), below(static_cast<std::uint32_t>(n)),
                               static_cast<float>(1 + below(4)));
        const NavNetwork network = graph(n, links);
        // About a quarter of the points draw a cost of 0 to 2 and the rest cost nothing, which
        // leaves many routes with equal totals.
        std::vector<float> node_costs(n);
        for (float& cost : node_costs)
            cost = below(4) == 0 ? static_cast<float>(below(3)) : 0.0f;
        const auto node_cost = [&](std::uint32_t p) { return node_costs[p]; };
        const std::uint32_t blocked_from = below(static_cast<std::uint32_t>(n));
        // In every third round all links out of one point are closed; in the other rounds nothing
        // is blocked.
        const auto blocked = [&](std::uint32_t a, std::uint32_t) { return a == blocked_from && round % 3 == 0; };
        // Each list gets 0 to 2 entries, possibly naming the same point twice. An empty list must
        // give no path in both searches.
        std::vector<PathEntry> starts, goals;
        for (std::uint32_t k = 0, count = below(3); k < count; ++k)
            starts.push_back({below(static_cast<std::uint32_t>(n)), static_cast<float>(below(3))});
        for (std::uint32_t k = 0, count = below(3); k < count; ++k)
            goals.push_back({below(static_cast<std::uint32_t>(n)), static_cast<float>(below(3))});

        SCOPED_TRACE(round);
        const auto want = linear_search(network, starts, goals, node_cost, blocked);
        const auto got = search_path(network, starts, goals, node_cost, blocked);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got)
            continue;
        ++found;
        EXPECT_EQ(got->points, want->points);
        EXPECT_EQ(got->cost, want->cost);
    }
    // Rounds without a path compare only the absence of one, so this guards against a change to
    // the random set-up that leaves hardly any paths to compare.
    EXPECT_GT(found, 100) << "enough of the rounds find a path";
}

TEST(NodesByDistance, NearestFirstWithinTheRadius)
{
    NavNetwork network;
    // B and D are both 1 m away and must come out as 1, then 3. C lies exactly on the radius of 5
    // and is included; E at 5.01 is not.
    network.points = {{"A", {3, 0, 0}}, {"B", {0, 1, 0}}, {"C", {0, 0, 5}}, {"D", {0, -1, 0}}, {"E", {0, 0, 5.01f}}};
    const auto near = nodes_by_distance(network, {0, 0, 0}, 5.0f);
    EXPECT_THAT(near, ElementsAre(std::pair{1u, 1.0f}, std::pair{3u, 1.0f}, std::pair{0u, 3.0f}, std::pair{2u, 5.0f}))
        << "the radius counts; equal distances stay in index order";
    EXPECT_TRUE(nodes_by_distance(NavNetwork{}, {0, 0, 0}, 24.0f).empty());
}

} // namespace
} // namespace world::nav

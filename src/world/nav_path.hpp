#pragma once
// Shortest paths over the navigation network with costs the caller gives,
// and the network's points nearest a position.
#include <glm/vec3.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "world/nav.hpp"

namespace world::nav {

// Where a search may begin or end, and what beginning or ending there costs
// (served-game units).
struct PathEntry {
    std::uint32_t point = 0;
    float cost = 0.0f;
};

struct Path {
    std::vector<std::uint32_t> points; // from a start to a goal, both included
    float cost = 0.0f;                 // served-game units
};

// The extra cost of entering a point; whether the link from one point to
// another may not be taken. Any callables of these forms will do.
using NodeCost = std::function<float(std::uint32_t)>;
using LinkBlocked = std::function<bool(std::uint32_t, std::uint32_t)>;

namespace detail {

// Floats in their total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < NaN)
// as signed integers.
inline std::int32_t total_key(float value)
{
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// A queued point: its distance's total order above its index, so that the
// smallest value is the smallest distance and, among equals, the lowest index.
inline std::uint64_t queued(float distance, std::uint32_t point)
{
    const auto order = static_cast<std::uint32_t>(total_key(distance)) ^ 0x80000000u;
    return (static_cast<std::uint64_t>(order) << 32) | point;
}

// The points waiting to be settled, smallest queued value first; a point is
// in it at most once, and its value only ever falls.
class PointQueue {
public:
    explicit PointQueue(std::size_t points) : where_(points, 0) {}

    bool empty() const { return heap_.empty(); }
    void lower(std::uint32_t point, std::uint64_t value)
    {
        std::size_t at = where_[point];
        if (at == 0) {
            heap_.push_back(value);
            at = heap_.size();
        } else {
            heap_[at - 1] = value;
        }
        rise(at - 1);
    }
    std::uint32_t pop()
    {
        const auto point = static_cast<std::uint32_t>(heap_.front());
        where_[point] = 0;
        const std::uint64_t last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) {
            heap_[0] = last;
            sink(0);
        }
        return point;
    }

private:
    void place(std::size_t at, std::uint64_t value)
    {
        heap_[at] = value;
        where_[static_cast<std::uint32_t>(value)] = static_cast<std::uint32_t>(at + 1);
    }
    // A four-way heap: shallower than a binary one, and its children share
    // a cache line.
    void rise(std::size_t at)
    {
        const std::uint64_t value = heap_[at];
        while (at > 0 && value < heap_[(at - 1) / 4]) {
            place(at, heap_[(at - 1) / 4]);
            at = (at - 1) / 4;
        }
        place(at, value);
    }
    void sink(std::size_t at)
    {
        const std::uint64_t value = heap_[at];
        const std::size_t size = heap_.size();
        for (;;) {
            const std::size_t first = 4 * at + 1;
            if (first >= size)
                break;
            std::size_t child = first;
            for (std::size_t other = first + 1; other < std::min(first + 4, size); ++other)
                if (heap_[other] < heap_[child])
                    child = other;
            if (!(heap_[child] < value))
                break;
            place(at, heap_[child]);
            at = child;
        }
        place(at, value);
    }

    std::vector<std::uint64_t> heap_;
    std::vector<std::uint32_t> where_; // per point: its place in the heap plus one, 0 when out
};

} // namespace detail

// The cheapest path from any start to any goal: the start's cost and node
// cost, each link's cost, the node cost of every point entered, and the
// goal's cost. Points are settled cheapest first, the lower index among equal
// costs, so of equally cheap paths the one found first wins. None when no
// goal can be reached. Point indices must be below the point count.
template <class NodeCostFn, class LinkBlockedFn>
std::optional<Path> search_path(const NavNetwork& network, const std::vector<PathEntry>& starts,
                                const std::vector<PathEntry>& goals, NodeCostFn&& node_cost,
                                LinkBlockedFn&& link_blocked)
{
    const std::size_t n = network.points.size();
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<float> dist(n, INF);
    std::vector<std::uint32_t> previous(n, NONE);
    std::vector<std::uint8_t> settled(n, 0);
    detail::PointQueue queue(n);
    const auto lower = [&](std::uint32_t point, float value) {
        dist[point] = value;
        if (std::isfinite(value))
            queue.lower(point, detail::queued(value, point));
    };
    for (const PathEntry& start : starts) {
        if (start.point >= n)
            continue;
        const float cost = start.cost + node_cost(start.point);
        if (cost < dist[start.point])
            lower(start.point, cost);
    }
    // Goals are few: a later entry for a point replaces an earlier one.
    std::vector<PathEntry> goal_cost;
    for (const PathEntry& goal : goals) {
        const auto known = std::ranges::find(goal_cost, goal.point, &PathEntry::point);
        if (known == goal_cost.end())
            goal_cost.push_back(goal);
        else
            known->cost = goal.cost;
    }

    bool found = false;
    float best = 0.0f;
    std::uint32_t best_goal = NONE;
    while (!queue.empty()) {
        const std::uint32_t i = queue.pop();
        if (found && best <= dist[i])
            break;
        settled[i] = 1;
        if (const auto goal = std::ranges::find(goal_cost, i, &PathEntry::point); goal != goal_cost.end()) {
            const float u = dist[i] + goal->cost;
            if (!found || u < best) {
                found = true;
                best = u;
                best_goal = i;
            }
        }
        if (i >= network.links.size())
            continue;
        const float here = dist[i];
        for (const NavLink& link : network.links[i]) {
            const std::uint32_t c = link.to;
            if (c >= n)
                continue;
            const float v = link.cost + here + node_cost(c);
            if (v < dist[c] && !link_blocked(i, c)) {
                previous[c] = i;
                // A settled point keeps its place; only a negative cost lowers it.
                if (settled[c])
                    dist[c] = v;
                else
                    lower(c, v);
            }
        }
    }
    if (!found)
        return std::nullopt;
    Path path{{}, best};
    // At most n points: a negative cost could otherwise chain a settled
    // point back onto itself.
    for (std::uint32_t at = best_goal; at != NONE && path.points.size() < n; at = previous[at])
        path.points.push_back(at);
    std::ranges::reverse(path.points);
    return path;
}

// The points within `radius` of `position` (engine units) with their
// distances, nearest first, equal distances in index order.
std::vector<std::pair<std::uint32_t, float>> nodes_by_distance(const NavNetwork& network, glm::vec3 position,
                                                               float radius);

} // namespace world::nav

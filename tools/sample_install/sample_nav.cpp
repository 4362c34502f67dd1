#include "sample_nav.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace havenrun::sample {
namespace {

// Path nodes stand their pawn's half height above the floor.
constexpr float NODE_HEIGHT = 44.0f;
// The lift is a 64-unit crate at rest on the floor.
constexpr float LIFT_TOP = 64.0f;

struct Node {
    const char* name;
    const char* class_name;
    float x, y, z;
};

// One reach spec from `start` to `end` that a zed-sized pawn may walk.
void link(t::LevelBuilder& level, const std::string& name, std::int32_t start, std::int32_t end, float distance)
{
    t::PropertyWriter spec = t::reach_spec_properties(level.writer(), start, end, distance, 1, false);
    spec.add_float("CollisionRadius", 40.0f).add_float("CollisionHeight", 50.0f);
    level.object("ReachSpec", name, spec);
}

} // namespace

void add_nav_classes(std::vector<t::ScriptClass>& classes)
{
    auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    classes.push_back({"UTJumppad", "Actor", none});
    classes.push_back({"xKicker", "Actor", none});
}

PlacedActor add_navigation(t::LevelBuilder& level, const NavPlan& plan)
{
    const float z = plan.floor_z + NODE_HEIGHT;
    const float w = plan.room_west;
    const float lift = plan.lift_x;
    // The room's nodes keep to its south half, clear of the outdoor corner;
    // the corridor's keep to its south side, clear of the props down its middle.
    // PathNode2 and PathNode3 face each other across the rotated crate.
    const std::array<Node, 11> nodes{{
        {"PathNode0", "PathNode", w + 192.0f, -160.0f, z},
        {"PathNode1", "PathNode", lift - 256.0f, -160.0f, z},
        {"PathNode2", "PathNode", lift - 80.0f, -16.0f, z},
        {"PathNode3", "PathNode", lift + 112.0f, -208.0f, z},
        {"LiftTop", "PathNode", lift, 0.0f, plan.floor_z + LIFT_TOP + NODE_HEIGHT},
        {"LiftPad", "UTJumppad", lift - 176.0f, -16.0f, z},
        {"Doorway", "PathNode", w + 64.0f, -90.0f, z},
        {"Corridor0", "PathNode", w - 192.0f, -90.0f, z},
        {"Corridor1", "PathNode", w - 448.0f, -90.0f, z},
        {"Corridor2", "PathNode", w - 704.0f, -90.0f, z},
        {"Corridor3", "PathNode", w - 896.0f, -90.0f, z},
    }};
    // The pad throws onto the lift's top (listed before it, so the pad can
    // name it); it needs no reach spec of its own up there.
    constexpr std::size_t lift_top = 4, pad = 5;
    std::array<std::int32_t, nodes.size()> refs{};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        auto properties = level.properties();
        properties.add_vector("Location", node.x, node.y, node.z);
        if (std::string(node.class_name) == "UTJumppad") {
            properties.add_vector("JumpVelocity", 150.0f, 0.0f, 600.0f)
                .add_object("JumpTarget", refs[lift_top])
                .add_float("CollisionRadius", 40.0f)
                .add_float("CollisionHeight", 43.0f);
        }
        refs[i] = level.actor(node.class_name, node.name, properties);
    }
    const auto distance = [&](std::size_t a, std::size_t b) {
        return std::hypot(nodes[a].x - nodes[b].x, nodes[a].y - nodes[b].y, nodes[a].z - nodes[b].z);
    };
    const std::array<std::array<std::size_t, 2>, 9> both_ways{{
        {0, 1}, {1, 2}, {2, 3}, {1, pad}, {0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10},
    }};
    int count = 0;
    for (const auto& [a, b] : both_ways) {
        link(level, "ReachSpec" + std::to_string(count++), refs[a], refs[b], distance(a, b));
        link(level, "ReachSpec" + std::to_string(count++), refs[b], refs[a], distance(a, b));
    }
    // Down from the lift's top to the pad.
    link(level, "ReachSpec" + std::to_string(count++), refs[lift_top], refs[pad], distance(lift_top, pad));

    auto kicker = level.properties();
    kicker.add_vector("Location", lift - 384.0f, 128.0f, z)
        .add_vector("KickVelocity", 0.0f, 0.0f, 800.0f)
        .add_bool("bKillVelocity", true)
        .add_float("CollisionRadius", 48.0f);
    level.actor("xKicker", "Kicker0", kicker);
    return {refs[0], {nodes[0].x, nodes[0].y, nodes[0].z}};
}

} // namespace havenrun::sample

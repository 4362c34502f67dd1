#pragma once
// The AI path network of a map package: the navigation points that reach specs
// link, the links themselves, and their split into connected groups. Values
// stay in served-game units.
#include "pkg_assets/package.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pkg_assets::nav {

struct NavPoint {
    std::string name;
    std::string class_name;
    std::size_t export_index = 0;
    glm::vec3 location{};
};

struct NavReachSpec {
    std::size_t start = 0;  // position in NavData::points
    std::size_t end = 0;
    float distance = 0.0f;
    float collision_radius = 0.0f;
    float collision_height = 0.0f;
    std::uint32_t reach_flags = 0;  // bit 8 also set for forced links
    bool forced = false;
    bool pruned = false;
};

struct NavData {
    std::vector<NavPoint> points;
    std::vector<NavReachSpec> reach_specs;
    std::uint32_t skipped = 0;  // unusable ReachSpec data
    std::uint32_t deleted = 0;  // an end is not an actor of the level
};

struct NavGroups {
    std::vector<std::uint32_t> sizes;           // largest first
    std::vector<std::uint32_t> group_of_point;  // per point, its index in sizes
};

// Points being collected, with their positions by export index.
struct PointTable {
    std::vector<NavPoint> points;
    std::unordered_map<std::size_t, std::size_t> position_of_export;
};

NavData read_reach_specs(const package::Package& package);
// Position of the export's point, adding it when it has a Location; none otherwise.
std::optional<std::size_t> nav_point(PointTable& table, const package::Package& package, std::size_t export_index);
NavGroups connected_groups(const NavData& data);

} // namespace pkg_assets::nav

// Which zone a point lies in, and the baked vertex colours of static mesh
// instances.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/properties.hpp"
#include "asset_try.hpp"

#include <fmt/format.h>

namespace pkg_assets::bsp {

namespace {
// Bounds what a damaged count can ask for: at four bytes a colour, at most 4,000,000 bytes are
// requested.
constexpr std::uint32_t max_instance_colours = 1000000;
}

// Walks down from node 0, taking at each node the side of the plane the point is on; a point
// exactly on the plane goes to the front. Zone 0 is also the answer for an empty tree and for a
// walk that fails.
std::uint8_t point_zone(std::span<const BspNode> nodes, std::uint32_t zone_count, const glm::vec3& point)
{
    // A walk longer than the node count means a cycle in bad data.
    std::size_t budget = nodes.empty() ? 1 : nodes.size();
    std::size_t current = 0;
    // A child index past the last node ends the loop and gives zone 0.
    while (current < nodes.size()) {
        const BspNode& node = nodes[current];
        const float d = node.plane.x * point.x + node.plane.y * point.y + node.plane.z * point.z;
        // Unordered comparisons (NaN) take the front side.
        const bool front = !(node.plane.w > d);
        const std::int32_t child = front ? node.front : node.back;
        // A negative child means there is no further node on this side, so the node's own zone for
        // that side is the answer.
        if (child < 0) {
            if (zone_count == 0)
                return 0;
            return front ? node.zone_front : node.zone_back;
        }
        // With 3 nodes the third step down gives up, since a walk without repeats must have ended
        // at the third node.
        if (--budget == 0)
            return 0;
        current = static_cast<std::size_t>(child);
    }
    return 0;
}

std::uint8_t point_zone(const BspModel& model, const glm::vec3& point)
{
    return point_zone(model.nodes, model.zone_count, point);
}

reader::Result<std::vector<std::array<std::uint8_t, 4>>> read_instance_colors(const Package& package,
                                                                               std::size_t export_index)
{
    ASSET_TRY_ASSIGN(auto list, properties::export_properties(package, export_index));
    ByteReader in(package::export_data(package, export_index));
    // The colours are stored straight after the object's property list.
    ASSET_TRY(reader::seek(in, list.end));
    ASSET_TRY_ASSIGN(auto count, reader::read_compact_index(in));
    // The cast makes a negative count huge, so one test refuses both kinds: -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(count) > max_instance_colours)
        return std::unexpected(in.error(fmt::format("implausible colour count {}", count)));
    const std::size_t bytes = static_cast<std::size_t>(count) * 4;
    ASSET_TRY_ASSIGN(auto data, reader::read_bytes(in, bytes));  // fails before anything is allocated
    std::vector<std::array<std::uint8_t, 4>> colours(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    return colours;
}

} // namespace pkg_assets::bsp

// Reach specs link navigation points; a point exists here only because a
// readable link names it.
#include "pkg_assets/nav.hpp"
#include "pkg_assets/level.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"

#include <algorithm>
#include <numeric>
#include <variant>

namespace pkg_assets::nav {
namespace {

using package::ObjectRef;
using package::Package;
using properties::PropertyList;

// Looks up element 0 of the named property. The pointer refers into the list, so the list must
// outlive it.
const properties::PropertyValue* value_of(const PropertyList& list, const Package& package, std::string_view name)
{
    const properties::Property* found = properties::find_property_at(list, package, name, 0);
    return found ? &found->value : nullptr;
}

// An Object property that names an export of this package.
std::optional<std::size_t> export_ref(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = value_of(list, package, name);
    const auto* object = value ? std::get_if<properties::Object>(value) : nullptr;
    // Null references, imports and out-of-range indices are all rejected, so callers can index
    // package.exports with the result directly.
    if (!object || !object->ref.is_export() || object->ref.index >= package.exports.size())
        return std::nullopt;
    return object->ref.index;
}

// Float, Int or Byte as f32; anything else 0.
float number(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = value_of(list, package, name);
    if (!value)
        return 0.0f;
    if (const auto* f = std::get_if<properties::Float>(value))
        return f->value;
    if (const auto* i = std::get_if<properties::Int>(value))
        return static_cast<float>(i->value);
    if (const auto* b = std::get_if<properties::Byte>(value))
        return static_cast<float>(b->value);
    return 0.0f;
}

// Only a Bool property that is set counts; a missing property or one of another type reads as
// false.
bool boolean(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = value_of(list, package, name);
    const auto* b = value ? std::get_if<properties::Bool>(value) : nullptr;
    return b && b->value;
}

// Tests for a null class reference first, so the class name is looked up only for exports that
// have one.
bool is_reach_spec(const Package& package, std::size_t index)
{
    return !package.exports[index].class_ref.is_null() && package::export_class_name(package, index) == "ReachSpec";
}

// Level membership of both ends; passes every link when the actor list failed to decode.
bool ends_are_level_actors(const Package& package, std::size_t start, std::size_t end)
{
    const package::LevelRecord& record = package::level_actor_slice(package);
    if (!record)
        return true;
    return record->actor_set.contains(start) && record->actor_set.contains(end);
}

// Result of reading one link. The spec holds data only when the kind is Kept; the other kinds
// carry an empty one and serve just for counting.
struct ReadOutcome {
    enum class Kind { Kept, Skipped, Deleted } kind;
    NavReachSpec spec;
};

// Skipped means that the link or one of its ends could not be read; Deleted means that both ends
// were named but at least one is not in the level's actor set.
ReadOutcome read_link(PointTable& table, const Package& package, std::size_t index)
{
    const auto list = properties::export_properties(package, index);
    if (!list)
        return {ReadOutcome::Kind::Skipped, {}};
    const auto start = export_ref(*list, package, "Start");
    const auto end = export_ref(*list, package, "End");
    if (!start || !end)
        return {ReadOutcome::Kind::Skipped, {}};
    // This test comes before the points are looked up, so a deleted link adds no points to the
    // table.
    if (!ends_are_level_actors(package, *start, *end))
        return {ReadOutcome::Kind::Deleted, {}};
    const auto start_point = nav_point(table, package, *start);
    const auto end_point = nav_point(table, package, *end);
    if (!start_point || !end_point)
        return {ReadOutcome::Kind::Skipped, {}};

    NavReachSpec spec;
    // Ends are stored as positions in the point table, not as export indices.
    spec.start = *start_point;
    spec.end = *end_point;
    spec.forced = boolean(*list, package, "bForced");
    spec.distance = number(*list, package, "Distance");
    spec.collision_radius = number(*list, package, "CollisionRadius");
    spec.collision_height = number(*list, package, "CollisionHeight");
    // Bit 256 always ends up set on a forced link, even if the stored flags lack it: flags of 3
    // become 259.
    spec.reach_flags = saturating_cast<std::uint32_t>(number(*list, package, "reachFlags")) | (spec.forced ? 256u : 0u);
    // Read as a number, so any nonzero Byte, Int or Float marks the link as pruned.
    spec.pruned = number(*list, package, "bPruned") != 0.0f;
    return {ReadOutcome::Kind::Kept, spec};
}

// Root of a point, halving the path on the way.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t point)
{
    // A root is its own parent. On the chain 3, 2, 1, 0, a search from 3 points 3 at 1, moves to 1
    // and then reaches 0, leaving a shorter path for the next search.
    while (parent[point] != point) {
        parent[point] = parent[parent[point]];
        point = parent[point];
    }
    return point;
}

} // namespace

// Returns the point's position in the table, adding the point on first use, so links that share an
// end share one entry. An export without readable properties or a Location vector gives nullopt
// and adds nothing.
std::optional<std::size_t> nav_point(PointTable& table, const Package& package, std::size_t export_index)
{
    if (const auto known = table.position_of_export.find(export_index); known != table.position_of_export.end())
        return known->second;
    const auto list = properties::export_properties(package, export_index);
    if (!list)
        return std::nullopt;
    const auto* value = value_of(*list, package, "Location");
    const auto* location = value ? std::get_if<properties::Vector>(value) : nullptr;
    if (!location)
        return std::nullopt;
    NavPoint point;
    point.name = std::string(package::export_name(package, export_index));
    point.class_name = std::string(package::export_class_name(package, export_index));
    point.export_index = export_index;
    point.location = {location->x, location->y, location->z};
    table.points.push_back(std::move(point));
    // Must follow the push_back, since the position is taken from the new size. Entries are only
    // appended, so positions already handed out stay valid.
    table.position_of_export.emplace(export_index, table.points.size() - 1);
    return table.points.size() - 1;
}

// One table serves the whole pass, so points appear in the order in which links first name them,
// with a link's start before its end.
NavData read_reach_specs(const Package& package)
{
    NavData data;
    PointTable table;
    for (std::size_t index = 0; index < package.exports.size(); ++index) {
        if (!is_reach_spec(package, index))
            continue;
        const ReadOutcome outcome = read_link(table, package, index);
        switch (outcome.kind) {
        case ReadOutcome::Kind::Kept:
            data.reach_specs.push_back(outcome.spec);
            break;
        case ReadOutcome::Kind::Skipped:
            ++data.skipped;
            break;
        case ReadOutcome::Kind::Deleted:
            ++data.deleted;
            break;
        }
    }
    // Moving the vector keeps its order, so the start and end positions in the specs index
    // data.points directly.
    data.points = std::move(table.points);
    return data;
}

// Groups points joined by links, ignoring link direction, with a union-find over point positions.
// Links 0-1, 1-2 and 3-4 over five points give sizes 3 and 2 and group numbers 0, 0, 0, 1, 1. A
// point without links forms a group of its own.
NavGroups connected_groups(const NavData& data)
{
    const std::size_t count = data.points.size();
    std::vector<std::size_t> parent(count);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const NavReachSpec& link : data.reach_specs) {
        // Guards the parent array, because NavData can be passed in with links that do not match
        // its points.
        if (link.start >= count || link.end >= count)
            continue;
        const std::size_t start_root = find_root(parent, link.start);
        const std::size_t end_root = find_root(parent, link.end);
        // If both ends already share a root, this assigns the root to itself and changes nothing.
        parent[start_root] = end_root;
    }
    // Roots are final only once every link has been merged, so members are counted in a separate
    // pass. Counts are nonzero at roots alone, which is how the roots are picked out below.
    std::vector<std::size_t> root_of(count);
    std::vector<std::uint32_t> members(count, 0);
    for (std::size_t point = 0; point < count; ++point) {
        root_of[point] = find_root(parent, point);
        ++members[root_of[point]];
    }
    std::vector<std::size_t> roots;
    for (std::size_t point = 0; point < count; ++point)
        if (members[point] > 0)
            roots.push_back(point);
    // Group 0 is the largest. The stable sort keeps groups of equal size in ascending order of
    // root position, so the numbering is repeatable.
    std::stable_sort(roots.begin(), roots.end(),
                     [&](std::size_t a, std::size_t b) { return members[a] > members[b]; });

    NavGroups groups;
    // Maps a root to its group number. Entries for other points stay 0 and are never read, because
    // lookups go through root_of.
    std::vector<std::uint32_t> group_of_root(count, 0);
    for (std::size_t g = 0; g < roots.size(); ++g) {
        groups.sizes.push_back(members[roots[g]]);
        group_of_root[roots[g]] = static_cast<std::uint32_t>(g);
    }
    groups.group_of_point.reserve(count);
    for (std::size_t point = 0; point < count; ++point)
        groups.group_of_point.push_back(group_of_root[root_of[point]]);
    return groups;
}

} // namespace pkg_assets::nav

/*
 * Checks the navigation network once per map load: each link is walked with a zed-sized probe, the
 * links that fail are dropped, and the result goes to the event log. check_links_once picks the
 * frame and hands prune_unwalkable_links a lookup for entity names; the groups are counted
 * afterwards, on the pruned network, so they show what is still connected. A probe's failure text
 * is used twice: it is logged, and it is parsed for the position from which a second sweep looks
 * for the blocker. The plugin ties the check to the network resource and its reset at unload.
 */
#include "world/nav_links.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"
#include "world/nav_sweep.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

namespace world::nav {
namespace {

// The probe of a zed: 26 units across, 44 units half height (served-game units).
constexpr float PROBE_RADIUS = 26.0f;
constexpr float PROBE_HALF_HEIGHT = 44.0f;
// The same value as POINT_ARRIVAL in nav_route.cpp, so a kept link was walked as close to its end
// as a route's own probe to a point must come.
constexpr float PROBE_ARRIVAL = 24.0f;
// What looks for the blocker past a failure: a slightly larger cylinder, 64 units ahead.
constexpr physics::Cylinder BLOCKER_PROBE{0.52f, 0.88f};
constexpr float BLOCKER_REACH = 1.28f;
// Limits the summary line only; each dropped link still gets its own event.
constexpr std::size_t EXAMPLES = 6;
constexpr std::size_t LOGGED_GROUPS = 12;

// The result is a view into the caller's text. Text of blanks alone comes back empty, which
// whole_number then refuses.
std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A float only if the text is a number from end to end: "12.5" gives 12.5, "12.5x" gives none.
std::optional<float> whole_number(std::string_view text)
{
    // from_chars takes no leading plus, so one is removed here. "+-5" keeps its plus and therefore
    // fails instead of being read as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The served-game position a failure text names after " at (", in engine
// units; none unless it holds exactly three numbers.
std::optional<glm::vec3> failure_point(std::string_view failure)
{
    constexpr std::string_view marker = " at (";
    const std::size_t at = failure.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view inside = failure.substr(at + marker.size());
    // Without a closing bracket find returns npos, and the rest of the text is kept.
    inside = inside.substr(0, inside.find(')'));
    std::vector<float> numbers;
    // A piece that is not a number is left out rather than ending the loop, so "1, x, 3" yields
    // two numbers and fails the count below.
    while (true) {
        const std::size_t comma = inside.find(',');
        if (const auto number = whole_number(trim(inside.substr(0, comma))))
            numbers.push_back(*number);
        if (comma == std::string_view::npos)
            break;
        inside.remove_prefix(comma + 1);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    return map::engine_point({numbers[0], numbers[1], numbers[2]});
}

// " hit=NAME normal_up=N" for what stands a little ahead of the failure
// towards the link's end; empty when nothing does.
std::string blocker_text(const physics::PhysicsWorld& physics, std::string_view failure, glm::vec3 end,
                         const std::function<std::string(core::Entity)>& name_of)
{
    const auto from = failure_point(failure);
    if (!from)
        return {};
    // The height is dropped so that the sweep runs level, even when the link climbs or falls.
    const glm::vec3 towards(end.x - from->x, 0.0f, end.z - from->z);
    const float length = glm::length(towards);
    // A link end straight above or below the failure leaves no direction to sweep in, and dividing
    // by that length would give NaN. The negated test also catches a length that is already NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return {};
    // The same layers as the walking probe uses, so the sweep looks among the things the walk
    // could have met.
    const SweepContext context{physics, {LINK_PROBE_LAYERS, {}}, BLOCKER_PROBE};
    const auto hit = sweep_cylinder(context, *from, towards / length, BLOCKER_REACH);
    if (!hit)
        return {};
    // A wall's normal may lean a hair below level: it still prints as level.
    std::string up = fmt::format("{:.2f}", hit->normal.y);
    if (up == "-0.00")
        up = "0.00";
    return fmt::format(" hit={} normal_up={}", name_of(hit->entity), up);
}

// Both ends must match: a link from a pad's point to anywhere but its target is probed like the
// others.
bool pad_link(const NavNetwork& network, std::uint32_t from, std::uint32_t to)
{
    return std::ranges::any_of(network.jump_pads,
                               [&](const JumpPad& pad) { return pad.point == from && pad.target == to; });
}

} // namespace

// Each point's list is rebuilt from the links that pass, so their order is kept. A dropped link
// leaves one line in `unwalkable`, made of both names, the probe's error and the blocker if one
// was found.
LinkCheck prune_unwalkable_links(const physics::PhysicsWorld& physics, NavNetwork& network,
                                 const std::function<std::string(core::Entity)>& name_of)
{
    const physics::QueryFilter filter{LINK_PROBE_LAYERS, {}};
    LinkCheck check;
    for (std::uint32_t from = 0; from < network.links.size() && from < network.points.size(); ++from) {
        std::vector<NavLink> kept;
        for (const NavLink& link : network.links[from]) {
            // A link to a point that does not exist disappears without being counted or logged.
            if (link.to >= network.points.size())
                continue;
            const NavPoint& start = network.points[from];
            const NavPoint& end = network.points[link.to];
            // Asked before the probe, because a pad throws the pawn to its target and the way
            // there need not be walkable.
            if (pad_link(network, from, link.to)) {
                kept.push_back(link);
                continue;
            }
            const auto walked = probe_walk(physics, filter,
                                           {start.location, end.location, PROBE_ARRIVAL, PROBE_RADIUS, PROBE_HALF_HEIGHT});
            if (walked) {
                kept.push_back(link);
                continue;
            }
            check.unwalkable.push_back(fmt::format("{}->{}:{}{}", havenrun::field_value(start.name),
                                                   havenrun::field_value(end.name), walked.error(),
                                                   blocker_text(physics, walked.error(), end.location, name_of)));
        }
        // Pad links were kept too, so they count as walkable without a probe.
        check.walkable += kept.size();
        // Replaced only after the inner loop, which is still reading the old list until then.
        network.links[from] = std::move(kept);
    }
    return check;
}

// Floods outwards from each point that has no group yet. With four points and the links 0->1 and
// 2->1, the flood from 0 reaches 1, then 2 through the incoming list, and point 3 stays alone: the
// sizes are 3 and 1.
std::vector<std::uint32_t> link_groups(const NavNetwork& network)
{
    const std::size_t count = network.points.size();
    // Who links to each point, each linking point once, in index order.
    std::vector<std::vector<std::uint32_t>> incoming(count);
    // `from` only rises, so a repeated link can only match the last entry, and looking at that one
    // is enough to keep out duplicates.
    for (std::uint32_t from = 0; from < count && from < network.links.size(); ++from)
        for (const NavLink& link : network.links[from])
            if (link.to < count && (incoming[link.to].empty() || incoming[link.to].back() != from))
                incoming[link.to].push_back(from);

    constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<std::uint32_t> group(count, NONE);
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> stack;
    for (std::uint32_t first = 0; first < count; ++first) {
        if (group[first] != NONE)
            continue;
        const auto current = static_cast<std::uint32_t>(sizes.size());
        sizes.push_back(0);
        group[first] = current;
        stack.push_back(first);
        // A point gets its group when it is pushed, not when it is popped. Otherwise two
        // neighbours could push it twice and it would be counted twice.
        const auto visit = [&](std::uint32_t neighbour) {
            if (group[neighbour] == NONE) {
                group[neighbour] = current;
                stack.push_back(neighbour);
            }
        };
        while (!stack.empty()) {
            const std::uint32_t point = stack.back();
            stack.pop_back();
            ++sizes[current];
            if (point < network.links.size())
                for (const NavLink& link : network.links[point])
                    if (link.to < count)
                        visit(link.to);
            for (const std::uint32_t from : incoming[point])
                visit(from);
        }
    }
    std::ranges::stable_sort(sizes, std::greater<>{});
    return sizes;
}

// The counts always cover everything; only the examples and the listed group sizes are cut short.
void log_link_check(const LinkCheck& check, double seconds, const std::vector<std::uint32_t>& groups)
{
    const std::vector<std::string> examples(check.unwalkable.begin(),
                                            check.unwalkable.begin() +
                                                static_cast<std::ptrdiff_t>(std::min(EXAMPLES, check.unwalkable.size())));
    havenrun::write_event("nav_link_check",
                          fmt::format("walkable={} not_walkable={} seconds={:.2f} examples=[{}]", check.walkable,
                                      check.unwalkable.size(), seconds, fmt::join(examples, " | ")));
    for (const std::string& line : check.unwalkable)
        havenrun::write_event("nav_link_unwalkable", line);
    std::vector<std::string> sizes;
    for (std::size_t i = 0; i < std::min(LOGGED_GROUPS, groups.size()); ++i)
        sizes.push_back(std::to_string(groups[i]));
    havenrun::write_event("nav_groups",
                          fmt::format("groups={} sizes={}", groups.size(), pkg_assets::text::list(sizes)));
}

void check_links_once(core::Res<core::FrameCount> frames, core::Res<physics::PhysicsWorld> physics,
                      core::ResMut<NavNetwork> network, core::Res<map_change::MapEpoch> epoch,
                      core::Query<const core::Name&> names, core::Local<LinkCheckState> state)
{
    if (state->done_for == epoch->load)
        return;
    // The subtraction is unsigned: without the guard, a load frame ahead of the counter would wrap
    // to a huge age and start the check at once. For a load at frame 100, frames 100 to 104 return
    // below and 105 is the first that can go on.
    const std::uint32_t since = frames->value >= epoch->frame ? frames->value - epoch->frame : 0;
    if (since <= 4 || network.read().points.empty())
        return;
    // Set only once there are points, so a network that is filled late is still checked when it
    // arrives.
    state->done_for = epoch->load;

    const auto started = std::chrono::steady_clock::now();
    const LinkCheck check = prune_unwalkable_links(*physics, *network, [&](core::Entity entity) {
        const core::Name* name = names.get(entity);
        return name ? havenrun::field_value(name->value) : std::string("unnamed");
    });
    // Taken before link_groups runs, so the logged time covers the probing alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log_link_check(check, seconds, link_groups(network.read()));
}

void NavPlugin::build(core::App& app) const
{
    app.init_resource<NavNetwork>();
    // An emptied network also holds check_links_once back until the next level has points.
    map_change::reset_on_map_unload<NavNetwork>(app);
    map_change::report_level_count<NavNetwork>(app, map_change::LevelCount::nav_points,
                                               [](const NavNetwork& network) { return network.points.size(); });
    app.add_systems(core::Update, check_links_once);
}

} // namespace world::nav

/*
 * Builds the graph that zeds walk from a level's navigation data, adds jump pads and kickers to
 * it, and answers where they launch a body and how fast. log_nav_loaded has to come first, because
 * load_jump_pads finds pads by point name and adds links to the lists made there. Pads and kickers
 * share one index range, pads first, which the lookup, name and velocity functions all read the
 * same way. Positions and velocities are kept in engine space, while link costs, radii and heights
 * stay in served-game units. The last two functions are separate readers of single level settings.
 */
#include "world/nav.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace world::nav {
namespace {

namespace properties = pkg_assets::properties;
using pkg_assets::package::Package;
using world::map::engine_point;

// Reach flags a zed may take: walking, jumping, ladders and forced links.
constexpr std::uint32_t ZED_REACH_FLAGS = 0x119;
// The least reach-spec size a zed fits through (served-game units).
constexpr float ZED_LINK_RADIUS = 24.0f;
constexpr float ZED_LINK_HEIGHT = 44.0f;

// A cost of at least 1; NaN counts as nothing and gives 1.
float link_cost(float distance)
{
    // A comparison with NaN is false and so gives 1; std::max(distance, 1.0f) would pass the NaN
    // on into path costs.
    return distance >= 1.0f ? distance : 1.0f;
}

bool usable(const pkg_assets::nav::NavReachSpec& spec)
{
    // One flag outside the mask rules a spec out, even beside allowed ones: 0x009 passes, but
    // 0x00B leaves 0x002 over and fails.
    return (spec.reach_flags & ~ZED_REACH_FLAGS) == 0 && spec.collision_radius >= ZED_LINK_RADIUS &&
           spec.collision_height >= ZED_LINK_HEIGHT && !spec.pruned;
}

// Takes the first entries in the order given and doesn't sort, so "largest" in nav_loaded depends
// on the order in which connected_groups lists the sizes.
std::string size_list(const std::vector<std::uint32_t>& sizes, std::size_t at_most)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < std::min(at_most, sizes.size()); ++i)
        items.push_back(std::to_string(sizes[i]));
    return pkg_assets::text::list(items);
}

// The tagged properties of one level actor, read at array index 0; a value
// of another type than asked for counts as missing.
struct ActorProperties {
    // Only a reference, so the package must outlive this object; the property list is owned.
    const Package& level;
    properties::PropertyList list;

    // The pointer leads into `list` and is valid only as long as this object. Null means either
    // missing or of another type.
    template <class T>
    const T* get(std::string_view name) const
    {
        const properties::Property* found = properties::find_property_at(list, level, name, 0);
        return found ? std::get_if<T>(&found->value) : nullptr;
    }
    float real(std::string_view name, float fallback) const
    {
        const auto* value = get<properties::Float>(name);
        return value ? value->value : fallback;
    }
    bool flag(std::string_view name) const
    {
        const auto* value = get<properties::Bool>(name);
        return value && value->value;
    }
    glm::vec3 vector(std::string_view name) const
    {
        const auto* value = get<properties::Vector>(name);
        return value ? glm::vec3(value->x, value->y, value->z) : glm::vec3(0.0f);
    }
};

// The first match wins and case is ignored. The result is an index into `points`, and so into
// `links` too.
std::optional<std::uint32_t> point_named(const NavNetwork& network, std::string_view name)
{
    for (std::size_t i = 0; i < network.points.size(); ++i)
        if (properties::eq_ignore_case(network.points[i].name, name))
            return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

// Adding 0.0f turns negative zero into plain zero, so the log doesn't print "-0" for it.
std::string served_triple(glm::vec3 served)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", served.x + 0.0f, served.y + 0.0f, served.z + 0.0f);
}

// A pad with its velocity and target whose own and target points exist; its
// link is added unless the reach specs already hold one.
void add_jump_pad(NavNetwork& network, const ActorProperties& actor, std::string_view name,
                  std::vector<std::string>& lines)
{
    const auto* velocity = actor.get<properties::Vector>("JumpVelocity");
    const auto* target_ref = actor.get<properties::Object>("JumpTarget");
    if (!velocity || !target_ref)
        return;
    const auto point = point_named(network, name);
    const auto target = point_named(network, pkg_assets::package::name(actor.level, target_ref->ref));
    if (!point || !target)
        return;
    // The velocity goes through the same conversion as a position, which is right only while
    // engine_point scales and swaps axes without adding an offset.
    const JumpPad pad{*point, *target, engine_point({velocity->x, velocity->y, velocity->z}),
                      actor.real("CollisionRadius", 40.0f), actor.real("CollisionHeight", 43.0f)};
    network.jump_pads.push_back(pad);
    // Relies on `links` having one entry per point, as log_nav_loaded sets it up.
    std::vector<NavLink>& links = network.links[pad.point];
    if (std::ranges::none_of(links, [&](const NavLink& link) { return link.to == pad.target; })) {
        // Point locations are in engine units; dividing by unit_scale gives served-game units
        // again, so the cost compares with those taken from reach specs.
        const float distance =
            glm::length(network.points[pad.target].location - network.points[pad.point].location) / map::unit_scale;
        links.push_back({pad.target, link_cost(distance)});
    }
    lines.push_back(fmt::format("{}->{} up={:.0f} radius={}", havenrun::field_value(network.points[pad.point].name),
                                havenrun::field_value(network.points[pad.target].name), velocity->z,
                                pkg_assets::text::plain(pad.radius)));
}

// A kicker that kicks every pawn the same way; others are logged and left out.
void add_kicker(NavNetwork& network, const ActorProperties& actor, std::string_view name,
                std::vector<std::string>& lines)
{
    // A kicker that names no class counts as kicking pawns and is kept.
    const auto* kicked = actor.get<properties::Name>("KickedClasses");
    const std::string kicked_class =
        kicked ? std::string(pkg_assets::package::name_text(actor.level, kicked->index)) : "Pawn";
    const bool randomize = actor.flag("bRandomize");
    if (randomize ||
        !(properties::eq_ignore_case(kicked_class, "actor") || properties::eq_ignore_case(kicked_class, "pawn"))) {
        havenrun::write_event("nav_kicker_skipped", fmt::format("name={} kicked_classes={} randomize={}",
                                                                havenrun::field_value(name),
                                                                havenrun::field_value(kicked_class), randomize));
        return;
    }
    // The raw values are kept for the log line; the stored kicker gets the converted ones.
    const glm::vec3 location = actor.vector("Location");
    const glm::vec3 kick = actor.vector("KickVelocity");
    const Kicker kicker{std::string(name),
                        engine_point(location),
                        actor.real("CollisionRadius", 40.0f),
                        actor.real("CollisionHeight", 40.0f),
                        engine_point(kick),
                        actor.flag("bKillVelocity")};
    lines.push_back(fmt::format("name={} at_gu={} radius={} height={} kick_gu={} kill_velocity={}",
                                havenrun::field_value(kicker.name), served_triple(location),
                                pkg_assets::text::plain(kicker.radius), pkg_assets::text::plain(kicker.height),
                                served_triple(kick), kicker.kill_velocity));
    network.kickers.push_back(kicker);
}

// Tests an upright cylinder: `height` reaches that far both above and below the centre, and y is
// up in engine space. The points are in engine units, radius and height in served-game units. The
// edge is outside, so with radius 40 a point 39 away is in and one 40 away is not.
bool strictly_inside(glm::vec3 point, glm::vec3 centre, float radius, float height)
{
    const float across = std::hypot(point.x - centre.x, point.z - centre.z) / map::unit_scale;
    const float up = std::abs(point.y - centre.y) / map::unit_scale;
    return across < radius && up < height;
}

} // namespace

// Points keep the order of `data.points`, because reach specs refer to them by index. Leaving one
// out would make the links lead to wrong points.
NavNetwork log_nav_loaded(const pkg_assets::nav::NavData& data)
{
    NavNetwork network;
    network.points.reserve(data.points.size());
    for (const pkg_assets::nav::NavPoint& point : data.points)
        network.points.push_back({point.name, engine_point(point.location)});
    network.links.resize(network.points.size());
    std::size_t usable_links = 0;
    for (const pkg_assets::nav::NavReachSpec& spec : data.reach_specs) {
        // Checking both ends here lets later code follow a link without testing its index again.
        if (!usable(spec) || spec.start >= network.points.size() || spec.end >= network.points.size())
            continue;
        network.links[spec.start].push_back({static_cast<std::uint32_t>(spec.end), link_cost(spec.distance)});
        ++usable_links;
    }
    network.extra_cost.assign(network.points.size(), 0.0f);
    // The groups are worked out from the full data, not from the usable links kept above, so the
    // two figures in the log needn't agree.
    const pkg_assets::nav::NavGroups groups = pkg_assets::nav::connected_groups(data);
    havenrun::write_event("nav_loaded",
                          fmt::format("points={} reachspecs={} deleted_reachspecs={} usable_links={} groups={} largest={}",
                                      data.points.size(), data.reach_specs.size(), data.deleted, usable_links,
                                      groups.sizes.size(), size_list(groups.sizes, 3)));
    return network;
}

NavNetwork load_jump_pads(NavNetwork network, const Package& level)
{
    // Clearing both lists lets a network be passed in again without doubling its pads. Links added
    // for pads earlier stay, but add_jump_pad doesn't add a second one to the same target.
    network.jump_pads.clear();
    network.kickers.clear();
    std::vector<std::string> pads;
    std::vector<std::string> kickers;
    for (const std::size_t index : pkg_assets::package::level_actors(level)) {
        if (index >= level.exports.size())
            continue;
        const std::string class_name = properties::lower_ascii(pkg_assets::package::export_class_name(level, index));
        const bool kicker = class_name == "xkicker";
        // Kickers need the exact class name, while a pad may be of any class whose name ends in
        // "jumppad". The name was lowered first, so case doesn't matter.
        if (!kicker && !class_name.ends_with("jumppad"))
            continue;
        auto list = properties::export_properties(level, index);
        if (!list)
            continue;
        const ActorProperties actor{level, std::move(*list)};
        const std::string_view name = pkg_assets::package::export_name(level, index);
        if (kicker)
            add_kicker(network, actor, name, kickers);
        else
            add_jump_pad(network, actor, name, pads);
    }
    // Written even when no pad was found, as "pads=[]"; kickers get one line each.
    havenrun::write_event("nav_jump_pads", fmt::format("pads=[{}]", fmt::join(pads, " ")));
    for (const std::string& line : kickers)
        havenrun::write_event("nav_kicker", line);
    return network;
}

// Returns the first hit, so a pad wins over a kicker that overlaps it. Kicker indices follow the
// pads: with 3 pads, kicker 1 is returned as 4. The margins widen the cylinder and are in
// served-game units.
std::optional<SpecialIndex> touching_jump_pad(const NavNetwork& network, glm::vec3 point, float radius_margin,
                                              float height_margin)
{
    for (std::size_t i = 0; i < network.jump_pads.size(); ++i) {
        const JumpPad& pad = network.jump_pads[i];
        if (pad.point < network.points.size() &&
            strictly_inside(point, network.points[pad.point].location, pad.radius + radius_margin,
                            pad.height + height_margin))
            return static_cast<SpecialIndex>(i);
    }
    for (std::size_t i = 0; i < network.kickers.size(); ++i) {
        const Kicker& kicker = network.kickers[i];
        if (strictly_inside(point, kicker.location, kicker.radius + radius_margin, kicker.height + height_margin))
            return static_cast<SpecialIndex>(network.jump_pads.size() + i);
    }
    return std::nullopt;
}

// Expects an index that touching_jump_pad returned for this same network, as the kicker range
// isn't checked. The reference points into the network and lasts no longer than its lists stay
// unchanged.
const std::string& special_node_name(const NavNetwork& network, SpecialIndex index)
{
    if (index < network.jump_pads.size())
        return network.points[network.jump_pads[index].point].name;
    return network.kickers[index - network.jump_pads.size()].name;
}

// A pad replaces the velocity completely. A kicker that doesn't kill velocity adds its kick to the
// horizontal motion but still sets the upward speed: horizontal (2, 1) with kick (0, 5, 3) gives
// (2, 5, 4). The second part of `horizontal` is engine z.
glm::vec3 launch_velocity(const NavNetwork& network, SpecialIndex index, glm::vec2 horizontal)
{
    if (index < network.jump_pads.size())
        return network.jump_pads[index].velocity;
    const Kicker& kicker = network.kickers[index - network.jump_pads.size()];
    if (kicker.kill_velocity)
        return kicker.kick_velocity;
    return {horizontal.x + kicker.kick_velocity.x, kicker.kick_velocity.y, horizontal.y + kicker.kick_velocity.z};
}

std::optional<EmitSound> level_emit_sound(const pkg_assets::package::Package& level,
                                          const pkg_assets::properties::PropertyList& element)
{
    namespace properties = pkg_assets::properties;
    const auto* sound = properties::find_property(element, level, "EmitSound");
    const auto* ref = sound ? std::get_if<properties::Object>(&sound->value) : nullptr;
    // Only a sound imported from another package is accepted; other references give no sound.
    if (!ref || !ref->ref.is_import())
        return std::nullopt;
    std::string path = pkg_assets::package::write_object_path(level, ref->ref);
    if (path.empty())
        return std::nullopt;
    // A missing or differently typed number reads as 0 and doesn't discard the sound.
    const auto real = [&](std::string_view name) {
        const auto* found = properties::find_property(element, level, name);
        const auto* value = found ? std::get_if<properties::Float>(&found->value) : nullptr;
        return value ? value->value : 0.0f;
    };
    return EmitSound{std::move(path), real("EmitInterval"), real("EmitVariance")};
}

bool level_vision_overlay(const pkg_assets::package::Package& level, std::size_t export_index)
{
    // The class name must match exactly, case included, unlike the lowered names in
    // load_jump_pads.
    if (pkg_assets::package::export_class_name(level, export_index) != "BHSPLevelInfo")
        return false;
    const auto list = pkg_assets::properties::export_properties(level, export_index);
    if (!list)
        return false;
    const auto* found = pkg_assets::properties::find_property(*list, level, "bUseVisionOverlay");
    const auto* value = found ? std::get_if<pkg_assets::properties::Bool>(&found->value) : nullptr;
    return value && !value->value;
}

} // namespace world::nav

#pragma once
// The once-per-map check of the navigation network: every link is walked by a
// zed-sized probe, the links it cannot walk are dropped and logged with what
// blocked them, and the connected groups of what is left are logged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "world/map_change.hpp"
#include "world/nav.hpp"
#include "world/physics.hpp"

namespace world::nav {

// What the link check found.
struct LinkCheck {
    std::size_t walkable = 0;
    std::vector<std::string> unwalkable; // "from->to:failure blocker", in link order
};

// Probes every link of the network in point and link order and removes
// those the probe cannot walk; a pad's link to its own target stays unprobed.
// `name_of` names the entity behind a blocker.
LinkCheck prune_unwalkable_links(const physics::PhysicsWorld& physics, NavNetwork& network,
                                 const std::function<std::string(core::Entity)>& name_of);

// The sizes of the network's connected groups (links taken both ways),
// largest first, groups of one size in the order they were found.
std::vector<std::uint32_t> link_groups(const NavNetwork& network);

// Logs "nav_link_check", each "nav_link_unwalkable" and "nav_groups".
void log_link_check(const LinkCheck& check, double seconds, const std::vector<std::uint32_t>& groups);

// What check_links_once keeps between frames.
struct LinkCheckState {
    std::optional<std::uint32_t> done_for; // the map load already checked
};

// Prunes the network once per map, on the first frame more than four after
// its load.
void check_links_once(core::Res<core::FrameCount> frames, core::Res<physics::PhysicsWorld> physics,
                      core::ResMut<NavNetwork> network, core::Res<map_change::MapEpoch> epoch,
                      core::Query<const core::Name&> names, core::Local<LinkCheckState> state);

} // namespace world::nav

#pragma once
// The navigation of a sample map: path nodes along the room and down the
// corridor linked both ways by reach specs (one pair of them through a
// crate), a jump pad up onto the lift with its target node, and a kicker.
#include "sample_parts.hpp"

#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

#include <vector>

namespace havenrun::sample {

// The jump pad's and kicker's classes.
void add_nav_classes(std::vector<t::ScriptClass>& classes);

// Where a map's navigation goes: the room's west wall (the corridor lies
// beyond it), the lift's middle (the crates stand beside it, the rotated one
// 96 units south) and the floor's height; served-game units.
struct NavPlan {
    float room_west;
    float lift_x;
    float floor_z;
};
// A placed actor and where it stands (served-game units).
struct PlacedActor {
    std::int32_t ref = 0;
    t::Vec3 at{};
};

// Returns the first path node, by the room's west wall.
PlacedActor add_navigation(t::LevelBuilder& level, const NavPlan& plan);

} // namespace havenrun::sample

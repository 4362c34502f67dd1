#pragma once
// The sample maps' rooms: boxes of BSP sides seen from inside, and the box
// brushes volumes are shaped by.
#include "sample_parts.hpp"

#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_builder.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace havenrun::sample {

struct Box {
    t::Vec3 min;
    t::Vec3 max;
};

// A doorway in a box's west wall: its extent along y and its height.
struct Doorway {
    float y0, y1, height;
};

// How a box's sides look: textures of floor, walls and ceiling, the BSP zone
// its nodes lie in, the ceiling's surface flags, whether the light page lights
// it, a doorway in its west wall and whether its east side is left open (where
// it meets another box's doorway).
struct BoxLook {
    std::array<std::int32_t, 3> materials;
    std::uint8_t zone = 0;
    std::uint32_t ceiling_flags = 0;
    bool lit = true;
    std::optional<Doorway> west_doorway = std::nullopt;
    bool open_east = false;
    // A doorway in the east wall, and the west side left open, for rooms in a row.
    std::optional<Doorway> east_doorway = std::nullopt;
    bool open_west = false;
};

// A model of no boxes yet: the normals of the six sides, then the texture
// axes (a 64-pixel texture repeats every 256 units), and the light page.
t::ModelSpec empty_model();

// The box's inward-facing sides, each its own node and surface.
void add_box(t::ModelSpec& model, const Box& box, const BoxLook& look);

// A brush model of a box of the given half sizes around its origin.
std::int32_t box_brush(t::LevelBuilder& level, const std::string& name, const t::Vec3& half);

} // namespace havenrun::sample

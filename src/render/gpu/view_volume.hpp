#pragma once
// The view volume's tests: which draws, lights and parts of a target a view-projection can reach.
#include "render/gpu/tile_cover.hpp"
#include "render/gpu/types.hpp"

#include <array>
#include <cstdint>

namespace render::gpu {

// The six planes of the view-projection's volume (Gribb-Hartmann, Vulkan
// depth 0..1), each positive on the inside; not normalised.
std::array<glm::vec4, 6> view_planes(const glm::mat4& m);
// Whether any corner-wise part of the world box lies inside all six planes of
// the view-projection.
bool box_in_frustum(const glm::mat4& m, const Bounds& box);
// The part of a width x height target that the draw can cover, in pixels (a
// pixel's margin around its bounds' projection); all of it where the bounds
// reach behind the camera or are not trusted to hold the mesh.
ScreenRect screen_reach(const glm::mat4& view_projection, const DrawItem& draw, std::uint32_t width,
                        std::uint32_t height);
// Whether two rectangles share a pixel.
bool rects_meet(const ScreenRect& a, const ScreenRect& b);

} // namespace render::gpu

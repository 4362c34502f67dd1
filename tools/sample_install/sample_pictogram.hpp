#pragma once
// Pictures drawn from layered shapes: each layer says where it covers a cell
// (x right, y down, both -1 to 1) and in which colour; a texel is the blend
// of 4 x 4 samples, so that edges are smooth. The HUD's icons, the perks'
// icons and the characters' portraits are drawn this way.
#include "sample_parts.hpp"

#include <array>
#include <functional>
#include <vector>

namespace havenrun::sample {

// A layer of a pictogram: where it covers the cell and its colour (stored
// blue first); later layers lie on top.
struct Layer {
    std::function<bool(float, float)> inside;
    Texel colour;
};

bool in_box(float x, float y, float x0, float y0, float x1, float y1);
bool in_disc(float x, float y, float cx, float cy, float r);
bool in_ellipse(float x, float y, float cx, float cy, float rx, float ry);
// A plus sign whose arms are `arm` wide, reaching `reach` from the middle.
bool in_cross(float x, float y, float arm, float reach);
// Along a line turned `angle` radians from +x: (u, v) of (x, y).
std::array<float, 2> turned(float x, float y, float angle);

// Texel (x, y) of a `width` x `height` cell showing `layers`; clear where
// no layer covers it.
Texel layered_texel(const std::vector<Layer>& layers, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height);

} // namespace havenrun::sample

#pragma once
// Which screen tiles a camera's opaque triangles cover completely, worked out
// on the CPU. A camera drawn under the next one (the sky behind a room) then
// draws only into the tiles left open: a software rasterizer shades every
// fragment of a multisampled draw whatever its samples' depth test says, so
// only a scissor keeps it from shading what the next camera paints over.
// Internal to the GPU layer.
#include <glm/glm.hpp>

#include <array>

#include <cstdint>
#include <span>
#include <vector>

namespace render::gpu {

struct ScreenRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

inline constexpr std::uint32_t COVER_TILE = 16; // pixels on a side

class TileCover {
public:
    void reset(std::uint32_t width, std::uint32_t height);
    // Marks the tiles lying inside the convex polygon (framebuffer pixels,
    // either winding) with a pixel to spare on every side, so rounding
    // differences from the rasterizer never count a tile it leaves partly open.
    void cover_convex(std::span<const glm::vec2> polygon);
    // The tiles left open as rectangles within the screen: runs of open tiles
    // in a row, each merged with the same run in the rows below it.
    std::vector<ScreenRect> open_rects() const;

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t columns_ = 0;
    std::uint32_t rows_ = 0;
    std::vector<std::uint8_t> covered_;
};

// Framebuffer position of a clip-space point in a viewport of this size.
glm::vec2 to_screen(const glm::vec4& clip, float width, float height);

// The part of a clip-space triangle between the near and far planes
// (0 <= z <= w), in framebuffer pixels: a convex polygon, empty when nothing
// of the triangle is left.
std::vector<glm::vec2> clipped_screen_polygon(std::span<const glm::vec4, 3> triangle, glm::vec2 size);

// Whether a triangle of these framebuffer corners faces the viewer, for a
// counter-clockwise front face (the sign of its area with y down).
bool front_facing(const glm::vec2& a, const glm::vec2& b, const glm::vec2& c);

// Groups a triangle list into convex polygons: each triangle joins the
// polygon before it when it shares one of its edges and the union stays
// convex. `corners` are the triangles' framebuffer positions (three a
// triangle), `ids` the vertex each corner is; `keep` says which triangles
// take part. Calls `polygon` once per group.
template <class F>
void convex_groups(std::span<const glm::vec2> corners, std::span<const std::uint32_t> ids,
                   std::span<const std::uint8_t> keep, F&& polygon);

bool convex(std::span<const glm::vec2> points);

template <class F>
void convex_groups(std::span<const glm::vec2> corners, std::span<const std::uint32_t> ids,
                   std::span<const std::uint8_t> keep, F&& polygon)
{
    std::vector<glm::vec2> points;
    std::vector<std::uint32_t> point_ids;
    std::vector<glm::vec2> trial;
    const auto flush = [&] {
        if (points.size() >= 3)
            polygon(std::span<const glm::vec2>(points));
        points.clear();
        point_ids.clear();
    };
    for (std::size_t t = 0; t < keep.size(); ++t) {
        if (!keep[t]) {
            flush();
            continue;
        }
        const std::size_t first = t * 3;
        // Joins along a shared edge (u, v) of the polygon: the triangle's
        // third corner goes between u and v.
        bool joined = false;
        for (std::size_t e = 0; e < point_ids.size() && !joined; ++e) {
            const std::size_t next = (e + 1) % point_ids.size();
            int shared = 0;
            std::size_t other = 3;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t id = ids[first + k];
                if (id == point_ids[e] || id == point_ids[next])
                    ++shared;
                else
                    other = k;
            }
            if (shared != 2 || other == 3)
                continue;
            trial.assign(points.begin(), points.end());
            trial.insert(trial.begin() + static_cast<std::ptrdiff_t>(next), corners[first + other]);
            if (!convex(trial))
                break;
            points.swap(trial);
            point_ids.insert(point_ids.begin() + static_cast<std::ptrdiff_t>(next), ids[first + other]);
            joined = true;
        }
        if (joined)
            continue;
        flush();
        for (std::size_t k = 0; k < 3; ++k) {
            points.push_back(corners[first + k]);
            point_ids.push_back(ids[first + k]);
        }
    }
    flush();
}

} // namespace render::gpu

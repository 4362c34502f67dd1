/*
 * Keeps one byte per tile of a screen grid, nonzero once a single convex polygon contains the
 * whole tile, and turns the remaining tiles into rectangles. `reset` must size the grid before
 * `cover_convex` can mark anything, and marks then accumulate until the next `reset`. The free
 * functions take clip-space triangles to framebuffer polygons and judge their facing. Doubtful
 * input leaves tiles open, which costs drawing but loses no picture.
 */
#include "render/gpu/tile_cover.hpp"

#include <algorithm>
#include <cmath>

namespace render::gpu {
namespace {

// Room left between a covered tile and the polygon's edges, in pixels.
constexpr float margin = 1.0f;

float cross(const glm::vec2& a, const glm::vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

} // namespace

// Rounds the grid up, so a width of 100 gives 7 columns, the last spanning pixels 96 to 112. Such
// an edge tile is marked only by a polygon that also contains its off-screen part.
void TileCover::reset(std::uint32_t width, std::uint32_t height)
{
    width_ = width;
    height_ = height;
    columns_ = (width + COVER_TILE - 1) / COVER_TILE;
    rows_ = (height + COVER_TILE - 1) / COVER_TILE;
    covered_.assign(std::size_t{columns_} * rows_, 0);
}

// Zero turns are rejected too, so a repeated point or three corners in a line fail, as does NaN.
// The angle sum catches what the sign test cannot: a five-pointed star turns one way throughout,
// but by 720 degrees.
bool convex(std::span<const glm::vec2> points)
{
    const std::size_t n = points.size();
    if (n < 3)
        return false;
    float sign = 0.0f;
    double turning = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec2 a = points[(i + 1) % n] - points[i];
        const glm::vec2 b = points[(i + 2) % n] - points[(i + 1) % n];
        const float turn = cross(a, b);
        if (!(std::abs(turn) > 0.0f) || (sign != 0.0f && (turn > 0.0f) != (sign > 0.0f)))
            return false;
        sign = turn;
        turning += std::atan2(static_cast<double>(turn), static_cast<double>(glm::dot(a, b)));
    }
    // Every turn one way and one full turn in all: no star.
    return std::abs(std::abs(turning) - 2.0 * 3.14159265358979) < 1e-3;
}

void TileCover::cover_convex(std::span<const glm::vec2> polygon)
{
    if (covered_.empty() || !convex(polygon))
        return;
    const std::size_t n = polygon.size();
    // With convexity established, the first corner's turn gives the winding of the whole polygon.
    const float orientation = cross(polygon[1] - polygon[0], polygon[2] - polygon[1]) > 0.0f ? 1.0f : -1.0f;
    glm::vec2 low = polygon[0];
    glm::vec2 high = polygon[0];
    for (const glm::vec2& p : polygon) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    // Tile ranges are half-open and already inset by the margin: x from 10 to 50 gives ceil(11/16)
    // = 1 and floor(49/16) = 3, so tiles 1 and 2 are tried.
    const auto first_tile = [](float from) {
        return static_cast<std::int64_t>(std::ceil((from + margin) / float(COVER_TILE)));
    };
    const auto end_tile = [](float to) {
        return static_cast<std::int64_t>(std::floor((to - margin) / float(COVER_TILE)));
    };
    const std::int64_t x0 = std::max<std::int64_t>(first_tile(low.x), 0);
    const std::int64_t y0 = std::max<std::int64_t>(first_tile(low.y), 0);
    const std::int64_t x1 = std::min<std::int64_t>(end_tile(high.x), columns_);
    const std::int64_t y1 = std::min<std::int64_t>(end_tile(high.y), rows_);
    // A corner lies inside when it is at least `margin` from every edge's line.
    const auto inside = [&](const glm::vec2& corner) {
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec2 edge = polygon[(i + 1) % n] - polygon[i];
            const float length = glm::length(edge);
            // The cross product is the edge length times the signed distance from its line, so
            // scaling the margin by the length avoids a division.
            if (orientation * cross(edge, corner - polygon[i]) < margin * length)
                return false;
        }
        return true;
    };
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
            std::uint8_t& tile = covered_[static_cast<std::size_t>(y) * columns_ + static_cast<std::size_t>(x)];
            if (tile)
                continue;
            const float left = float(x * COVER_TILE), top = float(y * COVER_TILE);
            const float right = left + float(COVER_TILE), bottom = top + float(COVER_TILE);
            // Four corners suffice because the polygon is convex. Tiles covered only by several
            // polygons together stay open.
            tile = inside({left, top}) && inside({right, top}) && inside({left, bottom}) && inside({right, bottom});
        }
}

std::vector<ScreenRect> TileCover::open_rects() const
{
    std::vector<ScreenRect> done;
    std::vector<ScreenRect> growing; // rectangles reaching the row before
    for (std::uint32_t row = 0; row < rows_; ++row) {
        std::vector<ScreenRect> runs;
        for (std::uint32_t column = 0; column < columns_;) {
            if (covered_[std::size_t{row} * columns_ + column]) {
                ++column;
                continue;
            }
            const std::uint32_t start = column;
            while (column < columns_ && !covered_[std::size_t{row} * columns_ + column])
                ++column;
            runs.push_back({start * COVER_TILE, row * COVER_TILE, (column - start) * COVER_TILE, COVER_TILE});
        }
        std::vector<ScreenRect> next;
        for (ScreenRect run : runs) {
            // Only a run with the same start and width continues a rectangle; runs in a row are
            // disjoint, so at most one matches. Erasing the match leaves in `growing` just the
            // rectangles that end above this row.
            const auto above = std::ranges::find_if(growing, [&](const ScreenRect& r) {
                return r.x == run.x && r.width == run.width;
            });
            if (above != growing.end()) {
                run.y = above->y;
                run.height += above->height;
                growing.erase(above);
            }
            next.push_back(run);
        }
        done.insert(done.end(), growing.begin(), growing.end());
        growing = std::move(next);
    }
    done.insert(done.end(), growing.begin(), growing.end());
    // Trims the rounded-up last column and row: at width 100, a tile at x = 96 becomes 4 wide. The
    // subtraction cannot wrap, as every tile starts inside the screen.
    for (ScreenRect& r : done) {
        r.width = std::min(r.width, width_ - r.x);
        r.height = std::min(r.height, height_ - r.y);
    }
    return done;
}

// Needs a nonzero `w`. Y is not flipped, since clip space already points down.
glm::vec2 to_screen(const glm::vec4& clip, float width, float height)
{
    return {(clip.x / clip.w * 0.5f + 0.5f) * width, (clip.y / clip.w * 0.5f + 0.5f) * height};
}

namespace {

// Keeps the side of the polygon where distance(p) >= 0.
std::vector<glm::vec4> clip_side(const std::vector<glm::vec4>& polygon, float (*distance)(const glm::vec4&))
{
    std::vector<glm::vec4> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const glm::vec4& a = polygon[i];
        const glm::vec4& b = polygon[(i + 1) % polygon.size()];
        const float da = distance(a), db = distance(b);
        if (da >= 0.0f)
            out.push_back(a);
        // An edge crossing the plane adds the crossing point: distances 3 and -1 give 3 / 4 of the
        // way from `a` to `b`. Differing sides keep the divisor from being zero.
        if ((da >= 0.0f) != (db >= 0.0f))
            out.push_back(a + (b - a) * (da / (da - db)));
    }
    return out;
}

} // namespace

// Clipping comes before the division by `w`, which would mirror points behind the camera. The
// screen's sides are not clipped, so corners may lie outside `size`.
std::vector<glm::vec2> clipped_screen_polygon(std::span<const glm::vec4, 3> triangle, glm::vec2 size)
{
    std::vector<glm::vec4> polygon(triangle.begin(), triangle.end());
    // A little in front of the near plane, so no corner lands at w = 0.
    polygon = clip_side(polygon, [](const glm::vec4& p) { return p.z - 1e-6f * std::abs(p.w); });
    polygon = clip_side(polygon, [](const glm::vec4& p) { return p.w - p.z; });
    std::vector<glm::vec2> screen;
    for (const glm::vec4& p : polygon) {
        if (!(p.w > 1e-6f))
            return {};
        screen.push_back(to_screen(p, size.x, size.y));
    }
    return screen.size() >= 3 ? screen : std::vector<glm::vec2>{};
}

// Corners (0,0), (0,10), (10,0) give area 50, a front face; a degenerate triangle gives 0 and is
// not one.
bool front_facing(const glm::vec2& a, const glm::vec2& b, const glm::vec2& c)
{
    // Vulkan's area: -1/2 of the sum of x_i y_(i+1) - x_(i+1) y_i; positive
    // is counter-clockwise, the front face of every pipeline here.
    const float area = -0.5f * (a.x * b.y - b.x * a.y + b.x * c.y - c.x * b.y + c.x * a.y - a.x * c.y);
    return area > 0.0f;
}

} // namespace render::gpu

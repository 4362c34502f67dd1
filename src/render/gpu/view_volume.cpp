/*
 * Tests boxes against a view-projection, either as a yes or no against its planes or as a pixel
 * rectangle on the target. Both box tests lean towards keeping a draw: near a frustum corner
 * box_in_frustum can accept a box that is outside, and screen_reach answers with the whole target
 * when it cannot project the bounds. rects_meet then compares such rectangles.
 */
#include "render/gpu/view_volume.hpp"

#include <limits>

namespace render::gpu {

std::array<glm::vec4, 6> view_planes(const glm::mat4& m)
{
    // glm indexes by column first, so a row is gathered across the four columns.
    const glm::vec4 row0{m[0][0], m[1][0], m[2][0], m[3][0]};
    const glm::vec4 row1{m[0][1], m[1][1], m[2][1], m[3][1]};
    const glm::vec4 row2{m[0][2], m[1][2], m[2][2], m[3][2]};
    const glm::vec4 row3{m[0][3], m[1][3], m[2][3], m[3][3]};
    // Left, right, bottom and top come from -w <= x, y <= w. The near plane is row2 alone because
    // depth starts at 0, not -w.
    return {row3 + row0, row3 - row0, row3 + row1, row3 - row1, row2, row3 - row2};
}

bool box_in_frustum(const glm::mat4& m, const Bounds& box)
{
    for (const glm::vec4& p : view_planes(m)) {
        // reach is how far the box extends along the plane's normal, so the test uses its
        // innermost corner. For plane x + 1 >= 0, centre x -3 and half extent 1 give -1, outside.
        // Scaling a plane leaves the sign alone, so no normalising is needed.
        const float reach = glm::dot(glm::abs(glm::vec3(p)), box.half_extents);
        if (glm::dot(glm::vec3(p), box.center) + p.w + reach < 0.0f)
            return false;
    }
    return true;
}

ScreenRect screen_reach(const glm::mat4& view_projection, const DrawItem& draw, std::uint32_t width,
                        std::uint32_t height)
{
    const ScreenRect whole{0, 0, width, height};
    if (!draw.cull || !draw.bounds)
        return whole;
    glm::vec2 lo{std::numeric_limits<float>::max()};
    glm::vec2 hi{std::numeric_limits<float>::lowest()};
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 side{corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f};
        const glm::vec4 clip = view_projection * glm::vec4(draw.bounds->center + side * draw.bounds->half_extents, 1.0f);
        // A corner at or behind the camera has no usable projection; dividing by its w would flip
        // it or blow it up.
        if (clip.w <= 1e-6f)
            return whole;
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
    }
    const glm::vec2 size{float(width), float(height)};
    // For a width of 800, x from -0.5 to 0.5 becomes 200 to 600, then 199 to 601 with the margin.
    // Clamping comes before the casts, since a negative float cannot be converted to unsigned.
    const glm::vec2 from = glm::clamp(glm::floor((lo * 0.5f + 0.5f) * size) - 1.0f, glm::vec2(0.0f), size);
    const glm::vec2 to = glm::clamp(glm::ceil((hi * 0.5f + 0.5f) * size) + 1.0f, glm::vec2(0.0f), size);
    return {static_cast<std::uint32_t>(from.x), static_cast<std::uint32_t>(from.y),
            static_cast<std::uint32_t>(to.x - from.x), static_cast<std::uint32_t>(to.y - from.y)};
}

bool rects_meet(const ScreenRect& a, const ScreenRect& b)
{
    // The comparisons are strict, so rectangles that only touch, such as 0 to 10 and 10 to 20, do
    // not meet.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace render::gpu

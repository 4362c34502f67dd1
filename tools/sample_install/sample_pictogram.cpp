/*
 * Point tests and a change of axes serve as the building blocks of layer shapes, which the sampler
 * evaluates at 16 points per texel and averages into one stored colour.
 */
#include "sample_pictogram.hpp"

#include <algorithm>
#include <cmath>

namespace havenrun::sample {

bool in_box(float x, float y, float x0, float y0, float x1, float y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

bool in_disc(float x, float y, float cx, float cy, float r)
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool in_ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
    return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0f;
}

// `arm` is measured from the centre line, so 0.2 makes bars 0.4 thick.
bool in_cross(float x, float y, float arm, float reach)
{
    return (std::abs(x) <= arm && std::abs(y) <= reach) || (std::abs(y) <= arm && std::abs(x) <= reach);
}

// Distances are kept, so the result can go straight into the box test. At a quarter turn, (0, 1)
// becomes (1, 0).
std::array<float, 2> turned(float x, float y, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {x * c + y * s, -x * s + y * c};
}

Texel layered_texel(const std::vector<Layer>& layers, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height)
{
    constexpr int SAMPLES = 4;
    std::array<float, 4> sum{};
    for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
            const float u =
                (static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / SAMPLES) / static_cast<float>(width) * 2.0f -
                1.0f;
            const float v = (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / SAMPLES) /
                                static_cast<float>(height) * 2.0f -
                            1.0f;
            // Searches from the top layer down and stops at the first hit, so a translucent layer
            // does not mix with those beneath, and one with alpha 0 cuts a hole.
            for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
                if (layer->inside(u, v)) {
                    const float a = static_cast<float>(layer->colour[3]) / 255.0f;
                    for (std::size_t c = 0; c < 3; ++c)
                        sum[c] += static_cast<float>(layer->colour[c]) * a;
                    sum[3] += a;
                    break;
                }
        }
    Texel out{0, 0, 0, 0};
    if (sum[3] <= 0.0f)
        return out;
    // Dividing by the summed alpha keeps edges from darkening: 8 of 16 samples in opaque red 200
    // give red 200 and alpha 127.
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] / sum[3], 0.0f, 255.0f));
    out[3] = static_cast<std::uint8_t>(std::clamp(sum[3] / (SAMPLES * SAMPLES) * 255.0f, 0.0f, 255.0f));
    return out;
}

} // namespace havenrun::sample

#pragma once
// The sRGB transfer curve both ways, for colours worked on the CPU (stored
// texture and vertex bytes, fog colours, lighting tables).
#include <cmath>

namespace render {

inline float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

inline float linear_to_srgb(float c)
{
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

} // namespace render

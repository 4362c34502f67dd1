#pragma once
// Stored light: the baked vertex colours of static meshes, terrains and
// decorations are sRGB bytes whose linear value, times a fixed factor, is the
// light the served game drew them with.
#include <glm/vec3.hpp>

#include "render/srgb.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace world::map {

// About 2^2.2: the served game's brightening of stored light.
inline constexpr float stored_light_factor = 4.594794f;

inline float srgb_byte_to_linear(std::uint8_t byte)
{
    return render::srgb_to_linear(float(byte) / 255.0f);
}

// The linear light of one stored colour (R, G, B bytes).
inline glm::vec3 stored_light(const std::array<std::uint8_t, 3>& rgb)
{
    return glm::vec3(srgb_byte_to_linear(rgb[0]), srgb_byte_to_linear(rgb[1]), srgb_byte_to_linear(rgb[2])) *
           stored_light_factor;
}

// A stored light value back to what was stored: the factor undone, sRGB-encoded.
inline float stored_srgb(float light)
{
    const float c = light / stored_light_factor;
    return c <= 0.0f ? c : render::linear_to_srgb(c);
}

} // namespace world::map

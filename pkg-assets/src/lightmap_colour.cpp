// Hue wheel, baked light colours and zone ambient colours. Every float step is
// written out in the order that reproduces the served game's colours exactly.
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace pkg_assets::lightmap_build {
namespace {

// Turns light and zone settings into float light colours and byte ambient colours. Both paths
// start from hue_base and blend toward white with saturate_channel, then scale by their own
// brightness rule: bake_light keeps unclamped floats, while ambient_color ends in clamped bytes.
// No state is shared, so calls may come in any order, but the order of the float operations within
// each formula is part of the result.
constexpr float one_85th = 1.0f / 85.0f;
constexpr float one_84th = 1.0f / 84.0f;
constexpr float light_colour_scale = 0.82130986f;
constexpr float ambient_brightness_scale = 0.005490196f;  // 1.4 / 255
constexpr float rotator_to_radians = 1.0f / 65536.0f;
constexpr float two_pi = 6.2831855f;

// Saturation blends a base channel toward white: (1 - c) * s + c.
float saturate_channel(float channel, float saturation)
{
    return (1.0f - channel) * saturation + channel;
}

float rotator_radians(std::int32_t value)
{
    // A full turn is 65536 units, so 16384 gives a quarter turn, about 1.5708.
    return static_cast<float>(value) * two_pi * rotator_to_radians;
}

std::uint8_t ambient_channel(float channel, float saturation, float level)
{
    // The 0.5 halves the range: with channel and level both at 1 the product is 127.5, which
    // floors to 127.
    const float value = saturate_channel(channel, saturation) * level * 0.5f * 255.0f;
    const std::int32_t whole = saturating_cast<std::int32_t>(std::floor(value));
    return static_cast<std::uint8_t>(std::clamp(whole, 0, 255));
}

} // namespace

glm::vec3 hue_base(std::uint8_t hue)
{
    const int h = hue;
    if (h < 86)
        return {static_cast<float>(85 - h) * one_85th, static_cast<float>(h) * one_85th, 0.0f};
    if (h <= 170)
        return {0.0f, static_cast<float>(170 - h) * one_85th, static_cast<float>(h - 85) * one_85th};
    // Blue divides by 84 because this arm starts at 171: 255 - 171 = 84 gives exactly full blue
    // there, and 255 gives pure red.
    return {static_cast<float>(h - 170) * one_85th, 0.0f, static_cast<float>(255 - h) * one_84th};
}

float light_type_factor(std::uint8_t light_type)
{
    switch (light_type) {
    case 0:
    case 6:
        return 0.0f;
    case 2:
        return 0.6f;
    case 7:
        return 0.9f;
    default:
        return 1.0f;
    }
}

AmbientColour ambient_color(std::uint8_t brightness, std::uint8_t hue, std::uint8_t saturation)
{
    const glm::vec3 base = hue_base(hue);
    const float s = static_cast<float>(saturation) / 255.0f;
    const float a = static_cast<float>(brightness) * ambient_brightness_scale;
    // The 0.01 keeps brightness 0 from dividing zero by zero. Brightness 255 gives a = 1.4 and a
    // level of about 0.821, so a white channel ends at 104.
    const float level = std::min(1.0f, (a / (std::sqrt(a) + 0.01f)) * 0.7f);
    return {ambient_channel(base.x, s, level), ambient_channel(base.y, s, level),
            ambient_channel(base.z, s, level)};
}

BakedLight bake_light(const level::LightActor& light, float brightness_factor)
{
    BakedLight baked;
    baked.position = light.location;
    const float pitch = rotator_radians(light.rotation.pitch);
    const float yaw = rotator_radians(light.rotation.yaw);
    baked.direction = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
    // The added 1 gives a light of radius 0 a reach of 25.
    baked.radius = (light.radius + 1.0f) * 25.0f;

    const glm::vec3 base = hue_base(light.hue);
    const float s = static_cast<float>(light.saturation) / 255.0f;
    const float type_factor = light_type_factor(light.light_type);
    for (int channel = 0; channel < 3; ++channel) {
        float c = saturate_channel(base[channel], s);
        c = c * light_colour_scale;
        c = c * light.brightness;
        c = c / 255.0f;
        c = c * type_factor;
        baked.color[channel] = c * brightness_factor;
    }
    baked.effect = light.light_effect;
    baked.cone = light.cone;
    return baked;
}

LightTable scale_lights(std::span<const level::LightActor> lights, float brightness_factor)
{
    LightTable table;
    // When two lights share an object name, the later one replaces the earlier.
    for (const level::LightActor& light : lights)
        table.insert_or_assign(light.object_name, bake_light(light, brightness_factor));
    return table;
}

} // namespace pkg_assets::lightmap_build

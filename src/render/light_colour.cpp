/*
 * Turns a light's hue, saturation, brightness and radius bytes or numbers into a colour, and that
 * colour's peak into the lumens and range of a point light. The steps build on each other: hue
 * colour, whitening and normalising, then brightness and the actor scale. That scale and the stop
 * setting come from environment variables, read on first use and kept.
 */
#include "render/light_colour.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

namespace render::actor_light {
namespace {

std::optional<float> parsed(const std::optional<std::string>& text)
{
    // Absent and unreadable text both give none, so the callers' defaults cover both.
    return text ? pkg_assets::text::read_f32(*text) : std::nullopt;
}

} // namespace

glm::vec3 hue_colour(std::uint8_t hue)
{
    const float h = hue;
    if (h < 86.0f)
        return {(85.0f - h) / 85.0f, h / 85.0f, 0.0f};
    if (h < 171.0f)
        return {0.0f, (170.0f - h) / 85.0f, (h - 85.0f) / 85.0f};
    // Hue 255 gives (1, 0, 0), which closes the circle with hue 0.
    return {(h - 170.0f) / 85.0f, 0.0f, (255.0f - h) / 84.0f};
}

glm::vec3 normalised_light_colour(std::uint8_t hue, std::uint8_t saturation)
{
    const float s = static_cast<float>(saturation) / 255.0f;
    glm::vec3 c = hue_colour(hue);
    // A higher saturation byte means whiter: 255 gives white, and hue 0 with 51 gives (1, 0.2,
    // 0.2).
    for (int i = 0; i < 3; ++i)
        c[i] = c[i] + s * (1.0f - c[i]);
    const float m = std::max({c.r, c.g, c.b, 0.000001f});
    return c / m;
}

glm::vec3 light_colour(const LightProps& props)
{
    // The 1.2 cancels the division in light_scale_from, so by default brightness 255 peaks at
    // 0.8213.
    return normalised_light_colour(props.hue, props.saturation) * (props.brightness / 255.0f) *
           (init_light_scale() * 1.2f);
}

PointLightValues point_light_from_ue(const LightProps& props)
{
    const glm::vec3 colour = light_colour(props);
    const float peak = std::max({colour.r, colour.g, colour.b});
    const float world_radius = (props.radius + 1.0f) * 25.0f;
    const float range = world_radius * 1.12f * 0.02f;
    const float w = 0.3f * world_radius * 0.02f;
    const float a = std::pow(peak * 0.784f * 2.0f, 2.2f);
    const float q = std::pow(w / range, 4.0f);
    const float window = std::clamp(1.0f - q, 0.0f, 1.0f);
    const float e = std::pow(2.0f, -9.7f) / 1.2f;
    const float pi = std::numbers::pi_v<float>;
    // Solves for the lumens whose diffuse light at distance w, after inverse-square falloff, range
    // window and exposure e, equals a. Radius 64 gives world_radius 1625, w 9.75 and range 36.4; w
    // / range is about 0.268 at that and other radii, so window stays near 0.995.
    const float intensity = a * 4.0f * pi * pi * w * w / e / std::max(window * window, 0.05f);
    return {intensity, range};
}

std::string light_description(const LightProps& props)
{
    const glm::vec3 c = light_colour(props);
    const float world_radius = std::round((props.radius + 1.0f) * 25.0f);
    return fmt::format("type={} effect={} hue={} saturation={} radius={} world_radius={} brightness={} "
                       "color=({:.2f},{:.2f},{:.2f})",
                       props.light_type, props.light_effect, props.hue, props.saturation,
                       pkg_assets::text::plain(props.radius), pkg_assets::text::plain(world_radius),
                       pkg_assets::text::plain(props.brightness), c.r, c.g, c.b);
}

float light_scale_from(const std::optional<std::string>& text)
{
    return parsed(text).value_or(0.8213f) / 1.2f;
}

float light_stop_from(const std::optional<std::string>& text)
{
    const std::optional<float> units = parsed(text);
    // The text "10" gives 0.2.
    return units ? *units * 0.02f : 5.0f * 0.02f;
}

float init_light_scale()
{
    static const float scale = light_scale_from(pkg_assets::platform::env_var("BH_LIGHT_ACTOR_SCALE"));
    return scale;
}

float init_light_stop()
{
    static const float stop = light_stop_from(pkg_assets::platform::env_var("BH_LIGHT_STOP"));
    return stop;
}

} // namespace render::actor_light

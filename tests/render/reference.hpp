#pragma once
// CPU references of the shader functions, written from their definitions in
// double precision, independent of the code under test.
#include <algorithm>
#include <cmath>

namespace render::testing_reference {

inline constexpr double pi = 3.14159265358979323846;
// Photometric exposure at EV100 9.7.
inline const double exposure = std::pow(2.0, -9.7) / 1.2;

inline double to_stored(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(std::max(c, 0.0), 1.0 / 2.4) - 0.055;
}

inline double to_linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((std::max(c, 0.0) + 0.055) / 1.055, 2.4);
}

// The 8-bit value an sRGB target stores for a linear channel.
inline int stored8(double linear)
{
    return static_cast<int>(std::lround(std::clamp(to_stored(linear), 0.0, 1.0) * 255.0));
}

// Diffuse light leaving a surface of albedo `albedo` that faces a point light
// of `lumens` at `distance` within `range`, seen through the exposure.
inline double lit_point(double albedo, double lumens, double distance, double range)
{
    const double q = std::pow(distance / range, 4.0);
    const double window = std::clamp(1.0 - q, 0.0, 1.0);
    const double illuminance = lumens / (4.0 * pi) * window * window / (distance * distance);
    return albedo / pi * illuminance * exposure;
}

// The same surface under a lightmap texel (stored 8-bit value) with a
// material lightmap exposure.
inline double lit_lightmap(double albedo, int stored, double lightmap_exposure)
{
    return albedo * to_linear(stored / 255.0) * lightmap_exposure * exposure;
}

// The served game's fog: planar depth, mixed as stored values.
inline double served_fog(double color, double fog_color, double fog_alpha, double depth, double start, double end)
{
    const double f = std::clamp((end - depth) / (end - start), 0.0, 1.0);
    const double a = fog_alpha * (1.0 - f);
    const double c = to_stored(std::clamp(color, 0.0, 1.0));
    const double g = to_stored(std::clamp(fog_color, 0.0, 1.0));
    return to_linear(c + (g - c) * a);
}

// The engine's fog: distance from the camera, mixed in linear light.
inline double engine_fog(double color, double fog_color, double fog_alpha, double distance, double start, double end)
{
    const double f = std::clamp((end - distance) / (end - start), 0.0, 1.0);
    const double a = fog_alpha * (1.0 - f);
    return color + (fog_color - color) * a;
}

// One entry of the served game's gamma ramp for a stored value x in 0..1.
inline double ramp_entry(double x, double brightness, double contrast, double gamma)
{
    const double i = std::nearbyint(std::clamp(x, 0.0, 1.0) * 255.0);
    const double p = i == 0.0 ? 0.0 : std::pow(i / 255.0, 1.0 / gamma);
    const double v = std::floor((brightness - 0.5) * 32768.0 + (contrast + 0.5) * p * 65535.0 - contrast * 32768.0 +
                                16384.5);
    return std::clamp(v, 0.0, 65535.0) / 65535.0;
}

// The gamma pass on a linear picture value.
inline double gamma_pass(double linear, double brightness, double contrast, double gamma)
{
    return to_linear(ramp_entry(to_stored(linear), brightness, contrast, gamma));
}

// Modulate-2x: the picture times twice the quad colour, clamped by the target.
inline double modulate2x(double picture, double quad)
{
    return std::min(picture * 2.0 * quad, 1.0);
}

} // namespace render::testing_reference

#pragma once
// Texture coordinate modifiers (panners, scalers, rotators, oscillators) as
// plain records, their UV transform at a given time, and their one-line text.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pkg_assets::material {

struct Panner {
    float rate = 0.1f;
    float dir_u = 1;
    float dir_v = 0;
};

enum class OscillationType : std::uint8_t { Pan = 0, Stretch = 1, StretchRepeat = 2, Jitter = 3 };

struct Oscillator {
    OscillationType u_type = OscillationType::Pan;
    OscillationType v_type = OscillationType::Pan;
    float u_rate = 1, v_rate = 1;
    float u_phase = 0, v_phase = 0;
    float u_amplitude = 0.1f, v_amplitude = 0.1f;
    float uoff = 0, voff = 0;
};

struct Scaler {
    float u_scale = 1, v_scale = 1;
    float uoff = 0, voff = 0;
};

enum class RotationType : std::uint8_t { Fixed = 0, Constant = 1, Oscillating = 2 };

// Pitch, yaw, roll; 65536 to a turn.
using RotatorValue = std::array<std::int32_t, 3>;

struct Rotator {
    RotationType type = RotationType::Fixed;
    RotatorValue rotation{};
    RotatorValue oscillation_rate{};
    RotatorValue oscillation_amplitude{};
    RotatorValue oscillation_phase{};
    float uoff = 0, voff = 0;
};

using TexModifier = std::variant<Panner, Oscillator, Scaler, Rotator>;

// (u, v) maps to (a*u + c*v + e, b*u + d*v + f).
struct UvTransform {
    float a = 1, b = 0; // x axis
    float c = 0, d = 1; // y axis
    float e = 0, f = 0; // offset

    friend bool operator==(const UvTransform&, const UvTransform&) = default;
};

// `outer` after `inner`: coordinates pass `inner` first.
UvTransform compose(const UvTransform& outer, const UvTransform& inner);

UvTransform modifier_transform(const TexModifier& modifier, float time);

// M_0 after M_1 after ... after M_(n-1); the identity for an empty list.
UvTransform eval_modifiers(const std::vector<TexModifier>& modifiers, float time);

std::string describe_modifiers(const TexModifier& modifier);

// Colour bytes red, green, blue, alpha.
using ColorBytes = std::array<std::uint8_t, 4>;

// (r*k/255, g*k/255, b*k/255, a/255) with k = 2 when doubling, else 1.
std::array<float, 4> color_to_floats(const ColorBytes& color, bool doubling);
// color_to_floats times `other`, each component clamped to 0..1.
std::array<float, 4> clamped_color_product(const ColorBytes& color, bool doubling, const std::array<float, 4>& other);
// (r, g, b)/255 times 4 with Modulate4X, else 2 with Modulate2X, else 1.
std::array<float, 3> tint_color(const ColorBytes& color, bool modulate2x, bool modulate4x);

} // namespace pkg_assets::material

#pragma once
// The served game's gamma ramp setting.

namespace render::gamma_ramp {

// Off, or on with brightness, contrast and gamma. The default is the served
// game's own ramp.
struct GammaRampSetting {
    bool on = true;
    float brightness = 0.8f;
    float contrast = 0.7f;
    float gamma = 0.8f;

    bool operator==(const GammaRampSetting&) const = default;
};

} // namespace render::gamma_ramp

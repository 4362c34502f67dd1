#pragma once
// The served game's gamma ramp: a 256-entry ramp from brightness, contrast and
// gamma applied to the stored (sRGB-encoded) value of every pixel by a
// full-screen pass on the last camera drawn into the window, after everything
// else that camera shows.
#include "core/app.hpp"
#include "render/gpu/components.hpp"

#include <glm/glm.hpp>

#include <optional>
#include <string>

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

// The pass on a camera; also its uniform block: (brightness, contrast, gamma, 0).
struct GammaRampPass {
    glm::vec4 params{0.0f};
};

// The pass's shader and uniform size.
gpu::PostPassKindDesc gamma_pass_kind();

// The ramp's value (0..65535) at index i (0..255), in double precision.
double ramp_value(int index, double brightness, double contrast, double gamma);

// The camera that gets the pass: the active window camera of the highest
// order (the greater entity among equals); none when the ramp is off.
struct GammaTarget {
    core::Entity camera;
    int order = 0;
    friend bool operator==(const GammaTarget&, const GammaTarget&) = default;
};

// The "gamma_ramp" event's field text.
std::string gamma_ramp_fields(const GammaRampSetting& setting, const std::optional<GammaTarget>& target);

struct GammaLog {
    bool logged = false;
    std::optional<GammaTarget> last;
};

// Keeps GammaRampPass on exactly the target camera and logs each change of target.
void place_gamma_pass(core::Res<GammaRampSetting> setting,
                      core::Query<core::Entity, const gpu::Camera&, core::Maybe<const GammaRampPass&>> cameras,
                      core::Commands commands, core::Local<GammaLog> log);

struct GammaRampPlugin {
    void build(core::App& app) const;
};

} // namespace render::gamma_ramp

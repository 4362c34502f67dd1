#pragma once
// The served game's light effects over level time.

namespace render::light_effects {

// Per map: the level's Brightness, a factor on every light effect.
struct LevelBrightness {
    float value = 1.0f;
};

} // namespace render::light_effects

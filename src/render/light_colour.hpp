#pragma once
// The served game's light description (hue, saturation, brightness byte scale
// and radius) turned into a colour and an engine point light in physical
// units, the one-line description of a light for the logs, and the two
// actor-lighting settings read from the environment.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace render::actor_light {

struct LightProps {
    float brightness = 0.0f; // LightBrightness, 0..255 scale
    float radius = 0.0f;     // LightRadius
    std::uint8_t light_type = 0;
    std::uint8_t light_effect = 0;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 0;
};

// The served game's hue circle: red at 0, green at 85, blue at 170 (the last
// sector's blue divides by 84, so blue is 1 at 171).
glm::vec3 hue_colour(std::uint8_t hue);

// The light's colour from its hue and saturation, scaled so its largest
// component is 1.
glm::vec3 normalised_light_colour(std::uint8_t hue, std::uint8_t saturation);

// The light's colour as actor lighting and the engine lights use it:
// normalised colour x brightness / 255 x the actor scale.
glm::vec3 light_colour(const LightProps& props);

struct PointLightValues {
    float intensity = 0.0f; // lumens
    float range = 0.0f;     // engine units
};
// An engine point light that lights at 0.3 of the served game's world radius
// as the served game's light does there, under the renderer's exposure.
PointLightValues point_light_from_ue(const LightProps& props);

// "type=.. effect=.. hue=.. saturation=.. radius=.. world_radius=.. brightness=.. color=(r,g,b)".
std::string light_description(const LightProps& props);

// BH_LIGHT_ACTOR_SCALE / 1.2 (default 0.8213 / 1.2), read once per process.
float init_light_scale();
// BH_LIGHT_STOP x 0.02 in engine units (default 5 served-game units), read once per process.
float init_light_stop();

// The settings' values for an environment text (none: the variable is absent).
float light_scale_from(const std::optional<std::string>& text);
float light_stop_from(const std::optional<std::string>& text);

} // namespace render::actor_light

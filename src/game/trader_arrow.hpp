#pragma once
// The trader arrow: a small 3D arrow in the top-left corner of the view that
// points at the selected shop, drawn by a camera of its own over the
// finished picture so that no wall hides it.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

#include "core/app.hpp"

namespace game::trader_arrow {

// The arrow's render layer: only the arrow camera and the arrow are on it.
inline constexpr std::uint32_t ARROW_LAYER = 5;
inline constexpr int ARROW_CAMERA_ORDER = 3;

struct Arrow {};
struct ArrowCamera {};

// Whether the arrow shows: the wave game, no buy menu, not won, a shop chosen.
bool arrow_shown(bool wave_mode, bool buy_menu_open, bool won, bool shop_selected);

// The view-space direction through the point W/18 logical pixels right of
// and below the window's top-left corner; `tan_half_fov` of the vertical view.
glm::vec3 corner_direction(glm::vec2 logical_size, float tan_half_fov);

// Metres from the camera: 1.55 at the configured field of view, nearer zoomed in.
float arrow_distance(float settings_fov, float view_fov);

// Where the arrow stands in engine space, from the main camera's pose and
// vertical view, the window's logical size and the two fields of view; none
// for a window without area (minimised), which leaves the arrow where it was.
struct ArrowView {
    glm::vec3 camera{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float fov_y = 1.0f;
    glm::vec2 logical_size{0.0f};
    float settings_fov = 90.0f;
    float view_fov = 90.0f;
};
std::optional<glm::vec3> arrow_translation(const ArrowView& view);

// The rotator (pitch, yaw) that points from the player at the shop (both in
// served-game units); a height difference of 50 units or less keeps it level.
struct ArrowAim {
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    std::int64_t distance_m = 0; // whole metres to the shop, height included
};
ArrowAim aim_at_shop(glm::vec3 player, glm::vec3 shop);

// Adds the arrow camera and the arrow at start-up and places them every frame
// before transform propagation.
struct TraderArrowPlugin {
    void build(core::App& app) const;
};

} // namespace game::trader_arrow

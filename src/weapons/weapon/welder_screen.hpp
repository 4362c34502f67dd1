#pragma once
// The welder's little screen: a 256 x 256 texture on the welder's screen
// section showing how strongly the door in front of the player is welded, in
// the welder's name font over its tinted background, redrawn only when the
// shown text or colour changes.
#include "core/asset.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/transform.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/texture.hpp"
#include "render/gpu/components.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::camera {
struct FlyCamera;
}
namespace player::walk {
struct Walker;
}
namespace world::door {
struct Doors;
struct WeldView;
} // namespace world::door

namespace weapons::weapon {
struct Weapons;
}

namespace weapons::weapon::welder_screen {

inline constexpr std::uint32_t SCREEN_SIZE = 256;
inline constexpr std::string_view WELDER_CLASS = "BHMod.Welder";
inline constexpr std::string_view SCREEN_OBJECT = "BleakhavenWeapons.Welder.WelderScreen";
inline constexpr std::uint32_t SCREEN_SKIN_SLOT = 3;

using Rgba = std::array<std::uint8_t, 4>;

// Decoded RGBA8 pixels, rows from the top.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ScreenFont {
    pkg_assets::texture::Font font;
    std::vector<RgbaImage> pages; // a page that failed to decode stays empty
};

// Resource, inserted by the weapon load when the welder is carried.
struct WelderScreen {
    std::optional<RgbaImage> background;
    std::optional<ScreenFont> font;
    std::optional<std::string> drawn_text;
    Rgba drawn_color{};
    core::Handle<render::gpu::Image> image;
    core::Handle<render::gpu::StandardMaterial> material;
    std::uint8_t mode = 0; // 0: the weld target, 1: the unweld target
    Rgba back_color{128, 128, 128, 255};
    float weapon_range = 90.0f; // served-game units
    float percent = 0.0f;
    bool no_target = true;
    bool skinned = false;
};

WelderScreen load_welder_screen(const pkg_assets::package_set::PackageSet& set,
                                const pkg_assets::class_defaults::ClassIndex& classes,
                                core::Assets<render::gpu::Image>& images,
                                core::Assets<render::gpu::StandardMaterial>& materials);

// What the screen shows: the percent with two decimals and " %" in a colour
// from red to green, or "-" in white.
struct ScreenText {
    std::string text;
    Rgba color{};
    friend bool operator==(const ScreenText&, const ScreenText&) = default;
};
ScreenText screen_text(bool target, float percent);

// Draws the screen into 256 x 256 RGBA8 pixels.
void draw_screen(std::vector<std::uint8_t>& pixels, const WelderScreen& screen, const ScreenText& text);

using ScreenCameras =
    core::Query<core::Entity, const core::Transform&, core::Maybe<const player::walk::Walker&>,
                core::With<engine::camera::FlyCamera>>;
using ScreenParts = core::Query<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>&>;

void update_welder_screen(std::optional<core::Res<Weapons>> weapons, std::optional<core::ResMut<WelderScreen>> screen,
                          std::optional<core::Res<world::door::Doors>> doors,
                          std::optional<core::Res<world::door::WeldView>> weld_view, ScreenCameras cameras,
                          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, ScreenParts parts,
                          core::Local<std::optional<std::int64_t>> last_key);

} // namespace weapons::weapon::welder_screen

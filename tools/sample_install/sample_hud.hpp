#pragma once
// The sample's in-game HUD: the HUD class with its widgets, digit sets, fonts
// and weapon bar, the four damage types with their splashes (one through a
// texture oscillator), and the HUD pictures in "BleakhavenHUD" and
// "Bleakhaven2HUD".
#include "sample_parts.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun::sample {

// One picture of the HUD packages by its dotted path ("Package.Name" or
// "Package.Group.Name").
struct HudPicture {
    std::string path;
    std::uint32_t width = 32;
    std::uint32_t height = 32;
    std::function<Texel(std::uint32_t, std::uint32_t)> texel;
};
std::vector<HudPicture> hud_pictures();

// The pictures every sample weapon shows on the weapon bar (top-level objects
// of "BleakhavenHUD").
inline constexpr const char* HUD_PACKAGE = "BleakhavenHUD";
inline constexpr const char* WEAPON_ICON = "Weapon_Icon";
inline constexpr const char* WEAPON_ICON_SELECTED = "Weapon_Icon_Selected";

// Adds the HUD class, the damage types and the splash oscillator when `package` is "BHMod".
void add_hud_classes(t::PackageWriter& writer, std::string_view package);

} // namespace havenrun::sample

#pragma once
// The served menu pictures of the sample install: frames, buttons, bars,
// check box, scroll bar, sliders, the wave circle, the perk icons and the
// character-select backdrop, each in the package and group its path names.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <functional>

namespace havenrun::sample {

// The perk icons' side in texels.
inline constexpr std::uint32_t PERK_ICON_SIDE = 64;

// The picture of perk 0 to 6 (medic cross, spanner, scoped rifle, chevrons,
// axe, flame, bomb) on a clear ground, PERK_ICON_SIDE square; in shades of
// gold for the icons of the highest levels.
std::function<Texel(std::uint32_t, std::uint32_t)> perk_icon_texels(std::size_t perk, bool gold);

// "BH_InterfaceArt_tex.utx", "InterfaceArt_tex.utx", "BleakhavenHUD.utx"
// and "Bleakhaven2HUD.utx" under "Textures".
void write_menu_textures(t::InstallWriter& install);

} // namespace havenrun::sample

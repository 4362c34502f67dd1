#pragma once
// The served menu pictures of the sample install: frames, buttons, bars,
// check box, scroll bar, sliders, the wave circle, the perk icons and the
// character-select backdrop, each in the package and group its path names.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

namespace havenrun::sample {

// "BH_InterfaceArt_tex.utx", "InterfaceArt_tex.utx", "BleakhavenHUD.utx"
// and "Bleakhaven2HUD.utx" under "Textures".
void write_menu_textures(t::InstallWriter& install);

} // namespace havenrun::sample

#pragma once
// What the loading screen reads of the sample install: the loading
// backgrounds and hints in "System", each map's title file and level summary
// with its preview picture, and the bitmap fonts of the loading screen and
// the menus.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

namespace havenrun::sample {

// The package of the backgrounds and the map previews.
inline constexpr const char* LOADING_TEXTURES = "SampleLoading";

// The map package's "LevelSummary" object: title, author and the preview
// picture `shot` of LOADING_TEXTURES.
void add_level_summary(t::PackageWriter& writer, const char* title, const char* author, const char* shot);

// "defuser.ini", "BHMod.int", each map's ".int" file, the loading textures
// and the font packages "QVFonts" and "QVFontsTwo".
void write_loading_files(t::InstallWriter& install, const char* first_map, const char* second_map);

} // namespace havenrun::sample

#pragma once
// The served GUI packages of the sample install: "BHGui.u" with the lobby,
// profile, pause, character-select and audio widgets placed so the pages
// read, "GUIV9x.u" with the character-select window, "XInterface.u" with
// the base GUI classes and their defaults, and the map-voting package and
// "QVInterface.u" with the map-vote window's lists and footer.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

namespace havenrun::sample {

// The packages under "System".
void write_gui_packages(t::InstallWriter& install);

} // namespace havenrun::sample

#pragma once
// The sample's match: the game type's waves and squads, and the pictures the
// end of a match shows.
#include "sample_parts.hpp"

#include <string_view>

namespace havenrun::sample {

// BHGameType and BHMonstersCollection, into the BHMod package.
void add_game_type_classes(t::PackageWriter& writer, std::string_view package);

// "BHMapEndTextures": the victory and defeat combiners with their pictures
// and drifting overlays.
ByteVec map_end_package();

} // namespace havenrun::sample

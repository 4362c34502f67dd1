#pragma once
// The default character of the sample install: its record, the human pawn
// and species classes, a small skeletal body with the pawn's sequences, and
// its ragdoll; and a rifle class ("BHMod.SampleRifle") whose attachment the
// bodies hold.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <string>
#include <string_view>

namespace havenrun::sample {

// A figure of the characters' build and skeleton, skinned with
// `skin_package`.`skin` as the figure's skin lays it out; no sequences yet.
t::FigureSpec person_spec(std::string mesh, std::string animation, std::string skin_package, std::string skin);

// Adds the species, human pawn and rifle classes when `package` is "BHMod"; the
// rifle builds on the weapon classes, which must be there already.
void add_character_classes(t::PackageWriter& writer, std::string_view package);
// The character record, the body's and the rifle's mesh packages and the ragdoll file.
void write_character_files(t::InstallWriter& install);

} // namespace havenrun::sample

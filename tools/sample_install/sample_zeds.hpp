#pragma once
// The sample install's zeds: the ten zed kind classes of "BHChar" on a shared
// base class, their small skinned mesh with the sequences and notifies the
// class loader looks for, the zeds' ragdoll, the three stump attachment
// classes of "QVEffects" and the brain gib classes of "BHMod".
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <string>
#include <string_view>

namespace havenrun::sample {

// The zeds' asset of the characters' ragdoll file.
std::string zed_ragdoll_asset();
// Adds the gib classes to "BHMod" and the stump attachment classes to "QVEffects".
void add_gore_classes(t::PackageWriter& writer, std::string_view package);
// The projectile classes that have a model, but for the hand grenades: the
// nail's by its static-mesh reference text, the others' by StaticMesh.
void add_projectile_classes(t::PackageWriter& writer, std::string_view package);
// The zed class package and the zed and stump meshes.
void write_zed_files(t::InstallWriter& install);

} // namespace havenrun::sample

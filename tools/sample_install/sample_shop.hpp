#pragma once
// What the sample's trader sells: the level rules class with its default sale
// list, a small mod package whose pickup no sample weapon uses, and the
// maps' level-rules actor naming the sample weapons' pickups.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"

#include <string_view>

namespace havenrun::sample {

// BHLevelRules, into the BHMod package (after the weapon classes).
void add_shop_classes(t::PackageWriter& writer, std::string_view package);
// "SampleMod.u", a mod's package with one weapon pickup of its own.
void write_shop_files(t::InstallWriter& install);
// The map's "BHLevelRules" actor with its sale lists.
void add_level_rules(t::LevelBuilder& level);

} // namespace havenrun::sample

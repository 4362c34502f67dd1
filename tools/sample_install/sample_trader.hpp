#pragma once
// The sample's trader in view: two shopkeeper figures in the shop, the
// navigation points that lead from the player start to the shop's exit, the
// whisp class with its atlas skin and the debug arrow mesh.
#include "sample_nav.hpp"
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

#include <string_view>
#include <vector>

namespace havenrun::sample {

// WeaponLocker, the figures' class, into the engine's classes.
void add_trader_engine_classes(std::vector<t::ScriptClass>& classes);
// RedWhisp, into the BHMod package.
void add_trader_classes(t::PackageWriter& writer, std::string_view package);

// Two figures in the shop at `shop` sharing one mesh.
void add_trader_figures(t::LevelBuilder& level, const t::Vec3& shop);
// A route of nav points from `start` to the shop's teleporter `exit`, joined
// to the rest of the network at `joined`.
void add_shop_route(t::LevelBuilder& level, const t::Vec3& start, const PlacedActor& exit, const PlacedActor& joined);

// The figure's mesh, the whisp atlas and the arrow mesh packages.
void write_trader_files(t::InstallWriter& install);

} // namespace havenrun::sample

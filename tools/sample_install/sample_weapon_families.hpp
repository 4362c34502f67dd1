#pragma once
// The sample's weapon families beyond the base loadout and the shotgun: the
// two pistols, the boomstick, the assault rifle with its fire-mode switch, the
// grenade launcher, pipe bombs, the husk gun, the flamethrower, the medic gun,
// the crossbow, the zed gun and the scoped rifle, with the family classes the
// program tells them by, their fire modes, ammunition, projectiles and damage
// types, and the textures their scopes show.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <vector>

namespace havenrun::sample {

// The classes of the families, in an order in which every super class comes first.
std::vector<t::ScriptPackageClass> weapon_family_classes();

// The players' projectile classes, whose models the program loads at start-up.
std::vector<t::ScriptPackageClass> player_projectile_classes();

// The tones the families fire, charge and explode with (names of the weapons' sound package).
std::vector<const char*> weapon_family_sounds();

// The scoped rifle's reticle package, and the crossbow's reticle in `writer`
// (the package "BleakhavenWeapons").
void write_scope_files(t::InstallWriter& install);
void add_crossbow_reticle(t::PackageWriter& writer);

} // namespace havenrun::sample

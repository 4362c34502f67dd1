#pragma once
// The weapons of the sample install: the base loadout (knife, pistol, frag
// grenade, syringe, welder), a shotgun and every other weapon family
// (sample_weapon_families.hpp), with their fire-mode, ammunition, pickup,
// attachment, projectile and damage-type classes, the trader's prices, the
// perks' grenades, the engine classes they derive from, their first-person
// meshes and sounds.
#include "sample_parts.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace havenrun::sample {

// Every weapon class of the sample, the base loadout first.
// The rifle is the bodies' weapon with a third-person attachment.
inline constexpr std::array<std::string_view, 21> SAMPLE_WEAPONS = {
    "BHMod.Knife",     "BHMod.Single",   "BHMod.Frag",           "BHMod.Syringe",
    "BHMod.Welder",    "BHMod.Shotgun",  "BHMod.SampleRifle",    "BHMod.Dualies",
    "BHMod.BoomStick", "BHMod.AK47AssaultRifle", "BHMod.M79GrenadeLauncher", "BHMod.PipeBombExplosive",
    "BHMod.HuskGun",   "BHMod.FlameThrower", "BHMod.MP7MMedicGun", "BHMod.Crossbow",
    "BHMod.ZEDGun",    "BHMod.M99SniperRifle", "BHMod.Deagle",      "BHMod.DualDeagle",
    "BHMod.AA12AutoShotgun"};

// The engine's weapon, fire, projectile, damage-type, ammunition and attachment classes.
void add_weapon_engine_classes(std::vector<t::ScriptClass>& classes);
// Adds the weapon classes when `package` is "BHMod".
void add_weapon_classes(t::PackageWriter& writer, std::string_view package);
// The first-person mesh package and the weapons' sound packages.
void write_weapon_files(t::InstallWriter& install);

} // namespace havenrun::sample

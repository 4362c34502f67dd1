#pragma once
// The first-person sleeves: the chosen character's species names the sleeve
// texture, and a character change re-skins every carried weapon's sleeves.
#include "weapons/weapon/mod.hpp"

#include "pkg_assets/class_defaults.hpp"
#include "player/character.hpp"
#include "world/map.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace weapons::weapon::sleeve {

struct SleeveResult {
    std::string character;                                   // the record settled on
    std::optional<pkg_assets::package::PackageObject> texture; // none: weapons keep their own sleeves
};

// Resolves the character (the default one for an unknown name or another
// species, with their events) and its species' "SleeveTexture"; none when no
// character can be resolved at all.
std::optional<SleeveResult> sleeve_for_character(const pkg_assets::package_set::PackageSet& set,
                                                 const pkg_assets::class_defaults::ClassIndex& classes,
                                                 const std::filesystem::path& install_root,
                                                 const std::optional<std::string>& requested);

// Puts the sleeve texture on every carried weapon's sleeve slot; returns the
// "Class:slot" texts of the slots changed.
std::vector<std::string> swap_sleeves(const Weapons& weapons, const pkg_assets::package_set::PackageSet& set,
                                      const std::optional<pkg_assets::package::PackageObject>& texture,
                                      core::Assets<render::gpu::Image>& images,
                                      core::Assets<render::gpu::StandardMaterial>& materials);

void change_character(core::MessageReader<player::ChangeCharacter> changes, core::NonSendMut<WeaponAssets> assets,
                      std::optional<core::Res<Weapons>> weapons, std::optional<core::ResMut<player::CharacterChoice>> choice,
                      std::optional<core::Res<world::map::MapRequest>> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images);

} // namespace weapons::weapon::sleeve

#pragma once
// The shapes of the sample's weapons: boxes for each kind (pistol, shotgun,
// knife, welder, syringe, grenade and the rifle), the hands and sleeves that
// hold them in first person, their finishes and the sequences that move them.
#include "sample_parts.hpp"

#include "pkg_assets_testing/figure_package.hpp"

#include <string>
#include <vector>

namespace havenrun::sample {

// The package of the finishes the weapons' skin slots name.
inline constexpr const char* WEAPON_SKINS = "SampleWeaponSkins";

// Where the first-person meshes sit in the view: their origin is the right hand's grip.
inline constexpr std::array<float, 3> WEAPON_VIEW_OFFSET{18, 8, -5};

// The boxes of the weapon `mesh` ("Single", "Shotgun", "Knife", "Welder",
// "Syringe", "Frag" or "Rifle") without hands, on bone 0.
std::vector<t::PartBox> weapon_boxes(const std::string& mesh);

// The first-person mesh of `mesh`: the weapon, the hands and sleeves on its
// skeleton, and its select, put-down, idle, reload, fire and toss sequences.
t::RigidMeshSpec weapon_view_mesh(const std::string& mesh);

// The weapon `mesh` lying as a pickup: its boxes `scale` times as large in one
// static mesh with face normals and one section.
t::StaticMeshSpec weapon_pickup_mesh(const std::string& mesh, float scale);

// The finishes: the package of WEAPON_SKINS.
ByteVec weapon_skin_package();

} // namespace havenrun::sample

#pragma once
// What the sample's weapon classes are written with: imports of their sounds
// and meshes, the class helpers, a weapon's shared values and its pickup with
// the trader's price.
#include "sample_parts.hpp"

#include "pkg_assets_testing/script_writer.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample::weapon_kit {

using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

// `name` of class `class_name` in the package `package`.
std::int32_t import_in(t::PackageWriter& w, const char* package, const char* class_name, const char* name);
// A sound of the weapons' sound package.
std::int32_t sound(t::PackageWriter& w, const char* name);
// A class of the package being written.
std::int32_t cls(t::PackageWriter& w, const char* name);
t::ScriptPackageClass with(const char* name, const char* super, Write write = {});
// An ammunition class: its start and most rounds, and what an ammunition box gives (0: none).
t::ScriptPackageClass ammo(const char* name, std::int32_t initial, std::int32_t max, std::int32_t pickup);

// The values every weapon of the sample shares: its first-person mesh `mesh`,
// fire classes, the pickup "<mesh>Pickup" and attachment "<mesh>Attachment".
Write weapon_base(const char* mesh, const char* fire0, const char* fire1, const char* item, std::int32_t group,
                  float weight, Write more);

// What the trader asks for a weapon and what it weighs; the pickup carries it.
struct Sale {
    const char* mesh;      // the weapon's mesh, naming its pickup "<mesh>Pickup"
    const char* weapon;    // the weapon class
    const char* list;      // the level rules' sale list, such as "SuppItemForSale"
    std::int32_t cost;
    std::int32_t ammo_cost;
    std::int32_t clip;     // rounds one ammunition purchase buys
    std::uint8_t perk;     // the perk index the trader files it under
    float weight;
    const char* finish;    // the pickup mesh's finish
};
// Every weapon of the sample with its price, the base loadout first.
const std::vector<Sale>& sales();

// The pickup classes of each sale list ("MediItemForSale", ...) in the
// trader's order of lists, each list in the order of sales(); the pistol is
// also for everyone ("NeutItemForSale").
std::vector<std::pair<std::string, std::vector<std::string>>> sale_lists();

// The weapon pickup classes of every sale, with their prices.
std::vector<t::ScriptPackageClass> weapon_pickup_classes();

// The trader's picture of each sale weapon the trader's page describes.
std::vector<std::string> trader_pictures();

} // namespace havenrun::sample::weapon_kit

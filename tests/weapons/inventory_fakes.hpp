#pragma once
// Carried weapons built in code and a giver that hands out copies of them, for
// the inventory's shop, drop, perk and pickup tests.
#include "weapons/weapon/inventory.hpp"

#include <map>
#include <string>

namespace weapons::weapon::testing {

inline WeaponDef carried_weapon(std::string path, float weight, std::int32_t priority = 0,
                                std::optional<Ammo> ammo = std::nullopt)
{
    WeaponDef weapon;
    weapon.class_path = std::move(path);
    weapon.item_name = weapon.class_path.substr(weapon.class_path.rfind('.') + 1);
    weapon.weight = weight;
    weapon.priority = priority;
    weapon.pickup_class = weapon.class_path + "Pickup";
    weapon.ammo = ammo;
    return weapon;
}

inline Ammo rounds(std::uint32_t mag, std::uint32_t spare, std::uint32_t capacity, std::uint32_t max_total,
                   std::uint32_t initial = 0)
{
    Ammo ammo;
    ammo.mag = mag;
    ammo.spare = spare;
    ammo.capacity = capacity;
    ammo.default_capacity = capacity;
    ammo.max_total = max_total;
    ammo.default_max = max_total;
    ammo.initial = initial;
    return ammo;
}

// Gives fresh copies of its templates at the end of the list (or in the
// removed slot of the same class); anything else fails with "no_class".
struct FakeGiver {
    std::map<std::string, WeaponDef> templates;
    std::vector<std::string> given;

    inventory::GiveWeapon giver()
    {
        return [this](Weapons& weapons, std::string_view path) -> std::expected<std::size_t, std::string> {
            const auto found = templates.find(std::string(path));
            if (found == templates.end())
                return std::unexpected(std::string("no_class"));
            given.emplace_back(path);
            for (std::size_t i = 0; i < weapons.weapons.size(); ++i)
                if (weapons.weapons[i].removed && weapons.weapons[i].class_path == path) {
                    weapons.weapons[i] = found->second;
                    return i;
                }
            weapons.weapons.push_back(found->second);
            return weapons.weapons.size() - 1;
        };
    }
};

inline Weapons idle_weapons(std::vector<WeaponDef> carried, std::size_t current = 0)
{
    Weapons weapons;
    weapons.weapons = std::move(carried);
    weapons.current = current;
    weapons.action = ActionIdle{};
    return weapons;
}

} // namespace weapons::weapon::testing

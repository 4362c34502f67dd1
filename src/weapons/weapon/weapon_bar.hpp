#pragma once
// The weapon bar: the mouse wheel opens it on the weapon in hand, further steps
// walk the highlight through the carried weapons by inventory group, and a fire
// press picks the highlighted weapon. The controller fills and drives it, the
// menus close it on Escape and the HUD draws it.
#include "weapons/weapon/mod.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weapons::weapon::weapon_bar {

struct WeaponBarEntry {
    std::string class_path;
    std::uint8_t inventory_group = 1; // 1 to 5
    friend bool operator==(const WeaponBarEntry&, const WeaponBarEntry&) = default;
};

// Resource.
struct WeaponBar {
    std::vector<WeaponBarEntry> entries; // the selectable carried weapons, in carried order
    std::optional<std::string> highlighted;
    std::optional<float> changed_at; // clock seconds of the last open or close
    bool shown = false;
    bool swallow_fire = false; // the picking fire press is ignored until released
};

// The carried weapons that may appear on the bar: not removed, group 1 to 5.
std::vector<WeaponBarEntry> bar_entries(const std::vector<WeaponDef>& carried);

// Opens the bar if needed and moves the highlight to the next or previous entry.
void scroll_weapon_bar(WeaponBar& bar, float now, std::string_view current_path, bool next);
// Closes a shown bar; a closed bar stays as it is.
void hide_weapon_bar(WeaponBar& bar, float now, std::string_view reason);
// The fields of the "weapon_bar" event.
std::string weapon_bar_fields(const WeaponBar& bar, std::string_view reason);
void log_weapon_bar(const WeaponBar& bar, std::string_view reason);

// A fire press on the shown bar: closes it, swallows the press and switches to
// the highlighted weapon when it is still carried.
void pick_from_bar(WeaponBar& bar, Weapons& weapons, float now);

struct FireButton {
    bool held = false;
    bool pressed = false;
    friend bool operator==(const FireButton&, const FireButton&) = default;
};
// The primary fire as the weapon sees it while a pick's press is swallowed; the
// first frame without the button held ends the swallowing.
FireButton filter_fire(WeaponBar& bar, FireButton fire);

} // namespace weapons::weapon::weapon_bar

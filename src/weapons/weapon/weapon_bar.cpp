/*
 * Keeps the state of the weapon bar and turns wheel steps and a fire press into a highlighted or
 * chosen weapon. Scrolling sorts the entries into five group lists, finds the current position,
 * steps from there and stores the result as a class path. Picking closes the bar, looks that path
 * up again among the carried weapons and hands the index to the input code. From then on
 * filter_fire has to see the button every frame, since it alone clears the swallow flag here.
 */
#include "weapons/weapon/weapon_bar.hpp"

#include "weapons/weapon/input.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace weapons::weapon::weapon_bar {

namespace {

constexpr std::uint8_t GROUPS = 5;

using pkg_assets::text::equals_ignoring_ascii_case;

// Entry indices per group 1 to 5, in entry order.
using GroupLists = std::array<std::vector<std::size_t>, GROUPS>;

// Entries with a group outside 1 to 5 are skipped, which keeps group - 1 inside the array.
GroupLists group_lists(const std::vector<WeaponBarEntry>& entries)
{
    GroupLists groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint8_t group = entries[i].inventory_group;
        if (group >= 1 && group <= GROUPS)
            groups[group - 1].push_back(i);
    }
    return groups;
}

std::optional<std::size_t> find_entry(const std::vector<WeaponBarEntry>& entries, std::string_view path)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (equals_ignoring_ascii_case(entries[i].class_path, path))
            return i;
    return std::nullopt;
}

// Falls back from the highlight to the weapon in hand, then to index 0, when a path is no longer
// listed. Index 0 is valid only for a non-empty bar, which the caller checks first.
std::size_t bar_position(const WeaponBar& bar, std::string_view current_path)
{
    if (bar.highlighted)
        if (const auto found = find_entry(bar.entries, *bar.highlighted))
            return *found;
    return find_entry(bar.entries, current_path).value_or(0);
}

// Group index (0-based) `step` groups away from `from`, wrapping within 1 to 5.
std::size_t group_away(std::size_t from, int step)
{
    // The remainder keeps the sign of the dividend in C++: from 1 with step -3 gives -2, and
    // adding 5 yields index 3.
    const int g = (static_cast<int>(from) + step) % GROUPS;
    return static_cast<std::size_t>(g < 0 ? g + GROUPS : g);
}

// Walks within the group first, then to the nearest non-empty group. With group 1 holding entries
// 0 and 2 and group 3 holding entry 1, next from 2 skips the empty group 2 and returns 1. The
// position must belong to the given group.
std::size_t step_entry(const GroupLists& groups, std::size_t position, std::size_t group, bool next)
{
    const std::vector<std::size_t>& own = groups[group];
    const auto place = static_cast<std::size_t>(std::find(own.begin(), own.end(), position) - own.begin());
    if (next && place + 1 < own.size())
        return own[place + 1];
    if (!next && place > 0 && place < own.size())
        return own[place - 1];
    for (int step = 1; step < GROUPS; ++step) {
        const std::vector<std::size_t>& other = groups[group_away(group, next ? step : -step)];
        if (!other.empty())
            return next ? other.front() : other.back();
    }
    // Reached when the other four groups are empty, so the walk wraps round inside its own group.
    return next ? own.front() : own.back();
}

// The first carried weapon with this path, when it is still carried and may be picked.
std::size_t selectable_weapon(const std::vector<WeaponDef>& carried, std::string_view path)
{
    for (std::size_t i = 0; i < carried.size(); ++i)
        if (!carried[i].removed && equals_ignoring_ascii_case(carried[i].class_path, path))
            return carried[i].inventory_group == 0 ? NO_WEAPON : i;
    return NO_WEAPON;
}

} // namespace

std::vector<WeaponBarEntry> bar_entries(const std::vector<WeaponDef>& carried)
{
    std::vector<WeaponBarEntry> entries;
    for (const WeaponDef& weapon : carried)
        if (!weapon.removed && weapon.inventory_group >= 1 && weapon.inventory_group <= GROUPS)
            entries.push_back({weapon.class_path, weapon.inventory_group});
    return entries;
}

void scroll_weapon_bar(WeaponBar& bar, float now, std::string_view current_path, bool next)
{
    if (bar.entries.empty())
        return;
    // Opening starts from the weapon in hand, replacing any highlight left from before, and the
    // same call then goes on to take one step. Steps on an open bar leave changed_at alone.
    if (!bar.shown) {
        bar.shown = true;
        bar.changed_at = now;
        bar.highlighted = std::string(current_path);
    }
    const std::size_t position = bar_position(bar, current_path);
    const std::size_t group = bar.entries[position].inventory_group - 1u;
    const std::size_t chosen = step_entry(group_lists(bar.entries), position, group, next);
    bar.highlighted = bar.entries[chosen].class_path;
    log_weapon_bar(bar, next ? "next" : "prev");
}

void hide_weapon_bar(WeaponBar& bar, float now, std::string_view reason)
{
    if (!bar.shown)
        return;
    // The highlight is left in place because pick_from_bar reads it after closing the bar.
    bar.shown = false;
    bar.changed_at = now;
    log_weapon_bar(bar, reason);
}

std::string weapon_bar_fields(const WeaponBar& bar, std::string_view reason)
{
    const GroupLists groups = group_lists(bar.entries);
    return fmt::format("shown={} highlighted={} groups={},{},{},{},{} reason={}", bool_word(bar.shown),
                       bar.highlighted ? havenrun::field_value(*bar.highlighted) : std::string("none"),
                       groups[0].size(), groups[1].size(), groups[2].size(), groups[3].size(), groups[4].size(),
                       reason);
}

void log_weapon_bar(const WeaponBar& bar, std::string_view reason)
{
    havenrun::write_event("weapon_bar", weapon_bar_fields(bar, reason));
}

void pick_from_bar(WeaponBar& bar, Weapons& weapons, float now)
{
    hide_weapon_bar(bar, now, "fire");
    // Set even if nothing can be picked, so the press that closed the bar does not also fire.
    bar.swallow_fire = true;
    const std::size_t picked = bar.highlighted ? selectable_weapon(weapons.weapons, *bar.highlighted) : NO_WEAPON;
    // Both names are views into the carried weapons and are logged before the switch, while
    // current still names the old weapon.
    const std::string_view from =
        weapons.current < weapons.weapons.size() ? std::string_view(weapons.weapons[weapons.current].item_name) : "none";
    const std::string_view to = picked != NO_WEAPON ? std::string_view(weapons.weapons[picked].item_name) : "none";
    havenrun::write_event("weapon_bar_select",
                          fmt::format("weapon={} from={}", havenrun::field_value(to), havenrun::field_value(from)));
    if (picked != NO_WEAPON)
        input::switch_weapon(weapons, picked);
}

FireButton filter_fire(WeaponBar& bar, FireButton fire)
{
    if (!bar.swallow_fire)
        return fire;
    // The release frame is still reported as idle; the press after it passes through unchanged.
    if (!fire.held)
        bar.swallow_fire = false;
    return {};
}

} // namespace weapons::weapon::weapon_bar

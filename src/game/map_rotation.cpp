/*
 * Reduces map names to comparable keys, lists the installed maps and chooses the map that follows
 * the current one. Comparisons go through map_key and ignore ASCII case, so a travel text, a file
 * name and a list entry can denote the same map. save_rotation ties the parts together: it lists
 * the install, lets next_map advance the caller's MapRotation in place, then writes list and
 * position to the settings file if that is allowed.
 */
#include "game/map_rotation.hpp"

#include "base/settings_file.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace game::map_rotation {
namespace text = pkg_assets::text;

std::string map_key(std::string_view name)
{
    // Without a "?" find gives npos and the whole name stays. The cut comes before the trim so
    // that "BH-Farm.rom ?x" loses its inner space and the ending can be recognised.
    name = name.substr(0, name.find('?'));
    name = text::trim(name);
    constexpr std::string_view ending = ".rom";
    // The length test keeps the subtraction from wrapping on short names. A name that is just
    // ".rom" passes it and gives an empty key.
    if (name.size() >= ending.size() && text::equals_ignoring_ascii_case(name.substr(name.size() - ending.size()), ending))
        name.remove_suffix(ending.size());
    return std::string(name);
}

bool same_map(std::string_view a, std::string_view b)
{
    return text::equals_ignoring_ascii_case(map_key(a), map_key(b));
}

bool map_name_before(std::string_view a, std::string_view b)
{
    return text::ascii_lower(a) < text::ascii_lower(b);
}

std::vector<std::string> parse_map_list(std::string_view names)
{
    std::vector<std::string> keys;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = names.find(',', from);
        // After the last comma `comma` is npos; the count is then huge and substr clamps it to the
        // end of the text.
        std::string key = map_key(names.substr(from, comma - from));
        if (!key.empty())
            keys.push_back(std::move(key));
        if (comma == std::string_view::npos)
            break;
        // A trailing comma puts `from` at the size of the text, which substr still accepts; the
        // item is empty and is skipped, so "A,,B," gives A and B.
        from = comma + 1;
    }
    return keys;
}

std::string join_map_names(const std::vector<std::string>& names)
{
    std::vector<std::string> fields;
    for (const std::string& name : names)
        fields.push_back(havenrun::field_value(name));
    return fmt::format("{}", fmt::join(fields, ","));
}

std::expected<std::uint32_t, std::string> parse_vote_time(std::string_view value)
{
    constexpr std::uint32_t shortest = 5;
    constexpr std::uint32_t longest = 600;
    const std::optional<std::uint32_t> seconds = text::read_u32(text::trim(value));
    if (!seconds)
        return std::unexpected(fmt::format("not a number: {}", value));
    // Both bounds are included: 5 and 600 pass, 4 and 601 are refused. The message quotes the
    // value as given, before trimming.
    if (*seconds < shortest || *seconds > longest)
        return std::unexpected(fmt::format("vote time must be {} to {} seconds: {}", shortest, longest, value));
    return *seconds;
}

namespace {

bool never_installed(std::string_view name)
{
    const std::string lower = text::ascii_lower(name);
    return lower == "bhintro" || lower == "bh-menu" || lower == "entry";
}

bool has_bh_prefix(std::string_view name)
{
    return name.size() >= 2 && text::equals_ignoring_ascii_case(name.substr(0, 2), "BH");
}

} // namespace

std::vector<std::string> installed_maps(const std::filesystem::path& install_root)
{
    std::vector<std::string> maps;
    for (const pkg_assets::install::FolderEntry& entry :
         pkg_assets::install::list_install_folder(install_root, "Maps", ".rom")) {
        // Skips names that are not UTF-8, so the returned names can be used as text.
        if (!text::is_valid_utf8(entry.name))
            continue;
        // Cuts the four characters of ".rom", relying on the listing to return names with that
        // ending.
        std::string name = entry.name.substr(0, entry.name.size() - 4);
        if (!never_installed(name))
            maps.push_back(std::move(name));
    }
    // Names that differ only in case compare equal, and the stable sort leaves them in listing
    // order.
    std::ranges::stable_sort(maps, map_name_before);
    return maps;
}

std::optional<std::string> first_bh_map(const std::vector<std::string>& installed)
{
    std::vector<std::string> candidates;
    std::ranges::copy_if(installed, std::back_inserter(candidates), [](const std::string& m) { return has_bh_prefix(m); });
    // Sorts its own copy, so the result does not depend on the order of `installed`.
    std::ranges::stable_sort(candidates, map_name_before);
    if (candidates.empty())
        return std::nullopt;
    return candidates.front();
}

std::optional<std::string> find_installed_map(std::string_view name, const std::vector<std::string>& installed)
{
    // Returns the spelling found in the list, so "bh-farm.rom" finds "BH-Farm". The first match
    // wins.
    const auto found = std::ranges::find_if(installed, [&](const std::string& map) { return same_map(name, map); });
    if (found == installed.end())
        return std::nullopt;
    return *found;
}

bool contains_map(std::string_view name, const std::vector<std::string>& names)
{
    return find_installed_map(name, names).has_value();
}

void toggle_map(std::vector<std::string>& list, std::uint64_t& position, std::string_view name)
{
    const auto found = std::ranges::find_if(list, [&](const std::string& map) { return same_map(name, map); });
    if (found != list.end())
        list.erase(found);
    else
        list.push_back(map_key(name));
    // Removing from a list of three with position 2 leaves two entries, so the position returns to
    // 0. An emptied list also gets 0.
    if (position >= list.size())
        position = 0;
}

namespace {

struct Pick {
    std::string map;
    // Views a string literal, which outlives the Pick; a temporary string must not be stored here.
    std::string_view source;
};

bool playable(const std::string& entry, const std::vector<std::string>& installed)
{
    // An entry such as "?x" has an empty key and names no map, so it is refused before the lookup.
    return !map_key(entry).empty() && contains_map(entry, installed);
}

// Chooses a map when the list has nothing to offer. The source is "restart" whenever the result is
// the current map, including when the first "BH" map happens to be the one being played.
Pick prefix_fallback(std::string_view current, const std::vector<std::string>& installed)
{
    const std::optional<std::string> first = first_bh_map(installed);
    if (!first)
        return {map_key(current), "restart"};
    return {*first, same_map(*first, current) ? "restart" : "prefix_fallback"};
}

// Drops the entries that name no installed map; a list that changed starts over.
void drop_missing(MapRotation& rotation, const std::vector<std::string>& installed)
{
    const std::size_t before = rotation.list.size();
    std::erase_if(rotation.list, [&](const std::string& entry) { return !playable(entry, installed); });
    if (rotation.list.size() != before)
        rotation.position = 0;
}

// The entry after the current map's first, or after `position` when the list lacks it.
std::uint64_t following(const MapRotation& rotation, std::string_view current)
{
    std::uint64_t base = rotation.position;
    if (!map_key(current).empty()) {
        const auto at = std::ranges::find_if(rotation.list, [&](const std::string& entry) { return same_map(entry, current); });
        if (at != rotation.list.end())
            base = static_cast<std::uint64_t>(at - rotation.list.begin());
    }
    // The list must not be empty, or the unsigned size - 1 would wrap. With three entries, base 0
    // gives 1 and base 2 gives 0; a position past the end also gives 0.
    return base < rotation.list.size() - 1 ? base + 1 : 0;
}

} // namespace

std::string next_map(MapRotation& rotation, std::string_view current, const std::vector<std::string>& installed)
{
    drop_missing(rotation, installed);
    Pick pick;
    if (!rotation.list.empty()) {
        // Stored before the pick is read, so the position names the map being returned. In the
        // fallback branch it is left alone.
        rotation.position = following(rotation, current);
        pick = {rotation.list[rotation.position], "list"};
    } else {
        pick = prefix_fallback(current, installed);
    }
    havenrun::write_event("map_rotation_next",
                          fmt::format("current={} next={} source={} position={} list=[{}]", havenrun::field_value(map_key(current)),
                                      havenrun::field_value(pick.map),
                                      pick.source, rotation.position, join_map_names(rotation.list)));
    return pick.map;
}

std::string save_rotation(MapRotation& rotation, const world::map::MapRequest& request, const RotationSave& save)
{
    const std::vector<std::string> installed = installed_maps(request.root);
    // Must run before the save, which writes the position that next_map has just advanced.
    std::string next = next_map(rotation, request.map, installed);
    std::string saved;
    if (!save.save) {
        saved = "false reason=list_from_command_line";
    } else if (installed.empty()) {
        // An unreadable Maps folder says nothing about the player's list: keep the file as it is.
        saved = "false reason=no_installed_maps";
    } else if (const auto written = settings_file::save_map_list(save.file, rotation.list, rotation.position); written) {
        saved = "true";
    } else {
        saved = "false reason=" + pkg_assets::text::quoted(written.error());
    }
    havenrun::write_event("map_rotation_saved",
                          fmt::format("position={} file={} saved={}", rotation.position, havenrun::field_value(save.file.string()), saved));
    // Returned whether or not the save worked: a failed write is logged and does not stop the next
    // map from being played.
    return next;
}

} // namespace game::map_rotation

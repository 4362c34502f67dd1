#pragma once
// Map names as players and files give them, the maps installed in the Maps
// folder, and the rotation that names the next map when no vote is held.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace world::map {
struct MapRequest;
}

namespace game::map_rotation {

// Cuts at the first "?", trims, and removes one trailing ".rom" in any case:
// " BH-Farm.ROM?game=x" -> "BH-Farm". May give an empty text.
std::string map_key(std::string_view text);

// Two names denote the same map when their keys are equal ignoring ASCII case.
bool same_map(std::string_view a, std::string_view b);

// Sort order of map names: bytes of the ASCII lower-case forms.
bool map_name_before(std::string_view a, std::string_view b);

// Splits at every comma, takes each item's key and skips the empty ones.
std::vector<std::string> parse_map_list(std::string_view text);

std::string join_map_names(const std::vector<std::string>& names);

// Vote time in seconds, 5 to 600 (trimmed, optional "+"), or the message
// "not a number: TEXT" / "vote time must be 5 to 600 seconds: TEXT".
std::expected<std::uint32_t, std::string> parse_vote_time(std::string_view text);

// The maps of the install's Maps folder: files ending in ".rom" (lower case)
// with valid UTF-8 names, without the intro, menu and entry maps, sorted.
// An unreadable folder gives none.
std::vector<std::string> installed_maps(const std::filesystem::path& install_root);

// The first of the installed maps whose name starts "BH" (any case), in map
// order: the map a game with nothing else to go by plays.
std::optional<std::string> first_bh_map(const std::vector<std::string>& installed);

// The installed name, as written in `installed`, of the map `name` denotes.
std::optional<std::string> find_installed_map(std::string_view name, const std::vector<std::string>& installed);
bool contains_map(std::string_view name, const std::vector<std::string>& names);

// Removes the first entry denoting `name`, or appends its key; keeps the
// position inside the list.
void toggle_map(std::vector<std::string>& list, std::uint64_t& position, std::string_view name);

// The rotation: map names in playing order and the index of the map chosen last.
struct MapRotation {
    std::vector<std::string> list;
    std::uint64_t position = 0;
};

// Where the rotation position is saved, and whether it may be.
struct RotationSave {
    std::filesystem::path file;
    bool save = false;
};

// The map after `current` in the rotation. Entries that are not installed are
// passed over but stay in the list, so a map missing today keeps its place for
// when it is installed again. Without any installed entry, the first installed
// "BH" map, else `current` again. Logs "map_rotation_next".
std::string next_map(MapRotation& rotation, std::string_view current, const std::vector<std::string>& installed);

// next_map over the request's install, then the rotation saved into the
// settings file when allowed. Logs "map_rotation_saved".
std::string save_rotation(MapRotation& rotation, const world::map::MapRequest& request, const RotationSave& save);

} // namespace game::map_rotation

namespace game::map_vote {
using game::map_rotation::installed_maps;
}

#pragma once
// The served game's character records ("System/*.upl"), the lookup of a
// character by name with the fixed fallback to the default character, and the
// local player's choice. Nothing is cached: every call reads the folder again.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace player {

// One character; a field whose key the record lacks is empty; values keep their case.
struct CharacterRecord {
    std::string name;      // "DefaultName"
    std::string species;   // "Species": path of the species class
    std::string mesh;      // "Mesh"
    std::string body_skin; // "BodySkin": material slot 0
    std::string face_skin; // "FaceSkin": material slot 1
    std::string ragdoll;   // "Ragdoll": asset name in the characters' ragdoll file
    std::string portrait;  // "Portrait"
    std::string menu;      // "Menu": ";"-separated tags as written
    friend bool operator==(const CharacterRecord&, const CharacterRecord&) = default;
};

inline constexpr std::string_view DEFAULT_CHARACTER = "Veverede_Rariv";
inline constexpr std::string_view REQUIRED_SPECIES = "SPECIES_BHMaleHuman";

struct UnknownName {
    std::string requested;
    std::vector<std::string> valid_names; // every record's name, in list order
    friend bool operator==(const UnknownName&, const UnknownName&) = default;
};
struct BadSpecies {
    std::string name;
    std::string species;
    friend bool operator==(const BadSpecies&, const BadSpecies&) = default;
};
// Why the record taken is not the one asked for; monostate when it is.
using CharacterFallback = std::variant<std::monostate, UnknownName, BadSpecies>;

struct CharacterLookup {
    CharacterRecord record;
    pkg_assets::package::PackageObject species_class;
    CharacterFallback fallback;
};

// Resource: the local player's chosen character; none means the default character.
struct CharacterChoice {
    std::optional<std::string> local;
};

// Message: a request to change the local player's character.
struct ChangeCharacter {
    std::string name;
};

// The records of one file's text, in line order.
std::vector<CharacterRecord> parse_character_records(std::string_view text);
// Sorts by ASCII-lower-cased name, keeping the reading order of equal names.
void sort_character_records(std::vector<CharacterRecord>& records);
// Every "upl" file of the install's System folder, sorted; never fails.
std::vector<CharacterRecord> read_character_records(const std::filesystem::path& install_root);
// The record for the name (the default character when none), else the default
// character's with the reason; none when neither is usable.
std::optional<CharacterLookup> find_character(const pkg_assets::package_set::PackageSet& set,
                                              const pkg_assets::class_defaults::ClassIndex& classes,
                                              const std::filesystem::path& install_root,
                                              const std::optional<std::string>& requested);
// find_character over records already read.
std::optional<CharacterLookup> choose_character(const std::vector<CharacterRecord>& records,
                                                const pkg_assets::package_set::PackageSet& set,
                                                const pkg_assets::class_defaults::ClassIndex& classes,
                                                std::string_view requested);

} // namespace player

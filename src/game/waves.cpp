// The game type's wave data: the waves of a game length, the squads, the boss
// and the map's zombie volumes, read once per map load.
#include "game/waves.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "base/event_log.hpp"
#include "base/options.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/body/animate.hpp"

namespace game::waves {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;

// Upper limit on the waves read for one game length, however the array is stored.
constexpr std::size_t MAX_WAVES = 16;
// Stands in when the collection names no boss or an empty one.
constexpr std::string_view DEFAULT_BOSS = "BHChar.ZombieBoss_STANDARD";

// A property value and the package its names belong to.
struct Found {
    props::PropertyValue value;
    // Does not own the package: the shared pointer it is taken from goes away when class_default
    // returns, so something else must keep the package loaded while this is in use.
    const pkg_assets::package::Package* package = nullptr;
};

// Index 0 is the first element of a static array and also the place where a dynamic array is found
// whole, so callers ask for it first and then look at the type.
std::optional<Found> class_default(const defaults::ClassIndex& classes, const PackageObject& cls,
                                   std::string_view name, std::uint32_t index = 0)
{
    auto found = defaults::default_property_at(classes, cls, name, index);
    if (!found)
        return std::nullopt;
    return Found{std::move(found->value), found->found_in.package.get()};
}

// The elements of a struct array: a dynamic array in one property, else a
// static array of struct properties by index (stopping at the first gap).
std::vector<props::PropertyList> struct_elements(const defaults::ClassIndex& classes, const PackageObject& cls,
                                                 std::string_view name, std::size_t most,
                                                 const pkg_assets::package::Package*& package)
{
    std::vector<props::PropertyList> out;
    // If the property is missing, package is left as the caller set it. Callers start with null
    // and may therefore use it only inside a loop over the returned elements.
    const auto first = class_default(classes, cls, name);
    if (!first)
        return out;
    package = first->package;
    // Three storage forms are handled: elements already parsed, an array still in raw bytes, and
    // separate struct properties by index.
    if (const auto* parsed = std::get_if<props::StructArray>(&first->value)) {
        out = parsed->elements;
    } else if (std::holds_alternative<props::Array>(first->value)) {
        // array_items expects a whole property, so the value is wrapped in one with a zero name
        // and index.
        out = props::array_items(*package, props::Property{0, 0, first->value});
    } else {
        for (std::uint32_t i = 0; i < most; ++i) {
            // Element 0 is already at hand from the first lookup.
            const auto element = i == 0 ? first : class_default(classes, cls, name, i);
            const auto* list = element ? std::get_if<props::StructProps>(&element->value) : nullptr;
            if (!list)
                break;
            out.push_back(list->list);
        }
    }
    // Only the two dynamic forms can exceed the limit; the static loop stops at it by itself.
    if (out.size() > most)
        out.resize(most);
    return out;
}

// Reads a number stored as either an int or a byte. A missing property or another type gives 0,
// which callers cannot tell from a stored 0.
std::int32_t int_field(const props::PropertyList& list, const pkg_assets::package::Package& package,
                       std::string_view name)
{
    const props::Property* found = props::find_property(list, package, name);
    if (!found)
        return 0;
    if (const auto* value = std::get_if<props::Int>(&found->value))
        return value->value;
    if (const auto* value = std::get_if<props::Byte>(&found->value))
        return value->value;
    return 0;
}

// Gives an empty string for a missing property or one that is not a string.
std::string string_field(const props::PropertyList& list, const pkg_assets::package::Package& package,
                         std::string_view name)
{
    const props::Property* found = props::find_property(list, package, name);
    const auto* text = found ? std::get_if<props::Str>(&found->value) : nullptr;
    return text ? text->text : std::string();
}

// Every property of that name in the list, by array index or as one dynamic array.
std::vector<const props::Property*> named(const props::PropertyList& list, const pkg_assets::package::Package& package,
                                          std::string_view name)
{
    // The pointers lead into the caller's list, which has to outlive them. They keep the list's
    // order, which need not be the order of the array indices.
    std::vector<const props::Property*> out;
    for (const props::Property& property : list.properties)
        if (props::eq_ignore_case(pkg_assets::package::name_text(package, property.name), name))
            out.push_back(&property);
    return out;
}

// Builds a list in which position equals array index, so that the class names line up with the
// counts from int_list.
std::vector<std::string> string_list(const props::PropertyList& list, const pkg_assets::package::Package& package,
                                     std::string_view name)
{
    std::vector<std::string> out;
    for (const props::Property* property : named(list, package, name)) {
        // A dynamic array holds the whole list in one property and replaces anything collected
        // before it.
        if (std::holds_alternative<props::Array>(property->value))
            return props::array_strings(property->value);
        const auto* text = std::get_if<props::Str>(&property->value);
        // The index comes from package data, so the limit also bounds how far the list can grow
        // below.
        if (!text || property->array_index >= MAX_SQUAD)
            continue;
        // Gaps are filled with empty strings: if only index 2 is stored, the result has two empty
        // entries before it. expand_squad passes over those.
        if (out.size() <= property->array_index)
            out.resize(property->array_index + 1);
        out[property->array_index] = text->text;
    }
    return out;
}

// The counterpart of string_list for numbers; gaps become 0, which expand_squad takes as no
// monsters.
std::vector<std::int32_t> int_list(const props::PropertyList& list, const pkg_assets::package::Package& package,
                                   std::string_view name)
{
    std::vector<std::int32_t> out;
    for (const props::Property* property : named(list, package, name)) {
        if (const auto* array = std::get_if<props::Array>(&property->value)) {
            // The stored count is not relied on alone: a count of 5 with only 12 bytes present
            // reads 3 numbers.
            const std::size_t count = std::min<std::size_t>(array->count, array->bytes.size() / 4);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t bits = 0;
                // The bytes are little-endian, so they are taken from the highest down: 05 01 00
                // 00 gives 0x105, which is 261.
                for (int b = 3; b >= 0; --b)
                    bits = (bits << 8) | array->bytes[i * 4 + static_cast<std::size_t>(b)];
                out.push_back(static_cast<std::int32_t>(bits));
            }
            return out;
        }
        const auto* value = std::get_if<props::Int>(&property->value);
        if (!value || property->array_index >= MAX_SQUAD)
            continue;
        if (out.size() <= property->array_index)
            out.resize(property->array_index + 1);
        out[property->array_index] = value->value;
    }
    return out;
}

// A string array default: one dynamic array, else a static one by index.
std::vector<std::string> default_strings(const defaults::ClassIndex& classes, const PackageObject& cls,
                                         std::string_view name)
{
    const auto first = class_default(classes, cls, name);
    if (!first)
        return {};
    if (std::holds_alternative<props::Array>(first->value))
        return props::array_strings(first->value);
    std::vector<std::string> out;
    // Stops at the first index that is missing or not a string, so entries after a gap are not
    // read; 256 is the upper limit.
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto element = i == 0 ? first : class_default(classes, cls, name, i);
        const auto* text = element ? std::get_if<props::Str>(&element->value) : nullptr;
        if (!text)
            break;
        out.push_back(text->text);
    }
    return out;
}

// Turns each struct of parallel class and count lists into one squad. A struct without usable
// pairs still adds an empty squad, so positions match those in the package.
std::vector<Squad> struct_squads(const defaults::ClassIndex& classes, const PackageObject& cls, std::string_view name)
{
    const pkg_assets::package::Package* package = nullptr;
    std::vector<Squad> squads;
    for (const props::PropertyList& element : struct_elements(classes, cls, name, 256, package))
        squads.push_back(expand_squad(string_list(element, *package, "ZedClass"), int_list(element, *package, "NumZeds")));
    return squads;
}

// The result becomes part of property names, such as "ShortWaves" or "LongSpecialSquads", so the
// spelling matters. Any unlisted length is treated as normal.
std::string_view length_suffix(std::uint8_t length)
{
    switch (length) {
    case havenrun::LENGTH_SHORT:
        return "Short";
    case havenrun::LENGTH_LONG:
        return "Long";
    default:
        return "Normal";
    }
}

std::string_view length_name(std::uint8_t length)
{
    return length_suffix(length);
}

// Looks through the level's exports for its rules object. Without a level, a rules object or a
// float value in it, the period is 2 seconds.
float level_spawn_period(const SharedPackage& level)
{
    float period = 2.0f;
    if (!level)
        return period;
    for (std::size_t i = 0; i < level->exports.size(); ++i) {
        // Compares the exact class name, so objects of a derived class are passed over. If several
        // objects carry the value, the last one counts.
        if (pkg_assets::package::export_class_name(*level, i) != "BHLevelRules")
            continue;
        const auto list = props::export_properties(*level, i);
        if (!list)
            continue;
        const props::Property* found = props::find_property(*list, *level, "WaveSpawnPeriod");
        if (const auto* value = found ? std::get_if<props::Float>(&found->value) : nullptr)
            period = value->value;
    }
    return period;
}

// Every class the game can spawn from squads or as the boss, each name once.
std::vector<std::string> class_names_of(const GameData& data)
{
    std::vector<std::string> names;
    for (const auto* list : {&data.standard_squads, &data.special_squads, &data.final_squads})
        for (const Squad& squad : *list)
            names.insert(names.end(), squad.begin(), squad.end());
    names.push_back(data.boss_class);
    // Sorting comes first because unique only removes equal neighbours.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Writes a summary: special squads appear by size only, the final squads with all their names on a
// line of their own.
void log_game_data(const GameData& data, std::uint8_t length, const std::vector<std::string>& letters)
{
    std::vector<std::uint32_t> max_monsters;
    for (const auto& wave : data.waves)
        max_monsters.push_back(wave.second);
    std::vector<std::size_t> special;
    for (const Squad& squad : data.special_squads)
        special.push_back(squad.size());
    havenrun::write_event(
        "game_data", fmt::format("length={} waves={} max_monsters=[{}] squads={} letters={} special=[{}] boss={} "
                                 "spawn_period={} volumes={}",
                                 length_name(length), data.waves.size(), fmt::join(max_monsters, ", "),
                                 data.standard_squads.size(), havenrun::joined_field_values(letters, ","),
                                 fmt::join(special, ", "), havenrun::field_value(data.boss_class), pkg_assets::text::plain(data.spawn_period),
                                 data.zed_volumes.volumes.size()));
    std::vector<std::string> finals;
    for (const Squad& squad : data.final_squads)
        finals.push_back(fmt::format("[{}]", havenrun::joined_field_values(squad, ", ")));
    havenrun::write_event("game_final_squads", fmt::format("[{}]", fmt::join(finals, ", ")));
}

} // namespace

// Collects all wave data for one game length. If the mod package or either class is missing, an
// error is logged and the data comes back with only the spawn period filled in, so callers must
// cope with having no waves.
GameData read_game_data(const pkg_assets::package_set::PackageSet& set, const defaults::ClassIndex& classes,
                        const SharedPackage& level, std::uint8_t game_length)
{
    GameData data;
    // Set before the early returns, so that even failed data has a usable period.
    data.spawn_period = 2.0f;
    const SharedPackage mod = pkg_assets::package_set::load_package(set, "BHMod");
    if (!mod) {
        havenrun::write_event("game_data_error", "reason=no_BHMod");
        return data;
    }
    const auto game_type = pkg_assets::package::find_class_export(mod, "BHGameType");
    const auto monsters = pkg_assets::package::find_class_export(mod, "BHMonstersCollection");
    if (!game_type || !monsters) {
        havenrun::write_event("game_data_error", "reason=classes_not_found");
        return data;
    }
    const std::string suffix(length_suffix(game_length));
    const pkg_assets::package::Package* package = nullptr;
    // Each wave is a pair: the mask first, the most monsters second. A field that is missing gives
    // 0.
    for (const props::PropertyList& wave : struct_elements(classes, *game_type, suffix + "Waves", MAX_WAVES, package))
        data.waves.emplace_back(static_cast<std::uint32_t>(int_field(wave, *package, "WaveMask")),
                                static_cast<std::uint32_t>(int_field(wave, *package, "WaveMaxMonsters")));

    // Pairs of a letter code and its class name; squad_from_code needs them to read the standard
    // squads, so they are gathered first.
    std::vector<std::pair<std::string, std::string>> letters;
    for (const props::PropertyList& letter : struct_elements(classes, *monsters, "MonsterClasses", 256, package))
        letters.emplace_back(string_field(letter, *package, "MID"), string_field(letter, *package, "MClassName"));
    const std::vector<std::string> codes = default_strings(classes, *game_type, "StandardMonsterSquads");
    for (const std::string& code : codes)
        data.standard_squads.push_back(squad_from_code(code, letters));
    havenrun::write_event("game_squads", fmt::format("standard=[{}]", havenrun::joined_field_values(codes, " ")));

    data.special_squads = struct_squads(classes, *monsters, suffix + "SpecialSquads");
    data.final_squads = struct_squads(classes, *monsters, "FinalSquads");
    const auto boss = class_default(classes, *monsters, "EndGameBossClass");
    const auto* boss_text = boss ? std::get_if<props::Str>(&boss->value) : nullptr;
    // An empty name counts as missing, so boss_class is never empty after this point.
    data.boss_class = boss_text && !boss_text->text.empty() ? boss_text->text : std::string(DEFAULT_BOSS);
    data.spawn_period = level_spawn_period(level);
    // Has to follow the squads and the boss, because class_names_of gathers its names from them.
    data.zed_volumes = world::zvolume::load_zvolumes(set, classes, level, class_names_of(data));

    std::vector<std::string> mids;
    for (const auto& letter : letters)
        mids.push_back(letter.first);
    log_game_data(data, game_length, mids);
    return data;
}

// Writes out classes and counts in order: classes A and B with counts 2 and 1 give A, A, B.
// Entries without a partner in the other list are dropped, a zero or negative count adds nothing,
// and the squad stops growing at MAX_SQUAD.
Squad expand_squad(const std::vector<std::string>& classes, const std::vector<std::int32_t>& counts)
{
    Squad squad;
    const std::size_t pairs = std::min(classes.size(), counts.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        if (classes[i].empty())
            continue;
        for (std::int32_t n = 0; n < counts[i] && squad.size() < MAX_SQUAD; ++n)
            squad.push_back(classes[i]);
    }
    return squad;
}

// Does the same for a text code, whose letters are looked up in the given table.
Squad squad_from_code(std::string_view code, const std::vector<std::pair<std::string, std::string>>& letters)
{
    std::vector<player::body::animate::SquadKey> table;
    for (const auto& [mid, class_name] : letters)
        table.push_back({mid, class_name});
    Squad squad;
    for (const player::body::animate::SquadEntry& entry : player::body::animate::parse_squad(code, table)) {
        // An entry without a class is left out, and the rest of the code still counts.
        if (!entry.zed_class)
            continue;
        // Cannot go below zero, since no insert takes the squad past MAX_SQUAD. When it is 0,
        // later entries add nothing.
        const std::uint64_t room = MAX_SQUAD - squad.size();
        // The smaller value is chosen in 64 bits before the cast, so a huge count cannot wrap to a
        // wrong size.
        squad.insert(squad.end(), static_cast<std::size_t>(std::min(entry.count, room)), *entry.zed_class);
    }
    return squad;
}

// Short names for logs: "BHChar.ZombieBoss_STANDARD" becomes "ZombieBoss". A name without a dot or
// the ending is kept as it is.
std::string squad_text(const Squad& squad)
{
    std::vector<std::string> names;
    for (const std::string& name : squad) {
        const std::size_t dot = name.rfind('.');
        std::string shown = dot == std::string::npos ? name : name.substr(dot + 1);
        if (shown.ends_with("_STANDARD"))
            shown.resize(shown.size() - std::string_view("_STANDARD").size());
        names.push_back(std::move(shown));
    }
    return havenrun::joined_field_values(names, " ");
}

std::string_view phase_name(WavePhase phase)
{
    switch (phase) {
    case WavePhase::Countdown:
        return "Countdown";
    case WavePhase::Wave:
        return "Wave";
    case WavePhase::BossWave:
        return "BossWave";
    case WavePhase::Won:
        return "Won";
    case WavePhase::Lost:
        return "Lost";
    }
    // Reached only by a value outside the enum's named ones, which is shown as the countdown.
    return "Countdown";
}

} // namespace game::waves

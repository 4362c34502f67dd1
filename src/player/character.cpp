/*
 * Turns the "Player=" lines of .upl text into records and resolves a requested name to one whose
 * species class passes the class check. Data runs from file bytes through line and comma splitting
 * into records, which are merged, sorted and then searched. The search takes the first match, so
 * the sorted order decides between records that share a name. A request that fails falls back to
 * the default character and carries the reason along.
 */
#include "player/character.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_file.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include "pkg_assets/text_read.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace player {

namespace text = pkg_assets::text;

namespace {

// The value after "Player=", without its parentheses; none for other lines.
std::optional<std::string_view> player_value(std::string_view line)
{
    // Only the first '=' separates key from value, because the value holds further "key=value"
    // pairs.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    if (!text::equals_ignoring_ascii_case(text::trim(line.substr(0, equals)), "Player"))
        return std::nullopt;
    std::string_view value = text::trim(line.substr(equals + 1));
    while (value.starts_with('('))
        value.remove_prefix(1);
    while (value.ends_with(')'))
        value.remove_suffix(1);
    return value;
}

// Pieces at the commas outside double quotes; the quotes stay in the pieces.
std::vector<std::string_view> split_outside_quotes(std::string_view value)
{
    // The pieces are views into the caller's text, which must outlive them.
    std::vector<std::string_view> pieces;
    // Each quote flips the state, so `Menu="a,b",Mesh=c` gives `Menu="a,b"` and `Mesh=c`. After an
    // unclosed quote the rest of the value stays one piece.
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece has no comma after it. An empty value therefore yields one empty piece, which
    // parse_record skips for lack of '='.
    pieces.push_back(value.substr(start));
    return pieces;
}

// Points into the given record, so the result lives only as long as that record. The key must
// already be lower case; an unknown key gives null.
std::string* record_field(CharacterRecord& record, std::string_view lower_key)
{
    const std::array<std::pair<std::string_view, std::string CharacterRecord::*>, 8> fields{{
        {"defaultname", &CharacterRecord::name},
        {"species", &CharacterRecord::species},
        {"mesh", &CharacterRecord::mesh},
        {"bodyskin", &CharacterRecord::body_skin},
        {"faceskin", &CharacterRecord::face_skin},
        {"ragdoll", &CharacterRecord::ragdoll},
        {"portrait", &CharacterRecord::portrait},
        {"menu", &CharacterRecord::menu},
    }};
    for (const auto& [key, member] : fields)
        if (key == lower_key)
            return &(record.*member);
    return nullptr;
}

CharacterRecord parse_record(std::string_view value)
{
    CharacterRecord record;
    for (const std::string_view piece : split_outside_quotes(value)) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Trimming comes before the quotes are removed, so spaces inside the quotes survive.
        std::string_view field = text::trim(piece.substr(equals + 1));
        while (field.starts_with('"'))
            field.remove_prefix(1);
        while (field.ends_with('"'))
            field.remove_suffix(1);
        // Unknown keys are dropped silently. When a key is repeated the last value wins, even if
        // it is empty.
        if (std::string* target = record_field(record, text::ascii_lower(text::trim(piece.substr(0, equals)))))
            *target = std::string(field);
    }
    return record;
}

// None covers two cases alike: the path finds no class, or the class does not descend from
// REQUIRED_SPECIES.
std::optional<pkg_assets::package::PackageObject> usable_species(const pkg_assets::package_set::PackageSet& set,
                                                                 const pkg_assets::class_defaults::ClassIndex& classes,
                                                                 const CharacterRecord& record)
{
    const auto species = pkg_assets::package_set::find_object_by_path(set, record.species, "Class");
    if (!species || !pkg_assets::class_defaults::class_is_a(classes, *species, REQUIRED_SPECIES))
        return std::nullopt;
    return species;
}

// The pointer refers into the vector and is good only while the vector is unchanged.
const CharacterRecord* first_named(const std::vector<CharacterRecord>& records, std::string_view name)
{
    const auto found = std::ranges::find_if(
        records, [&](const CharacterRecord& r) { return text::equals_ignoring_ascii_case(r.name, name); });
    return found == records.end() ? nullptr : &*found;
}

} // namespace

std::vector<CharacterRecord> parse_character_records(std::string_view bytes)
{
    // The line views below point into this string, so it has to stay alive for the whole loop; the
    // records copy what they keep.
    const std::string decoded = text::utf8_with_replacement(bytes);
    std::vector<CharacterRecord> records;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Without a final newline the last line is still parsed, and the emptied rest then ends
        // the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto value = player_value(text::trim(line));
        if (!value)
            continue;
        CharacterRecord record = parse_record(*value);
        // A record without a name could not be asked for, so it is left out.
        if (!record.name.empty())
            records.push_back(std::move(record));
    }
    return records;
}

void sort_character_records(std::vector<CharacterRecord>& records)
{
    // Stability matters to first_named: of "Bob" and "BOB", the one read first stays first and is
    // the one found.
    std::ranges::stable_sort(records, [](const CharacterRecord& a, const CharacterRecord& b) {
        return text::ascii_lower(a.name) < text::ascii_lower(b.name);
    });
}

std::vector<CharacterRecord> read_character_records(const std::filesystem::path& install_root)
{
    std::vector<CharacterRecord> records;
    for (const pkg_assets::install::FolderEntry& entry :
         pkg_assets::install::list_install_folder(install_root, "System", ".upl")) {
        const auto bytes = pkg_assets::files::read_text_file(entry.path);
        // One unreadable file costs only its own records; the others are still read.
        if (!bytes) {
            havenrun::write_event("file_unreadable",
                                  fmt::format("file={} error={}",
                                              text::quoted(pkg_assets::platform::path_to_utf8(entry.path)),
                                              text::quoted(bytes.error().text)));
            continue;
        }
        for (CharacterRecord& record : parse_character_records(*bytes))
            records.push_back(std::move(record));
    }
    // Sorting waits until all files are merged, so the order holds across files.
    sort_character_records(records);
    return records;
}

std::optional<CharacterLookup> choose_character(const std::vector<CharacterRecord>& records,
                                                const pkg_assets::package_set::PackageSet& set,
                                                const pkg_assets::class_defaults::ClassIndex& classes,
                                                std::string_view requested)
{
    CharacterFallback fallback;
    if (const CharacterRecord* record = first_named(records, requested)) {
        // The empty braces leave the fallback at monostate, meaning the requested record itself
        // was taken.
        if (const auto species = usable_species(set, classes, *record))
            return CharacterLookup{*record, *species, {}};
        fallback = BadSpecies{record->name, record->species};
    } else {
        UnknownName unknown{std::string(requested), {}};
        for (const CharacterRecord& r : records)
            unknown.valid_names.push_back(r.name);
        fallback = std::move(unknown);
    }
    // If the requested record was the default one and its species failed, the same check fails
    // again below and the result is none.
    const CharacterRecord* standard = first_named(records, DEFAULT_CHARACTER);
    if (!standard)
        return std::nullopt;
    const auto species = usable_species(set, classes, *standard);
    if (!species)
        return std::nullopt;
    return CharacterLookup{*standard, *species, std::move(fallback)};
}

std::optional<CharacterLookup> find_character(const pkg_assets::package_set::PackageSet& set,
                                              const pkg_assets::class_defaults::ClassIndex& classes,
                                              const std::filesystem::path& install_root,
                                              const std::optional<std::string>& requested)
{
    // Only an absent request means the default; an empty string is looked up as a name and ends as
    // UnknownName. The temporary list lasts until choose_character returns, and the lookup holds
    // its own copy of the record.
    return choose_character(read_character_records(install_root), set, classes,
                            requested ? std::string_view(*requested) : DEFAULT_CHARACTER);
}

} // namespace player

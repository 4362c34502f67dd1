/*
 * Renames ordinary objects across a set of package files by adding a suffix to their entries in
 * each name table. copy_with_decorated_names copies a tree, gathers its packages, asks
 * ordinary_object_names for the names that may change, and rewrites each file through
 * with_decorated_names. The name set is built from all packages before any is rewritten, so that a
 * reference from one package to an object in another gets the same new name on both sides.
 */
#include "support/name_decoration.hpp"

#include "pkg_assets/package.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_read.hpp"
#include "pkg_assets_testing/bytes.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace test_names {
namespace {

namespace fs = std::filesystem;
namespace pkg = pkg_assets::package;

constexpr std::size_t NAME_OFFSET_AT = 16; // after tag, versions, flags and the name count

std::string lower(std::string_view text)
{
    return pkg_assets::text::ascii_lower(text);
}

// The classes whose objects are the data's own: a name of anything else may be
// what the program or a class looks the object up by.
bool is_structural_class(std::string_view name)
{
    static const std::set<std::string> structural = {
        "class", "function", "state", "enum", "struct", "scriptstruct", "const", "textbuffer", "package",
        "level", "levelinfo", "model", "polys", "none"};
    // The ending covers the whole family of property classes without listing them.
    return structural.contains(lower(name)) || lower(name).ends_with("property");
}

std::expected<pkg::Package, std::string> parse(std::span<const std::uint8_t> bytes)
{
    // The parser takes over the buffer it is given, so it gets a copy and the caller keeps its
    // bytes.
    pkg_assets::reader::FileBytes copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    auto parsed = pkg::parse_package(std::move(copy));
    if (!parsed)
        return std::unexpected(std::string("not a readable package"));
    return std::move(*parsed);
}

// Names that must keep their text wherever they stand: classes, packages and
// the class packages imports name.
void add_structural_names(const pkg::Package& package, std::set<std::string>& keep)
{
    for (const pkg::Import& import : package.imports) {
        // The class and its package are kept for every import. The import's own name is kept just
        // for structural classes, since an ordinary object may be renamed along with its export.
        keep.insert(lower(pkg::name_text(package, import.class_package)));
        keep.insert(lower(pkg::name_text(package, import.class_name)));
        if (is_structural_class(pkg::name_text(package, import.class_name)))
            keep.insert(lower(pkg::name_text(package, import.object_name)));
    }
    for (std::size_t i = 0; i < package.exports.size(); ++i)
        if (is_structural_class(pkg::export_class_name(package, i)))
            keep.insert(lower(pkg::export_name(package, i)));
}

} // namespace

std::set<std::string> ordinary_object_names(const std::vector<std::vector<std::uint8_t>>& packages)
{
    // Both sets are filled from all packages before one is taken from the other: a name that is a
    // plain object in the first package and a class in the last must still be kept. Names are
    // compared in lower case. A package that cannot be parsed adds nothing to either set.
    std::set<std::string> names;
    std::set<std::string> keep{"none"};
    for (const auto& bytes : packages) {
        const auto package = parse(bytes);
        if (!package)
            continue;
        add_structural_names(*package, keep);
        for (std::size_t i = 0; i < package->exports.size(); ++i)
            names.insert(lower(pkg::export_name(*package, i)));
    }
    std::erase_if(names, [&](const std::string& name) { return keep.contains(name); });
    return names;
}

std::expected<std::vector<std::uint8_t>, std::string> with_decorated_names(std::span<const std::uint8_t> bytes,
                                                                          const std::set<std::string>& names,
                                                                          std::string_view suffix)
{
    const auto package = parse(bytes);
    if (!package)
        return std::unexpected(package.error());
    pkg_assets::testing::ByteWriter table;
    // Every entry is written, changed or not, in the old order, because the rest of the package
    // refers to names by index. The flags go along unchanged. With "crate" in the set and the
    // suffix "_x", the entry "Crate" becomes "Crate_x", its own case kept.
    for (std::size_t i = 0; i < package->names.size(); ++i) {
        const std::string_view text = pkg::name_text(*package, static_cast<std::int32_t>(i));
        const std::string written = names.contains(lower(text)) ? std::string(text) + std::string(suffix) : std::string(text);
        table.fstring(written).u32(package->names[i].flags);
    }
    // Longer names would not fit in the old table's place, and inserting bytes would shift the
    // offsets stored elsewhere. So the new table goes at the end and the header is pointed at it:
    // for a file of 1000 bytes, bytes 16 to 19 now hold 1000. The old table stays behind unused,
    // and the name count still holds as no entry was added.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    const auto offset = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + NAME_OFFSET_AT, &offset, sizeof offset);
    out.insert(out.end(), table.bytes().begin(), table.bytes().end());
    return out;
}

std::expected<std::size_t, std::string> copy_with_decorated_names(const fs::path& from, const fs::path& to,
                                                                   std::string_view suffix)
{
    std::error_code error;
    // Work is done on the copy, so `from` is left as it was. A file that already exists at the
    // target makes the copy fail.
    fs::copy(from, to, fs::copy_options::recursive, error);
    if (error)
        return std::unexpected(error.message());
    std::vector<fs::path> files;
    std::vector<std::vector<std::uint8_t>> packages;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(to)) {
        if (!entry.is_regular_file())
            continue;
        const auto read = pkg_assets::platform::read_file(entry.path());
        // Packages are told by their first four bytes, not by file extension. Other files, and
        // those that cannot be read, remain plain copies.
        if (!read || read->size() < 4 || std::memcmp(read->data(), "\xC1\x83\x2A\x9E", 4) != 0)
            continue;
        // The two lists run in step: packages[i] holds the bytes of files[i].
        files.push_back(entry.path());
        packages.emplace_back(read->begin(), read->end());
    }
    const std::set<std::string> names = ordinary_object_names(packages);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file that has the tag but does not parse is skipped and not counted, so the result can
        // be lower than the number of files gathered.
        const auto decorated = with_decorated_names(packages[i], names, suffix);
        if (!decorated)
            continue;
        std::ofstream out(files[i], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(decorated->data()), static_cast<std::streamsize>(decorated->size()));
        changed += out ? 1 : 0;
    }
    return changed;
}

} // namespace test_names

/*
 * Finds packages by name under an install folder, loads them on demand and resolves object
 * references between them. open indexes file paths by lower-cased stem without reading a package;
 * load_package follows that index, parses the file and remembers the outcome in the set's cache,
 * failures included. The object lookups go through load_package, so following one reference may
 * read another file. The set is passed as const even where its cache and lists grow.
 */
#include "pkg_assets/package_set.hpp"

#include "pkg_assets/package_files.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace pkg_assets::package_set {
namespace {

namespace fs = std::filesystem;
using properties::eq_ignore_case;
using properties::lower_ascii;

struct FolderKind {
    const char* folder;
    const char* extension;
};
// The order decides a clash between kinds: open keeps the first path it indexes for a stem, so
// with Textures/Foo.utx and Maps/Foo.rom the name Foo means the utx file.
constexpr std::array<FolderKind, 6> package_folders{{
    {"Textures", "utx"}, {"StaticMeshes", "usx"}, {"Animations", "ukx"},
    {"Sounds", "uax"}, {"System", "u"}, {"Maps", "rom"},
}};

std::string file_stem_text(const fs::path& path)
{
    return platform::path_to_utf8(path.stem());
}

struct DottedPath {
    std::string_view package;
    std::string_view rest;
};

// "Pkg.Group.Obj" -> ("Pkg", "Group.Obj"); none without a dot.
std::optional<DottedPath> split_first_dot(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    return DottedPath{text.substr(0, dot), text.substr(dot + 1)};
}

bool class_matches(const LoadedPackage& package, std::size_t index, std::optional<std::string_view> class_name)
{
    return !class_name || eq_ignore_case(package::export_class_name(package, index), *class_name);
}

std::expected<package::Package, PackageFileError> read_and_parse(const fs::path& path)
{
    // The bytes come from the run-wide store, so sets in one run share a file that is still held.
    // Its failures are plain text and become IoError, while a parse failure keeps its own type.
    auto bytes = package_files::file_bytes(package_files::run_files(), path, PACKAGE_FILE_LIMIT);
    if (!bytes)
        return std::unexpected(IoError{bytes.error()});
    auto parsed = package::parse_package(std::move(*bytes));
    if (!parsed)
        return std::unexpected(parsed.error());
    // Its tables read, the package holds only the part of its file that its names and exports
    // lie in: a file padded past them (or its tail of tables) takes no address space.
    parsed->data = package_files::keep_used(package_files::run_files(), parsed->data, package::read_extent(*parsed));
    return std::move(*parsed);
}

// Reads the file even when the name is cached, then replaces that entry, so a later load_package
// gets this package whatever the index says. A failure leaves the cache, missing and unreadable as
// they were.
std::expected<SharedPackage, PackageFileError> read_named_package(const PackageSet& set, const fs::path& path,
                                                                  const std::string& name)
{
    auto parsed = read_and_parse(path);
    if (!parsed)
        return std::unexpected(parsed.error());
    SharedPackage loaded = package::make_loaded_package(name, std::move(*parsed));
    set.cache[lower_ascii(name)] = loaded;
    return loaded;
}

void note_unreadable(const PackageSet& set, UnreadablePackage package)
{
    set.unreadable.push_back(std::move(package));
    if (set.on_unreadable)
        set.on_unreadable(set.unreadable.back());
}

} // namespace

std::expected<reader::FileBytes, std::string> read_file_bytes(const fs::path& path)
{
    return platform::read_file_bytes(path, PACKAGE_FILE_LIMIT);
}

std::string package_file_error_text(const PackageFileError& error)
{
    if (const auto* io = std::get_if<IoError>(&error))
        return "I/O error: " + io->message;
    return reader::format_read_error(std::get<reader::ReadError>(error));
}

PackageSet open(const fs::path& install_root)
{
    PackageSet set;
    set.root = install_root;
    for (const FolderKind& kind : package_folders) {
        install::FolderListing listing =
            install::list_install_folders(install_root, kind.folder, std::string(".") + kind.extension);
        std::ranges::move(listing.unreadable, std::back_inserter(set.unreadable_folders));
        // A package in two folders of the kind is read from the first folder.
        std::unordered_map<std::string, fs::path> of_kind;
        // The listing holds the entries of its folders together; going folder by folder and
        // skipping the entries of others makes the folder order decide which copy comes first.
        for (const fs::path& folder : listing.folders)
            for (const install::FolderEntry& entry : listing.entries) {
                const std::string stem = file_stem_text(entry.path);
                if (stem.empty() || entry.path.parent_path() != folder)
                    continue;
                const std::string key = lower_ascii(stem);
                // of_kind starts empty for each kind, so a stem shared by two kinds is no
                // duplicate. With A/Foo.utx seen first, B/Foo.utx is recorded as its duplicate and
                // stays out of the index.
                if (const auto [first, added] = of_kind.try_emplace(key, entry.path); !added)
                    set.duplicates.push_back({file_stem_text(first->second), first->second, entry.path});
                set.name_index.try_emplace(key, entry.path);
            }
        if (listing.folders.size() > 1)
            set.merged_folders.push_back(std::move(listing.folders));
    }
    return set;
}

SharedPackage load_package(const PackageSet& set, std::string_view name)
{
    const std::string key = lower_ascii(name);
    // A null entry is a hit too: a name that failed is not read or reported again until its entry
    // is dropped or replaced.
    if (const auto cached = set.cache.find(key); cached != set.cache.end())
        return cached->second;
    SharedPackage loaded;
    if (const auto file = set.name_index.find(key); file != set.name_index.end()) {
        auto parsed = read_and_parse(file->second);
        if (parsed)
            loaded = package::make_loaded_package(std::string(name), std::move(*parsed));
        else
            note_unreadable(set, {std::string(name), file->second, package_file_error_text(parsed.error())});
    }
    // Covers names without an indexed file and files that failed to read or parse; the latter are
    // in unreadable as well, with the reason.
    if (!loaded)
        set.missing.emplace_back(name);
    set.cache[key] = loaded;
    return loaded;
}

std::expected<SharedPackage, PackageFileError> read_package_file(const PackageSet& set, const fs::path& path)
{
    // Cached under the file's stem, so reading other/Foo.utx makes Foo mean that file for later
    // lookups in this set.
    return read_named_package(set, path, path.has_filename() ? file_stem_text(path) : std::string());
}

std::expected<SharedPackage, PackageFileError> read_install_package(const PackageSet& set, const fs::path& relative)
{
    // Named as asked, whatever the case of the file found: as load_package names its packages.
    return read_named_package(set, install::resolve_ignoring_case(set.root, relative), file_stem_text(relative));
}

std::optional<std::size_t> find_export(const LoadedPackage& package, std::string_view path,
                                       std::optional<std::string_view> class_name)
{
    for (const std::size_t index : package::exports_at_path(package, path))
        if (class_matches(package, index, class_name))
            return index;
    return std::nullopt;
}

std::optional<PackageObject> resolve_object(const PackageSet& set, const SharedPackage& owner, ObjectRef ref)
{
    // References read from raw export bytes are checked here, once, for every decoder.
    if (!owner || ref.is_null() || !package::ref_in_range(*owner, ref))
        return std::nullopt;
    if (ref.is_export())
        return PackageObject{owner, ref.index};
    // An import is followed by its full path: Pkg.Group.Obj loads Pkg and looks for Group.Obj
    // there, with the class the import states. A path without a dot gives none.
    const std::string path = package::write_object_path(*owner, ref);
    const auto split = split_first_dot(path);
    if (!split)
        return std::nullopt;
    const SharedPackage target = load_package(set, split->package);
    if (!target)
        return std::nullopt;
    const auto class_name = package::name_text(*owner, owner->imports[ref.index].class_name);
    if (const auto index = find_export(*target, split->rest, class_name))
        return PackageObject{target, *index};
    return std::nullopt;
}

std::optional<PackageObject> find_object_by_path(const PackageSet& set, std::string_view path,
                                                 std::optional<std::string_view> class_name)
{
    const auto split = split_first_dot(path);
    if (!split)
        return std::nullopt;
    const SharedPackage target = load_package(set, split->package);
    if (!target)
        return std::nullopt;
    const std::string_view rest = split->rest;
    if (const auto index = find_export(*target, rest, class_name))
        return PackageObject{target, *index};
    // A path that names a group must match in full. A bare name such as Pkg.Obj goes on to the
    // scan below, which also finds Obj inside a group and takes the first in export order.
    if (rest.find('.') != std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = 0; i < target->exports.size(); ++i)
        if (eq_ignore_case(package::export_name(*target, i), rest) && class_matches(*target, i, class_name))
            return PackageObject{target, i};
    return std::nullopt;
}

std::optional<PackageObject> lookup_object_path(const PackageSet& set, std::string_view path)
{
    const auto split = split_first_dot(path);
    if (!split)
        return std::nullopt;
    const SharedPackage target = load_package(set, split->package);
    if (!target)
        return std::nullopt;
    // Finds classes only: the export's own class must read exactly Class, in that letter case. The
    // whole rest is compared with the bare export name, so groups are not taken apart.
    for (std::size_t i = 0; i < target->exports.size(); ++i)
        if (package::export_class_name(*target, i) == "Class" &&
            eq_ignore_case(package::export_name(*target, i), split->rest))
            return PackageObject{target, i};
    return std::nullopt;
}

std::size_t loaded_count(const PackageSet& set)
{
    std::size_t count = 0;
    // Null entries are remembered failures and do not count.
    for (const auto& [key, package] : set.cache)
        count += package ? 1 : 0;
    return count;
}

const std::vector<std::string>& missing_packages(const PackageSet& set)
{
    return set.missing;
}

const std::vector<UnreadablePackage>& unreadable_packages(const PackageSet& set)
{
    return set.unreadable;
}

// The result points into the set's vector, so use it before another package is recorded there,
// which may move the records.
const UnreadablePackage* unreadable_package(const PackageSet& set, std::string_view name)
{
    for (const UnreadablePackage& package : set.unreadable)
        if (eq_ignore_case(package.name, name))
            return &package;
    return nullptr;
}

bool forget_package(const PackageSet& set, std::string_view name)
{
    const auto found = set.cache.find(lower_ascii(name));
    if (found == set.cache.end())
        return false;
    // A remembered failure is erased too but reports false. The index and the missing and
    // unreadable lists stay, so the next load_package tries the same path again.
    const bool held = found->second != nullptr;
    set.cache.erase(found);
    return held;
}

} // namespace pkg_assets::package_set

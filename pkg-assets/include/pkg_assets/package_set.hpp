#pragma once
// A loader's view of the install: every package file by name over the six
// content folders, loaded on first request and shared afterwards, with
// remembered failures and object lookup across packages.
// Not thread-safe: each loader opens, uses and drops its own set on one thread.
#include "pkg_assets/install.hpp"
#include "pkg_assets/package.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pkg_assets::package_set {

using package::LoadedPackage;
using package::ObjectRef;
using package::PackageObject;
using package::SharedPackage;

struct IoError {
    std::string message; // the system's error text
};
using PackageFileError = std::variant<IoError, reader::ReadError>;
// "I/O error: ..." or the ReadError's display text.
std::string package_file_error_text(const PackageFileError& error);

// The largest package file read: far above the largest package of the served game (a few hundred
// MB), so a huge or sparse file named as a package is refused before it takes the memory.
inline constexpr std::uint64_t PACKAGE_FILE_LIMIT = std::uint64_t{512} << 20;

// A package whose file is there but cannot be used, and why.
struct UnreadablePackage {
    std::string name;
    std::filesystem::path file;
    std::string error; // package_file_error_text of the failure
};

// A package whose name two files of one kind share (in two folders whose names differ only in
// case, or two names that differ only in case): the first is read, the other never.
struct DuplicatePackage {
    std::string name;
    std::filesystem::path read;
    std::filesystem::path skipped;
};

struct PackageSet {
    std::filesystem::path root; // the install folder the set lists
    std::unordered_map<std::string, std::filesystem::path> name_index; // lower-cased name -> file
    // What the listing of the six folders found besides the packages.
    std::vector<std::vector<std::filesystem::path>> merged_folders; // a kind's folders, when more than one
    std::vector<DuplicatePackage> duplicates;
    std::vector<install::UnreadableFolder> unreadable_folders;
    // Filled by lookups, which take the set as const: loading is a detail of looking up.
    mutable std::unordered_map<std::string, SharedPackage> cache; // null entry = remembered failure
    mutable std::vector<std::string> missing;              // every package that could not be loaded
    mutable std::vector<UnreadablePackage> unreadable;     // those of them whose file failed
    // Told of each package of `unreadable` as it fails; the caller's choice of report.
    std::function<void(const UnreadablePackage&)> on_unreadable;
};

// A regular file of at most PACKAGE_FILE_LIMIT bytes in one presized read, or why not.
std::expected<reader::FileBytes, std::string> read_file_bytes(const std::filesystem::path& path);
// Lists the six folders of the install, each in every letter case it is there in; never fails.
PackageSet open(const std::filesystem::path& install_root);
// The package of that name (ASCII case ignored), loaded once; null when it cannot be loaded.
SharedPackage load_package(const PackageSet& set, std::string_view name);
// Parses the file every time, replacing the cache entry of its name; its bytes are the run's
// (package_files), read again only when the file changed.
std::expected<SharedPackage, PackageFileError> read_package_file(const PackageSet& set,
                                                                 const std::filesystem::path& path);
// read_package_file of the install's file at `relative` ("System/BHGui.u"), found ignoring ASCII case.
std::expected<SharedPackage, PackageFileError> read_install_package(const PackageSet& set,
                                                                    const std::filesystem::path& relative);
// Export index by dotted path inside the package, optionally of a class (ASCII case ignored).
std::optional<std::size_t> find_export(const LoadedPackage& package, std::string_view path,
                                       std::optional<std::string_view> class_name = std::nullopt);
// The object a reference of `owner` names; none for Null, for references outside
// the owner's tables and for imports that cannot be found.
std::optional<PackageObject> resolve_object(const PackageSet& set, const SharedPackage& owner, ObjectRef ref);
// "Pkg.Group.Obj" (or "Pkg.Obj" for an object inside a group).
std::optional<PackageObject> find_object_by_path(const PackageSet& set, std::string_view path,
                                                 std::optional<std::string_view> class_name = std::nullopt);
// "Pkg.ClassName": a class export by its bare name.
std::optional<PackageObject> lookup_object_path(const PackageSet& set, std::string_view path);
std::size_t loaded_count(const PackageSet& set);
const std::vector<std::string>& missing_packages(const PackageSet& set);
// The packages of missing_packages whose file exists but could not be read or parsed.
const std::vector<UnreadablePackage>& unreadable_packages(const PackageSet& set);
// Why the package of that name (ASCII case ignored) could not be used, when its file failed.
const UnreadablePackage* unreadable_package(const PackageSet& set, std::string_view name);
// Drops the cache entry of the name; true when it held a package.
bool forget_package(const PackageSet& set, std::string_view name);

} // namespace pkg_assets::package_set

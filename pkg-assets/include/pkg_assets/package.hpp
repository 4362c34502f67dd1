#pragma once
// One served-game package file: header, name/import/export tables, object
// references and the object-name and path questions every decoder asks.
#include "pkg_assets/reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pkg_assets::level {
struct LevelActors;
}

namespace pkg_assets::package {

using reader::ByteReader;
using reader::Bytes;
using reader::FileBytes;
using reader::ReadError;

// Null, Export(index) or Import(index), indices 0-based into the tables.
struct ObjectRef {
    enum class Kind : std::uint8_t { Null, Export, Import };
    Kind kind = Kind::Null;
    // 32 bits keep the table rows small; no table may reach this many rows.
    std::uint32_t index = 0;

    static constexpr ObjectRef null() { return {}; }
    static constexpr ObjectRef export_at(std::size_t index) { return {Kind::Export, narrow(index)}; }
    static constexpr ObjectRef import_at(std::size_t index) { return {Kind::Import, narrow(index)}; }
    bool is_null() const { return kind == Kind::Null; }
    bool is_export() const { return kind == Kind::Export; }
    bool is_import() const { return kind == Kind::Import; }
    bool operator==(const ObjectRef&) const = default;

private:
    // An index past 32 bits becomes one that no table holds, so it stays out of range.
    static constexpr std::uint32_t narrow(std::size_t index)
    {
        return index < UINT32_MAX ? static_cast<std::uint32_t>(index) : UINT32_MAX;
    }
};

// The file's signed form: 0 null, v > 0 Export(v - 1), v < 0 Import(-v - 1).
ObjectRef object_ref_from_index(std::int32_t value);
// "Null", "Export(3)", "Import(0)".
std::string debug_text(ObjectRef ref);

// A name table row; its text is read through `name_text`. Plain ASCII names are read in place:
// the text is a range of the file's bytes. Names that needed converting to UTF-8 lie in the
// package's `converted_names`.
struct NameEntry {
    std::uint32_t offset = 0;
    std::uint32_t size : 31 = 0;
    std::uint32_t converted : 1 = 0;
    std::uint32_t flags = 0;
};

struct Import {
    std::int32_t class_package = 0; // name index
    std::int32_t class_name = 0;    // name index
    ObjectRef package;              // the object this import lives in
    std::int32_t object_name = 0;   // name index
};

struct Export {
    ObjectRef class_ref;
    ObjectRef super_ref;
    ObjectRef outer;
    std::int32_t name = 0; // name index
    std::uint32_t flags = 0;
    // Compact indices in the file, so both stay below 2^31.
    std::uint32_t serial_offset = 0;
    std::uint32_t serial_size = 0;
};

struct Generation {
    std::uint32_t export_count = 0;
    std::uint32_t name_count = 0;
};

// The once-filled level slot; defined with the package reader.
struct LevelSlot;
using LevelRecord = std::expected<level::LevelActors, std::string>;

// A parsed package; immutable after parsing except for its level slot.
struct Package {
    Package();
    Package(Package&&) noexcept = default;
    Package& operator=(Package&&) noexcept = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    std::uint32_t tag = 0;
    std::uint16_t version = 0;
    std::uint16_t licensee = 0;
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 16> guid{};
    std::vector<Generation> generations;
    std::vector<NameEntry> names;
    std::vector<Import> imports;
    std::vector<Export> exports;
    reader::SharedBytes data;            // the whole file, shared with every other reader of it
    std::vector<char> converted_names;   // UTF-8 texts of the names not read in place
    std::size_t tables_end = 0;          // where the furthest of its tables ends in the file

    std::shared_ptr<LevelSlot> level_slot;
};

// Exports by lower-cased dotted path (without the package name): an open-addressing table of
// export indices keyed by a hash of the path, so that indexing a package stores no strings.
struct PathIndex {
    std::vector<std::uint64_t> slots; // hash high half << 32 | export index + 1; 0 when empty
    std::size_t mask = 0;
};

// A package as package sets share it: the name it was loaded under and its path index.
struct LoadedPackage : Package {
    LoadedPackage(std::string name, Package package);
    std::string name;
    PathIndex path_index;
};

using SharedPackage = std::shared_ptr<const LoadedPackage>;

// A resolved object: a shared package and an export index in it.
struct PackageObject {
    SharedPackage package;
    std::size_t index = 0;
    bool operator==(const PackageObject& other) const
    {
        return package == other.package && index == other.index;
    }
};

reader::Result<Package> parse_package(reader::SharedBytes bytes);
reader::Result<Package> parse_package(FileBytes bytes);
// How far into its file a parsed package reads: the end of the furthest of its tables, in-place
// names and exports' data (another parse of the same bytes reads as far), at most its bytes' size.
std::size_t read_extent(const Package& package);
// Wraps a parsed package for sharing, building its path index.
SharedPackage make_loaded_package(std::string name, Package package);
// The exports whose dotted path equals `path` (ASCII case ignored), in table order.
std::vector<std::size_t> exports_at_path(const LoadedPackage& package, std::string_view path);

// True for Null and for references inside the import or export table.
bool ref_in_range(const Package& package, ObjectRef ref);
// One compact-index object reference.
reader::Result<ObjectRef> read_object_ref(ByteReader& reader);
// count compact-index references in a row, or the first error met.
reader::Result<std::vector<ObjectRef>> read_object_refs(ByteReader& reader, std::int64_t count);

// Text of a name index; "None" for an index outside the name table.
std::string_view name_text(const Package& package, std::int32_t name_index);
// Object name of an import or export; "None" for Null or a reference outside its table.
std::string_view name(const Package& package, ObjectRef ref);
std::string_view export_name(const Package& package, std::size_t export_index);
// Class name of an export, "Class" when its class reference is Null; "None" when out of range.
std::string_view export_class_name(const Package& package, std::size_t export_index);
// The export's serial data, a view of the file; empty for an index outside the table.
Bytes export_data(const Package& package, std::size_t export_index);
// Outer chain joined by "." (at most 64 names); empty for Null, stops at a reference outside its table.
std::string write_object_path(const Package& package, ObjectRef ref);
// First export of class "Class" whose object name equals the name exactly.
std::optional<PackageObject> find_class_export(const SharedPackage& package, std::string_view class_name);

// "Pkg.Group.Obj": the loaded name, ".", and the export's dotted path.
std::string object_path(const PackageObject& object);
std::string_view object_class_name(const PackageObject& object);

// The level record of a map package (built once, on first request), or why there is none.
const LevelRecord& level_actor_slice(const Package& package);
// The level's actor export indices, or every export index when the record failed.
std::vector<std::size_t> level_actors(const Package& package);

} // namespace pkg_assets::package

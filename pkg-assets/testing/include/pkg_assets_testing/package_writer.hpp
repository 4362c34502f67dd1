#pragma once
// Writes served-game package files for tests: header and generations, the name,
// import and export tables placed in a chosen order with offsets patched in a
// second pass, and export serial data. Object references are the file's signed
// form: 0 null, +n export n-1, -n import n-1.
#include "pkg_assets_testing/bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pkg_assets::testing {

inline constexpr std::uint32_t package_tag = 0x9E2A83C1u;
inline constexpr std::uint32_t package_tag_alt = 0x9E2A83C2u;
// Object flag that puts a state frame before an object's properties.
inline constexpr std::uint32_t has_state_frame = 0x02000000u;

struct ImportSpec {
    std::string class_package;
    std::string class_name;
    std::int32_t package = 0; // outer reference (fixed 4 bytes in the file)
    std::string object_name;
};

struct ExportSpec {
    std::int32_t class_ref = 0; // 0: the export is a class
    std::int32_t super_ref = 0;
    std::int32_t outer = 0;
    std::string name;
    std::uint32_t flags = 0;
    ByteVec data;
    // Written instead of the true values, for damaged files.
    std::optional<std::int32_t> serial_size;
    std::optional<std::int32_t> serial_offset;
    std::optional<std::int32_t> name_index;
    std::size_t padding_before = 0; // zero bytes placed before this export's data
};

enum class TableOrder {
    NamesImportsExportsThenData, // tables right after the header, serial data after them
    DataThenTables,              // serial data right after the header
    ExportsImportsNamesThenData, // tables in reverse order
};

struct Layout {
    std::uint32_t tag = package_tag;
    std::uint16_t version = 128;
    std::uint16_t licensee = 0;
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 16> guid{};
    // Default: one generation with the table sizes.
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> generations;
    TableOrder order = TableOrder::NamesImportsExportsThenData;
    std::size_t gap = 0; // zero bytes between the parts
    bool utf16_names = false;
    // Header fields written instead of the true values.
    std::optional<std::uint32_t> name_count, export_count, import_count;
    std::optional<std::int32_t> name_offset, export_offset, import_offset;
};

class PackageWriter {
public:
    // Index of the name, added on first use (exact case).
    std::int32_t name(std::string_view text);
    std::int32_t add_import(const ImportSpec& spec);
    // Import of Core.Class `class_name` in package `package_name` (both imports made once).
    std::int32_t import_class(std::string_view package_name, std::string_view class_name);
    std::int32_t add_export(ExportSpec spec);
    ExportSpec& export_spec(std::int32_t ref);

    std::size_t name_count() const { return names_.size(); }
    std::size_t import_count() const { return imports_.size(); }
    std::size_t export_count() const { return exports_.size(); }

    ByteVec build(const Layout& layout = {}) const;

private:
    struct ImportRow {
        std::int32_t class_package, class_name, package, object_name;
    };
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::int32_t> name_index_; // exact text -> first index
    std::vector<ImportRow> imports_;
    std::vector<ExportSpec> exports_;
};

} // namespace pkg_assets::testing

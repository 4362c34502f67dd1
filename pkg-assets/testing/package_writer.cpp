/*
 * Assembles a complete package file in memory from names, imports and exports. The add methods
 * hand out references as they go: positive one-based numbers for exports, negative ones for
 * imports, with 0 left for none. build then lays out header, tables and export data in the order
 * the Layout asks for and returns the bytes without changing the writer, so it can be called again
 * after edits through export_spec. Overrides in Layout and ExportSpec let a file state counts,
 * sizes or offsets that differ from what is really laid down.
 */
#include "pkg_assets_testing/package_writer.hpp"

#include <algorithm>
#include <stdexcept>

namespace pkg_assets::testing {
namespace {

// tag, versions, flags, three count/offset pairs, guid, generation count
constexpr std::size_t fixed_header_size = 4 + 2 + 2 + 4 + 3 * 8 + 16 + 4;

ByteVec name_table(const std::vector<std::string>& names, bool utf16)
{
    ByteWriter w;
    for (const std::string& text : names) {
        // Each char becomes one UTF-16 unit, which suits plain ASCII names.
        if (utf16)
            w.raw(fstring_utf16(std::u16string(text.begin(), text.end())));
        else
            w.fstring(text);
        w.u32(0x00070010u); // typical object name flags
    }
    return w.take();
}

ByteVec export_table(const std::vector<ExportSpec>& exports, const std::vector<std::size_t>& offsets,
                     const std::vector<std::int32_t>& name_indices)
{
    ByteWriter w;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const ExportSpec& e = exports[i];
        w.compact(e.class_ref).compact(e.super_ref).i32(e.outer);
        w.compact(e.name_index.value_or(name_indices[i]));
        w.u32(e.flags);
        const std::int32_t size = e.serial_size.value_or(static_cast<std::int32_t>(e.data.size()));
        w.compact(size);
        // A size of 0 means no offset field at all, so the row is shorter and a reader must not
        // expect one.
        if (size != 0)
            w.compact(e.serial_offset.value_or(static_cast<std::int32_t>(offsets[i])));
    }
    return w.take();
}

} // namespace

// Returns the zero-based index in the name table, adding the text on first use. The first text
// ever asked for gets 0, and asking for it again gives 0 without a second entry.
std::int32_t PackageWriter::name(std::string_view text)
{
    const auto [at, added] = name_index_.try_emplace(std::string(text), static_cast<std::int32_t>(names_.size()));
    if (added)
        names_.emplace_back(text);
    return at->second;
}

std::int32_t PackageWriter::add_import(const ImportSpec& spec)
{
    imports_.push_back({name(spec.class_package), name(spec.class_name), spec.package, name(spec.object_name)});
    return -static_cast<std::int32_t>(imports_.size());
}

// Finds or adds the import of a package and of a class inside it. On an empty import table, Engine
// and Texture add a package row with reference -1 and return -2; Engine and StaticMesh then reuse
// -1 and return -3.
std::int32_t PackageWriter::import_class(std::string_view package_name, std::string_view class_name)
{
    const std::int32_t core = name("Core");
    const std::int32_t package_word = name("Package");
    const std::int32_t class_word = name("Class");
    const std::int32_t package_index = name(package_name);
    const std::int32_t class_index = name(class_name);
    std::int32_t package_ref = 0;
    for (std::size_t i = 0; i < imports_.size(); ++i) {
        const ImportRow& row = imports_[i];
        if (row.class_package == core && row.class_name == package_word && row.package == 0 &&
            row.object_name == package_index)
            package_ref = -static_cast<std::int32_t>(i + 1);
    }
    if (package_ref == 0) {
        imports_.push_back({core, package_word, 0, package_index});
        package_ref = -static_cast<std::int32_t>(imports_.size());
    }
    for (std::size_t i = 0; i < imports_.size(); ++i) {
        const ImportRow& row = imports_[i];
        // The class must hang under this very package_ref, so equal class names in two packages
        // keep separate rows.
        if (row.class_package == core && row.class_name == class_word && row.package == package_ref &&
            row.object_name == class_index)
            return -static_cast<std::int32_t>(i + 1);
    }
    imports_.push_back({core, class_word, package_ref, class_index});
    return -static_cast<std::int32_t>(imports_.size());
}

std::int32_t PackageWriter::add_export(ExportSpec spec)
{
    // Registered now, since build is const and can only look names up.
    name(spec.name);
    exports_.push_back(std::move(spec));
    return static_cast<std::int32_t>(exports_.size());
}

ExportSpec& PackageWriter::export_spec(std::int32_t ref)
{
    if (ref <= 0 || static_cast<std::size_t>(ref) > exports_.size())
        throw std::out_of_range("not an export reference of this writer");
    return exports_[static_cast<std::size_t>(ref - 1)];
}

ByteVec PackageWriter::build(const Layout& layout) const
{
    std::vector<std::int32_t> export_names;
    export_names.reserve(exports_.size());
    for (const ExportSpec& e : exports_) {
        // A name changed through export_spec is not registered by that; if the table lacks it, the
        // export falls back to index 0.
        const auto found = name_index_.find(e.name);
        export_names.push_back(found == name_index_.end() ? 0 : found->second);
    }
    const ByteVec names = name_table(names_, layout.utf16_names);
    ByteWriter imports;
    for (const ImportRow& row : imports_)
        imports.compact(row.class_package).compact(row.class_name).i32(row.package).compact(row.object_name);

    const auto generations = layout.generations.value_or(std::vector<std::pair<std::uint32_t, std::uint32_t>>{
        {static_cast<std::uint32_t>(exports_.size()), static_cast<std::uint32_t>(names_.size())}});
    // Two 32-bit counts per generation, so with one generation the header takes 56 + 8 = 64 bytes.
    const std::size_t header_size = fixed_header_size + 8 * generations.size();

    // Serial data offsets depend on the export table's size when the data follows the
    // tables, and the table's size on the offsets' encoded lengths: settle by repetition.
    std::vector<std::size_t> offsets(exports_.size(), 0);
    // A first guess with all offsets 0, needed just for the table's size.
    ByteVec exports = export_table(exports_, offsets, export_names);
    std::size_t names_at = 0, imports_at = 0, exports_at = 0;
    for (int pass = 0; pass < 8; ++pass) {
        std::size_t at = header_size + layout.gap;
        const auto place_data = [&] {
            for (std::size_t i = 0; i < exports_.size(); ++i) {
                // Padding goes before its own export, and offsets[i] points past it, at the data.
                at += exports_[i].padding_before;
                offsets[i] = at;
                at += exports_[i].data.size();
            }
            at += layout.gap;
        };
        const auto place = [&](std::size_t& where, std::size_t size) {
            where = at;
            at += size + layout.gap;
        };
        switch (layout.order) {
        case TableOrder::NamesImportsExportsThenData:
            place(names_at, names.size());
            place(imports_at, imports.size());
            place(exports_at, exports.size());
            place_data();
            break;
        case TableOrder::DataThenTables:
            // Here the offsets do not depend on the export table, so the second pass at the latest
            // is stable.
            place_data();
            place(names_at, names.size());
            place(imports_at, imports.size());
            place(exports_at, exports.size());
            break;
        case TableOrder::ExportsImportsNamesThenData:
            place(exports_at, exports.size());
            place(imports_at, imports.size());
            place(names_at, names.size());
            place_data();
            break;
        }
        ByteVec settled = export_table(exports_, offsets, export_names);
        // An unchanged size means the positions used in this pass still hold for the new table; a
        // changed one shifts what follows and needs another pass.
        const bool stable = settled.size() == exports.size();
        exports = std::move(settled);
        if (stable)
            break;
    }

    ByteWriter out;
    out.u32(layout.tag).u16(layout.version).u16(layout.licensee).u32(layout.flags);
    // The header fields run names, exports, imports whatever the order in the file. Counts and
    // offsets come from the layout's overrides when set, otherwise from the real values.
    out.u32(layout.name_count.value_or(static_cast<std::uint32_t>(names_.size())));
    out.i32(layout.name_offset.value_or(static_cast<std::int32_t>(names_at)));
    out.u32(layout.export_count.value_or(static_cast<std::uint32_t>(exports_.size())));
    out.i32(layout.export_offset.value_or(static_cast<std::int32_t>(exports_at)));
    out.u32(layout.import_count.value_or(static_cast<std::uint32_t>(imports_.size())));
    out.i32(layout.import_offset.value_or(static_cast<std::int32_t>(imports_at)));
    out.raw(layout.guid);
    out.u32(static_cast<std::uint32_t>(generations.size()));
    for (auto [export_count, name_count] : generations)
        out.u32(export_count).u32(name_count);

    // Lay the parts down at their places; everything between is zero.
    ByteVec file = out.take();
    // The file reaches to the furthest end of its parts, whichever of them the order puts last.
    std::size_t end = std::max({file.size(), names_at + names.size(), imports_at + imports.size(),
                                exports_at + exports.size()});
    for (std::size_t i = 0; i < exports_.size(); ++i)
        end = std::max(end, offsets[i] + exports_[i].data.size());
    file.resize(end, 0);
    const auto put = [&](std::size_t at, std::span<const std::uint8_t> bytes) {
        if (file.size() < at + bytes.size())
            file.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(names_at, names);
    put(imports_at, imports.bytes());
    put(exports_at, exports);
    for (std::size_t i = 0; i < exports_.size(); ++i)
        put(offsets[i], exports_[i].data);
    return file;
}

} // namespace pkg_assets::testing

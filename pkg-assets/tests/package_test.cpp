/*
 * Builds package files in memory, parses them, and checks both what a good file yields and how a
 * damaged one is refused. Most tests fill a PackageWriter, turn it into bytes with build under
 * some Layout, and pass the bytes to parse_bytes for the bare result or to load_bytes for a
 * package that the name, path and level functions can query. References come in two forms: the
 * writer takes and returns signed numbers, 1 for the first export and -1 for the first import,
 * while the parsed side uses ObjectRef with indexes from 0. Several tests share sample_writer, so
 * its export order and table sizes are fixed by their expectations.
 */
#include "pkg_assets/level.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace pkg_assets::package {
namespace {

using testing::ByteVec;
using testing::ExportSpec;
using testing::ImportSpec;
using testing::Layout;
using testing::PackageWriter;
using testing::TableOrder;

// Pkg.Group.Actor3 exports, a Texture export with data, and imports Engine.Texture.
PackageWriter sample_writer()
{
    PackageWriter w;
    // The first import_class call fills imports 0 and 1, the package Engine and the class Texture
    // inside it, which is why other tests find Engine.Texture at import_at(1).
    const std::int32_t texture_class = w.import_class("Engine", "Texture");
    const std::int32_t pkg = w.add_export({.class_ref = w.import_class("Core", "Package"), .name = "Pkg"});
    // This class was imported for the export above as well. The tests count four imports in total,
    // two for each distinct class, so the repeated call must reuse the earlier rows.
    const std::int32_t group = w.add_export({.class_ref = w.import_class("Core", "Package"), .outer = pkg,
                                             .name = "Group"});
    w.add_export({.class_ref = texture_class, .outer = group, .name = "Actor3", .data = {1, 2, 3, 4, 5}});
    // A class reference of 0 is the null reference. An export without a class is itself a class,
    // so export_class_name answers "Class" for it and find_class_export can find it.
    w.add_export({.class_ref = 0, .name = "MyClass", .data = {9}});
    // An export without data. It is the fifth, at index 4, and shows that an empty export reads
    // back with no bytes and a serial offset of 0.
    w.add_export({.class_ref = texture_class, .name = "Empty"});
    return w;
}

// Reads four bytes, lowest first. The top byte is widened before its shift so that bit 31 is set
// in unsigned arithmetic and not in int. The caller must make sure that at + 3 lies inside the
// file.
std::uint32_t header_u32(const ByteVec& file, std::size_t at)
{
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (std::uint32_t(file[at + 3]) << 24);
}

// The inverse of header_u32: byte i receives bits 8*i to 8*i+7, so 0x9E2A83C0 is stored as C0 83
// 2A 9E. It overwrites in place and never grows the file.
void put_u32(ByteVec& file, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ParsePackage, ReadsTablesInEveryLayout)
{
    // Each case writes the same sample in another arrangement. The expectations in the loop are
    // shared, so a parser that relied on tables touching each other or standing in one order would
    // fail in at least one case.
    struct Case { const char* name; Layout layout; };
    Layout data_first;
    data_first.order = TableOrder::DataThenTables;
    Layout reversed;
    reversed.order = TableOrder::ExportsImportsNamesThenData;
    reversed.gap = 7;
    Layout wide;
    wide.utf16_names = true;
    wide.tag = testing::package_tag_alt;
    wide.version = 68;
    wide.generations = {{{1, 2}, {3, 4}}};
    const Case cases[] = {{"tables first", {}}, {"data first", data_first}, {"reversed with gaps", reversed},
                          {"utf-16 names, second tag", wide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument becomes the first part of object_path below, while write_object_path
        // gives the path inside the package without it.
        const auto loaded = testing::load_bytes(sample_writer().build(c.layout), "Sample");
        ASSERT_TRUE(loaded.has_value()) << reader::format_read_error(loaded.error());
        // The first star unwraps the result and the second follows the handle it holds. Functions
        // that take an object as handle plus index, such as object_path, get *loaded instead.
        const LoadedPackage& p = **loaded;
        EXPECT_EQ(p.tag, c.layout.tag);
        EXPECT_EQ(p.version, c.layout.version);
        ASSERT_EQ(p.exports.size(), 5u);
        EXPECT_EQ(p.imports.size(), 4u);
        EXPECT_EQ(export_name(p, 2), "Actor3");
        EXPECT_EQ(export_class_name(p, 2), "Texture");
        EXPECT_EQ(export_class_name(p, 3), "Class");
        const auto data = export_data(p, 2);
        EXPECT_EQ(ByteVec(data.begin(), data.end()), (ByteVec{1, 2, 3, 4, 5}));
        EXPECT_TRUE(export_data(p, 4).empty());
        EXPECT_EQ(p.exports[4].serial_offset, 0u);
        EXPECT_EQ(write_object_path(p, ObjectRef::export_at(2)), "Pkg.Group.Actor3");
        EXPECT_EQ(write_object_path(p, p.exports[2].class_ref), "Engine.Texture");
        EXPECT_EQ(object_path({*loaded, 2}), "Sample.Pkg.Group.Actor3");
        // The generation list is optional in a Layout, and its size is compared only for the case
        // that sets one.
        if (c.layout.generations) {
            EXPECT_EQ(p.generations.size(), 2u);
        }
    }
}

TEST(ParsePackage, DamagedHeadersFailWithTextAndPosition)
{
    const ByteVec good = sample_writer().build();
    const std::size_t size = good.size();
    struct Case { const char* name; ByteVec bytes; std::string want; };
    // Damages a fresh copy of the good file, so each case has exactly one wrong field and the
    // error can be put down to it.
    const auto with_u32 = [&](std::size_t at, std::uint32_t v) {
        ByteVec b = good;
        put_u32(b, at, v);
        return b;
    };
    // The version takes two bytes, at 4 and 5, lowest first. Bytes 6 and 7 stay as they were,
    // since put_u32 at this place would overwrite them too.
    const auto with_version = [&](std::uint16_t v) {
        ByteVec b = good;
        b[4] = static_cast<std::uint8_t>(v);
        b[5] = static_cast<std::uint8_t>(v >> 8);
        return b;
    };
    // The positions follow from when a check runs. The magic is judged after its four bytes are
    // read, hence byte 4, and the version after the two bytes behind it as well, hence byte 8. Bad
    // counts and table offsets are reported at the start of their own field, such as 12 for the
    // name count. An empty want means that the file must fail, but not because of the count limit.
    const Case cases[] = {
        {"three bytes", ByteVec(good.begin(), good.begin() + 3),
         "at byte 0: unexpected end of data (wanted 4 bytes, 3 left)"},
        {"wrong magic", with_u32(0, 0x9E2A83C0u), "at byte 4: not a package (magic 0x9e2a83c0)"},
        {"zero magic", with_u32(0, 0), "at byte 4: not a package (magic 0x00000000)"},
        {"version 67", with_version(67), "at byte 8: unsupported package version 67"},
        {"cut after version", ByteVec(good.begin(), good.begin() + 6),
         "at byte 6: unexpected end of data (wanted 2 bytes, 0 left)"},
        {"name count above limit", with_u32(12, 10'000'001), "at byte 12: bad name count 10000001"},
        {"negative name count", with_u32(12, 0xFFFFFFFFu), "at byte 12: bad name count -1"},
        {"export count above limit", with_u32(20, 10'000'001), "at byte 20: bad export count 10000001"},
        {"import count above limit", with_u32(28, 10'000'001), "at byte 28: bad import count 10000001"},
        {"name offset past end", with_u32(16, static_cast<std::uint32_t>(size + 1)),
         "at byte 16: table offset " + std::to_string(size + 1) + " outside file"},
        {"negative import offset", with_u32(32, 0xFFFFFFFFu), "at byte 32: table offset -1 outside file"},
        {"generation count above limit", with_u32(52, 10'000'001), "at byte 52: bad generation count 10000001"},
        {"huge name count that passes the rule runs out", with_u32(12, 10'000'000), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = testing::parse_bytes(c.bytes);
        ASSERT_FALSE(parsed.has_value());
        if (!c.want.empty())
            EXPECT_EQ(reader::format_read_error(parsed.error()), c.want);
        else
            EXPECT_EQ(reader::read_error_kind_text(parsed.error()).find("bad name count"), std::string::npos);
    }
    EXPECT_TRUE(testing::parse_bytes(with_version(68)).has_value());
    EXPECT_TRUE(testing::parse_bytes(with_u32(0, testing::package_tag_alt)).has_value());
}

TEST(ParsePackage, TableEntriesAreChecked)
{
    // Reduces a parse to one string, either the error text or "parsed", so that success and
    // failure are compared in the same way. The file is built anew on each call and reflects the
    // writer's current specs.
    const auto error_of = [](const PackageWriter& w, const Layout& layout = {}) {
        const auto parsed = testing::parse_bytes(w.build(layout));
        return parsed ? std::string("parsed") : reader::format_read_error(parsed.error());
    };
    {
        SCOPED_TRACE("empty tables with offsets at the end of the file");
        PackageWriter w;
        Layout layout;
        // The generation count at byte 52 ends at 56, and 8 more bytes bring the header to 64,
        // where this file ends. An offset equal to the file size is accepted for an empty table;
        // -1 is refused even though there is nothing to read there.
        const std::size_t header = 56 + 8;
        layout.name_offset = layout.import_offset = layout.export_offset = static_cast<std::int32_t>(header);
        EXPECT_EQ(error_of(w, layout), "parsed");
        layout.import_offset = -1;
        EXPECT_EQ(error_of(w, layout), "at byte 32: table offset -1 outside file");
    }
    {
        SCOPED_TRACE("export outer one past the table");
        PackageWriter w;
        // Signed 2 means Export(1), but the table holds only Export(0). The position is byte 0
        // because references are checked once the tables have been read, when no single read
        // position belongs to them.
        w.add_export({.outer = 2, .name = "A"});
        EXPECT_EQ(error_of(w), "at byte 0: export 0 has out-of-range reference Export(1)");
    }
    {
        SCOPED_TRACE("export class import out of range");
        PackageWriter w = sample_writer();
        // -401 turns into import index 401 - 1 = 400. The sample already has five exports, so the
        // bad one is number 5.
        w.add_export({.class_ref = -401, .name = "Bad"});
        EXPECT_EQ(error_of(w), "at byte 0: export 5 has out-of-range reference Import(400)");
    }
    {
        SCOPED_TRACE("import package out of range");
        PackageWriter w;
        w.add_import({"Core", "Class", -7, "Thing"});
        EXPECT_EQ(error_of(w), "at byte 0: import 0 has out-of-range reference Import(6)");
    }
    {
        SCOPED_TRACE("references are checked after the tables: a later bad name index is the error");
        PackageWriter w;
        w.add_import({"Core", "Class", -7, "Thing"});
        // The import above and the class reference 9 are both out of range, yet the name index
        // must be reported, since it is found while the table is still being read.
        w.add_export({.class_ref = 9, .name = "A", .name_index = 99});
        const std::string error = error_of(w);
        EXPECT_NE(error.find(": name index 99 out of range"), std::string::npos) << error;
    }
    {
        SCOPED_TRACE("references are checked after the tables: a short export table is the error");
        PackageWriter w;
        w.add_import({"Core", "Class", -7, "Thing"});
        w.add_export({.name = "A"});
        Layout last;
        last.order = TableOrder::DataThenTables;
        ByteVec file = w.build(last);
        // With the tables last, the final byte belongs to the export table. Dropping it makes the
        // read run out before the bad import reference is looked at.
        file.pop_back();
        const auto parsed = testing::parse_bytes(file);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_TRUE(std::holds_alternative<reader::UnexpectedEnd>(parsed.error().kind))
            << reader::format_read_error(parsed.error());
    }
    {
        SCOPED_TRACE("of several bad references the first in table order: imports, then each export's class, "
                     "super and outer");
        // Each case holds one import and two exports, mostly with two faults, and want names the
        // one that must win. In the last case super 8 becomes Export(7) and is reported, while
        // outer -9, Import(8), is never reached.
        struct Case { const char* name; ImportSpec import; ExportSpec first, second; const char* want; };
        const Case cases[] = {
            {"import before an earlier-placed export", {"Core", "Class", -7, "Thing"}, {.class_ref = 9, .name = "A"},
             {.name = "B"}, "at byte 0: import 0 has out-of-range reference Import(6)"},
            {"an export's outer before a later export's class", {"Core", "Class", 0, "Thing"},
             {.outer = 5, .name = "A"}, {.class_ref = -3, .name = "B"},
             "at byte 0: export 0 has out-of-range reference Export(4)"},
            {"class before super within an export", {"Core", "Class", 0, "Thing"},
             {.class_ref = -2, .super_ref = 8, .name = "A"}, {.name = "B"},
             "at byte 0: export 0 has out-of-range reference Import(1)"},
            {"super before outer within an export", {"Core", "Class", 0, "Thing"},
             {.super_ref = 8, .outer = -9, .name = "A"}, {.name = "B"},
             "at byte 0: export 0 has out-of-range reference Export(7)"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PackageWriter w;
            w.add_import(c.import);
            w.add_export(c.first);
            w.add_export(c.second);
            Layout reversed;
            reversed.order = TableOrder::ExportsImportsNamesThenData;
            // The answer must be the same when the exports stand before the imports in the file:
            // the order of checking is fixed and does not follow the order of the bytes.
            EXPECT_EQ(error_of(w), c.want);
            EXPECT_EQ(error_of(w, reversed), c.want);
        }
    }
    {
        SCOPED_TRACE("export name index equal to the name count");
        PackageWriter w;
        w.add_export({.name = "A", .name_index = 1});
        Layout layout;
        const ByteVec file = w.build(layout);
        // Byte 24 of the header holds the offset of the export table, so the expected position
        // comes from the built file and not from a fixed number. In the message the upper bound is
        // exclusive: with one name, (0..1) admits only 0.
        const std::size_t at = header_u32(file, 24) + 6; // class, super (1 byte each), outer (4)
        EXPECT_EQ(error_of(w), "at byte " + std::to_string(at) + ": name index 1 out of range (0..1)");
    }
    // The export table is the last part of the file in this layout, so its size field sits
    // just before the offset at the end.
    Layout last;
    last.order = TableOrder::DataThenTables;
    // Finds the size field by stepping back from the end of the file over the offset and the size.
    // Both are stored in a form whose length depends on the value, so the caller must pass the
    // very numbers the writer will store, or the position will be off.
    const auto size_field_at = [&](const PackageWriter& w, std::int32_t size, std::int32_t offset) {
        return w.build(last).size() - testing::compact(size).size() - testing::compact(offset).size();
    };
    {
        SCOPED_TRACE("negative export size");
        PackageWriter w;
        w.add_export({.name = "A", .data = {1}, .serial_size = -1});
        EXPECT_EQ(error_of(w, last),
                  "at byte " + std::to_string(size_field_at(w, -1, 64)) + ": negative export size -1");
    }
    {
        SCOPED_TRACE("data one byte past the end");
        PackageWriter w;
        w.add_export({.name = "A", .data = {1, 2}});
        const ByteVec file = w.build(last);
        // Two bytes of data starting at the last byte of the file need one byte more than there
        // is. The rebuilt file must keep its length for file.size() to match the message, so the
        // new offset has to take as many bytes as the old one.
        const std::int32_t past = static_cast<std::int32_t>(file.size()) - 1;
        w.export_spec(1).serial_offset = past;
        EXPECT_EQ(error_of(w, last), fmt::format("at byte {}: export data {}+2 runs past end of file ({} bytes)",
                                                 size_field_at(w, 2, past), past, file.size()));
        // One byte earlier the data ends exactly at the end of the file, offset + 2 == size, which
        // is allowed.
        w.export_spec(1).serial_offset = past - 1;
        EXPECT_EQ(error_of(w, last), "parsed");
        // As an unsigned 64-bit number -1 is 18446744073709551615, and adding 2 to it wraps to 1,
        // which would look like a place inside the file. The case therefore guards against a
        // bounds check that trusts the plain sum. The size is taken from a new build, as -1 may be
        // stored in fewer bytes.
        w.export_spec(1).serial_offset = -1;
        EXPECT_EQ(error_of(w, last),
                  fmt::format("at byte {}: export data 18446744073709551615+2 runs past end of file ({} bytes)",
                              size_field_at(w, 2, -1), w.build(last).size()));
    }
}

TEST(PackageNames, OutOfRangeReferencesAnswerNoneOrEmpty)
{
    const auto loaded = testing::load_bytes(sample_writer().build(), "Sample");
    ASSERT_TRUE(loaded.has_value());
    const Package& p = **loaded;
    struct Case { const char* name; ObjectRef ref; std::string_view want_name; std::string want_path; };
    // An index of 2^32 cut down to 32 bits would be 0 and name the export Pkg, so this row makes
    // sure that large indexes are not silently narrowed.
    const Case cases[] = {
        {"null", ObjectRef::null(), "None", ""},
        {"export past the table", ObjectRef::export_at(5), "None", ""},
        {"import past the table", ObjectRef::import_at(400), "None", ""},
        {"export index past 32 bits", ObjectRef::export_at(std::size_t{1} << 32), "None", ""},
        {"import", ObjectRef::import_at(1), "Texture", "Engine.Texture"},
        {"top-level export", ObjectRef::export_at(0), "Pkg", "Pkg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name(p, c.ref), c.want_name);
        EXPECT_EQ(write_object_path(p, c.ref), c.want_path);
    }
    EXPECT_EQ(export_class_name(p, 99), "None");
    EXPECT_TRUE(export_data(p, 99).empty());
    EXPECT_EQ(debug_text(ObjectRef::null()), "Null");
    EXPECT_EQ(debug_text(ObjectRef::export_at(3)), "Export(3)");
    EXPECT_EQ(object_class_name({*loaded, 3}), "Class");
    ASSERT_TRUE(find_class_export(*loaded, "MyClass").has_value());
    EXPECT_EQ(find_class_export(*loaded, "MyClass")->index, 3u);
    // Class lookup is exact about case, unlike exports_at_path below. Path lookup still compares
    // whole names, so "actor" does not find Actor3.
    EXPECT_FALSE(find_class_export(*loaded, "myclass").has_value());
    EXPECT_EQ(exports_at_path(**loaded, "PKG.group.Actor3"), std::vector<std::size_t>{2});
    EXPECT_TRUE(exports_at_path(**loaded, "pkg.group").size() == 1);
    EXPECT_TRUE(exports_at_path(**loaded, "pkg.group.actor").empty());
}

TEST(PackageNames, ConvertedNamesSitBesideNamesReadInPlace)
{
    PackageWriter w;
    w.add_export({.name = "Caf\xe9"});
    w.add_export({.name = "Plain"});
    // The literal is split because b and e are hexadecimal digits and would otherwise be read as
    // part of the \x escape.
    w.add_export({.name = "\xfc" "ber"});
    w.add_export({.name = ""});
    const auto loaded = testing::load_bytes(w.build());
    ASSERT_TRUE(loaded.has_value()) << reader::format_read_error(loaded.error());
    const Package& p = **loaded;
    EXPECT_EQ(export_name(p, 0), "Caf\u00e9");
    EXPECT_EQ(export_name(p, 1), "Plain");
    EXPECT_EQ(export_name(p, 2), "\u00fc" "ber");
    EXPECT_EQ(export_name(p, 3), "");

    // A hand-built row whose text lies outside its buffer has no text.
    Package built;
    built.data = reader::share_bytes({'A', 'b'});
    // Offset 1 plus size 2 reaches 3 in a buffer of 2 bytes, so this row has no text. The third
    // row would fit into data, but it is marked as converted, and this package has no converted
    // text to take it from.
    built.names.push_back({.offset = 1, .size = 2});
    built.names.push_back({.offset = 0, .size = 2});
    built.names.push_back({.offset = 0, .size = 1, .converted = 1});
    EXPECT_EQ(name_text(built, 0), "None");
    EXPECT_EQ(name_text(built, 1), "Ab");
    EXPECT_EQ(name_text(built, 2), "None");
}

TEST(PackageNames, PathLookupIgnoresCaseAndWhereTheDotsCameFrom)
{
    PackageWriter w;
    const std::int32_t pkg = w.add_export({.name = "Pkg"});
    const std::int32_t group = w.add_export({.outer = pkg, .name = "GroupOfThings"});
    w.add_export({.outer = group, .name = "Actor"});
    // One export whose own name contains the dots. Its path reads the same as that of the nested
    // Actor, so a lookup must return both, 2 and 3, in table order.
    w.add_export({.name = "pkg.GROUPofthings.actor"});
    // Signed 6 is export index 5, added on the next line. A lookup that resolved outers in a
    // single forward pass would miss this path.
    w.add_export({.outer = 6, .name = "Late"}); // its outer comes after it
    w.add_export({.name = "HolderWithALongName"});
    const auto loaded = testing::load_bytes(w.build());
    ASSERT_TRUE(loaded.has_value()) << reader::format_read_error(loaded.error());
    struct Case { const char* path; std::vector<std::size_t> want; };
    const Case cases[] = {
        {"PKG.groupOfThings.ACTOR", {2, 3}},
        {"Pkg.GroupOfThings", {1}},
        {"holderwithalongname.LATE", {4}},
        {"HOLDERWITHALONGNAME", {5}},
        {"Pkg.GroupOfThing", {}},
        {"Pkg..GroupOfThings", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exports_at_path(**loaded, c.path), c.want);
    }
}

TEST(PackageNames, PathsKeepTheInnermost64Names)
{
    PackageWriter w;
    // Each export sits inside the one before it, starting from 0, no outer. Export 69 thus has 70
    // names in its full path; keeping the innermost 64 drops N0 to N5 and starts at N6.
    std::int32_t outer = 0;
    for (int i = 0; i < 70; ++i)
        outer = w.add_export({.outer = outer, .name = "N" + std::to_string(i)});
    const auto loaded = testing::load_bytes(w.build());
    ASSERT_TRUE(loaded.has_value());
    const std::string path = write_object_path(**loaded, ObjectRef::export_at(69));
    EXPECT_TRUE(path.starts_with("N6.N7."));
    EXPECT_TRUE(path.ends_with(".N69"));

    // An outer cycle also stops at 64 names.
    PackageWriter cyc;
    // A lies in B and B in A. Both references are in range, so the file parses, and only the limit
    // on names ends the walk. 64 names are joined by 63 dots.
    cyc.add_export({.outer = 2, .name = "A"});
    cyc.add_export({.outer = 1, .name = "B"});
    const auto looped = testing::load_bytes(cyc.build());
    ASSERT_TRUE(looped.has_value());
    const std::string loop_path = write_object_path(**looped, ObjectRef::export_at(0));
    EXPECT_EQ(std::count(loop_path.begin(), loop_path.end(), '.'), 63);
}

TEST(ObjectRefs, SignedFormAndReadingInARow)
{
    EXPECT_EQ(object_ref_from_index(0), ObjectRef::null());
    EXPECT_EQ(object_ref_from_index(1), ObjectRef::export_at(0));
    EXPECT_EQ(object_ref_from_index(-1), ObjectRef::import_at(0));
    // The smallest int is written as a difference because 2147483648 does not fit in an int.
    // Negating it would overflow too, so the conversion has to reach 2147483647 another way, for
    // instance as -(i + 1).
    EXPECT_EQ(object_ref_from_index(-2147483647 - 1), ObjectRef::import_at(2147483647u));
    // 0x00 is null, 0x03 is 3 and so Export(2), and 0x81 is 1 with the sign bit set, so Import(0).
    // 0x40 says that another byte follows; there is none, so the fourth read fails at position 4,
    // wanting 1 byte with 0 left.
    const ByteVec bytes{0x00, 0x03, 0x81, 0x40};
    reader::ByteReader r(bytes);
    const auto refs = read_object_refs(r, 3);
    ASSERT_TRUE(refs.has_value());
    EXPECT_EQ(*refs, (std::vector{ObjectRef::null(), ObjectRef::export_at(2), ObjectRef::import_at(0)}));
    EXPECT_EQ(read_object_refs(r, 1).error(), (reader::ReadError{reader::UnexpectedEnd{1, 0}, 4}));
    reader::ByteReader r2(bytes);
    // A count far beyond the four bytes at hand must come back as an error.
    EXPECT_FALSE(read_object_refs(r2, 2147483647).has_value());
}

TEST(LevelSlot, PackagesWithoutALevelOfferEveryExport)
{
    const auto loaded = testing::load_bytes(sample_writer().build());
    ASSERT_TRUE(loaded.has_value());
    const LevelRecord& record = level_actor_slice(**loaded);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error(), "no Level export");
    // Without a level there is no actor list to narrow the choice, so all five exports are offered
    // in table order.
    EXPECT_EQ(level_actors(**loaded), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // The same address on a second call shows that the record is kept with the package and not
    // worked out into a new object each time.
    EXPECT_EQ(&level_actor_slice(**loaded), &record);
}

} // namespace
} // namespace pkg_assets::package

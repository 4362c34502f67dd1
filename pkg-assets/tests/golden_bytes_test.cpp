// Byte strings written out by hand from the format's tables, so that the writer and
// the reader are each checked against the format and not only against each other.
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::testing {
namespace {

TEST(GoldenBytes, CompactIndicesAndArrayIndices)
{
    EXPECT_EQ(compact(65536), (ByteVec{0x40, 0x80, 0x08}));
    EXPECT_EQ(compact(-8191), (ByteVec{0xFF, 0x7F}));
    EXPECT_EQ(compact(2147483647), (ByteVec{0x7F, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(array_index_bytes(5), (ByteVec{0x05}));
    EXPECT_EQ(array_index_bytes(258), (ByteVec{0x81, 0x02}));
    EXPECT_EQ(array_index_bytes(66051), (ByteVec{0xC0, 0x01, 0x02, 0x03}));
}

TEST(GoldenBytes, TagsOfEachForm)
{
    PackageWriter w;
    w.name("None");   // 0
    w.name("Health"); // 1
    w.name("C");      // 2
    w.name("Color");  // 3
    w.name("b");      // 4
    struct Case { const char* name; std::function<void(PropertyWriter&)> add; ByteVec want; };
    const Case cases[] = {
        {"int of size 4", [](PropertyWriter& p) { p.add_int("Health", 100); }, {0x01, 0x22, 0x64, 0, 0, 0}},
        {"int at array index 258", [](PropertyWriter& p) { p.add_int("Health", 1, 258); },
         {0x01, 0xA2, 0x81, 0x02, 0x01, 0, 0, 0}},
        {"colour stored b, g, r, a", [](PropertyWriter& p) { p.add_color("C", 30, 20, 10, 40); },
         {0x02, 0x2A, 0x03, 0x0A, 0x14, 0x1E, 0x28}},
        {"bool true in bit 7", [](PropertyWriter& p) { p.add_bool("b", true); }, {0x04, 0x83}},
        {"string with a size byte", [](PropertyWriter& p) { p.add_string("C", "abc"); },
         {0x02, 0x5D, 0x05, 0x04, 'a', 'b', 'c', 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyWriter p(w);
        c.add(p);
        EXPECT_EQ(p.tags(), c.want);
    }
}

TEST(GoldenBytes, HandWrittenPackageParses)
{
    // Header: tag, version 69, licensee 0, flags 0; name count 2 at 64, export count 1 at 93,
    // import count 1 at 86; GUID; one generation (1 export, 2 names).
    const ByteVec header{
        0xC1, 0x83, 0x2A, 0x9E, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x02, 0, 0, 0, 0x40, 0, 0, 0,
        0x01, 0, 0, 0, 0x5D, 0, 0, 0,
        0x01, 0, 0, 0, 0x56, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0,
    };
    // Names "Actor3" and "None" with their flags (64..85).
    const ByteVec names{0x07, 'A', 'c', 't', 'o', 'r', '3', 0x00, 0, 0, 0, 0,
                        0x05, 'N', 'o', 'n', 'e', 0x00, 0, 0, 0, 0};
    // Import: class package 0, class name 0, package Null (4 bytes), object name 0 (86..92).
    const ByteVec import{0x00, 0x00, 0, 0, 0, 0, 0x00};
    // Export: class Import(0), super Null, outer Null (4 bytes), name 0, flags 0x00040000,
    // serial size 7, serial offset 107 as a two-byte compact index (93..106).
    const ByteVec export_row{0x81, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04, 0x00, 0x07, 0x6B, 0x01};
    // Serial data: an int named "Actor3" (index 0) = 5, then "None" (index 1).
    const ByteVec data{0x00, 0x22, 0x05, 0, 0, 0, 0x01};
    const ByteVec bytes = concat({header, names, import, export_row, data});
    ASSERT_EQ(header.size(), 64u);
    ASSERT_EQ(bytes.size(), 114u);

    const auto loaded = load_bytes(bytes);
    ASSERT_TRUE(loaded.has_value()) << reader::format_read_error(loaded.error());
    const package::Package& p = **loaded;
    EXPECT_EQ(p.version, 69);
    EXPECT_EQ(package::name_text(p, 1), "None");
    EXPECT_EQ(package::export_class_name(p, 0), "Actor3");
    EXPECT_EQ(p.exports[0].flags, 0x00040000u);
    EXPECT_EQ(p.exports[0].serial_offset, 107u);
    const auto list = properties::read_properties_at(p, 0);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(std::get<properties::Int>(list->properties.at(0).value).value, 5);
    EXPECT_EQ(list->end, 7u);
}

} // namespace
} // namespace pkg_assets::testing

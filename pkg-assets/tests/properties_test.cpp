/*
 * Builds small packages in memory, puts tagged property bytes into one export and checks what the
 * reader makes of them: the values, the end position, or the exact error text and byte offset. A
 * PropertyWriter works against the name table of the PackageWriter it was made from, so the
 * property bytes are written first and package_with builds and loads the package afterwards. The
 * reads go to export 0, and properties are then looked up by name. Sizes and counts that disagree
 * with the bytes present get their own cases, because the reader must then stop, or keep raw data,
 * at a defined point.
 */
#include "pkg_assets/properties.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pkg_assets::properties {
namespace {

using testing::ByteVec;
using testing::PackageWriter;
using testing::PropertyWriter;
using testing::PropType;
using testing::Tag;

// A package whose export 0 (class `class_name`) holds `data`; extra exports make object references valid.
package::SharedPackage package_with(PackageWriter& w, ByteVec data, std::string_view class_name = "Thing",
                                    std::uint32_t flags = 0)
{
    // add_export takes the class as a reference, so the import has to exist first. The order of
    // the exports matters too: the first holds the data and is export 0, which object references
    // call 1, and "Other" is export 1, called 2.
    const std::int32_t cls = w.import_class("Engine", class_name);
    w.add_export({.class_ref = cls, .name = "Obj", .flags = flags, .data = std::move(data)});
    w.add_export({.class_ref = cls, .name = "Other"});
    auto loaded = testing::load_bytes(w.build());
    // EXPECT and not ASSERT, since gtest's ASSERT macros work only in functions that return void.
    // The streamed message is evaluated on failure alone, so error() is not touched on a result
    // that holds a value. A failed load is returned as a null pointer.
    EXPECT_TRUE(loaded.has_value()) << reader::format_read_error(loaded.error());
    return loaded ? *loaded : nullptr;
}

// Gives success and failure one comparable form, so a test can check an expected error with a
// single string comparison and sees the reader's message when a read fails unexpectedly.
std::string text_of(const reader::Result<PropertyList>& list)
{
    return list ? "ok" : reader::format_read_error(list.error());
}

TEST(TaggedProperties, TagBytesGiveValues)
{
    PackageWriter w;
    PropertyWriter pw(w);
    // Object references are signed and one-based: 2 has to come back as export 1, and -1, written
    // as a class below, as import 0.
    pw.add_byte("B", 7).add_int("I", -3).add_bool("Flag", true).add_float("F", 0.5f).add_object("O", 2);
    pw.add_class("C", -1).add_name("N", "Hello").add_string("S", "text").add_vector("V", 1, 2, 3);
    // 258 is 0x0102 and 66051, used for the next tag, is 0x010203. Their bytes differ from each
    // other, so an index read in the wrong byte order would give another number and the lookup
    // would miss.
    pw.add_rotator("R", 10, -20, 30).add_color("Col", 30, 20, 10, 40).add_int("Arr", 9, 258);
    Tag wide_index;
    wide_index.name = "Arr";
    wide_index.type = PropType::Int;
    wide_index.value = {1, 0, 0, 0};
    wide_index.array_index = 66051;
    pw.add_tag(wide_index);
    // Both the bool value and the array flag are set, yet the property must be found at index 0
    // and the tags after it must still parse. The flag on a bool may therefore not be taken as a
    // sign that index bytes follow.
    Tag bool_with_array_flag;
    bool_with_array_flag.name = "Flag2";
    bool_with_array_flag.type = PropType::Bool;
    bool_with_array_flag.bool_value = true;
    bool_with_array_flag.array_flag = true;
    pw.add_tag(bool_with_array_flag);
    // Sixteen bytes are more than the three floats of a vector, so this value must stay a raw
    // Struct. The array count of -5 has to become 0 while the two bytes behind it are kept.
    pw.add_struct("RawVec", "vector", ByteVec(16, 0)).add_array("Neg", -5, {1, 2});
    // Two tags share a name and differ by index. The second is typed as an int but carries eight
    // bytes, so it must come back as Other, with its type number and raw bytes, instead of failing
    // the whole list.
    pw.add_int("OddInt", 0).add_tag([] {
        Tag t;
        t.name = "OddInt";
        t.type = PropType::Int;
        t.value = ByteVec(8, 1);
        t.array_index = 1;
        return t;
    }());

    const auto pkg = package_with(w, pw.bytes());
    ASSERT_TRUE(pkg);
    const auto list = read_properties_at(*pkg, 0);
    ASSERT_TRUE(list.has_value()) << text_of(list);
    // Reports a missing property and hands back a default value, as a lambda that returns a value
    // can't use ASSERT. A value of another kind shows up as well: std::get throws when the variant
    // holds a different alternative.
    const auto find = [&](std::string_view name, std::uint32_t index = 0) {
        const Property* p = find_property_at(*list, *pkg, name, index);
        EXPECT_TRUE(p) << name;
        return p ? p->value : PropertyValue{};
    };
    EXPECT_EQ(std::get<Byte>(find("b")).value, 7);
    EXPECT_EQ(std::get<Int>(find("I")).value, -3);
    EXPECT_TRUE(std::get<Bool>(find("Flag")).value);
    EXPECT_TRUE(std::get<Bool>(find("Flag2")).value);
    EXPECT_EQ(std::get<Float>(find("F")).value, 0.5f);
    EXPECT_EQ(std::get<Object>(find("O")).ref, package::ObjectRef::export_at(1));
    EXPECT_EQ(std::get<Object>(find("C")).ref, package::ObjectRef::import_at(0));
    EXPECT_EQ(package::name_text(*pkg, std::get<Name>(find("N")).index), "Hello");
    EXPECT_EQ(std::get<Str>(find("S")).text, "text");
    const auto v = std::get<Vector>(find("V"));
    EXPECT_EQ(std::tie(v.x, v.y, v.z), std::make_tuple(1.0f, 2.0f, 3.0f));
    const auto r = std::get<Rotator>(find("R"));
    EXPECT_EQ(std::tie(r.pitch, r.yaw, r.roll), std::make_tuple(10, -20, 30));
    const auto c = std::get<Color>(find("Col"));
    EXPECT_EQ(std::tie(c.r, c.g, c.b, c.a), std::make_tuple(30, 20, 10, 40));
    EXPECT_EQ(std::get<Int>(find("Arr", 258)).value, 9);
    EXPECT_EQ(std::get<Int>(find("Arr", 66051)).value, 1);
    EXPECT_EQ(std::get<Struct>(find("RawVec")).bytes.size(), 16u);
    const auto neg = std::get<Array>(find("Neg"));
    EXPECT_EQ(neg.count, 0u);
    EXPECT_EQ(neg.bytes, (ByteVec{1, 2}));
    const auto odd = std::get<Other>(find("OddInt", 1));
    EXPECT_EQ(odd.type, 2);
    EXPECT_EQ(odd.bytes, ByteVec(8, 1));
    // The end is counted from the start of the export's data and lies just past the terminator
    // that bytes() appends, so the whole list must have been consumed.
    EXPECT_EQ(list->end, pw.bytes().size());
    EXPECT_FALSE(find_property(*list, *pkg, "Missing"));
}

TEST(TaggedProperties, SizeCodesAndIndexWidths)
{
    // size_code sets how the value size is stored and index_width how many bytes the array index
    // takes. The value is four bytes in each case, so codes 5, 6 and 7 spell the same size in
    // different ways. The last case stores index 3 in four bytes where one would do, and the
    // reader must accept that longer form.
    struct Case { const char* name; int size_code; int index_width; std::uint32_t index; std::size_t value_size; };
    const Case cases[] = {
        {"byte size code", 5, 1, 5, 4}, {"short size code", 6, 2, 258, 4}, {"long size code", 7, 4, 66051, 4},
        {"over-long index width", 2, 4, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageWriter w;
        PropertyWriter pw(w);
        Tag t;
        t.name = "Value";
        t.type = PropType::Int;
        t.value = ByteVec(c.value_size, 0);
        // The low byte comes first, so 42 followed by three zero bytes reads as the int 42.
        t.value[0] = 42;
        t.size_code = c.size_code;
        t.array_index = c.index;
        t.array_flag = true;
        t.index_width = c.index_width;
        pw.add_tag(t);
        const auto pkg = package_with(w, pw.bytes());
        const auto list = read_properties_at(*pkg, 0);
        ASSERT_TRUE(list.has_value()) << text_of(list);
        ASSERT_EQ(list->properties.size(), 1u);
        EXPECT_EQ(list->properties[0].array_index, c.index);
        EXPECT_EQ(std::get<Int>(list->properties[0].value).value, 42);
    }
}

TEST(TaggedProperties, NoneEndsTheListInAnyCase)
{
    for (const char* none : {"None", "NONE", "none"}) {
        SCOPED_TRACE(none);
        PackageWriter w;
        // One name index followed by a stray byte. The end must be 1, which shows that the stray
        // byte is neither read as another tag nor counted.
        ByteVec data = testing::compact(w.name(none));
        data.push_back(0xEE);
        const auto pkg = package_with(w, data);
        const auto list = read_properties_at(*pkg, 0);
        ASSERT_TRUE(list.has_value());
        EXPECT_TRUE(list->properties.empty());
        EXPECT_EQ(list->end, 1u);
    }
}

TEST(TaggedProperties, NestedStructsEndAtShortOfAndPastTheirSize)
{
    // delta is added to the declared size of the struct. With -2 the nested list runs two bytes
    // past the declared end, but it is kept as properties and counted as one overrun. With 3 it
    // ends early, so the whole declared value, list plus three bytes, stays raw. "After" must be
    // found each time, which fails if reading resumes at the wrong byte.
    struct Case { const char* name; std::int64_t delta; bool props; std::uint32_t overruns; };
    const Case cases[] = {
        {"ends at its size", 0, true, 0}, {"ends 2 bytes past its size", -2, true, 1},
        {"ends short of its size", 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageWriter w;
        PropertyWriter inner(w);
        inner.add_int("A", 1).add_float("B", 2);
        PropertyWriter pw(w);
        pw.add_struct_props("S", "RangeVector", inner, c.delta).add_int("After", 5);
        const auto pkg = package_with(w, pw.bytes());
        const auto list = read_properties_at(*pkg, 0);
        ASSERT_TRUE(list.has_value()) << text_of(list);
        const Property* s = find_property(*list, *pkg, "S");
        ASSERT_TRUE(s);
        EXPECT_EQ(std::holds_alternative<StructProps>(s->value), c.props);
        if (c.props)
            EXPECT_EQ(std::get<Int>(find_property(std::get<StructProps>(s->value).list, *pkg, "a")->value).value, 1);
        else
            EXPECT_EQ(std::get<Struct>(s->value).bytes.size(), inner.bytes().size() + 3);
        EXPECT_EQ(list->overruns, c.overruns);
        ASSERT_TRUE(find_property(*list, *pkg, "After"));
    }
}

TEST(TaggedProperties, StructArraysByClassAndCountLimit)
{
    PackageWriter w;
    PropertyWriter a(w), b(w);
    a.add_int("X", 1);
    b.add_int("X", 2);
    PropertyWriter pw(w);
    pw.add_struct_array("Materials", {a, b}).add_int("After", 3);
    const auto pkg = package_with(w, pw.bytes(), "StaticMesh");
    // The same bytes are read in two ways. export_properties expands "Materials" of a StaticMesh
    // into one property list per element, while read_properties_at below leaves a plain Array with
    // its count.
    const auto expanded = export_properties(*pkg, 0);
    ASSERT_TRUE(expanded.has_value()) << text_of(expanded);
    const auto& elements = std::get<StructArray>(find_property(*expanded, *pkg, "Materials")->value).elements;
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(std::get<Int>(elements[1].properties[0].value).value, 2);
    const auto plain = read_properties_at(*pkg, 0);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::get<Array>(find_property(*plain, *pkg, "Materials")->value).count, 2u);

    struct Case { std::int32_t count; std::string want; };
    // 100000 is still accepted, so that case fails only when the first element finds no byte left.
    // 100001 takes three bytes and therefore a size byte, which puts the count at byte 3. -1 fits
    // in one byte and needs no size byte, so its count is at byte 2.
    const Case limits[] = {{100000, "at byte 4: unexpected end of data (wanted 1 bytes, 0 left)"},
                           {100001, "at byte 3: struct array count 100001"},
                           {-1, "at byte 2: struct array count -1"}};
    for (const Case& c : limits) {
        SCOPED_TRACE(c.count);
        PackageWriter w2;
        PropertyWriter p2(w2);
        p2.add_array("Materials", c.count, {});
        ByteVec data = p2.tags(); // no terminator: the count is the last thing present
        const auto pkg2 = package_with(w2, data, "StaticMesh");
        // name(1) info(1), a size byte for the 3-byte counts, then the count.
        const auto list = export_properties(*pkg2, 0);
        ASSERT_FALSE(list.has_value());
        // For the accepted count the error lies at the end of the data: name, info, size and three
        // count bytes make 6.
        EXPECT_EQ(reader::format_read_error(list.error()),
                  c.count == 100000 ? "at byte " + std::to_string(data.size()) +
                                          ": unexpected end of data (wanted 1 bytes, 0 left)"
                                    : c.want);
    }
}

TEST(TaggedProperties, BadTagsFailWithTextAndPosition)
{
    // The bytes come from a function because name indexes are valid only for the writer that gave
    // them out. Each case must use the same fresh writer that package_with then builds.
    struct Case { const char* name; std::function<ByteVec(PackageWriter&)> data; std::string want; };
    const auto tag = [](PackageWriter& w, Tag t) {
        PropertyWriter pw(w);
        pw.add_tag(t);
        return pw.bytes();
    };
    // The positions follow from the layout: name index at byte 0, info byte at 1, then a struct
    // name or size field if there is one, then the value. A bad reference is reported after it was
    // read: the one-byte object reference at byte 2 gives 3, and name index 99, which takes two
    // bytes, gives 4.
    const Case cases[] = {
        {"name index out of range", [](PackageWriter&) { return testing::compact(40); },
         "at byte 0: property name index 40 out of range"},
        {"negative size", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Int; t.size_code = 7; t.size = -4;
             return tag(w, t); },
         "at byte 2: negative property size -4"},
        {"struct name out of range", [](PackageWriter& w) {
             ByteVec b = testing::compact(w.name("P"));
             // 0x0A is the info byte of a struct, so a struct name index must follow. 0x3F has its
             // six value bits set and no continuation bit, which makes 63, far past the few names
             // in the table.
             b.push_back(0x0A);
             b.push_back(0x3F);
             return b; },
         "at byte 2: struct name index 63 out of range"},
        {"object reference past the exports", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Object; t.value = testing::compact(9);
             return tag(w, t); },
         "at byte 3: object reference Export(8) out of range"},
        {"object value not used whole", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Object; t.value = {0x01, 0, 0, 0};
             return tag(w, t); },
         "at byte 3: value of type 5 left 3 of 4 bytes unread"},
        {"name value out of range", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Name; t.value = testing::compact(99);
             return tag(w, t); },
         "at byte 4: name index 99 out of range"},
        {"value longer than the data", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Str; t.value = {0x05, 'a'}; t.size = 30;
             // Cutting the last byte removes the terminator, so only the two value bytes remain
             // behind the size byte: 30 wanted, 2 left.
             ByteVec b = tag(w, t);
             return ByteVec(b.begin(), b.end() - 1); },
         "at byte 3: unexpected end of data (wanted 30 bytes, 2 left)"},
        {"string inside its value", [&](PackageWriter& w) {
             Tag t; t.name = "P"; t.type = PropType::Str; t.value = {0x09, 'a', 'b'};
             return tag(w, t); },
         "at byte 3: bad string length 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageWriter w;
        ByteVec data = c.data(w);
        const auto pkg = package_with(w, data);
        EXPECT_EQ(text_of(read_properties_at(*pkg, 0)), c.want);
    }
}

// A chain of structs, each holding the next as a nested list, the innermost an int.
ByteVec struct_chain(PackageWriter& w, int levels)
{
    // Works from the inside out: each pass wraps the finished list in one more struct, so its size
    // is known when the outer tag is written. With 0 levels the result is the bare int.
    PropertyWriter current(w);
    current.add_int("Leaf", 1);
    for (int depth = 0; depth < levels; ++depth) {
        PropertyWriter outer(w);
        outer.add_struct_props("S", "Deep", current);
        current = outer;
    }
    return current.bytes();
}

// Follows the first property of each list and counts steps until one is not a nested list. A
// struct kept raw ends the count just as the int does. Each list on the way needs at least one
// property, because element 0 is read without a check.
int nested_levels(const PropertyList& list)
{
    const PropertyList* level = &list;
    int nested = 0;
    while (const auto* s = std::get_if<StructProps>(&level->properties[0].value)) {
        level = &s->list;
        ++nested;
    }
    return nested;
}

TEST(TaggedProperties, DeepChainsNestUpToTheDepthLimit)
{
    // The limit cuts the nesting and not the read: with 30 levels too many the list must still
    // succeed, and exactly max_struct_depth levels come back nested.
    struct Case { const char* name; int levels; int want_nested; };
    const Case cases[] = {
        {"a well-formed chain of 40 reads fully nested", 40, 40},
        {"levels past the limit are kept raw", max_struct_depth + 30, max_struct_depth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageWriter w;
        const auto pkg = package_with(w, struct_chain(w, c.levels));
        const auto list = read_properties_at(*pkg, 0);
        ASSERT_TRUE(list.has_value()) << text_of(list);
        EXPECT_EQ(nested_levels(*list), c.want_nested);
    }
}

// Runs of struct headers whose declared value is the next header make every nested attempt
// overlap the ones after it; each read must end (a list or an error) and read the same way again.
TEST(TaggedProperties, RunsOfStructHeadersReadInBoundedWork)
{
    // A header is four bytes long, so a value of size 4 covers the next header whole and a value
    // of size 3 all of it but the size byte. A reader that tried each struct as a list and then
    // went over the same bytes again could double its work with every header.
    for (const std::uint8_t value_size : {3, 4}) {
        for (const int headers : {60, 100, 1500}) {
            SCOPED_TRACE(::testing::Message() << headers << " headers of value size " << int(value_size));
            PackageWriter w;
            // The indexes are written as single bytes, which is a valid compact index only below
            // 64. A fresh writer with few names keeps them there.
            const auto none = static_cast<std::uint8_t>(w.name("None"));
            const auto name = static_cast<std::uint8_t>(w.name("S"));
            const auto struct_name = static_cast<std::uint8_t>(w.name("Deep"));
            ByteVec data;
            for (int i = 0; i < headers; ++i)
                data.insert(data.end(), {name, 0x5A, struct_name, value_size}); // size code 5: one size byte
            data.push_back(none);
            const auto pkg = package_with(w, data);
            const auto first = read_properties_at(*pkg, 0);
            const auto again = read_properties_at(*pkg, 0);
            EXPECT_EQ(text_of(first), text_of(again));
            if (first && again) {
                EXPECT_EQ(first->properties.size(), again->properties.size());
            }
        }
    }
}

TEST(TaggedProperties, LongListsOfNestedStructsReadWhole)
{
    PackageWriter w;
    PropertyWriter element(w);
    element.add_int("A", 1).add_float("B", 2);
    PropertyWriter list(w);
    for (int i = 0; i < 20'000; ++i)
        list.add_struct_props("S", "Pair", element, 0, static_cast<std::uint32_t>(i));
    const auto pkg = package_with(w, list.bytes());
    const auto read = read_properties_at(*pkg, 0);
    ASSERT_TRUE(read.has_value()) << text_of(read);
    ASSERT_EQ(read->properties.size(), 20'000u);
    // These structs lie side by side and none is deep. A bound on nested work must not add up over
    // the list until late entries turn raw, so the last one is checked.
    EXPECT_TRUE(std::holds_alternative<StructProps>(read->properties.back().value));
}

TEST(TaggedProperties, StateFrameIsSkipped)
{
    for (std::int32_t node : {0, 3}) {
        SCOPED_TRACE(node);
        PackageWriter w;
        PropertyWriter pw(w);
        pw.add_int("Health", 100);
        // The frame stands before the properties, and the export's flag tells the reader to skip
        // it. The end is still counted from the start of the data, so it includes the frame.
        ByteVec data = testing::state_frame(node);
        const ByteVec props = pw.bytes();
        data.insert(data.end(), props.begin(), props.end());
        const auto pkg = package_with(w, data, "Thing", testing::has_state_frame);
        const auto list = read_properties_at(*pkg, 0);
        ASSERT_TRUE(list.has_value()) << text_of(list);
        EXPECT_EQ(std::get<Int>(find_property(*list, *pkg, "health")->value).value, 100);
        EXPECT_EQ(list->end, data.size());
    }
    PackageWriter w;
    // The two zero bytes are consumed first, then 8 bytes are wanted where 3 are left. A cut frame
    // must be an error and not be taken for the start of the properties.
    const auto pkg = package_with(w, {0x00, 0x00, 1, 2, 3}, "Thing", testing::has_state_frame);
    EXPECT_EQ(text_of(read_properties_at(*pkg, 0)), "at byte 2: unexpected end of data (wanted 8 bytes, 3 left)");
}

TEST(TaggedProperties, LookupByNameAndIndex)
{
    PackageWriter w;
    PropertyWriter pw(w);
    // Index 1 is written before index 0, so a plain lookup that took the first match would give
    // 2.0 where 3.0 is expected.
    pw.add_float("DrawScale", 2.0f, 1).add_float("DrawScale", 3.0f);
    const auto pkg = package_with(w, pw.bytes());
    const auto list = read_properties_at(*pkg, 0);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(std::get<Float>(find_property(*list, *pkg, "drawscale")->value).value, 3.0f);
    EXPECT_EQ(std::get<Float>(find_property_at(*list, *pkg, "DRAWSCALE", 1)->value).value, 2.0f);
    EXPECT_FALSE(find_property_at(*list, *pkg, "DrawScale", 2));
    EXPECT_TRUE(eq_ignore_case("DrawScale", "drawSCALE"));
    EXPECT_FALSE(eq_ignore_case("Draw", "DrawScale"));
    // These are the UTF-8 bytes of É and é. They must differ, since case is ignored for ASCII
    // letters only.
    EXPECT_FALSE(eq_ignore_case("\xC3\x89", "\xC3\xA9"));
}

TEST(ArrayValues, StringsNamesPathsAndItems)
{
    PackageWriter w;
    const std::int32_t tex = w.add_import({"Engine", "Texture", 0, "Pkg"});
    // The import before this one is passed as the outer object, which is where the "Pkg." in the
    // expected path comes from.
    const std::int32_t tex_obj = w.add_import({"Engine", "Texture", tex, "Wood"});
    PropertyWriter item(w);
    item.add_int("X", 7);
    // The second string declares 9 bytes and has one, while the array claims three strings. What
    // was read before the break must be kept, so "one" alone comes back.
    const ByteVec cut_second = testing::concat({testing::fstring("one"), ByteVec{0x09, 'a'}});
    const ByteVec empty_first = testing::concat({testing::fstring(""), testing::fstring("two")});
    const ByteVec refs = testing::concat({testing::compact(tex_obj), testing::compact(0), testing::compact(1)});
    PropertyWriter pw(w);
    pw.add_array("Cut", 3, cut_second).add_array("EmptyFirst", 2, empty_first).add_array("Refs", 3, refs);
    pw.add_array("Items", 3, testing::concat({item.bytes(), item.bytes(), ByteVec{0x7F}}));
    const auto pkg = package_with(w, pw.bytes());
    const auto list = read_properties_at(*pkg, 0);
    ASSERT_TRUE(list.has_value()) << text_of(list);
    const auto value = [&](std::string_view name) { return find_property(*list, *pkg, name)->value; };
    EXPECT_EQ(array_strings(value("Cut")), std::vector<std::string>{"one"});
    EXPECT_EQ(array_strings(value("EmptyFirst")), (std::vector<std::string>{"", "two"}));
    EXPECT_EQ(array_nonempty_strings(value("EmptyFirst")), std::vector<std::string>{"two"});
    // The name list keeps the null reference as "None", so its entries still line up with the
    // array. The path list on the next line drops it and has two entries for three references.
    EXPECT_EQ(array_object_names(*pkg, value("Refs")), (std::vector<std::string>{"Wood", "None", "Obj"}));
    EXPECT_EQ(object_path_list(*pkg, value("Refs")), (std::vector<std::string>{"Pkg.Wood", "Test.Obj"}));
    // The count says 3, but only two whole lists are present before the stray byte, so two items
    // are returned.
    EXPECT_EQ(array_items(*pkg, *find_property(*list, *pkg, "Items")).size(), 2u);
    EXPECT_TRUE(array_strings(value("Refs")).size() <= 3u);
    EXPECT_TRUE(array_items(*pkg, *find_property(*list, *pkg, "Cut")).empty());
    EXPECT_TRUE(array_strings(Int{3}).empty());
}

TEST(ClassNames, PlainAndMetaClasses)
{
    // Case matters here, unlike in property lookup: "Class" is a meta class and "class" is plain.
    // "Propertyless" must stay plain too, so containing the word "Property" is not enough.
    for (const char* meta : {"Class", "State", "Const", "Struct", "Function", "Enum", "TextBuffer", "IntProperty",
                             "ObjectProperty"})
        EXPECT_FALSE(is_plain_class_name(meta)) << meta;
    for (const char* plain : {"StaticMeshActor", "Light", "class", "Propertyless"})
        EXPECT_TRUE(is_plain_class_name(plain)) << plain;
}

} // namespace
} // namespace pkg_assets::properties

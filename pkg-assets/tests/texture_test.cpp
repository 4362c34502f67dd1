/*
 * Builds small packages in memory, loads them back and checks the readers for textures, palettes
 * and fonts. The first tests put a single export through OneExport and read it at index 0,
 * comparing either the decoded fields or the start of the error text. The last test writes a
 * package into a temporary install folder instead, because read_top_mip and deco_layer_maps follow
 * object references through a package set. Limits are tested on both sides, with the last accepted
 * value next to the first refused one.
 */
#include "pkg_assets/texture.hpp"

#include "asset_test_support.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::texture {
namespace {

using namespace asset_tests;
using testing::ExportSpec;
using testing::MipSpec;

// A package holding one export of `class_name` whose data is `properties` then `body`.
struct OneExport {
    // The package is built on load and not in the constructor, so the writer stays open for
    // further additions until then.
    PackageWriter writer;
    std::int32_t ref = 0;

    OneExport(const char* class_name, const std::function<void(PropertyWriter&)>& properties, const ByteVec& body)
    {
        // The property list comes first in the export's data and the class-specific body follows
        // it directly. Both the properties and the tables are made through the same writer, so
        // they belong to one package.
        PropertyWriter props(writer);
        properties(props);
        // The class import has to exist before the export, which stores the reference to it.
        const std::int32_t cls = writer.import_class("Engine", class_name);
        ref = writer.add_export(ExportSpec{.class_ref = cls, .name = "Object", .data = join(props.bytes(), body)});
    }
    package::SharedPackage load() { return load_bytes(writer.build()); }
};

TEST(ReadTexture, FormatPaletteMipsAndTrailingBytes)
{
    const ByteVec block = testing::dxt_colour_block(0xF800, 0x001F, 0xE4E4E4E4);
    OneExport fixture(
        "Texture",
        [](PropertyWriter& p) {
            // Format 3 is Dxt1 and the reference -1 is the first import; positive references count
            // exports from 1 and 0 is null. The palette is returned as a bare reference here and
            // is not followed.
            p.add_byte("Format", 3);
            p.add_object("Palette", -1);
            p.add_int("USize", 4);
        },
        join(testing::mip_list({MipSpec{block, 4, 4}, MipSpec{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 2}}), {0xAA, 0xBB}));
    // The handle is kept in a variable so that the package stays loaded for the whole test.
    const auto package = fixture.load();
    const auto texture = read_texture(*package, 0);
    ASSERT_TRUE(texture) << error_text(texture);
    EXPECT_EQ(texture->format, TextureFormat::Dxt1);
    EXPECT_EQ(texture->palette, package::ObjectRef::import_at(0));
    ASSERT_EQ(texture->mips.size(), 2u);
    EXPECT_EQ(texture->mips[0].data, block);
    // A 2 x 2 mip still takes one full 8-byte block, hence the eight data bytes above.
    EXPECT_EQ(texture->mips[1].width, 2u);
    // The two bytes behind the mip list are counted and not treated as an error, unlike leftovers
    // in a font.
    EXPECT_EQ(texture->bytes_after_mips, 2u);
    EXPECT_FALSE(texture->properties.properties.empty());
    const auto image = decode_mip(texture->format, texture->mips[0], std::nullopt);
    ASSERT_TRUE(image);
    // Bytes 8 to 11 are the third pixel, which picks entry 2, a blend of two parts red and one
    // part blue: 510 / 3 = 170 and 255 / 3 = 85.
    EXPECT_EQ((std::vector<std::uint8_t>(image->begin() + 8, image->begin() + 12)),
              (std::vector<std::uint8_t>{170, 0, 85, 255}));
}

TEST(ReadTexture, FormatDefaultsAndUnknownValues)
{
    struct Case {
        const char* name;
        std::function<void(PropertyWriter&)> properties;
        TextureFormat want;
    };
    // A missing Format and one stored as an int both fall back to P8. The lower-case name in the
    // last row shows that property names match without regard to case, and that an unknown number
    // is kept and not refused.
    const Case cases[] = {
        {"no Format property reads P8", [](PropertyWriter&) {}, TextureFormat::P8},
        {"Format of another kind reads P8", [](PropertyWriter& p) { p.add_int("Format", 5); }, TextureFormat::P8},
        {"Format 13 is unknown", [](PropertyWriter& p) { p.add_byte("format", 13); }, static_cast<TextureFormat>(13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneExport fixture("Texture", c.properties, testing::mip_list({}));
        // The package handle is a temporary that ends with this statement, so the checks below
        // need a texture that does not point into it.
        const auto texture = read_texture(*fixture.load(), 0);
        ASSERT_TRUE(texture) << error_text(texture);
        EXPECT_EQ(texture->format, c.want);
        EXPECT_TRUE(texture->mips.empty());
        EXPECT_TRUE(texture->palette.is_null());
    }
}

TEST(ReadTexture, RefusesImplausibleMipLists)
{
    const auto none = [](PropertyWriter&) {};
    struct Case {
        const char* name;
        ByteVec body;
        std::string want;
    };
    std::vector<MipSpec> twenty(20, MipSpec{{0}, 1, 1});
    // The second argument of mip_list and the fourth field of MipSpec replace the true count and
    // data length, which lets a row claim more than it holds. Accepted are up to 20 mips and sides
    // from 1 to 8192. Sizes are reported as signed numbers, so 0xFFFFFFFF shows as -1.
    const Case cases[] = {
        {"20 mips accepted", testing::mip_list(twenty), "ok"},
        {"21 mips", testing::mip_list({}, 21), "implausible mip count 21"},
        {"negative mip count", testing::mip_list({}, -1), "implausible mip count -1"},
        {"8192 x 1 accepted", testing::mip_list({MipSpec{{0}, 8192, 1}}), "ok"},
        {"8193 wide", testing::mip_list({MipSpec{{0}, 8193, 1}}), "implausible mip size 8193x1"},
        {"zero wide", testing::mip_list({MipSpec{{0}, 0, 16}}), "implausible mip size 0x16"},
        {"top bit set", testing::mip_list({MipSpec{{0}, 0xFFFFFFFFu, 16}}), "implausible mip size -1x16"},
        {"data length past the end", testing::mip_list({MipSpec{{0}, 1, 1, 1000}}), "mip data length 1000 does not fit"},
        {"negative data length", testing::mip_list({MipSpec{{0}, 1, 1, -2}}), "mip data length -2 does not fit"},
        {"cut inside the sizes", ByteVec{1, 0, 0, 0, 0, 1, 7, 1, 0}, "unexpected end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneExport fixture("Texture", none, c.body);
        // error_kind gives "ok" on success, so accepted and refused rows share one table. Matching
        // the start of the text leaves room for details after it.
        const std::string got = error_kind(read_texture(*fixture.load(), 0));
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
}

TEST(ReadPalette, CountLimitsAndColours)
{
    std::vector<std::array<std::uint8_t, 4>> colours(256, {1, 2, 3, 4});
    // A last colour unlike the others proves that all 256 entries are read and that they stay in
    // order.
    colours[255] = {9, 8, 7, 6};
    {
        OneExport fixture("Palette", [](PropertyWriter&) {}, testing::palette_body(colours));
        const auto palette = read_palette(*fixture.load(), 0);
        ASSERT_TRUE(palette) << error_text(palette);
        ASSERT_EQ(palette->size(), 256u);
        EXPECT_EQ((*palette)[255], (PaletteColor{9, 8, 7, 6}));
    }
    {
        // The body holds 256 colours but claims 257. The count error, and not an unexpected end,
        // shows that the count is checked before the colours are read.
        OneExport fixture("Palette", [](PropertyWriter&) {}, testing::palette_body(colours, 257));
        EXPECT_EQ(error_kind(read_palette(*fixture.load(), 0)), "palette has 257 colours");
    }
    {
        // A count of 2 is within the limit, so the reader goes on and runs out of data at the
        // second colour.
        OneExport fixture("Palette", [](PropertyWriter&) {}, testing::palette_body({{1, 2, 3, 4}}, 2));
        EXPECT_TRUE(error_kind(read_palette(*fixture.load(), 0)).starts_with("unexpected end"));
    }
}

testing::FontSpec sample_font()
{
    testing::FontSpec font;
    // The background glyphs start at u = 0 and glyph 65 at 10, so start_u tells whether a lookup
    // landed on glyph 65.
    font.glyphs.resize(256, testing::GlyphSpec{0, 0, 8, 8, 0});
    font.glyphs[65] = {10, 20, 6, 9, 1};
    // Glyphs 66 and 67 have no area, one by zero width and one by negative height; both are valid
    // to store but give nothing on lookup.
    font.glyphs[66] = {0, 0, 0, 9, 0};
    font.glyphs[67] = {0, 0, 4, -1, 0};
    // One positive and one negative reference, so the font's textures cover an export and an
    // import.
    font.textures = {1, -1};
    font.kerning = -2;
    return font;
}

TEST(ReadFont, FieldsAndGlyphLookup)
{
    OneExport fixture("Font", [](PropertyWriter&) {}, testing::font_body(sample_font()));
    const auto font = read_font(*fixture.load(), 0);
    ASSERT_TRUE(font) << error_text(font);
    EXPECT_EQ(font->kerning, -2);
    EXPECT_EQ(font->textures, (std::vector<package::ObjectRef>{package::ObjectRef::export_at(0),
                                                               package::ObjectRef::import_at(0)}));
    struct Case {
        const char* name;
        std::uint32_t character;
        std::optional<std::int32_t> want_start_u;
    };
    // Without a remap the character number is the glyph index. Character 300 lies past the 256
    // glyphs and must give nothing rather than read beyond the list.
    const Case cases[] = {
        {"character 65 is glyph 65", 65, 10},
        {"past the glyph list", 300, std::nullopt},
        {"zero width", 66, std::nullopt},
        {"negative height", 67, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto glyph = font_glyph(*font, c.character);
        ASSERT_EQ(glyph.has_value(), c.want_start_u.has_value());
        if (glyph) {
            EXPECT_EQ(glyph->start_u, *c.want_start_u);
        }
    }
}

TEST(ReadFont, RemappedLookupTakesTheFirstPair)
{
    testing::FontSpec spec = sample_font();
    // The pairs are character then glyph. Character 0x20AC goes to glyph 65, whose start_u of 10
    // is checked below.
    spec.remap = {{65, 3}, {65, 7}, {0x20AC, 65}};
    spec.remapped = 2; // any non-zero value
    OneExport fixture("Font", [](PropertyWriter&) {}, testing::font_body(spec));
    const auto font = read_font(*fixture.load(), 0);
    ASSERT_TRUE(font) << error_text(font);
    EXPECT_TRUE(font->is_remapped);
    EXPECT_EQ(font_glyph(*font, 65)->start_u, 0) << "glyph 3, not 7";
    EXPECT_EQ(font_glyph(*font, 0x20AC)->start_u, 10);
    EXPECT_FALSE(font_glyph(*font, 66)) << "no pair: none, though 66 is a glyph number";
    // The low 16 bits of 0x10041 are 65, which does have a pair, so this fails if the character is
    // cut to 16 bits before the search.
    EXPECT_FALSE(font_glyph(*font, 0x10041)) << "above 65535 never matches";
}

TEST(ReadFont, RefusesBadCountsAndLeftovers)
{
    struct Case {
        const char* name;
        std::function<void(testing::FontSpec&)> change;
        std::string want;
    };
    // The count fields override what is written without adding entries, so a refusal has to come
    // from the count itself. The 65536 row really adds glyphs and must read to the end. A remap
    // count of 3 is plausible, but the sample holds no pairs, so that row ends in a short read.
    const Case cases[] = {
        {"65536 characters accepted", [](testing::FontSpec& f) { f.glyphs.resize(65536); }, "ok"},
        {"65537 characters", [](testing::FontSpec& f) { f.character_count = 65537; }, "bad character count 65537"},
        {"negative characters", [](testing::FontSpec& f) { f.character_count = -1; }, "bad character count -1"},
        {"257 textures", [](testing::FontSpec& f) { f.texture_count = 257; }, "bad texture count 257"},
        {"65537 remaps", [](testing::FontSpec& f) { f.remap_count = 65537; }, "bad remap count 65537"},
        {"one byte left over", [](testing::FontSpec& f) { f.trailing = {0}; }, "1 bytes left over"},
        {"remaps cut short", [](testing::FontSpec& f) { f.remap_count = 3; }, "unexpected end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes a fresh sample, so no change carries over to the next row.
        testing::FontSpec spec = sample_font();
        c.change(spec);
        OneExport fixture("Font", [](PropertyWriter&) {}, testing::font_body(spec));
        const std::string got = error_kind(read_font(*fixture.load(), 0));
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
}

TEST(ReadTopMip, ReferencedTexturesWithTheirPalettes)
{
    PackageWriter w;
    const std::int32_t texture_class = w.import_class("Engine", "Texture");
    const std::int32_t palette = w.add_export(ExportSpec{.class_ref = w.import_class("Engine", "Palette"), .name = "Pal",
                                                         .data = join(PropertyWriter(w).bytes(), testing::palette_body({{1, 2, 3, 4}}))});
    // A palette reference of 0 means null, in which case the Palette property is left out
    // entirely.
    const auto add_texture = [&](const char* name, std::uint8_t format, std::int32_t palette_ref, std::vector<MipSpec> mips) {
        PropertyWriter p(w);
        p.add_byte("Format", format);
        if (palette_ref != 0)
            p.add_object("Palette", palette_ref);
        const ByteVec props = p.bytes();
        return w.add_export(ExportSpec{.class_ref = texture_class, .name = name, .data = join(props, testing::mip_list(mips))});
    };
    // Format 0 is P8 and 9 is L8. The indexed texture has a 2 x 1 mip followed by a 1 x 1 one, so
    // the width shows which mip was taken.
    const std::int32_t indexed = add_texture("Indexed", 0, palette, {MipSpec{{0, 0}, 2, 1}, MipSpec{{0}, 1, 1}});
    const std::int32_t grey = add_texture("Grey", 9, palette, {MipSpec{{7}, 1, 1}});
    const std::int32_t empty = add_texture("Empty", 9, 0, {});
    // The palette reference names the import of the Texture class, which is no palette, so the
    // texture stays readable while its palette does not.
    const std::int32_t bad_palette = add_texture("BadPalette", 0, texture_class, {MipSpec{{0}, 1, 1}});
    // The inner import is a package named Gone that the install folder does not contain, so the
    // reference is well formed but leads nowhere.
    const std::int32_t elsewhere = w.add_import({"Engine", "Texture", w.add_import({"Core", "Package", 0, "Gone"}), "T"});
    testing::TempDir dir;
    // The package is built after all exports and imports have been added. The set finds it by its
    // file name without the extension.
    testing::InstallWriter(dir.path()).package("Textures", "Tex.utx", w.build());
    const auto set = package_set::open(dir.path());
    const auto package = package_set::load_package(set, "Tex");
    ASSERT_TRUE(package);
    // The writer returns signed indices, while the readers take an ObjectRef.
    const auto ref = [](std::int32_t r) { return package::object_ref_from_index(r); };

    const auto top = read_top_mip(set, package, ref(indexed));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->width, 2u);
    EXPECT_EQ(top->data, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(top->palette, (std::vector<PaletteColor>{{1, 2, 3, 4}}));
    EXPECT_TRUE(read_top_mip(set, package, ref(grey))->palette.empty()) << "palettes only for P8";
    // A broken palette costs the texture its colours but not its pixels, so callers must be ready
    // for P8 data with an empty palette.
    EXPECT_TRUE(read_top_mip(set, package, ref(bad_palette))->palette.empty()) << "an unreadable palette is left empty";
    EXPECT_FALSE(read_top_mip(set, package, ref(empty))) << "no mips";
    EXPECT_FALSE(read_top_mip(set, package, ref(elsewhere))) << "unresolvable";
    EXPECT_FALSE(read_top_mip(set, package, package::ObjectRef::null()));

    // The three results keep the order of the arguments, and a null reference leaves its own slot
    // empty without moving the others.
    const auto maps = deco_layer_maps(set, package, ref(grey), package::ObjectRef::null(), ref(indexed));
    EXPECT_EQ(maps[0]->format, TextureFormat::L8);
    EXPECT_FALSE(maps[1]);
    EXPECT_EQ(maps[2]->format, TextureFormat::P8);
}

} // namespace
} // namespace pkg_assets::texture

/*
 * Pins the grammar of the text readers: which white space is trimmed, which byte sequences count
 * as UTF-8, and which spellings of integers and reals are accepted. The number readers take the
 * whole text or return nothing, so a stray blank is a refusal; trimming is a separate step.
 * Integers out of range are refused, while reals out of range become infinity or zero.
 */
#include "pkg_assets/text_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pkg_assets::text {
namespace {

TEST(TextRead, TrimRemovesUnicodeWhiteSpaceOnly)
{
    struct Case { const char* name; std::string_view text; std::string_view want; };
    // The literal is split after \xA0 because the following "a" would otherwise be read as another
    // hex digit. The blank inside "a b" stays, and incomplete sequences at the ends stop the
    // trimming rather than being dropped.
    const Case cases[] = {
        {"blanks and tabs", " \t 60 \n", "60"},
        {"no-break and ideographic spaces", "\xC2\xA0" "a b\xE3\x80\x80", "a b"},
        {"line separator and en quad", "\xE2\x80\xA8x\xE2\x80\x80", "x"},
        {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"broken bytes stay", "\xC2 x \xE2\x80", "\xC2 x \xE2\x80"},
        {"only white space", " \r\n ", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.text), c.want);
    }
}

TEST(TextRead, Utf8TakesOnlyWellFormedSequences)
{
    struct Case { const char* name; std::string_view text; std::size_t length; char32_t code; };
    // Length 0 means refused. The overlong forms would both decode to "/", ED A0 80 to U+D800, and
    // F4 90 80 80 to U+110000, one past the last code point.
    const Case cases[] = {
        {"ascii", "a", 1, U'a'},
        {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
        {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
        {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"overlong slash", "\xC0\xAF", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"cut by the end", "\xE2\x82", 0, 0},
        {"continuation byte first", "\x80", 0, 0},
        {"lead without continuation", "\xC3" "a", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t code = 0;
        EXPECT_EQ(decode_utf8(c.text, 0, code), c.length);
        // The code is compared after a success only, so the table's 0 for refused rows is a filler
        // and promises nothing about the output argument.
        if (c.length != 0)
            EXPECT_EQ(code, c.code);
        // Each row holds a single sequence, which is why a decoded length other than 0 and a valid
        // whole text mean the same here.
        EXPECT_EQ(is_valid_utf8(c.text), c.length != 0);
    }
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("Map\xC3\xA9-1.rom"));
    EXPECT_FALSE(is_valid_utf8("ok\xFF"));
    char32_t code = 0;
    EXPECT_EQ(decode_utf8("a", 1, code), 0u) << "past the end";
}

TEST(TextRead, AsciiCaseFoldsOnlyLatinLetters)
{
    // The bytes C3 84 and C3 A4 are the upper and lower case of one accented letter; they pass
    // unchanged and compare as different.
    EXPECT_EQ(ascii_lower("HeLLo-\xC3\x84Z"), "hello-\xC3\x84z");
    EXPECT_TRUE(equals_ignoring_ascii_case("NoNe", "none"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(equals_ignoring_ascii_case("none ", "none"));
}

TEST(TextRead, UnsignedGrammarAndWidth)
{
    struct Case { const char* text; std::optional<std::uint64_t> u8, u32, u64; };
    const std::optional<std::uint64_t> none;
    // One leading plus and any leading zeros are allowed, but a minus is refused even for zero.
    // 256 and 2^64 are one past their types and give nothing instead of wrapping to 0.
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"+3", 3, 3, 3},
        {"007", 7, 7, 7},
        {"255", 255, 255, 255},
        {"256", none, 256, 256},
        {"4294967295", none, 4294967295u, 4294967295u},
        {"4294967296", none, none, 4294967296u},
        {"18446744073709551615", none, none, 18446744073709551615u},
        {"18446744073709551616", none, none, none},
        {"-0", none, none, none},
        {"+", none, none, none},
        {"", none, none, none},
        {" 1", none, none, none},
        {"1 ", none, none, none},
        {"1.0", none, none, none},
        {"++1", none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto u8 = read_u8(c.text);
        // Widening to 64 bits lets one column type hold the wanted value for all three widths.
        EXPECT_EQ(u8 ? std::optional<std::uint64_t>(*u8) : none, c.u8);
        const auto u32 = read_u32(c.text);
        EXPECT_EQ(u32 ? std::optional<std::uint64_t>(*u32) : none, c.u32);
        EXPECT_EQ(read_u64(c.text), c.u64);
    }
}

TEST(TextRead, SignedGrammarAndRange)
{
    struct Case { const char* text; std::optional<std::int32_t> want; };
    const std::optional<std::int32_t> none;
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int. One past
    // either end is refused, not clamped.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {"-007", -7},
        {"2147483647", 2147483647},
        {"2147483648", none},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", none},
        {"", none},
        {"-", none},
        {"+", none},
        {"--1", none},
        {"+-1", none},
        {"-+1", none},
        {" 1", none},
        {"1 ", none},
        {"1.0", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_i32(c.text), c.want);
    }
}

TEST(TextRead, RealGrammar)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* text; std::optional<float> want; };
    // 1e39 is above the largest float, about 3.4e38, and 1e-60 below the smallest, about 1.4e-45.
    // The exponent 99999999999 does not fit 32 bits, so it must not wrap while being read.
    const Case cases[] = {
        {"1", 1.0f}, {"-2.5", -2.5f}, {"+.5", 0.5f}, {"5.", 5.0f}, {"1e3", 1000.0f}, {"1E+2", 100.0f},
        {"2.5e-1", 0.25f}, {"inf", inf}, {"-Infinity", -inf}, {"+INF", inf}, {"1e39", inf}, {"-1e99999999999", -inf},
        {"1e-60", 0.0f}, {"0.0000000000000000000000000000000000000000000000000001", 0.0f},
        {".", std::nullopt}, {"", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
        {"infin", std::nullopt}, {"nan(1)", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_f32(c.text), c.want);
    }
    // NaN is unequal to itself and cannot sit in the table. The fallback of 0 makes a refused text
    // fail here.
    EXPECT_TRUE(std::isnan(read_f32("NaN").value_or(0.0f)));
    EXPECT_TRUE(std::isnan(read_f64("-nan").value_or(0.0)));
    // 1e300 would be infinity in a float, and 0.1 would lose digits, so these fail if the double
    // reader goes through a float.
    EXPECT_EQ(read_f64("1e300"), 1e300);
    EXPECT_EQ(read_f64("1e309"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_f64("0.1"), 0.1);
}

} // namespace
} // namespace pkg_assets::text

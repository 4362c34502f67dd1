/*
 * Pins the exact text that numbers, quoted strings, lists and optionals turn into, and the
 * clamping of saturating_cast. Plain reals never use an exponent here while debug reals do at the
 * extremes, so the two tables give different text for the same largest float. Changing any wanted
 * string means changing what readers of that output see.
 */
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pkg_assets {
namespace {

TEST(TextFormat, PlainRealsAreShortestWithoutExponent)
{
    struct Case { float value; const char* want; };
    // Digits are the fewest that read back as the same float, then padded with zeros: 123456792
    // needs just 12345679, so it prints as 123456790. Negative zero keeps its sign.
    const Case cases[] = {
        {90.0f, "90"}, {0.5f, "0.5"}, {-12.25f, "-12.25"}, {0.1f, "0.1"},
        {1e-7f, "0.0000001"}, {16777216.0f, "16777216"}, {-0.0f, "-0"},
        {123456792.0f, "123456790"}, {-1e20f, "-100000000000000000000"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(text::plain(c.value), c.want);
    }
    EXPECT_EQ(text::with_fraction(1.0f), "1.0");
    EXPECT_EQ(text::with_fraction(-3.5f), "-3.5");
    EXPECT_EQ(text::plain(0.1), "0.1");
}

TEST(TextFormat, DebugRealsTakeAnExponentOnlyAtTheExtremes)
{
    struct Case { float value; const char* want; };
    // In this table 0.0001 is still written out while 1e-5 takes an exponent, and 9999999 is
    // written out while 1e16 is not. Values without an exponent always show a fraction, even if it
    // is ".0".
    const Case cases[] = {
        {1.0f, "1.0"}, {0.5f, "0.5"}, {-2.0f, "-2.0"}, {0.0f, "0.0"}, {0.0001f, "0.0001"},
        {9999999.0f, "9999999.0"}, {1e16f, "1e16"}, {-1e-5f, "-1e-5"}, {1.5e-7f, "1.5e-7"},
        {std::numeric_limits<float>::max(), "3.4028235e38"}, {-std::numeric_limits<float>::max(), "-3.4028235e38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(text::debug_real(c.value), c.want);
    }
    EXPECT_EQ(text::debug_list3(1, 0.5f, -2), "[1.0, 0.5, -2.0]");
}

TEST(TextFormat, QuotedListsAndOptionals)
{
    EXPECT_EQ(text::quoted("a \"b\"\n\\"), "\"a \\\"b\\\"\\n\\\\\"");
    EXPECT_EQ(text::quoted(std::string_view("\x01", 1)), "\"\\u{1}\"");
    // The explicit length is needed because a view built from the bare literal would stop at the
    // NUL byte.
    EXPECT_EQ(text::quoted(std::string_view("a\0b", 3)), "\"a\\0b\"");
    // The items are joined as they are, without quotes; callers quote them first, as the optional
    // below does.
    EXPECT_EQ(text::list({"1", "2"}), "[1, 2]");
    EXPECT_EQ(text::list({}), "[]");
    EXPECT_EQ(text::optional(text::quoted("x")), "Some(\"x\")");
    EXPECT_EQ(text::optional(std::nullopt), "None");
    EXPECT_EQ(text::vec3(1, 0.5f, -2), "[1, 0.5, -2]");
}

// Outside text quoted into a log line cannot end its quotes, drive a terminal
// or reorder what a reader sees, whatever bytes it holds.
TEST(TextFormat, QuotedEscapesEverythingHidden)
{
    struct Case { const char* name; std::string value; const char* want; };
    const Case cases[] = {
        {"quotes, blanks and equals stay inside", "a\" b=c", "\"a\\\" b=c\""},
        {"C0 and DEL", "\x1b[2J\x7f", "\"\\u{1b}[2J\\u{7f}\""},
        {"C1 controls", "\xC2\x85x\xC2\x9B", "\"\\u{85}x\\u{9b}\""},
        {"right-to-left override and pop", "BH-\xE2\x80\xAEmraF\xE2\x80\xAC", "\"BH-\\u{202e}mraF\\u{202c}\""},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\"\\u{2066}x\\u{2067}\\u{2068}\\u{2069}\""},
        {"marks, zero widths, separators, byte-order mark", "\xE2\x80\x8F\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF\xD8\x9C",
         "\"\\u{200f}\\u{200b}\\u{2028}\\u{feff}\\u{61c}\""},
        {"tag characters", "\xF3\xA0\x80\x81", "\"\\u{e0001}\""},
        {"bytes that are not UTF-8", "a\x9b\xC3", "\"a\\x9b\\xc3\""},
        {"printable letters of any script pass", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xAE",
         "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xAE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::quoted(c.value), c.want);
    }
}

TEST(TextFormat, CountPairsListOnlyTheDifferingOnesSecondFirst)
{
    // The number before the colon is the position in the input, counting the equal pairs that are
    // left out: {9, 2} stands at index 3 and prints as 3:2/9.
    EXPECT_EQ(text::count_pairs({{3, 3}, {4, 7}, {0, 0}, {9, 2}}), (std::vector<std::string>{"1:7/4", "3:2/9"}));
    EXPECT_TRUE(text::count_pairs({}).empty());
}

TEST(SaturatingCast, ClampsAndMapsNanToZero)
{
    // A plain cast of NaN or of an out-of-range real to an integer is undefined behaviour in C++,
    // so these cases must be caught before converting. In-range values drop their fraction towards
    // zero, as 255.9 to 255 and -2.9 to -2.
    EXPECT_EQ(saturating_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(saturating_cast<int32_t>(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturating_cast<int32_t>(-3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturating_cast<uint8_t>(-1.5f), 0);
    EXPECT_EQ(saturating_cast<uint8_t>(255.9f), 255);
    EXPECT_EQ(saturating_cast<int32_t>(-2.9), -2);
    EXPECT_EQ(saturating_cast<uint32_t>(std::numeric_limits<double>::infinity()), std::numeric_limits<uint32_t>::max());
    // Integer sources are clamped too, across a change of signedness as well as of width.
    EXPECT_EQ(saturating_cast<uint16_t>(int64_t{70000}), 65535);
    EXPECT_EQ(saturating_cast<int8_t>(uint32_t{200}), 127);
}

} // namespace
} // namespace pkg_assets

/*
 * Exercises the low-level binary readers on byte arrays small enough to work out by hand. A
 * ByteReader holds a position in a buffer, and the free read functions take it, move it forward
 * and return either a value or a ReadError. The tests therefore look at the value, at the position
 * afterwards, and at the offset and text of an error. Reads that share one reader continue where
 * the previous one stopped, so their order matters.
 */
#include "pkg_assets/reader.hpp"
#include "pkg_assets_testing/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pkg_assets::reader {
namespace {

using testing::ByteVec;

std::string error_text(const ReadError& error) { return format_read_error(error); }

TEST(CompactIndex, ReadsValuesAndFailsOnBadForms)
{
    struct Case { const char* name; ByteVec bytes; std::int32_t want; std::size_t end; };
    // The first byte holds the sign in bit 7, a continue flag in bit 6 and six value bits; later
    // bytes hold a continue flag in bit 7 and seven value bits, lowest group first. So 0x41 0x01
    // is 1 + (1 << 6) = 65. The fifth byte is shifted by 27, which puts its bit 4 on the sign bit
    // of the result and pushes bits 5 and 6 out of 32 bits.
    const Case cases[] = {
        {"zero", {0x00}, 0, 1},
        {"five", {0x05}, 5, 1},
        {"minus five", {0x85}, -5, 1},
        {"two bytes", {0x41, 0x01}, 65, 2},
        {"largest two byte", {0x7F, 0x7F}, 8191, 2},
        {"negative two byte", {0xFF, 0x7F}, -8191, 2},
        {"three bytes", {0x40, 0x80, 0x01}, 8192, 3},
        {"65536", {0x40, 0x80, 0x08}, 65536, 3},
        {"int max", {0x7F, 0xFF, 0xFF, 0xFF, 0x0F}, 2147483647, 5},
        {"top bits make it negative", {0x7F, 0xFF, 0xFF, 0xFF, 0x1F}, -1, 5},
        {"int min", {0xC0, 0x80, 0x80, 0x80, 0x10}, -2147483647 - 1, 5},
        {"fifth byte bits 5 and 6 ignored", {0x40, 0x80, 0x80, 0x80, 0x60}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(c.bytes);
        const auto value = read_compact_index(r);
        ASSERT_TRUE(value.has_value()) << error_text(value.error());
        EXPECT_EQ(*value, c.want);
        EXPECT_EQ(r.position(), c.end);
    }

    // The index starts at byte 9, and its fifth byte 0x80 still asks for another. The error names
    // the start of the index, while the reader has already moved past all five bytes to 14.
    ByteVec too_long{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x80, 0x80, 0x80, 0x80};
    ByteReader r(too_long, 9);
    const auto bad = read_compact_index(r);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(error_text(bad.error()), "at byte 9: compact index longer than 5 bytes");
    EXPECT_EQ(r.position(), 14u);

    // Here 0x40 promises a second byte that is absent. Unlike the too-long case, the error offset
    // is 2, where the absent byte would be, and the first byte stays consumed.
    const ByteVec cut{0x01, 0x40};
    ByteReader rc(cut, 1);
    const auto end = read_compact_index(rc);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), (ReadError{UnexpectedEnd{1, 0}, 2}));
    EXPECT_EQ(rc.position(), 2u);
}

TEST(CompactIndex, WriterFormsReadBack)
{
    // The values sit on both sides of each length limit: one to four bytes hold 6, 13, 20 and 27
    // value bits, so 63, 8191, 1048575 and 134217727 are the largest that fit.
    for (std::int32_t v : {0, 1, -1, 63, 64, -64, 8191, 8192, 1048575, 1048576, 134217727, 134217728,
                           2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(v);
        for (int length = 1; length <= 5; ++length) {
            ByteVec bytes;
            try {
                bytes = testing::compact_long(v, length);
            } catch (const std::invalid_argument&) {
                continue; // the value needs more bytes
            }
            ByteReader r(bytes);
            EXPECT_EQ(read_compact_index(r), v);
            EXPECT_TRUE(r.at_end());
        }
    }
    EXPECT_EQ(testing::compact(65536), (ByteVec{0x40, 0x80, 0x08}));
    EXPECT_EQ(testing::compact(-5), (ByteVec{0x85}));
    // Padding is legal: 0x45 is 5 plus the continue flag, 0x80 adds zero and continues, and 0x00
    // ends the index.
    EXPECT_EQ(testing::compact_long(5, 3), (ByteVec{0x45, 0x80, 0x00}));
}

TEST(FixedReads, ValuesAndUnexpectedEnds)
{
    const ByteVec bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF};
    ByteReader r(bytes);
    EXPECT_EQ(read_u32(r), 0x04030201u);
    EXPECT_EQ(read_i16(r), -1);
    EXPECT_EQ(read_u8(r).error(), (ReadError{UnexpectedEnd{1, 0}, 6}));

    // Two bytes remain from offset 4. A failed fixed read consumes nothing, so the reads below all
    // start at 4 again.
    ByteReader two(bytes, 4);
    const auto cut = read_u32(two);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(error_text(cut.error()), "at byte 4: unexpected end of data (wanted 4 bytes, 2 left)");
    EXPECT_EQ(two.position(), 4u);
    EXPECT_EQ(read_bytes(two, 3).error(), (ReadError{UnexpectedEnd{3, 2}, 4}));
    const auto view = read_bytes(two, 2);
    ASSERT_TRUE(view.has_value());
    // The view points into the caller's buffer instead of a copy, so it is valid only as long as
    // that buffer.
    EXPECT_EQ(view->data(), bytes.data() + 4);

    const ByteVec f{0x00, 0x00, 0x80, 0x3F};
    ByteReader rf(f);
    EXPECT_EQ(read_f32(rf), 1.0f);
}

TEST(Seek, ToTheEndPassesPastItFails)
{
    const ByteVec bytes(10, 0);
    ByteReader r(bytes);
    EXPECT_TRUE(seek(r, 10).has_value());
    EXPECT_TRUE(r.at_end());
    // The error reports the requested target, 11, and the reader stays where the last good seek
    // left it.
    const auto past = seek(r, 11);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(error_text(past.error()), "at byte 11: seek past end (file is 10 bytes)");
    EXPECT_EQ(r.position(), 10u);
}

TEST(FString, DecodesBothEncodingsAndRejectsBadLengths)
{
    struct Case { const char* name; ByteVec bytes; std::string want; std::size_t end; };
    // The length is a compact index whose sign picks the encoding: positive counts one-byte
    // characters, negative counts UTF-16 units. For example 0x83 is -3, so six bytes follow and
    // the read ends at 7. One final zero is dropped, and a surrogate without its partner becomes
    // U+FFFD. The explicit size in the inner zero case keeps std::string from stopping at the
    // zero.
    const Case cases[] = {
        {"trailing zero dropped", {0x04, 'a', 'b', 'c', 0x00}, "abc", 5},
        {"no trailing zero", {0x03, 'a', 'b', 'c'}, "abc", 4},
        {"inner zero kept", {0x03, 'a', 0x00, 'c'}, std::string("a\0c", 3), 4},
        {"latin-1 to utf-8", {0x02, 0xE9, 0x00}, "\xC3\xA9", 3},
        {"utf-16 with zero", {0x82, 0x41, 0x00, 0x00, 0x00}, "A", 5},
        {"utf-16 pair", {0x83, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}, "\xF0\x9F\x98\x80", 7},
        {"lone surrogate", {0x82, 0x00, 0xD8, 0x42, 0x00}, "\xEF\xBF\xBD" "B", 5},
        {"empty", {0x00, 0x41}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(c.bytes);
        const auto text = read_fstring(r);
        ASSERT_TRUE(text.has_value()) << error_text(text.error());
        EXPECT_EQ(*text, c.want);
        EXPECT_EQ(r.position(), c.end);
    }

    // The length 10 exceeds the three bytes left. The error points at the length itself, byte 1,
    // although the reader has moved past it to 2.
    const ByteVec short_latin{0x00, 0x0A, 'a', 'b', 'c'};
    ByteReader r(short_latin, 1);
    EXPECT_EQ(read_fstring(r).error(), (ReadError{BadStringLength{10}, 1}));
    EXPECT_EQ(r.position(), 2u);

    ByteVec negative = testing::compact(-300);
    negative.insert(negative.begin(), 37, 0);
    ByteReader rn(negative, 37);
    EXPECT_EQ(error_text(read_fstring(rn).error()), "at byte 37: bad string length -300");

    // The most negative length must not wrap into a small byte count.
    const ByteVec huge = testing::compact(-2147483647 - 1);
    // 2^31 units of two bytes make 2^32 bytes, which is 0 in 32-bit arithmetic and would look like
    // an empty string.
    ByteReader rh(huge);
    EXPECT_EQ(read_fstring(rh).error(), (ReadError{BadStringLength{-2147483647 - 1}, 0}));
}

TEST(ReadErrorText, EveryKindHasItsText)
{
    EXPECT_EQ(format_read_error({UnexpectedEnd{4, 2}, 120}),
              "at byte 120: unexpected end of data (wanted 4 bytes, 2 left)");
    EXPECT_EQ(format_read_error({BadStringLength{-300}, 37}), "at byte 37: bad string length -300");
    EXPECT_EQ(format_read_error({CompactIndexTooLong{}, 9}), "at byte 9: compact index longer than 5 bytes");
    EXPECT_EQ(format_read_error(message_error("bad thing", 3)), "at byte 3: bad thing");
}

} // namespace
} // namespace pkg_assets::reader

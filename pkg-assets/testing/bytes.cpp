/*
 * Encodes numbers and strings into the byte layout of a package and collects them in a growing
 * buffer. ByteWriter methods append and return the writer, so calls can be chained, and multi-byte
 * values are written low byte first whatever the host's byte order. The compact and string methods
 * pass the work to the free functions, which can also be used alone.
 */
#include "pkg_assets_testing/bytes.hpp"

#include <bit>
#include <stdexcept>

namespace pkg_assets::testing {

// Writes the value in exactly `length` bytes, padding with empty groups if fewer would do. The
// value 5 in three bytes becomes 0x45, 0x80, 0x00.
ByteVec compact_long(std::int32_t value, int length)
{
    if (length < 1 || length > 5)
        throw std::invalid_argument("compact index length must be 1 to 5");
    const bool negative = value < 0;
    // Negating as unsigned also works for the smallest int32, whose positive counterpart does not
    // fit in a signed value.
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    ByteVec out;
    // First byte: sign 0x80, more 0x40, six value bits.
    std::uint8_t first = static_cast<std::uint8_t>(magnitude & 0x3F);
    if (negative)
        first |= 0x80;
    magnitude >>= 6;
    if (length > 1)
        first |= 0x40;
    out.push_back(first);
    for (int i = 1; i < length; ++i) {
        const bool last = i == length - 1;
        // Bytes two to four hold 7 bits and the fifth holds 5, so five bytes carry 6 + 21 + 5 = 32
        // bits.
        if (i < 4) {
            std::uint8_t b = static_cast<std::uint8_t>(magnitude & 0x7F);
            magnitude >>= 7;
            if (!last)
                b |= 0x80;
            out.push_back(b);
        } else {
            out.push_back(static_cast<std::uint8_t>(magnitude & 0x1F));
            magnitude >>= 5;
        }
    }
    // Bits left over mean the length was too short: 100 in one byte leaves 1 after the first
    // shift.
    if (magnitude != 0)
        throw std::invalid_argument("compact index does not fit the requested length");
    return out;
}

ByteVec compact(std::int32_t value)
{
    const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // The limits are the 6, 13, 20 and 27 bits that one to four bytes hold. 63 fits one byte; 64
    // needs two, 0x40 and 0x01.
    int length = 1;
    if (magnitude >= (1u << 6))
        length = 2;
    if (magnitude >= (1u << 13))
        length = 3;
    if (magnitude >= (1u << 20))
        length = 4;
    if (magnitude >= (1u << 27))
        length = 5;
    return compact_long(value, length);
}

// The length includes the closing zero: an empty string gives 0x01, 0x00 with it and a single 0x00
// without.
ByteVec fstring(std::string_view latin1, bool trailing_zero)
{
    const auto length = static_cast<std::int32_t>(latin1.size() + (trailing_zero ? 1 : 0));
    ByteVec out = compact(length);
    out.insert(out.end(), latin1.begin(), latin1.end());
    if (trailing_zero)
        out.push_back(0);
    return out;
}

// A negative length marks UTF-16 and counts units, not bytes. Two letters with a closing zero give
// length -3, written as 0x83, and six bytes.
ByteVec fstring_utf16(std::u16string_view units, bool trailing_zero)
{
    const auto length = static_cast<std::int32_t>(units.size() + (trailing_zero ? 1 : 0));
    ByteVec out = compact(-length);
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (trailing_zero) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

ByteWriter& ByteWriter::u8(std::uint8_t v)
{
    bytes_.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t v)
{
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::f32(float v)
{
    return u32(std::bit_cast<std::uint32_t>(v));
}

ByteWriter& ByteWriter::compact(std::int32_t v)
{
    // Qualified because the member of the same name hides the free function.
    return raw(testing::compact(v));
}

ByteWriter& ByteWriter::fstring(std::string_view latin1, bool trailing_zero)
{
    return raw(testing::fstring(latin1, trailing_zero));
}

// `bytes` must not point into this writer's own buffer, which may move as it grows.
ByteWriter& ByteWriter::raw(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::raw(std::initializer_list<std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::zeros(std::size_t count)
{
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

// Overwrites four bytes already written and never extends the buffer; at() throws if the range
// runs past the end, after any bytes still inside it have been changed.
void ByteWriter::patch_u32(std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

ByteVec concat(std::initializer_list<std::span<const std::uint8_t>> parts)
{
    ByteVec out;
    for (auto part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace pkg_assets::testing

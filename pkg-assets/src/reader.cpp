/*
 * Decodes variable-length integers and length-prefixed strings from a ByteReader and turns read
 * failures into text. The sign of a string's length picks Latin-1 or UTF-16, and both converters
 * produce UTF-8. Failures travel as ReadError values that pair a kind with a byte position and are
 * worded only on request. The reader's position is the shared state: decoding moves it forward,
 * and some failures leave it moved as well.
 */
#include "pkg_assets/reader.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

namespace pkg_assets::reader {
namespace {

// The lead byte marks the sequence length and each following byte carries six bits. For example,
// 0xE9 is below 0x800 and becomes 0xC3 0xA9. Surrogates must not be passed in; utf16_to_utf8
// replaces them beforehand.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string latin1_to_utf8(Bytes bytes)
{
    // Names and most texts are plain ASCII, which is already UTF-8.
    std::uint8_t high = 0;
    for (const std::uint8_t byte : bytes)
        high |= byte;
    if (high < 0x80)
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    // A lower bound, since each byte from 0x80 up grows to two.
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes)
        append_utf8(out, byte);
    return out;
}

std::string utf16_to_utf8(Bytes bytes)
{
    const std::size_t units = bytes.size() / 2;
    const auto unit_at = [&](std::size_t i) {
        // The low byte comes first, whatever the byte order of the host.
        return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unit_at(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const char16_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits. The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600. The extra increment keeps the low half from being decoded
                // again.
                append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate that reaches this point has no partner and becomes the replacement
        // character. Only that one unit is consumed, so the next is still decoded normally.
        if (unit >= 0xD800 && unit < 0xE000)
            append_utf8(out, 0xFFFD);
        else
            append_utf8(out, unit);
    }
    return out;
}

} // namespace

SharedBytes share_bytes(FileBytes bytes)
{
    auto owned = std::make_shared<const FileBytes>(std::move(bytes));
    // The view must be taken before the pointer is moved away. It stays valid afterwards because
    // the bytes live in the shared heap object, which the move does not relocate.
    const Bytes view(*owned);
    return SharedBytes{std::move(owned), view};
}

ReadError message_error(std::string text, std::size_t position)
{
    return ReadError{Message{std::move(text)}, position};
}

std::string read_error_kind_text(const ReadError& error)
{
    // std::visit needs an overload for every alternative, so a new error kind does not compile
    // until it gets its text here.
    struct Visitor {
        std::string operator()(const UnexpectedEnd& e) const
        {
            return fmt::format("unexpected end of data (wanted {} bytes, {} left)", e.wanted, e.left);
        }
        std::string operator()(const CompactIndexTooLong&) const { return "compact index longer than 5 bytes"; }
        std::string operator()(const BadStringLength& e) const { return fmt::format("bad string length {}", e.length); }
        std::string operator()(const Message& e) const { return e.text; }
    };
    return std::visit(Visitor{}, error.kind);
}

std::string format_read_error(const ReadError& error)
{
    return fmt::format("at byte {}: {}", error.position, read_error_kind_text(error));
}

ReadError detail::unexpected_end(const ByteReader& reader, std::size_t wanted)
{
    return ReadError{UnexpectedEnd{wanted, reader.remaining()}, reader.position()};
}

// The first byte holds the sign in bit 7, a continuation flag in bit 6 and the low six value bits.
// Later bytes add seven bits each, with bit 7 as their flag. So 0x64 0x01 is 0x24 + (1 << 6) =
// 100, and 0xE4 0x01 is -100.
Result<std::int32_t> detail::read_long_compact_index(ByteReader& reader)
{
    const std::size_t start = reader.position();
    const std::size_t left = reader.remaining();
    const std::uint8_t* bytes = reader.data().data() + start;
    // The bytes read so far stay consumed: the reader ends at the end of the slice.
    const auto ran_out = [&]() -> Result<std::int32_t> {
        reader.set_position(reader.size());
        return std::unexpected(unexpected_end(reader, 1));
    };
    if (left == 0)
        return ran_out();
    const std::uint8_t b0 = bytes[0];
    std::uint32_t value = b0 & 0x3Fu;
    std::size_t used = 1;
    bool more = (b0 & 0x40u) != 0;
    // Covers bytes two to four, at shifts 6, 13 and 20.
    for (int shift = 6; more && shift <= 20; shift += 7) {
        if (used == left)
            return ran_out();
        const std::uint8_t b = bytes[used++];
        value |= static_cast<std::uint32_t>(b & 0x7Fu) << shift;
        more = (b & 0x80u) != 0;
    }
    if (more) {
        if (used == left)
            return ran_out();
        const std::uint8_t b4 = bytes[used++];
        // A fifth byte may not continue. The reader has moved past all five bytes, but the error
        // points at the first.
        if (b4 & 0x80u) {
            reader.set_position(start + used);
            return std::unexpected(ReadError{CompactIndexTooLong{}, start});
        }
        value |= static_cast<std::uint32_t>(b4) << 27;
    }
    reader.set_position(start + used);
    // Negating in unsigned arithmetic is defined for every value, including 0x80000000, which maps
    // to INT32_MIN.
    if (b0 & 0x80u)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// A positive length counts single-byte characters, a negative one UTF-16 units, and zero is an
// empty string with nothing after it. A length of -3 therefore takes six bytes.
Result<std::string> read_fstring(ByteReader& reader)
{
    const std::size_t start = reader.position();
    const auto length = read_compact_index(reader);
    if (!length)
        return std::unexpected(length.error());
    if (*length == 0)
        return std::string{};
    // 64-bit arithmetic: -INT32_MIN units are 2^32 bytes, more than any slice holds.
    const bool wide = *length < 0;
    const std::uint64_t units = wide ? std::uint64_t{0u - static_cast<std::uint32_t>(*length)}
                                     : static_cast<std::uint64_t>(*length);
    const std::uint64_t byte_count = wide ? units * 2 : units;
    // The error carries the position of the length, while the reader stays just behind it.
    if (byte_count > reader.remaining())
        return std::unexpected(ReadError{BadStringLength{*length}, start});
    Bytes bytes = reader.data().subspan(reader.position(), static_cast<std::size_t>(byte_count));
    reader.set_position(reader.position() + bytes.size());
    if (wide) {
        // A nonzero length guarantees at least one whole unit here. One terminator is dropped if
        // present; a string without it is accepted as it is.
        if (bytes[bytes.size() - 2] == 0 && bytes[bytes.size() - 1] == 0)
            bytes = bytes.first(bytes.size() - 2);
        return utf16_to_utf8(bytes);
    }
    if (bytes.back() == 0)
        bytes = bytes.first(bytes.size() - 1);
    return latin1_to_utf8(bytes);
}

Result<void> seek(ByteReader& reader, std::size_t position)
{
    // The end itself is a valid target, which lets a reader stand at the end of the data.
    if (position > reader.size())
        return std::unexpected(message_error(fmt::format("seek past end (file is {} bytes)", reader.size()), position));
    reader.set_position(position);
    return {};
}

} // namespace pkg_assets::reader

// The primitive kinds of the protocol's byte encoding.
#include "net/protocol/wire.hpp"

#include "pkg_assets/text_read.hpp"

#include <array>
#include <bit>

namespace net::protocol {

std::string_view error_name(DecodeError error)
{
    switch (error) {
    case DecodeError::InputTooShort: return "InputTooShort";
    case DecodeError::VarintOverflow: return "VarintOverflow";
    case DecodeError::InvalidBool: return "InvalidBool";
    case DecodeError::InvalidText: return "InvalidText";
    case DecodeError::InvalidOptionTag: return "InvalidOptionTag";
    case DecodeError::InvalidVariant: return "InvalidVariant";
    }
    return "unknown";
}

// Writes seven bits per byte, lowest first, with the top bit set while more bytes follow: 300
// becomes 0xAC 0x02. Ten bytes of scratch hold any 64-bit value, as nine carry only 63 bits.
void put_long_varint(Bytes& out, std::uint64_t value)
{
    std::array<std::uint8_t, 10> scratch{};
    std::size_t n = 0;
    while (value >= 0x80) {
        scratch[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    scratch[n++] = static_cast<std::uint8_t>(value);
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
}

namespace {

// Shifts take the lowest byte first whatever the machine's byte order: 0x11223344 goes out as 44
// 33 22 11, which little_endian puts together again.
template <std::size_t N>
void put_le(Bytes& out, std::uint64_t bits)
{
    std::array<std::uint8_t, N> scratch{};
    for (std::size_t i = 0; i < N; ++i)
        scratch[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    out.insert(out.end(), scratch.begin(), scratch.end());
}

} // namespace

void put_f32(Bytes& out, float value)
{
    put_le<4>(out, std::bit_cast<std::uint32_t>(value));
}

void put_f64(Bytes& out, double value)
{
    put_le<8>(out, std::bit_cast<std::uint64_t>(value));
}

void put_text(Bytes& out, std::string_view text)
{
    put_varint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Each failure path returns 0 without moving at_, so callers may use the result before they look
// at failed().
std::uint8_t ByteReader::byte()
{
    if (failed())
        return 0;
    if (at_ >= input_.size()) {
        fail(DecodeError::InputTooShort);
        return 0;
    }
    return input_[at_++];
}

bool ByteReader::boolean()
{
    const std::uint8_t b = byte();
    if (b > 1)
        fail(DecodeError::InvalidBool);
    return b == 1;
}

std::uint64_t ByteReader::varint(int width)
{
    // Rounds up to whole groups of seven bits: 3 bytes for 16 bits, 5 for 32 and 10 for 64.
    const int max_bytes = (width + 6) / 7;
    std::uint64_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
        const std::uint8_t b = byte();
        if (failed())
            return 0;
        if (i == max_bytes - 1) {
            // The last permitted byte holds only the bits left of the width.
            const int left = width - 7 * i;
            // At width 32 the fifth byte has 4 bits left, so it must be below 16. The bound also
            // refuses a set continuation bit, so the loop ends here at the latest.
            if (b >= (1u << left)) {
                fail(DecodeError::VarintOverflow);
                return 0;
            }
        }
        value |= std::uint64_t{b & 0x7Fu} << (7 * i);
        if ((b & 0x80) == 0)
            return value;
    }
    return value; // not reached: the last byte's check stops every longer form
}

std::uint64_t ByteReader::little_endian(std::size_t n)
{
    // Checks the whole length before touching input_, so a short value takes no bytes; fail()
    // keeps an earlier error if there is one.
    if (failed() || remaining() < n) {
        fail(DecodeError::InputTooShort);
        return 0;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i)
        bits |= std::uint64_t{input_[at_ + i]} << (8 * i);
    at_ += n;
    return bits;
}

float ByteReader::f32()
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(little_endian(4)));
}

double ByteReader::f64()
{
    return std::bit_cast<double>(little_endian(8));
}

void ByteReader::text(std::string& out)
{
    const std::uint64_t length = varint(64);
    if (failed())
        return;
    // Compared in 64 bits before the cast, so a huge length is refused rather than cut down to a
    // small one.
    if (length > remaining()) {
        fail(DecodeError::InputTooShort);
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(input_.data() + at_), static_cast<std::size_t>(length));
    if (!pkg_assets::text::is_valid_utf8(bytes)) {
        fail(DecodeError::InvalidText);
        return;
    }
    // Reached only after the checks above, so a failed read leaves the caller's string as it was.
    out.assign(bytes);
    at_ += static_cast<std::size_t>(length);
}

bool ByteReader::option_tag()
{
    const std::uint8_t tag = byte();
    if (tag > 1)
        fail(DecodeError::InvalidOptionTag);
    return tag == 1 && !failed();
}

std::uint32_t ByteReader::variant_index(std::uint32_t count)
{
    const auto index = static_cast<std::uint32_t>(varint(32));
    if (!failed() && index >= count)
        fail(DecodeError::InvalidVariant);
    // The 0 given on failure is also a real index, so the caller must look at failed() to tell
    // them apart.
    return failed() ? 0 : index;
}

} // namespace net::protocol

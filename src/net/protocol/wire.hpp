#pragma once
// The protocol's compact, untagged byte encoding of one value: the primitive
// kinds (bytes, varints, zig-zag integers, little-endian floats, texts) that
// every record and message is made of. Nothing on the wire names a field or a
// type, so both ends must read exactly what the other wrote.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net::protocol {

using Bytes = std::vector<std::uint8_t>;

// Why bytes did not decode.
enum class DecodeError : std::uint8_t {
    InputTooShort,    // the input ends before the value is complete
    VarintOverflow,   // a varint too long, or wider than its type
    InvalidBool,      // a boolean byte other than 0 or 1
    InvalidText,      // text that is not UTF-8
    InvalidOptionTag, // an optional value's tag other than 0 or 1
    InvalidVariant,   // an enumeration index beyond its last variant
};
std::string_view error_name(DecodeError error);

// A decoded value and how many bytes of the input it took.
template <class T>
struct Decoded {
    T value;
    std::size_t used = 0;
};

// Signed 32-bit values travel zig-zag mapped, so small magnitudes stay short.
constexpr std::uint32_t zigzag(std::int32_t n)
{
    return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
constexpr std::int32_t unzigzag(std::uint32_t u)
{
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

// Appends the shortest varint of `value` in one run; most values of a
// snapshot take one byte, so that case is inline.
void put_long_varint(Bytes& out, std::uint64_t value);
inline void put_varint(Bytes& out, std::uint64_t value)
{
    if (value < 0x80)
        out.push_back(static_cast<std::uint8_t>(value));
    else
        put_long_varint(out, value);
}
void put_f32(Bytes& out, float value);
void put_f64(Bytes& out, double value);
void put_text(Bytes& out, std::string_view text);

// Reads primitives from inside its input only. After the first failure every
// read gives a zero value and the first error stays.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> input) : input_(input) {}

    bool failed() const { return error_.has_value(); }
    DecodeError error() const { return *error_; }
    std::size_t used() const { return at_; }
    std::size_t remaining() const { return input_.size() - at_; }
    void fail(DecodeError error)
    {
        if (!error_)
            error_ = error;
    }

    std::uint8_t byte();
    bool boolean();
    // An unsigned varint of `width` bits (16, 32 or 64).
    std::uint64_t varint(int width);
    float f32();
    double f64();
    void text(std::string& out);
    // An optional value's tag: true when a value follows.
    bool option_tag();
    // An enumeration index below `count`.
    std::uint32_t variant_index(std::uint32_t count);

private:
    // The next n bytes as a little-endian number (n at most 8).
    std::uint64_t little_endian(std::size_t n);

    std::span<const std::uint8_t> input_;
    std::size_t at_ = 0;
    std::optional<DecodeError> error_;
};

} // namespace net::protocol

#pragma once
// Little-endian byte building for test packages, written independently of the
// reader so that tests compare two readings of the format.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pkg_assets::testing {

using ByteVec = std::vector<std::uint8_t>;

// The canonical (shortest) compact index: 65536 -> 40 80 08.
ByteVec compact(std::int32_t value);
// The same value spread over exactly `length` bytes (1 to 5) with continuation bits;
// length 5 always works, shorter lengths only when the value fits.
ByteVec compact_long(std::int32_t value, int length);
// Length-prefixed 8-bit string; adds the trailing zero byte unless told not to.
ByteVec fstring(std::string_view latin1, bool trailing_zero = true);
// Length-prefixed UTF-16LE string from UTF-16 units (negative length); adds a zero unit unless told not to.
ByteVec fstring_utf16(std::u16string_view units, bool trailing_zero = true);

// Appends little-endian values; patch_* overwrite earlier bytes.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v);
    ByteWriter& u16(std::uint16_t v);
    ByteWriter& u32(std::uint32_t v);
    ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    ByteWriter& f32(float v);
    ByteWriter& compact(std::int32_t v);
    ByteWriter& fstring(std::string_view latin1, bool trailing_zero = true);
    ByteWriter& raw(std::span<const std::uint8_t> bytes);
    ByteWriter& raw(std::initializer_list<std::uint8_t> bytes);
    ByteWriter& zeros(std::size_t count);
    void patch_u32(std::size_t at, std::uint32_t v);

    std::size_t size() const { return bytes_.size(); }
    const ByteVec& bytes() const { return bytes_; }
    ByteVec take() { return std::move(bytes_); }

private:
    ByteVec bytes_;
};

ByteVec concat(std::initializer_list<std::span<const std::uint8_t>> parts);

} // namespace pkg_assets::testing

#pragma once
// Bounds-checked reading of the served game's little-endian package bytes.
// Every failure is a ReadError value; no read ever touches a byte outside the slice.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pkg_assets::reader {

using Bytes = std::span<const std::uint8_t>;

// Leaves the elements a vector grows by uninitialised, for buffers that a read fills right after
// sizing them: zero-filling a large file's buffer first costs about as much as reading it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        std::construct_at(at, std::forward<Args>(args)...);
    }
};

// A whole file's bytes, owned; what `Bytes` views into.
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Bytes that every holder shares and that stay valid while any copy lives: a file mapped or read
// once for the run, or a buffer built in memory.
struct SharedBytes {
    std::shared_ptr<const void> owner;
    Bytes bytes;

    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
};
// The buffer, moved into a shared owner.
SharedBytes share_bytes(FileBytes bytes);

struct UnexpectedEnd {
    std::size_t wanted = 0;
    std::size_t left = 0;
    bool operator==(const UnexpectedEnd&) const = default;
};
struct CompactIndexTooLong {
    bool operator==(const CompactIndexTooLong&) const = default;
};
struct BadStringLength {
    std::int32_t length = 0;
    bool operator==(const BadStringLength&) const = default;
};
struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
};

using ReadErrorKind = std::variant<UnexpectedEnd, CompactIndexTooLong, BadStringLength, Message>;

// What went wrong and where; the position is relative to the slice of the reader that failed.
struct ReadError {
    ReadErrorKind kind;
    std::size_t position = 0;
    bool operator==(const ReadError&) const = default;
};

template <typename T>
using Result = std::expected<T, ReadError>;

// A format check that failed: the Message kind at a position.
ReadError message_error(std::string text, std::size_t position);

// "at byte P: " followed by the text of the kind.
std::string format_read_error(const ReadError& error);
// The text of the kind alone, without the position prefix.
std::string read_error_kind_text(const ReadError& error);

// A cursor over borrowed bytes; positions are relative to the slice.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(Bytes data, std::size_t position = 0)
        : data_(data), position_(position <= data.size() ? position : data.size()) {}

    Bytes data() const { return data_; }
    std::size_t size() const { return data_.size(); }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return data_.size() - position_; }
    bool at_end() const { return position_ == data_.size(); }

    // Moves the cursor; the callers check the bounds (use seek for checked moves).
    void set_position(std::size_t position) { position_ = position <= data_.size() ? position : data_.size(); }

    // A Message error at the current position, for format checks of callers.
    ReadError error(std::string text) const { return message_error(std::move(text), position_); }

private:
    Bytes data_;
    std::size_t position_ = 0;
};

namespace detail {
// The error of a read that wants more bytes than remain; kept out of line, off the hot path.
[[gnu::cold]] ReadError unexpected_end(const ByteReader& reader, std::size_t wanted);
Result<std::int32_t> read_long_compact_index(ByteReader& reader);

template <typename T>
[[gnu::always_inline]] inline Result<T> read_le(ByteReader& reader)
{
    if (reader.remaining() < sizeof(T)) [[unlikely]]
        return std::unexpected(unexpected_end(reader, sizeof(T)));
    std::make_unsigned_t<T> value = 0;
    const std::uint8_t* bytes = reader.data().data() + reader.position();
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i));
    reader.set_position(reader.position() + sizeof(T));
    return static_cast<T>(value);
}
// A compact index from at least five readable bytes: the bytes it takes, 0 when it would be
// longer than five.
[[gnu::always_inline]] inline std::size_t decode_compact(const std::uint8_t* p, std::int32_t& out)
{
    std::uint32_t value = p[0] & 0x3Fu;
    std::size_t used = 1;
    if (p[0] & 0x40u) {
        value |= static_cast<std::uint32_t>(p[1] & 0x7Fu) << 6;
        used = 2;
        if (p[1] & 0x80u) {
            value |= static_cast<std::uint32_t>(p[2] & 0x7Fu) << 13;
            used = 3;
            if (p[2] & 0x80u) {
                value |= static_cast<std::uint32_t>(p[3] & 0x7Fu) << 20;
                used = 4;
                if (p[3] & 0x80u) {
                    if (p[4] & 0x80u)
                        return 0;
                    value |= static_cast<std::uint32_t>(p[4]) << 27;
                    used = 5;
                }
            }
        }
    }
    if (p[0] & 0x80u)
        value = 0u - value;
    out = static_cast<std::int32_t>(value);
    return used;
}
} // namespace detail

// The fixed-width reads are inline: package tables and mesh data are read a field at a time.
inline Result<std::uint8_t> read_u8(ByteReader& reader) { return detail::read_le<std::uint8_t>(reader); }
inline Result<std::int16_t> read_i16(ByteReader& reader) { return detail::read_le<std::int16_t>(reader); }
inline Result<std::uint16_t> read_u16(ByteReader& reader) { return detail::read_le<std::uint16_t>(reader); }
inline Result<std::uint32_t> read_u32(ByteReader& reader) { return detail::read_le<std::uint32_t>(reader); }
// The same four bytes as read_u32, taken as a signed integer or an IEEE-754 single.
inline Result<std::int32_t> read_i32(ByteReader& reader) { return detail::read_le<std::int32_t>(reader); }
inline Result<float> read_f32(ByteReader& reader)
{
    const auto bits = detail::read_le<std::uint32_t>(reader);
    if (!bits) [[unlikely]]
        return std::unexpected(bits.error());
    return std::bit_cast<float>(*bits);
}
// A view of the next n bytes (no copy); also the way to skip n bytes.
inline Result<Bytes> read_bytes(ByteReader& reader, std::size_t count)
{
    if (reader.remaining() < count) [[unlikely]]
        return std::unexpected(detail::unexpected_end(reader, count));
    const Bytes view = reader.data().subspan(reader.position(), count);
    reader.set_position(reader.position() + count);
    return view;
}
// The package format's variable-length signed integer of 1 to 5 bytes.
[[gnu::always_inline]] inline Result<std::int32_t> read_compact_index(ByteReader& reader)
{
    // With five bytes at hand no byte needs its own bounds check; near the end of the data, and
    // for a fifth byte that would make the index too long, the checked reading takes over.
    if (reader.remaining() >= 5) [[likely]] {
        std::int32_t value = 0;
        if (const std::size_t used = detail::decode_compact(reader.data().data() + reader.position(), value)) {
            reader.set_position(reader.position() + used);
            return value;
        }
    }
    return detail::read_long_compact_index(reader);
}
// A length-prefixed string: positive length = ISO-8859-1 bytes, negative = UTF-16LE units.
Result<std::string> read_fstring(ByteReader& reader);
Result<void> seek(ByteReader& reader, std::size_t position);

} // namespace pkg_assets::reader

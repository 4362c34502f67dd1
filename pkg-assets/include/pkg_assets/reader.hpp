#pragma once
// Bounds-checked reading of the served game's little-endian package bytes.
// Every failure is a ReadError value; no read ever touches a byte outside the slice.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

namespace pkg_assets::reader {

using Bytes = std::span<const std::uint8_t>;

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

Result<std::uint8_t> read_u8(ByteReader& reader);
Result<std::int16_t> read_i16(ByteReader& reader);
Result<std::uint16_t> read_u16(ByteReader& reader);
Result<std::uint32_t> read_u32(ByteReader& reader);
// The same four bytes as read_u32, taken as a signed integer or an IEEE-754 single.
Result<std::int32_t> read_i32(ByteReader& reader);
Result<float> read_f32(ByteReader& reader);
// A view of the next n bytes (no copy); also the way to skip n bytes.
Result<Bytes> read_bytes(ByteReader& reader, std::size_t count);
// The package format's variable-length signed integer of 1 to 5 bytes.
Result<std::int32_t> read_compact_index(ByteReader& reader);
// A length-prefixed string: positive length = ISO-8859-1 bytes, negative = UTF-16LE units.
Result<std::string> read_fstring(ByteReader& reader);
Result<void> seek(ByteReader& reader, std::size_t position);

} // namespace pkg_assets::reader

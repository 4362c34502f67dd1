#pragma once
// Shared readers of small typed values from user text (command line, settings
// files, typed fields), so every module trims, folds case and reads numbers
// by the same strict grammar.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pkg_assets::text {

// Length of the well-formed UTF-8 sequence that starts at `at` (no overlong
// form, no surrogate, nothing above U+10FFFF, not cut by the end) with its code
// point in `code`; 0 when the bytes there are not one.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code);
bool is_valid_utf8(std::string_view text);
// Valid sequences kept, every byte that starts none replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t code);

// Removes characters with the Unicode White_Space property (blanks, tabs, line
// breaks, no-break and other Unicode spaces) from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// Folds only the letters A to Z; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Unsigned decimal: at least one digit, an optional leading "+", nothing else
// (no blanks, no minus sign even for zero); a value above `max` is a failure.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);
std::optional<std::uint8_t> read_u8(std::string_view text);
std::optional<std::uint16_t> read_u16(std::string_view text);
std::optional<std::uint32_t> read_u32(std::string_view text);
std::optional<std::uint64_t> read_u64(std::string_view text);

// Signed decimal: an optional "+" or "-", then the unsigned grammar without
// its own sign; a value outside the 32-bit range is a failure.
std::optional<std::int32_t> read_i32(std::string_view text);

// Real number: optional sign, then digits with an optional point and fraction
// (a digit on at least one side) and an optional exponent (e or E, optional
// sign, digits), or one of inf, infinity, nan in any letter case. The whole
// text must match; magnitudes beyond the range become infinity.
std::optional<float> read_f32(std::string_view text);
std::optional<double> read_f64(std::string_view text);

} // namespace pkg_assets::text

#pragma once
// Shared text forms for event fields and messages, so every module prints
// numbers, quoted texts, lists and optional values the same way.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg_assets::text {

// Shortest decimal form that reads back as the same 32-bit value, never with an
// exponent and without a trailing ".0": 90, 0.5, -12.25.
std::string plain(float value);
// Same for 64-bit values.
std::string plain(double value);

// Shortest form that always shows a fractional part: 1.0, -3.5, 0.25.
std::string with_fraction(float value);
std::string with_fraction(double value);

// The debug form of values inside lists, vectors and optionals: as
// with_fraction, but with a shortest exponent form at 1e16 and above and below
// 1e-4 (zero aside): 1.0, 0.5, 1e16, 3.4028235e38, -1e-5.
std::string debug_real(float value);

// Characters that must not reach a log line or a terminal as they stand: C0
// and C1 controls and DEL, which can drive a terminal, and the invisible format
// characters that reorder or hide the text around them (bidirectional marks,
// embeddings, overrides and isolates, zero-width characters, line and paragraph
// separators, the byte-order mark, interlinear annotation marks).
bool is_hidden_character(char32_t code);

// True when the text holds a hidden character or a byte that is not UTF-8.
bool has_hidden_character(std::string_view text);

// The escape of one hidden character: \u{1b}, \u{85}, \u{202e}.
std::string hidden_escape(char32_t code);

// Text in double quotes with backslash escapes for quotes, backslashes, \n,
// \r, \t and \0, \u{XX} for the other hidden characters and \xNN for bytes
// that are not UTF-8, so the result is printable UTF-8 on one line whatever the
// value holds: "a \"b\"\n" -> "\"a \\\"b\\\"\\n\"".
std::string quoted(std::string_view value);

// "[a, b, c]" from already formatted items.
std::string list(const std::vector<std::string>& items);

// "Some(x)" around an already formatted value, or "None".
std::string optional(const std::optional<std::string>& value);

// "i:second/first" for every pair at index i whose two counts differ.
std::vector<std::string> count_pairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

// "[x, y, z]" of three plain reals.
std::string vec3(float x, float y, float z);
// "[x, y, z]" of three reals in debug form.
std::string debug_list3(float x, float y, float z);

// A map of counts in debug form, keys in map order: {"a": 1, "b": 2}.
template <class Map>
std::string count_map(const Map& counts)
{
    std::string out = "{";
    for (const auto& [key, count] : counts) {
        if (out.size() > 1)
            out += ", ";
        out += text::quoted(key) + ": " + fmt::format("{}", count);
    }
    return out + "}";
}

} // namespace pkg_assets::text

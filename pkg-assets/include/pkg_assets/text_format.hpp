#pragma once
// Shared text forms for event fields and messages, so every module prints
// numbers, quoted texts, lists and optional values the same way.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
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

// Text in double quotes with backslash escapes for quotes, backslashes and
// control characters: "a \"b\"\n" -> "\"a \\\"b\\\"\\n\"".
std::string quoted(std::string_view value);

// "[a, b, c]" from already formatted items.
std::string list(const std::vector<std::string>& items);

// "Some(x)" around an already formatted value, or "None".
std::string optional(const std::optional<std::string>& value);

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

/*
 * Formats numbers, strings and small collections as text for people to read. The real-number
 * functions share shortest_fixed, which gives the shortest digits that read back to the same
 * value, and differ in whether they force a fraction or switch to an exponent. quoted and
 * has_hidden_character walk UTF-8 with decode_utf8 and share one list of invisible characters. The
 * list functions join strings that are already formatted and do not quote them.
 */
#include "pkg_assets/text_format.hpp"

#include "pkg_assets/text_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <string>

namespace pkg_assets::text {
namespace {

template <typename Float>
std::string shortest_fixed(Float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest double takes 309 digits in fixed notation and the smallest about 326 characters,
    // so both fit.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out(buffer, result.ptr);
    // Fixed notation spells a large whole value out exactly; the shortest
    // round-trip digits padded with zeros read back the same and are shorter to the eye.
    if (out.find('.') == std::string::npos) {
        // For the float nearest 1e20, scientific notation gives 1e+20: one digit and exponent 20,
        // so 20 zeros are added instead of the exact digits 100000002004087734272. For 1234 the
        // exponent is 3 with four digits, and no zero is added.
        const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string text(buffer, sci.ptr);
        const std::size_t e = text.find('e');
        std::string digits;
        for (std::size_t i = 0; i < e; ++i)
            if (text[i] != '.')
                digits += text[i];
        // The sign sits in digits but must not count as a digit, or negative numbers would come
        // out one zero short.
        const bool negative = digits.starts_with('-');
        const std::size_t significant = digits.size() - (negative ? 1 : 0);
        const int exponent = std::stoi(text.substr(e + 1));
        if (exponent >= int(significant) - 1)
            return digits + std::string(std::size_t(exponent - int(significant) + 1), '0');
    }
    if (out == "-0")
        return "-0";
    return out;
}

// Marks whole numbers as real, 3 as 3.0. NaN and the infinities stay as words.
template <typename Float>
std::string fractional(Float value)
{
    std::string out = shortest_fixed(value);
    if (std::isfinite(value) && out.find('.') == std::string::npos)
        out += ".0";
    return out;
}

} // namespace

std::string plain(float value) { return shortest_fixed(value); }
std::string plain(double value) { return shortest_fixed(value); }
std::string with_fraction(float value) { return fractional(value); }
std::string with_fraction(double value) { return fractional(value); }

// Zero and magnitudes from 1e-4 up to but not including 1e16 are written in fixed notation with a
// fraction; the rest get an exponent.
std::string debug_real(float value)
{
    const float magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e16f))
        return fractional(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    // Going through an integer drops the plus sign and the padding zero: 2.5e-05 becomes 2.5e-5.
    const int exponent = std::stoi(text.substr(e + 1));
    return fmt::format("{}e{}", text.substr(0, e), exponent);
}

bool is_hidden_character(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return true;
    switch (code) {
    case 0x00AD: // soft hyphen
    case 0x061C: // Arabic letter mark
    case 0x180E: // Mongolian vowel separator
    case 0xFEFF: // byte-order mark, zero-width no-break space
        return true;
    default: break;
    }
    return (code >= 0x200B && code <= 0x200F)     // zero-width space, joiners, LRM, RLM
           || (code >= 0x2028 && code <= 0x202E)  // line and paragraph separators, embeddings, overrides
           || (code >= 0x2060 && code <= 0x206F)  // word joiner, invisible operators, isolates, deprecated formats
           || (code >= 0xFFF9 && code <= 0xFFFB)  // interlinear annotation
           || (code >= 0xE0000 && code <= 0xE007F); // tag characters
}

bool has_hidden_character(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = decode_utf8(text, i, code);
        // Malformed UTF-8 counts as hidden. The length is tested first because code is not set
        // when decoding fails.
        if (length == 0 || is_hidden_character(code))
            return true;
        i += length;
    }
    return false;
}

std::string hidden_escape(char32_t code)
{
    return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
}

std::string quoted(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\0': out += "\\0"; ++i; continue;
        default: break;
        }
        char32_t code = 0;
        const std::size_t length = decode_utf8(value, i, code);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
            // Moving on by one byte lets decoding pick up again at the next valid character.
            ++i;
        } else {
            if (is_hidden_character(code))
                out += hidden_escape(code);
            else
                out.append(value.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

std::string list(const std::vector<std::string>& items)
{
    return fmt::format("[{}]", fmt::join(items, ", "));
}

std::string optional(const std::optional<std::string>& value)
{
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

// Lists the pairs that differ, as index:second/first. The pair (5, 3) at index 2 gives 2:3/5;
// equal pairs are left out, but still count in the index.
std::vector<std::string> count_pairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].first != pairs[i].second)
            out.push_back(fmt::format("{}:{}/{}", i, pairs[i].second, pairs[i].first));
    return out;
}

std::string vec3(float x, float y, float z)
{
    return list({plain(x), plain(y), plain(z)});
}

// Whole numbers keep a fraction here, unlike in vec3: 1, 2.5, 0 gives [1.0, 2.5, 0.0] rather than
// [1, 2.5, 0].
std::string debug_list3(float x, float y, float z)
{
    return list({debug_real(x), debug_real(y), debug_real(z)});
}

} // namespace pkg_assets::text

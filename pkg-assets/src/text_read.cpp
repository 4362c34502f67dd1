/*
 * Strict, locale-independent reading of text: UTF-8 decoding, trimming, and numbers. decode_utf8
 * is the base for the character functions and signals malformed input by length 0, which each
 * caller handles in its own way. The integer readers go through read_unsigned with their own
 * maximum, and the real ones through read_real, which checks the grammar before it converts.
 * Number readers return an empty optional unless the whole text is a number, and they do not trim,
 * so a caller must do that first.
 */
#include "pkg_assets/text_read.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace pkg_assets::text {

// Covers white space beyond ASCII. The zero-width space U+200B is not in the set, so trim leaves
// it in place.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
        c == 0x3000;
}

namespace {

// Also hands back the byte length, so that trim can remove exactly that character. Malformed bytes
// are not white space.
bool white_space_at(std::string_view text, std::size_t at, std::size_t& length)
{
    char32_t code = 0;
    length = decode_utf8(text, at, code);
    return length != 0 && is_white_space(code);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A to Z onto a to z; every other byte as it is.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns at itself when there is no digit, which is how is_real_text notices an empty run.
std::size_t skip_digits(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at;
}

bool is_number_word(std::string_view word)
{
    return equals_ignoring_ascii_case(word, "inf") || equals_ignoring_ascii_case(word, "infinity") ||
        equals_ignoring_ascii_case(word, "nan");
}

// Checks the whole grammar by hand: the library converters accept more forms.
bool is_real_text(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    // The sign is already skipped, so -inf and +nan pass too.
    if (is_number_word(text.substr(at)))
        return true;
    const std::size_t whole_end = skip_digits(text, at);
    std::size_t end = whole_end;
    bool digits = whole_end > at;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction_end = skip_digits(text, end + 1);
        // Digits on one side of the point are enough: 5. and .5 pass, a lone point does not.
        digits = digits || fraction_end > end + 1;
        end = fraction_end;
    }
    if (!digits)
        return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        end = skip_digits(text, exponent);
        // An exponent mark needs at least one digit after it, so 1e and 1e+ are refused.
        if (end == exponent)
            return false;
    }
    return end == text.size();
}

// True when a number the converter found out of range is too large rather than
// too small: the decimal position of its first non-zero digit, moved by the
// exponent, lies left of the point.
bool overflows(std::string_view text)
{
    // Reads the first character unchecked, so the text must have passed is_real_text, which
    // refuses empty text.
    std::size_t at = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    long long position = 0; // digits before the point, counted from the first non-zero one
    bool seen_non_zero = false;
    bool after_point = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            after_point = true;
            continue;
        }
        if (text[at] != '0')
            seen_non_zero = true;
        if (!after_point && seen_non_zero)
            ++position;
        // Zeros straight after the point push the first non-zero digit to the right. 0.0005e10 has
        // position -3, and with the exponent 7, so it counts as large; 0.001e-400 ends at -402 and
        // counts as small.
        if (after_point && !seen_non_zero)
            --position;
    }
    long long exponent = 0;
    if (at < text.size()) {
        ++at;
        const bool negative = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        // The cap keeps an endless exponent from overflowing the integer; its sign still decides
        // the answer for text of ordinary length.
        for (; at < text.size(); ++at)
            exponent = std::min(exponent * 10 + (text[at] - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    return position + exponent > 0;
}

template <typename Real>
std::optional<Real> read_real(std::string_view text)
{
    if (!is_real_text(text))
        return std::nullopt;
    const bool negative = text[0] == '-';
    // std::from_chars takes a leading minus but not a plus, so the plus is removed here.
    const std::string_view body = (text[0] == '+') ? text.substr(1) : text;
    Real value{};
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    // An out-of-range number is still a number, but from_chars leaves value untouched, so the
    // result is built by hand. As a double, 1e400 gives infinity and -1e-400 gives negative zero.
    if (result.ec == std::errc::result_out_of_range) {
        const Real magnitude = overflows(text) ? std::numeric_limits<Real>::infinity() : Real(0);
        return negative ? -magnitude : magnitude;
    }
    if (result.ec != std::errc() || result.ptr != body.data() + body.size())
        return std::nullopt;
    return value;
}

} // namespace

// Each byte at which decoding fails becomes one U+FFFD, so a three-byte character cut after two
// bytes gives two of them. Valid text comes back unchanged.
std::string utf8_with_replacement(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = decode_utf8(bytes, i, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

// Returns the number of bytes used, 1 to 4, or 0 at the end of the text or on malformed input.
// code is written only on success.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code)
{
    if (at >= text.size())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Compares with the bytes that remain, so that at + length is not computed and cannot wrap.
    if (length == 0 || length > text.size() - at)
        return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses longer encodings than needed, such as C0 80 for 0, as well as surrogates and values
    // above the Unicode range.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return 0;
    code = value;
    return length;
}

bool is_valid_utf8(std::string_view text)
{
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = decode_utf8(text, at, code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    std::size_t length = 0;
    while (!text.empty() && white_space_at(text, 0, length))
        text.remove_prefix(length);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes to find where the last character
        // begins.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        // The character must end exactly at the end of the text. A space followed by a stray
        // continuation byte decodes as a space, but one byte short, so that tail is kept.
        if (!white_space_at(text, start, length) || start + length != text.size())
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = fold_ascii(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i]))
            return false;
    return true;
}

// Accepts one leading plus and leading zeros, but no minus. max must be at least 9, or max - digit
// would wrap; the callers here pass 255 or more.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so value cannot overflow. With max 255, after 25 the digit 5
        // passes, as 250 / 10 is 25, and 6 fails, as 249 / 10 is 24.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint8_t> read_u8(std::string_view text)
{
    const auto value = read_unsigned(text, std::numeric_limits<std::uint8_t>::max());
    return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

std::optional<std::uint16_t> read_u16(std::string_view text)
{
    const auto value = read_unsigned(text, std::numeric_limits<std::uint16_t>::max());
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> read_u32(std::string_view text)
{
    const auto value = read_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::uint64_t> read_u64(std::string_view text)
{
    return read_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::int32_t> read_i32(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    // read_unsigned would itself accept a plus, so without this check -+5 would be read as -5.
    if (text.starts_with('+') || text.starts_with('-'))
        return std::nullopt;
    // The negative side reaches one further, so -2147483648 is accepted and 2147483648 is not.
    const std::uint64_t most = negative ? 2147483648ull : std::numeric_limits<std::int32_t>::max();
    const std::optional<std::uint64_t> magnitude = read_unsigned(text, most);
    if (!magnitude)
        return std::nullopt;
    // Negating in 64 bits avoids the overflow that 2147483648 would cause in 32.
    const auto wide = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -wide : wide);
}

std::optional<float> read_f32(std::string_view text) { return read_real<float>(text); }
std::optional<double> read_f64(std::string_view text) { return read_real<double>(text); }

} // namespace pkg_assets::text

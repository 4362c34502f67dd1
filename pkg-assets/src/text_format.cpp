#include "pkg_assets/text_format.hpp"

#include <charconv>
#include <cmath>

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
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out(buffer, result.ptr);
    // Fixed notation spells a large whole value out exactly; the shortest
    // round-trip digits padded with zeros read back the same and are shorter to the eye.
    if (out.find('.') == std::string::npos) {
        const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string text(buffer, sci.ptr);
        const std::size_t e = text.find('e');
        std::string digits;
        for (std::size_t i = 0; i < e; ++i)
            if (text[i] != '.')
                digits += text[i];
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

std::string debug_real(float value)
{
    const float magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e16f))
        return fractional(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    return fmt::format("{}e{}", text.substr(0, e), exponent);
}

std::string quoted(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            else
                out += c;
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

std::string vec3(float x, float y, float z)
{
    return list({plain(x), plain(y), plain(z)});
}

std::string debug_list3(float x, float y, float z)
{
    return list({debug_real(x), debug_real(y), debug_real(z)});
}

} // namespace pkg_assets::text

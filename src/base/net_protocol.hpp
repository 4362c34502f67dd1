#pragma once
// Constants and checks shared by every piece of the network code.
#include "pkg_assets/text_format.hpp"

#include <cstdint>
#include <string_view>

namespace net {

// The version of the network code; both ends of a link must carry the same.
inline constexpr std::uint64_t PROTOCOL_VERSION = 16;

// The 64-bit id that names this network code: "HVR" in bits 24-47 above the
// version in bits 0-23. Hosts and clients refuse each other when ids differ.
inline constexpr std::uint64_t PROTOCOL_ID =
    (std::uint64_t{'H'} << 40) | (std::uint64_t{'V'} << 32) | (std::uint64_t{'R'} << 24) | PROTOCOL_VERSION;
static_assert(PROTOCOL_ID == 0x485652000010);

// A map name from outside (another machine, the command line) becomes part of
// a file path ("Maps/NAME.rom", screenshot and video names) and of log fields,
// so it must be a plain file stem: UTF-8, not empty, no path separators or
// drive colon, no "..", no blanks, quotes, "=", controls or invisible
// characters such as right-to-left overrides (no map file has them).
inline bool is_plain_map_name(std::string_view name)
{
    if (name.empty() || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == ' ' || c == '=' || c == '"')
            return false;
    return !pkg_assets::text::has_hidden_character(name);
}

} // namespace net

#pragma once
// The connection key that host and clients share. A key built into the
// program would be the same in every copy, so anyone with a copy could join or
// read any game: the key comes from a file beside the settings file, and only
// when there is none does the program fall back to its built-in value. The
// key is never logged and never typed.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace net::link {

struct ConnectionKey {
    std::array<std::uint8_t, 32> bytes{};
    friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
};

// The key file's name, in the folder of the settings file.
inline constexpr std::string_view KEY_FILE_NAME = "connection.key";

// The built-in fallback, shared by every copy of the program.
ConnectionKey built_in_key();

// "settings/connection.key" beside "settings/launcher.txt".
std::filesystem::path key_file_path(const std::filesystem::path& settings_path);

// 64 hexadecimal digits, surrounding white space allowed; anything else is an error.
std::expected<ConnectionKey, std::string> parse_key_text(std::string_view text);

// Where the key in use came from.
struct LoadedKey {
    ConnectionKey key;
    bool from_file = false;
};

// The key of the file beside the settings file, the built-in key when there is
// no such file, or why the file that is there cannot be used (a damaged key
// file is never replaced by the built-in key behind the host's back).
std::expected<LoadedKey, std::string> load_connection_key(const std::filesystem::path& settings_path);

} // namespace net::link

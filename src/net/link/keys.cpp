/*
 * Supplies the key a link uses, read from a file beside the settings file or, when none is found
 * there, built into the program. A file that is found but cannot be read or parsed gives an error,
 * not the built-in key.
 */
#include "net/link/keys.hpp"

#include "pkg_assets/platform.hpp"

#include <system_error>

namespace net::link {
namespace {

// A key with its white space is some 66 bytes: a file far longer is no key.
constexpr std::uint64_t KEY_FILE_LIMIT = 4096;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

ConnectionKey built_in_key()
{
    // "havenrun connection key, shared." in ASCII: public by design.
    constexpr std::string_view text = "havenrun connection key, shared.";
    // The loop below writes one key byte per character, so the text must be exactly as long as the
    // key.
    static_assert(text.size() == 32);
    ConnectionKey key;
    for (std::size_t i = 0; i < text.size(); ++i)
        key.bytes[i] = static_cast<std::uint8_t>(text[i]);
    return key;
}

std::filesystem::path key_file_path(const std::filesystem::path& settings_path)
{
    return settings_path.parent_path() / KEY_FILE_NAME;
}

// Blanks are stripped at the ends only, so a final newline is fine, but one between digits fails,
// as does an empty text.
std::expected<ConnectionKey, std::string> parse_key_text(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    // This check keeps the index 2 * i + 1 below in range: for the last byte, i is 31 and the
    // index 63.
    if (text.size() != 64)
        return std::unexpected("a key is 64 hexadecimal digits");
    ConnectionKey key;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::unexpected("a key is 64 hexadecimal digits");
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::expected<LoadedKey, std::string> load_connection_key(const std::filesystem::path& settings_path)
{
    const std::filesystem::path path = key_file_path(settings_path);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return LoadedKey{built_in_key(), false};
    // Anything much longer than a key is not one.
    const auto bytes = pkg_assets::platform::read_file_bytes(path, KEY_FILE_LIMIT);
    if (!bytes)
        return std::unexpected("cannot read the key file: " + bytes.error());
    auto key = parse_key_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!key)
        return std::unexpected(key.error());
    // The flag tells the caller where the key came from: true for the file, false for the built-in
    // one.
    return LoadedKey{*key, true};
}

} // namespace net::link

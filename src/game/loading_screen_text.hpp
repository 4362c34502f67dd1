#pragma once
// Readers of the served game's ini-form text files ("defuser.ini", a map's
// ".int" file): the whole file as Latin-1 text, and one section's pairs.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::loading_screen {

// Every byte becomes the character of that code (UTF-8 encoded); a file that
// cannot be read gives an empty text.
std::string read_latin1_text(const std::filesystem::path& path);
// read_latin1_text of the install's file System/`file`, found ignoring ASCII case.
std::string read_system_text(const std::filesystem::path& install, std::string_view file);

// The key and value pairs of every section whose header names `section`
// (ASCII case ignored), in file order: keys trimmed and lower-cased, values
// trimmed. Lines without "=" are skipped; there is no comment syntax.
std::vector<std::pair<std::string, std::string>> ini_section(std::string_view text, std::string_view section);

} // namespace game::loading_screen
